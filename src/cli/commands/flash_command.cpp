#include "cli/commands/flash_command.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "carried/carried_data.h"
#include "cli/options/exit_status.h"
#include "cli/output/json_display.h"
#include "cli/output/phone_lines.h"
#include "record/phone_log.h"
#include "cli/terminal/printable.h"
#include "cli/output/slow_link_warning.h"
#include "cli/output/station_board.h"
#include "cli/terminal/terminal.h"
#include "cli/output/text_display.h"
#include "link/port.h"
#include "run/flash_run.h"

namespace velkano::cli {

namespace {

class CommandLineInputs : public OperatorInputs {
 public:
  CommandLineInputs(const Options& options, std::string port, const RunState& state, const PhoneLog* log)
      : options_(options), port_(std::move(port)), state_(state), log_(log) {}
  std::string PortName() override { return port_; }
  // Read after each phone: go on until the count is reached (or forever with --loop), and
  // never to a phone whose record could not be written.
  bool AutoLoop() override {
    if (log_ != nullptr && log_->Failed()) return false;
    return options_.loop || state_.CurrentPhone.load() < static_cast<unsigned>(options_.count);
  }

 private:
  const Options& options_;
  const std::string port_;
  const RunState& state_;
  const PhoneLog* log_;
};

std::string AvailablePacks(const PackCatalog& catalog) {
  std::string list;
  for (int p = 1; p <= kMaxPackNumber; ++p)
    if (catalog.PackAvailable(p)) list += (list.empty() ? "" : ", ") + std::to_string(p);
  return list;
}

// What to try when a port will not open.
const char* OpenHint(PortFault fault) {
  switch (fault) {
#ifdef _WIN32
    case PortFault::AccessDenied: return nullptr;
#else
    case PortFault::AccessDenied:
      return "hint: your user may not use the port; add it to the port's group (usually dialout:\n"
             "      sudo usermod -aG dialout $USER, then log in again)";
#endif
    case PortFault::NoSuchDevice: return "hint: `velkano-cli ports` lists the serial ports";
    case PortFault::InUse:
    case PortFault::Other: return nullptr;
  }
  return nullptr;
}

// One port's run: its own link, run state, display and log handle; the catalogue is only
// read. The log file is shared: each record goes in with one appending write.
struct Station {
  std::string port;
  std::string prefix;  // of its lines: "" for a single station, else "<port>: "
  RunState state;
  std::unique_ptr<PhoneLog> log;
  std::unique_ptr<ConsoleOutput> display;
  std::unique_ptr<Port> systemPort;
  std::unique_ptr<SerialLink> link;
  std::unique_ptr<CommandLineInputs> inputs;
  int status = kAllFlashed;
  const char* hint = nullptr;  // for a port that would not open, shown once every station is done
};

void RunStation(Station& station, PackCatalog& catalog) {
  RunContext run{*station.link, *station.display, *station.inputs, catalog, station.state, CarriedBootPayloads()};
  station.state.RunActive.store(true);
  int code = FlashRun(run);
  if (station.display->StoppedBetweenPhones()) code = 0;  // the phones done decide
  int status = FlashExitStatus(code, station.display->Tally());
  if (status == 0 && station.log && station.log->Failed()) status = kInternalError;
  station.display->Finished(code, status);
  if (code == ExitCode(FailureCode::PortBusy)) station.hint = OpenHint(station.systemPort->LastFault());
  station.status = status;
}

// The worst over the stations: the first failure in port order, else 4 if any station had
// phones without an image, else 0.
int WorstStatus(const std::vector<std::unique_ptr<Station>>& stations) {
  int worst = kAllFlashed;
  for (const auto& station : stations) {
    if (station->status != kAllFlashed && station->status != kSomeWithoutImage) return station->status;
    if (station->status == kSomeWithoutImage) worst = kSomeWithoutImage;
  }
  return worst;
}

// How often the main thread passes an operator's Ctrl-C on to several stations.
constexpr auto kInterruptPollInterval = std::chrono::milliseconds(20);

}  // namespace

int Flash(const Options& options, PackCatalog& catalog) {
  if (!catalog.PackAvailable(options.pack)) {
    std::fprintf(stderr, "velkano-cli: there is no pack %d; the available packs are %s\n", options.pack,
                 AvailablePacks(catalog).c_str());
    return kUsageError;
  }
  const auto started = std::chrono::steady_clock::now();
  const bool several = options.ports.size() > 1;
  std::vector<std::unique_ptr<Station>> stations;
  for (const std::string& port : options.ports) {
    auto station = std::make_unique<Station>();
    station->port = port;
    station->prefix = several ? port + ": " : "";
    // The log first: no phone is touched unless its record can be kept.
    if (!options.logPath.empty()) {
      std::string error;
      station->log = PhoneLog::Open(options.logPath, port, error);
      if (!station->log) {
        std::fprintf(stderr, "velkano-cli: %s\n", Printable(error).c_str());
        return kUsageError;
      }
    }
    stations.push_back(std::move(station));
  }
  catalog.SelectedPack.store(static_cast<std::uint8_t>(options.pack));

  const bool terminal = IsTerminal(stdout);
  std::unique_ptr<StationBoard> board;
  if (several && terminal && !options.json) board = std::make_unique<StationBoard>(stdout, stations.size());
  for (std::size_t index = 0; index < stations.size(); ++index) {
    Station& s = *stations[index];
    if (options.json) {
      s.display = std::make_unique<JsonDisplay>(stdout, stderr, s.state, s.port, s.log.get(), several);
    } else {
      auto text = std::make_unique<TextDisplay>(terminal, stdout, stderr, catalog, s.log.get());
      if (several) text->AsStation(s.port, board.get(), index);
      s.display = std::move(text);
    }
    s.systemPort = MakeSystemPort();
    s.link = std::make_unique<SerialLink>(*s.systemPort, *s.display, s.state);
    s.link->GiveUpAfterMs = static_cast<std::uint32_t>(options.giveUpAfterS) * 1000u;
    if (options.loop || options.count > 1) s.display->EndLoopOnStopBetweenPhones();
    s.inputs = std::make_unique<CommandLineInputs>(options, s.port, s.state, s.log.get());
    s.display->WarnOnSlowLink([&s](double medianMs) {
      return SlowLinkWarning(s.port, medianMs, s.systemPort->LowLatencyAnswer());
    });
  }

  // Ctrl-C reaches every station: a single station's flag is set by the handler itself;
  // with several, the handler sets one flag and this thread passes it on to each.
  std::atomic<bool> interrupted{false};
  std::atomic<std::size_t> running{stations.size()};
  RequestAbortOnInterrupt(several ? interrupted : stations.front()->state.AbortRequested);
  std::vector<std::thread> threads;
  for (auto& station : stations) {
    threads.emplace_back([&station, &catalog, &running] {
      RunStation(*station, catalog);
      running.fetch_sub(1);
    });
  }
  while (running.load() > 0) {
    if (interrupted.load())
      for (auto& station : stations) station->state.AbortRequested.store(true);
    std::this_thread::sleep_for(kInterruptPollInterval);
  }
  for (auto& thread : threads) thread.join();
  if (board) board->End();
  // Several stations: the total over them follows their own summaries.
  if (several && !options.json) {
    PhoneTally total;
    for (const auto& station : stations) total += station->display->Tally();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("total: %s\n", SummaryLine(total, seconds).c_str());
    std::fflush(stdout);
  }
  for (const auto& station : stations)
    if (station->hint != nullptr) std::fprintf(stderr, "%s%s\n", station->prefix.c_str(), station->hint);
  return WorstStatus(stations);
}

}  // namespace velkano::cli
