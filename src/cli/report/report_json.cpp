/*
 * Builds the report's JSON text by appending to one string, with no document tree in between.
 * ReportJson writes the counts and times, then the total and each station through AppendFigures,
 * then the periods, packs and models, and last the optional target and shifts. Each row's values
 * come from ScalarFigures, PeriodFigures, ShiftFigures or NameFiguresOf as key and ready-written
 * value pairs, and the page reuses ShiftFigures. Every append after an object's first field starts
 * with its own comma, so the helpers rely on being called in the order ReportJson uses.
 */
#include "cli/report/report_json.h"

#include <cstdio>

#include "cli/report/iso_time.h"
#include "shared/json_writer.h"

namespace velkano::cli {

namespace {

// decimals places, without the zeros at the end; null for none.
std::string Number(const std::optional<double>& value, int decimals) {
  // A missing figure is written as the JSON literal null, not as 0.
  if (!value) return "null";
  char text[48];
  // Fixed decimals first, then the zeros at the end are trimmed: 0.5 at 6 decimals is "0.500000"
  // and becomes "0.5"; 3.0 at 3 decimals is "3.000", then "3.", then "3".
  std::snprintf(text, sizeof text, "%.*f", decimals, *value);
  std::string number = text;
  // Trimming runs only when there is a point, so a text without one, such as "100", keeps its
  // zeros.
  if (number.find('.') != std::string::npos) {
    number.erase(number.find_last_not_of('0') + 1);
    if (number.back() == '.') number.pop_back();
  }
  return number;
}

// Adds the quotes and escapes nothing, unlike JsonString; here it wraps times, code numbers and
// the clock's name, while stage, version, shift and host texts go through JsonString.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";  // built by appending: a literal + a temporary trips mingw's -Wrestrict
  quoted += text;
  return quoted += '"';
}

// An ISO time in quotes, or null when the report has no record time.
std::string TimeOrNull(const std::optional<std::int64_t>& ms) { return ms ? Quoted(IsoTimeText(*ms)) : "null"; }

template <typename Map, typename KeyText>
void AppendCounts(std::string& out, const char* key, const Map& counts, KeyText keyText) {
  // The leading comma means a map is never an object's first field. Keys follow the std::map's
  // order: codes ascend by number, texts by bytes. For byCode {6:2, 9:1} this writes
  // ,"by_code":{"6":2,"9":1}, with the codes quoted because JSON keys must be strings.
  out.append(",\"").append(key).append("\":{");
  bool first = true;
  for (const auto& [name, n] : counts) {
    out.append(first ? "" : ",").append(keyText(name)).append(":").append(std::to_string(n));
    first = false;
  }
  out.append("}");
}

// Only index 0 of the vector opens without a comma, so a range starting past 0 continues an object
// that already has fields.
void AppendFields(std::string& out, const std::vector<Figure>& figures, std::size_t from, std::size_t to) {
  // Appended piece by piece: a literal + a temporary string trips mingw's -Wrestrict.
  for (std::size_t i = from; i < to; ++i)
    out.append(i == 0 ? "\"" : ",\"").append(figures[i].key).append("\":").append(figures[i].value);
}

// kFiguresBeforeMaps must equal the number of ScalarFigures entries before by_stage; it splits
// them into 10 fields, the two maps, the last three fields, then no_pack_by_version.
void AppendFigures(std::string& out, const StationFigures& f) {
  const std::vector<Figure> figures = ScalarFigures(f);
  AppendFields(out, figures, 0, kFiguresBeforeMaps);
  AppendCounts(out, "by_stage", f.byStage, [](const std::string& stage) { return JsonString(stage); });
  AppendCounts(out, "by_code", f.byCode, [](int code) { return Quoted(std::to_string(code)); });
  AppendFields(out, figures, kFiguresBeforeMaps, figures.size());
  AppendCounts(out, "no_pack_by_version", f.noPackByVersion, [](const std::string& v) { return JsonString(v); });
}

}  // namespace

// Yields get 6 decimals, seconds_median 4, the rest 3. Adding or moving an entry above the marker
// comment shifts fields across the maps unless kFiguresBeforeMaps changes with it.
std::vector<Figure> ScalarFigures(const StationFigures& f) {
  return {{"phones", std::to_string(f.phones)},
          {"flashed", std::to_string(f.flashed)},
          {"no_pack", std::to_string(f.noPack)},
          {"failed", std::to_string(f.failed)},
          {"yield", Number(f.yield, 6)},
          {"phones_per_hour", Number(f.phonesPerHour, 3)},
          {"seconds_median", Number(f.secondsMedian, 4)},
          {"seconds_p95", Number(f.secondsP95, 3)},
          {"rtt_p95_ms", Number(f.rttP95Ms, 3)},
          {"slow_adapter", f.slowAdapter ? "true" : "false"},
          // by_stage and by_code come here in the object
          {"aborted", std::to_string(f.aborted)},
          {"yield_without_aborted", Number(f.yieldWithoutAborted, 6)},
          {"rtt_median_ms", Number(f.rttMedianMs, 3)}};
}

