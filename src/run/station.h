#pragma once
// One station: one port, its serial link and run state, the operator's inputs and the
// display, and the loop over phones with its stop rules. Both programs build one per
// port they flash through: the front end makes the parts (the port back end, the display,
// the inputs), starts the station and, where it waits for the end, joins it.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "boot/payloads.h"
#include "catalog/catalog.h"
#include "link/port.h"
#include "link/serial_link.h"
#include "run/operator_inputs.h"
#include "run/phone_recorder.h"
#include "run/stop_rule.h"
#include "shared/display.h"
#include "shared/run_state.h"

namespace velkano {

inline constexpr std::string_view kInternalErrorMessage = "Internal error";

// Starts body on a new worker thread (the desktop program's at the highest priority the
// platform offers); its result is the thread's exit code. False when no thread could be
// started (the system's limit reached): body never runs.
using WorkerStarter = std::function<bool(std::function<int()> body)>;

class Station {
 public:
  // The parts are the front end's and must outlive the station; the catalogue is only read.
  // The station shares in its stop rule (none: any failure ends the run).
  Station(Port& port, Display& display, OperatorInputs& inputs, const PackCatalog& catalog, BootPayloads payloads,
          std::shared_ptr<const StopRule> stopRule = nullptr);
  ~Station();  // waits for a run on the station's own thread
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  SerialLink& Link() { return link_; }
  RunState& State() { return state_; }

  // Runs phones on the calling thread until the run ends; returns the worker's exit code:
  // 0 at the normal end, the failure code after the failure routine has run,
  // kInternalErrorExitCode after an unexpected exception. Nothing escapes it. Each phone's
  // outcome goes to the display.
  int Run();
  // Marks the run active and runs it on a worker: startWorker's, or without one the
  // station's own thread. afterRun, when given, gets the run's exit code on the worker as
  // soon as the run ends (before Join returns), while other stations may still go on. A
  // worker that cannot be started ends the run at once as an internal error, told in a
  // box, the display idle again.
  void Start(const WorkerStarter& startWorker = {}, std::function<void(int code)> afterRun = {});
  // The start/abort button: starts a run on a worker (the button's caption "Abort"), or
  // asks the running one to stop.
  void StartOrAbort(const WorkerStarter& startWorker);
  // The run stops at its next check (a phone on the line ends as a user break).
  void RequestAbort() { state_.AbortRequested.store(true); }
  // Waits for the run the last Start began to end; its exit code.
  int Join();

 private:
  int EndNormally();
  // The one failure path: closes the port, stops the clock, reports the phone the run
  // was on, tells the operator, puts the display back to idle and ends the run.
  int FailRun(const RunFailure& failure, PhoneRecorder& phone);
  // The failure path for an unexpected exception: the message names what was thrown.
  int EndOnInternalError(std::string_view what, PhoneRecorder& phone);
  int EndFailedRun(PhoneRecorder& phone, int exitCode, std::string detail, const std::function<void()>& tellOperator);
  // A failed phone the stop rule lets the run go on after: its record, the idle display.
  void PassFailedPhone(const RunFailure& failure, PhoneRecorder& phone);
  void EndRun();
  // The run's end, for Join.
  void NoteRunEnded(std::uint64_t run, int code);

  Display& display_;
  OperatorInputs& inputs_;
  const PackCatalog& catalog_;
  const BootPayloads payloads_;
  const std::shared_ptr<const StopRule> stopRule_;  // never null
  RunState state_;
  SerialLink link_;

  // The runs started and ended, for Join.
  std::mutex runsMutex_;
  std::condition_variable runEnded_;
  std::uint64_t runsStarted_ = 0;
  std::uint64_t runsEnded_ = 0;
  int lastCode_ = 0;
  std::thread ownThread_;
};

}  // namespace velkano
