/*
 * Parses velkano-cli's argv against the command and option tables into an Options. A Parser walks
 * the words with the index at_: global options first, then the command word (a second word after
 * "catalog"), then that command's options and operands to the end, where "--" turns every later
 * word into an operand. Each option word goes through ReadOption to Apply, which looks the option
 * up with Find, counts it in given_, reads its value and hands it to the row's take. Any failure
 * stores a reason and the command's name in the caller's UsageError and yields nothing. --help,
 * --completion-words and --version stop the reading through done_, and Finish then applies the
 * operand counts and the command's own check.
 */
#include "cli/options/cli_options.h"

#include <map>
#include <vector>
#include <string_view>

#include "cli/options/nearest_name.h"
#include "cli/options/option_table.h"
#include "cli/terminal/printable.h"

namespace velkano::cli {

namespace {

// The commands typed as one word, and the catalog subcommands after "catalog".
std::optional<Command> CommandNamed(std::string_view name) {
  // The first row whose name is exactly equal wins, so a subcommand is found only by its full
  // two-word name, such as "catalog build".
  for (const CommandSpec& commandRow : AllCommands())
    if (commandRow.name == name) return commandRow.command;
  return std::nullopt;
}

// The map is built once, on the first call; a command with no row gets the static empty string, so
// the returned reference stays valid either way.
const std::string& NameOf(Command command) {
  static const std::map<Command, std::string> names = [] {
    std::map<Command, std::string> all;
    for (const CommandSpec& commandRow : AllCommands()) all[commandRow.command] = std::string(commandRow.name);
    return all;
  }();
  static const std::string none;
  const auto found = names.find(command);
  return found == names.end() ? none : found->second;
}

// The option named so (shortName, else longName without "--"), for this command (none:
// any command's).
const OptionSpec* Find(std::string_view longName, char shortName, std::optional<Command> command) {
  // With shortName set, only the letter is compared and longName is ignored. With a command, the
  // first row of that name that takes the command is returned, and nullptr if none does. Without
  // one, the first row of that name is returned.
  const OptionSpec* named = nullptr;
  for (const OptionSpec& option : AllOptions()) {
    // An empty longName matches nothing, so a bare "--" read before the command ends as "unknown
    // option '--'".
    const bool same = shortName != 0 ? option.shortName == shortName : !longName.empty() && option.longName == longName;
    if (!same) continue;
    if (!command || (option.commands & On(*command)) != 0) return &option;
    if (named == nullptr) named = &option;
  }
  return command ? nullptr : named;
}

// "; did you mean 'flash'?" when one of names is near typed; "" when none is.
std::string DidYouMean(std::string_view typed, const std::vector<std::string>& names, const std::string& before = "") {
  // before goes ahead of the suggestion, so "prot" with before "--" gives "; did you mean
  // '--port'?" when NearestName finds port close enough.
  const std::string nearest = NearestName(typed, names);
  return nearest.empty() ? "" : "; did you mean '" + before + nearest + "'?";
}

// The words that may follow "velkano-cli" (prefix ""), or "catalog " (prefix "catalog ").
std::vector<std::string> CommandWords(std::string_view prefix) {
  // With prefix "" the list starts with help and version. Names that still hold a space after the
  // prefix are skipped, so "catalog" is offered at the top level and build, check and so on only
  // after "catalog ".
  std::vector<std::string> words;
  if (prefix.empty()) words = {"help", "version"};
  for (const CommandSpec& commandRow : AllCommands()) {
    const std::string_view name = commandRow.name;
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = name.substr(prefix.size());
    if (!rest.empty() && rest.find(' ') == std::string_view::npos) words.emplace_back(rest);
  }
  return words;
}

// The long names (without "--") a command takes; none: the global ones.
std::vector<std::string> LongNames(std::optional<Command> command) {
  // These are the names offered as suggestions after an unknown long option.
  std::vector<std::string> names;
  for (const OptionSpec& option : AllOptions())
    if (command ? (option.commands & On(*command)) != 0 : option.global) names.emplace_back(option.longName);
  return names;
}

class Parser {
 public:
  // argv[0], the program name, is dropped. error_ is a reference to the caller's UsageError.
  Parser(int argc, char** argv, UsageError& error) : args_(argv + 1, argv + argc), error_(error) {}

