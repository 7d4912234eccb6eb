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
  if (!ms) return "null";
  std::string text = "\"";  // built by appending: a literal + a temporary trips mingw's -Wrestrict
  text += IsoTimeText(*ms);
  return text += '"';
}

void AppendFigures(std::string& out, const StationFigures& f) {
  // Appended piece by piece: a literal + a temporary string trips mingw's -Wrestrict.
  auto field = [&out](const char* key, const std::string& value) {
    out.append(",\"").append(key).append("\":").append(value);
  };
  out.append("\"phones\":").append(std::to_string(f.phones));
  field("flashed", std::to_string(f.flashed));
  field("no_pack", std::to_string(f.noPack));
  field("failed", std::to_string(f.failed));
  field("yield", Number(f.yield, 6));
  field("phones_per_hour", Number(f.phonesPerHour, 3));
  field("seconds_median", Number(f.secondsMedian, 4));
  field("seconds_p95", Number(f.secondsP95, 3));
  field("rtt_p95_ms", Number(f.rttP95Ms, 3));
  field("slow_adapter", f.slowAdapter ? "true" : "false");
  out.append(",\"by_stage\":{");
  bool first = true;
  for (const auto& [stage, n] : f.byStage) {
    out.append(first ? "" : ",").append(JsonString(stage)).append(":").append(std::to_string(n));
    first = false;
  }
  out.append("},\"by_code\":{");
  first = true;
  for (const auto& [code, n] : f.byCode) {
    out.append(first ? "\"" : ",\"").append(std::to_string(code)).append("\":").append(std::to_string(n));
    first = false;
  }
  out.append("}");
}

}  // namespace

std::string ReportJson(const LineReport& report) {
  std::string out = "{\"records\":";
  out.append(std::to_string(report.records)).append(",\"damaged_lines\":").append(std::to_string(report.damagedLines));
  out.append(",\"first\":").append(TimeOrNull(report.firstMs)).append(",\"last\":").append(TimeOrNull(report.lastMs));
  out.append(",\"total\":{");
  AppendFigures(out, report.total);
  out.append("},\"stations\":[");
  bool first = true;
  for (const StationFigures& f : report.stations) {
    out.append(first ? "{" : ",{").append("\"host\":").append(JsonString(f.host));
    out.append(",\"port\":").append(JsonString(f.port)).append(",");
    AppendFigures(out, f);
    out.append("}");
    first = false;
  }
  out.append("]}\n");
  return out;
}

}  // namespace velkano::cli
