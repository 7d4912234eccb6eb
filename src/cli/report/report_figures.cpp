#include "cli/report/report_figures.h"

#include <algorithm>
#include <span>

#include "shared/slow_adapter.h"
#include "cli/report/radix_sort.h"
#include "shared/failure.h"
#include "shared/percentile.h"
#include "shared/slow_adapter.h"

namespace velkano::cli {

namespace {

// More periods than this and the table keeps only those with phones (a log of years).
constexpr std::size_t kMaxPeriodRows = 400;
// Beyond this span the line's table is by day.
constexpr std::int64_t kMaxHourlySpanHours = 3 * 24;

std::vector<PeriodRow> PeriodsOf(const StationTally& total, const ReportClock& clock, bool& byDay) {
  std::vector<PeriodRow> rows;
  if (total.byHour.empty()) return rows;
  const std::int64_t firstHour = total.byHour.begin()->first, lastHour = total.byHour.rbegin()->first;
  byDay = lastHour - firstHour >= kMaxHourlySpanHours * kHourMs;
  // Periods by their UTC start: an hour, or a day on the report's clock.
  auto startOf = [&](std::int64_t hourStart) { return byDay ? clock.DayStartMs(clock.DayOf(hourStart)) : hourStart; };
  auto next = [&](std::int64_t start) {
    const std::int64_t after = byDay ? clock.DayStartMs(clock.DayOf(start) + 1) : clock.HourStartMs(start + kHourMs);
    return after > start ? after : start + kHourMs;
  };
  std::map<std::int64_t, HourCount> periods;
  for (const auto& [hour, count] : total.byHour) periods[startOf(hour)] += count;
  const std::int64_t first = periods.begin()->first, last = periods.rbegin()->first;
  const bool all = static_cast<std::uint64_t>((last - first) / ((byDay ? 24 : 1) * kHourMs)) < kMaxPeriodRows;
  auto add = [&](std::int64_t start, const HourCount& count) {
    PeriodRow row;
    row.startMs = start;
    row.endMs = next(start);
    row.count = count;
    row.yield = YieldOf(count.flashed, count.Phones());
    row.yieldWithoutAborted = YieldOf(count.flashed, count.Phones() - count.aborted);
    rows.push_back(row);
  };
  if (all) {
    for (std::int64_t p = first; p <= last; p = next(p)) {
      const auto it = periods.find(p);
      add(p, it == periods.end() ? HourCount{} : it->second);
    }
  } else {
    for (const auto& [period, count] : periods) add(period, count);
  }
  return rows;
}

// Numbers by their value, then other names, then the unknown.
bool NamedBefore(const NameFigures& a, const NameFigures& b) {
  auto rank = [](const std::string& name) {
    if (name.empty()) return 2;
    return name.find_first_not_of("0123456789") == std::string::npos ? 0 : 1;
  };
  const int ra = rank(a.name), rb = rank(b.name);
  if (ra != rb) return ra < rb;
  if (ra == 0 && a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

std::vector<NameFigures> NameFiguresOf(NameTally& tally) {
  std::vector<NameFigures> rows;
  for (auto& [name, count] : tally.ByName()) {
    NameFigures f;
    f.name = name;
    f.phones = count.phones;
    f.flashed = count.flashed;
    f.noPack = count.noPack;
    f.failed = count.failed;
    f.yield = YieldOf(count.flashed, count.phones);
    SortFigures(count.flashedSecondsMs);
    if (!count.flashedSecondsMs.empty())
      f.secondsMedian = MedianOfSorted(std::span<const std::uint32_t>(count.flashedSecondsMs)) / 1000.0;
    rows.push_back(std::move(f));
  }
  std::sort(rows.begin(), rows.end(), NamedBefore);
  return rows;
}

}  // namespace

std::optional<double> YieldOf(std::uint64_t flashed, std::uint64_t phones) {
  if (phones == 0) return std::nullopt;
  return static_cast<double>(flashed) / static_cast<double>(phones);
}

std::optional<double> TargetShare(const LineReport& report) {
  if (!report.targetPerHour || !report.total.phonesPerHour) return std::nullopt;
  return *report.total.phonesPerHour / *report.targetPerHour;
}

NameFigures NamesTotal(const StationFigures& total) {
  NameFigures all;
  all.phones = total.phones;
  all.flashed = total.flashed;
  all.noPack = total.noPack;
  all.failed = total.failed;
  all.yield = total.yield;
  all.secondsMedian = total.secondsMedian;
  return all;
}

StationFigures FiguresOf(StationTally& t) {
  StationFigures f;
  f.phones = t.phones;
  f.flashed = t.flashed;
  f.noPack = t.noPack;
  f.failed = t.failed;
  f.aborted = t.aborted;
  f.yield = YieldOf(t.flashed, t.phones);
  f.yieldWithoutAborted = YieldOf(t.flashed, t.phones - t.aborted);
  if (t.phones > 0) {
    const double hours = static_cast<double>(t.lastEndMs - t.firstStartMs) / 3'600'000.0;
    if (hours > 0) f.phonesPerHour = static_cast<double>(t.phones) / hours;
  }
  SortFigures(t.flashedSecondsMs);
  SortFigures(t.rttP95Us);
  SortFigures(t.rttMedianUs);
  const std::span<const std::uint32_t> seconds(t.flashedSecondsMs), rtts(t.rttP95Us), medians(t.rttMedianUs);
  if (!seconds.empty()) {
    f.secondsMedian = MedianOfSorted(seconds) / 1000.0;
    f.secondsP95 = NearestRankOfSorted(seconds, 95) / 1000.0;
  }
  if (!rtts.empty()) f.rttP95Ms = NearestRankOfSorted(rtts, 95) / 1000.0;
  if (!medians.empty()) {
    f.rttMedianMs = MedianOfSorted(medians) / 1000.0;
    f.slowAdapter = IsSlowAdapter(*f.rttMedianMs);
  }
  f.byStage = t.byStage;
  f.byCode = t.byCode;
  f.noPackByVersion = t.noPackByVersion;
  return f;
}

LineReport ReportOf(LineTally& tally, StationTally& total, std::size_t logs) {
  LineReport report;
  report.records = tally.records;
  report.damagedLines = tally.damagedLines;
  report.logs = logs;
  if (total.phones > 0) {
    report.firstMs = total.firstStartMs;
    report.lastMs = total.lastStartMs;
  }
  for (auto& [key, station] : tally.stations) {
    StationFigures f = FiguresOf(station);
    f.host = key.first;
    f.port = key.second;
    report.stations.push_back(std::move(f));
  }
  report.total = FiguresOf(total);
  report.clock = tally.Clock();
  report.periods = PeriodsOf(total, report.clock, report.byDay);
  if (const auto& plan = tally.ShiftsPlanned()) {
    report.byShift = true;
    report.shifts = ShiftRowsOf(*plan, tally.shifts, report.clock);
    report.outsideShifts = tally.shifts.outside;
  }
  report.packs = NameFiguresOf(tally.packs);
  report.models = NameFiguresOf(tally.models);
  return report;
}

std::string CodeName(int code) {
  switch (code) {
    case ExitCode(FailureCode::PortBusy):
    case ExitCode(FailureCode::TransmitError):
    case ExitCode(FailureCode::UserBreak):
    case ExitCode(FailureCode::PhoneNotConnected):
    case ExitCode(FailureCode::BootFailed):
    {
      // The message's first line, without its full stop.
      std::string name = FailureMessage(static_cast<FailureCode>(code));
      name = name.substr(0, name.find('\n'));
      if (!name.empty() && name.back() == '.') name.pop_back();
      return name;
    }
    case kInternalErrorExitCode:
      return "Internal error";
    default:
      return "code " + std::to_string(code);
  }
}

}  // namespace velkano::cli
