#pragma once
// What the report takes from one line of a phone log; the rest of the line is not kept.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/failure.h"
#include "shared/phone_outcome.h"

namespace velkano::cli {

// A record without "host" (written before records named their machine) counts under this.
inline constexpr const char* kUnknownHost = "unknown";
// A phone whose software version the record does not give (it failed before it was read).
inline constexpr const char* kUnknownVersion = "unknown";
// A longer "version" is no phone's: it counts as unknown.
inline constexpr std::size_t kMaxVersionBytes = 32;
// A longer "model" or "pack" names no phone or pack: it counts as unknown.
inline constexpr std::size_t kMaxKindNameBytes = 64;

struct LogRecord {
  std::string host;
  std::string port;
  std::int64_t startMs = 0;  // "time", in ms since 1970 (UTC)
  PhoneResult result = PhoneResult::Failed;
  int code = 0;
  std::string stage;  // of a failed phone only
  std::string version;  // "version", kUnknownVersion without one
  std::int64_t secondsMs = 0;  // "seconds", in ms
  // Where they lie in the line parsed, until the next is: the tally keeps each name once.
  std::string_view pack;   // "pack": its number as written ("3"), or its name; empty when unknown (null, before the lookup)
  std::string_view model;  // "model", empty when unknown (null, before it was read)
  std::optional<std::int64_t> rttP95Us;  // "rtt_p95_ms", in µs; none in older records or without round trips
  std::optional<std::int64_t> rttMedianUs;  // "rtt_median_ms", in µs, the same way

  // A failed phone the operator stopped (Ctrl-C, Abort): a user break, not the phone's fault.
  bool Aborted() const { return result == PhoneResult::Failed && code == ExitCode(FailureCode::UserBreak); }
};

}  // namespace velkano::cli
