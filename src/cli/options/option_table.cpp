#include "cli/options/option_table.h"

#include <array>
#include <charconv>
#include <limits>

#include "catalog/catalog_layout.h"

namespace velkano::cli {

namespace {

// --give-up-after's range, in seconds: up to a week.
constexpr int kMaxGiveUpAfterS = 7 * 24 * 3600;

bool ParseInt(const std::string& text, int& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// A number from low to high into value, or the reason, naming the option and what it takes.
bool TakeNumber(const std::string& text, int low, int high, const char* option, const char* what, int& value,
                std::string& error) {
  int number = 0;
  if (ParseInt(text, number) && number >= low && number <= high) {
    value = number;
    return true;
  }
  error = std::string(option) + " takes " + what + " from " + std::to_string(low) +
          (high == std::numeric_limits<int>::max() ? std::string(" up") : " to " + std::to_string(high)) + ", not '" +
          text + "'";
  return false;
}

// "PORT@PACK": split at the last '@' when only digits follow it (a device path may hold an
// '@' of its own). Usage errors name the port as given.
bool TakePort(Options& o, const std::string& value, std::string& error) {
  const auto at = value.rfind('@');
  const std::string tail = at == std::string::npos ? std::string() : value.substr(at + 1);
  PortGiven port{value, 0};
  if (!tail.empty() && tail.find_first_not_of("0123456789") == std::string::npos) {
    port.name = value.substr(0, at);
    if (port.name.empty()) {
      error = "--port " + value + " names no port before '@'";
      return false;
    }
    if (!ParseInt(tail, port.pack) || port.pack < 1 || port.pack > kMaxPackNumber) {
      error = "--port " + value + ": the pack must be from 1 to " + std::to_string(kMaxPackNumber);
      return false;
    }
  }
  for (const PortGiven& given : o.ports) {
    if (given.name == port.name) {
      error = "--port " + port.name + " is given twice";
      return false;
    }
  }
  o.ports.push_back(port);
  return true;
}

// The first port with no pack of its own when --pack is not given either.
const PortGiven* PortWithoutPack(const Options& o) {
  for (const PortGiven& port : o.ports)
    if (PackOf(port, o) == 0) return &port;
  return nullptr;
}

bool TakePack(Options& o, const std::string& value, std::string& error) {
  return TakeNumber(value, 1, kMaxPackNumber, "--pack", "a pack", o.pack, error);
}

bool TakeCount(Options& o, const std::string& value, std::string& error) {
  o.countGiven = true;
  return TakeNumber(value, 1, std::numeric_limits<int>::max(), "--count", "a number of phones", o.count, error);
}

bool TakeGiveUpAfter(Options& o, const std::string& value, std::string& error) {
  return TakeNumber(value, 1, kMaxGiveUpAfterS, "--give-up-after", "seconds", o.giveUpAfterS, error);
}

// flash: where, which pack, how many.
bool CheckFlash(Options& o, std::string& error) {
  if (o.ports.empty() && !o.everyAdapter) error = "flash needs --port";
  else if (o.everyAdapter && o.pack == 0) error = "--every-adapter needs --pack";
  else if (const PortGiven* bare = PortWithoutPack(o)) error = "flash needs --pack, or --port " + bare->name + "@PACK";
  else if (o.countGiven && o.loop) error = "--count and --loop exclude each other";
  if (!error.empty()) return false;
  if (o.loop) o.count = 0;
  return true;
}

bool CheckCatalogBuild(Options& o, std::string& error) {
  if (o.output.empty()) error = "catalog build needs -o FILE";
  return error.empty();
}

const std::array kOptions{
    OptionSpec{'p', "port", "PORT[@PACK]", "the serial port of a station; several --port run several stations",
               "COM1 ... on Windows; a device such as /dev/ttyUSB0 (or COM1 to COM4 for /dev/ttyS0 to /dev/ttyS3) "
               "elsewhere; usb:SERIAL (the USB adapter with that serial number) or usb-port:PATH (the adapter in "
               "that USB socket, 1-1.4), resolved at every open; velkano-cli ports lists them. Each port once. "
               "PORT@PACK gives that station its own pack "
               "(1 to 32); --pack is the pack of every port given without one.",
               On(Command::Flash), false, true, TakePort},
    OptionSpec{0, "pack", "N", "the pack to write, 1 to 32 (velkano-cli packs lists them), on every port given "
               "without its own", "", On(Command::Flash),
               false, false, TakePack},
    OptionSpec{'n', "count", "K", "K phones a station (default 1), a failed one included", "", On(Command::Flash),
               false, false, TakeCount},
    OptionSpec{0, "loop", "", "phones until Ctrl-C", "", On(Command::Flash), false, false,
               [](Options& o, const std::string&, std::string&) { return o.loop = true; }},
    OptionSpec{'k', "keep-going", "", "with --loop or --count: a phone that fails goes on the record and the station "
               "waits for the next phone",
               "A phone failing through the phone (7, 9) is recorded with its line; flash that phone again. A failure "
               "of the port or the line (1, 5), a user break (6) or an internal error (3) still ends the station, "
               "except a port that went away (an adapter unplugged): its phone fails (5) and the station waits for "
               "the port to come back. The exit status is the worst over the run.",
               On(Command::Flash), false, false,
               [](Options& o, const std::string&, std::string&) { return o.keepGoing = true; }},
    OptionSpec{0, "every-adapter", "", "a station on every USB serial adapter, and on each one plugged in later",
               "Each station is keyed by the adapter's USB socket (usb-port:PATH) and writes --pack; --port may add "
               "other ports. The flasher goes on until Ctrl-C, which ends a station that saw no phone normally. "
               "With --keep-going each station outlives its adapter.",
               On(Command::Flash), false, false,
               [](Options& o, const std::string&, std::string&) { return o.everyAdapter = true; }},
    OptionSpec{0, "log", "FILE", "appends one JSON object per phone to FILE (JSON Lines)",
               "Each on the disk before the next phone starts; several flashers may share one FILE. A FILE that "
               "cannot be opened refuses the run before any phone.",
               On(Command::Flash), false, false,
               [](Options& o, const std::string& v, std::string&) { o.logPath = v;
                 return true; }},
    OptionSpec{0, "json", "", "one JSON object per event on stdout instead of text", "", On(Command::Flash), false,
               false, [](Options& o, const std::string&, std::string&) { return o.json = true; }},
    OptionSpec{0, "json", "", "one JSON array of objects", "", On(Command::Ports), false, false,
               [](Options& o, const std::string&, std::string&) { return o.json = true; }},
    OptionSpec{0, "json", "", "the check as one JSON object", "", On(Command::CatalogCheck), false, false,
               [](Options& o, const std::string&, std::string&) { return o.json = true; }},
    OptionSpec{0, "json", "", "one JSON object instead of text",
               "Its keys: records, damaged_lines, first, last, total and stations; each station and the total "
               "with phones, flashed, no_pack, failed, yield (0 to 1), phones_per_hour, seconds_median, "
               "seconds_p95, rtt_p95_ms (null when none), by_stage, by_code (failed phones by stage, and by "
               "code); stations with host and port.",
               On(Command::Report), false, false,
               [](Options& o, const std::string&, std::string&) { return o.json = true; }},
    OptionSpec{0, "html", "FILE", "also writes the report as one page that opens offline",
               "The tables, phones per hour of each station, failures by stage and code, seconds per flashed "
               "phone, round trips against the 4 ms line.",
               On(Command::Report), false, false,
               [](Options& o, const std::string& v, std::string&) {
                 o.htmlPath = v;
                 return true;
               }},
    OptionSpec{0, "since", "TIME", "only records whose time is TIME or later", "", On(Command::Report), false, false,
               [](Options& o, const std::string& v, std::string&) {
                 o.since = v;
                 return true;
               }},
    OptionSpec{0, "until", "TIME", "only records whose time is before TIME", "", On(Command::Report), false, false,
               [](Options& o, const std::string& v, std::string&) {
                 o.until = v;
                 return true;
               }},
    OptionSpec{0, "catalog", "FILE", "the catalogue file to flash from or list, instead of the carried one",
               "Read and checked before any port is opened.", On(Command::Flash, Command::Packs), true, false,
               [](Options& o, const std::string& v, std::string&) { o.catalog = v;
                 return true; }},
    OptionSpec{0, "give-up-after", "SECONDS", "no single wait for the phone lasts longer",
               "Its ignition, an acknowledgement, a reply, the erase, the boot ROM's answers: the phone then fails "
               "with the code that wait gives (9, Boot sequence failed), its detail naming the wait. Without it the "
               "waits keep their own budgets (a silent erase: about 28 hours). The wait for the next phone counts: "
               "make SECONDS longer than a change of phones.",
               On(Command::Flash), false, false, TakeGiveUpAfter},
    OptionSpec{'o', "output", "FILE", "the catalogue file to write (left as it was when the manifest is refused)", "",
               On(Command::CatalogBuild), false, false,
               [](Options& o, const std::string& v, std::string&) { o.output = v;
                 return true; }},
    OptionSpec{'h', "help", "", "this help, and nothing else", "",
               On(Command::Flash, Command::Packs, Command::Ports, Command::Report, Command::Catalog,
                  Command::CatalogBuild, Command::CatalogCheck),
               true, false, nullptr},
    OptionSpec{'V', "version", "", "the program's version, and nothing else", "", 0, true, false, nullptr},
    OptionSpec{0, "completion-words", "[WORD]...", "what may follow those words on a command line, one a line",
               "For the bash completion: the commands, the options with the names of their values, the "
               "name of the operands.",
               0, true, false, nullptr},
};

const std::array kCommands{
    CommandSpec{Command::Flash, "flash",
                "--port PORT[@PACK]... [--pack N] [--count K | --loop] [--keep-going] [--every-adapter]\n"
                "[--log FILE] [--json] [--catalog FILE] [--give-up-after SECONDS]",
                "writes language pack N into the phones on PORT, one after another", "", 0, 0,
                "Writes language pack N into the phones on PORT, one after another. Switch each phone\n"
                "on when \"Waiting for ignition ...\" shows. Ctrl-C aborts the run.\n"
                "\n"
                "Stopping: Ctrl-C, SIGTERM or SIGHUP (a dropped session) is an abort request: the\n"
                "phone being worked on fails as a user break (6), with its line and record. A second\n"
                "Ctrl-C ends the program at once, without either. With --loop or --count, Ctrl-C while\n"
                "the next phone is awaited (\"Waiting for ignition ...\", after one or more phones\n"
                "were done) ends the run normally: no record for the phone that never came, the\n"
                "summary, and the status of the phones done (0 or 4). A reader of the output that goes\n"
                "away (| head) does not stop the run; the --log records are still written.\n",
                "Several stations: --port given more than once (each port once) runs one station per\n"
                "port at the same time, each with its own phones (--count is per station) and its own\n"
                "pack (-p /dev/ttyUSB0@3 -p /dev/ttyUSB1@8, or -p A@1 -p B --pack 3). Every text line\n"
                "starts with the station's port (\"/dev/ttyUSB1: phone 1: flashed ...\"); on a terminal\n"
                "one status line shows every station's progress; --json events all carry \"port\"; --log\n"
                "records from all stations\n"
                "go into one FILE. Ctrl-C aborts every station; a station that fails stops, the others\n"
                "go on (with --keep-going, each keeps going on its own). The exit status is the worst:\n"
                "the first failing station's code in the order the ports were given, else 4 if any\n"
                "station had one, else 0.\n"
                "\n"
                "Text output: the stages as they go (on a terminal a live progress line with the rate and\n"
                "the time left of the phone), then one line per phone and a summary:\n"
                "  phone 1: flashed pack 3 (VELKANO 6110, software 43, flash 00B5) in 9.3 s\n"
                "  phone 2: NOT flashed: no image of pack 3 for software version 20 (pack 3 has 08 10 ...)\n"
                "  phone 3: FAILED during upload at 0C1880: Boot sequence failed: no acknowledgement of\n"
                "           the frame at 0C18C0; its language region is partly written, flash it again\n"
                "  3 phones in 31.2 s (346 phones/h): 1 flashed, 1 without an image, 1 failed\n"
                "The address is the last pack frame the phone acknowledged. Stages: ignition (opening\n"
                "the port, waiting for the phone), boot, service (loading the service application),\n"
                "info (reading the phone's data), erase, upload, closing. With several stations a\n"
                "total line follows the stations' summaries.\n"
                "\n"
                "A phone's record (--log line, --json \"phone\" event) has: time (UTC, ISO 8601, when the\n"
                "phone's boot ROM answered, or when its turn began if it never did), port, phone (its\n"
                "index in the run, from 1), result (flashed, no-pack, failed), code (0, or the exit\n"
                "status of its failure), stage, address (six hex digits or null), model, version (two\n"
                "hex digits), flash_id (four hex digits), pack, image_sha256 (of the image picked for\n"
                "it), seconds (from the time to its end), rtt_median_ms and rtt_p95_ms (the link's\n"
                "round trips from the end of a frame's write to its acknowledgement over the service\n"
                "application and pack uploads: median and 95th percentile), detail (what failed and\n"
                "where, or null); what was not read is null. A median above 4 ms gets a warning: a USB\n"
                "serial adapter's latency timer holds the phone's bytes back; set it to 1 ms.\n"
                "\n"
                "--json events all carry event, t (seconds since the run started) and phone: field,\n"
                "range, progress (at most about 25 a second, the last position always sent), message,\n"
                "beep, warning, phone (the record above), end (code, status, phones, flashed, no_pack,\n"
                "failed, seconds, phones_per_hour).\n"
                "\n"
                "exit status: 0 all flashed; 4 some without an image; 1, 5, 6, 7, 9 the failure's code;\n"
                "3 internal error or log not written; 2 bad usage (see velkano-cli --help).\n",
                CheckFlash},
    CommandSpec{Command::Packs, "packs", "[--catalog FILE]",
                "lists the packs, their languages and versions, and which are demonstration images", "", 0, 0,
                "Lists the packs the program carries (or the catalogue FILE holds), with their languages,\n"
                "the software versions each has an image for, and which are demonstration images.\n",
                "", nullptr},
    CommandSpec{Command::Ports, "ports", "[--json]", "lists the machine's serial ports and what they are", "", 0, 0,
                "Lists the machine's serial ports: on Linux every tty the kernel has a serial driver and\n"
                "a device for (on-board UARTs with a UART behind them, USB adapters and modems, other\n"
                "serial cards), each with its driver, USB vendor:product, serial number and product\n"
                "string, the /dev/serial/by-id names that point at it, and for /dev/ttyS0 to /dev/ttyS3\n"
                "the COM name --port also takes; on Windows each COM port with its device manager name.\n",
                "", nullptr},
    CommandSpec{Command::Report, "report", "[--json] [--html FILE] [--since TIME] [--until TIME] PATH...",
                "yield, phones per hour, failures and slow adapters per station, from flash --log files", "PATH",
                1, -1,
                "Reads the phone records of flash --log files and reports a line: per station (host and\n"
                "port) its phones, flashed, without an image, failed, yield, phones per hour, the median\n"
                "and 95th percentile seconds of a flashed phone and the 95th percentile of its phones'\n"
                "round trips, marked \"slow adapter\" above 4 ms; then the failures by stage and code,\n"
                "and the total. A PATH is a log file, or a folder: every *.jsonl directly inside it.\n"
                "The logs of many PCs (copied together, or on a shared folder) are merged by host and\n"
                "port; a record without host (an older log) counts under the host \"unknown\".\n",
                "TIME is ISO 8601 as in the records: 2026-12-13, 2026-12-13T08:00, 2026-12-13T08:00:00Z,\n"
                "2026-12-13T10:00:00+02:00; without a zone it is UTC. Phones per hour of a station: its\n"
                "phones over the time from its first phone's start to its last phone's end.\n"
                "\n"
                "A damaged line (not JSON, a key missing, a torn last line) is named on stderr as\n"
                "FILE:LINE: reason, the first 10 of them, then counted; it never stops the report. Keys\n"
                "the report does not know are ignored.\n"
                "\n"
                "exit status: 0 a report was made; 1 no readable record in the PATHs; 2 bad usage (an\n"
                "--html FILE whose folder is missing, too); 3 a PATH cannot be read, or the page could\n"
                "not be written.\n",
                nullptr},
    CommandSpec{Command::Catalog, "catalog", "build MANIFEST -o FILE\ncheck FILE [--json]",
                "builds a catalogue file from a manifest, or checks one", "", 0, 0, "", "", nullptr},
    CommandSpec{Command::CatalogBuild, "catalog build", "MANIFEST -o FILE",
                "makes a catalogue file from a manifest", "MANIFEST", 1, 1,
                "Makes a catalogue file from a manifest: one 'version pack [image]' line per entry\n"
                "(version in hex, pack 1 to 32, image a 65536-byte file relative to the manifest;\n"
                "without one a demonstration image is generated). Exit 1 when the manifest is refused,\n"
                "naming the line, and when FILE is there and is not a regular file or is the manifest or\n"
                "one of its images; FILE is then left as it was.\n",
                "", CheckCatalogBuild},
    CommandSpec{Command::CatalogCheck, "catalog check", "FILE [--json]",
                "validates a catalogue file and lists its entries", "FILE", 1, 1,
                "Validates a catalogue file and lists its entries: index, software version, pack,\n"
                "languages, SHA-256 of the image, and 'demo' for demonstration images; a warning for\n"
                "each entry that repeats an earlier version and pack (the earlier one is used). Exit 0\n"
                "when the file is sound, 3 when it is not.\n",
                "", nullptr},
};

}  // namespace

std::span<const OptionSpec> AllOptions() { return kOptions; }
std::span<const CommandSpec> AllCommands() { return kCommands; }

const CommandSpec* SpecOf(Command command) {
  for (const CommandSpec& commandRow : kCommands)
    if (commandRow.command == command) return &commandRow;
  return nullptr;
}

std::string LongForm(const OptionSpec& option) { return "--" + std::string(option.longName); }

std::string NamesForm(const OptionSpec& option) {
  std::string names = option.shortName != 0 ? std::string("-") + option.shortName + ", " : std::string("    ");
  return names + LongForm(option);
}

}  // namespace velkano::cli
