#include "sim/phone_line.h"

namespace velkano::sim {

PhoneLine::PhoneLine(ConfigFor configFor, int phones, bool keepPhones)
    : configFor_(std::move(configFor)), phones_(phones), keepPhones_(keepPhones) {
  Connect(0);
}

PhoneLine::~PhoneLine() = default;

void PhoneLine::Connect(std::uint64_t atUs) {
  ++currentNumber_;
  currentAt_ = atUs;
  current_ = std::make_unique<Phone>(configFor_(currentNumber_));
}

PhoneRecord PhoneLine::RecordOf(const Phone& phone, int number, std::uint64_t at) const {
  PhoneRecord record;
  record.number = number;
  record.connectedAtUs = at;
  record.softwareVersion = phone.Config().softwareVersion;
  record.finished = phone.Finished();
  record.hungUp = phone.HungUp();
  record.abandoned = phone.Abandoned();
  record.report = phone.Report();
  record.regionSha256 = phone.RegionSha256();
  return record;
}

void PhoneLine::SwitchOn(std::uint64_t nowUs) {
  if (current_ && nowUs >= currentAt_) current_->SwitchOn(nowUs - currentAt_);
}

void PhoneLine::Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowUs, std::uint32_t baud) {
  while (!bytes.empty() && !AllFinished() && !HungUp()) {
    const std::size_t taken = current_->Receive(bytes, nowUs - currentAt_, baud);
    bytes = bytes.subspan(taken);
    if (!current_->Finished() && !current_->Abandoned()) {
      if (taken == 0) return;  // cannot happen: a phone takes everything until it leaves
      continue;
    }
    if (current_->Finished()) ++finished_;
    PhoneRecord record = RecordOf(*current_, currentNumber_, currentAt_);
    if (onLeft) onLeft(record, *current_);
    records_.push_back(std::move(record));
    if (AllFinished() || HungUp()) return;  // nothing more comes over this line
    if (keepPhones_) kept_.push_back(std::move(current_));
    Connect(nowUs);
  }
}

std::optional<std::uint64_t> PhoneLine::NextEventAt() const {
  const auto next = current_->NextEventAt();
  if (!next) return std::nullopt;
  return *next + currentAt_;
}

std::vector<std::uint8_t> PhoneLine::TakeOutput(std::uint64_t nowUs) {
  if (nowUs < currentAt_) return {};
  return current_->TakeOutput(nowUs - currentAt_);
}

bool PhoneLine::HungUp() const { return current_->HungUp(); }

bool PhoneLine::AllFinished() const { return phones_ > 0 && finished_ >= phones_; }

Phone& PhoneLine::Current() { return *current_; }

Phone* PhoneLine::Number(int n) {
  if (n == currentNumber_) return current_.get();
  if (n >= 1 && n <= static_cast<int>(kept_.size())) return kept_[n - 1].get();
  return nullptr;
}

std::vector<PhoneRecord> PhoneLine::Records() const {
  std::vector<PhoneRecord> all = records_;
  if (!current_->Finished()) all.push_back(RecordOf(*current_, currentNumber_, currentAt_));
  return all;
}

}  // namespace velkano::sim
