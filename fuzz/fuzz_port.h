#pragma once
// A serial port whose phone is the fuzz input: each read delivers the next piece of it
// (see ChunkedInput), as much as the read asked for, the rest at the next read. An empty
// piece is a read that timed out; an empty piece flagged 3 is a device failure. Time is
// virtual and moves only inside reads. Once the input is used up the line stays silent
// and the operator's abort request is raised, so every wait ends soon after.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "chunked_input.h"
#include "link/port.h"

namespace velkano::fuzz {

class FuzzPort final : public Port {
 public:
  FuzzPort(std::span<const std::uint8_t> input, std::atomic<bool>& abortRequested)
      : input_(input), abortRequested_(abortRequested) {}

  bool Open(const std::string&, std::uint32_t, std::uint32_t readIntervalMs,
            std::uint32_t readTotalMs) override {
    open_ = true;
    intervalMs_ = readIntervalMs;
    totalMs_ = readTotalMs;
    pending_ = {};
    return true;
  }
  void Close() override { open_ = false; }
  bool IsOpen() const override { return open_; }
  bool Write(std::span<const std::uint8_t>) override { return open_; }

  long Read(std::span<std::uint8_t> into) override {
    if (into.empty()) return 0;
    if (pending_.empty()) {
      if (input_.Empty()) {
        abortRequested_.store(true);
        nowMs_ += totalMs_;
        return 0;
      }
      const auto chunk = input_.Next();
      if (chunk.bytes.empty()) {
        nowMs_ += totalMs_;
        return chunk.flags == 3 ? -1 : 0;
      }
      pending_ = chunk.bytes;
    }
    const std::size_t n = std::min(into.size(), pending_.size());
    std::copy_n(pending_.begin(), n, into.begin());
    pending_ = pending_.subspan(n);
    nowMs_ += intervalMs_;
    return static_cast<long>(n);
  }

  void PurgeInput() override { pending_ = {}; }
  std::uint64_t NowMs() override { return nowMs_; }
  std::string LastError() const override { return "the fuzz input ended the line"; }

 private:
  ChunkedInput input_;
  std::atomic<bool>& abortRequested_;
  std::span<const std::uint8_t> pending_;
  bool open_ = false;
  std::uint32_t intervalMs_ = 0, totalMs_ = 0;
  std::uint64_t nowMs_ = 0;
};

}  // namespace velkano::fuzz
