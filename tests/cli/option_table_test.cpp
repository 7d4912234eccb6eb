// velkano-cli's option table: unambiguous for every command, each command's help lists
// what it takes, and command lines parse as a person types them.
#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "cli/options/cli_options.h"
#include "cli/options/help_text.h"
#include "cli/options/nearest_name.h"
#include "cli/options/option_table.h"

namespace velkano::cli {
namespace {

std::optional<Options> Parse(std::vector<std::string> words, UsageError& error) {
  words.insert(words.begin(), "velkano-cli");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return ParseOptions(static_cast<int>(words.size()), argv.data(), error);
}

TEST(OptionTable, EachCommandHasOneMeaningForEveryName) {
  for (const CommandSpec& command : AllCommands()) {
    std::set<std::string> longNames;
    std::set<char> shortNames;
    for (const OptionSpec& option : AllOptions()) {
      if ((option.commands & On(command.command)) == 0) continue;
      EXPECT_TRUE(longNames.insert(std::string(option.longName)).second) << command.name << " --" << option.longName;
      if (option.shortName != 0) {
        EXPECT_TRUE(shortNames.insert(option.shortName).second) << command.name << " -" << option.shortName;
      }
    }
  }
  // A short name is one option's, whichever command takes it.
  for (const OptionSpec& a : AllOptions())
    for (const OptionSpec& b : AllOptions())
      if (a.shortName != 0 && a.shortName == b.shortName) {
        EXPECT_EQ(a.longName, b.longName);
      }
  for (const OptionSpec& option : AllOptions()) {
    EXPECT_TRUE(option.commands != 0 || option.global) << option.longName << ": no command takes it";
    EXPECT_FALSE(option.help.empty()) << option.longName;
    const bool handledByTheParser =
        option.longName == "help" || option.longName == "version" || option.longName == "completion-words";
    EXPECT_EQ(option.take != nullptr, !handledByTheParser) << option.longName;
  }
}

TEST(OptionTable, EveryCommandsHelpShowsItsUsageAndEveryOptionItTakes) {
  for (const CommandSpec& command : AllCommands()) {
    const std::string help = HelpText(command.command);
    EXPECT_EQ(help.rfind("usage: velkano-cli " + std::string(command.name) + " ", 0), 0u) << help;
    if (command.command == Command::Catalog) continue;  // its subcommands' own
    for (const OptionSpec& option : AllOptions()) {
      if ((option.commands & On(command.command)) == 0) continue;
      EXPECT_NE(help.find("\n  " + NamesForm(option)), std::string::npos) << command.name << ": " << option.longName;
    }
  }
  const std::string overview = HelpText(Command::Help);
  for (const CommandSpec& command : AllCommands())
    EXPECT_NE(overview.find("velkano-cli " + std::string(command.name)), std::string::npos) << command.name;
}

TEST(CommandLine, ParsesAsAPersonTypesIt) {
  UsageError error;
  auto o = Parse({"flash", "-kn3", "-p/dev/ttyUSB0", "--port", "/dev/ttyUSB1@8", "--pack=3", "--log", "-"}, error);
  ASSERT_TRUE(o) << error.reason;
  EXPECT_EQ(o->command, Command::Flash);
  ASSERT_EQ(o->ports.size(), 2u);
  EXPECT_EQ(std::make_tuple(o->ports[0].name, PackOf(o->ports[0], *o), o->ports[1].name, PackOf(o->ports[1], *o)),
            std::make_tuple(std::string("/dev/ttyUSB0"), 3, std::string("/dev/ttyUSB1"), 8));
  EXPECT_EQ(std::make_tuple(o->count, o->pack, o->keepGoing, o->logPath), std::make_tuple(3, 3, true, std::string("-")));

  o = Parse({"flash", "-p", "COM1", "--pack", "8", "--loop", "-k"}, error);
  ASSERT_TRUE(o) << error.reason;
  EXPECT_EQ(std::make_tuple(o->count, o->loop, o->keepGoing), std::make_tuple(0, true, true));

  o = Parse({"--catalog", "site.bin", "packs"}, error);
  ASSERT_TRUE(o) << error.reason;
  EXPECT_EQ(std::make_tuple(o->command, o->catalog), std::make_tuple(Command::Packs, std::string("site.bin")));

  o = Parse({"catalog", "build", "-osite.bin", "manifest.txt"}, error);
  ASSERT_TRUE(o) << error.reason;
  EXPECT_EQ(std::make_tuple(o->command, o->output, o->operands),
            std::make_tuple(Command::CatalogBuild, std::string("site.bin"), std::vector<std::string>{"manifest.txt"}));

  o = Parse({"catalog", "check", "--json", "--", "-odd name"}, error);
  ASSERT_TRUE(o) << error.reason;
  EXPECT_EQ(std::make_tuple(o->json, o->operands), std::make_tuple(true, std::vector<std::string>{"-odd name"}));

  o = Parse({"doctor", "/dev/ttyUSB0", "COM3"}, error);
  ASSERT_TRUE(o) << error.reason;
  EXPECT_EQ(std::make_tuple(o->command, o->operands),
            std::make_tuple(Command::Doctor, std::vector<std::string>{"/dev/ttyUSB0", "COM3"}));

  for (const auto& [words, topic] : std::vector<std::pair<std::vector<std::string>, Command>>{
           {{"help", "catalog", "build"}, Command::CatalogBuild},
           {{"catalog", "check", "-h"}, Command::CatalogCheck},
           {{"catalog", "--help"}, Command::Catalog},
           {{"--help", "ports"}, Command::Ports},
           {{"flash", "-p", "x", "--help"}, Command::Flash}}) {
    o = Parse(words, error);
    ASSERT_TRUE(o) << error.reason;
    EXPECT_EQ(std::make_tuple(o->command, o->helpOn), std::make_tuple(Command::Help, topic)) << words.front();
  }
}

TEST(CommandLine, AUsageErrorIsOneLineAndNamesTheHelpToSee) {
  UsageError error;
  ASSERT_FALSE(Parse({"catalog", "build", "m", "-o", "a", "--output=b"}, error));
  EXPECT_EQ(UsageErrorText(error), "velkano-cli: --output is given twice\nsee velkano-cli catalog build --help\n");
  ASSERT_FALSE(Parse({"flash", "--bogus\n\x1b[2J"}, error));  // outside bytes escaped: still one line
  EXPECT_EQ(UsageErrorText(error),
            "velkano-cli: unknown option '--bogus\\x0A\\x1B[2J' for flash\nsee velkano-cli flash --help\n");
}

// -q, -v and --color, and what goes with what.
TEST(CommandLine, QuietVerboseAndColour) {
  struct Row {
    std::vector<std::string> words;
    bool quiet, verbose;
    ColorWhen color;
    const char* error;  // "" when parsed
  };
  const Row rows[] = {
      {{"flash", "-p", "x", "--pack", "3"}, false, false, ColorWhen::Auto, ""},
      {{"flash", "-p", "x", "--pack", "3", "-q"}, true, false, ColorWhen::Auto, ""},
      {{"flash", "-p", "x", "--pack", "3", "--verbose", "--color=never"}, false, true, ColorWhen::Never, ""},
      {{"flash", "-qkn2", "-p", "x", "--pack", "3", "--color", "always"}, true, false, ColorWhen::Always, ""},
      {{"flash", "-p", "x", "--pack", "3", "-q", "-v"}, false, false, ColorWhen::Auto,
       "--quiet and --verbose exclude each other"},
      {{"flash", "-p", "x", "--pack", "3", "--color=blue"}, false, false, ColorWhen::Auto,
       "--color takes auto, always or never, not 'blue'"},
      {{"packs", "-q"}, false, false, ColorWhen::Auto, "--quiet does not go with packs"},
  };
  for (const Row& row : rows) {
    UsageError error;
    const auto o = Parse(row.words, error);
    EXPECT_EQ(error.reason, row.error) << row.words.back();
    if (!o) continue;
    EXPECT_EQ(std::make_tuple(o->quiet, o->verbose, o->color), std::make_tuple(row.quiet, row.verbose, row.color))
        << row.words.back();
  }
}

// A mistyped command or option names the nearest one; a word far from all names none.
TEST(CommandLine, DidYouMean) {
  const std::pair<std::vector<std::string>, const char*> rows[] = {
      {{"flahs"}, "unknown command 'flahs'; did you mean 'flash'?"},
      {{"prots"}, "unknown command 'prots'; did you mean 'ports'?"},
      {{"reprot", "x"}, "unknown command 'reprot'; did you mean 'report'?"},
      {{"nothing"}, "unknown command 'nothing'"},
      {{"catalog", "chek", "f"}, "unknown catalog action 'chek'; did you mean 'check'?"},
      {{"flash", "--prot", "x"}, "unknown option '--prot' for flash; did you mean '--port'?"},
      {{"flash", "--keep-goign"}, "unknown option '--keep-goign' for flash; did you mean '--keep-going'?"},
      {{"flash", "--bogus"}, "unknown option '--bogus' for flash"},
      {{"flash", "-x"}, "unknown option '-x' for flash"},
      {{"--verison"}, "unknown option '--verison'; did you mean '--version'?"},
      {{"help", "falsh"}, "no help on 'falsh'; did you mean 'flash'?"},
  };
  for (const auto& [words, reason] : rows) {
    UsageError error;
    EXPECT_FALSE(Parse(words, error)) << words.front();
    EXPECT_EQ(error.reason, reason);
  }
  EXPECT_EQ(EditDistance("flahs", "flash"), 1);
  EXPECT_EQ(EditDistance("", "abc"), 3);
  EXPECT_EQ(NearestName("x", std::vector<std::string>{"y"}), "");
}

}  // namespace
}  // namespace velkano::cli
