#pragma once
// velkano.exe's one optional argument: a catalogue file to use instead of the carried
// one (dropped on the program, or named in a shortcut).
#include <cstdint>
#include <span>

namespace velkano::ui {

// Reads and checks the file named on the command line, if any. False, after a box titled
// "Error" has named the file and the reason, when it cannot be used. Without an argument
// it reads no file.
bool TakeCatalogArgument();

// The catalogue bytes to load at the dialog's set-up: the file's, or the carried ones.
std::span<const std::uint8_t> CatalogToLoad();

// Where those bytes came from: the file's name as given, or "carried".
const char* CatalogName();

}  // namespace velkano::ui
