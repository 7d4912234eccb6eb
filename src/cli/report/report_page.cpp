/*
 * Renders the line report as one self-contained HTML page: inline CSS, shared SVG definitions, a
 * summary, headline figures, charts and tables, each in its own section. It takes the LineReport
 * for the figures and the raw tallies for the charts, which need the hour buckets and each flashed
 * phone's time. Table headings come from the same column lists (kColumns, kPeriodColumns,
 * kNameColumns) that index the cell texts from CellsOf, PeriodCellsOf and NameCellsOf, so headings
 * and cells stay aligned. Rows carry data-host, data-port, data-key and similar attributes
 * alongside the shown text.
 */
#include "cli/report/report_page.h"

#include <span>

#include "cli/report/iso_time.h"
#include "cli/report/report_json.h"
#include "cli/report/report_table.h"
#include "cli/report/svg_charts.h"
#include "shared/version.h"

namespace velkano::cli {

namespace {

// A table wider than a narrow window scrolls within its own box rather than widening the
// page; printed, it is set small enough to fit the paper.
// Dark blue solid for flashed, orange hatching for failed: they differ in print and in grey.
constexpr const char* kStyle = R"(
body { font-family: sans-serif; color: #111; margin: 24px; max-width: 1200px; }
h1 { font-size: 22px; margin-bottom: 4px; }
h2 { font-size: 17px; margin-top: 28px; border-bottom: 1px solid #999; }
h3 { font-size: 14px; margin: 14px 0 2px; }
table { border-collapse: collapse; font-size: 13px; margin: 8px 0; display: block; max-width: 100%; overflow-x: auto; }
th, td { border: 1px solid #999; padding: 3px 7px; white-space: nowrap; }
th { white-space: normal; }
th small { display: block; font-weight: normal; }
th { background: #eee; text-align: left; }
td.n { text-align: right; font-variant-numeric: tabular-nums; }
tfoot td, tfoot th { font-weight: bold; border-top: 2px solid #111; }
.mark { font-weight: bold; }
.note { font-size: 13px; }
svg.chart { display: block; max-width: 100%; height: auto; }
svg .flashed { fill: #1f5f99; }
svg .failed { fill: url(#hatch); stroke: #b34700; stroke-width: 1; }
svg .axis { stroke: #111; stroke-width: 1; }
svg .grid { stroke: #ccc; stroke-width: 1; }
svg .limit-line { stroke: #b30000; stroke-width: 2; stroke-dasharray: 6 3; }
svg .median-line { stroke: #111; stroke-width: 1.5; stroke-dasharray: 5 3; }
svg .p95-line { stroke: #111; stroke-width: 1.5; stroke-dasharray: 1 2; }
svg text { font-family: sans-serif; fill: #111; }
svg .label { font-size: 12px; }
svg .value { font-size: 10px; }
svg .failed-value { font-weight: bold; }
svg .tick { font-size: 10px; fill: #333; }
svg .legend, svg .axis-title, svg .marker-label { font-size: 11px; }
.figures { display: flex; flex-wrap: wrap; gap: 12px; margin: 12px 0; }
.figure { border: 1px solid #999; padding: 8px 14px; min-width: 140px; }
.figure .value { display: block; font-size: 26px; font-weight: bold; font-variant-numeric: tabular-nums; }
.figure .name { display: block; font-size: 13px; }
svg .yield-line { fill: none; stroke: #111; stroke-width: 1.5; stroke-dasharray: 4 2; }
svg .yield-point { fill: #111; }
svg .heat { stroke: #fff; stroke-width: 1; }
svg .heat0 { fill: #f4f4f4; }
svg .heat1 { fill: #c6dbef; }
svg .heat2 { fill: #6baed6; }
svg .heat3 { fill: #2171b5; }
svg .heat4 { fill: #08306b; }
svg .cell-value { font-size: 9px; }
svg .cell-value.dark { fill: #fff; }
svg .station-name { font-size: 10px; }
section { break-inside: avoid; page-break-inside: avoid; }
* { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
@page { size: A4 portrait; margin: 12mm; }
@media print {
  body { margin: 0; } h2 { break-after: avoid; }
  table { display: table; font-size: 8px; } th, td { padding: 1px 3px; }
}
)";

// The text is HTML-escaped but the key is not; callers pass column keys and fixed names.
std::string Cell(const char* key, const std::string& text) {
  return std::string("<td class=\"n\" data-key=\"") + key + "\">" + HtmlText(text) + "</td>";
}

// Cell c comes from CellsOf at the same index as column c. The last cell marks a slow adapter and
// is otherwise left empty.
std::string FiguresCells(const StationFigures& f) {
  std::string out;
  const auto cells = CellsOf(f);
  for (std::size_t c = 0; c < kColumns.size(); ++c) out += Cell(kColumns[c].key, cells[c]);
  out += std::string("<td class=\"mark\">") + (f.slowAdapter ? "slow adapter" : "") + "</td>";
  return out;
}

// Host and port are escaped both as attributes and as text. The footer counts the stations: "1
// station", "3 stations".
std::string StationsTable(const LineReport& report) {
  std::string out = "<table id=\"stations\"><thead><tr><th>host</th><th>port</th>";
  for (const Column& column : kColumns) out += std::string("<th>") + column.heading + "</th>";
  out += "<th>adapter</th></tr></thead><tbody>";
  for (const StationFigures& f : report.stations)
    out += "<tr class=\"station\" data-host=\"" + HtmlText(f.host) + "\" data-port=\"" + HtmlText(f.port) + "\"><td>" +
           HtmlText(f.host) + "</td><td>" + HtmlText(f.port) + "</td>" + FiguresCells(f) + "</tr>";
  const std::size_t n = report.stations.size();
  out += "</tbody><tfoot><tr id=\"total\"><th>total</th><td>" + std::to_string(n) + (n == 1 ? " station" : " stations") +
         "</td>" + FiguresCells(report.total) + "</tr></tfoot></table>";
  return out;
}

std::string FailuresTable(const LineReport& report, const std::vector<std::string>& stages) {
  // With no failure at all, a note replaces the table, and ReportPage then draws no bars either.
  if (report.total.failed == 0) return "<p class=\"note\" id=\"no-failures\">No phone failed.</p>";
  // Columns are the stages passed in, then the total's codes in ascending order. Every row uses
  // these same columns, so a station without a given stage or code shows 0 there.
  std::string out = "<table id=\"failures\"><thead><tr><th>host</th><th>port</th><th>failed</th>";
  for (const std::string& stage : stages) out += "<th>" + HtmlText(stage) + "<small>stage</small></th>";
  for (const auto& [code, n] : report.total.byCode)
    out += "<th>code " + std::to_string(code) + "<small>" + HtmlText(CodeName(code)) + "</small></th>";
  out += "</tr></thead><tbody>";
  auto row = [&](const StationFigures& f, const std::string& attributes, const std::string& first,
                 const std::string& second) {
    std::string tr = "<tr" + attributes + "><td>" + first + "</td><td>" + second + "</td>" +
                     Cell("failed", std::to_string(f.failed));
    for (const std::string& stage : stages) {
      const auto it = f.byStage.find(stage);
      tr += "<td class=\"n\" data-stage=\"" + HtmlText(stage) + "\">" +
            std::to_string(it == f.byStage.end() ? 0 : it->second) + "</td>";
    }
    for (const auto& [code, n] : report.total.byCode) {
      const auto it = f.byCode.find(code);
      tr += "<td class=\"n\" data-code=\"" + std::to_string(code) + "\">" +
            std::to_string(it == f.byCode.end() ? 0 : it->second) + "</td>";
    }
    return tr + "</tr>";
  };
  // Only stations that had a failure get a row.
  for (const StationFigures& f : report.stations)
    if (f.failed > 0)
      out += row(f, " class=\"station\" data-host=\"" + HtmlText(f.host) + "\" data-port=\"" + HtmlText(f.port) + "\"",
                 HtmlText(f.host), HtmlText(f.port));
  out += "</tbody><tfoot>" + row(report.total, " id=\"failures-total\"", "total", "") + "</tfoot></table>";
  return out;
}

// The line by hour (or day) on the report's clock, then the total.
std::string PeriodsTable(const LineReport& report) {
  // The first column's heading and each row's label depend on whether the periods are hours or
  // days.
  std::string out = "<table id=\"hours\"><thead><tr><th>" + HtmlText(PeriodHeading(report)) + "</th>";
  for (const Column& column : kPeriodColumns) out += std::string("<th>") + column.heading + "</th>";
  out += "</tr></thead><tbody>";
  for (const PeriodRow& row : report.periods) {
    // data-start holds the period's start on the report's clock, whatever label PeriodText shows.
    out += "<tr class=\"period\" data-start=\"" + HtmlText(report.clock.TimeText(row.startMs)) +
           "\"><td>" + HtmlText(PeriodText(report, row)) + "</td>";
    const auto cells = PeriodCellsOf(row);
    for (std::size_t c = 0; c < kPeriodColumns.size(); ++c) out += Cell(kPeriodColumns[c].key, cells[c]);
    out += "</tr>";
  }
  out += "</tbody><tfoot><tr id=\"hours-total\"><th>total</th>";
  // The footer draws its cells from the station total, so it shows the whole line rather than a
  // sum of the rows.
  const auto cells = PeriodCellsOf(report.total);
  for (std::size_t c = 0; c < kPeriodColumns.size(); ++c) out += Cell(kPeriodColumns[c].key, cells[c]);
  return out + "</tr></tfoot></table>";
}

// The line by shift and date, then the phones outside every shift.
std::string ShiftsTable(const LineReport& report) {
  // Twelve headings. ShiftFigures gives fourteen figures; the loop below shows the first eleven,
  // and the last three become one combined cell.
  std::string out = "<table id=\"shifts\"><thead><tr>";
  for (const char* heading : {"shift", "date", "start", "end", "phones", "flashed", "no image", "failed", "aborted",
                              "yield", "phones/h", "most frequent failure"})
    out += std::string("<th>") + heading + "</th>";
  out += "</tr></thead><tbody>";
  for (const ShiftRow& row : report.shifts) {
    const std::vector<Figure> figures = ShiftFigures(report, row);
    out += "<tr class=\"shift\">";
    // i + 3 < size stops before top_failure_code, top_failure and top_failure_phones.
    for (std::size_t i = 0; i + 3 < figures.size(); ++i) {
      std::string value = figures[i].value;
      // Drops the JSON quotes around quoted values such as the shift, date, start and end.
      if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
      // Yield is shown as Percent text rather than the 6-decimal fraction that JSON writes.
      if (figures[i].key == std::string("yield")) value = Percent(row.yield);
      out += Cell(figures[i].key, value == "null" ? "-" : value);
    }
    // Code, name and phone count together, such as "9 boot sequence failed (4)", or "none" when
    // the shift had no failure.
    out += Cell("top_failure", row.topFailureCode ? std::to_string(*row.topFailureCode) + " " +
                                                        CodeName(*row.topFailureCode) + " (" +
                                                        std::to_string(row.topFailurePhones) + ")"
                                                  : "none");
    out += "</tr>";
  }
  out += "</tbody></table><p class=\"note\" id=\"outside-shifts\">Outside every shift: " +
         std::to_string(report.outsideShifts) + " phones. A shift across midnight belongs to the date it starts on; "
         "phones per hour are over the shift's length.</p>";
  return out;
}

// The figures a manager reads first: phones, flashed, yield, phones per hour (against the
// target when there is one).
std::string Headline(const LineReport& report) {
  // The value is escaped but the name is not, because the per-hour name carries its own span
  // markup.
  auto figure = [](const char* id, const std::string& value, const std::string& name) {
    return std::string("<div class=\"figure\" id=\"") + id + "\"><span class=\"value\">" + HtmlText(value) +
           "</span><span class=\"name\">" + name + "</span></div>";
  };
  std::string perHour = "phones per hour";
  // The target and its share get ids of their own inside the label.
  if (report.targetPerHour)
    perHour += " against a target of <span id=\"target\">" + std::to_string(*report.targetPerHour) +
               "</span>: <span id=\"target-share\">" + Percent(TargetShare(report)) + "</span>";
  // The per-hour figure is the total row's cell at kPerHourColumn, so the headline shows the same
  // text as the stations table.
  return "<section id=\"headline\"><h2>The line</h2><div class=\"figures\">" +
         figure("headline-phones", std::to_string(report.total.phones), "phones") +
         figure("headline-flashed", std::to_string(report.total.flashed), "flashed") +
         figure("headline-yield", Percent(report.total.yield), "yield") +
         figure("headline-per-hour", CellsOf(report.total)[kPerHourColumn], perHour) + "</div></section>";
}

// The line by pack, or by model: a row per name (the unknown last), then the total.
std::string NamesTable(const char* id, const char* kind, const std::vector<NameFigures>& names,
                       const StationFigures& total) {
  // kind serves both as the first heading and as each row's class.
  std::string out = std::string("<table id=\"") + id + "\"><thead><tr><th>" + kind + "</th>";
  for (const Column& column : kNameColumns) out += std::string("<th>") + column.heading + "</th>";
  out += "</tr></thead><tbody>";
  auto cells = [](const NameFigures& f) {
    std::string tds;
    const auto shown = NameCellsOf(f);
    for (std::size_t c = 0; c < kNameColumns.size(); ++c) tds += Cell(kNameColumns[c].key, shown[c]);
    return tds;
  };
  // data-name holds the raw name, empty when unknown, while the shown cell uses ShownName.
  for (const NameFigures& f : names)
    out += std::string("<tr class=\"") + kind + "\" data-name=\"" + HtmlText(f.name) + "\"><td>" +
           HtmlText(ShownName(f)) + "</td>" + cells(f) + "</tr>";
  // The footer comes from the line's total through NamesTotal, not from adding up the rows.
  const NameFigures all = NamesTotal(total);
  return out + "</tbody><tfoot><tr id=\"" + id + "-total\"><th>total</th>" + cells(all) + "</tr></tfoot></table>";
}

// Phones without an image by software version: a column per version, a row per station
// that had any, and the total.
std::string VersionsTable(const LineReport& report) {
  // Without any phone lacking an image, a note replaces the table. Columns are the total's
  // versions in map order, and a station without a version shows 0.
  if (report.total.noPack == 0) return "<p class=\"note\" id=\"no-missing-images\">Every phone had its image.</p>";
  std::string out = "<table id=\"no-image-versions\"><thead><tr><th>host</th><th>port</th>";
  for (const auto& [version, n] : report.total.noPackByVersion)
    out += "<th>" + HtmlText(version) + "<small>version</small></th>";
  out += "</tr></thead><tbody>";
  auto row = [&](const StationFigures& f, const std::string& attributes, const std::string& first,
                 const std::string& second) {
    std::string tr = "<tr" + attributes + "><td>" + first + "</td><td>" + second + "</td>";
    for (const auto& [version, n] : report.total.noPackByVersion) {
      const auto it = f.noPackByVersion.find(version);
      tr += "<td class=\"n\" data-version=\"" + HtmlText(version) + "\">" +
            std::to_string(it == f.noPackByVersion.end() ? 0 : it->second) + "</td>";
    }
    return tr + "</tr>";
  };
  // Only stations that had a phone without an image get a row.
  for (const StationFigures& f : report.stations)
    if (f.noPack > 0)
      out += row(f, " class=\"station\" data-host=\"" + HtmlText(f.host) + "\" data-port=\"" + HtmlText(f.port) + "\"",
                 HtmlText(f.host), HtmlText(f.port));
  return out + "</tbody><tfoot>" + row(report.total, " id=\"no-image-total\"", "total", "") + "</tfoot></table>";
}

}  // namespace

std::string ReportPage(const LineReport& report, const LineTally& tally, const StationTally& total) {
  // The span is empty when there is no first time; when there is one, lastMs is read as well.
  const std::string span =
      report.firstMs ? ReportTimeText(report, *report.firstMs) + " to " + ReportTimeText(report, *report.lastMs) : "";
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                     "<title>Velkano line report" + (span.empty() ? "" : ", " + span) + "</title><style>" +
                     kStyle + "</style></head><body>" + ChartDefinitions();
  page += "<h1>Velkano line report</h1><p class=\"note\" id=\"summary\"><span id=\"records\">" +
          std::to_string(report.records) + "</span> records from " + std::to_string(report.logs) +
          (report.logs == 1 ? " log" : " logs") + (span.empty() ? "" : ", " + span) + "; <span id=\"damaged\">" +
          std::to_string(report.damagedLines) + "</span> damaged lines. Made by velkano-cli " + kVersion + ".</p>";

  // The headline shows even when there are no phones.
  page += Headline(report);
  // The charts need the first and last hour keys of byHour, so they are drawn only when the total
  // has phones.
  if (total.phones > 0) {
    // The hours on the report's clock, as the tally counted them.
    const std::int64_t firstHour = total.byHour.begin()->first, lastHour = total.byHour.rbegin()->first;
    page += "<section><h2>The line over time</h2>" +
            HourlyChart("the line", total.byHour, firstHour, lastHour, report.clock) + "</section>";
    page += "<section><h2>Stations by hour</h2>" + StationHourMap(tally, firstHour, lastHour, report.clock) +
            "</section>";
  }
  // The explanatory note is added to the stations section before it closes.
  page += "<section><h2>Stations</h2>" + StationsTable(report);
  page += "<p class=\"note\">Yield: flashed of all phones; w/o aborted: flashed of the phones the operator did not "
          "stop (aborted: a user break, Ctrl-C or Abort, counted among the failed too). Phones per hour: the "
          "station's phones over the time from its first phone's start to its last phone's end. Seconds: of the "
          "flashed phones. Round trips: the median of the phones' medians, and the 95th percentile of the phones' "
          "own; a median above 4 ms marks the adapter slow (set a USB serial adapter's latency timer to "
          "1 ms).</p></section>";
  // The heading follows the report's byDay choice, so it matches the period labels in the table.
  page += "<section><h2>The line by " + std::string(report.byDay ? "day" : "hour") + "</h2>" + PeriodsTable(report) +
          "</section>";
  // The shift section appears only with --shift.
  if (report.byShift) page += "<section><h2>The line by shift</h2>" + ShiftsTable(report) + "</section>";
  // Both name tables get their footer from report.total.
  page += "<section><h2>The line by pack</h2>" + NamesTable("packs", "pack", report.packs, report.total) +
          "</section><section><h2>The line by model</h2>" + NamesTable("models", "model", report.models, report.total) +
          "<p class=\"note\">A phone whose pack or model its record does not give (it failed before the pack was "
          "looked up, or before the phone said its model) counts as unknown.</p></section>";
  page += "<section><h2>Without an image, by software version</h2><p class=\"note\">The images to obtain: phones "
          "whose software version the catalogue had no image of.</p>" + VersionsTable(report) + "</section>";

  // Stages are worked out once, so the failures table and the stage bars list them in the same
  // order.
  const std::vector<std::string> stages = StagesInOrder(report.total);
  page += "<section><h2>Failures by stage and code</h2>" + FailuresTable(report, stages);
  if (report.total.failed > 0) {
    std::vector<std::pair<std::string, std::uint64_t>> byStage, byCode;
    // Labels are escaped here, before CountBars receives them.
    for (const std::string& stage : stages) byStage.emplace_back(HtmlText(stage), report.total.byStage.at(stage));
    for (const auto& [code, n] : report.total.byCode)
      byCode.emplace_back(std::to_string(code) + " " + HtmlText(CodeName(code)), n);
    page += "<h3>Failed phones by stage</h3>" + CountBars("Failed phones by stage", byStage);
    page += "<h3>Failed phones by code</h3>" + CountBars("Failed phones by code", byCode);
  }
  page += "</section>";

  // The histogram reads each flashed phone's time from the raw tally, while the median and p95
  // come from the report's total.
  page += "<section><h2>Seconds per flashed phone</h2>" +
          SecondsHistogram(std::span<const std::uint32_t>(total.flashedSecondsMs), report.total) + "</section>";
  // One round-trip entry per station, in the report's host-then-port order.
  page += "<section><h2>Round trips per station</h2>" + RoundTripChart(report.stations) + "</section>";
  return page + "</body></html>\n";
}

}  // namespace velkano::cli
