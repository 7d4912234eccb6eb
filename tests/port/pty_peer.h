#pragma once
// The far end of a pseudo-terminal: the port under test opens SlavePath(), the test plays
// the phone on the master.
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace velkano::test {

class PtyPeer {
 public:
  PtyPeer();  // throws std::runtime_error when no pseudo-terminal can be had
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  const std::string& SlavePath() const { return slavePath_; }
  int MasterFd() const { return master_; }

  void Send(const std::vector<std::uint8_t>& bytes);
  // Sends from another thread once delayMs have passed (or byte by byte, gapMs apart).
  void SendLater(int delayMs, std::vector<std::uint8_t> bytes, int gapMs = 0);
  // What the port wrote, until count bytes are there or timeoutMs have passed.
  std::vector<std::uint8_t> Receive(std::size_t count, int timeoutMs);
  // Hangs the line up: the slave side reads as hung up from now on.
  void CloseMaster();

 private:
  void JoinSenders();

  int master_ = -1;
  std::string slavePath_;
  std::vector<std::thread> senders_;
};

}  // namespace velkano::test
