#pragma once
// What the report takes from one line of a phone log; the rest of the line is not kept.
#include <cstdint>
#include <optional>
#include <string>

#include "shared/phone_outcome.h"

namespace velkano::cli {

// A record without "host" (written before records named their machine) counts under this.
inline constexpr const char* kUnknownHost = "unknown";

struct LogRecord {
  std::string host;
  std::string port;
  std::int64_t startMs = 0;  // "time", in ms since 1970 (UTC)
  PhoneResult result = PhoneResult::Failed;
  int code = 0;
  std::string stage;  // of a failed phone only
  std::int64_t secondsMs = 0;  // "seconds", in ms
  std::optional<std::int64_t> rttP95Us;  // "rtt_p95_ms", in µs; none in older records or without round trips
};

}  // namespace velkano::cli
