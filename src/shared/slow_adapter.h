#pragma once
// When a phone's round trips say its serial adapter is slow: the one rule the flasher's
// warning and the report's "slow adapter" mark both apply.
namespace velkano {

// A direct link takes about 1 ms a round trip; an adapter holding bytes back for its
// latency timer shows in every round trip, so in the median (the p95 also catches a
// loaded PC, which is not the adapter's fault).
inline constexpr double kSlowAdapterMedianMs = 4.0;

// True for a round-trip median (in ms) above the limit.
constexpr bool IsSlowAdapter(double roundTripMedianMs) { return roundTripMedianMs > kSlowAdapterMedianMs; }

}  // namespace velkano
