#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/file_system.h"
#include "platform/posix/error_text.h"

namespace velkano {

namespace {

// The exclusive lock on the file for one append: flock on the open description, so other
// descriptions (stations of this program, other programs) wait for it; polled, so that a
// writer that holds it for good costs a bounded wait.
class FileLock {
 public:
  FileLock(int fd, std::chrono::milliseconds wait) : fd_(fd) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) {
        error_ = errno;
        return;
      }
      if (std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
  }
  ~FileLock() {
    if (held_) ::flock(fd_, LOCK_UN);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool Held() const { return held_; }
  int Error() const { return error_; }  // 0: the wait ran out
  // A file system with no locks at all (some network and FUSE ones): no writer can take
  // one there, so the append goes ahead without, as it always did.
  bool NoLocksHere() const { return error_ == ENOLCK || error_ == EOPNOTSUPP || error_ == ENOSYS || error_ == EINVAL; }

 private:
  int fd_;
  bool held_ = false;
  int error_ = 0;
};

class PosixAppendFile final : public AppendFile {
 public:
  PosixAppendFile(int fd, std::chrono::milliseconds lockWait) : fd_(fd), lockWait_(lockWait) {}
  ~PosixAppendFile() override { ::close(fd_); }

  bool AppendDurably(std::string_view line) override {
    const FileLock lock(fd_, lockWait_);
    if (!lock.Held() && !lock.NoLocksHere()) {
      if (lock.Error() != 0) return Failed("cannot lock it: " + posix::ErrorText(lock.Error()));
      return Failed(LockWaitFault(lockWait_));
    }
    struct stat before {};
    if (::fstat(fd_, &before) != 0) return Failed(errno);
    std::string record = EndsInLineBreak(before.st_size) ? std::string() : std::string("\n");
    record += line;
    ssize_t written;
    do {
      written = ::write(fd_, record.data(), record.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) return Failed(errno);
    // A short write (a full disk): the part that went in is taken back.
    if (static_cast<std::size_t>(written) != record.size()) {
      TakeBack(before.st_size, written);
      return Failed(ENOSPC);
    }
    while (::fsync(fd_) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      TakeBack(before.st_size, written);  // not surely on the disk: no line rather than perhaps half of one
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
  bool Failed(int error) { return Failed(posix::ErrorText(error)); }
  bool Failed(std::string error) {
    error_ = std::move(error);
    return false;
  }

  // Whether the file (of size bytes) is empty or ends in '\n'; true when that cannot be
  // read (a log the user may only write), as nothing better can be done then.
  bool EndsInLineBreak(off_t size) const {
    if (size <= 0) return true;
    char last = '\n';
    return ::pread(fd_, &last, 1, size - 1) != 1 || last == '\n';
  }

  // Under the lock the write began at begin: the file is cut there when it still ends
  // with this write's bytes. A writer that takes no lock (an older program) may have
  // appended after them; its line is left whole, this torn one with it.
  void TakeBack(off_t begin, ssize_t written) {
    struct stat st {};
    if (written <= 0 || ::fstat(fd_, &st) != 0 || st.st_size != begin + written) return;
    while (::ftruncate(fd_, begin) != 0 && errno == EINTR) {
    }
    ::fsync(fd_);
  }

  int fd_;
  std::chrono::milliseconds lockWait_;
  bool removed_ = false;
  std::string error_;
};

// Refused by what it is.
std::string KindFault(FileKind kind) {
  return std::string("it is ") + FileKindText(kind) + ", not a regular file";
}

}  // namespace

std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path, std::string& error,
                                           std::chrono::milliseconds lockWait) {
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
    error = posix::ErrorText(errno);
    return nullptr;
  }
  auto file = std::make_unique<PosixAppendFile>(fd, lockWait);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = posix::ErrorText(errno);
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
