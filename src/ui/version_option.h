#pragma once
// velkano.exe --version.
#include <string>
#include <vector>

namespace velkano::ui {

// True when one of the arguments (after the program's name) is --version itself; a path
// that holds the word (C:\cats\--version-2\site.bin) is a catalogue.
bool AsksForVersion(const std::vector<std::string>& words);
// Writes "Velkano <version>" to the console or pipe the program was started from, or shows
// it in a box when there is none.
void ShowVersion();

}  // namespace velkano::ui
