#pragma once
// ISO 8601 times, as the records carry them and as --since and --until take them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkano::cli {

// Milliseconds since 1970-01-01T00:00:00Z of "YYYY-MM-DD", optionally followed by 'T' (or
// a space) and "HH:MM", ":SS" and a fraction of a second (cut to milliseconds), then 'Z',
// "+HH:MM" or "-HH:MM" (no zone: UTC, as the records are). Nothing for anything else.
std::optional<std::int64_t> ParseIsoTime(std::string_view text);

// The records' own form: "2026-12-13T01:23:55.123Z".
std::string IsoTimeText(std::int64_t ms);

// A clock's offset from UTC in ms, as --tz takes it: "UTC" (or "Z"), "+02:00", "-05:00",
// "+0530", "+02"; up to 14 hours either way. Nothing for anything else.
std::optional<std::int64_t> ParseClockOffset(std::string_view text);

// "Z" for UTC, else "+02:00", "-05:30".
std::string ClockOffsetText(std::int64_t offsetMs);

// A UTC time on a clock offsetMs from UTC, to the second: "2026-12-13T08:00:00+02:00",
// "2026-12-13T06:00:00Z".
std::string ClockTimeText(std::int64_t ms, std::int64_t offsetMs);

}  // namespace velkano::cli
