#include "cli/options/cli_options.h"

#include <charconv>
#include <string>
#include <string_view>

#include "catalog/catalog_layout.h"

namespace velkano::cli {

namespace {

// --give-up-after's range, in seconds: up to a week.
constexpr int kMaxGiveUpAfterS = 7 * 24 * 3600;

bool ParseInt(std::string_view text, int& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::optional<Command> CommandNamed(std::string_view name) {
  if (name == "flash") return Command::Flash;
  if (name == "packs") return Command::Packs;
  if (name == "ports") return Command::Ports;
  if (name == "report") return Command::Report;  // its own options: see report_command
  return std::nullopt;
}

// The long name of an option as given ("-p" is "--port"), and its value when it came
// joined by '='.
struct Given {
  std::string name;
  std::optional<std::string> joined;
};

// "PORT@PACK": split at the last '@' when only digits follow it (a device path may hold an
// '@' of its own). Usage errors name the port as given.
std::optional<PortGiven> ParsePort(const std::string& value, std::string& error) {
  const auto at = value.rfind('@');
  const std::string_view tail = at == std::string::npos ? std::string_view() : std::string_view(value).substr(at + 1);
  if (tail.empty() || tail.find_first_not_of("0123456789") != std::string_view::npos) return PortGiven{value, 0};
  PortGiven port{value.substr(0, at), 0};
  if (port.name.empty()) {
    error = "--port " + value + " names no port before '@'";
    return std::nullopt;
  }
  if (!ParseInt(tail, port.pack) || port.pack < 1 || port.pack > kMaxPackNumber) {
    error = "--port " + value + ": the pack must be from 1 to " + std::to_string(kMaxPackNumber);
    return std::nullopt;
  }
  return port;
}

// The first port with no pack of its own when --pack is not given either.
const PortGiven* PortWithoutPack(const Options& options) {
  for (const PortGiven& port : options.ports)
    if (PackOf(port, options) == 0) return &port;
  return nullptr;
}

std::string PackMissing(const PortGiven& port) {
  return "flash needs --pack, or --port " + port.name + "@PACK";
}

Given Split(std::string_view arg) {
  if (arg == "-p") return {"--port", std::nullopt};
  if (arg == "-n") return {"--count", std::nullopt};
  if (arg == "-h") return {"--help", std::nullopt};
  const auto eq = arg.find('=');
  if (arg.substr(0, 2) == "--" && eq != std::string_view::npos)
    return {std::string(arg.substr(0, eq)), std::string(arg.substr(eq + 1))};
  return {std::string(arg), std::nullopt};
}

}  // namespace

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
  Options options;
  if (argc < 2) {
    options.bare = true;
    return options;
  }
  const std::string_view first = argv[1];
  if (first == "--version" || first == "-V" || first == "version") {
    options.command = Command::Version;
    return options;
  }
  if (first == "help" || first == "--help" || first == "-h") {
    if (argc > 2) {
      const auto topic = CommandNamed(argv[2]);
      if (!topic) {
        error = "no help on '" + std::string(argv[2]) + "'";
        return std::nullopt;
      }
      options.helpOn = *topic;
    }
    return options;
  }
  const auto command = CommandNamed(first);
  if (!command) {
    error = "unknown command '" + std::string(first) + "'";
    return std::nullopt;
  }
  options.command = *command;
  const std::string commandName(first);

  bool countGiven = false;
  for (int i = 2; i < argc; ++i) {
    const Given given = Split(argv[i]);
    const std::string& name = given.name;
    if (name == "--help") {
      options.helpOn = options.command;
      options.command = Command::Help;
      return options;
    }
    const bool flash = options.command == Command::Flash;
    const bool takesValue =
        (flash && (name == "--port" || name == "--pack" || name == "--count" || name == "--log" ||
                   name == "--give-up-after")) ||
        ((flash || options.command == Command::Packs) && name == "--catalog");
    const bool isSwitch = (flash && (name == "--loop" || name == "--json")) ||
                          (options.command == Command::Ports && name == "--json");
    if (!takesValue && !isSwitch) {
      error = "unknown option '" + std::string(argv[i]) + "' for " + commandName;
      return std::nullopt;
    }
    if (isSwitch) {
      if (given.joined) {
        error = name + " takes no value";
        return std::nullopt;
      }
      if (name == "--loop") options.loop = true;
      else options.json = true;
      continue;
    }
    std::string value;
    if (given.joined) {
      value = *given.joined;
    } else if (i + 1 < argc) {
      value = argv[++i];
    } else {
      error = name + " needs a value";
      return std::nullopt;
    }
    if (value.empty()) {
      error = name + " needs a value, not an empty one";
      return std::nullopt;
    }
    if (name == "--port") {
      const auto port = ParsePort(value, error);
      if (!port) return std::nullopt;
      for (const PortGiven& given : options.ports) {
        if (given.name == port->name) {
          error = "--port " + port->name + " is given twice";
          return std::nullopt;
        }
      }
      options.ports.push_back(*port);
    } else if (name == "--log") {
      options.logPath = value;
    } else if (name == "--catalog") {
      options.catalog = value;
    } else if (name == "--pack") {
      if (!ParseInt(value, options.pack)) {
        error = "--pack takes a number, not '" + value + "'";
        return std::nullopt;
      }
      if (options.pack < 1 || options.pack > kMaxPackNumber) {
        error = "--pack takes a pack from 1 to " + std::to_string(kMaxPackNumber) + ", not '" + value + "'";
        return std::nullopt;
      }
    } else if (name == "--give-up-after") {
      if (!ParseInt(value, options.giveUpAfterS) || options.giveUpAfterS < 1 ||
          options.giveUpAfterS > kMaxGiveUpAfterS) {
        error = "--give-up-after takes seconds from 1 to " + std::to_string(kMaxGiveUpAfterS) + ", not '" + value + "'";
        return std::nullopt;
      }
    } else {  // --count
      if (!ParseInt(value, options.count) || options.count < 1) {
        error = "--count takes a number of phones from 1 up, not '" + value + "'";
        return std::nullopt;
      }
      countGiven = true;
    }
  }
  if (options.command == Command::Flash) {
    if (options.ports.empty()) error = "flash needs --port";
    else if (const auto* bare = PortWithoutPack(options)) error = PackMissing(*bare);
    else if (countGiven && options.loop) error = "--count and --loop exclude each other";
    if (!error.empty()) return std::nullopt;
    if (options.loop) options.count = 0;
  }
  return options;
}

}  // namespace velkano::cli
