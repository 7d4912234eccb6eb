/*
 * Holds the tables of every option and every command of the command line, with the takers that
 * turn an option's value into a field of Options and the checks that judge a command's Options as
 * a whole. Each OptionSpec row lists the commands it belongs to through On(...) and may carry a
 * taker that writes the parsed value into Options, or sets error and returns false. TakeNumber and
 * ParseInt give every numeric option one range rule and one message form. Each CommandSpec row
 * holds a command's help texts, its operand bounds and an optional check that reads several fields
 * together, so it needs all options taken first. AllOptions, AllCommands and SpecOf expose the
 * tables; LongForm and NamesForm spell an option's names.
 */
#include "cli/options/option_table.h"

#include <array>
#include <charconv>
#include <limits>

#include "catalog/catalog_layout.h"

namespace velkano::cli {

namespace {

// --give-up-after's range, in seconds: up to a week.
constexpr int kMaxGiveUpAfterS = 7 * 24 * 3600;

// Succeeds only when the whole text is a decimal int. std::from_chars takes a leading '-' but no
// '+', space or trailing character, and reports result_out_of_range past int's range. So "12"
// passes while " 12", "12s", "+12" and "99999999999" fail. value may already be written when false
// comes back, as for "12s", where the digits parse and only the tail fails.
bool ParseInt(const std::string& text, int& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// A number from low to high into value, or the reason, naming the option and what it takes.
bool TakeNumber(const std::string& text, int low, int high, const char* option, const char* what, int& value,
                std::string& error) {
  // Parsing into a local keeps a refused text from touching the option's field, since ParseInt can
  // write before it fails on a trailing character.
  int number = 0;
  // Both bounds are inclusive: with low 1 and high 5, "1" and "5" pass and "0" and "6" fail. A
  // negative number parses but fails the low bound.
  if (ParseInt(text, number) && number >= low && number <= high) {
    value = number;
    return true;
  }
  // Traced: TakeNumber("0", 1, INT_MAX, "--count", "a number of phones", ...) gives "--count takes
  // a number of phones from 1 up, not '0'". A finite high gives "--give-up-after takes seconds
  // from 1 to 604800, not 'x'". The text is quoted as typed, so an empty value shows as ''.
  error = std::string(option) + " takes " + what + " from " + std::to_string(low) +
          (high == std::numeric_limits<int>::max() ? std::string(" up") : " to " + std::to_string(high)) + ", not '" +
          text + "'";
  return false;
}

// "PORT@PACK": split at the last '@' when only digits follow it (a device path may hold an
// '@' of its own). Usage errors name the port as given.
bool TakePort(Options& o, const std::string& value, std::string& error) {
  // rfind finds the last '@', so in "usb-port:1-1@x@3" only "3" is tested as the pack.
  const auto at = value.rfind('@');
  const std::string tail = at == std::string::npos ? std::string() : value.substr(at + 1);
  // The whole value starts as the name, with pack 0, meaning no pack of its own. Only a
  // digits-only tail after the last '@' changes that, so "usb:AB@CD", "COM1@" and "COM1" all stay
  // whole names with pack 0.
  PortGiven port{value, 0};
  // find_first_not_of returns npos only when every character of the tail is a digit. The empty
  // check comes first because an empty tail would also pass that test.
  if (!tail.empty() && tail.find_first_not_of("0123456789") == std::string::npos) {
    port.name = value.substr(0, at);
    // "@3" leaves nothing before the '@'. It is refused here rather than taken as an empty port
    // name with pack 3.
    if (port.name.empty()) {
      error = "--port " + value + " names no port before '@'";
      return false;
    }
    // The tail is all digits but can still fail: "COM1@0" is below 1, and "COM1@99999999999"
    // overflows int in ParseInt. Leading zeros pass, so "COM1@03" is pack 3.
    if (!ParseInt(tail, port.pack) || port.pack < 1 || port.pack > kMaxPackNumber) {
      error = "--port " + value + ": the pack must be from 1 to " + std::to_string(kMaxPackNumber);
      return false;
    }
  }
  // Ports are compared by the name left after the split, so "A@1" with "A@2", or "A" with "A@3",
  // count as the same port given twice. The scan is linear over the ports taken so far.
  for (const PortGiven& given : o.ports) {
    if (given.name == port.name) {
      error = "--port " + port.name + " is given twice";
      return false;
    }
  }
  // Appending keeps o.ports in the order TakePort was called, which PortWithoutPack's scan relies
  // on to name the earliest port.
  o.ports.push_back(port);
  return true;
}

// The first port with no pack of its own when --pack is not given either.
const PortGiven* PortWithoutPack(const Options& o) {
  // Scans o.ports in order and returns a pointer into it for the first port for which PackOf gives
  // 0. It returns nullptr when every port has a pack or no port was given.
  for (const PortGiven& port : o.ports)
    if (PackOf(port, o) == 0) return &port;
  return nullptr;
}

// Bounded by kMaxPackNumber, the same bound as a PORT@PACK tail, so both ways of naming a pack
// accept the same range.
bool TakePack(Options& o, const std::string& value, std::string& error) {
  return TakeNumber(value, 1, kMaxPackNumber, "--pack", "a pack", o.pack, error);
}

// countGiven records that --count appeared at all, so CheckFlash can tell a given count from
// o.count's default. It is set before the value is parsed.
bool TakeCount(Options& o, const std::string& value, std::string& error) {
  o.countGiven = true;
  return TakeNumber(value, 1, std::numeric_limits<int>::max(), "--count", "a number of phones", o.count, error);
}

// The range is 1 to 604800 seconds (7 * 24 * 3600); zero and negative values are refused, as are
// longer waits.
bool TakeGiveUpAfter(Options& o, const std::string& value, std::string& error) {
  return TakeNumber(value, 1, kMaxGiveUpAfterS, "--give-up-after", "seconds", o.giveUpAfterS, error);
}

// No upper bound, so the message reads "from 1 up" rather than naming int's maximum.
bool TakeTargetPerHour(Options& o, const std::string& value, std::string& error) {
  return TakeNumber(value, 1, std::numeric_limits<int>::max(), "--target-per-hour", "a whole number of phones",
                    o.targetPerHour, error);
}

// Matches are exact and case-sensitive, so "Auto" or "yes" is refused. The result is
// error.empty(), which relies on error arriving empty.
bool TakeColor(Options& o, const std::string& value, std::string& error) {
  if (value == "auto") o.color = ColorWhen::Auto;
  else if (value == "always") o.color = ColorWhen::Always;
  else if (value == "never") o.color = ColorWhen::Never;
  else error = "--color takes auto, always or never, not '" + value + "'";
  return error.empty();
}

// flash: where, which pack, how many.
bool CheckFlash(Options& o, std::string& error) {
  // The rules are tried in order and only the first that fails sets error, so one message is
  // given. --every-adapter without --pack is reported before any bare port. "-p A@1 -p B" with no
  // --pack gives "flash needs --pack, or --port B@PACK". --every-adapter alone passes the first
  // rule with no ports at all.
  if (o.ports.empty() && !o.everyAdapter) error = "flash needs --port";
  else if (o.everyAdapter && o.pack == 0) error = "--every-adapter needs --pack";
  else if (const PortGiven* bare = PortWithoutPack(o)) error = "flash needs --pack, or --port " + bare->name + "@PACK";
  else if (o.countGiven && o.loop) error = "--count and --loop exclude each other";
  else if (o.quiet && o.verbose) error = "--quiet and --verbose exclude each other";
  else if (!o.metricsName.empty() && o.metricsPath.empty()) error = "--metrics-name needs --metrics FILE";
  // Nothing in o changes when a rule failed; the count adjustment below happens only on success.
  if (!error.empty()) return false;
  // --count with --loop was already refused above, so this only drops count's default from a
  // looping run. What a count of 0 means is left to the flasher.
  if (o.loop) o.count = 0;
  return true;
}

// Only -o is required here; --sign is optional for a build, so an empty signingKey is accepted.
bool CheckCatalogBuild(Options& o, std::string& error) {
  if (o.output.empty()) error = "catalog build needs -o FILE";
  return error.empty();
}

// keygen's -o is a NAME that the help text turns into NAME.key and NAME.pub; here it is only
// required to be non-empty.
bool CheckCatalogKeygen(Options& o, std::string& error) {
  if (o.output.empty()) error = "catalog keygen needs -o NAME";
  return error.empty();
}

// catalog sign cannot run without a key, and --key is the only way to give it.
bool CheckCatalogSign(Options& o, std::string& error) {
  if (o.signingKey.empty()) error = "catalog sign needs --key FILE";
  return error.empty();
}

// Shared by --sign (catalog build) and --key (catalog sign), so both fill o.signingKey. It never
// fails, and error is unused.
bool TakeSigningKey(Options& o, const std::string& value, std::string&) {
  o.signingKey = value;
  return true;
}

// One row per option and command set: short name (0 for none), long name, value name ("" for a
// flag), summary, detail text, the commands it applies to, two flags, and the taker. Flag takers
// return the result of assigning true, which is true. A long name can repeat with different
// commands: "json" has four rows and "output" two, each row's command sets distinct, so a name is
// unique only together with a command. The second flag is set only on port, trust and shift, whose
// takers append to a list. help, version and completion-words have null takers.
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
               "the port to come back. A port that will not open, at the start or later (not found, held by "
               "another program, refused), is waited for the same way, the reason said. The exit status is the "
               "worst over the run.",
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
                 // --log's path is stored as given; this taker never refuses a value.
                 return true; }},
    OptionSpec{0, "metrics", "FILE", "keeps the line's Prometheus metrics in FILE, for a textfile collector",
               "FILE is replaced whole (a temporary file beside it, renamed over it) after each phone and each "
               "change of a station's state, at least every 15 s, and at the end: phones by result, failures by "
               "stage and code, flashed phones' seconds, round trips, each station's state. A FILE that is a "
               "FIFO, a device, a folder, a port of the run, the catalogue or the log refuses the run; one "
               "that cannot be written is a warning on stderr and the run goes on.",
               On(Command::Flash), false, false,
               [](Options& o, const std::string& v, std::string&) { o.metricsPath = v;
                 // Stored as given, like --log; nothing here compares it with the log or the
                 // ports.
                 return true; }},
    OptionSpec{0, "metrics-name", "LABEL", "the flasher label of every series in --metrics (the default: FILE's name)",
               "The default is FILE's name without its folder and extension (/var/lib/velkano/line.prom: line). "
               "Flashers whose files one collector reads must differ by it: two files in one folder do.",
               On(Command::Flash), false, false,
               [](Options& o, const std::string& v, std::string&) {
                 // A label given without --metrics is refused later by CheckFlash, not here.
                 o.metricsName = v;
                 return true;
               }},
    OptionSpec{'q', "quiet", "", "only the phones' lines, warnings, errors and the summary: no stages, no progress",
               "", On(Command::Flash), false, false,
               [](Options& o, const std::string&, std::string&) { return o.quiet = true; }},
    OptionSpec{'v', "verbose", "", "also each phone's round trips and the port's settings as opened", "",
               On(Command::Flash), false, false,
               [](Options& o, const std::string&, std::string&) { return o.verbose = true; }},
    OptionSpec{0, "color", "WHEN", "colour in the text on a terminal: auto (the default), always or never",
               "auto: on a terminal, unless the environment variable NO_COLOR is set and not empty. FAILED lines "
               "and errors red, flashed phones green, warnings and phones without an image yellow. Never in --json.",
               On(Command::Flash), false, false, TakeColor},
    OptionSpec{0, "json", "", "one JSON object per event on stdout instead of text", "", On(Command::Flash), false,
               false, [](Options& o, const std::string&, std::string&) { return o.json = true; }},
    OptionSpec{0, "json", "", "one JSON array of objects", "", On(Command::Ports), false, false,
               [](Options& o, const std::string&, std::string&) { return o.json = true; }},
    OptionSpec{0, "json", "", "the check as one JSON object", "", On(Command::CatalogCheck), false, false,
               [](Options& o, const std::string&, std::string&) { return o.json = true; }},
    OptionSpec{0, "json", "", "one JSON object instead of text",
               "Its keys: records, damaged_lines, first, last, total, stations, clock, hours_by and hours; each "
               "station and the total with phones, flashed, no_pack, failed, yield (0 to 1), phones_per_hour, "
               "seconds_median, seconds_p95, rtt_p95_ms (null when none), slow_adapter, by_stage, by_code (failed "
               "phones by stage, and by code), aborted, yield_without_aborted, rtt_median_ms and "
               "no_pack_by_version; stations with host and port; each of hours with start, end, phones, flashed, "
               "no_pack, failed, aborted, yield and yield_without_aborted; packs and models, each with pack (or "
               "model: a text, null for the phones whose record names none), phones, flashed, no_pack, failed, "
               "yield and seconds_median; with --shift, shifts and outside_shifts; with --target-per-hour, "
               "target_per_hour.",
               On(Command::Report), false, false,
               [](Options& o, const std::string&, std::string&) { return o.json = true; }},
    OptionSpec{0, "html", "FILE", "also writes the report as one page that opens offline",
               "Headline figures first (phones, flashed, yield, phones per hour against --target-per-hour), the "
               "line's phones and yield per hour, a station by hour map, the tables (by hour, shift, pack and "
               "model too), failures by stage and code, seconds per flashed phone, round trips against the 4 ms "
               "line; every time on the --tz clock. FILE is replaced whole, or is made: a "
               "folder, a FIFO, a device or one of the logs read is refused.",
               On(Command::Report), false, false,
               [](Options& o, const std::string& v, std::string&) {
                 // Report output paths are stored as given; the takers for --html and the --csv
                 // options never fail.
                 o.htmlPath = v;
                 return true;
               }},
    OptionSpec{0, "csv", "FILE", "also writes the stations' table as CSV, for a spreadsheet",
               "RFC 4180, a header row, a row per station and the total; the figures as --json has them, none "
               "empty. FILE as for --html.",
               On(Command::Report), false, false,
               [](Options& o, const std::string& v, std::string&) {
                 // Same as --html: only the path is kept.
                 o.csvPath = v;
                 return true;
               }},
    OptionSpec{0, "csv-hours", "FILE", "also writes the line's table by hour (or day) as CSV",
               "As --csv: a row per hour on the --tz clock (per day when the records span more than 3 days), then "
               "the total.",
               On(Command::Report), false, false,
               [](Options& o, const std::string& v, std::string&) {
                 // Same as --csv: only the path is kept.
                 o.csvHoursPath = v;
                 return true;
               }},
    OptionSpec{0, "shift", "NAME=HH:MM-HH:MM", "a shift of the line, on the --tz clock (repeat it for each)",
               "A shift may cross midnight (night=22:00-06:00) and then belongs to the date it starts on; shifts "
               "may not overlap. The text, --json (shifts, outside_shifts), --csv-shifts and the page then show "
               "each shift on each date: phones, flashed, yield, phones per hour (over the shift's length) and "
               "the most frequent failure; phones that started outside every shift are counted as such.",
               On(Command::Report), false, true,
               [](Options& o, const std::string& v, std::string&) {
                 // Each --shift is appended as raw text in the order given; nothing here checks
                 // the NAME=HH:MM-HH:MM form or overlaps.
                 o.shifts.push_back(v);
                 return true;
               }},
    OptionSpec{0, "csv-shifts", "FILE", "also writes the line's table by shift and date as CSV (with --shift)",
               "As --csv: a row per shift and date, then a row of the phones outside every shift.",
               On(Command::Report), false, false,
               [](Options& o, const std::string& v, std::string&) {
                 // Stored even without --shift; this taker does not check that --shift was given.
                 o.csvShiftsPath = v;
                 return true;
               }},
    OptionSpec{0, "csv-packs", "FILE", "also writes the line's table by pack as CSV",
               "As --csv: row,pack,phones,flashed,no_pack,failed,yield,seconds_median; a row per pack (its name "
               "empty for the phones whose record names none), then the total.",
               On(Command::Report), false, false,
               [](Options& o, const std::string& v, std::string&) {
                 // Only the path is kept; the column layout in the detail text is not enforced
                 // here.
                 o.csvPacksPath = v;
                 return true;
               }},
    OptionSpec{0, "csv-models", "FILE", "also writes the line's table by phone model as CSV",
               "As --csv-packs, by the model the phones said: row,model,phones,...",
               On(Command::Report), false, false,
               [](Options& o, const std::string& v, std::string&) {
                 // Same as --csv-packs: the path only.
                 o.csvModelsPath = v;
                 return true;
               }},
    OptionSpec{0, "target-per-hour", "N", "the line's phones per hour to reach, shown beside the figure",
               "A whole number from 1 up. The text and the page's headline show the line's phones per hour "
               "against it; --json adds target_per_hour.",
               On(Command::Report), false, false, TakeTargetPerHour},
    OptionSpec{0, "wide", "", "the text's tables with every column (wider than 80)",
               "Without it the tables fit an 80-column terminal: the stations' phones, flashed, failed, yield, "
               "phones/h and median s, and the line by hour without w/o aborted; --wide adds no image, aborted, "
               "w/o aborted, p95 s, the round trips and the slow adapter mark. --json has every figure.",
               On(Command::Report), false, false,
               [](Options& o, const std::string&, std::string&) { return o.wide = true; }},
    OptionSpec{0, "hours", "", "the text also shows the line by hour (by day over more than 3 days)",
               "Phones, flashed, without an image, failed, aborted and the yields of each hour, then the total; "
               "--json and the page always have them.",
               On(Command::Report), false, false,
               [](Options& o, const std::string&, std::string&) { return o.hours = true; }},
    OptionSpec{0, "tz", "ZONE", "the clock of the hours and the page: UTC (the default), +02:00, Europe/Berlin",
               "An offset (+02:00, -05:00) or a time zone of the zone database (Europe/Berlin, America/Chicago, "
               "CET), its daylight-saving changes applied: a day of 23 or 25 hours, the repeated hour shown at "
               "each of its offsets (02:00+02, 02:00+01). Zones are read from TZDIR, else /usr/share/zoneinfo; "
               "the Windows build carries its own in the zoneinfo folder beside it. Only how hours and days are "
               "cut and shown; records are read as they are, and --since and --until keep their own zone.",
               On(Command::Report), false, false,
               [](Options& o, const std::string& v, std::string&) {
                 // The zone text is kept as typed; nothing here checks whether it is an offset or
                 // a known zone.
                 o.clock = v;
                 return true;
               }},
    OptionSpec{0, "since", "TIME", "only records whose time is TIME or later", "", On(Command::Report), false, false,
               [](Options& o, const std::string& v, std::string&) {
                 // --since is stored unparsed, so a malformed TIME is not refused by this taker.
                 o.since = v;
                 return true;
               }},
    OptionSpec{0, "until", "TIME", "only records whose time is before TIME", "", On(Command::Report), false, false,
               [](Options& o, const std::string& v, std::string&) {
                 // Like --since, --until is stored as typed.
                 o.until = v;
                 return true;
               }},
    OptionSpec{0, "catalog", "FILE", "the catalogue file to flash from or list, instead of the carried one",
               "Read and checked before any port is opened.", On(Command::Flash, Command::Packs), true, false,
               [](Options& o, const std::string& v, std::string&) { o.catalog = v;
                 // A later --catalog replaces an earlier one, since the field is assigned, not
                 // appended.
                 return true; }},
    OptionSpec{0, "trust", "KEYFILE", "use only catalogue files signed by this public key (a .pub, or a folder of them)",
               "Repeat it for several keys. A catalogue file that is unsigned, signed by another key, or changed "
               "since it was signed is refused before any port is opened (status 3). The catalogue the program "
               "carries needs no key.",
               On(Command::Flash, Command::Packs, Command::CatalogCheck), true, true,
               [](Options& o, const std::string& v, std::string&) {
                 // Each --trust appends, so several keys or folders accumulate in the order given.
                 o.trust.push_back(v);
                 return true;
               }},
    OptionSpec{0, "give-up-after", "SECONDS", "no single wait for the phone lasts longer",
               "Its ignition, an acknowledgement, a reply, the erase, the boot ROM's answers: the phone then fails "
               "with the code that wait gives (9, Boot sequence failed), its detail naming the wait. Without it the "
               "waits keep their own budgets (a silent erase: about 28 hours). With --loop or --count the wait for "
               "the next phone is not capped: an idle station waits as long as it takes.",
               On(Command::Flash), false, false, TakeGiveUpAfter},
    OptionSpec{'o', "output", "FILE", "the catalogue file to write (left as it was when the manifest is refused)", "",
               On(Command::CatalogBuild), false, false,
               [](Options& o, const std::string& v, std::string&) { o.output = v;
                 // catalog build's -o; catalog keygen's row below writes the same field.
                 return true; }},
    OptionSpec{0, "sign", "FILE", "signs the catalogue with this private key (a .key of catalog keygen)", "",
               On(Command::CatalogBuild), false, false, TakeSigningKey},
    OptionSpec{'o', "output", "NAME", "writes the private key to NAME.key and the public key to NAME.pub",
               "NAME.key is made readable by its owner alone; neither file is written when either is there.",
               On(Command::CatalogKeygen), false, false,
               [](Options& o, const std::string& v, std::string&) {
                 // Same field as catalog build's -o; the two rows never apply to the same command.
                 o.output = v;
                 return true;
               }},
    OptionSpec{0, "key", "FILE", "the private key to sign with (a .key of catalog keygen)", "",
               On(Command::CatalogSign), false, false, TakeSigningKey},
    OptionSpec{'h', "help", "", "this help, and nothing else", "",
               On(Command::Flash, Command::Packs, Command::Ports, Command::Doctor, Command::Report, Command::Catalog,
                  Command::CatalogBuild, Command::CatalogCheck, Command::CatalogKeygen, Command::CatalogSign),
               true, false, nullptr},
    OptionSpec{'V', "version", "", "the program's version, and nothing else", "", 0, true, false, nullptr},
    OptionSpec{0, "completion-words", "[WORD]...", "what may follow those words on a command line, one a line",
               "For the bash completion: the commands, the options with the names of their values, the "
               "name of the operands.",
               0, true, false, nullptr},
};

