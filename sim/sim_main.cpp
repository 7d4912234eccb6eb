// velkano-phone-sim: simulated phones at the end of a pseudo-terminal, one after another,
// for the flasher to work against as if a cable were plugged in.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "carried/carried_data.h"
#include "sim/phone_line.h"
#include "sim/pty_termios.h"
#include "sim/report_json.h"

namespace velkano::sim {
namespace {

constexpr int kUsageError = 2;

struct Options {
  int phones = 0;
  std::vector<std::uint8_t> versions{0x43};
  std::string model = PhoneConfig{}.model;
  std::uint16_t flashId = PhoneConfig{}.flashId;
  std::uint32_t powerOnMs = 0;
  std::uint32_t eraseMs = PhoneConfig{}.eraseMs;
  bool pace = false;
  std::string link, dump, report;
  Faults faults;
};

void PrintHelp() {
  std::printf(
      "Usage: velkano-phone-sim [options]\n"
      "Plays phones on a pseudo-terminal, one after another. The first line on standard output\n"
      "is the terminal's path, to be opened as the serial port.\n"
      "\n"
      "  --link PATH          also make PATH a symbolic link to the terminal (removed at exit)\n"
      "  --phones N           stop after N phones have finished (default 0: until SIGINT/SIGTERM)\n"
      "  --versions V,V,...   software version of each phone, hexadecimal, used in turn (default 43)\n"
      "  --model NAME         model name in the information reply (at most 16 characters used)\n"
      "  --flash-id HEX       flash identifier in the flash reply (default 00B5)\n"
      "  --power-on-ms MS     a phone is switched on MS after the start or after the previous phone\n"
      "  --erase-ms MS        time the erase takes before its reply (default 1500)\n"
      "  --pace               bytes take their wire time, 11 bits at the line's speed, both ways\n"
      "  --dump DIR           write each phone's 64 KB language region to DIR/phone-<n>.bin\n"
      "  --report FILE        write a JSON report at exit: per phone the stages with their times,\n"
      "                       frames and bytes received, the region's SHA-256, every violation\n"
      "  --fault FAULT        make every phone show a fault (repeatable):\n"
      "%s"
      "  --help               this text\n"
      "\n"
      "Exit status: 0 when every phone asked for finished (or, without --phones, when stopped)\n"
      "and the PC made no protocol violation; 1 when it made one or fewer phones finished than\n"
      "asked (a phone that hangs up ends the line and counts as finished); 2 on bad usage.\n",
      FaultHelp());
}

bool ParseUnsigned(const std::string& text, int base, unsigned long high, unsigned long& value) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoul(text.c_str(), &end, base);
  return errno == 0 && *end == '\0' && value <= high;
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
    } else if (name == "--pace") {
      options.pace = true;
    } else if (name == "--link" || name == "--dump" || name == "--report" || name == "--model") {
      if (!take() || value.empty()) return usage(name + " needs a value");
      (name == "--link" ? options.link : name == "--dump" ? options.dump : name == "--report" ? options.report
                                                                                                  : options.model) = value;
    } else if (name == "--phones" || name == "--power-on-ms" || name == "--erase-ms") {
      if (!take() || !ParseUnsigned(value, 10, 0xFFFFFFFFul, number)) return usage(name + " needs a number");
      if (name == "--phones") options.phones = static_cast<int>(std::min(number, 1000000000ul));
      if (name == "--power-on-ms") options.powerOnMs = static_cast<std::uint32_t>(number);
      if (name == "--erase-ms") options.eraseMs = static_cast<std::uint32_t>(number);
    } else if (name == "--flash-id") {
      if (!take() || !ParseUnsigned(value, 16, 0xFFFF, number)) return usage("--flash-id needs a hexadecimal number up to FFFF");
      options.flashId = static_cast<std::uint16_t>(number);
    } else if (name == "--versions") {
      if (!take()) return usage("--versions needs a list");
      options.versions.clear();
      std::size_t from = 0;
      for (;;) {
        const std::size_t comma = value.find(',', from);
        if (!ParseUnsigned(value.substr(from, comma - from), 16, 0xFF, number))
          return usage("--versions needs hexadecimal bytes separated by commas");
        options.versions.push_back(static_cast<std::uint8_t>(number));
        if (comma == std::string::npos) break;
        from = comma + 1;
      }
    } else if (name == "--fault") {
      std::string error;
      if (!take()) return usage("--fault needs a value");
      if (!ParseFault(value, options.faults, error)) return usage(error);
    } else {
      return usage("unknown option '" + std::string(argv[i]) + "'");
    }
  }
  return -1;
}

volatile sig_atomic_t stopSignal = 0;
void OnStopSignal(int signal) { stopSignal = signal; }

std::uint64_t NowUs(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
}

