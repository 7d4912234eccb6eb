#include "cli/report/name_tally.h"

namespace velkano::cli {

void NameCount::Add(const LogRecord& r) {
  ++phones;
  switch (r.result) {
    case PhoneResult::Flashed:
      ++flashed;
      flashedSecondsMs.push_back(static_cast<std::uint32_t>(r.secondsMs));
      break;
    case PhoneResult::NoPack: ++noPack; break;
    case PhoneResult::Failed: ++failed; break;
  }
}

void NameCount::Merge(const NameCount& o) {
  phones += o.phones;
  flashed += o.flashed;
  noPack += o.noPack;
  failed += o.failed;
  flashedSecondsMs.insert(flashedSecondsMs.end(), o.flashedSecondsMs.begin(), o.flashedSecondsMs.end());
}

void NameTally::Add(std::string_view name, const LogRecord& record) {
  if (!last_ || last_->first != name) {
    auto found = byName_.find(name);
    if (found == byName_.end()) found = byName_.emplace(std::string(name), NameCount{}).first;
    last_ = &*found;
  }
  last_->second.Add(record);
}

void NameTally::Merge(NameTally&& other) {
  for (auto& [name, count] : other.byName_) {
    auto [mine, added] = byName_.try_emplace(name);
    if (added) mine->second = std::move(count);
    else mine->second.Merge(count);
  }
  other.byName_.clear();
  other.last_ = nullptr;
}

}  // namespace velkano::cli
