#include "cli/commands/report_command.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_file.h"
#include "cli/options/exit_status.h"
#include "cli/options/help_text.h"
#include "cli/report/iso_time.h"
#include "cli/report/line_tally.h"
#include "cli/report/log_files.h"
#include "cli/report/record_parser.h"
#include "cli/report/report_figures.h"
#include "cli/report/report_json.h"
#include "cli/report/report_page.h"
#include "cli/report/report_text.h"
#include "cli/terminal/printable.h"

namespace velkano::cli {

namespace {

// Damaged lines named one by one on stderr; the rest are counted.
constexpr std::uint64_t kDamagedLinesNamed = 10;

struct ReportOptions {
  bool help = false;
  bool json = false;
  std::string htmlPath;  // --html: the page is written there
  std::int64_t sinceMs = std::numeric_limits<std::int64_t>::min();  // records from here...
  std::int64_t untilMs = std::numeric_limits<std::int64_t>::max();  // ...to before here
  std::vector<std::string> paths;
};

// "--name VALUE" and "--name=VALUE"; "--" ends the options.
bool ParseReportOptions(std::span<char*> args, ReportOptions& options, std::string& error) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg.front() != '-') {
      options.paths.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const std::size_t eq = arg.find('=');
    const std::string name(arg.substr(0, eq));
    if (name == "--help" || name == "-h") {
      options.help = true;
      return true;
    }
    if (name == "--json") {
      if (eq != std::string_view::npos) return (error = "--json takes no value"), false;
      options.json = true;
      continue;
    }
    if (name != "--html" && name != "--since" && name != "--until")
      return (error = "unknown option '" + std::string(arg) + "' for report"), false;
    std::string value;
    if (eq != std::string_view::npos) value = arg.substr(eq + 1);
    else if (i + 1 < args.size()) value = args[++i];
    else return (error = name + " needs a value"), false;
    if (value.empty()) return (error = name + " needs a value, not an empty one"), false;
    if (name == "--html") {
      options.htmlPath = value;
      continue;
    }
    const auto ms = ParseIsoTime(value);
    if (!ms) return (error = name + " takes an ISO 8601 time such as 2026-12-13T08:00:00Z, not '" + value + "'"), false;
    (name == "--since" ? options.sinceMs : options.untilMs) = *ms;
  }
  if (options.paths.empty()) return (error = "report needs a PATH: a log file, or a folder of *.jsonl logs"), false;
  if (options.sinceMs >= options.untilMs) return (error = "--since must come before --until"), false;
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

struct Reading {
  LineTally tally;
  std::uint64_t readable = 0;  // records in the logs, in the time range or not
};

// Reads one log into reading; false, with the reason printed, when it cannot be read.
bool ReadLog(const std::string& path, const ReportOptions& options, RecordParser& parser, Reading& reading) {
  std::string error;
  auto reader = LineReader::Open(path, error);
  if (!reader) {
    std::fprintf(stderr, "velkano-cli: cannot read %s: %s\n", Printable(path).c_str(), Printable(error).c_str());
    return false;
  }
  LogRecord record;
  std::string_view line;
  for (std::uint64_t number = 1; reader->Next(line); ++number) {
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;  // a blank line holds nothing
    std::string reason;
    if (reader->TooLong()) reason = "a line longer than " + std::to_string(LineReader::kMaxLineBytes) + " bytes";
    else if (!parser.Parse(line, record, reason) && reader->Unended()) reason = "a torn last line (" + reason + ")";
    if (!reason.empty()) {
      if (++reading.tally.damagedLines <= kDamagedLinesNamed)
        std::fprintf(stderr, "%s:%llu: %s\n", Printable(path).c_str(), static_cast<unsigned long long>(number),
                     Printable(reason).c_str());
      continue;
    }
    ++reading.readable;
    if (record.startMs >= options.sinceMs && record.startMs < options.untilMs) reading.tally.Add(record);
  }
  if (reader->Failed()) {
    std::fprintf(stderr, "velkano-cli: cannot read %s: %s\n", Printable(path).c_str(),
                 Printable(reader->Error()).c_str());
    return false;
  }
  return true;
}

}  // namespace

int ReportCommand(int argc, char** argv) {
  ReportOptions options;
  std::string error;
  if (!ParseReportOptions(std::span<char*>(argv + 2, argv + argc), options, error)) {
    std::fprintf(stderr, "velkano-cli: %s\nsee velkano-cli --help\n", Printable(error).c_str());
    return kUsageError;
  }
  if (options.help) {
    std::printf("%s", kReportHelp);
    return 0;
  }
  std::vector<std::string> files;
  if (!LogFilesOf(options.paths, files, error)) {
    std::fprintf(stderr, "velkano-cli: cannot read %s\n", Printable(error).c_str());
    return kPathUnreadable;
  }
  Reading reading;
  RecordParser parser;
  for (const std::string& file : files)
    if (!ReadLog(file, options, parser, reading)) return kPathUnreadable;
  const std::uint64_t damaged = reading.tally.damagedLines;
  if (damaged > kDamagedLinesNamed)
    std::fprintf(stderr, "velkano-cli: %llu damaged lines in all (the first %llu named above)\n",
                 static_cast<unsigned long long>(damaged), static_cast<unsigned long long>(kDamagedLinesNamed));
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
