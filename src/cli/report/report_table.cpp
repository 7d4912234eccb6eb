#include "cli/report/report_table.h"

#include <algorithm>
#include <cstdio>

#include "cli/report/iso_time.h"
#include "shared/phone_outcome.h"

namespace velkano::cli {

namespace {

std::string Fixed(const std::optional<double>& value, int decimals, const char* unit = "") {
  if (!value) return "-";
  char text[48];
  std::snprintf(text, sizeof text, "%.*f%s", decimals, *value, unit);
  return text;
}

}  // namespace

std::string Percent(const std::optional<double>& share) {
  return Fixed(share ? std::optional<double>(*share * 100) : std::nullopt, 1, " %");
}

std::array<std::string, kColumns.size()> CellsOf(const StationFigures& f) {
  return {std::to_string(f.phones), std::to_string(f.flashed), std::to_string(f.noPack), std::to_string(f.failed),
          std::to_string(f.aborted), Percent(f.yield), Percent(f.yieldWithoutAborted), Fixed(f.phonesPerHour, 1),
          Fixed(f.secondsMedian, 2), Fixed(f.secondsP95, 2), Fixed(f.rttMedianMs, 2), Fixed(f.rttP95Ms, 2)};
}

std::array<std::string, kPeriodColumns.size()> PeriodCellsOf(const PeriodRow& row) {
  const HourCount& c = row.count;
  return {std::to_string(c.Phones()), std::to_string(c.flashed), std::to_string(c.noPack), std::to_string(c.failed),
          std::to_string(c.aborted), Percent(row.yield), Percent(row.yieldWithoutAborted)};
}

std::array<std::string, kPeriodColumns.size()> PeriodCellsOf(const StationFigures& f) {
  return {std::to_string(f.phones), std::to_string(f.flashed), std::to_string(f.noPack), std::to_string(f.failed),
          std::to_string(f.aborted), Percent(f.yield), Percent(f.yieldWithoutAborted)};
}

std::array<std::string, kNameColumns.size()> NameCellsOf(const NameFigures& f) {
  return {std::to_string(f.phones), std::to_string(f.flashed), std::to_string(f.noPack), std::to_string(f.failed),
          Percent(f.yield), Fixed(f.secondsMedian, 2)};
}

std::string ShownName(const NameFigures& f) { return f.name.empty() ? "unknown" : f.name; }

std::size_t Characters(std::string_view text) {
  std::size_t characters = 0;
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // not a continuation byte
  return characters;
}

std::string Clipped(const std::string& text, std::size_t columns) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;  // a continuation byte
    if (++characters == columns) {
      std::size_t end = i + 1;
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      if (end == text.size()) return text;
      return text.substr(0, i) + "~";
    }
  }
  return text;
}

std::string PeriodText(const LineReport& report, const PeriodRow& row) {
  const std::string local = report.clock.TimeText(row.startMs);  // "2026-10-25T02:00:00+02:00"
  const std::string day = local.substr(0, 10);
  if (report.byDay) {
    const std::int64_t hours = (row.endMs - row.startMs) / kHourMs;
    return hours == 24 || !report.clock.IsZone() ? day : day + " (" + std::to_string(hours) + " h)";
  }
  const std::string hour = day + " " + local.substr(11, 5);
  if (!report.clock.IsZone()) return hour;
  // The offset beside the hour tells the repeated hour apart: "02:00+02", "02:00+01".
  const std::string offset = local.substr(19);
  return hour + (offset.size() == 6 && offset.substr(3) == ":00" ? offset.substr(0, 3) : offset);
}

std::string PeriodHeading(const LineReport& report) {
  return std::string(report.byDay ? "day" : "hour") + " (" + report.clock.Title() + ")";
}

std::string ReportTimeText(const LineReport& report, std::int64_t ms) {
  return report.clock.IsUtc() ? IsoTimeText(ms) : report.clock.TimeText(ms);
}

std::string VersionsText(const StationFigures& f) {
  std::string text;
  for (const auto& [version, n] : f.noPackByVersion)
    text += (text.empty() ? "" : ", ") + version + ": " + std::to_string(n);
  return text.empty() ? "none" : text;
}

std::vector<std::string> StagesInOrder(const StationFigures& f) {
  std::vector<std::string> stages;
  for (int s = 0; s <= static_cast<int>(PhoneStage::Closing); ++s) {
    const std::string word = StageWord(static_cast<PhoneStage>(s));
    if (f.byStage.count(word)) stages.push_back(word);
  }
  for (const auto& [stage, n] : f.byStage)
    if (std::find(stages.begin(), stages.end(), stage) == stages.end()) stages.push_back(stage);
  return stages;
}

std::string StagesText(const StationFigures& f) {
  std::string text;
  for (const std::string& stage : StagesInOrder(f))
    text += (text.empty() ? "" : ", ") + stage + " " + std::to_string(f.byStage.at(stage));
  return text.empty() ? "none" : text;
}

std::string CodesText(const StationFigures& f) {
  std::string text;
  for (const auto& [code, n] : f.byCode)
    text += (text.empty() ? "" : ", ") + std::to_string(code) + " " + CodeName(code) + " " + std::to_string(n);
  return text.empty() ? "none" : text;
}

}  // namespace velkano::cli
