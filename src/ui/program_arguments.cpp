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

// The options naming a file: --log FILE, --metrics FILE (also --log=FILE), each once.
struct FileOption {
  std::string_view name;
  const char* what;  // "a log file"
  std::string ProgramArguments::*path;
};
constexpr FileOption kFileOptions[] = {
    {"--log", "a log file", &ProgramArguments::logPath},
    {"--metrics", "a metrics file", &ProgramArguments::metricsPath},
};
}  // namespace

bool ParseProgramArguments(const std::vector<std::string>& words, ProgramArguments& arguments, std::string& message) {
  std::vector<std::string> catalogues;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const FileOption* option = nullptr;
    std::string path;
    for (const FileOption& o : kFileOptions) {
      if (word == o.name) {
        option = &o;
        if (i + 1 == words.size()) {
          message = "Velkano's " + std::string(o.name) + " needs the name of " + o.what + ".";
          return false;
        }
        path = words[++i];
      } else if (word.rfind(std::string(o.name) + "=", 0) == 0) {
        option = &o;
        path = word.substr(o.name.size() + 1);
      }
      if (option != nullptr) break;
    }
    if (option == nullptr) {
      catalogues.push_back(word);
      continue;
    }
    if (!(arguments.*option->path).empty()) {
      message = "Velkano takes one " + std::string(option->name) + " file.";
      return false;
    }
    if (path.empty()) {
      message = "Velkano's " + std::string(option->name) + " needs the name of " + option->what + ".";
      return false;
    }
    arguments.*option->path = path;
  }
  if (catalogues.size() > 1) {
    message = "Velkano takes one argument, a catalogue file (and --log FILE, --metrics FILE); it was given " +
              std::to_string(catalogues.size()) + ".";
    return false;
  }
  if (!catalogues.empty()) arguments.catalogPath = catalogues.front();
  return true;
}

bool TakeProgramArguments() {
  const std::vector<std::string> words(__argv + (__argc > 0 ? 1 : 0), __argv + __argc);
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

const std::string& MetricsPath() { return Arguments.metricsPath; }

}  // namespace velkano::ui
