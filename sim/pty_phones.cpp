#include "sim/pty_phones.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sim/pty_termios.h"

namespace velkano::sim {

bool PtyPhones::Create() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return Fail("posix_openpt");
  const char* name = ptsname(master_);
  if (!name) return Fail("ptsname");
  path_ = name;
  // Held for the simulator's whole life: with no slave open, the master would read EIO
  // whenever the PC has closed the port (between phones, at the speed change).
  slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
  if (slave_ < 0) return Fail("opening the terminal");
  // Raw from the start, so that nothing the phone sends is echoed back before the PC
  // has set the line up.
  if (!SetRawLine(slave_, kBootLineBaud)) return Fail("setting up the terminal");
  const int flags = fcntl(master_, F_GETFL);
  if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) return Fail("fcntl");
  WatchOpens();
  return true;
}

// Every open and close of the terminal after the simulator's own. Without the watch the
// simulator still serves; it only cannot clear an exclusive mode left behind.
void PtyPhones::WatchOpens() {
  watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ < 0) return;
  if (inotify_add_watch(watch_, path_.c_str(), IN_OPEN | IN_CLOSE) < 0) {
    close(watch_);
    watch_ = -1;
  }
}

// Once the last of the others has closed the terminal, the line is closed: whatever
// exclusive mode is left on it belongs to nobody. Judged on all the events there are, so
// that a close followed at once by an open (the flasher's speed change) leaves the new
// open's exclusive mode alone.
void PtyPhones::CountOpensAndCloses() {
  alignas(inotify_event) char events[4096];
  bool closed = false;
  for (;;) {
    const ssize_t got = read(watch_, events, sizeof events);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_OPEN) ++othersOpen_;
      if (event->mask & IN_CLOSE) othersOpen_ = std::max(othersOpen_ - 1, 0);
      if (event->mask & IN_Q_OVERFLOW) othersOpen_ = 0;  // the count is lost: taken as closed by all
      closed |= (event->mask & (IN_CLOSE | IN_Q_OVERFLOW)) != 0;
    }
  }
  if (closed && othersOpen_ == 0) ioctl(slave_, TIOCNXCL);
}

std::uint64_t PtyPhones::NowUs() const {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count());
}

void PtyPhones::Serve(const sigset_t& waitMask, const volatile sig_atomic_t& stop, volatile sig_atomic_t& switchOn) {
  std::vector<std::uint8_t> buffer(4096);
  for (;;) {
    const std::uint64_t now = NowUs();
    if (switchOn) {
      switchOn = 0;
      line_.SwitchOn(now);
    }
    TakePhoneOutput(now);
    SendDue(now);
    if (line_.HungUp()) {
      HangUp();
      return;
    }
    if (line_.AllFinished() && toPc_.Empty()) return;
    if (stop) return;

    // Sleep until the next byte is to be on the PC's side, or the PC's next bytes. Paced,
    // the phone's next output is first due there one byte's time after the phone sends
    // it; one wake-up then both takes it and hands its first byte over.
    std::uint64_t wake = UINT64_MAX;
    if (const auto next = line_.NextEventAt()) wake = pace_ ? toPcWire_.Through(*next, LineSpeed(master_)) : *next;
    if (const auto due = toPc_.NextDueUs()) wake = std::min(wake, *due);
    timespec timeout{};
    timespec* timeoutPtr = nullptr;
    std::uint64_t armedFor = 0;  // when the timer is to end a sleep
    if (wake != UINT64_MAX) {
      // Paced, a timer wake-up comes some tens of microseconds late (more than half a
      // byte at 115200 bit/s), on every turn of the upload: the timer is set that much
      // early, and what is left after it is waited for without sleeping.
      const std::uint64_t target = pace_ && wake > timerLateUs_ ? wake - timerLateUs_ : wake;
      const std::uint64_t later = NowUs();
      const std::uint64_t wait = target > later ? target - later : 0;
      if (wait > 0) armedFor = target;
      timeout.tv_sec = static_cast<time_t>(wait / 1000000);
      timeout.tv_nsec = static_cast<long>(wait % 1000000 * 1000);
      timeoutPtr = &timeout;
    }
    pollfd fds[2] = {{master_, POLLIN, 0}, {watch_, POLLIN, 0}};
    const pollfd& fd = fds[0];
    const int ready = ppoll(fds, watch_ >= 0 ? 2 : 1, timeoutPtr, &waitMask);
    const std::uint64_t woke = NowUs();
    if (ready == 0 && armedFor && pace_) LearnTimerLateness(woke > armedFor ? woke - armedFor : 0);
    if (ready < 0 && errno != EINTR) {
      std::perror("velkano-phone-sim: poll");
      return;
    }
    if (ready > 0 && (fds[1].revents & POLLIN)) CountOpensAndCloses();
    if (ready > 0 && (fd.revents & POLLIN)) {
      const ssize_t got = read(master_, buffer.data(), buffer.size());
      if (got > 0) {
        Feed(std::span(buffer).first(static_cast<std::size_t>(got)), woke);
      } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
        // Cannot happen while the simulator holds the slave; never spin on it.
        usleep(50000);
      }
    } else if (ready > 0 && (fd.revents & (POLLHUP | POLLERR))) {
      usleep(50000);
    }
  }
}

