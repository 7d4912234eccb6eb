#pragma once
// What a station reads from the operator while it goes: the port (once per phone), the
// pack (at each phone's lookup, and at the run's end) and the auto-loop switch (after
// each phone).
#include <string>

namespace velkano {

class OperatorInputs {
 public:
  virtual ~OperatorInputs() = default;
  // "COM1" to "COM4", or a device path where the platform takes one.
  virtual std::string PortName() = 0;
  // The pack the phone gets, 1 to 32 (anything else: a pack the catalogue has no image of).
  virtual int PackNumber() = 0;
  virtual bool AutoLoop() = 0;
};

}  // namespace velkano
