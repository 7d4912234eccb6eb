#pragma once
// The version of velkano-cli's --json events: every event carries it as "schema". The
// events and their keys are documented in docs/records-and-events.md, which a test holds
// to the output.

namespace velkano::cli {

inline constexpr int kJsonSchema = 2;

}  // namespace velkano::cli
