#include "shared/json_writer.h"

#include <cstdint>

namespace velkano {

namespace {

void AppendEscape(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// The character a well-formed UTF-8 sequence at the start of bytes encodes, and its
// length; length 0 when the bytes there are no such sequence (stray continuation byte,
// cut-off sequence, overlong form, surrogate, beyond U+10FFFF).
std::uint32_t DecodeUtf8(std::string_view bytes, std::size_t& length) {
  length = 0;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t need = 0;
  std::uint32_t cp = 0, minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, cp = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, cp = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < need + 1) return 0;
  for (std::size_t i = 1; i <= need; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  length = need + 1;
  return cp;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      if (byte == '"' || byte == '\\') out += '\\';
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    switch (byte) {
      case '\b': out += "\\b"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      default: break;
    }
    std::size_t length = 0;
    const std::uint32_t cp = byte >= 0x80 ? DecodeUtf8(text.substr(i), length) : 0;
    if (length == 0) {  // a control character, 0x7F, or a byte that is not UTF-8
      AppendEscape(out, byte);
      ++i;
    } else if (cp < 0x10000) {
      AppendEscape(out, cp);
      i += length;
    } else {
      AppendEscape(out, 0xD800 + ((cp - 0x10000) >> 10));
      AppendEscape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
      i += length;
    }
  }
  out += '"';
}

std::string JsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendJsonString(out, text);
  return out;
}

}  // namespace velkano
