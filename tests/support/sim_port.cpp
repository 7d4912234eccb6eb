#include "support/sim_port.h"

#include <stdexcept>

namespace velkano::test {

SimPort::SimPort(sim::PhoneConfig config)
    : line_([config](int) { return config; }, 1) {}

SimPort::SimPort(sim::PhoneLine::ConfigFor configFor, int phones) : line_(std::move(configFor), phones) {}

sim::Phone& SimPort::phone(int number) {
  sim::Phone* phone = line_.Number(number);
  if (!phone) throw std::out_of_range("no phone " + std::to_string(number) + " on the line");
  return *phone;
}

void SimPort::Deliver(std::span<const std::uint8_t> bytes) {
  // Bytes that reach the phone at the same time go together.
  std::size_t from = 0;
  std::uint64_t fromUs = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint64_t atUs = wireTime ? toPhone_.Carry(nowUs_, baud_) : nowUs_;
    if (i > from && atUs != fromUs) {
      line_.Receive(bytes.subspan(from, i - from), fromUs, baud_);
      from = i;
    }
    if (i == from) fromUs = atUs;
  }
  if (from < bytes.size()) line_.Receive(bytes.subspan(from), fromUs, baud_);
  if (line_.HungUp()) hungUp_ = true;
}

void SimPort::Pull(std::uint64_t limitUs) {
  for (;;) {
    const auto next = line_.NextEventAt();
    if (!next || *next > limitUs) break;
    for (std::uint8_t b : line_.TakeOutput(*next)) {
      const std::uint64_t atUs = wireTime ? toPc_.Carry(*next, baud_) : *next;
      if (adapter_) {
        adapter_->Arrive(atUs, b);
      } else {
        incoming_.Arrive(atUs, b);
      }
    }
  }
  // What the adapter lets go of by the limit, each byte when it goes.
  while (adapter_) {
    const auto due = adapter_->NextDueUs();
    if (!due || *due > limitUs) return;
    for (std::uint8_t b : adapter_->TakeDue(*due)) incoming_.Arrive(*due, b);
  }
}

}  // namespace velkano::test
