#include "ui/worker.h"

#include <windows.h>

#include "ui/flasher_app.h"

namespace velkano::ui {

namespace {
// The body of the next worker. Written before the thread is made and taken by the thread
// as it starts; a new run cannot be started before that, as the body itself ends the run.
std::function<int()>* PendingBody = new std::function<int()>();

DWORD WINAPI WorkerMain(LPVOID) {
  const std::function<int()> body = std::move(*PendingBody);
  return static_cast<DWORD>(body());
}
}  // namespace

void StartWorker(std::function<int()> body) {
  *PendingBody = std::move(body);
  HANDLE thread = CreateThread(nullptr, 0, WorkerMain, nullptr, 0, nullptr);
  if (thread == nullptr) return;
  SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
  FlasherApp& app = App();
  if (app.Worker != nullptr) CloseHandle(app.Worker);  // the old worker has ended its run
  app.Worker = thread;
}

}  // namespace velkano::ui
