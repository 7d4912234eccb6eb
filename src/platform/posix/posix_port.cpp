#include "platform/posix/posix_port.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>

#include "link/port.h"
#include "link/port_identity.h"
#include "platform/posix/line_control.h"
#include "platform/posix/line_settings.h"
#include "platform/posix/port_holders.h"
#include "platform/posix/port_lock.h"
#include "platform/posix/serial_device_kind.h"
#include "platform/port_lookup.h"
#include "platform/port_write_limits.h"
#include "platform/posix/error_text.h"

namespace velkano {
namespace posix {

std::string DevicePath(const std::string& name) {
  if (name.size() > 3 && name.size() <= 6 && name.compare(0, 3, "COM") == 0 &&
      std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const unsigned long number = std::stoul(name.substr(3));
    if (number >= 1 && number <= 256) return "/dev/ttyS" + std::to_string(number - 1);
  }
  return name;
}

namespace {

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
constexpr const char* kProcRoot = "/proc";  // where the holders of a busy port are looked for
constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::uint32_t kMaxDword = 0xFFFFFFFF;
// The lowest descriptor the port may have: 0 to 2 are the standard streams, and a port
// opened there while one is closed would get the program's own text.
constexpr int kFirstPortFd = 3;

std::int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Waits until fd is ready for events or the deadline passes. The poll's revents (0 on
// time-out), or -1 with errno set.
int WaitFor(int fd, short events, std::int64_t deadline) {
  for (;;) {
    timespec wait{};
    timespec* limit = nullptr;
    if (deadline != kNever) {
      const std::int64_t left = std::max<std::int64_t>(0, deadline - MonotonicNs());
      wait.tv_sec = left / 1'000'000'000;
      wait.tv_nsec = left % 1'000'000'000;
      limit = &wait;
    }
    pollfd p{fd, events, 0};
    const int ready = ::ppoll(&p, 1, limit, nullptr);
    if (ready >= 0) return ready == 0 ? 0 : p.revents;
    if (errno != EINTR) return -1;
  }
}

class PosixPort final : public Port {
 public:
  ~PosixPort() override { Close(); }

  bool Open(const std::string& name, std::uint32_t baud, std::uint32_t readIntervalMs,
            std::uint32_t readTotalMs) override {
    Close();
    ForgetFailure();
    // An identity is looked up again at every open: the adapter may have another tty now.
    if (std::string kind = NotSerialByPath(DevicePath(name)); !kind.empty()) return NotSerial(std::move(kind));
    const std::vector<std::string> devices = velkano::FindPortDevices(DevicePath(name));
    if (devices.empty()) return Failed(ENOENT);
    if (devices.size() > 1) return FailedWith(AmbiguousPortText(name, devices));
    int fd = ::open(devices.front().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Failed(errno);
    if (std::string kind = NotSerialByFile(fd); !kind.empty()) {
      ::close(fd);
      return NotSerial(std::move(kind));
    }
    if (fd < kFirstPortFd) {
      const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstPortFd);
      const int error = errno;
      ::close(fd);
      if (high < 0) return Failed(error);
      fd = high;
    }
    fd_ = fd;
    if (const int error = LockDevice(fd_)) {
      ::close(fd_);  // not UnlockDevice: the exclusive mode belongs to whoever holds it
      fd_ = -1;
      return Failed(error);
    }
    // The line's own settings, put back at close (a terminal is not left raw).
    savedValid_ = ReadLineSettings(fd_, saved_) == 0;
    int error = ApplyLineSettings(fd_, baud);
    if (!error) error = RaiseModemLines(fd_);
    if (error) {
      Close();
      return Failed(error);
    }
    const LowLatencyRequest request = RequestLowLatency(fd_);
    lowLatency_ = request.answer;
    lowLatencyTurnedOn_ = request.turnedOn;
    FlushLine(fd_, FlushQueue::Both);
    openName_ = name;
    openDevice_ = devices.front();
    intervalMs_ = readIntervalMs;
    totalMs_ = readTotalMs;
    return true;
  }

