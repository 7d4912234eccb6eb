#include "cli/report/report_table.h"

#include <algorithm>
#include <cstdio>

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

std::array<std::string, kColumns.size()> CellsOf(const StationFigures& f) {
  std::optional<double> percent;
  if (f.yield) percent = *f.yield * 100;
  return {std::to_string(f.phones), std::to_string(f.flashed), std::to_string(f.noPack), std::to_string(f.failed),
          Fixed(percent, 1, " %"), Fixed(f.phonesPerHour, 1), Fixed(f.secondsMedian, 2), Fixed(f.secondsP95, 2),
          Fixed(f.rttP95Ms, 2)};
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
