// velkano-phone-sim: simulated phones at the end of a pseudo-terminal, one after another,
// for the flasher to work against as if a cable were plugged in.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "carried/carried_data.h"
#include "sim/carried_phone.h"
#include "sim/fault_options.h"
#include "sim/phone_line.h"
#include "sim/pty_phones.h"
#include "sim/report_json.h"
#include "velkano_version.h"

namespace velkano::sim {
namespace {

constexpr int kUsageError = 2;

struct Options {
  int phones = 0;
  std::vector<std::uint8_t> versions{0x43};
  std::string model = PhoneConfig{}.model;
  std::uint16_t flashId = PhoneConfig{}.flashId;
  std::vector<unsigned long> powerOnMs{0};
  std::uint32_t eraseMs = PhoneConfig{}.eraseMs;
  bool pace = false;
  std::uint32_t latencyMs = 0;
  std::uint32_t acceptedBootBaud = 0;
  std::string link, dump, report;
  Faults faults;
  // Faults of single phones: the phone's number (from 1) and the fault as given.
  std::vector<std::pair<int, std::string>> phoneFaults;
};

void PrintHelp() {
  std::printf(
      "Usage: velkano-phone-sim [options]\n"
      "Plays phones on a pseudo-terminal, one after another. The first line on standard output\n"
      "is the terminal's path, to be opened as the serial port.\n"
      "\n"
      "  --link PATH          also make PATH a symbolic link to the terminal (removed at exit);\n"
      "                       refused when PATH is there and is not a symbolic link\n"
      "  --phones N           stop after N phones have finished (default 0: until SIGINT/SIGTERM)\n"
      "  --versions V,V,...   software version of each phone, hexadecimal, used in turn (default 43)\n"
      "  --model NAME         model name in the information reply (at most 16 characters used)\n"
      "  --flash-id HEX       flash identifier in the flash reply (default 00B5)\n"
      "  --power-on-ms MS,... a phone is switched on MS after the start or after the previous phone\n"
      "                       (with several, each phone's in turn); SIGUSR1 switches the phone on\n"
      "                       the line on at once\n"
      "  --erase-ms MS        time the erase takes before its reply (default 1500)\n"
      "  --pace               bytes take their wire time, 11 bits at the line's speed, both ways\n"
      "  --latency-ms L       what a phone sends is held up to L ms, as by a USB serial adapter's\n"
      "                       latency timer: from the first byte held until L ms have passed or\n"
      "                       62 bytes are held (every answer and acknowledgement; with --pace,\n"
      "                       on top of the wire time)\n"
      "  --accept-boot-speed BAUD  bytes at BAUD bit/s count as at 28800 where the boot speed is\n"
      "                       expected, for a line whose other end passes on the nearest\n"
      "                       standard speed instead of 28800 (38400: Wine, QEMU's serial\n"
      "                       devices); said once at the start, no violation\n"
      "  --dump DIR           write each phone's language region to DIR/phone-<n>.bin (DIR is\n"
      "                       made, in a folder that must be there)\n"
      "  --report FILE        write a JSON report at exit: per phone the stages with their times,\n"
      "                       frames and bytes received, the region's SHA-256, every violation;\n"
      "                       with --pace its pacing: how late its replies were handed over,\n"
      "                       and the PC's turnarounds (a reply's end to the PC's next bytes)\n"
      "  --fault FAULT[@N]    make every phone (with @N: phone N alone) show a fault\n"
      "                       (repeatable):\n"
      "%s"
      "  --help               this text\n"
      "  --version            the program's version\n"
      "\n"
      "A phone whose boot is over and that then gets ignition bytes at the boot speed was\n"
      "switched off and on again by the operator (a new run after an aborted or failed one): it\n"
      "is reported unfinished (abandoned) and the next phone takes the bytes. When the PC has\n"
      "closed the terminal, an exclusive mode left on it (TIOCEXCL) is cleared.\n"
      "\n"
      "Exit status: 0 when every phone asked for finished (or, without --phones, when stopped)\n"
      "and the PC made no protocol violation; 1 when it made one or fewer phones finished than\n"
      "asked (a phone that hangs up ends the line and counts as finished; an abandoned one does\n"
      "not); 2 on bad usage, when --link would replace something other than a link, or when\n"
      "the folder of --report, --link or --dump is not there or cannot be written.\n",
      FaultHelp().c_str());
}

bool ParseUnsigned(const std::string& text, int base, unsigned long high, unsigned long& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoul(text.c_str(), &end, base);
  return errno == 0 && *end == '\0' && value <= high;
}

// "N,N,...": numbers in base up to high, in their order.
bool ParseList(const std::string& text, int base, unsigned long high, std::vector<unsigned long>& values) {
  values.clear();
  for (std::size_t from = 0;;) {
    const std::size_t comma = text.find(',', from);
    unsigned long number = 0;
    if (!ParseUnsigned(text.substr(from, comma - from), base, high, number)) return false;
    values.push_back(number);
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

// Parses the command line; returns -1 to go on, else the exit status.
int ParseOptions(int argc, char** argv, Options& options) {
  auto usage = [](const std::string& text) {
    std::fprintf(stderr, "velkano-phone-sim: %s (see --help)\n", text.c_str());
    return kUsageError;
  };
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    std::string value;
    bool hasValue = false;
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    auto take = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    unsigned long number = 0;
    if (name == "--help" || name == "-h") {
      PrintHelp();
      return 0;
    } else if (name == "--version") {
      std::printf("velkano-phone-sim %s\n", VELKANO_VERSION);
      return 0;
    } else if (name == "--pace") {
      options.pace = true;
    } else if (name == "--link" || name == "--dump" || name == "--report" || name == "--model") {
      if (!take() || value.empty()) return usage(name + " needs a value");
      (name == "--link" ? options.link : name == "--dump" ? options.dump : name == "--report" ? options.report
                                                                                                  : options.model) = value;
    } else if (name == "--power-on-ms") {
      if (!take() || !ParseList(value, 10, 0xFFFFFFFFul, options.powerOnMs))
        return usage("--power-on-ms needs numbers separated by commas");
    } else if (name == "--phones" || name == "--erase-ms" || name == "--latency-ms") {
      if (!take() || !ParseUnsigned(value, 10, 0xFFFFFFFFul, number)) return usage(name + " needs a number");
      if (name == "--phones") options.phones = static_cast<int>(std::min(number, 1000000000ul));
      if (name == "--erase-ms") options.eraseMs = static_cast<std::uint32_t>(number);
      if (name == "--latency-ms") options.latencyMs = static_cast<std::uint32_t>(number);
    } else if (name == "--accept-boot-speed") {
      if (!take() || !ParseUnsigned(value, 10, 4000000ul, number) || number == 0)
        return usage("--accept-boot-speed needs a speed in bit/s");
      options.acceptedBootBaud = static_cast<std::uint32_t>(number);
    } else if (name == "--flash-id") {
      if (!take() || !ParseUnsigned(value, 16, 0xFFFF, number)) return usage("--flash-id needs a hexadecimal number up to FFFF");
      options.flashId = static_cast<std::uint16_t>(number);
    } else if (name == "--versions") {
      std::vector<unsigned long> versions;
      if (!take() || !ParseList(value, 16, 0xFF, versions))
        return usage("--versions needs hexadecimal bytes separated by commas");
      options.versions.assign(versions.begin(), versions.end());
    } else if (name == "--fault") {
      std::string error;
      if (!take()) return usage("--fault needs a value");
      // FAULT@N: phone N alone shows it.
      const auto at = value.rfind('@');
      if (at != std::string::npos) {
        unsigned long phone = 0;
        Faults checked;
        if (!ParseUnsigned(value.substr(at + 1), 10, 1000000000ul, phone) || phone == 0)
          return usage("--fault " + value + ": @ needs a phone number from 1");
        if (!ParseFault(value.substr(0, at), checked, error)) return usage(error);
        options.phoneFaults.emplace_back(static_cast<int>(phone), value.substr(0, at));
      } else if (!ParseFault(value, options.faults, error)) {
        return usage(error);
      }
    } else {
      return usage("unknown option '" + std::string(argv[i]) + "'");
    }
  }
  return -1;
}

volatile sig_atomic_t stopSignal = 0;
void OnStopSignal(int signal) { stopSignal = signal; }
volatile sig_atomic_t switchOnSignal = 0;
void OnSwitchOnSignal(int) { switchOnSignal = 1; }

bool WriteFile(const std::string& path, const void* data, std::size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

// The folder a path names a file in ("." for a bare name).
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether a file can be made at path: its folder is there and may be written, and path
// is no folder. Otherwise says why, naming the option and the path, and returns false.
bool CanMakeFileAt(const char* option, const std::string& path) {
  const std::string folder = FolderOf(path);
  struct stat st {};
  const char* why = nullptr;
  if (stat(folder.c_str(), &st) != 0) why = std::strerror(errno);
  else if (!S_ISDIR(st.st_mode)) why = "that is not a folder";
  else if (access(folder.c_str(), W_OK | X_OK) != 0) why = std::strerror(errno);
  if (why != nullptr) {
    std::fprintf(stderr, "velkano-phone-sim: %s %s: cannot make a file in the folder %s: %s\n", option, path.c_str(),
                 folder.c_str(), why);
    return false;
  }
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "velkano-phone-sim: %s %s: that is a folder\n", option, path.c_str());
    return false;
  }
  return true;
}

// Every path the simulator will write to, checked before it starts: a report or a dump
// that could not be written at the end would be lost with no word. Returns 0, or the
// exit status.
int CheckOutputPaths(const Options& options) {
  if (!options.report.empty() && !CanMakeFileAt("--report", options.report)) return kUsageError;
  if (!options.link.empty() && !CanMakeFileAt("--link", options.link)) return kUsageError;
  if (!options.dump.empty()) {
    // The dump folder itself is made, in a folder that is there.
    struct stat st {};
    if (stat(options.dump.c_str(), &st) != 0 && !CanMakeFileAt("--dump", options.dump)) return kUsageError;
    if (mkdir(options.dump.c_str(), 0777) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "velkano-phone-sim: --dump %s: cannot make it: %s\n", options.dump.c_str(), std::strerror(errno));
      return kUsageError;
    }
    if (stat(options.dump.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(options.dump.c_str(), W_OK | X_OK) != 0) {
      std::fprintf(stderr, "velkano-phone-sim: --dump %s: not a folder that can be written\n", options.dump.c_str());
      return kUsageError;
    }
  }
  return 0;
}

// --link PATH goes only where nothing is or over a symbolic link: anything else at PATH
// is somebody's file. Returns 0, or the exit status.
int MakeLink(const std::string& link, const std::string& target) {
  struct stat st {};
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      std::fprintf(stderr, "velkano-phone-sim: --link %s: that is not a symbolic link; it is left as it is\n",
                   link.c_str());
      return kUsageError;
    }
    unlink(link.c_str());
  }
  // Should anything come to be there meanwhile, this fails and leaves it alone.
  if (symlink(target.c_str(), link.c_str()) != 0) {
    std::fprintf(stderr, "velkano-phone-sim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}

// The link goes at exit only while it is still the simulator's.
void RemoveLink(const std::string& link, const std::string& target) {
  char points[4096];
  const ssize_t length = readlink(link.c_str(), points, sizeof points);
  if (length > 0 && std::string(points, static_cast<std::size_t>(length)) == target) unlink(link.c_str());
}

int Main(int argc, char** argv) {
  Options options;
  if (const int status = ParseOptions(argc, argv, options); status >= 0) return status;
  if (const int status = CheckOutputPaths(options); status != 0) return status;

  PhoneConfig base = PhoneExpectingCarriedPayloads();
  base.model = options.model;
  base.flashId = options.flashId;
  base.eraseMs = options.eraseMs;
  base.faults = options.faults;
  base.acceptedBootBaud = options.acceptedBootBaud;
  PhoneLine line(
      [&](int number) {
        PhoneConfig config = base;
        const auto inTurn = [&](const auto& values) { return values[static_cast<std::size_t>(number - 1) % values.size()]; };
        config.softwareVersion = inTurn(options.versions);
        config.powerOnMs = static_cast<std::uint32_t>(inTurn(options.powerOnMs));
        std::string unused;
        for (const auto& [phone, fault] : options.phoneFaults)
          if (phone == number) ParseFault(fault, config.faults, unused);
        return config;
      },
      options.phones, false);

  bool ok = true;
  auto dump = [&](const PhoneRecord& record, const Phone& phone) {
    if (options.dump.empty()) return;
    const std::string path = options.dump + "/phone-" + std::to_string(record.number) + ".bin";
    if (!WriteFile(path, phone.Region().data(), phone.Region().size())) {
      std::fprintf(stderr, "velkano-phone-sim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
      ok = false;
    }
  };
  line.onLeft = [&](const PhoneRecord& record, const Phone& phone) {
    const auto& report = record.report;
    std::fprintf(stderr, "velkano-phone-sim: phone %d (version %02X) %s, %zu violation(s), region %s\n",
                 record.number, record.softwareVersion,
                 record.hungUp ? "hung up" : record.abandoned ? "abandoned unfinished" : "finished",
                 report.violations.size() + static_cast<std::size_t>(report.violationsDropped),
                 record.regionSha256.c_str());
    for (const auto& v : report.violations) std::fprintf(stderr, "velkano-phone-sim:   %s\n", v.c_str());
    dump(record, phone);
  };

  // The stop signals are let in only while waiting, so that none is lost between the
  // check and the wait.
  sigset_t stopSet, waitMask;
  sigemptyset(&stopSet);
  sigaddset(&stopSet, SIGINT);
  sigaddset(&stopSet, SIGTERM);
  sigaddset(&stopSet, SIGHUP);
  sigaddset(&stopSet, SIGUSR1);
  sigprocmask(SIG_BLOCK, &stopSet, &waitMask);
  sigdelset(&waitMask, SIGUSR1);
  sigdelset(&waitMask, SIGINT);
  sigdelset(&waitMask, SIGTERM);
  sigdelset(&waitMask, SIGHUP);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  action.sa_handler = OnSwitchOnSignal;
  sigaction(SIGUSR1, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Paced, every turn of the upload waits for a timer: the default timer slack (50 µs)
  // would be more than half a byte at 115200 bit/s, each time.
  if (options.pace) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  PtyPhones pty(line, {options.pace, options.latencyMs});
  if (!pty.Create()) return 1;
  if (!options.link.empty()) {
    if (const int status = MakeLink(options.link, pty.Path()); status != 0) return status;
  }
  std::printf("%s\n", pty.Path().c_str());
  std::fflush(stdout);
  if (options.acceptedBootBaud && options.acceptedBootBaud != kBootLineBaud)
    std::fprintf(stderr,
                 "velkano-phone-sim: note: bytes at %u bit/s count as at %u bit/s during the boot: "
                 "the line's other end passes on a standard speed in place of %u bit/s\n",
                 static_cast<unsigned>(options.acceptedBootBaud), static_cast<unsigned>(kBootLineBaud),
                 static_cast<unsigned>(kBootLineBaud));

  pty.Serve(waitMask, stopSignal, switchOnSignal);
  pty.HangUp();
  if (!options.link.empty()) RemoveLink(options.link, pty.Path());

  // The phone still on the line, if the PC got anywhere with it.
  const std::vector<PhoneRecord> records = line.Records();
  const Phone& current = line.Current();
  if (!current.Finished() && current.Report().bytesReceived > 0) {
    dump(records.back(), current);
  }
  if (!options.report.empty()) {
    const std::string json = ReportJson(records, options.pace ? &pty.Pacing() : nullptr);
    if (!WriteFile(options.report, json.data(), json.size())) {
      std::fprintf(stderr, "velkano-phone-sim: cannot write %s: %s\n", options.report.c_str(), std::strerror(errno));
      ok = false;
    }
  }

  std::uint64_t violations = 0;
  for (const auto& record : records) violations += record.report.violations.size() + record.report.violationsDropped;
  const bool enough = options.phones == 0 || line.FinishedCount() >= options.phones || line.HungUp();
  return ok && violations == 0 && enough ? 0 : 1;
}

}  // namespace
}  // namespace velkano::sim

int main(int argc, char** argv) { return velkano::sim::Main(argc, argv); }
