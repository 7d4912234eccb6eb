#include "cli/report/iso_time.h"

#include <chrono>
#include <cstdio>

#include "record/phone_record.h"

namespace velkano::cli {

namespace {

// Reads exactly `digits` decimal digits at text[at...]; advances at.
bool Digits(std::string_view text, std::size_t& at, int digits, int& value) {
  if (text.size() < at + digits) return false;
  value = 0;
  for (int i = 0; i < digits; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += digits;
  return true;
}

bool Expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

std::optional<std::int64_t> ParseIsoTime(std::string_view text) {
  using namespace std::chrono;
  std::size_t at = 0;
  int y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
  if (!Digits(text, at, 4, y) || !Expect(text, at, '-') || !Digits(text, at, 2, mo) || !Expect(text, at, '-') ||
      !Digits(text, at, 2, d))
    return std::nullopt;
  const year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  if (!date.ok()) return std::nullopt;
  if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
    ++at;
    if (!Digits(text, at, 2, h) || !Expect(text, at, ':') || !Digits(text, at, 2, mi)) return std::nullopt;
    if (at < text.size() && text[at] == ':') {
      ++at;
      if (!Digits(text, at, 2, s)) return std::nullopt;
      if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        int scale = 100, digits = 0;
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
          ms += (text[at] - '0') * scale;
          scale /= 10;
        }
        if (digits == 0) return std::nullopt;
      }
    }
    if (h > 23 || mi > 59 || s > 60) return std::nullopt;  // 60: a leap second
  }
  int offsetMinutes = 0;
  if (at < text.size()) {
    if (text[at] == 'Z') {
      ++at;
    } else if (text[at] == '+' || text[at] == '-') {
      const int sign = text[at] == '-' ? -1 : 1;
      ++at;
      int oh, om;
      if (!Digits(text, at, 2, oh)) return std::nullopt;
      if (at < text.size() && text[at] == ':') ++at;
      if (!Digits(text, at, 2, om) || oh > 23 || om > 59) return std::nullopt;
      offsetMinutes = sign * (oh * 60 + om);
    }
  }
  if (at != text.size()) return std::nullopt;
  const std::int64_t dayMs = static_cast<std::int64_t>(sys_days{date}.time_since_epoch().count()) * 86'400'000;
  return dayMs + ((h * 60 + mi - offsetMinutes) * 60 + s) * std::int64_t{1000} + ms;
}

std::string IsoTimeText(std::int64_t ms) {
  return IsoUtc(std::chrono::sys_time<std::chrono::milliseconds>{std::chrono::milliseconds{ms}});
}

std::optional<std::int64_t> ParseClockOffset(std::string_view text) {
  if (text == "UTC" || text == "utc" || text == "Z") return 0;
  std::size_t at = 1;
  int hours = 0, minutes = 0;
  if (text.empty() || (text[0] != '+' && text[0] != '-') || !Digits(text, at, 2, hours)) return std::nullopt;
  if (at < text.size()) {
    if (text[at] == ':') ++at;
    if (!Digits(text, at, 2, minutes) || at != text.size()) return std::nullopt;
  }
  if (minutes > 59 || hours * 60 + minutes > 14 * 60) return std::nullopt;
  const std::int64_t ms = (hours * 60 + minutes) * std::int64_t{60'000};
  return text[0] == '-' ? -ms : ms;
}

std::string ClockOffsetText(std::int64_t offsetMs) {
  if (offsetMs == 0) return "Z";
  const std::int64_t minutes = (offsetMs < 0 ? -offsetMs : offsetMs) / 60'000;
  char text[16];
  std::snprintf(text, sizeof text, "%c%02d:%02d", offsetMs < 0 ? '-' : '+', static_cast<int>(minutes / 60),
                static_cast<int>(minutes % 60));
  return text;
}

std::string ClockTimeText(std::int64_t ms, std::int64_t offsetMs) {
  // The clock's wall time, written as UTC would be, to the second, then its own offset.
  std::string text = IsoTimeText(ms + offsetMs);
  text.resize(text.find('.'));  // "YYYY-MM-DDTHH:MM:SS"
  return text + ClockOffsetText(offsetMs);
}

}  // namespace velkano::cli
