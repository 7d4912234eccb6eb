#pragma once
// The start/abort button: starts a run on a worker, or asks the running one to stop.
#include <functional>

#include "run/flash_run.h"

namespace velkano {

// Starts body on a new worker thread at the highest priority the platform offers;
// its result is the thread's exit code.
using WorkerStarter = std::function<void(std::function<int()> body)>;

void StartOrAbort(RunContext& run, const WorkerStarter& startWorker);

}  // namespace velkano
