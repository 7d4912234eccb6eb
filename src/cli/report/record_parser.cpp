#include "cli/report/record_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Texts copied 16 bytes at a time (SSE2, which every x86-64 has). Those loads may read past
// a line's '\0' within its aligned 16 bytes: never another page, but the address
// sanitizer would object, so its builds read byte by byte.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELKANO_ADDRESS_SANITIZER
#endif
#endif
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(VELKANO_ADDRESS_SANITIZER)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/reader.h>

#include "cli/report/iso_time.h"
#include "shared/utf8.h"

namespace velkano::cli {

namespace {

// The keys the report reads, and what a record holds for each.
enum Field {
  kTime, kPort, kHost, kResult, kCode, kStage, kSeconds, kRttP95, kRttMedian, kVersion, kPack, kModel, kKeys,
  kOther = kKeys
};
constexpr const char* kKeyNames[kKeys] = {"time",       "port",          "host",    "result", "code", "stage",
                                          "seconds",    "rtt_p95_ms", "rtt_median_ms", "version", "pack", "model"};
enum class Got { Absent, Text, Integer, Number, Null, Other };

// Beyond these a figure is not a phone's: a phone does not take 30 days, a round trip
// does not take 1000 s (and the figures must fit the report's integers).
constexpr double kMaxSeconds = 30 * 86400.0;
constexpr double kMaxRoundTripMs = 1e6;

// Strict JSON as RFC 8259 has it, parsed in place: texts and numbers handed over where
// they lie (numbers read only for the keys above, exactly); no recursion, so a deeply nested line cannot exhaust the stack.
// Its bytes are checked to be UTF-8 before, not by the reader: the reader's own check
// (kParseValidateEncodingFlag) takes all of a sequence's bytes before it looks at them, so
// a sequence cut off by the line's end was read past the line's '\0', and, parsed in
// place, written back over the next line's first bytes.
constexpr unsigned kParseFlags =
    rapidjson::kParseInsituFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;

// What a look over the whole line tells before it is parsed.
struct LineBytes {
  bool ascii;      // no byte above 0x7F
  bool backslash;  // an escape somewhere (a "\u" may make a surrogate)
};

LineBytes LookAt(std::string_view line) {
  unsigned char high = 0, backslash = 0;
  for (const char c : line) {  // no early exit, so that it runs on whole vectors
    high |= static_cast<unsigned char>(c);
    backslash |= static_cast<unsigned char>(c == '\\');
  }
  return {high < 0x80, backslash != 0};
}

// An escaped lone low surrogate ("\udc00") comes out of the reader as the bytes ED B0..BF
// xx; a JSON text may not hold one (an unescaped one fails the UTF-8 check already).
bool HoldsSurrogate(const char* text, std::size_t length) {
  const char* end = text + length;
  for (const char* at = text; (at = static_cast<const char*>(std::memchr(at, '\xED', end - at))) != nullptr; ++at)
    if (at + 1 < end && static_cast<unsigned char>(at[1]) >= 0xA0) return true;
  return false;
}

// A number whose value a double cannot hold (1e400) is not JSON a reader can take. Only a
// number with an exponent or of many digits can be one; the rest are not converted.
bool Overflows(const char* text, std::size_t length, std::string& scratch) {
  if (length < 300) {
    bool exponent = false;
    for (std::size_t i = 0; i < length; ++i) exponent |= (text[i] | 0x20) == 'e';
    if (!exponent) return false;
  }
  scratch.assign(text, length);
  return !std::isfinite(std::strtod(scratch.c_str(), nullptr));
}

}  // namespace

// Walks the line's events: only the top-level values of the keys above are kept.
struct RecordParser::Handler {
  int depth = 0;
  Field current = kOther;
  Got got[kKeys] = {};
  // The text values, where they lie in the line (parsed in place, a text stays put until
  // the line is done): none is copied unless the record keeps it.
  std::string_view text[kKeys];
  double number[kKeys] = {};
  bool object = false;  // the line's value is an object
  std::string scratch;
  rapidjson::Reader reader;  // kept: its stack's memory serves every line
  bool escapes = false;  // the line has a backslash: its texts may hold an escaped surrogate

