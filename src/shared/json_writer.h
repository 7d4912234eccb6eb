#pragma once
// Text as a JSON string, the one way every program here writes one. The output is plain
// printable ASCII whatever the input holds:
// - '"' and '\' are escaped, control characters and 0x7F become \b \f \n \r \t or \u00XX;
// - well-formed UTF-8 (a path, a system message) becomes \uXXXX of its characters
//   (a surrogate pair above U+FFFF), so a reader gets the same text back;
// - any other byte of 0x80 and above (a phone's model name is raw bytes) becomes \u00XX
//   on its own, so a reader gets the byte's value as one character.
#include <string>
#include <string_view>

namespace velkano {

// The JSON string for text, quotes included.
std::string JsonString(std::string_view text);
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace velkano
