/*
 * Runs `report`. It checks all the options, including the output folders, before any log is
 * touched, and then lists the log files. Each output is then checked against those logs, so no
 * output can overwrite a log. Only after that are the logs read, damaged lines reported and the
 * report printed as text or JSON. Last, each --html or --csv file is written. Bad usage ends the
 * command with kUsageError, an unreadable path or output with kPathUnreadable, and logs with no
 * readable record with kNoRecord.
 */
#include "cli/commands/report_command.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "cli/options/exit_status.h"
#include "cli/report/iso_time.h"
#include "cli/report/line_tally.h"
#include "cli/report/log_files.h"
#include "cli/report/log_reading.h"
#include "cli/report/report_clock.h"
#include "cli/report/report_csv.h"
#include "cli/report/report_figures.h"
#include "cli/report/report_json.h"
#include "cli/report/report_page.h"
#include "cli/report/report_text.h"
#include "cli/report/shifts.h"
#include "cli/terminal/printable.h"
#include "platform/file_system.h"
#include "platform/output_file.h"

namespace velkano::cli {

namespace {

// Damaged lines named one by one on stderr; the rest are counted.
constexpr std::size_t kDamagedLinesNamed = 10;

// A file the report writes besides its text: the option that names it, and where.
struct ReportOutput {
  // The option text as typed on the command line. ReportCommand later compares it to choose what
  // the file holds, and error messages name it.
  const char* option;
  std::string path;
};

struct ReportOptions {
  bool json = false;
  bool hours = false;  // --hours
  bool wide = false;   // --wide
  std::vector<ReportOutput> outputs;  // --html and the --csv files, as given
  TimeRange range;  // --since, --until
  ReportClock clock;  // --tz
  std::shared_ptr<const ShiftPlan> shifts;  // --shift; none without
  std::vector<std::string> paths;
};

// Before any log is read: a folder to write each output in, and no two outputs one file.
bool CheckOutputFolders(const std::vector<ReportOutput>& outputs, std::string& error) {
  namespace fs = std::filesystem;
  // Each output is compared only with the ones before it, so each pair is checked once and the
  // message names the earlier option first.
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const ReportOutput& output = outputs[i];
    std::error_code ec;
    const fs::path file(output.path);
    // A bare name such as "out.csv" has no parent path, so the current folder is the one that must
    // exist.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (fs::is_directory(file, ec)) return (error = std::string(output.option) + " " + output.path + " is a folder"), false;
    if (!fs::is_directory(folder, ec))
      return (error = std::string(output.option) + " " + output.path + ": no folder " + folder.string() +
                      " to write it in"), false;
    // Identical strings are caught without touching the file system. SameFile is asked about every
    // other pair.
    for (std::size_t j = 0; j < i; ++j)
      if (outputs[j].path == output.path || SameFile(outputs[j].path, output.path))
        return (error = std::string(outputs[j].option) + " and " + output.option + " name one file, " + output.path),
               false;
  }
  return true;
}

// What the option table leaves to report: the times, their order, the clock, the outputs' folders.
bool TakeReportOptions(const Options& given, ReportOptions& options, std::string& error) {
  options.json = given.json;
  options.hours = given.hours;
  options.wide = given.wide;
  options.paths = given.operands;
  // Only options given a path are kept, and they are kept in this table's order: --html first and
  // --csv-models last.
  for (const auto& [option, path] : {std::pair{"--html", &given.htmlPath}, std::pair{"--csv", &given.csvPath},
                                     std::pair{"--csv-hours", &given.csvHoursPath},
                                     std::pair{"--csv-shifts", &given.csvShiftsPath},
                                     std::pair{"--csv-packs", &given.csvPacksPath},
                                     std::pair{"--csv-models", &given.csvModelsPath}})
    if (!path->empty()) options.outputs.push_back({option, *path});
  // Each bound is parsed only when given. An absent one leaves the range's own value in place.
  for (const auto& [name, text, ms] : {std::tuple{"--since", &given.since, &options.range.sinceMs},
                                       std::tuple{"--until", &given.until, &options.range.untilMs}}) {
    if (text->empty()) continue;
    const auto parsed = ParseIsoTime(*text);
    if (!parsed)
      return (error = std::string(name) + " takes an ISO 8601 time such as 2026-12-13T08:00:00Z, not '" + *text + "'"), false;
    *ms = *parsed;
  }
  // The check runs whether or not the times were given, and it uses >=, so equal --since and
  // --until are refused as well as reversed ones.
  if (options.range.sinceMs >= options.range.untilMs) return (error = "--since must come before --until"), false;
  if (!given.clock.empty()) {
    std::string reason;
    auto clock = ReportClock::Parse(given.clock, reason);
    if (!clock)
      return (error = "--tz takes UTC, an offset such as +02:00 or -05:00, or a time zone such as Europe/Berlin, not '" +
                      given.clock + "': " + reason),
             false;
    // The reason from ReportClock::Parse is appended after the accepted forms.
    options.clock = std::move(*clock);
  }
  if (!given.shifts.empty()) {
    // Each --shift is parsed into its own slot, and the first bad one stops with ParseShift's
    // message. ShiftPlan::Of then judges the shifts as a set.
    std::vector<Shift> shifts(given.shifts.size());
    for (std::size_t i = 0; i < shifts.size(); ++i)
      if (!ParseShift(given.shifts[i], shifts[i], error)) return false;
    auto plan = ShiftPlan::Of(std::move(shifts), error);
    if (!plan) return false;
    // The plan is shared and read-only, because LogReading receives the same pointer.
    options.shifts = std::make_shared<const ShiftPlan>(std::move(*plan));
  } else if (!given.csvShiftsPath.empty()) {
    // Without a plan there is nothing for the shifts CSV to hold, so this is refused before any
    // file is read.
    return (error = "--csv-shifts needs the shifts: --shift NAME=HH:MM-HH:MM"), false;
  }
  // The folders are checked last, only once every text option has parsed.
  return CheckOutputFolders(options.outputs, error);
}

// What no output may be: one of the logs read.
std::vector<OutputInput> LogsAsInputs(const std::vector<std::string>& files) {
  std::vector<OutputInput> inputs;
  inputs.reserve(files.size());
  // The second text is how OutputFileAllowed and WriteOutputFile describe this log when an output
  // would land on it.
  for (const std::string& file : files) inputs.push_back({file, "the log " + file + " read by this report"});
  return inputs;
}

// Each output may be replaced: a regular file or nothing yet, none of the logs.
bool CheckOutputs(const std::vector<ReportOutput>& outputs, const std::vector<OutputInput>& inputs, std::string& error) {
  // The first output that may not be replaced stops the check, with the option and path in front
  // of the fault.
  for (const ReportOutput& output : outputs)
    if (std::string fault; !OutputFileAllowed(output.path, inputs, fault))
      return (error = std::string(output.option) + " " + output.path + " " + fault), false;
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
  // LogFilesOf turns the operands into the list of log files. A path it cannot read ends the
  // command with status 3.
  if (!LogFilesOf(options.paths, files, error)) {
    std::fprintf(stderr, "velkano-cli: cannot read %s\n", Printable(error).c_str());
    return kPathUnreadable;
  }
  const std::vector<OutputInput> logs = LogsAsInputs(files);
  // This check needs the file list, so it comes after LogFilesOf but still before any log is read.
  // A clash is reported as bad usage.
  if (!CheckOutputs(options.outputs, logs, error)) {
    std::fprintf(stderr, "%s", UsageErrorText({error, "report"}).c_str());
    return kUsageError;
  }
  LogReading reading(options.clock, options.shifts);
  // kDamagedLinesNamed limits how many damaged lines firstDamaged keeps. Every damaged line is
  // still counted in tally.damagedLines.
  if (!ReadLogs(files, options.range, kDamagedLinesNamed, reading, error)) {
    std::fprintf(stderr, "velkano-cli: cannot read %s\n", Printable(error).c_str());
    return kPathUnreadable;
  }
  // line.file indexes files, so each damaged line is named by its log and line number.
  for (const DamagedLine& line : reading.firstDamaged)
    std::fprintf(stderr, "%s:%llu: %s\n", Printable(files[line.file]).c_str(), static_cast<unsigned long long>(line.line),
                 Printable(line.reason).c_str());
  const std::uint64_t damaged = reading.tally.damagedLines;
  // For example, with 14 damaged lines, ten are named above and then "14 damaged lines in all (the
  // first 10 named above)". With ten or fewer, no summary line is printed.
  if (damaged > kDamagedLinesNamed)
    std::fprintf(stderr, "velkano-cli: %llu damaged lines in all (the first %zu named above)\n",
                 static_cast<unsigned long long>(damaged), kDamagedLinesNamed);
  // With no readable record, nothing is printed on stdout and no output file is written or
  // removed.
  if (reading.readable == 0) {
    std::fprintf(stderr, "velkano-cli: no readable phone record in %zu log%s\n", files.size(),
                 files.size() == 1 ? "" : "s");
    return kNoRecord;
  }

  // The total is computed once and passed to both ReportOf and ReportPage.
  StationTally total = reading.tally.Total();
  LineReport report = ReportOf(reading.tally, total, files.size());
  // Only a positive targetPerHour from the options replaces the value ReportOf set. Zero or less
  // keeps it.
  if (given.targetPerHour > 0) report.targetPerHour = given.targetPerHour;
  if (options.json) {
    const std::string json = ReportJson(report);
    std::fwrite(json.data(), 1, json.size(), stdout);
  } else {
    PrintReportText(stdout, report, options.hours, options.wide);
  }
  // Every output is attempted, each one that cannot be written named; its earlier copy is
  // removed, so that no old file stays behind looking like this report's.
  bool allWritten = true;
  for (const ReportOutput& output : options.outputs) {
    const std::string_view option = output.option;
    // The option text picks the content. Any option not named here, which can only be --csv-hours,
    // gets PeriodsCsv.
    const std::string text = option == "--html"         ? ReportPage(report, reading.tally, total)
                             : option == "--csv"        ? StationsCsv(report)
                             : option == "--csv-shifts" ? ShiftsCsv(report)
                             : option == "--csv-packs"  ? PacksCsv(report)
                             : option == "--csv-models" ? ModelsCsv(report)
                                                        : PeriodsCsv(report);
    std::string reason;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // The logs are passed again so WriteOutputFile can refuse a log at write time too.
    if (WriteOutputFile(output.path, logs, std::span(bytes, text.size()), reason)) continue;
    allWritten = false;
    std::error_code removing;
    // Removal is tried only when the file exists. oldGone is true when there was nothing to remove
    // or the removal worked, and removing then holds the reason for a failed removal.
    const bool oldGone = !std::filesystem::exists(output.path, removing) || std::filesystem::remove(output.path, removing);
    std::fprintf(stderr, "velkano-cli: %s %s was not written: %s%s\n", output.option, Printable(output.path).c_str(),
                 Printable(reason).c_str(),
                 oldGone ? "" : ("; its earlier copy could not be removed either: " + removing.message()).c_str());
  }
  // The report has already gone to stdout, but one unwritten output makes the whole command end
  // with status 3.
  if (!allWritten) return kPathUnreadable;
  return kReportMade;
}

}  // namespace velkano::cli
