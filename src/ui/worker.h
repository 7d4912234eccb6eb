#pragma once
// Starts the run's worker thread for the start/abort button.
#include <functional>

namespace velkano::ui {

// Runs body on a new thread at time-critical priority; its result is the thread's exit
// code. The thread's handle is kept in the program's state; nothing waits on it. False
// when the thread could not be made (body never runs).
bool StartWorker(std::function<int()> body);

}  // namespace velkano::ui
