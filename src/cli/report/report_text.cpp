#include "cli/report/report_text.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cli/report/iso_time.h"
#include "cli/report/report_table.h"
#include "cli/terminal/printable.h"
#include "shared/slow_adapter.h"

namespace velkano::cli {

namespace {

constexpr const char* kSlowMark = "slow adapter";
// The station table's columns that fit 80 columns: phones, flashed, failed, yield,
// phones/h, median s (kColumns' indices).
constexpr std::array<std::size_t, 6> kNarrowColumns{0, 1, 3, 5, 7, 8};
// The line's table over time without "w/o aborted".
constexpr std::size_t kNarrowPeriodColumns = kPeriodColumns.size() - 1;

struct Row {
  std::string host, port;
  std::array<std::string, kColumns.size()> cells;
  bool slow;
};

Row RowOf(const StationFigures& f, std::string host, std::string port) {
  return {std::move(host), std::move(port), CellsOf(f), f.slowAdapter};
}

// A list "a 1, b 2, ..." after "    code:  ": narrow, broken after a comma to fit 80 columns,
// its lines under its first.
std::string Wrapped(const std::string& list, bool wide) {
  constexpr std::size_t kIndent = 11, kWidth = 80;
  if (wide) return list;
  std::string text, line;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find(", ", at);
    end = end == std::string::npos ? list.size() : end + 2;
    const std::string item = list.substr(at, end - at);
    if (!line.empty() && kIndent + line.size() + item.size() > kWidth + 1) {  // + 1: the trailing space goes
      while (!line.empty() && line.back() == ' ') line.pop_back();
      text += line + "\n" + std::string(kIndent, ' ');
      line.clear();
    }
    line += item;
    at = end;
  }
  return text + line;
}

// The narrow tables' pack and model names: at most this many characters, so that a row fits
// 80 columns beside its four figures.
constexpr std::size_t kNarrowNameColumns = 40;
// The table by pack and by model without no image and failed (kNameColumns' indices).
constexpr std::array<std::size_t, 4> kNarrowNameFigures{0, 1, 4, 5};

// The line by pack, or by model: a row per name, the unknown last.
void PrintNames(std::FILE* out, const char* kind, const std::vector<NameFigures>& names, bool wide) {
  std::fprintf(out, "\nthe line by %s:\n", kind);
  std::vector<std::pair<std::string, std::array<std::string, kNameColumns.size()>>> rows;
  for (const NameFigures& f : names)
    rows.emplace_back(wide ? Printable(ShownName(f)) : Clipped(Printable(ShownName(f)), kNarrowNameColumns),
                      NameCellsOf(f));
  std::size_t first = std::string(kind).size();  // in characters: a name may be of any script
  std::array<std::size_t, kNameColumns.size()> widths{};
  for (std::size_t c = 0; c < kNameColumns.size(); ++c) widths[c] = std::string(kNameColumns[c].heading).size();
  for (const auto& [name, cells] : rows) {
    first = std::max(first, Characters(name));
    for (std::size_t c = 0; c < cells.size(); ++c) widths[c] = std::max(widths[c], cells[c].size());
  }
  auto print = [&](const std::string& name, auto cell) {
    std::fprintf(out, "%s%s", name.c_str(), std::string(first - Characters(name), ' ').c_str());
    auto column = [&](std::size_t c) { std::fprintf(out, "  %*s", static_cast<int>(widths[c]), cell(c).c_str()); };
    if (wide) {
      for (std::size_t c = 0; c < kNameColumns.size(); ++c) column(c);
    } else {
      for (std::size_t c : kNarrowNameFigures) column(c);
    }
    std::fprintf(out, "\n");
  };
  print(kind, [](std::size_t c) { return std::string(kNameColumns[c].heading); });
  for (const auto& row : rows) print(row.first, [&row](std::size_t c) { return row.second[c]; });
}

// The line's table over time: a row per hour (or day), then the total.
void PrintPeriods(std::FILE* out, const LineReport& report, bool wide) {
  const std::size_t columns = wide ? kPeriodColumns.size() : kNarrowPeriodColumns;
  const std::string heading = PeriodHeading(report);
  std::vector<std::pair<std::string, std::array<std::string, kPeriodColumns.size()>>> rows;
  for (const PeriodRow& row : report.periods) rows.emplace_back(PeriodText(report, row), PeriodCellsOf(row));
  rows.emplace_back("total", PeriodCellsOf(report.total));
  std::size_t first = heading.size();
  std::array<std::size_t, kPeriodColumns.size()> widths{};
  for (std::size_t c = 0; c < kPeriodColumns.size(); ++c) widths[c] = std::string(kPeriodColumns[c].heading).size();
  for (const auto& [name, cells] : rows) {
    first = std::max(first, name.size());
    for (std::size_t c = 0; c < cells.size(); ++c) widths[c] = std::max(widths[c], cells[c].size());
  }
  auto print = [&](const std::string& name, auto cell) {
    std::fprintf(out, "%-*s", static_cast<int>(first), name.c_str());
    for (std::size_t c = 0; c < columns; ++c) std::fprintf(out, "  %*s", static_cast<int>(widths[c]), cell(c).c_str());
    std::fprintf(out, "\n");
  };
  std::fprintf(out, "\nthe line by %s:\n", report.byDay ? "day" : "hour");
  print(heading, [](std::size_t c) { return std::string(kPeriodColumns[c].heading); });
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (r + 1 == rows.size()) std::fprintf(out, "\n");
    print(rows[r].first, [&rows, r](std::size_t c) { return rows[r].second[c]; });
  }
}

