#include "metrics/exposition_text.h"

#include <charconv>
#include <cmath>

#include "shared/utf8.h"

namespace velkano {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string NumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // Plain digits for what a line counts and times (a Unix time is no 1.8e+09); the shortest
  // form beyond.
  char text[64];
  const auto format = std::fabs(value) < 1e15 ? std::chars_format::fixed : std::chars_format::general;
  const auto end = std::to_chars(text, text + sizeof text, value, format).ptr;
  return std::string(text, end);
}

std::string EscapedLabelValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    const char c = value[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      std::size_t length = 0;
      DecodeUtf8(value.substr(i), length);
      if (length == 0) {
        out += kReplacement;
        ++i;
      } else {
        out += value.substr(i, length);
        i += length;
      }
      continue;
    }
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
    ++i;
  }
  return out;
}

std::string FamilyHeader(std::string_view name, std::string_view type, std::string_view help) {
  std::string out = "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
  return out;
}

std::string Sample(std::string_view name, const MetricLabels& labels, double value) {
  std::string out(name);
  if (!labels.empty()) {
    out += '{';
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i > 0) out += ',';
      out += labels[i].first;
      out += "=\"";
      out += EscapedLabelValue(labels[i].second);
      out += '"';
    }
    out += '}';
  }
  out += ' ';
  out += NumberText(value);
  out += '\n';
  return out;
}

}  // namespace velkano
