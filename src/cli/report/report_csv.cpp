#include "cli/report/report_csv.h"

#include <vector>

#include "cli/report/iso_time.h"
#include "cli/report/report_json.h"

namespace velkano::cli {

namespace {

// A field as RFC 4180 has it: quoted when it holds a comma, a quote or a line break.
std::string Field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted += '"';
}

// A JSON value as a cell: null empty, a text without its quotes (ours hold no escapes).
std::string Cell(const std::string& json) {
  if (json == "null") return "";
  if (json.size() >= 2 && json.front() == '"') return json.substr(1, json.size() - 2);
  return json;
}

void AppendRow(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) out.append(i == 0 ? "" : ",").append(Field(fields[i]));
  out.append("\r\n");
}

std::vector<std::string> StationRow(const char* kind, const std::string& host, const std::string& port,
                                    const StationFigures& f) {
  std::vector<std::string> row{kind, host, port};
  for (const Figure& figure : ScalarFigures(f)) row.push_back(Cell(figure.value));
  return row;
}

std::string NamesCsv(const char* kind, const std::vector<NameFigures>& rows, const StationFigures& total) {
  std::vector<std::string> header{"row", kind};
  for (const Figure& figure : NameFiguresOf(NameFigures{})) header.emplace_back(figure.key);
  std::string out;
  AppendRow(out, header);
  auto append = [&out](const char* row, const NameFigures& f) {
    std::vector<std::string> fields{row, f.name};  // the name as the records have it: quoted here when it must be
    for (const Figure& figure : NameFiguresOf(f)) fields.push_back(Cell(figure.value));
    AppendRow(out, fields);
  };
  for (const NameFigures& row : rows) append(kind, row);
  const NameFigures all = NamesTotal(total);
  append("total", all);
  return out;
}

}  // namespace

std::string PacksCsv(const LineReport& report) { return NamesCsv("pack", report.packs, report.total); }
std::string ModelsCsv(const LineReport& report) { return NamesCsv("model", report.models, report.total); }

std::string StationsCsv(const LineReport& report) {
  std::vector<std::string> header{"row", "host", "port"};
  for (const Figure& figure : ScalarFigures(report.total)) header.emplace_back(figure.key);
  std::string out;
  AppendRow(out, header);
  for (const StationFigures& f : report.stations) AppendRow(out, StationRow("station", f.host, f.port, f));
  AppendRow(out, StationRow("total", "", "", report.total));
  return out;
}

std::string PeriodsCsv(const LineReport& report) {
  std::vector<std::string> header{"row"};
  for (const Figure& figure : PeriodFigures(report, PeriodRow{})) header.emplace_back(figure.key);
  std::string out;
  AppendRow(out, header);
  const char* kind = report.byDay ? "day" : "hour";
  for (const PeriodRow& period : report.periods) {
    std::vector<std::string> row{kind};
    for (const Figure& figure : PeriodFigures(report, period)) row.push_back(Cell(figure.value));
    AppendRow(out, row);
  }
  // The total over the same columns: from the first period's start to the last one's end.
  PeriodRow total;
  const StationFigures& t = report.total;
  total.count = {static_cast<std::uint32_t>(t.flashed), static_cast<std::uint32_t>(t.noPack),
                 static_cast<std::uint32_t>(t.failed), static_cast<std::uint32_t>(t.aborted)};
  total.yield = t.yield;
  total.yieldWithoutAborted = t.yieldWithoutAborted;
  std::vector<std::string> row{"total"};
  for (const Figure& figure : PeriodFigures(report, total)) row.push_back(Cell(figure.value));
  if (!report.periods.empty()) {
    row[1] = Cell(PeriodFigures(report, report.periods.front())[0].value);
    row[2] = Cell(PeriodFigures(report, report.periods.back())[1].value);
  } else {
    row[1] = row[2] = "";
  }
  AppendRow(out, row);
  return out;
}

std::string ShiftsCsv(const LineReport& report) {
  std::vector<std::string> header{"row"};
  for (const Figure& figure : ShiftFigures(report, ShiftRow{})) header.emplace_back(figure.key);
  std::string out;
  AppendRow(out, header);
  for (const ShiftRow& shift : report.shifts) {
    std::vector<std::string> row{"shift"};
    for (const Figure& figure : ShiftFigures(report, shift)) row.push_back(Cell(figure.value));
    AppendRow(out, row);
  }
  std::vector<std::string> outside(header.size());
  outside[0] = "outside";
  outside[5] = std::to_string(report.outsideShifts);  // phones
  AppendRow(out, outside);
  return out;
}

}  // namespace velkano::cli
