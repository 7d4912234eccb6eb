#include "cli/commands/report_command.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "catalog/catalog_file.h"
#include "cli/options/exit_status.h"
#include "cli/report/iso_time.h"
#include "cli/report/line_tally.h"
#include "cli/report/log_files.h"
#include "cli/report/log_reading.h"
#include "cli/report/report_figures.h"
#include "cli/report/report_json.h"
#include "cli/report/report_page.h"
#include "cli/report/report_text.h"
#include "cli/terminal/printable.h"

namespace velkano::cli {

namespace {

// Damaged lines named one by one on stderr; the rest are counted.
constexpr std::size_t kDamagedLinesNamed = 10;

struct ReportOptions {
  bool json = false;
  std::string htmlPath;  // --html: the page is written there
  TimeRange range;  // --since, --until
  std::vector<std::string> paths;
};

// What the option table leaves to report: the times, their order, and a page's folder.
bool TakeReportOptions(const Options& given, ReportOptions& options, std::string& error) {
  options.json = given.json;
  options.htmlPath = given.htmlPath;
  options.paths = given.operands;
  for (const auto& [name, text, ms] : {std::tuple{"--since", &given.since, &options.range.sinceMs},
                                       std::tuple{"--until", &given.until, &options.range.untilMs}}) {
    if (text->empty()) continue;
    const auto parsed = ParseIsoTime(*text);
    if (!parsed)
      return (error = std::string(name) + " takes an ISO 8601 time such as 2026-12-13T08:00:00Z, not '" + *text + "'"), false;
    *ms = *parsed;
  }
  if (options.range.sinceMs >= options.range.untilMs) return (error = "--since must come before --until"), false;
  if (!options.htmlPath.empty()) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path page(options.htmlPath);
    const fs::path folder = page.has_parent_path() ? page.parent_path() : fs::path(".");
    if (fs::is_directory(page, ec)) return (error = "--html " + options.htmlPath + " is a folder"), false;
    if (!fs::is_directory(folder, ec))
      return (error = "--html " + options.htmlPath + ": no folder " + folder.string() + " to write it in"), false;
  }
  return true;
}

}  // namespace

int ReportCommand(const Options& given) {
  ReportOptions options;
  std::string error;
  if (!TakeReportOptions(given, options, error)) {
    std::fprintf(stderr, "%s", UsageErrorText({error, "report"}).c_str());
    return kUsageError;
  }
  std::vector<std::string> files;
  if (!LogFilesOf(options.paths, files, error)) {
    std::fprintf(stderr, "velkano-cli: cannot read %s\n", Printable(error).c_str());
    return kPathUnreadable;
  }
  LogReading reading;
  if (!ReadLogs(files, options.range, kDamagedLinesNamed, reading, error)) {
    std::fprintf(stderr, "velkano-cli: cannot read %s\n", Printable(error).c_str());
    return kPathUnreadable;
  }
  for (const DamagedLine& line : reading.firstDamaged)
    std::fprintf(stderr, "%s:%llu: %s\n", Printable(files[line.file]).c_str(), static_cast<unsigned long long>(line.line),
                 Printable(line.reason).c_str());
  const std::uint64_t damaged = reading.tally.damagedLines;
  if (damaged > kDamagedLinesNamed)
    std::fprintf(stderr, "velkano-cli: %llu damaged lines in all (the first %zu named above)\n",
                 static_cast<unsigned long long>(damaged), kDamagedLinesNamed);
  if (reading.readable == 0) {
    std::fprintf(stderr, "velkano-cli: no readable phone record in %zu log%s\n", files.size(),
                 files.size() == 1 ? "" : "s");
    return kNoRecord;
  }

  StationTally total = reading.tally.Total();
  const LineReport report = ReportOf(reading.tally, total, files.size());
  if (options.json) {
    const std::string json = ReportJson(report);
    std::fwrite(json.data(), 1, json.size(), stdout);
  } else {
    PrintReportText(stdout, report);
  }
  if (!options.htmlPath.empty()) {
    const std::string page = ReportPage(report, reading.tally, total);
    std::string reason;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(page.data());
    if (!WriteFileAtomically(options.htmlPath, std::span(bytes, page.size()), reason)) {
      std::fprintf(stderr, "velkano-cli: the page was not written: %s\n", Printable(reason).c_str());
      return kPathUnreadable;
    }
  }
  return kReportMade;
}

}  // namespace velkano::cli
