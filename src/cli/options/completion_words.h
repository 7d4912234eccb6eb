#pragma once
// What bash completion may offer next, read from the option table, so that the completion
// script names no command or option of its own: `velkano-cli --completion-words [WORD]...`.
#include <span>
#include <string>

namespace velkano::cli {

// After the command words typed (none: the start of the line; "help" and a topic too), one
// a line: the commands or subcommands that may follow, the options the command takes
// (before any command: the global ones), each form with the name of its value ("-p PORT",
// "--port PORT", "--loop"), and the name of the command's operands alone ("MANIFEST").
// Words that name no command give nothing.
std::string CompletionWords(std::span<const std::string> typed);

}  // namespace velkano::cli
