/*
 * Wraps POSIX calls for the file work the program needs. It describes a file by kind, identity,
 * size and device number, reads or opens only regular files, writes a file so that it survives a
 * crash, and creates a file only where none exists. Failures come back as a false, null or empty
 * result, usually with a text in an error or reason string built from errno. Descriptor ties each
 * open fd to a scope, so every early return closes it. WriteAll and SyncDescriptor retry calls
 * that a signal interrupted, and the readers check the kind with fstat on the very descriptor they
 * then read.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/posix/error_text.h"

namespace velkano {

namespace {

// Character and block devices both count as Device; any mode matched by none of the tests is
// Other.
FileKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Directory;
  if (S_ISFIFO(mode)) return FileKind::Fifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  return FileKind::Other;
}

FileFacts FactsOf(const struct stat& st) {
  FileFacts facts;
  facts.kind = KindOf(st.st_mode);
  // Identity is the pair (filesystem device, inode), which is the same for every path or hard link
  // to one file.
  facts.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  facts.size = static_cast<std::uint64_t>(st.st_size);
  // The device number is kept only for devices and is 0 otherwise, so two non-device files never
  // match on it.
  facts.device = facts.kind == FileKind::Device ? static_cast<std::uint64_t>(st.st_rdev) : 0;
  return facts;
}

// A descriptor closed on every way out.
class Descriptor {
 public:
  // A negative fd_ means nothing is owned; the destructor ignores close's result, so use Close
  // where that result matters.
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over: no longer closed here.
  void Release() { fd_ = -1; }
  // Closes it now, with the close's own error (a delayed write error shows there).
  bool Close() {
    // fd_ is cleared before the close so the destructor cannot close the number a second time,
    // whatever close returns.
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Any error other than EINTR is left in errno for the caller's error text.
bool SyncDescriptor(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Loops over partial writes: 10 bytes with a first write of 4 leave subspan(4), 6 bytes, for the
// next round; a write of 0 is given errno ENOSPC so the caller's text has a cause.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

// "a/b/c" gives "a/b", "c" gives "." and "/c" gives "/", so the result can always be opened as a
// folder.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// The texts complete the phrase "it is ..." in the readers' refusals.
const char* FileKindText(FileKind kind) {
  switch (kind) {
    case FileKind::Regular: return "a regular file";
    case FileKind::Directory: return "a directory";
    case FileKind::Fifo: return "a FIFO";
    case FileKind::Device: return "a device";
    case FileKind::Socket: return "a socket";
    case FileKind::Other: break;
  }
  return "not a regular file";
}

// stat follows links; a missing file returns nullopt with error left empty, which is how a caller
// tells absence from failure.
std::optional<FileFacts> InspectFile(const std::string& path, std::string& error) {
  error.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) error = posix::ErrorText(errno);
    return std::nullopt;
  }
  return FactsOf(st);
}

// Works on an already open descriptor such as 0, 1 or 2, without an error text.
std::optional<FileFacts> InspectStandardStream(int stream) {
  struct stat st {};
  if (::fstat(stream, &st) != 0) return std::nullopt;
  return FactsOf(st);
}

// A path that cannot be inspected makes the answer false. Two devices match on their device
// number, so two nodes for one device are the same file; anything else matches on identity.
bool SameFile(const std::string& a, const std::string& b) {
  std::string error;
  const auto first = InspectFile(a, error);
  const auto second = InspectFile(b, error);
  if (!first || !second) return false;
  if (first->kind == FileKind::Device && second->kind == FileKind::Device) return first->device == second->device;
  return first->identity == second->identity;
}

// bytes is cleared first and is empty on every failure; reason is set only on failure.
bool ReadRegularFile(const std::string& path, std::uint64_t limit, std::vector<std::uint8_t>& bytes,
                     std::string& reason) {
  bytes.clear();
  // Non-blocking: a FIFO with no writer, or a device, answers at once and is then refused.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) {
    reason = posix::ErrorText(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) {
    reason = posix::ErrorText(errno);
    return false;
  }
  const FileKind kind = KindOf(st.st_mode);
  if (kind != FileKind::Regular) {
    reason = std::string("it is ") + FileKindText(kind) + ", not a regular file";
    return false;
  }
  // The size is checked before any allocation, so an oversized file is refused without allocating
  // memory for it.
  if (static_cast<std::uint64_t>(st.st_size) > limit) {
    reason = "it is " + std::to_string(st.st_size) + " bytes, over " + std::to_string(limit);
    return false;
  }
  // Read to the end, however the file grows meanwhile, but never past the limit.
  bytes.resize(static_cast<std::size_t>(st.st_size));
  // Trace with limit 100 and size 100: 100 bytes fill the buffer, 100 is not over 100, so one
  // spare byte is added; a read of 0 then ends the loop. If the file grew, that byte fills, 101 >
  // 100, and the read fails.
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) {
      if (bytes.size() > limit) {
        reason = "it grew over " + std::to_string(limit) + " bytes while being read";
        bytes.clear();
        return false;
      }
      bytes.resize(bytes.size() + 1);  // one byte more: the end of the file shows as 0
    }
    const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = posix::ErrorText(errno);
      bytes.clear();
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Drops the unused spare byte.
  bytes.resize(got);
  return true;
}

// Same checks as ReadRegularFile, then O_NONBLOCK is cleared so stdio reads behave normally; the
// caller owns the returned stream and must fclose it.
std::FILE* OpenRegularFileToRead(const std::string& path, std::string& reason) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  // When open fails, fstat is skipped, so errno still holds open's error.
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0) {
    reason = std::strerror(errno);
    return nullptr;
  }
  if (const FileKind kind = KindOf(st.st_mode); kind != FileKind::Regular) {
    reason = std::string("it is ") + FileKindText(kind) + ", not a regular file";
    return nullptr;
  }
  const int flags = ::fcntl(file.get(), F_GETFL);
  // When either fcntl fails, the stream stays null and errno is fcntl's; the Descriptor then
  // closes the fd.
  std::FILE* stream = flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0 ? nullptr
                                                                                          : ::fdopen(file.get(), "rb");
  if (stream == nullptr) {
    reason = std::strerror(errno);
    return nullptr;
  }
  file.Release();  // the stream owns it now
  return stream;
}

// The temporary file sits in the target's folder, so rename replaces the target in one step on the
// same filesystem; O_EXCL makes a clashing temporary name fail rather than be overwritten.
bool ReplaceFileDurably(const std::string& path, std::span<const std::uint8_t> bytes, std::string& reason) {
  char suffix[16];
  // "." plus 8 hex digits plus ".tmp" is 13 characters, which fits the 16-byte buffer with its
  // terminator.
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(std::random_device{}()));
  const std::string temporary = path + suffix;
  Descriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0644));
  if (out.get() < 0) {
    reason = "cannot write " + temporary + ": " + posix::ErrorText(errno);
    return false;
  }
  // The bytes on the disk before the name points at them.
  if (!WriteAll(out.get(), bytes) || !SyncDescriptor(out.get()) || !out.Close()) {
    // reason is built before unlink so errno still belongs to the failed step.
    reason = "cannot write " + temporary + ": " + posix::ErrorText(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  // If rename fails, the old file at path is untouched and the temporary one is removed.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    reason = "cannot put the file in place: " + posix::ErrorText(errno);
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename on the disk too: the folder's entry.
  const std::string folder = FolderOf(path);
  Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Returns false although the new file is already in place under path.
  if (directory.get() < 0 || !SyncDescriptor(directory.get())) {
    reason = "cannot flush the folder " + folder + " to the disk: " + posix::ErrorText(errno);
    return false;
  }
  return true;
}

bool CreateNewFile(const std::string& path, std::span<const std::uint8_t> bytes, bool ownerOnly, std::string& reason) {
  // O_EXCL: a file, or a link to one, already there is an error, never followed.
  Descriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, ownerOnly ? 0600 : 0644));
  if (out.get() < 0) {
    reason = errno == EEXIST ? path + " is there already; it is left as it is"
                             : "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  // The mode asked for, whatever the umask lets through (a umask only takes bits away).
  if ((ownerOnly && ::fchmod(out.get(), 0600) != 0) || !WriteAll(out.get(), bytes) || !SyncDescriptor(out.get()) ||
      !out.Close()) {
    // The file being removed was created by this call, since O_EXCL refuses an existing one.
    reason = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(path.c_str());
    return false;
  }
  const std::string folder = FolderOf(path);
  Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Unlike ReplaceFileDurably, a failed folder flush is ignored and the call still succeeds.
  if (directory.get() >= 0) SyncDescriptor(directory.get());
  return true;
}

// False both for a missing file and for any other failure; no text is given.
bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

}  // namespace velkano
