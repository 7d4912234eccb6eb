#include "cli/report/record_parser.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "cli/report/iso_time.h"

namespace velkano::cli {

namespace {

using Json = nlohmann::json;

// The keys the report reads, and what a record holds for each.
enum Key { kTime, kPort, kHost, kResult, kCode, kStage, kSeconds, kRttP95, kKeys, kOther = kKeys };
constexpr const char* kKeyNames[kKeys] = {"time", "port", "host", "result", "code", "stage", "seconds", "rtt_p95_ms"};
enum class Got { Absent, Text, Integer, Number, Null, Other };

// Beyond these a figure is not a phone's: a phone does not take 30 days, a round trip
// does not take 1000 s (and the figures must fit the report's integers).
constexpr double kMaxSeconds = 30 * 86400.0;
constexpr double kMaxRoundTripMs = 1e6;

}  // namespace

// Walks the line's events: only the top-level values of the keys above are kept.
struct RecordParser::Handler {
  int depth = 0;
  Key current = kOther;
  Got got[kKeys] = {};
  std::string text[kKeys];  // the text values
  double number[kKeys] = {};
  std::size_t errorAt = 0;
  bool syntaxError = false;
  bool object = false;  // the line's value is an object

  void Reset() {
    depth = 0;
    object = false;
    current = kOther;
    syntaxError = false;
    for (auto& g : got) g = Got::Absent;
  }
  bool Value(Got kind) {
    if (depth == 1 && current != kOther) got[current] = kind;
    return true;
  }
  bool null() { return Value(Got::Null); }
  bool boolean(bool) { return Value(Got::Other); }
  bool number_integer(Json::number_integer_t v) { return Number(static_cast<double>(v), Got::Integer); }
  bool number_unsigned(Json::number_unsigned_t v) { return Number(static_cast<double>(v), Got::Integer); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return Number(v, Got::Number); }
  bool Number(double v, Got kind) {
    if (depth == 1 && current != kOther) number[current] = v;
    return Value(kind);
  }
  bool string(Json::string_t& v) {
    if (depth == 1 && current != kOther) text[current].swap(v);
    return Value(Got::Text);
  }
  bool binary(Json::binary_t&) { return Value(Got::Other); }
  bool start_object(std::size_t) {
    if (depth == 0) object = true;
    Value(Got::Other);
    ++depth;
    return true;
  }
  bool end_object() {
    --depth;
    return true;
  }
  bool start_array(std::size_t) {
    Value(Got::Other);
    ++depth;
    return true;
  }
  bool end_array() { return end_object(); }
  bool key(Json::string_t& name) {
    if (depth != 1) return true;
    // By length first: a record has some twenty keys and this runs for each of them.
    auto is = [&name](Key k) { return name == kKeyNames[k] ? k : kOther; };
    switch (name.size()) {
      case 4: current = name[0] == 't' ? is(kTime) : name[0] == 'p' ? is(kPort) : name[0] == 'h' ? is(kHost) : is(kCode); break;
      case 5: current = is(kStage); break;
      case 6: current = is(kResult); break;
      case 7: current = is(kSeconds); break;
      case 10: current = is(kRttP95); break;
      default: current = kOther;
    }
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    syntaxError = true;
    errorAt = position;
    return false;
  }
};

RecordParser::RecordParser() : handler_(std::make_unique<Handler>()) {}
RecordParser::~RecordParser() = default;

bool RecordParser::Parse(std::string_view line, LogRecord& record, std::string& reason) {
  Handler& h = *handler_;
  h.Reset();
  if (!Json::sax_parse(line.begin(), line.end(), &h, Json::input_format_t::json, true, false) || h.syntaxError) {
    reason = "not JSON at byte " + std::to_string(h.errorAt);
    return false;
  }
  if (!h.object) {
    reason = "not a JSON object";
    return false;
  }
  std::string missing;
  for (Key k : {kTime, kPort, kResult, kSeconds})
    if (h.got[k] == Got::Absent) missing += std::string(missing.empty() ? "'" : ", '") + kKeyNames[k] + "'";
  if (!missing.empty()) {
    reason = std::string(missing.find(',') == std::string::npos ? "missing key " : "missing keys ") + missing;
    return false;
  }
  auto wrong = [&reason](Key k, const char* what) {
    reason = std::string("'") + kKeyNames[k] + "' is " + what;
    return false;
  };
  if (h.got[kTime] != Got::Text) return wrong(kTime, "not a text");
  const auto start = ParseIsoTime(h.text[kTime]);
  if (!start) return wrong(kTime, "not an ISO 8601 time");
  if (h.got[kPort] != Got::Text || h.text[kPort].empty()) return wrong(kPort, "not a port name");
  if (h.got[kResult] != Got::Text) return wrong(kResult, "not a text");
  const std::string& result = h.text[kResult];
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
    record.stage.swap(h.text[kStage]);
  }
  record.rttP95Us.reset();
  if (h.got[kRttP95] == Got::Integer || h.got[kRttP95] == Got::Number) {
    if (!(h.number[kRttP95] >= 0 && h.number[kRttP95] < kMaxRoundTripMs)) return wrong(kRttP95, "out of range");
    record.rttP95Us = std::llround(h.number[kRttP95] * 1000);
  } else if (h.got[kRttP95] != Got::Absent && h.got[kRttP95] != Got::Null) {
    return wrong(kRttP95, "not a number");
  }
  if (h.got[kHost] == Got::Text && !h.text[kHost].empty()) record.host.swap(h.text[kHost]);
  else if (h.got[kHost] == Got::Absent || h.got[kHost] == Got::Null) record.host = kUnknownHost;
  else return wrong(kHost, "not a host name");
  record.port.swap(h.text[kPort]);
  record.startMs = *start;
  record.secondsMs = std::llround(h.number[kSeconds] * 1000);
  return true;
}

}  // namespace velkano::cli
