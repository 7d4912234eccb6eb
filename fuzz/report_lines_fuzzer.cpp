// The report fed whole logs: each line parsed as a record or refused with a reason, the
// records counted, and the figures, the JSON and the page made of whatever came through.
// A record must come out in range; the counts must add up.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/report/iso_time.h"
#include "cli/report/line_tally.h"
#include "cli/report/record_parser.h"
#include "cli/report/report_figures.h"
#include "cli/report/report_json.h"
#include "cli/report/report_csv.h"
#include "cli/report/report_page.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velkano::cli;
  const std::string_view log(reinterpret_cast<const char*>(data), size);
  RecordParser parser;
  LogRecord record;
  LineTally tally;
  std::string reason;
  for (std::size_t at = 0; at <= log.size();) {
    const std::size_t end = std::min(log.find('\n', at), log.size());
    const std::string_view line = log.substr(at, end - at);
    at = end + 1;
    ParseIsoTime(line);  // the times of --since and --until, too
    reason.clear();
    if (!parser.Parse(line, record, reason)) {
      Check(!reason.empty());
      ++tally.damagedLines;
      continue;
    }
    Check(!record.host.empty() && !record.port.empty() && record.secondsMs >= 0);
    Check(!record.rttP95Us || *record.rttP95Us >= 0);
    Check((record.result == velkano::PhoneResult::Failed) == !record.stage.empty());
    Check(record.pack.size() <= kMaxKindNameBytes && record.model.size() <= kMaxKindNameBytes);
    tally.Add(record);
  }
  StationTally total = tally.Total();
  const LineReport report = ReportOf(tally, total, 1);
  Check(report.total.phones == report.total.flashed + report.total.noPack + report.total.failed);
  Check(report.total.phones == tally.records);
  for (const auto* names : {&report.packs, &report.models}) {
    std::uint64_t phones = 0;
    for (const NameFigures& name : *names) phones += name.phones;
    Check(phones == report.total.phones);
  }
  const std::string json = ReportJson(report);
  Check(json.front() == '{' && json.back() == '\n');
  for (const std::string& csv : {PacksCsv(report), ModelsCsv(report)}) Check(csv.starts_with("row,"));
  const std::string page = ReportPage(report, tally, total);
  Check(page.find("<script") == std::string::npos);
  return 0;
}
