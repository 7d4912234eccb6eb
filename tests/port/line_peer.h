#pragma once
// The far end of the line a port under test opens, the same to the contract suite on
// either back end: a pseudo-terminal's master in this process (POSIX), or the one that
// wine_com_peer.py plays behind a COM port (Win32 under Wine).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velkano::test {

using Bytes = std::vector<std::uint8_t>;

class LinePeer {
 public:
  virtual ~LinePeer() = default;

  // The port name the port under test opens; one that is not there.
  virtual std::string PortName() const = 0;
  virtual std::string MissingPortName() const = 0;

  // Writes the bytes at the far end: at once, or from the background once delayMs have
  // passed (byte by byte, gapMs apart, when gapMs is not 0).
  virtual void Send(const Bytes& bytes, int delayMs = 0, int gapMs = 0) = 0;
  // What the port wrote, until count bytes are there or timeoutMs have passed.
  virtual Bytes Receive(std::size_t count, int timeoutMs) = 0;
  // The same in the background, for a port write that needs a reader; Collected() waits
  // for it and gives what arrived.
  virtual void StartReceive(std::size_t count, int timeoutMs) = 0;
  virtual Bytes Collected() = 0;
  // A clean line for the next case (the port under test closed): background sends over,
  // whatever the port wrote and nobody read gone. The far end never reads otherwise, so
  // a port writing a lot fills the line and waits.
  virtual void Renew() = 0;

  // Whether the system refuses a second open of a port that is held. Wine does not: it
  // opens a COM port as a plain Linux device, where share mode 0 is not enforced (on
  // Windows the serial driver itself refuses the second open).
  virtual bool RefusesASecondOpen() const = 0;

  // CPU time used so far on the port's side (this process, or the Wine processes), ms.
  virtual double CpuMs() = 0;
  // How early the port's clock may end a time-out: the step of its tick count.
  virtual double ClockStepMs() const = 0;
};

// The far end for this back end; nullptr when there is none (the suite then skips).
std::unique_ptr<LinePeer> MakeLinePeer();

}  // namespace velkano::test
