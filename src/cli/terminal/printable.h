#pragma once
// Text from outside (a phone's model name, a system message) made safe for a terminal:
// control characters, C1 controls and bytes that are not UTF-8 become \xNN, so that no
// byte of it can move the cursor or switch the terminal's mode.
#include <string>
#include <string_view>

namespace velkano::cli {

std::string Printable(std::string_view text);
// The same for a text of several lines: its line ends stay.
std::string PrintableLines(std::string_view text);

}  // namespace velkano::cli
