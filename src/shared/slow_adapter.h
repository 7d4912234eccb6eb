#pragma once
// When a phone's round trips say its USB serial adapter holds the phone's bytes back: its
// latency timer shows in every round trip, so the median carries it (a loaded PC shows in
// the 95th percentile, not the median). A direct link takes about 1 ms.

namespace velkano {

// A round-trip median above this, in milliseconds, is a slow adapter.
inline constexpr double kSlowRoundTripMs = 4.0;

constexpr bool IsSlowAdapter(double roundTripMedianMs) { return roundTripMedianMs > kSlowRoundTripMs; }

}  // namespace velkano
