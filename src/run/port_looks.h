#pragma once
// One clock for the stations of a line waiting for their ports: a thread of its own tries
// each waiting station's port in turn every kPortLookIntervalMs, and wakes a station only
// when its port is back or it is to stop. Sixteen stations waiting for their adapters
// then cost one wake-up a look instead of sixteen. With no station waiting the thread
// sleeps until one comes.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace velkano {

class PortLooks {
 public:
  explicit PortLooks(std::chrono::milliseconds interval);
  ~PortLooks();  // no station may be waiting any more
  PortLooks(const PortLooks&) = delete;
  PortLooks& operator=(const PortLooks&) = delete;

  // Blocks the caller until look (called on the looks' thread, once an interval) returns
  // true: then true; or until stopped (asked before each look) does: then false. What look
  // throws is thrown here.
  bool Await(std::function<bool()> look, std::function<bool()> stopped);

 private:
  struct Waiter {
    std::function<bool()> look, stopped;
    bool done = false, back = false;
    std::exception_ptr failure;
  };
  void Run();

  const std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable due_, answered_;
  std::list<Waiter*> waiting_;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace velkano
