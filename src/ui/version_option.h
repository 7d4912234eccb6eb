#pragma once
// velkano.exe --version.
namespace velkano::ui {

// True when the command line asks for the version.
bool AsksForVersion(const char* commandLine);
// Writes "Velkano <version>" to the console or pipe the program was started from, or shows
// it in a box when there is none.
void ShowVersion();

}  // namespace velkano::ui
