#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_system.h"

namespace velkano {

namespace {

class PosixAppendFile final : public AppendFile {
 public:
  explicit PosixAppendFile(int fd) : fd_(fd) {}
  ~PosixAppendFile() override { ::close(fd_); }

  bool AppendDurably(std::string_view line) override {
    std::string record = EndsInLineBreak() ? std::string() : std::string("\n");
    record += line;
    ssize_t written;
    do {
      written = ::write(fd_, record.data(), record.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) return Failed(errno);
    // A short write (a full disk): the part that went in is taken back.
    if (static_cast<std::size_t>(written) != record.size()) {
      TakeBack(written);
      return Failed(ENOSPC);
    }
    while (::fsync(fd_) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      TakeBack(written);  // not surely on the disk: no line rather than perhaps half of one
      return Failed(error);
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Failed(errno);
    if (st.st_nlink == 0) {
      removed_ = true;
      error_ = "the file was removed (or its folder)";
      return false;
    }
    return true;
  }
  bool Removed() const override { return removed_; }
  std::string LastError() const override { return error_; }

 private:
  bool Failed(int error) {
    error_ = std::strerror(error);
    return false;
  }

  // Whether the file is empty or ends in '\n'; true when that cannot be read (a log the
  // user may only write), as nothing better can be done then.
  bool EndsInLineBreak() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size == 0) return true;
    char last = '\n';
    return ::pread(fd_, &last, 1, st.st_size - 1) != 1 || last == '\n';
  }

  // An appending write ends where the file's offset now stands: cut the file where it began.
  void TakeBack(ssize_t written) {
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end >= written && written > 0) {
      while (::ftruncate(fd_, end - written) != 0 && errno == EINTR) {
      }
    }
  }

  int fd_;
  bool removed_ = false;
  std::string error_;
};

// Refused by what it is.
std::string KindFault(FileKind kind) {
  return std::string("it is ") + FileKindText(kind) + ", not a regular file";
}

}  // namespace

std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path, std::string& error) {
  // What is there is looked at before it is opened: a FIFO, a terminal or a port is never
  // opened for writing.
  if (const auto facts = InspectFile(path, error); facts && facts->kind != FileKind::Regular) {
    error = KindFault(facts->kind);
    return nullptr;
  }
  // Non-blocking, and checked again once open, should it have changed in between. Read
  // access when allowed: it tells whether the file ends in a line break.
  constexpr int kFlags = O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = ::open(path.c_str(), O_RDWR | kFlags, 0644);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_WRONLY | kFlags, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  auto file = std::make_unique<PosixAppendFile>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    error = KindFault(S_ISDIR(st.st_mode) ? FileKind::Directory : S_ISFIFO(st.st_mode) ? FileKind::Fifo
                      : S_ISSOCK(st.st_mode) ? FileKind::Socket : FileKind::Device);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return file;
}

}  // namespace velkano