  void Close() override {
    if (fd_ < 0) return;
    if (lowLatencyTurnedOn_) {
      DropLowLatency(fd_);  // fails on an adapter that is gone, which takes the mode with it
      lowLatencyTurnedOn_ = false;
    }
    if (savedValid_) {
      WaitOutputSent(fd_, kCloseDrainLimitMs);
      WriteLineSettings(fd_, saved_);  // fails on a hung-up line, which is closing anyway
      savedValid_ = false;
    }
    UnlockDevice(fd_);
    ::close(fd_);  // never retried: on Linux the fd is gone even when close reports EINTR
    fd_ = -1;
  }

  bool IsOpen() const override { return fd_ >= 0; }

  void WatchAbort(const std::atomic<bool>* abortRequested) override { abort_ = abortRequested; }

  bool Write(std::span<const std::uint8_t> bytes) override {
    ForgetFailure();
    if (fd_ < 0) return Failed(EBADF);
    std::size_t done = 0;
    std::int64_t stallDeadline = MonotonicNs() + std::int64_t{kWriteStallLimitMs} * kNsPerMs;
    while (done < bytes.size()) {
      if (abort_ != nullptr && abort_->load()) return FailedWith(kWriteAbandonedReason);
      const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        stallDeadline = MonotonicNs() + std::int64_t{kWriteStallLimitMs} * kNsPerMs;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return Lost(errno);
      // The output queue is full: wait a slice for the line to take some of it.
      const std::int64_t now = MonotonicNs();
      if (now >= stallDeadline) return FailedWith(WriteStalledReason());
      const int ready =
          WaitFor(fd_, POLLOUT, std::min(stallDeadline, now + std::int64_t{kWriteSliceMs} * kNsPerMs));
      if (ready < 0) return Failed(errno);
      if ((ready & (POLLERR | POLLHUP | POLLNVAL)) && !(ready & POLLOUT)) return Lost(EIO);
    }
    return true;
  }

  // The COM port read: back with the full count, after an interval time-out following a
  // byte, or after the total time-out since the start. A zero time-out is not used; an
  // interval of MAXDWORD with no total time-out returns at once with what is there.
  // A waiting read asks the poll first and reads what it reports: a read that would find
  // nothing is a system call for nothing, once a try while a station waits for its phone
  // and once a frame during an upload (the acknowledgement is never there yet).
  long Read(std::span<std::uint8_t> into) override {
    ForgetFailure();
    if (fd_ < 0) return ReadFailed(EBADF);
    if (into.empty()) return 0;
    const bool atOnce = intervalMs_ == kMaxDword && totalMs_ == 0;
    const std::int64_t totalDeadline =
        totalMs_ == 0 ? kNever : MonotonicNs() + std::int64_t{totalMs_} * kNsPerMs;
    std::int64_t intervalDeadline = kNever;
    bool hungUp = false;
    bool polled = atOnce;  // whether the poll has said there is something to read
    std::size_t got = 0;
    for (;;) {
      if (!polled) {
        const std::int64_t deadline = std::min(totalDeadline, intervalDeadline);
        const int ready = WaitFor(fd_, POLLIN, deadline);
        if (ready < 0) return ReadFailed(errno);
        if (ready == 0) return static_cast<long>(got);
        // A hang-up or error normally reads as 0 or EIO next; should it read as "nothing
        // there" instead, it is still an error rather than a reason to poll again at once.
        hungUp = (ready & (POLLERR | POLLHUP | POLLNVAL)) && !(ready & POLLIN);
        polled = true;
      }
      const ssize_t n = ::read(fd_, into.data() + got, into.size() - got);
      if (n > 0) {
        got += static_cast<std::size_t>(n);
        if (got == into.size()) return static_cast<long>(got);
        if (intervalMs_ != 0) intervalDeadline = MonotonicNs() + std::int64_t{intervalMs_} * kNsPerMs;
        polled = atOnce;  // the rest as the poll reports it
        continue;
      }
      // 0 from a terminal in this mode means hung up (the other side is gone).
      if (n == 0) return ReadLost(EIO);
      if (errno == EINTR) continue;
      if (errno != EAGAIN || hungUp) return ReadLost(errno == EAGAIN ? EIO : errno);
      if (atOnce) return static_cast<long>(got);
      const std::int64_t deadline = std::min(totalDeadline, intervalDeadline);
      if (deadline != kNever && MonotonicNs() >= deadline) return static_cast<long>(got);
      polled = false;
    }
  }

