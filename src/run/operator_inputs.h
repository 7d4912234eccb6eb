#pragma once
// What the run reads from the operator while it goes: the port (once per phone) and the
// auto-loop switch (after each phone). The pack choice lives in the catalogue.
#include <string>

namespace velkano {

class OperatorInputs {
 public:
  virtual ~OperatorInputs() = default;
  // "COM1" to "COM4", or a device path where the platform takes one.
  virtual std::string PortName() = 0;
  virtual bool AutoLoop() = 0;
};

}  // namespace velkano
