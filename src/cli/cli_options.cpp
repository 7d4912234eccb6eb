#include "cli/cli_options.h"

#include <charconv>
#include <string_view>

namespace velkano::cli {

const char* const kUsage =
    "usage: velkano-cli flash --port PORT --pack N [--count K | --loop] [--json]\n"
    "       velkano-cli packs\n"
    "       velkano-cli ports\n"
    "\n"
    "flash   writes language pack N into the phones on PORT, one after another: one phone,\n"
    "        K phones (--count), or phones until Ctrl-C (--loop). Switch each phone on\n"
    "        when asked to. PORT is COM1 ... on Windows; a device such as /dev/ttyUSB0\n"
    "        (or COM1 to COM4 for /dev/ttyS0 to /dev/ttyS3) elsewhere. Ctrl-C aborts.\n"
    "        --json prints one JSON object per event instead of text.\n"
    "packs   lists the packs the program carries, with their languages and versions.\n"
    "ports   lists the machine's serial ports.\n"
    "\n"
    "exit status: 0 done; 1 port is busy; 5 transmit error; 6 user break;\n"
    "             7 phone not connected; 9 boot sequence failed; 2 bad usage;\n"
    "             3 internal error or damaged pack catalogue.\n";

namespace {
bool ParseInt(std::string_view text, int& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}
}  // namespace

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
  Options options;
  if (argc < 2) return options;
  const std::string_view command = argv[1];
  if (command == "flash") {
    options.command = Command::Flash;
  } else if (command == "packs") {
    options.command = Command::Packs;
  } else if (command == "ports") {
    options.command = Command::Ports;
  } else if (command == "help" || command == "--help" || command == "-h") {
    return options;
  } else {
    error = "unknown command '" + std::string(command) + "'";
    return std::nullopt;
  }

  bool countGiven = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view& out) {
      if (i + 1 >= argc) {
        error = std::string(arg) + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string_view text;
    if (arg == "--port" && options.command == Command::Flash) {
      if (!value(text)) return std::nullopt;
      options.port = std::string(text);
    } else if (arg == "--pack" && options.command == Command::Flash) {
      if (!value(text)) return std::nullopt;
      if (!ParseInt(text, options.pack)) {
        error = "--pack takes a number, not '" + std::string(text) + "'";
        return std::nullopt;
      }
    } else if (arg == "--count" && options.command == Command::Flash) {
      if (!value(text)) return std::nullopt;
      if (!ParseInt(text, options.count) || options.count < 1) {
        error = "--count takes a number of phones from 1 up, not '" + std::string(text) + "'";
        return std::nullopt;
      }
      countGiven = true;
    } else if (arg == "--loop" && options.command == Command::Flash) {
      options.loop = true;
    } else if (arg == "--json" && options.command == Command::Flash) {
      options.json = true;
    } else {
      error = "unknown option '" + std::string(arg) + "' for " + std::string(command);
      return std::nullopt;
    }
  }
  if (options.command == Command::Flash) {
    if (options.port.empty()) error = "flash needs --port";
    else if (options.pack == 0) error = "flash needs --pack";
    else if (countGiven && options.loop) error = "--count and --loop exclude each other";
    if (!error.empty()) return std::nullopt;
    if (options.loop) options.count = 0;
  }
  return options;
}

}  // namespace velkano::cli
