#pragma once
// Phones one after another on one serial line, as an operator connects them: when a phone
// has finished, or was abandoned unfinished and switched off and on again, the next one is
// connected (and switched on after its power-on time). Times
// here are the line's clock in microseconds; each phone runs on its own clock from its
// connection.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/phone.h"

namespace velkano::sim {

// A phone's account once it has left the line (or when the line stops).
struct PhoneRecord {
  int number = 0;               // from 1
  std::uint64_t connectedAtUs = 0;  // line clock; stage times are relative to this
  std::uint8_t softwareVersion = 0;
  bool finished = false;
  bool hungUp = false;
  bool abandoned = false;       // switched off and on again unfinished
  PhoneReport report;
  std::string regionSha256;
};

class PhoneLine {
 public:
  // The configuration of phone number n (from 1).
  using ConfigFor = std::function<PhoneConfig(int number)>;
  // Called with each phone that leaves the line (finished or abandoned), before the next
  // one is connected.
  using OnLeft = std::function<void(const PhoneRecord& record, const Phone& phone)>;

  // phones: how many phones come (0: no end). keepPhones: keep every phone for inspection;
  // otherwise only the records of those that have left are kept.
  PhoneLine(ConfigFor configFor, int phones, bool keepPhones = true);
  ~PhoneLine();

  // The PC's bytes at nowUs (never going back) at line speed baud.
  void Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowUs, std::uint32_t baud);
  std::optional<std::uint64_t> NextEventAt() const;
  std::vector<std::uint8_t> TakeOutput(std::uint64_t nowUs);

  bool HungUp() const;
  // Every phone that was to come has finished (never with no end).
  bool AllFinished() const;
  int FinishedCount() const { return finished_; }
  int ConnectedCount() const { return static_cast<int>(records_.size()) + (current_ ? 1 : 0); }

  // The phone on the line now is switched on at nowUs, if it was still off.
  void SwitchOn(std::uint64_t nowUs);
  // The phone on the line now (the last one once all have finished).
  Phone& Current();
  // Phone number n (from 1); only while kept (keepPhones, or the current one).
  Phone* Number(int n);
  // Records of the phones that have left, then the current one's as it stands.
  std::vector<PhoneRecord> Records() const;

  OnLeft onLeft;

 private:
  void Connect(std::uint64_t atUs);
  PhoneRecord RecordOf(const Phone& phone, int number, std::uint64_t at) const;

  ConfigFor configFor_;
  int phones_;
  bool keepPhones_;
  int finished_ = 0;
  std::unique_ptr<Phone> current_;
  int currentNumber_ = 0;
  std::uint64_t currentAt_ = 0;
  std::vector<std::unique_ptr<Phone>> kept_;  // by number - 1, when keeping
  std::vector<PhoneRecord> records_;          // phones that have left
};

}  // namespace velkano::sim
