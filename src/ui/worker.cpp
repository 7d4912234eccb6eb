#include "ui/worker.h"

#include <windows.h>

#include <memory>

#include "ui/flasher_app.h"

namespace velkano::ui {

namespace {
// Takes over the body handed to it through the thread's parameter.
DWORD WINAPI WorkerMain(LPVOID parameter) {
  const std::unique_ptr<std::function<int()>> body(static_cast<std::function<int()>*>(parameter));
  return static_cast<DWORD>((*body)());
}
}  // namespace

bool StartWorker(std::function<int()> body) {
  auto handed = std::make_unique<std::function<int()>>(std::move(body));
  HANDLE thread = CreateThread(nullptr, 0, WorkerMain, handed.get(), 0, nullptr);
  if (thread == nullptr) return false;
  handed.release();  // the thread owns it now
  SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
  FlasherApp& app = App();
  if (app.Worker != nullptr) CloseHandle(app.Worker);  // the old worker has ended its run
  app.Worker = thread;
  return true;
}

}  // namespace velkano::ui