  void PurgeInput() override {
    if (fd_ >= 0) FlushLine(fd_, FlushQueue::Input);
  }

  std::uint64_t NowMs() override { return static_cast<std::uint64_t>(MonotonicNs() / kNsPerMs); }
  std::uint64_t NowUs() override { return static_cast<std::uint64_t>(MonotonicNs() / 1000); }
  LowLatency LowLatencyAnswer() const override { return lowLatency_; }

  std::string LastError() const override { return lastError_; }
  PortFault LastFault() const override { return lastFault_; }
  std::optional<PortHolderId> Holder(const std::string& name) const override {
    const std::vector<std::string> devices = velkano::FindPortDevices(DevicePath(name));
    if (devices.size() != 1) return std::nullopt;
    const std::optional<PortHolder> holder = HolderInTheWay(devices.front(), kProcRoot, getpid());
    if (!holder) return std::nullopt;
    return PortHolderId{holder->pid, holder->program};
  }
  std::string DeviceName(const std::string& name) const override {
    if (!IsPortIdentity(name)) return DevicePath(name);
    if (fd_ >= 0 && name == openName_) return openDevice_;
    const std::vector<std::string> devices = velkano::FindPortDevices(name);
    return devices.size() == 1 ? devices.front() : name;
  }

 private:
  // A reason belongs to the call that failed: every Open, Write and Read starts without one.
  void ForgetFailure() {
    lastError_.clear();
    lastFault_ = PortFault::Other;
  }
  bool Failed(int error) {
    lastFault_ = error == ENOENT || error == ENODEV || error == ENXIO ? PortFault::NoSuchDevice
                 : error == EACCES || error == EPERM                  ? PortFault::AccessDenied
                 : error == EBUSY                                     ? PortFault::InUse
                                                                      : PortFault::Other;
    return FailedWith(posix::ErrorText(error));
  }
  bool NotSerial(std::string kind) {
    lastFault_ = PortFault::NotSerial;
    lastError_ = std::move(kind);
    return false;
  }
  bool FailedWith(std::string reason) {
    lastError_ = std::move(reason);
    return false;
  }
  long ReadFailed(int error) {
    Failed(error);
    return -1;
  }
  // A read or write that failed on the open device: an adapter that went away (no such
  // device, an I/O error, a hang-up) is told apart from a refusal.
  bool Lost(int error) {
    Failed(error);
    if (error == EIO || error == ENODEV || error == ENXIO) lastFault_ = PortFault::Gone;
    return false;
  }
  long ReadLost(int error) {
    Lost(error);
    return -1;
  }

  int fd_ = -1;
  std::string openName_, openDevice_;  // as given to the open, and the device it took
  termios2 saved_{};
  bool savedValid_ = false;
  const std::atomic<bool>* abort_ = nullptr;
  std::uint32_t intervalMs_ = 0, totalMs_ = 0;
  std::string lastError_;
  PortFault lastFault_ = PortFault::Other;
  LowLatency lowLatency_ = LowLatency::NotAsked;
  bool lowLatencyTurnedOn_ = false;  // by this port's request: put back at close
};

}  // namespace
}  // namespace posix

std::unique_ptr<Port> MakeSystemPort() { return std::make_unique<posix::PosixPort>(); }

}  // namespace velkano
