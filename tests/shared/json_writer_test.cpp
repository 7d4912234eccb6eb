// The JSON string writer, checked by reading its output back with a strict reader of
// JSON strings: what comes back is the text, or, for bytes that are not UTF-8, the bytes'
// values one character each.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/json_writer.h"

namespace velkano {
namespace {

using CodePoints = std::vector<std::uint32_t>;

// A JSON string literal as RFC 8259 reads it; nothing when it is not one. Raw bytes
// outside printable ASCII are refused too: the writer never puts them out.
std::optional<CodePoints> ReadJsonString(const std::string& literal) {
  if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') return std::nullopt;
  CodePoints out;
  auto hex4 = [&](std::size_t at) -> std::optional<std::uint32_t> {
    if (at + 4 > literal.size() - 1) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      const char c = literal[i];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else return std::nullopt;
    }
    return v;
  };
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    const auto c = static_cast<unsigned char>(literal[i]);
    if (c < 0x20 || c >= 0x7F || c == '"') return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i + 1 >= literal.size()) return std::nullopt;
    switch (literal[i]) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        const auto unit = hex4(i + 1);
        if (!unit) return std::nullopt;
        i += 4;
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {  // a high surrogate: its low half must follow
          if (i + 2 >= literal.size() || literal[i + 1] != '\\' || literal[i + 2] != 'u') return std::nullopt;
          const auto low = hex4(i + 3);
          if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
          out.push_back(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
          i += 6;
        } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
          return std::nullopt;
        } else {
          out.push_back(*unit);
        }
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

TEST(JsonWriter, ReadsBackAsTheTextOrTheBytesValues) {
  const struct {
    const char* what;
    std::string text;
    CodePoints expected;
  } cases[] = {
      {"empty", "", {}},
      {"plain ASCII", "Port is busy", {'P', 'o', 'r', 't', ' ', 'i', 's', ' ', 'b', 'u', 's', 'y'}},
      {"quote and backslash", "a\"b\\c", {'a', '"', 'b', '\\', 'c'}},
      {"line breaks and tab", "x\n y\r\tz", {'x', '\n', ' ', 'y', '\r', '\t', 'z'}},
      {"control characters and DEL", std::string("\x00\x01\x1f\x7f", 4), {0x00, 0x01, 0x1F, 0x7F}},
      {"two-byte UTF-8", "caf\xc3\xa9", {'c', 'a', 'f', 0xE9}},
      {"three-byte UTF-8", "\xe2\x82\xac" "5", {0x20AC, '5'}},
      {"four-byte UTF-8 (a surrogate pair)", "\xf0\x9f\x98\x80", {0x1F600}},
      {"a lone high byte", "N\xff" "k", {'N', 0xFF, 'k'}},
      {"a model name of raw bytes", "\x80\x81\xfe", {0x80, 0x81, 0xFE}},
      {"a cut-off sequence", "\xc3", {0xC3}},
      {"a cut-off sequence before ASCII", "\xe2\x82" "A", {0xE2, 0x82, 'A'}},
      {"an overlong slash", "\xc0\xaf", {0xC0, 0xAF}},
      {"a surrogate in UTF-8", "\xed\xa0\x80", {0xED, 0xA0, 0x80}},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", {0xF4, 0x90, 0x80, 0x80}},
      {"a stray continuation byte", "\xa9", {0xA9}},
  };
  for (const auto& c : cases) {
    const std::string json = JsonString(c.text);
    const auto read = ReadJsonString(json);
    ASSERT_TRUE(read.has_value()) << c.what << ": " << json;
    EXPECT_EQ(*read, c.expected) << c.what << ": " << json;
  }
}

TEST(JsonWriter, EverySingleByteReadsBackAsItsValue) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text(1, static_cast<char>(byte));
    const auto read = ReadJsonString(JsonString(text));
    ASSERT_TRUE(read.has_value()) << byte;
    EXPECT_EQ(*read, CodePoints{static_cast<std::uint32_t>(byte)}) << byte;
  }
}

TEST(JsonWriter, AppendsAfterWhatIsThere) {
  std::string out = "{\"text\":";
  AppendJsonString(out, "a\"b");
  EXPECT_EQ(out, "{\"text\":\"a\\\"b\"");
}

}  // namespace
}  // namespace velkano
