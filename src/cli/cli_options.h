#pragma once
// The command line of velkano-cli.
#include <optional>
#include <string>

namespace velkano::cli {

enum class Command { Help, Flash, Packs, Ports };

struct Options {
  Command command = Command::Help;
  std::string port;
  int pack = 0;
  int count = 1;       // phones to flash; 0 with loop
  bool loop = false;   // until interrupted
  bool json = false;
  std::string catalog;  // a catalogue file to use instead of the carried one
};

// Parses argv; on bad usage returns nothing and puts the reason in error.
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error);

extern const char* const kUsage;

}  // namespace velkano::cli
