#pragma once
// The phones of a line counted per station (host and port), in memory that grows with the
// stations, the hours they worked and the figures the percentiles need, not with the logs.
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/report/hour_count.h"
#include "cli/report/log_record.h"
#include "cli/report/name_tally.h"
#include "cli/report/report_clock.h"
#include "cli/report/shifts.h"

namespace velkano::cli {

struct StationTally {
  std::uint64_t phones = 0, flashed = 0, noPack = 0, failed = 0;
  std::uint64_t aborted = 0;  // of the failed: stopped by the operator (LogRecord::Aborted)
  std::int64_t firstStartMs = std::numeric_limits<std::int64_t>::max();
  std::int64_t lastStartMs = std::numeric_limits<std::int64_t>::min();
  std::int64_t lastEndMs = std::numeric_limits<std::int64_t>::min();  // a phone's time + seconds
  std::vector<std::uint32_t> flashedSecondsMs;  // each flashed phone's seconds, in ms
  std::vector<std::uint32_t> rttP95Us;          // each phone's round-trip p95, in µs
  std::vector<std::uint32_t> rttMedianUs;       // each phone's round-trip median, in µs
  std::map<std::string, std::uint64_t> byStage;  // failed phones
  std::map<int, std::uint64_t> byCode;
  std::map<std::string, std::uint64_t> noPackByVersion;  // phones without an image, by software version
  // By the hour a phone started in on the report's clock, keyed by that hour's start in UTC
  // ms: the hour the clock repeats when it is set back counts twice, once at each offset.
  std::map<std::int64_t, HourCount> byHour;

  // hourStartMs: the UTC start of the record's hour on the report's clock.
  void Add(const LogRecord& record, std::int64_t hourStartMs);
  void Merge(const StationTally& other);
};

// Stations by host, then port.
using StationKey = std::pair<std::string, std::string>;

class LineTally {
 public:
  // The report's clock (--tz), which the hours are counted on, and the line's shifts (none:
  // not counted by shift).
  explicit LineTally(ReportClock clock = {}, std::shared_ptr<const ShiftPlan> shifts = nullptr)
      : clock_(std::move(clock)), shiftPlan_(std::move(shifts)) {}
  LineTally(LineTally&&) = default;
  LineTally& operator=(LineTally&&) = default;

  std::uint64_t records = 0;       // counted
  std::uint64_t damagedLines = 0;  // not records
  std::map<StationKey, StationTally> stations;
  ShiftTally shifts;  // the whole line's, when it has shifts
  NameTally packs, models;  // the whole line's phones by pack and by model

  void Add(const LogRecord& record);
  // Takes in another tally of other lines (another reader's).
  void Merge(LineTally&& other);
  // Every station together (the figures' own copies).
  StationTally Total() const;
  const ReportClock& Clock() const { return clock_; }
  const std::shared_ptr<const ShiftPlan>& ShiftsPlanned() const { return shiftPlan_; }

 private:
  ReportClock clock_;
  std::shared_ptr<const ShiftPlan> shiftPlan_;
  // The clock's offset over the span of the record added last: most records fall in it,
  // so the zone is looked up once per change of offset, not per record.
  ZoneSpan span_{0, 0, 0};
  // The station of the record added last: most often the next one's too.
  std::map<StationKey, StationTally>::value_type* last_ = nullptr;
};

}  // namespace velkano::cli
