// velkano-cli's command line: the input, split at zero bytes, is the argument list after
// the program name. Whatever the words, the parser either gives options that keep the
// table's rules or one usage error of one line; the help it points at can be made.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/options/cli_options.h"
#include "cli/options/completion_words.h"
#include "cli/options/help_text.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velkano::cli;
  std::vector<std::string> words{"velkano-cli"};
  std::string word;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (size > 0) words.push_back(word);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  UsageError error;
  const auto options = ParseOptions(static_cast<int>(words.size()), argv.data(), error);
  if (!options) {
    // One line of reason (outside bytes escaped), then the pointer to the help.
    const std::string text = UsageErrorText(error);
    Require(!error.reason.empty());
    const std::size_t lineEnd = text.find('\n');
    Require(std::count(text.begin(), text.end(), '\n') == 2 && text.back() == '\n');
    Require(text.compare(lineEnd + 1, 16, "see velkano-cli ") == 0);
    return 0;
  }
  if (options->command == Command::Help) Require(!HelpText(options->helpOn).empty());
  if (options->command == Command::CompletionWords) {
    // Whatever was typed: lines of words, none empty.
    const std::string words = CompletionWords(options->operands);
    Require(words.find("\n\n") == std::string::npos && (words.empty() || (words.front() != '\n' && words.back() == '\n')));
  }
  if (options->command == Command::Flash) {
    Require(!options->ports.empty());
    for (const PortGiven& port : options->ports) Require(PackOf(port, *options) >= 1 && PackOf(port, *options) <= 32);
    Require(options->loop ? options->count == 0 : options->count >= 1);
    for (std::size_t i = 0; i < options->ports.size(); ++i)
      for (std::size_t j = i + 1; j < options->ports.size(); ++j) Require(options->ports[i].name != options->ports[j].name);
  }
  if (options->command == Command::CatalogBuild) Require(options->operands.size() == 1 && !options->output.empty());
  if (options->command == Command::CatalogCheck) Require(options->operands.size() == 1);
  return 0;
}