void PtyPhones::HangUp() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  if (watch_ >= 0) close(watch_);
  master_ = slave_ = watch_ = -1;
}

bool PtyPhones::Fail(const char* what) {
  std::fprintf(stderr, "velkano-phone-sim: %s: %s\n", what, std::strerror(errno));
  return false;
}

// A running mean, so that it follows the machine's load; a rare long stall is not
// allowed to make every later wait end in a long spin.
void PtyPhones::LearnTimerLateness(std::uint64_t lateUs) {
  timerLateUs_ = (timerLateUs_ * 7 + std::min<std::uint64_t>(lateUs, kMaxTimerLateUs) + 4) / 8;
}

// nowUs: when the bytes were seen on the PC's side (the wake-up that found them).
void PtyPhones::Feed(std::span<const std::uint8_t> bytes, std::uint64_t nowUs) {
  const std::uint32_t baud = LineSpeed(master_);
  pacing_.PcBytesSeen(line_.ConnectedCount(), nowUs);
  if (!pace_) {
    line_.Receive(bytes, nowUs, baud);
    return;
  }
  // Each byte counts as arrived once its last bit is on the wire.
  for (std::uint8_t b : bytes) line_.Receive(std::span(&b, 1), toPhoneWire_.Carry(nowUs, baud), baud);
}

// Paced, the phone's bytes go on the wire when the phone sends them, not when this
// process gets round to it: a late wake-up delays the hand-over, never the line's clock.
void PtyPhones::TakePhoneOutput(std::uint64_t nowUs) {
  for (auto next = line_.NextEventAt(); next && *next <= nowUs; next = line_.NextEventAt()) {
    const auto bytes = line_.TakeOutput(*next);
    const std::uint32_t baud = pace_ ? LineSpeed(master_) : 0;
    for (std::uint8_t b : bytes) toPc_.Arrive(pace_ ? toPcWire_.Carry(*next, baud) : nowUs, b);
  }
}

void PtyPhones::SendDue(std::uint64_t nowUs) {
  const std::optional<std::uint64_t> lastDue = toPc_.LastDueUs();
  const std::vector<std::uint8_t> due = toPc_.TakeDue(nowUs);
  if (due.empty() || master_ < 0) return;
  // The terminal's queue holds far more than a phone ever sends unread; should it be
  // full anyway, the bytes are lost as on a line nobody listens to.
  const ssize_t written = write(master_, due.data(), due.size());
  (void)written;
  // A reply is whole once nothing of it waits: its last byte was due at lastDue.
  if (pace_ && toPc_.Empty() && lastDue) pacing_.ReplySent(line_.ConnectedCount(), *lastDue, NowUs());
}

}  // namespace velkano::sim
