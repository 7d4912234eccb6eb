#pragma once
// What a console is: its size in characters, and whether it takes the
// terminal's escape sequences (colour, cursor moves).
#include <cstdio>
#include <optional>

namespace velkano {

struct ScreenSize {
  int columns = 0;
  int rows = 0;
};

// The size of the terminal stream writes to; none when it is not a terminal (or says none).
std::optional<ScreenSize> ScreenSizeOf(std::FILE* stream);

// Makes stream's console take escape sequences where it can (the virtual-terminal mode of
// a Windows console); false when it cannot, and the program then writes none to it.
bool EnableEscapes(std::FILE* stream);

}  // namespace velkano
