#include "cli/report/line_tally.h"

#include <algorithm>

namespace velkano::cli {

void StationTally::Add(const LogRecord& r, std::int64_t hourStartMs) {
  ++phones;
  firstStartMs = std::min(firstStartMs, r.startMs);
  lastStartMs = std::max(lastStartMs, r.startMs);
  lastEndMs = std::max(lastEndMs, r.startMs + r.secondsMs);
  HourCount& hour = byHour[hourStartMs];
  switch (r.result) {
    case PhoneResult::Flashed:
      ++flashed;
      ++hour.flashed;
      flashedSecondsMs.push_back(static_cast<std::uint32_t>(r.secondsMs));
      break;
    case PhoneResult::NoPack:
      ++noPack;
      ++hour.noPack;
      ++noPackByVersion[r.version];
      break;
    case PhoneResult::Failed:
      ++failed;
      ++hour.failed;
      ++byStage[r.stage];
      ++byCode[r.code];
      if (r.Aborted()) {
        ++aborted;
        ++hour.aborted;
      }
      break;
  }
  if (r.rttP95Us) rttP95Us.push_back(static_cast<std::uint32_t>(*r.rttP95Us));
  if (r.rttMedianUs) rttMedianUs.push_back(static_cast<std::uint32_t>(*r.rttMedianUs));
}

void StationTally::Merge(const StationTally& o) {
  phones += o.phones;
  flashed += o.flashed;
  noPack += o.noPack;
  failed += o.failed;
  aborted += o.aborted;
  firstStartMs = std::min(firstStartMs, o.firstStartMs);
  lastStartMs = std::max(lastStartMs, o.lastStartMs);
  lastEndMs = std::max(lastEndMs, o.lastEndMs);
  flashedSecondsMs.insert(flashedSecondsMs.end(), o.flashedSecondsMs.begin(), o.flashedSecondsMs.end());
  rttP95Us.insert(rttP95Us.end(), o.rttP95Us.begin(), o.rttP95Us.end());
  rttMedianUs.insert(rttMedianUs.end(), o.rttMedianUs.begin(), o.rttMedianUs.end());
  for (const auto& [stage, n] : o.byStage) byStage[stage] += n;
  for (const auto& [code, n] : o.byCode) byCode[code] += n;
  for (const auto& [version, n] : o.noPackByVersion) noPackByVersion[version] += n;
  for (const auto& [hour, n] : o.byHour) byHour[hour] += n;
}

void LineTally::Add(const LogRecord& record) {
  ++records;
  if (!last_ || last_->first.first != record.host || last_->first.second != record.port)
    last_ = &*stations.try_emplace(StationKey{record.host, record.port}).first;
  const std::int64_t ms = record.startMs;
  if (ms < span_.fromMs || ms >= span_.toMs) span_ = clock_.SpanAt(ms);
  last_->second.Add(record, HourOf(ms + span_.offsetMs) * kHourMs - span_.offsetMs);
  if (shiftPlan_) shifts.Add(*shiftPlan_, ms + span_.offsetMs, record);
  packs.Add(record.pack, record);
  models.Add(record.model, record);
}

void LineTally::Merge(LineTally&& other) {
  records += other.records;
  damagedLines += other.damagedLines;
  for (auto& [key, station] : other.stations) {
    auto [mine, added] = stations.try_emplace(key);
    if (added) mine->second = std::move(station);
    else mine->second.Merge(station);
  }
  shifts.Merge(other.shifts);
  packs.Merge(std::move(other.packs));
  models.Merge(std::move(other.models));
  other.stations.clear();
  other.last_ = nullptr;
}

StationTally LineTally::Total() const {
  StationTally total;
  std::size_t seconds = 0, rtts = 0, medians = 0;
  for (const auto& [key, station] : stations) {
    seconds += station.flashedSecondsMs.size();
    rtts += station.rttP95Us.size();
    medians += station.rttMedianUs.size();
  }
  total.flashedSecondsMs.reserve(seconds);
  total.rttP95Us.reserve(rtts);
  total.rttMedianUs.reserve(medians);
  for (const auto& [key, station] : stations) total.Merge(station);
  return total;
}

}  // namespace velkano::cli