// A byte's wire time in nanoseconds: in whole microseconds (95.5 at 115200 bit/s) the
// rounding alone would add half a percent to a paced run.
std::uint64_t ByteNs(std::uint32_t baud) { return baud ? 11'000'000'000ull / baud : 0; }
std::uint64_t CeilUs(std::uint64_t ns) { return (ns + 999) / 1000; }

// mkdir -p
bool MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

bool WriteFile(const std::string& path, const void* data, std::size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

// The pseudo-terminal with the phones behind it.
class PtyPhones {
 public:
  PtyPhones(const Options& options, PhoneLine& line) : options_(options), line_(line) {}
  ~PtyPhones() { HangUp(); }

  bool Create() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return Fail("posix_openpt");
    const char* name = ptsname(master_);
    if (!name) return Fail("ptsname");
    path_ = name;
    // Held for the simulator's whole life: with no slave open, the master would read EIO
    // whenever the PC has closed the port (between phones, at the speed change).
    slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) return Fail("opening the terminal");
    // Raw from the start, so that nothing the phone sends is echoed back before the PC
    // has set the line up.
    if (!SetRawLine(slave_, kBootLineBaud)) return Fail("setting up the terminal");
    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) return Fail("fcntl");
    return true;
  }

  const std::string& Path() const { return path_; }

  // Serves the line until the phones are done, the line hangs up or a signal comes.
  void Serve(const sigset_t& waitMask) {
    std::vector<std::uint8_t> buffer(4096);
    for (;;) {
      const std::uint64_t now = NowUs(start_);
      TakePhoneOutput(now);
      SendDue(now);
      if (line_.HungUp()) {
        HangUp();
        return;
      }
      if (line_.AllFinished() && outgoing_.empty()) return;
      if (stopSignal) return;

      // Sleep until the next byte is to be on the PC's side, or the PC's next bytes. Paced,
      // the phone's next output is first due there one byte's time after the phone sends
      // it; one wake-up then both takes it and hands its first byte over.
      std::uint64_t wake = UINT64_MAX;
      if (const auto next = line_.NextEventAt())
        wake = options_.pace ? CeilUs(*next * 1000 + ByteNs(LineSpeed(master_))) : *next;
      if (!outgoing_.empty()) wake = std::min(wake, outgoing_.front().atUs);
      timespec timeout{};
      timespec* timeoutPtr = nullptr;
      std::uint64_t armedFor = 0;  // when the timer is to end a sleep
      if (wake != UINT64_MAX) {
        // Paced, a timer wake-up comes some tens of microseconds late (more than half a
        // byte at 115200 bit/s), on every turn of the upload: the timer is set that much
        // early, and what is left after it is waited for without sleeping.
        const std::uint64_t target = options_.pace && wake > timerLateUs_ ? wake - timerLateUs_ : wake;
        const std::uint64_t later = NowUs(start_);
        const std::uint64_t wait = target > later ? target - later : 0;
        if (wait > 0) armedFor = target;
        timeout.tv_sec = static_cast<time_t>(wait / 1000000);
        timeout.tv_nsec = static_cast<long>(wait % 1000000 * 1000);
        timeoutPtr = &timeout;
      }
      pollfd fd{master_, POLLIN, 0};
      const int ready = ppoll(&fd, 1, timeoutPtr, &waitMask);
      const std::uint64_t woke = NowUs(start_);
      if (ready == 0 && armedFor && options_.pace) LearnTimerLateness(woke > armedFor ? woke - armedFor : 0);
      if (ready < 0 && errno != EINTR) {
        std::perror("velkano-phone-sim: poll");
        return;
      }
      if (ready > 0 && (fd.revents & POLLIN)) {
        const ssize_t got = read(master_, buffer.data(), buffer.size());
        if (got > 0) {
          Feed(std::span(buffer).first(static_cast<std::size_t>(got)), woke);
        } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
          // Cannot happen while the simulator holds the slave; never spin on it.
          usleep(50000);
        }
      } else if (ready > 0 && (fd.revents & (POLLHUP | POLLERR))) {
        usleep(50000);
      }
    }
  }

  // Closes the line, as a phone pulled off the cable: the PC's next write fails.
  void HangUp() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    master_ = slave_ = -1;
  }

 private:
  bool Fail(const char* what) {
    std::fprintf(stderr, "velkano-phone-sim: %s: %s\n", what, std::strerror(errno));
    return false;
  }

  // A running mean, so that it follows the machine's load; a rare long stall is not
  // allowed to make every later wait end in a long spin.
  void LearnTimerLateness(std::uint64_t lateUs) {
    timerLateUs_ = (timerLateUs_ * 7 + std::min<std::uint64_t>(lateUs, kMaxTimerLateUs) + 4) / 8;
  }

  // nowUs: when the bytes were seen on the PC's side (the wake-up that found them).
  void Feed(std::span<const std::uint8_t> bytes, std::uint64_t nowUs) {
    const std::uint32_t baud = LineSpeed(master_);
    if (!options_.pace) {
      line_.Receive(bytes, nowUs, baud);
      return;
    }
    // Each byte counts as arrived once its last bit is on the wire.
    for (std::uint8_t b : bytes) {
      toPhoneFreeNs_ = std::max(nowUs * 1000, toPhoneFreeNs_) + ByteNs(baud);
      line_.Receive(std::span(&b, 1), CeilUs(toPhoneFreeNs_), baud);
    }
  }

  // Paced, the phone's bytes go on the wire when the phone sends them, not when this
  // process gets round to it: a late wake-up delays the hand-over, never the line's clock.
  void TakePhoneOutput(std::uint64_t nowUs) {
    for (auto next = line_.NextEventAt(); next && *next <= nowUs; next = line_.NextEventAt()) {
      const auto bytes = line_.TakeOutput(*next);
      const std::uint32_t baud = options_.pace ? LineSpeed(master_) : 0;
      for (std::uint8_t b : bytes) {
        std::uint64_t at = nowUs;
        if (options_.pace) {
          toPcFreeNs_ = std::max(*next * 1000, toPcFreeNs_) + ByteNs(baud);
          at = CeilUs(toPcFreeNs_);
        }
        outgoing_.push_back({at, b});
      }
    }
  }

  void SendDue(std::uint64_t nowUs) {
    std::vector<std::uint8_t> due;
    while (!outgoing_.empty() && outgoing_.front().atUs <= nowUs) {
      due.push_back(outgoing_.front().byte);
      outgoing_.pop_front();
    }
    if (due.empty() || master_ < 0) return;
    // The terminal's queue holds far more than a phone ever sends unread; should it be
    // full anyway, the bytes are lost as on a line nobody listens to.
    const ssize_t written = write(master_, due.data(), due.size());
    (void)written;
  }

  struct Timed {
    std::uint64_t atUs;
    std::uint8_t byte;
  };
  const Options& options_;
  PhoneLine& line_;
  int master_ = -1, slave_ = -1;
  std::string path_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::uint64_t toPhoneFreeNs_ = 0, toPcFreeNs_ = 0;  // when each direction's wire is free
  static constexpr std::uint64_t kMaxTimerLateUs = 500;
  std::uint64_t timerLateUs_ = 50;  // how late a timer wake-up has been coming, lately
  std::deque<Timed> outgoing_;
};

