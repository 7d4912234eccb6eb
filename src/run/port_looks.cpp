#include "run/port_looks.h"

namespace velkano {

PortLooks::PortLooks(std::chrono::milliseconds interval) : interval_(interval), thread_([this] { Run(); }) {}

PortLooks::~PortLooks() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  due_.notify_one();
  thread_.join();
}

bool PortLooks::Await(std::function<bool()> look, std::function<bool()> stopped) {
  Waiter waiter{std::move(look), std::move(stopped), false, false, nullptr};
  std::unique_lock lock(mutex_);
  waiting_.push_back(&waiter);
  due_.notify_one();
  answered_.wait(lock, [&waiter] { return waiter.done; });
  if (waiter.failure) std::rethrow_exception(waiter.failure);
  return waiter.back;
}

// The looks are made with the lock held: a waiter is never answered twice, and the list is
// only changed here and in Await.
void PortLooks::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    due_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
    if (ending_) return;
    // A station that has just come waits one interval before its first look here (it
    // looked once itself).
    if (due_.wait_for(lock, interval_, [this] { return ending_; })) return;
    bool answered = false;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      Waiter& waiter = **it;
      try {
        if (waiter.stopped()) {
          waiter.done = true;
        } else if (waiter.look()) {
          waiter.done = waiter.back = true;
        }
      } catch (...) {
        waiter.failure = std::current_exception();
        waiter.done = true;
      }
      answered |= waiter.done;
      it = waiter.done ? waiting_.erase(it) : std::next(it);
    }
    if (answered) answered_.notify_all();
  }
}

}  // namespace velkano
