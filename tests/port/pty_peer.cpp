#include "pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace velkano::test {

PtyPeer::PtyPeer() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
    throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0)
    throw std::runtime_error(std::string("ptsname: ") + std::strerror(errno));
  slavePath_ = name;
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPeer::~PtyPeer() {
  JoinSenders();
  if (master_ >= 0) ::close(master_);
}

void PtyPeer::JoinSenders() {
  for (auto& t : senders_) t.join();
  senders_.clear();
}

void PtyPeer::Send(const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{master_, POLLOUT, 0};
      ::poll(&p, 1, 10);
    } else if (!(n < 0 && errno == EINTR)) {
      return;  // the slave is gone; the test sees the bytes missing
    }
  }
}

void PtyPeer::SendLater(int delayMs, std::vector<std::uint8_t> bytes, int gapMs) {
  senders_.emplace_back([this, delayMs, gapMs, bytes = std::move(bytes)] {
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    if (gapMs == 0) return Send(bytes);
    for (std::uint8_t b : bytes) {
      Send({b});
      std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
  });
}

std::vector<std::uint8_t> PtyPeer::Receive(std::size_t count, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::vector<std::uint8_t> got;
  std::uint8_t buffer[4096];
  while (got.size() < count) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
    const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, count - got.size()));
    if (n > 0) {
      got.insert(got.end(), buffer, buffer + n);
    } else if (n < 0 && errno == EIO) {
      // No slave open at the moment (not yet, or closed and not reopened): the master
      // reports a hang-up at once, so wait here instead of polling again straight away.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return got;
}

void PtyPeer::CloseMaster() {
  JoinSenders();
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

}  // namespace velkano::test
