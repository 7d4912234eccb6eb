// The looks shared by the stations of a line waiting for their ports: one thread, not the
// stations', looks for each port once an interval; a station sleeps until its port is back
// (and is then looked for no more), or until it is to stop; what a look throws reaches
// the station that waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "run/port_looks.h"

namespace velkano {
namespace {

constexpr std::chrono::milliseconds kQuickInterval{1};

// A port that opens at its backAt-th look; the threads it was looked for on.
struct LookedPort {
  int backAt = 1;
  std::atomic<int> looks{0};
  std::mutex mutex;
  std::set<std::thread::id> lookers;

  bool Look() {
    {
      const std::lock_guard lock(mutex);
      lookers.insert(std::this_thread::get_id());
    }
    return ++looks >= backAt;
  }
};

TEST(PortLooks, OneThreadLooksForEveryWaitingPortUntilItIsBack) {
  PortLooks looks(kQuickInterval);
  std::vector<LookedPort> ports(4);
  for (std::size_t i = 0; i < ports.size(); ++i) ports[i].backAt = static_cast<int>(1 + 3 * i);
  std::vector<std::future<bool>> answers;
  std::vector<std::thread::id> waiters(ports.size());
  for (std::size_t i = 0; i < ports.size(); ++i)
    answers.push_back(std::async(std::launch::async, [&, i] {
      waiters[i] = std::this_thread::get_id();
      return looks.Await([&port = ports[i]] { return port.Look(); }, [] { return false; });
    }));
  for (auto& answer : answers) EXPECT_TRUE(answer.get());

  std::set<std::thread::id> lookers;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    EXPECT_EQ(ports[i].looks.load(), ports[i].backAt) << "port " << i << " looked for again once back";
    lookers.insert(ports[i].lookers.begin(), ports[i].lookers.end());
  }
  ASSERT_EQ(lookers.size(), 1u);
  for (const std::thread::id waiter : waiters) EXPECT_NE(*lookers.begin(), waiter);
}

TEST(PortLooks, AStationToStopIsAnsweredWithoutAnotherLook) {
  PortLooks looks(kQuickInterval);
  std::promise<void> looking;
  std::atomic<int> looksMade{0};
  std::atomic<bool> stop{false};
  std::atomic<int> looksWhenStopped{-1};
  auto answer = std::async(std::launch::async, [&] {
    return looks.Await(
        [&] {
          if (++looksMade == 1) looking.set_value();
          return false;  // never back
        },
        [&] { return stop.load(); });
  });
  looking.get_future().wait();  // it is waiting: its port was looked for once
  looksWhenStopped = looksMade.load();
  stop = true;
  EXPECT_FALSE(answer.get());
  EXPECT_LE(looksMade.load(), looksWhenStopped.load() + 1);  // at most the look under way
}

TEST(PortLooks, WhatALookThrowsReachesTheStationWaiting) {
  PortLooks looks(kQuickInterval);
  EXPECT_THROW(looks.Await([]() -> bool { throw std::runtime_error("no memory"); }, [] { return false; }),
               std::runtime_error);
  // The looks go on for the others.
  EXPECT_TRUE(looks.Await([] { return true; }, [] { return false; }));
}

}  // namespace
}  // namespace velkano
