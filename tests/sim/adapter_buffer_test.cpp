// The adapter's latency timer between the phone and the PC: when each byte the phone
// sends reaches the PC.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "sim/adapter_buffer.h"

namespace velkano::sim {
namespace {

struct LatencyCase {
  const char* what;
  std::uint64_t latencyUs;
  std::size_t size;
  std::vector<std::uint64_t> arrivalsUs;  // one byte each
  std::vector<std::uint64_t> handedUs;    // when each reaches the PC
};

TEST(AdapterBuffer, HoldsBytesUntilItsTimerRunsOutOrItIsFull) {
  const LatencyCase cases[] = {
      {"no latency: each byte as it comes", 0, 62, {5, 7, 7, 90}, {5, 7, 7, 90}},
      {"one byte: the whole latency", 16000, 62, {100}, {16100}},
      {"an answer's bytes go with its first", 16000, 62, {100, 187, 274, 361}, {16100, 16100, 16100, 16100}},
      {"a byte after the timer starts anew", 1000, 62, {0, 999, 1000, 1500}, {1000, 1000, 2000, 2000}},
      {"full: everything at once", 16000, 3, {10, 20, 30, 40}, {30, 30, 30, 16040}},
  };
  for (const LatencyCase& c : cases) {
    AdapterBuffer buffer(c.latencyUs, c.size);
    for (std::size_t i = 0; i < c.arrivalsUs.size(); ++i) buffer.Arrive(c.arrivalsUs[i], static_cast<std::uint8_t>(i));
    std::vector<std::uint64_t> handed;
    std::vector<std::uint8_t> order;
    while (const auto due = buffer.NextDueUs()) {
      for (std::uint8_t b : buffer.TakeDue(*due)) {
        handed.push_back(*due);
        order.push_back(b);
      }
    }
    EXPECT_EQ(handed, c.handedUs) << c.what;
    std::vector<std::uint8_t> inOrder(c.arrivalsUs.size());
    for (std::size_t i = 0; i < inOrder.size(); ++i) inOrder[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(order, inOrder) << c.what;
    EXPECT_TRUE(buffer.Empty()) << c.what;
  }
}

// Bytes taken as they fall due, while more arrive: nothing is handed early or twice.
TEST(AdapterBuffer, TakingOnTheWayChangesNothing) {
  AdapterBuffer buffer(2000);
  buffer.Arrive(0, 1);
  EXPECT_TRUE(buffer.TakeDue(1999).empty());
  buffer.Arrive(1999, 2);
  EXPECT_EQ(buffer.TakeDue(2000), (std::vector<std::uint8_t>{1, 2}));
  buffer.Arrive(2500, 3);
  EXPECT_EQ(buffer.NextDueUs(), 4500u);
}

}  // namespace
}  // namespace velkano::sim