int Main(int argc, char** argv) {
  Options options;
  if (const int status = ParseOptions(argc, argv, options); status >= 0) return status;

  const BootPayloads payloads = CarriedBootPayloads();
  PhoneConfig base;
  for (const auto& block : payloads.blocks) base.bootBlocks.emplace_back(block.begin(), block.end());
  base.serviceApp.assign(payloads.serviceApp.begin(), payloads.serviceApp.end());
  base.model = options.model;
  base.flashId = options.flashId;
  base.powerOnMs = options.powerOnMs;
  base.eraseMs = options.eraseMs;
  base.faults = options.faults;
  PhoneLine line(
      [&](int number) {
        PhoneConfig config = base;
        config.softwareVersion = options.versions[static_cast<std::size_t>(number - 1) % options.versions.size()];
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
  line.onFinished = [&](const PhoneRecord& record, const Phone& phone) {
    const auto& report = record.report;
    std::fprintf(stderr, "velkano-phone-sim: phone %d (version %02X) %s, %zu violation(s), region %s\n",
                 record.number, record.softwareVersion, record.hungUp ? "hung up" : "finished",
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
  sigprocmask(SIG_BLOCK, &stopSet, &waitMask);
  sigdelset(&waitMask, SIGINT);
  sigdelset(&waitMask, SIGTERM);
  sigdelset(&waitMask, SIGHUP);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (!options.dump.empty() && !MakeFolders(options.dump)) {
    std::fprintf(stderr, "velkano-phone-sim: cannot make %s: %s\n", options.dump.c_str(), std::strerror(errno));
    return 1;
  }
  // Paced, every turn of the upload waits for a timer: the default timer slack (50 µs)
  // would be more than half a byte at 115200 bit/s, each time.
  if (options.pace) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  PtyPhones pty(options, line);
  if (!pty.Create()) return 1;
  if (!options.link.empty()) {
    unlink(options.link.c_str());
    if (symlink(pty.Path().c_str(), options.link.c_str()) != 0) {
      std::fprintf(stderr, "velkano-phone-sim: cannot link %s: %s\n", options.link.c_str(), std::strerror(errno));
      return 1;
    }
  }
  std::printf("%s\n", pty.Path().c_str());
  std::fflush(stdout);

  pty.Serve(waitMask);
  pty.HangUp();
  if (!options.link.empty()) unlink(options.link.c_str());

  // The phone still on the line, if the PC got anywhere with it.
  const std::vector<PhoneRecord> records = line.Records();
  const Phone& current = line.Current();
  if (!current.Finished() && current.Report().bytesReceived > 0) {
    dump(records.back(), current);
  }
  if (!options.report.empty()) {
    const std::string json = ReportJson(records);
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
