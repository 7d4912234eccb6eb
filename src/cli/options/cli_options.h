#pragma once
// The command line of velkano-cli.
#include <optional>
#include <string>
#include <vector>

namespace velkano::cli {

enum class Command { Help, Version, Flash, Packs, Ports, Report };

// A --port: the port, and its own pack (PORT@PACK) or 0 for --pack's.
struct PortGiven {
  std::string name;
  int pack = 0;
};

struct Options {
  Command command = Command::Help;
  Command helpOn = Command::Help;  // with Help: the command whose help is asked for
  bool bare = false;               // no arguments at all (usage, as bad usage)
  std::vector<PortGiven> ports;  // --port, each a station of its own, none twice
  int pack = 0;                  // --pack: the pack of every port given without one
  int count = 1;       // phones to flash; 0 with loop
  bool loop = false;   // until interrupted
  bool json = false;
  std::string logPath;  // --log: one JSON line per phone appended here
  std::string catalog;  // a catalogue file to use instead of the carried one
  int giveUpAfterS = 0;  // --give-up-after: the longest wait for the phone, in seconds; 0: none
};

// Parses argv: "--option value" and "--option=value", -p for --port, -n for --count,
// "COMMAND --help" and "help COMMAND". A flash's every port has a pack from 1 to 32 (its
// own, or --pack's). On bad usage returns nothing and puts a one-line
// reason in error.
// The pack of a port: its own, else --pack's.
inline int PackOf(const PortGiven& port, const Options& options) { return port.pack != 0 ? port.pack : options.pack; }

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error);

}  // namespace velkano::cli
