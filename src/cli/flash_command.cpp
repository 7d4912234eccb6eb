/*
 * Runs the flash command. It checks that the chosen pack exists and opens the per-phone log if one
 * was asked for. It then builds the display, serial link and operator inputs around one shared
 * RunState and hands them to FlashRun. The run's code and the display's tally decide the exit
 * status. A failed log write raises a clean status to an internal error, and a busy port adds an
 * OS-specific hint on stderr.
 */
#include "cli/flash_command.h"

#include <cstdio>
#include <memory>
#include <string>

#include "carried/carried_data.h"
#include "cli/exit_status.h"
#include "cli/json_display.h"
#include "cli/phone_log.h"
#include "cli/printable.h"
#include "cli/terminal.h"
#include "cli/text_display.h"
#include "link/port.h"
#include "run/flash_run.h"

namespace velkano::cli {

namespace {

class CommandLineInputs : public OperatorInputs {
 public:
  CommandLineInputs(const Options& options, const RunState& state, const PhoneLog* log)
      : options_(options), state_(state), log_(log) {}
  std::string PortName() override { return options_.port; }
  // Read after each phone: go on until the count is reached (or forever with --loop), and
  // never to a phone whose record could not be written.
  bool AutoLoop() override {
    if (log_ != nullptr && log_->Failed()) return false;
    // With --count 3 the run goes on while CurrentPhone is below 3; --loop ignores the count.
    return options_.loop || state_.CurrentPhone.load() < static_cast<unsigned>(options_.count);
  }

 private:
  const Options& options_;
  const RunState& state_;
  const PhoneLog* log_;
};

// Joins the pack numbers from 1 to kMaxPackNumber that the catalogue has, as in "1, 3, 4"; an
// empty catalogue gives an empty string.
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
    case PortFault::AccessDenied: return nullptr;  // on Windows: another program holds it
#else
    case PortFault::AccessDenied:
      return "hint: your user may not use the port; add it to the port's group (usually dialout:\n"
             "      sudo usermod -aG dialout $USER, then log in again)";
#endif
    case PortFault::NoSuchDevice: return "hint: `velkano-cli ports` lists the serial ports";
    case PortFault::Other: return nullptr;
  }
  // This is reached only for a value outside the enumerators.
  return nullptr;
}

}  // namespace

int Flash(const Options& options, PackCatalog& catalog) {
  if (!catalog.PackAvailable(options.pack)) {
    std::fprintf(stderr, "velkano-cli: there is no pack %d; the available packs are %s\n", options.pack,
                 AvailablePacks(catalog).c_str());
    return kUsageError;
  }
  // The log first: no phone is touched unless its record can be kept.
  std::unique_ptr<PhoneLog> log;
  if (!options.logPath.empty()) {
    std::string error;
    log = PhoneLog::Open(options.logPath, options.port, error);
    if (!log) {
      std::fprintf(stderr, "velkano-cli: %s\n", Printable(error).c_str());
      return kUsageError;
    }
  }
  catalog.SelectedPack.store(static_cast<std::uint8_t>(options.pack));

  RunState state;
  std::unique_ptr<ConsoleOutput> display;
  if (options.json) display = std::make_unique<JsonDisplay>(stdout, stderr, state, options.port, log.get());
  else display = std::make_unique<TextDisplay>(IsTerminal(stdout), stdout, stderr, catalog, log.get());
  auto port = MakeSystemPort();
  SerialLink link(*port, *display, state);
  // Seconds become milliseconds, so 30 becomes 30000.
  link.GiveUpAfterMs = static_cast<std::uint32_t>(options.giveUpAfterS) * 1000u;
  CommandLineInputs inputs(options, state, log.get());
  RunContext run{link, *display, inputs, catalog, state, CarriedBootPayloads()};

  // This is asked only for runs of several phones, that is, --loop or a count above 1.
  if (options.loop || options.count > 1) display->EndLoopOnStopBetweenPhones();

  // The handler is installed before RunActive is set and before the run starts, so Ctrl-C reaches
  // the same RunState the link and the inputs share.
  RequestAbortOnInterrupt(state.AbortRequested);
  state.RunActive.store(true);
  int code = FlashRun(run);
  if (display->StoppedBetweenPhones()) code = 0;  // the phones done decide
  int status = FlashExitStatus(code, display->Tally());
  // Only a clean 0 is overridden; a 4 or a failure code already reports a problem and is kept.
  if (status == 0 && log && log->Failed()) status = kInternalError;
  display->Finished(code, status);
  // The port's last fault is read after the run; a null hint, such as AccessDenied on Windows,
  // prints nothing.
  if (code == ExitCode(FailureCode::PortBusy)) {
    if (const char* hint = OpenHint(port->LastFault())) std::fprintf(stderr, "%s\n", hint);
  }
  return status;
}

}  // namespace velkano::cli