// One row per command: its Command, the name as typed (two words for the catalog subcommands),
// synopsis, summary, operand name, two operand bounds, the long help, a further help text, and a
// check. Only flash, catalog build, catalog keygen and catalog sign have a check; the others pass
// nullptr. The bounds are 0, 0 where no operand is named, 1, 1 for a single FILE or MANIFEST, and
// 0, -1 or 1, -1 for doctor's PORTs and report's PATHs. The "catalog" row's synopsis lists its
// four subcommands, one per line, and its help texts are empty.
const std::array kCommands{
    CommandSpec{Command::Flash, "flash",
                "--port PORT[@PACK]... [--pack N] [--count K | --loop] [--keep-going] [--every-adapter]\n"
                "[--log FILE] [--metrics FILE [--metrics-name LABEL]] [--json] [--catalog FILE] [--trust KEYFILE]...\n"
                "[--give-up-after SECONDS] [-q | -v] [--color WHEN]",
                "writes language pack N into the phones on PORT, one after another", "", 0, 0,
                "Writes language pack N into the phones on PORT, one after another. Switch each phone\n"
                "on when \"Waiting for ignition ...\" shows. Ctrl-C finishes the run.\n"
                "\n"
                "Stopping: the first Ctrl-C or SIGTERM finishes the shift: no new phone starts, a phone\n"
                "under way goes on to its end, its line and record, a station waiting for a phone or\n"
                "its port ends at once (no record for the phone that never came); stderr says\n"
                "\"finishing N phones; Ctrl-C again to abort\". The status is the worst over the phones\n"
                "done (0, 4 or a failed phone's code). A second Ctrl-C or SIGTERM, or SIGHUP (a dropped\n"
                "session), aborts: the phone being worked on fails as a user break (6), with its line\n"
                "and record; a Ctrl-C after that ends the program at once, without either. A reader of\n"
                "the output that goes away (| head) does not stop the run; the --log records are still\n"
                "written; one that takes nothing holds no phone, and the end waits for it 10 s at most.\n",
                "Several stations: --port given more than once (each port once) runs one station per\n"
                "port at the same time, each with its own phones (--count is per station) and its own\n"
                "pack (-p /dev/ttyUSB0@3 -p /dev/ttyUSB1@8, or -p A@1 -p B --pack 3). Every text line\n"
                "starts with the station's port (\"/dev/ttyUSB1: phone 1: flashed ...\"); on a terminal\n"
                "the board under them has a row per station (a compact cell each when the rows do not\n"
                "fit); --json events all carry \"port\"; --log records from all stations go into one\n"
                "FILE. Ctrl-C finishes every station; a station that fails stops, the others\n"
                "go on (with --keep-going, each keeps going on its own). The exit status is the worst:\n"
                "the first failing station's code in the order the ports were given, else 4 if any\n"
                "station had one, else 0.\n"
                "\n"
                "Text output: the stages as they go (on a terminal a live board under them: the stage,\n"
                "percent, the address acknowledged, the rate and the phone's time left, fitted to the\n"
                "terminal's width), then one line per phone and a summary:\n"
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
    CommandSpec{Command::Packs, "packs", "[--catalog FILE] [--trust KEYFILE]...",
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
    CommandSpec{Command::Doctor, "doctor", "[PORT...]",
                "what on this PC stands in the way of flashing through its serial ports, with the fixes", "PORT",
                0, -1,
                "Looks at this PC and the PORTs (or every serial port) and prints one line per finding:\n"
                "\"ready\" for a port nothing stands in the way of, \"problem\" for what does until it is\n"
                "fixed, \"advice\" for what makes flashing slower or less sure; each problem and advice\n"
                "with the fix to apply. Each port is opened briefly, as the flasher opens it.\n"
                "\n"
                "On Linux: whether you may open the port (its mode and group, whether you are in the\n"
                "group: the usermod line), a program that has it open or locked (its name and PID),\n"
                "ModemManager running without being told to leave the adapter alone (the udev\n"
                "property ID_MM_DEVICE_IGNORE), an FTDI adapter's latency timer above 1 ms and a\n"
                "driver that refuses low latency, and a USB serial adapter that got no serial port (no\n"
                "driver bound, or brltty took it). On Windows: each COM port with its device manager\n"
                "name, a port another program holds, and an FTDI adapter's latency timer.\n",
                "The udev rule and the station service the fixes name are in\n"
                "/usr/share/doc/velkano-cli/examples/ once the Debian package is installed.\n"
                "\n"
                "exit status: 0 nothing stands in the way of flashing; 1 something does (a problem\n"
                "line); 2 bad usage.\n",
                nullptr},
    CommandSpec{Command::Report, "report",
                "[--json] [--html FILE] [--since TIME] [--until TIME] [--csv FILE] [--csv-hours FILE] [--wide] [--hours] "
                "[--tz ZONE] [--shift NAME=HH:MM-HH:MM]... [--csv-shifts FILE] [--csv-packs FILE] [--csv-models FILE] "
                "[--target-per-hour N] PATH...",
                "yield, phones per hour, failures and slow adapters per station, from flash --log files", "PATH",
                1, -1,
                "Reads the phone records of flash --log files and reports a line: per station (host and\n"
                "port) its phones, flashed, without an image, failed, aborted (a user break: Ctrl-C or\n"
                "Abort, also among the failed), the yield with and without the aborted phones, phones per\n"
                "hour, the median and 95th percentile seconds of a flashed phone, the median and 95th\n"
                "percentile of its phones' round trips, marked \"slow adapter\" when the median of its\n"
                "phones' round-trip medians is above 4 ms; then the failures by stage and code, the phones\n"
                "without an image by software version (the images to obtain), the total, and the line by\n"
                "pack and by phone model (a phone whose record names none counts as unknown). A PATH is\n"
                "a log file, or a folder: every *.jsonl directly inside it (a FIFO or a device is refused).\n"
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
                "--html or --csv FILE whose folder is missing, too, or that may not be replaced); 3 a PATH\n"
                "cannot be read, or an output file could not be written: every output is still tried,\n"
                "each one not written is named and its earlier copy removed.\n",
                nullptr},
    CommandSpec{Command::Catalog, "catalog",
                "build MANIFEST -o FILE [--sign FILE]\ncheck FILE [--json] [--trust KEYFILE]...\nkeygen -o NAME\n"
                "sign FILE --key FILE",
                "builds, checks and signs catalogue files", "", 0, 0, "", "", nullptr},
    CommandSpec{Command::CatalogBuild, "catalog build", "MANIFEST -o FILE [--sign FILE]",
                "makes a catalogue file from a manifest", "MANIFEST", 1, 1,
                "Makes a catalogue file from a manifest: one 'version pack [image]' line per entry\n"
                "(version in hex, pack 1 to 32, image a 65536-byte file relative to the manifest;\n"
                "without one a demonstration image is generated). Exit 1 when the manifest is refused,\n"
                "naming the line, and when FILE is there and is not a regular file or is the manifest or\n"
                "one of its images; FILE is then left as it was. With --sign the catalogue ends in a\n"
                "signature by that key (the same as catalog sign after the build).\n",
                "", CheckCatalogBuild},
    CommandSpec{Command::CatalogCheck, "catalog check", "FILE [--json] [--trust KEYFILE]...",
                "validates a catalogue file and lists its entries", "FILE", 1, 1,
                "Validates a catalogue file and lists its entries: index, software version, pack,\n"
                "languages, SHA-256 of the image, and 'demo' for demonstration images; a warning for\n"
                "each entry that repeats an earlier version and pack (the earlier one is used), and\n"
                "\"signed by K\" (K the key's id) or \"unsigned\". With --trust the signature is verified: a\n"
                "file unsigned, signed by a key not given or changed since signing is refused. Exit 0\n"
                "when the file is sound (and trusted), 3 when it is not.\n",
                "", nullptr},
    CommandSpec{Command::CatalogKeygen, "catalog keygen", "-o NAME",
                "makes a key pair for signing catalogues", "", 0, 0,
                "Makes an Ed25519 key pair for signing catalogues: NAME.key, the private key (readable\n"
                "by its owner alone; keep it on the desk that signs), and NAME.pub, the public key, one\n"
                "line with the key's id, for the line PCs (--trust). An existing key is never\n"
                "overwritten: exit 1 when NAME.key or NAME.pub is there.\n",
                "", CheckCatalogKeygen},
    CommandSpec{Command::CatalogSign, "catalog sign", "FILE --key FILE",
                "signs a catalogue file", "FILE", 1, 1,
                "Signs the catalogue FILE with the private key: a signature trailer over all of it is\n"
                "added (a signature it had is replaced), and FILE is written whole, as catalog build\n"
                "writes. Exit 1 when the key is no private key or FILE cannot be written, 3 when FILE\n"
                "is no sound catalogue; FILE is then left as it was.\n",
                "", CheckCatalogSign},
};

}  // namespace

// Both spans view namespace-scope arrays of static storage, so they stay valid for the program's
// life and keep the tables' order.
std::span<const OptionSpec> AllOptions() { return kOptions; }
std::span<const CommandSpec> AllCommands() { return kCommands; }

// A linear search that returns the first row for command. Every command named in an On(...) above
// has a row, but a Command value without one gets nullptr.
const CommandSpec* SpecOf(Command command) {
  for (const CommandSpec& commandRow : kCommands)
    if (commandRow.command == command) return &commandRow;
  return nullptr;
}

// The long name is prefixed with two dashes, so the give-up-after row gives "--give-up-after".
std::string LongForm(const OptionSpec& option) { return "--" + std::string(option.longName); }

// With a short name: "-p, --port". Without one, four spaces, the width of "-p, ", so long names
// line up in a column: "    --pack".
std::string NamesForm(const OptionSpec& option) {
  std::string names = option.shortName != 0 ? std::string("-") + option.shortName + ", " : std::string("    ");
  return names + LongForm(option);
}

}  // namespace velkano::cli
