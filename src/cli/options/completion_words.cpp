#include "cli/options/completion_words.h"

#include <set>
#include <string_view>

#include "cli/options/option_table.h"

namespace velkano::cli {

namespace {

// Lines in the order added, each once (several rows share a name, such as --json).
class Lines {
 public:
  void Add(std::string line) {
    if (seen_.insert(line).second) text_ += line + "\n";
  }
  // "-p PORT" and "--port PORT"; a switch by its names alone.
  void AddForms(const OptionSpec& option) {
    std::string value;  // built by appending: GCC 12 sees a false overlap in "-" + c + value
    if (!option.valueName.empty()) value.append(" ").append(option.valueName);
    if (option.shortName != 0) Add(std::string(1, '-').append(1, option.shortName).append(value));
    Add(LongForm(option).append(value));
  }
  // The next word of each command whose name continues prefix ("": the one-word
  // commands; "catalog ": its subcommands).
  void AddCommandWords(const std::string& prefix) {
    for (const CommandSpec& commandRow : AllCommands()) {
      std::string_view name = commandRow.name;
      if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
      name.remove_prefix(prefix.size());
      if (name.find(' ') == std::string_view::npos) Add(std::string(name));
    }
  }
  std::string Text() const { return text_; }

 private:
  std::string text_;
  std::set<std::string> seen_;
};

}  // namespace

std::string CompletionWords(std::span<const std::string> typed) {
  Lines lines;
  if (typed.empty()) {
    lines.AddCommandWords("");
    lines.Add("help");
    lines.Add("version");
    for (const OptionSpec& option : AllOptions())
      if (option.global) lines.AddForms(option);
    return lines.Text();
  }
  if (typed.front() == "help") {  // help [COMMAND [SUBCOMMAND]]
    if (typed.size() == 1) lines.AddCommandWords("");
    else if (typed.size() == 2) lines.AddCommandWords(typed[1] + " ");
    return lines.Text();
  }
  std::string name;
  for (const std::string& word : typed) name += (name.empty() ? "" : " ") + word;
  for (const CommandSpec& commandRow : AllCommands()) {
    if (commandRow.name != name) continue;
    lines.AddCommandWords(name + " ");
    for (const OptionSpec& option : AllOptions())
      if ((option.commands & On(commandRow.command)) != 0) lines.AddForms(option);
    if (!commandRow.operandName.empty()) lines.Add(std::string(commandRow.operandName));
  }
  return lines.Text();
}

}  // namespace velkano::cli
