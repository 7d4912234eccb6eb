#pragma once
// Stands in for the serial port where the platform offers none: every open fails, so a
// run ends with "Port is busy" instead of the program failing to start.
#include "link/port.h"

namespace velkano::ui {

class UnavailablePort final : public Port {
 public:
  bool Open(const std::string&, std::uint32_t, std::uint32_t, std::uint32_t) override { return false; }
  void Close() override {}
  bool IsOpen() const override { return false; }
  bool Write(std::span<const std::uint8_t>) override { return false; }
  long Read(std::span<std::uint8_t>) override { return -1; }
  void PurgeInput() override {}
  std::uint64_t NowMs() override { return 0; }
  std::string LastError() const override { return "no serial port support"; }
};

}  // namespace velkano::ui
