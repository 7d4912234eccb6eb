#include "ui/program_arguments.h"

#include <windows.h>

#include <cstdlib>
#include <string_view>
#include <string>
#include <vector>

#include "carried/carried_data.h"
#include "catalog/catalog_file.h"

namespace velkano::ui {

namespace {
// Kept for the life of the process: the catalogue points into them.
ProgramArguments Arguments;
std::vector<std::uint8_t> FileBytes;

constexpr std::string_view kLogOption = "--log";
}  // namespace

bool ParseProgramArguments(const std::vector<std::string>& words, ProgramArguments& arguments, std::string& message) {
  std::vector<std::string> catalogues;
  bool logGiven = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    std::string path;
    if (word == kLogOption) {
      if (i + 1 == words.size()) {
        message = "Velkano's --log needs the name of a log file.";
        return false;
      }
      path = words[++i];
    } else if (word.rfind(std::string(kLogOption) + "=", 0) == 0) {
      path = word.substr(kLogOption.size() + 1);
    } else {
      catalogues.push_back(word);
      continue;
    }
    if (logGiven) {
      message = "Velkano takes one --log file.";
      return false;
    }
    if (path.empty()) {
      message = "Velkano's --log needs the name of a log file.";
      return false;
    }
    logGiven = true;
    arguments.logPath = path;
  }
  if (catalogues.size() > 1) {
    message = "Velkano takes one argument, a catalogue file (and --log FILE); it was given " +
              std::to_string(catalogues.size()) + ".";
    return false;
  }
  if (!catalogues.empty()) arguments.catalogPath = catalogues.front();
  return true;
}

std::vector<std::string> ProgramWords() {
  return std::vector<std::string>(__argv + (__argc > 0 ? 1 : 0), __argv + __argc);
}

bool TakeProgramArguments() {
  const std::vector<std::string> words = ProgramWords();
  std::string message;
  if (ParseProgramArguments(words, Arguments, message)) {
    if (Arguments.catalogPath.empty()) return true;
    std::string reason;
    if (ReadCatalogFile(Arguments.catalogPath, FileBytes, reason)) return true;
    message = "The catalogue file " + Arguments.catalogPath + " cannot be used:\n" + reason;
  }
  MessageBoxA(nullptr, message.c_str(), "Error", MB_OK | MB_ICONERROR);
  return false;
}

std::span<const std::uint8_t> CatalogToLoad() {
  return Arguments.catalogPath.empty() ? CarriedCatalog() : std::span<const std::uint8_t>(FileBytes);
}

const char* CatalogName() { return Arguments.catalogPath.empty() ? "carried" : Arguments.catalogPath.c_str(); }

const std::string& CatalogPath() { return Arguments.catalogPath; }

const std::string& LogPath() { return Arguments.logPath; }

}  // namespace velkano::ui
