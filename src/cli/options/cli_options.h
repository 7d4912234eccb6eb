#pragma once
// The command line of velkano-cli: what it asks for, and the parser that reads it by the
// option table (option_table.h).
#include <optional>
#include <string>
#include <vector>

namespace velkano::cli {

// Catalog is the group of its subcommands: only a topic of help.
// CompletionWords: what may follow the words in operands (the completion script asks).
enum class Command {
  Help, Version, CompletionWords, Flash, Packs, Ports, Doctor, Report, Catalog, CatalogBuild, CatalogCheck,
  CatalogKeygen, CatalogSign
};

// --color: when the text output is in colour.
enum class ColorWhen { Auto, Always, Never };

// A --port: the port, and its own pack (PORT@PACK) or 0 for --pack's.
struct PortGiven {
  std::string name;
  int pack = 0;
};

struct Options {
  Command command = Command::Help;
  Command helpOn = Command::Help;  // with Help: the command whose help is asked for
  bool bare = false;               // no arguments at all (usage, as bad usage)
  std::vector<PortGiven> ports;  // --port, each a station of its own, none twice
  int pack = 0;                  // --pack: the pack of every port given without one
  int count = 1;       // phones to flash; 0 with loop
  bool countGiven = false;
  bool loop = false;   // until interrupted
  bool keepGoing = false;  // a phone failing through the phone does not end the station
  bool everyAdapter = false;  // a station on every USB serial adapter, those plugged in later too
  bool json = false;
  bool quiet = false;    // -q: only the phones' lines, warnings, errors and the summary
  bool verbose = false;  // -v: also each phone's round trips and the port's settings
  ColorWhen color = ColorWhen::Auto;
  std::string logPath;  // --log: one JSON line per phone appended here
  std::string metricsPath;  // --metrics: the line's Prometheus metrics, replaced whole
  std::string metricsName;  // --metrics-name: their flasher label; "" for the file's name
  std::string catalog;  // a catalogue file to use instead of the carried one
  int giveUpAfterS = 0;  // --give-up-after: the longest wait for the phone, in seconds; 0: none
  std::string output;    // catalog build -o FILE; catalog keygen -o NAME
  std::vector<std::string> trust;  // --trust: public key files and folders of them
  std::string signingKey;  // catalog build --sign, catalog sign --key: a private key file
  std::string htmlPath;  // report --html FILE
  std::string csvPath, csvHoursPath;  // report --csv FILE, --csv-hours FILE
  std::string csvShiftsPath;          // report --csv-shifts FILE
  std::string csvPacksPath, csvModelsPath;  // report --csv-packs FILE, --csv-models FILE
  int targetPerHour = 0;  // report --target-per-hour: the line's phones per hour to reach; 0: none given
  std::vector<std::string> shifts;    // report --shift NAME=HH:MM-HH:MM, as given
  std::string since, until;  // report --since, --until: ISO 8601 times, as given
  std::string clock;         // report --tz: the hours' clock, as given
  bool hours = false;        // report --hours: the line's table by hour in the text
  bool wide = false;         // report --wide: every column in the text
  std::vector<std::string> operands;  // the words that are not options (catalog build's MANIFEST ...)
};

// The pack of a port: its own, else --pack's.
inline int PackOf(const PortGiven& port, const Options& options) { return port.pack != 0 ? port.pack : options.pack; }

// Bad usage: the reason (one line) and the command whose --help to see ("" the overview).
struct UsageError {
  std::string reason;
  std::string command;
};

// Parses argv by the option table: "--option value", "--option=value", "-x value",
// "-xvalue", switches clustered ("-kn3"), "--" before operands that start with '-';
// global options also before the command; "COMMAND --help" and "help COMMAND". On bad
// usage returns nothing and fills error.
std::optional<Options> ParseOptions(int argc, char** argv, UsageError& error);

// "velkano-cli: <reason>\nsee velkano-cli <command> --help\n", outside text escaped.
std::string UsageErrorText(const UsageError& error);

}  // namespace velkano::cli