  std::optional<Options> Parse() {
    // No arguments at all: command stays Help with bare set, and main prints the overview to
    // stderr with the usage exit status.
    if (args_.empty()) {
      options_.bare = true;
      return options_;
    }
    // Global options before the command word.
    while (at_ < args_.size() && IsOption(args_[at_])) {
      // No command is given here, so Apply accepts only global options.
      if (!ReadOption(std::nullopt)) return std::nullopt;
      if (done_) return Finish();
    }
    // Only options were given, for example "velkano-cli -q".
    if (at_ == args_.size()) return Fail("a command is missing");
    const std::string word = args_[at_++];
    if (word == "help") return Help();
    if (word == "version") {
      options_.command = Command::Version;
      return NoMoreArguments("version");
    }
    std::optional<Command> command = CommandNamed(word);
    // A single quoted word such as "catalog build" would match the subcommand's row; refusing
    // words with a space makes a subcommand reachable only as two words.
    if (!command || word.find(' ') != std::string::npos)
      return Fail("unknown command '" + word + "'" + DidYouMean(word, CommandWords("")));
    if (*command == Command::Catalog) {
      command_ = Command::Catalog;
      if (at_ == args_.size()) return Fail("catalog needs 'build', 'check', 'keygen' or 'sign'");
      const std::string action = args_[at_++];
      // "catalog --help" and "catalog help" give the catalog group's own overview.
      if (action == "--help" || action == "-h" || action == "help") return HelpOn(Command::Catalog);
      command = CommandNamed("catalog " + action);
      if (!command) return Fail("unknown catalog action '" + action + "'" + DidYouMean(action, CommandWords("catalog ")));
    }
    // command_ is set first so that any Fail from here on names this command for --help. Global
    // options read before the command are checked against it only now, through given_.
    command_ = *command;
    options_.command = *command;
    for (const auto& given : given_) {
      if ((given.first->commands & On(*command)) == 0)
        return Fail(LongForm(*given.first) + " does not go with " + NameOf(*command));
    }
    bool operandsOnly = false;
    while (at_ < args_.size()) {
      const std::string& arg = args_[at_];
      // After "--", every word is an operand, even one starting with '-' or another "--".
      if (!operandsOnly && arg == "--") {
        operandsOnly = true;
        ++at_;
      } else if (!operandsOnly && IsOption(arg)) {
        if (!ReadOption(command_)) return std::nullopt;
        if (done_) return Finish();
      } else {
        if (!TakeOperand(arg)) return std::nullopt;
        ++at_;
      }
    }
    return Finish();
  }

 private:
  // A lone "-" is not an option and becomes an operand.
  static bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

  std::optional<Options> Fail(std::string reason) {
    error_.reason = std::move(reason);
    // Before the command is known, the command is empty and the error points to the overview's
    // --help.
    error_.command = command_ ? NameOf(*command_) : "";
    return std::nullopt;
  }

  std::optional<Options> NoMoreArguments(const std::string& what) {
    // For example "velkano-cli version x" fails on 'x'.
    if (at_ < args_.size()) return Fail(what + " takes no arguments, not '" + args_[at_] + "'");
    return options_;
  }

  std::optional<Options> HelpOn(Command topic) {
    options_.command = Command::Help;
    options_.helpOn = topic;
    return options_;
  }

  // help [COMMAND [SUBCOMMAND]]
  std::optional<Options> Help() {
    if (at_ == args_.size()) return HelpOn(Command::Help);
    std::string topic = args_[at_++];
    // "help catalog build" joins the two words into the subcommand's name, while "help catalog"
    // alone asks for the group.
    if (topic == "catalog" && at_ < args_.size()) topic += " " + args_[at_++];
    const auto command = CommandNamed(topic);
    if (!command) {
      std::vector<std::string> topics = CommandWords("");
      // help and version are not help topics, so they are never suggested.
      std::erase_if(topics, [](const std::string& t) { return t == "help" || t == "version"; });
      return Fail("no help on '" + topic + "'" + DidYouMean(topic, topics));
    }
    // Only one topic: "help flash ports" fails on 'ports'.
    if (at_ < args_.size()) return Fail("help takes one command, not '" + args_[at_] + "' too");
    return HelpOn(*command);
  }

  // The rules between the options, once the command line has been read.
  std::optional<Options> Finish() {
    // These never reach the operand counts or the command checks below.
    if (options_.command == Command::Help || options_.command == Command::Version ||
        options_.command == Command::CompletionWords)
      return options_;
    const CommandSpec* commandRow = SpecOf(options_.command);
    if (commandRow == nullptr) return Fail("a command is missing");
    // main reads operands.front() for catalog build, check and sign, so their rows' minOperands is
    // what keeps that read in range.
    if (static_cast<int>(options_.operands.size()) < commandRow->minOperands)
      return Fail(std::string(commandRow->name) + " needs a " + std::string(commandRow->operandName));
    std::string reason;
    if (commandRow->check != nullptr && !commandRow->check(options_, reason)) return Fail(reason);
    return options_;
  }

  bool TakeOperand(const std::string& arg) {
    // command_ is always set here: operands are only taken after the command word.
    const CommandSpec* commandRow = SpecOf(*command_);
    const int taken = static_cast<int>(options_.operands.size());
    // A negative maxOperands means there is no limit. With a maximum of 1, a second operand fails
    // as an extra argument.
    if (commandRow->maxOperands >= 0 && taken >= commandRow->maxOperands) {
      Fail("extra argument '" + arg + "'");
      return false;
    }
    options_.operands.push_back(arg);
    return true;
  }

