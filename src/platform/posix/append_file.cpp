#include "platform/append_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velkano {

namespace {

class PosixAppendFile final : public AppendFile {
 public:
  explicit PosixAppendFile(int fd) : fd_(fd) {}
  ~PosixAppendFile() override { ::close(fd_); }

  bool AppendDurably(std::string_view line) override {
    ssize_t written;
    do {
      written = ::write(fd_, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) return Failed(errno);
    // A short write (disk full) leaves a torn line; say so rather than add its rest later.
    if (static_cast<std::size_t>(written) != line.size()) return Failed(ENOSPC);
    while (::fsync(fd_) != 0) {
      if (errno != EINTR) return Failed(errno);
    }
    return true;
  }
  std::string LastError() const override { return error_; }

 private:
  bool Failed(int error) {
    error_ = std::strerror(error);
    return false;
  }

  int fd_;
  std::string error_;
};

}  // namespace

std::unique_ptr<AppendFile> OpenAppendFile(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<PosixAppendFile>(fd);
}

}  // namespace velkano
