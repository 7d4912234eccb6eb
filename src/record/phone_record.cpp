#include "record/phone_record.h"

#include <cstdio>

#include "platform/host_name.h"
#include "shared/hex_text.h"
#include "shared/json_writer.h"

namespace velkano {

namespace {

std::string QuotedOrNull(bool present, std::string_view text) { return present ? JsonString(text) : "null"; }

std::string MsOrNull(const std::optional<PhoneOutcome::RoundTrips>& roundTrips, double PhoneOutcome::RoundTrips::*figure) {
  if (!roundTrips) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", (*roundTrips).*figure);
  return text;
}

// Asked once: the name does not change while the program runs.
const std::string& ThisHost() {
  static const std::string host = HostName();
  return host;
}

}  // namespace

std::string IsoUtc(std::chrono::system_clock::time_point time) {
  return IsoUtc(std::chrono::floor<std::chrono::milliseconds>(time));
}

std::string IsoUtc(std::chrono::sys_time<std::chrono::milliseconds> ms) {
  using namespace std::chrono;
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss clock{ms - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
  return text;
}

std::string PhoneRecordFields(const PhoneOutcome& o, std::string_view port) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", o.seconds);
  const bool dataRead = o.version.has_value();  // model and version come in one reply
  return "\"time\":\"" + IsoUtc(o.started) + "\",\"port\":" + JsonString(port) +
         ",\"phone\":" + std::to_string(o.phone) + ",\"result\":\"" + ResultWord(o.result) +
         "\",\"code\":" + std::to_string(o.code) + ",\"stage\":\"" + StageWord(o.stage) +
         "\",\"address\":" + QuotedOrNull(o.lastAddress.has_value(), o.lastAddress ? HexText(*o.lastAddress, 6) : "") +
         ",\"model\":" + QuotedOrNull(dataRead, o.model) +
         ",\"version\":" + QuotedOrNull(dataRead, o.version ? HexText(*o.version, 2) : "") +
         ",\"flash_id\":" + QuotedOrNull(o.flashId.has_value(), o.flashId ? HexText(*o.flashId, 4) : "") +
         ",\"pack\":" + (o.pack > 0 ? std::to_string(o.pack) : "null") +
         ",\"image_sha256\":" + QuotedOrNull(!o.imageSha256.empty(), o.imageSha256) +
         ",\"seconds\":" + seconds +
         ",\"rtt_median_ms\":" + MsOrNull(o.roundTrips, &PhoneOutcome::RoundTrips::medianMs) +
         ",\"rtt_p95_ms\":" + MsOrNull(o.roundTrips, &PhoneOutcome::RoundTrips::p95Ms) + ",\"detail\":" + QuotedOrNull(!o.detail.empty(), o.detail) +
         ",\"host\":" + JsonString(ThisHost()) +
         ",\"catalog_sha256\":" + QuotedOrNull(!o.catalogSha256.empty(), o.catalogSha256) +
         ",\"catalog_key\":" + QuotedOrNull(!o.catalogKey.empty(), o.catalogKey) +
         (o.portId.empty() ? "" : ",\"port_id\":" + JsonString(o.portId));
}

}  // namespace velkano