  // One option word at at_ (and the value after it when it takes one); a word of short
  // switches is read one by one, and a short option's value may be attached ("-n3").
  bool ReadOption(std::optional<Command> command) {
    const std::string arg = args_[at_++];
    // "--log=x.json" gives the name "log" and the joined value "x.json"; "--log=" gives an empty
    // joined value, which is refused later as an empty value.
    if (arg.compare(0, 2, "--") == 0) {
      const auto eq = arg.find('=');
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      std::optional<std::string> joined;
      if (eq != std::string::npos) joined = arg.substr(eq + 1);
      return Apply(arg, name, 0, joined, command);
    }
    // In "-kn3", k is found without a value and applied, then n takes a value, so "3" is attached
    // and the word ends there. A letter that takes a value but ends the word, as in "-n 3", reads
    // the next word in Apply. The value question is answered by a lookup without the command, and
    // Apply looks again with it.
    for (std::size_t i = 1; i < arg.size(); ++i) {
      const OptionSpec* option = Find({}, arg[i], std::nullopt);
      std::optional<std::string> attached;
      if (option != nullptr && !option->valueName.empty() && i + 1 < arg.size()) attached = arg.substr(i + 1);
      if (!Apply(std::string("-") + arg[i], {}, arg[i], attached, command)) return false;
      if (done_ || attached) return true;
    }
    return true;
  }

  bool Apply(const std::string& asGiven, const std::string& longName, char shortName,
             const std::optional<std::string>& joined, std::optional<Command> command) {
    const OptionSpec* option = Find(longName, shortName, command);
    const std::string where = command ? " for " + NameOf(*command) : "";
    // The name exists, but only for other commands: that is reported instead of "unknown option".
    if (const OptionSpec* other = Find(longName, shortName, std::nullopt); option == nullptr && command && other)
      return Failed(LongForm(*other) + " does not go with " + NameOf(*command));
    if (option == nullptr)
      return Failed("unknown option '" + asGiven + "'" + where +
                    (longName.empty() ? "" : DidYouMean(longName, LongNames(command), "--")));
    if (!command && !option->global) return Failed(LongForm(*option) + " goes after the command");
    const std::string name = LongForm(*option);
    // --help ends the reading: after a command it asks for that command's help, and before one the
    // next word, if any, names the topic.
    if (option->longName == "help") {
      if (joined) return Failed(name + " takes no value");
      options_.command = Command::Help;
      options_.helpOn = command ? *command : Command::Help;
      if (!command && at_ < args_.size()) {  // velkano-cli --help COMMAND
        const auto topic = CommandNamed(args_[at_]);
        if (!topic) return Failed("no help on '" + args_[at_] + "'");
        options_.helpOn = *topic;
      }
      done_ = true;
      return true;
    }
    if (option->longName == "completion-words") {  // the rest are the words typed
      if (joined) return Failed(name + " takes no value");
      options_.command = Command::CompletionWords;
      // Every remaining word is copied as typed, options included, for CompletionWords to read.
      options_.operands.assign(args_.begin() + static_cast<std::ptrdiff_t>(at_), args_.end());
      at_ = args_.size();
      done_ = true;
      return true;
    }
    if (option->longName == "version") {
      if (joined) return Failed(name + " takes no value");
      options_.command = Command::Version;
      // --version must be the last word.
      if (at_ < args_.size()) return Failed(name + " takes no arguments, not '" + args_[at_] + "'");
      done_ = true;
      return true;
    }
    // Counted before the value is read: the first use sees 0 and passes, and a second use fails
    // unless the row has repeats set.
    if (given_[option]++ > 0 && !option->repeats) return Failed(name + " is given twice");
    std::string value;
    if (option->valueName.empty()) {
      if (joined) return Failed(name + " takes no value");
    } else if (joined) {
      value = *joined;
    } else if (at_ < args_.size()) {
      value = args_[at_++];
    } else {
      return Failed(name + " needs a value (" + std::string(option->valueName) + ")");
    }
    // An empty value is refused even when it was given explicitly, as in --log= or --log "".
    if (!option->valueName.empty() && value.empty()) return Failed(name + " needs a value, not an empty one");
    std::string reason;
    // take stores the value in options_; its reason, such as a value that cannot be parsed,
    // becomes the usage error.
    if (!option->take(options_, value, reason)) return Failed(reason);
    return true;
  }

  bool Failed(std::string reason) {
    Fail(std::move(reason));
    return false;
  }

  std::vector<std::string> args_;
  // Index of the next unread word in args_.
  std::size_t at_ = 0;
  UsageError& error_;
  Options options_;
  // Empty while the global options before the command are read.
  std::optional<Command> command_;
  // How many times each option row has been given, keyed by its row in the table; it holds every
  // option except --help, --completion-words and --version.
  std::map<const OptionSpec*, int> given_;
  bool done_ = false;  // --help or --version: the rest is not read
};

}  // namespace

std::optional<Options> ParseOptions(int argc, char** argv, UsageError& error) {
  // Each call uses a new Parser, so no state carries over from one parse to the next.
  return Parser(argc, argv, error).Parse();
}

std::string UsageErrorText(const UsageError& error) {
  const std::string command = error.command.empty() ? "" : error.command + " ";
  // The reason can quote words the user typed, so Printable escapes it. An error for "catalog
  // build" ends "see velkano-cli catalog build --help".
  return "velkano-cli: " + Printable(error.reason) + "\nsee velkano-cli " + command + "--help\n";
}

}  // namespace velkano::cli
