#pragma once
// velkano-cli's commands and options as data: the one table the parser reads, the help
// texts are made from, and a generator of bash completion or manual pages can walk.
// A command is added with a row in Commands() and its options' rows in Options() (or its
// bit in the commands of options it shares).
#include <span>
#include <string>
#include <string_view>

#include "cli/options/cli_options.h"

namespace velkano::cli {

// A set of commands, one bit each.
using CommandSet = unsigned;
constexpr CommandSet On(Command command) { return 1u << static_cast<unsigned>(command); }
template <typename... More>
constexpr CommandSet On(Command command, More... more) {
  return On(command) | On(more...);
}

struct OptionSpec {
  char shortName;              // 'p' for -p; 0: none
  std::string_view longName;   // "port" for --port
  std::string_view valueName;  // "PORT"; empty: a switch
  std::string_view help;       // one line: what it does
  std::string_view more;       // further sentences for --help and a manual page; may be empty
  CommandSet commands;         // the commands that take it
  bool global = false;         // may also come before the command word (--help lists it so)
  bool repeats = false;        // may be given more than once, each a value of its own
  // Puts value (empty for a switch) into options; false with the reason in error.
  bool (*take)(Options& options, const std::string& value, std::string& error) = nullptr;
};

struct CommandSpec {
  Command command;
  std::string_view name;         // as typed: "flash", "catalog build"
  std::string_view synopsis;     // after the name on its usage line(s); lines after the first start with "\n"
  std::string_view summary;      // one line, for the overview and completion
  std::string_view operandName;  // "MANIFEST", "FILE"; empty: takes none
  int minOperands = 0;
  int maxOperands = 0;           // -1: any number
  std::string_view description;  // its --help between the usage line and the options
  std::string_view notes;        // its --help after the options
  // The rules between its options once all are read; false with the reason in error.
  bool (*check)(Options& options, std::string& error) = nullptr;
};

std::span<const OptionSpec> AllOptions();
std::span<const CommandSpec> AllCommands();

// The table row of a command (Help and Version have none: nullptr).
const CommandSpec* SpecOf(Command command);
// "--port" / "-p, --port" as the option is named in messages and in help.
std::string LongForm(const OptionSpec& option);
std::string NamesForm(const OptionSpec& option);

}  // namespace velkano::cli
