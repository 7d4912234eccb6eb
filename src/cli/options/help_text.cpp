/*
 * Builds velkano-cli's help texts from the command and option tables. HelpText picks the overview
 * (for Help and Version), the catalog group's overview, or one command's page. Each of these joins
 * usage lines from UsageLines, option lines from OptionLines and prose wrapped by Wrapped to at
 * most kHelpWidth characters. The overview ends with the exit-status list from ExitStatusList and
 * a note on which code wins.
 */
#include "cli/options/help_text.h"

#include <algorithm>

#include "cli/options/exit_status.h"
#include "cli/options/option_table.h"

namespace velkano::cli {

namespace {

// Help lines are at most this wide; an option's text starts at this column.
constexpr std::size_t kHelpWidth = 90;
// Option names are padded to this column; names too wide for it get a line of their own.
constexpr std::size_t kOptionTextColumn = 28;

// text wrapped at word boundaries into lines of at most kHelpWidth, each after indent
// (the first after whatever already stands on the line, up to column).
std::string Wrapped(std::string_view text, std::size_t column) {
  // Words are split on single spaces, and empty words from runs of spaces are dropped. A word
  // longer than the width still stays whole on its own line. With column 28, a line of 60
  // characters and a word of 3: 28 + 60 + 1 + 3 = 92 > 90, so the word starts a new line indented
  // 28 spaces.
  std::string out, line;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t space = text.find(' ', start);
    const std::string_view word = text.substr(start, space == std::string_view::npos ? text.size() - start : space - start);
    start = space == std::string_view::npos ? text.size() : space + 1;
    if (word.empty()) continue;
    if (!line.empty() && column + line.size() + 1 + word.size() > kHelpWidth) {
      out += line;
      out += '\n';
      out.append(column, ' ');
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  return out + line + "\n";
}

// "  -p, --port PORT          the serial port ..." for each option the command takes.
std::string OptionLines(CommandSet commands, bool globalOnly) {
  std::string out;
  for (const OptionSpec& option : AllOptions()) {
    // With globalOnly, only global options are listed; otherwise, each option that takes any
    // command in commands.
    if ((option.commands & commands) == 0 && !(globalOnly && option.global)) continue;
    if (globalOnly && !option.global) continue;
    std::string names = "  ";
    names += NamesForm(option);
    if (!option.valueName.empty()) names.append(" ").append(option.valueName);
    // "  -p, --port PORT" is 17 characters: 17 + 2 ≤ 28, so it is padded with 11 spaces to column
    // 28. Names of 27 characters would leave under two spaces of gap, so they end the line and the
    // text starts 28 spaces into the next.
    if (names.size() + 2 > kOptionTextColumn) names += '\n';
    names.append(kOptionTextColumn - (names.back() == '\n' ? 0 : names.size()), ' ');
    std::string text(option.help);
    if (!option.more.empty()) text.append(". ").append(option.more);
    // In the overview, a global option that also belongs to commands lists their names in
    // parentheses; --help is left out.
    if (globalOnly && option.commands != 0 && option.longName != "help") {
      std::string with;
      for (const CommandSpec& commandRow : AllCommands())
        if ((option.commands & On(commandRow.command)) != 0) with += (with.empty() ? "" : ", ") + std::string(commandRow.name);
      text.append(" (").append(with).append(")");
    }
    out += names + Wrapped(text, kOptionTextColumn);
  }
  return out;
}

// "usage: velkano-cli flash --port ..." with the synopsis's further lines aligned.
std::string UsageLines(const CommandSpec& commandRow, const char* lead) {
  std::string out(lead);
  out.append("velkano-cli ").append(commandRow.name).append(" ");
  // Further synopsis lines start under the first character of the synopsis.
  const std::size_t indent = out.size();
  for (const char c : commandRow.synopsis) {
    out += c;
    if (c == '\n') out.append(indent, ' ');
  }
  return out + "\n";
}

const char* const kExitStatusTail =
    "A failure code (1, 5, 6, 7, 9, 3) wins over 4: the run stopped at the phone that failed;\n"
    "with --keep-going the first failed phone's code.\n";

std::string Overview() {
  std::string out;
  const char* lead = "Usage: ";
  for (const CommandSpec& commandRow : AllCommands()) {
    // The catalog group's row is skipped, since its subcommands each have their own usage line.
    if (commandRow.command == Command::Catalog) continue;  // its subcommands have the lines
    out += UsageLines(commandRow, lead);
    lead = "  or:  ";
  }
  out.append(lead).append("velkano-cli help [COMMAND] | COMMAND --help | --version\n\n");
  std::size_t width = 0;
  // The longest one-word command name sets the column, and each summary starts two spaces after
  // it.
  for (const CommandSpec& commandRow : AllCommands())
    if (commandRow.name.find(' ') == std::string_view::npos) width = std::max(width, commandRow.name.size());
  for (const CommandSpec& commandRow : AllCommands()) {
    if (commandRow.name.find(' ') != std::string_view::npos) continue;
    std::string name("  ");
    name.append(commandRow.name).append(width + 2 - commandRow.name.size(), ' ');
    out += name + Wrapped(commandRow.summary, name.size());
  }
  out += "velkano-cli help COMMAND (or COMMAND --help) says more of each.\n";
  out.append("\nOptions:\n").append(OptionLines(0, true)).append("\nExit status:\n").append(ExitStatusList()).append(kExitStatusTail);
  return out;
}

std::string CatalogOverview() {
  std::string out;
  const char* lead = "usage: ";
  for (const CommandSpec& commandRow : AllCommands()) {
    if (!commandRow.name.starts_with("catalog ")) continue;
    out += UsageLines(commandRow, lead);
    lead = "  or:  ";
  }
  out += "\n";
  // The action is the text after the first space: "catalog sign" gives "sign".
  const auto actionOf = [](const CommandSpec& row) { return std::string(row.name.substr(row.name.find(' ') + 1)); };
  std::size_t width = 0;
  for (const CommandSpec& commandRow : AllCommands())
    if (commandRow.name.starts_with("catalog ")) width = std::max(width, actionOf(commandRow).size() + 2);
  for (const CommandSpec& commandRow : AllCommands()) {
    if (!commandRow.name.starts_with("catalog ")) continue;
    const std::string action = actionOf(commandRow);
    out.append("  ").append(action).append(width - action.size(), ' ').append(commandRow.summary);
    out.append(" (velkano-cli help ").append(commandRow.name).append(")\n");
  }
  return out + "\nOptions:\n" + OptionLines(On(Command::Catalog), false);
}

}  // namespace

std::string HelpText(Command topic) {
  if (topic == Command::Help || topic == Command::Version) return Overview();
  if (topic == Command::Catalog) return CatalogOverview();
  // Topics other than Help, Version and Catalog must have a row: SpecOf's result is dereferenced
  // unchecked.
  const CommandSpec& commandRow = *SpecOf(topic);
  std::string out = UsageLines(commandRow, "usage: ") + "\n";
  if (!commandRow.description.empty()) out.append(commandRow.description).append("\n");
  out += "Options:\n";
  out += OptionLines(On(topic), false);
  out += "A value follows its option as the next word or after '=', or is joined to a short one.\n";
  if (!commandRow.notes.empty()) out.append("\n").append(commandRow.notes);
  return out;
}

}  // namespace velkano::cli