namespace {

// A span of time's start and end on the report's clock, its counts and yield.
std::vector<Figure> SpanFigures(const LineReport& report, std::int64_t startMs, std::int64_t endMs,
                                const HourCount& c, const std::optional<double>& yield) {
  // Start and end are written on the report's clock and quoted; phones comes from the count's
  // Phones().
  return {{"start", Quoted(report.clock.TimeText(startMs))},
          {"end", Quoted(report.clock.TimeText(endMs))},
          {"phones", std::to_string(c.Phones())},
          {"flashed", std::to_string(c.flashed)},
          {"no_pack", std::to_string(c.noPack)},
          {"failed", std::to_string(c.failed)},
          {"aborted", std::to_string(c.aborted)},
          {"yield", Number(yield, 6)}};
}

}  // namespace

std::vector<Figure> PeriodFigures(const LineReport& report, const PeriodRow& row) {
  std::vector<Figure> figures = SpanFigures(report, row.startMs, row.endMs, row.count, row.yield);
  figures.push_back({"yield_without_aborted", Number(row.yieldWithoutAborted, 6)});
  return figures;
}

// The date is the first ten characters of the start's clock text, so a shift that crosses midnight
// takes the date it starts on.
std::vector<Figure> ShiftFigures(const LineReport& report, const ShiftRow& row) {
  std::vector<Figure> figures{{"shift", JsonString(row.shift)},
                              {"date", Quoted(report.clock.TimeText(row.startMs).substr(0, 10))}};
  for (Figure& figure : SpanFigures(report, row.startMs, row.endMs, row.count, row.yield))
    figures.push_back(std::move(figure));
  figures.push_back({"phones_per_hour", Number(row.phonesPerHour, 3)});
  // The last three entries are the top failure's code, name and phone count. ShiftsTable on the
  // page skips exactly these three, so they must stay last.
  figures.push_back({"top_failure_code", row.topFailureCode ? std::to_string(*row.topFailureCode) : "null"});
  figures.push_back({"top_failure", row.topFailureCode ? JsonString(CodeName(*row.topFailureCode)) : "null"});
  figures.push_back({"top_failure_phones", std::to_string(row.topFailurePhones)});
  return figures;
}

std::vector<Figure> NameFiguresOf(const NameFigures& f) {
  return {{"phones", std::to_string(f.phones)},   {"flashed", std::to_string(f.flashed)},
          {"no_pack", std::to_string(f.noPack)},  {"failed", std::to_string(f.failed)},
          {"yield", Number(f.yield, 6)},          {"seconds_median", Number(f.secondsMedian, 4)}};
}

namespace {

// "packs":[{"pack":"3",...},...]: the name a text, null when not known.
void AppendNames(std::string& out, const char* key, const char* nameKey, const std::vector<NameFigures>& rows) {
  // Each element opens with the name key, so the figures that follow go after a comma already
  // written here.
  out.append(",\"").append(key).append("\":[");
  bool first = true;
  for (const NameFigures& row : rows) {
    out.append(first ? "{\"" : ",{\"").append(nameKey).append("\":");
    out.append(row.name.empty() ? "null" : JsonString(row.name)).append(",");
    const std::vector<Figure> figures = NameFiguresOf(row);
    AppendFields(out, figures, 0, figures.size());
    out.append("}");
    first = false;
  }
  out.append("]");
}

}  // namespace

// Keys are written in a fixed order. The station, period and shift arrays each use a first flag so
// that only the first element goes without a leading comma.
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
  out.append("],\"clock\":").append(Quoted(report.clock.Name()));
  out.append(",\"hours_by\":").append(report.byDay ? "\"day\"" : "\"hour\"").append(",\"hours\":[");
  first = true;
  for (const PeriodRow& row : report.periods) {
    out.append(first ? "{" : ",{");
    const std::vector<Figure> figures = PeriodFigures(report, row);
    AppendFields(out, figures, 0, figures.size());
    out.append("}");
    first = false;
  }
  out.append("]");
  AppendNames(out, "packs", "pack", report.packs);
  AppendNames(out, "models", "model", report.models);
  // target_per_hour is absent, not null, without --target-per-hour.
  if (report.targetPerHour) out.append(",\"target_per_hour\":").append(std::to_string(*report.targetPerHour));
  // shifts and outside_shifts appear only with --shift.
  if (report.byShift) {
    out.append(",\"shifts\":[");
    first = true;
    for (const ShiftRow& row : report.shifts) {
      out.append(first ? "{" : ",{");
      const std::vector<Figure> figures = ShiftFigures(report, row);
      AppendFields(out, figures, 0, figures.size());
      out.append("}");
      first = false;
    }
    out.append("],\"outside_shifts\":").append(std::to_string(report.outsideShifts));
  }
  out.append("}\n");
  return out;
}

}  // namespace velkano::cli
