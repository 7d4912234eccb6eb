#include "cli/report/report_figures.h"

#include <algorithm>
#include <span>

#include "shared/slow_adapter.h"
#include "shared/failure.h"
#include "shared/percentile.h"

namespace velkano::cli {

StationFigures FiguresOf(StationTally& t) {
  StationFigures f;
  f.phones = t.phones;
  f.flashed = t.flashed;
  f.noPack = t.noPack;
  f.failed = t.failed;
  if (t.phones > 0) {
    f.yield = static_cast<double>(t.flashed) / static_cast<double>(t.phones);
    const double hours = static_cast<double>(t.lastEndMs - t.firstStartMs) / 3'600'000.0;
    if (hours > 0) f.phonesPerHour = static_cast<double>(t.phones) / hours;
  }
  std::sort(t.flashedSecondsMs.begin(), t.flashedSecondsMs.end());
  std::sort(t.rttP95Us.begin(), t.rttP95Us.end());
  const std::span<const std::uint32_t> seconds(t.flashedSecondsMs), rtts(t.rttP95Us);
  if (!seconds.empty()) {
    f.secondsMedian = MedianOfSorted(seconds) / 1000.0;
    f.secondsP95 = NearestRankOfSorted(seconds, 95) / 1000.0;
  }
  if (!rtts.empty()) {
    f.rttP95Ms = NearestRankOfSorted(rtts, 95) / 1000.0;
    f.slowAdapter = *f.rttP95Ms > kSlowRoundTripMs;
  }
  f.byStage = t.byStage;
  f.byCode = t.byCode;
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
