#include "cli/report/report_json.h"

#include <cstdio>

#include "cli/report/iso_time.h"
#include "shared/json_writer.h"

namespace velkano::cli {

namespace {

// decimals places, without the zeros at the end; null for none.
std::string Number(const std::optional<double>& value, int decimals) {
  if (!value) return "null";
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, *value);
  std::string number = text;
  if (number.find('.') != std::string::npos) {
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.') number.pop_back();
  }
  return number;
}

std::string TimeOrNull(const std::optional<std::int64_t>& ms) {
  return ms ? "\"" + IsoTimeText(*ms) + "\"" : "null";
}

void AppendFigures(std::string& out, const StationFigures& f) {
  out += "\"phones\":" + std::to_string(f.phones) + ",\"flashed\":" + std::to_string(f.flashed) +
         ",\"no_pack\":" + std::to_string(f.noPack) + ",\"failed\":" + std::to_string(f.failed) +
         ",\"yield\":" + Number(f.yield, 6) + ",\"phones_per_hour\":" + Number(f.phonesPerHour, 3) +
         ",\"seconds_median\":" + Number(f.secondsMedian, 4) + ",\"seconds_p95\":" + Number(f.secondsP95, 3) +
         ",\"rtt_p95_ms\":" + Number(f.rttP95Ms, 3) + ",\"slow_adapter\":" + (f.slowAdapter ? "true" : "false") +
         ",\"by_stage\":{";
  bool first = true;
  for (const auto& [stage, n] : f.byStage) {
    out += (first ? "" : ",") + JsonString(stage) + ":" + std::to_string(n);
    first = false;
  }
  out += "},\"by_code\":{";
  first = true;
  for (const auto& [code, n] : f.byCode) {
    out += (first ? "\"" : ",\"") + std::to_string(code) + "\":" + std::to_string(n);
    first = false;
  }
  out += "}";
}

}  // namespace

std::string ReportJson(const LineReport& report) {
  std::string out = "{\"records\":" + std::to_string(report.records) +
                    ",\"damaged_lines\":" + std::to_string(report.damagedLines) +
                    ",\"first\":" + TimeOrNull(report.firstMs) + ",\"last\":" + TimeOrNull(report.lastMs) +
                    ",\"total\":{";
  AppendFigures(out, report.total);
  out += "},\"stations\":[";
  bool first = true;
  for (const StationFigures& f : report.stations) {
    out += first ? "{" : ",{";
    out += "\"host\":" + JsonString(f.host) + ",\"port\":" + JsonString(f.port) + ",";
    AppendFigures(out, f);
    out += "}";
    first = false;
  }
  out += "]}\n";
  return out;
}

}  // namespace velkano::cli
