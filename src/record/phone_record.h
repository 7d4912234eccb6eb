#pragma once
// A phone's record as JSON fields, the same for a --log line and a --json "phone" event.
#include <chrono>
#include <string>
#include <string_view>

#include "shared/phone_outcome.h"

namespace velkano {

// "time":...,"port":...,"phone":...,...,"seconds":...,"rtt_median_ms":...,"rtt_p95_ms":...,
// "detail":...,"host":...,"catalog_sha256":...,"catalog_key":... (no braces), keys in a
// fixed order; host is this computer's name, so that the logs of several PCs can be read
// together; the catalogue's hash and signing key (null: unsigned) say what was flashed from.
std::string PhoneRecordFields(const PhoneOutcome& outcome, std::string_view port);

// UTC, ISO 8601 with milliseconds: "2026-12-13T01:23:55.123Z".
std::string IsoUtc(std::chrono::system_clock::time_point time);
// The same of a time in ms, which holds any year of four digits (a system clock's time
// point may count in ns, which ends in 2262).
std::string IsoUtc(std::chrono::sys_time<std::chrono::milliseconds> time);

}  // namespace velkano
