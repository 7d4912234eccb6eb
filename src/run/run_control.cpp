#include "run/run_control.h"

namespace velkano {

void StartOrAbort(RunContext& run, const WorkerStarter& startWorker) {
  if (run.state.RunActive.load()) {
    run.state.AbortRequested.store(true);  // the run stops at its next check
    return;
  }
  run.display.SetText(Field::Button, "Abort");
  run.display.SetProgressPos(0);
  run.display.RedrawButton();
  run.state.RunActive.store(true);
  startWorker([&run] { return FlashRun(run); });
}

}  // namespace velkano
