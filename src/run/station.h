#pragma once
// One station: one port, its serial link and run state, the operator's inputs, and the
// loop over phones with its stop rules. It tells what happens as events to its observers
// (shared/station_observer.h). Both programs build one per port they flash through: the
// front end makes the parts (the port back end, the inputs, its faces as observers),
// starts the station and, where it waits for the end, joins it.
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
#include "run/port_looks.h"
#include "run/stop_rule.h"
#include "shared/run_state.h"
#include "shared/station_observer.h"

namespace velkano {

// Starts body on a new worker thread (the desktop program's at the highest priority the
// platform offers); its result is the thread's exit code. False when no thread could be
// started (the system's limit reached): body never runs.
using WorkerStarter = std::function<bool(std::function<int()> body)>;

class Station {
 public:
  // The parts are the front end's and must outlive the station; the catalogue is only read.
  // The station shares in its stop rule (none: any failure ends the run).
  Station(Port& port, OperatorInputs& inputs, const PackCatalog& catalog, BootPayloads payloads,
          std::shared_ptr<const StopRule> stopRule = nullptr);
  ~Station();  // waits for a run on the station's own thread
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // observer hears every event from the next run on, after those added before it. Add
  // them before the first run.
  void Observe(StationObserver& observer) { observers_.Add(observer); }

  SerialLink& Link() { return link_; }
  // A port the station waits for is looked for by looks (shared with other stations,
  // outliving this one) rather than by the station's own thread.
  void LookForPortWith(PortLooks& looks) { portLooks_ = &looks; }
  RunState& State() { return state_; }

  // Runs phones on the calling thread until the run ends; returns the worker's exit code:
  // 0 at the normal end, the failure code after the failure routine has run,
  // kInternalErrorExitCode after an unexpected exception. Nothing escapes it.
  int Run();
  // Marks the run active and runs it on a worker: startWorker's, or without one the
  // station's own thread. afterRun, when given, gets the run's exit code on the worker as
  // soon as the run ends (before Join returns), while other stations may still go on. A
  // worker that cannot be started ends the run at once as an internal error (the
  // station's end, without a phone).
  void Start(const WorkerStarter& startWorker = {}, std::function<void(int code)> afterRun = {});
  // The start/abort button: starts a run on a worker, or asks the running one to stop. A
  // run it starts starts without an abort request (one raised for the run before, too late).
  void StartOrAbort(const WorkerStarter& startWorker);
  // The run stops at its next check (a phone on the line ends as a user break). reason,
  // when given, is the failed phone's detail ("the window was closed").
  void RequestAbort(std::string reason = {});
  // The station is to finish: the phone under way goes on to its end, no other starts, a
  // wait for a phone or a port ends; its state moves to finishing (station_state.h).
  void RequestFinish() {
    state_.FinishRequested.store(true);
    observers_.RequestFinish();
  }
  StationState CurrentState() const { return observers_.State(); }
  // Waits for the run the last Start began to end; its exit code.
  int Join();

 private:
  int EndNormally();
  // The one failure path: closes the port, stops the clock, reports the phone the run
  // was on (if its boot ROM had answered) and tells the run's end.
  int FailRun(int exitCode, std::string detail, PhoneRecorder& phone);
  // A failed phone the stop rule lets the run go on after: its outcome.
  void PassFailedPhone(const RunFailure& failure, PhoneRecorder& phone);
  // A phone's outcome to the observers, and the slow-adapter warning after the first
  // phone whose round trips show one.
  void Report(const PhoneOutcome& outcome);
  void EndRun();
  // The run's end, for Join.
  void NoteRunEnded(std::uint64_t run, int code);

  StationObservers observers_;
  Port& port_;
  PortLooks* portLooks_ = nullptr;
  OperatorInputs& inputs_;
  const PackCatalog& catalog_;
  const BootPayloads payloads_;
  const std::shared_ptr<const StopRule> stopRule_;  // never null
  RunState state_;
  SerialLink link_;
  bool slowAdapterWarned_ = false;
  std::mutex abortMutex_;
  std::string abortReason_;  // of the abort requested, for the phone it fails

  // The runs started and ended, for Join.
  std::mutex runsMutex_;
  std::condition_variable runEnded_;
  std::uint64_t runsStarted_ = 0;
  std::uint64_t runsEnded_ = 0;
  int lastCode_ = 0;
  std::thread ownThread_;
};

}  // namespace velkano
