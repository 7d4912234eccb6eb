#pragma once
// The phones counted by a name they share (their pack, or their model): a few names for
// many records, so each name's text is kept once and a record looks it up, copying nothing.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/report/log_record.h"

namespace velkano::cli {

struct NameCount {
  std::uint64_t phones = 0, flashed = 0, noPack = 0, failed = 0;
  std::vector<std::uint32_t> flashedSecondsMs;  // each flashed phone's seconds, in ms

  void Add(const LogRecord& record);
  void Merge(const NameCount& other);
};

class NameTally {
 public:
  NameTally() = default;
  NameTally(NameTally&& other) noexcept : byName_(std::move(other.byName_)) { other.last_ = nullptr; }
  NameTally& operator=(NameTally&& other) noexcept {
    byName_ = std::move(other.byName_);
    last_ = nullptr;
    other.last_ = nullptr;
    return *this;
  }

  // name: empty for a phone whose name is not known.
  void Add(std::string_view name, const LogRecord& record);
  void Merge(NameTally&& other);
  // By name; "" (not known) among them.
  std::map<std::string, NameCount, std::less<>>& ByName() { return byName_; }

 private:
  std::map<std::string, NameCount, std::less<>> byName_;
  // The name of the record added last: most often the next one's too.
  std::map<std::string, NameCount, std::less<>>::value_type* last_ = nullptr;
};

}  // namespace velkano::cli
