#pragma once
// velkano.exe's arguments: [--log FILE] [--metrics FILE] [CATALOGUE]. The catalogue file
// replaces the carried one (dropped on the program, or named in a shortcut); the log gets
// one record per phone, as velkano-cli's --log; the metrics file is the station's live
// Prometheus metrics, as velkano-cli's --metrics.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velkano::ui {

// What the arguments ask for; "" where an argument is not given.
struct ProgramArguments {
  std::string logPath;
  std::string metricsPath;
  std::string catalogPath;
};

// Parses the arguments after the program's name. False with the message for the error
// box when they cannot be used.
bool ParseProgramArguments(const std::vector<std::string>& words, ProgramArguments& arguments, std::string& message);

// Reads the program's own arguments, and reads and checks the catalogue file named, if
// any. False, after a box titled "Error" has said what was wrong, when they cannot be
// used. Without a catalogue argument it reads no file.
bool TakeProgramArguments();

// The catalogue bytes to load at start-up: the file's, or the carried ones.
std::span<const std::uint8_t> CatalogToLoad();

// Where those bytes came from: the file's name as given, or "carried".
const char* CatalogName();

// The catalogue file named, or "" for the carried catalogue.
const std::string& CatalogPath();

// The log file named by --log, or "" for none.
const std::string& LogPath();

// The metrics file named by --metrics, or "" for none.
const std::string& MetricsPath();

}  // namespace velkano::ui