  void Reset() {
    depth = 0;
    object = false;
    current = kOther;
    for (auto& g : got) g = Got::Absent;
  }
  bool Value(Got kind) {
    if (depth == 1 && current != kOther) got[current] = kind;
    return true;
  }
  bool Null() { return Value(Got::Null); }
  bool Bool(bool) { return Value(Got::Other); }
  // Only raw numbers come with kParseNumbersAsStringsFlag.
  bool Int(int) { return Value(Got::Other); }
  bool Uint(unsigned) { return Value(Got::Other); }
  bool Int64(std::int64_t) { return Value(Got::Other); }
  bool Uint64(std::uint64_t) { return Value(Got::Other); }
  bool Double(double) { return Value(Got::Other); }
  bool RawNumber(const char* raw, rapidjson::SizeType length, bool) {
    if (Overflows(raw, length, scratch)) return false;
    if (depth != 1 || current == kOther) return true;
    // An integer as JSON writes one; a fraction or an exponent makes it a number.
    const bool integer = std::string_view(raw, length).find_first_of(".eE") == std::string_view::npos;
    double value = 0;
    // Out of range here is an underflow (overflows were refused above): about 0.
    if (std::from_chars(raw, raw + length, value).ec != std::errc()) value = 0;
    number[current] = value;
    // A pack is named by its number as written: kept as text, no figure made of it.
    if (current == kPack && integer) text[kPack] = std::string_view(raw, length);
    return Value(integer ? Got::Integer : Got::Number);
  }
  bool String(const char* value, rapidjson::SizeType length, bool) {
    if (escapes && HoldsSurrogate(value, length)) return false;
    if (depth == 1 && current != kOther) text[current] = std::string_view(value, length);
    return Value(Got::Text);
  }
  bool StartObject() {
    if (depth == 0) object = true;
    Value(Got::Other);
    ++depth;
    return true;
  }
  bool EndObject(rapidjson::SizeType) {
    --depth;
    return true;
  }
  bool StartArray() {
    Value(Got::Other);
    ++depth;
    return true;
  }
  bool EndArray(rapidjson::SizeType) { return EndObject(0); }
  bool Key(const char* name, rapidjson::SizeType length, bool) {
    if (escapes && HoldsSurrogate(name, length)) return false;
    if (depth != 1) return true;
    // By length first: a record has some twenty keys and this runs for each of them.
    const std::string_view key(name, length);
    auto is = [key](Field k) { return key == kKeyNames[k] ? k : kOther; };
    switch (length) {
      case 4:
        current = name[0] == 't'   ? is(kTime)
                  : name[0] == 'p' ? (name[1] == 'o' ? is(kPort) : is(kPack))
                  : name[0] == 'h' ? is(kHost)
                                   : is(kCode);
        break;
      case 5: current = name[0] == 's' ? is(kStage) : is(kModel); break;
      case 6: current = is(kResult); break;
      case 7: current = name[0] == 's' ? is(kSeconds) : is(kVersion); break;
      case 10: current = is(kRttP95); break;
      case 13: current = is(kRttMedian); break;
      default: current = kOther;
    }
    return true;
  }
};

RecordParser::RecordParser() : handler_(std::make_unique<Handler>()) {}
RecordParser::~RecordParser() = default;

bool RecordParser::Parse(std::string_view line, LogRecord& record, std::string& reason) {
  copy_.assign(line);
  return ParseInPlace(copy_.data(), copy_.size(), record, reason);
}

bool RecordParser::ParseInPlace(char* text, std::size_t length, LogRecord& record, std::string& reason) {
  Handler& h = *handler_;
  const std::string_view line(text, length);
  h.Reset();
  // A byte order mark before the value is let through, as readers of JSON texts do.
  std::size_t skipped = 0;
  if (line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) skipped = 3;
  const LineBytes bytes = LookAt(line);
  h.escapes = bytes.backslash;
  // A line of ASCII alone is UTF-8. Any other is read up to its first byte that is not,
  // made its end: the line is not JSON there, or before if the reader says so.
  const std::size_t notUtf8 = bytes.ascii ? line.size() : skipped + FirstNonUtf8(line.substr(skipped));
  if (notUtf8 < line.size()) text[notUtf8] = '\0';
  rapidjson::InsituStringStream stream(text + skipped);
  const rapidjson::ParseResult parsed = h.reader.Parse<kParseFlags>(stream, h);
  // The stream reads a NUL byte as its end: a line with one ends there, and is not JSON.
  if (parsed.IsError() || stream.Tell() != line.size() - skipped) {
    const std::size_t at = skipped + (parsed.IsError() ? parsed.Offset() : stream.Tell());
    reason = "not JSON at byte " + std::to_string(std::min(at, notUtf8) + 1);
    return false;
  }
  if (!h.object) {
    reason = "not a JSON object";
    return false;
  }
  std::string missing;
  for (Field k : {kTime, kPort, kResult, kSeconds})
    if (h.got[k] == Got::Absent) missing += std::string(missing.empty() ? "'" : ", '") + kKeyNames[k] + "'";
  if (!missing.empty()) {
    reason = std::string(missing.find(',') == std::string::npos ? "missing key " : "missing keys ") + missing;
    return false;
  }
  auto wrong = [&reason](Field k, const char* what) {
    reason = std::string("'") + kKeyNames[k] + "' is " + what;
    return false;
  };
  if (h.got[kTime] != Got::Text) return wrong(kTime, "not a text");
  const auto start = ParseIsoTime(h.text[kTime]);
  if (!start) return wrong(kTime, "not an ISO 8601 time");
  if (h.got[kPort] != Got::Text || h.text[kPort].empty()) return wrong(kPort, "not a port name");
  if (h.got[kResult] != Got::Text) return wrong(kResult, "not a text");
  const std::string_view result = h.text[kResult];
  if (result == "flashed") record.result = PhoneResult::Flashed;
  else if (result == "no-pack") record.result = PhoneResult::NoPack;
  else if (result == "failed") record.result = PhoneResult::Failed;
  else return wrong(kResult, "not flashed, no-pack or failed");
  if (h.got[kSeconds] != Got::Integer && h.got[kSeconds] != Got::Number) return wrong(kSeconds, "not a number");
  if (!(h.number[kSeconds] >= 0 && h.number[kSeconds] < kMaxSeconds)) return wrong(kSeconds, "out of range");

  record.code = 0;
  record.stage.clear();
  if (record.result == PhoneResult::Failed) {
    if (h.got[kCode] == Got::Absent || h.got[kStage] == Got::Absent)
      return (reason = h.got[kCode] == Got::Absent ? "missing key 'code'" : "missing key 'stage'"), false;
    if (h.got[kCode] != Got::Integer || std::abs(h.number[kCode]) > 1e6) return wrong(kCode, "not a failure code");
    if (h.got[kStage] != Got::Text || h.text[kStage].empty() || h.text[kStage].size() > 32)
      return wrong(kStage, "not a stage");
    record.code = static_cast<int>(h.number[kCode]);
    record.stage.assign(h.text[kStage]);
  }
  record.rttP95Us.reset();
  if (h.got[kRttP95] == Got::Integer || h.got[kRttP95] == Got::Number) {
    if (!(h.number[kRttP95] >= 0 && h.number[kRttP95] < kMaxRoundTripMs)) return wrong(kRttP95, "out of range");
    record.rttP95Us = std::llround(h.number[kRttP95] * 1000);
  } else if (h.got[kRttP95] != Got::Absent && h.got[kRttP95] != Got::Null) {
    return wrong(kRttP95, "not a number");
  }
  if (h.got[kHost] == Got::Text && !h.text[kHost].empty()) record.host.assign(h.text[kHost]);
  else if (h.got[kHost] == Got::Absent || h.got[kHost] == Got::Null) record.host = kUnknownHost;
  else return wrong(kHost, "not a host name");
  // Read where they are sound, never a reason to refuse the line: records before them
  // did without, and the rules of what a damaged line is stay as they were.
  record.rttMedianUs.reset();
  if ((h.got[kRttMedian] == Got::Integer || h.got[kRttMedian] == Got::Number) && h.number[kRttMedian] >= 0 &&
      h.number[kRttMedian] < kMaxRoundTripMs)
    record.rttMedianUs = std::llround(h.number[kRttMedian] * 1000);
  if (h.got[kVersion] == Got::Text && !h.text[kVersion].empty() && h.text[kVersion].size() <= kMaxVersionBytes)
    record.version.assign(h.text[kVersion]);
  else
    record.version = kUnknownVersion;
  // A pack by its number or its name, a model by its name; anything else is not known.
  // Left where they lie in the line: the tally keeps each name once.
  auto named = [&h](Field k, bool number) {
    const bool text = h.got[k] == Got::Text || (number && h.got[k] == Got::Integer && h.number[k] >= 1);
    return text && h.text[k].size() <= kMaxKindNameBytes ? h.text[k] : std::string_view();
  };
  record.pack = named(kPack, true);
  record.model = named(kModel, false);
  record.port.assign(h.text[kPort]);
  record.startMs = *start;
  record.secondsMs = std::llround(h.number[kSeconds] * 1000);
  return true;
}

}  // namespace velkano::cli