// The line by shift: a row per shift and date, then the phones outside every shift.
void PrintShifts(std::FILE* out, const LineReport& report, bool wide) {
  std::fprintf(out, "\nthe line by shift (%s):\n", report.clock.Title().c_str());
  const std::array<const char*, 7> headings{"shift", "date", "phones", "flashed", "yield", "phones/h",
                                            "most frequent failure"};
  std::vector<std::array<std::string, 7>> rows;
  for (const ShiftRow& row : report.shifts) {
    char perHour[32] = "-";
    if (row.phonesPerHour) std::snprintf(perHour, sizeof perHour, "%.1f", *row.phonesPerHour);
    rows.push_back({Printable(row.shift), report.clock.TimeText(row.startMs).substr(0, 10),
                    std::to_string(row.count.Phones()), std::to_string(row.count.flashed), Percent(row.yield), perHour,
                    // Narrow, the code without its name (the failures above name it).
                    row.topFailureCode ? (wide ? std::to_string(*row.topFailureCode) + " " +
                                                     CodeName(*row.topFailureCode)
                                               : "code " + std::to_string(*row.topFailureCode)) +
                                             " (" + std::to_string(row.topFailurePhones) + ")"
                                       : "none"});
  }
  std::array<std::size_t, 7> widths{};
  for (std::size_t c = 0; c < widths.size(); ++c) widths[c] = std::string(headings[c]).size();
  for (const auto& row : rows)
    for (std::size_t c = 0; c < widths.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  auto print = [&](auto cell) {
    std::fprintf(out, "%-*s  %-*s", static_cast<int>(widths[0]), cell(0).c_str(), static_cast<int>(widths[1]),
                 cell(1).c_str());
    for (std::size_t c = 2; c + 1 < widths.size(); ++c)
      std::fprintf(out, "  %*s", static_cast<int>(widths[c]), cell(c).c_str());
    std::fprintf(out, "  %s\n", cell(widths.size() - 1).c_str());
  };
  print([&](std::size_t c) { return std::string(headings[c]); });
  for (const auto& row : rows) print([&row](std::size_t c) { return row[c]; });
  std::fprintf(out, "outside every shift: %llu phone%s\n", static_cast<unsigned long long>(report.outsideShifts),
               report.outsideShifts == 1 ? "" : "s");
}

}  // namespace

void PrintReportText(std::FILE* out, const LineReport& report, bool periods, bool wide) {
  std::fprintf(out, "%llu records from %zu log%s", static_cast<unsigned long long>(report.records), report.logs,
               report.logs == 1 ? "" : "s");
  // Narrow, the span goes on a line of its own: its two times alone take 60 columns.
  const std::string span = report.firstMs ? ReportTimeText(report, *report.firstMs) + " to " +
                                                ReportTimeText(report, *report.lastMs)
                                          : "";
  if (wide && !span.empty()) std::fprintf(out, ", %s", span.c_str());
  std::fprintf(out, "; %llu damaged line%s\n", static_cast<unsigned long long>(report.damagedLines),
               report.damagedLines == 1 ? "" : "s");
  if (!wide && !span.empty()) std::fprintf(out, "from %s\n", span.c_str());
  std::fprintf(out, "\n");

  std::vector<Row> rows;
  for (const StationFigures& f : report.stations) rows.push_back(RowOf(f, Printable(f.host), Printable(f.port)));
  const std::size_t stations = report.stations.size();
  Row total = RowOf(report.total, "total", std::to_string(stations) + (stations == 1 ? " station" : " stations"));

  std::size_t hostWidth = 4, portWidth = 4;
  std::array<std::size_t, kColumns.size()> widths{};
  for (std::size_t c = 0; c < kColumns.size(); ++c) widths[c] = std::string(kColumns[c].heading).size();
  auto measure = [&](const Row& row) {
    hostWidth = std::max(hostWidth, row.host.size());
    portWidth = std::max(portWidth, row.port.size());
    for (std::size_t c = 0; c < kColumns.size(); ++c) widths[c] = std::max(widths[c], row.cells[c].size());
  };
  for (const Row& row : rows) measure(row);
  measure(total);
  auto print = [&](const std::string& host, const std::string& port, auto cell, bool slow) {
    std::fprintf(out, "%-*s  %-*s", static_cast<int>(hostWidth), host.c_str(), static_cast<int>(portWidth), port.c_str());
    auto column = [&](std::size_t c) { std::fprintf(out, "  %*s", static_cast<int>(widths[c]), cell(c).c_str()); };
    if (wide) {
      for (std::size_t c = 0; c < kColumns.size(); ++c) column(c);
    } else {
      for (std::size_t c : kNarrowColumns) column(c);
    }
    std::fprintf(out, "%s\n", slow && wide ? std::string("  ").append(kSlowMark).c_str() : "");
  };
  print("host", "port", [](std::size_t c) { return std::string(kColumns[c].heading); }, false);
  for (const Row& row : rows) print(row.host, row.port, [&row](std::size_t c) { return row.cells[c]; }, row.slow);

  std::fprintf(out, "\nfailures by stage and code:%s\n", report.total.failed == 0 ? " none" : "");
  auto failures = [out, wide](const std::string& station, const StationFigures& f) {
    std::fprintf(out, "  %s\n    stage: %s\n    code:  %s\n", station.c_str(),
                 Wrapped(Printable(StagesText(f)), wide).c_str(), Wrapped(CodesText(f), wide).c_str());
  };
  for (const StationFigures& f : report.stations)
    if (f.failed > 0) failures(Printable(f.host) + " " + Printable(f.port), f);
  if (report.total.failed > 0 && stations > 1) failures("all stations", report.total);
  std::fprintf(out, "\nwithout an image, by software version (the images to obtain): %s\n",
               Printable(VersionsText(report.total)).c_str());
  std::fprintf(out, "\n");
  print(total.host, total.port, [&total](std::size_t c) { return total.cells[c]; }, total.slow);
  if (report.total.aborted > 0)
    std::fprintf(out, "\naborted: %llu failed phone%s stopped by the operator (user break);%syield without them %s\n",
                 static_cast<unsigned long long>(report.total.aborted), report.total.aborted == 1 ? " was" : "s were",
                 wide ? " " : "\n", Percent(report.total.yieldWithoutAborted).c_str());
  if (report.targetPerHour)
    std::fprintf(out, "\nthe line's phones per hour: %s against a target of %d (%s)\n",
                 CellsOf(report.total)[kPerHourColumn].c_str(), *report.targetPerHour, Percent(TargetShare(report)).c_str());
  if (!report.packs.empty()) PrintNames(out, "pack", report.packs, wide);
  if (!report.models.empty()) PrintNames(out, "model", report.models, wide);
  if (periods && !report.periods.empty()) PrintPeriods(out, report, wide);
  if (report.byShift) PrintShifts(out, report, wide);

  const bool anySlow = std::any_of(report.stations.begin(), report.stations.end(),
                                   [](const StationFigures& f) { return f.slowAdapter; });
  if (anySlow) {
    std::fprintf(out, "\n%s: the phones' round-trip median is above %.0f ms;%sset the USB serial adapter's "
                 "latency timer to 1 ms\n", kSlowMark, kSlowAdapterMedianMs, wide ? " " : "\n");
    if (!wide)  // the narrow table has no column for the mark: the stations named here
      for (const StationFigures& f : report.stations)
        if (f.slowAdapter) std::fprintf(out, "  %s %s\n", Printable(f.host).c_str(), Printable(f.port).c_str());
  }
}

}  // namespace velkano::cli
