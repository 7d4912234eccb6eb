#pragma once
// How velkano-cli's text output looks on this console: colour or not (--color, NO_COLOR,
// a terminal), the live board or not, how much it says (-q, -v).
#include <string>

#include "cli/options/cli_options.h"

namespace velkano::cli {

struct ConsoleLook {
  bool board = false;      // stdout is a terminal that takes escapes: the live board
  bool bell = false;       // stdout is a terminal: a flashed phone rings
  bool colourOut = false;  // colour on stdout, and on stderr
  bool colourErr = false;
  bool quiet = false;      // only the phones' lines, warnings, errors and the summary
  bool verbose = false;    // also the round trips and the port's settings
};

// Colour on a stream: --color=always (not with --json), or auto on a terminal that takes
// escapes with NO_COLOR unset or empty (no-color.org).
bool UseColour(ColorWhen when, bool json, bool terminalWithEscapes, const char* noColor);

// The look for this process's stdout and stderr.
ConsoleLook LookOfConsole(ColorWhen when, bool json, bool quiet, bool verbose);

// The kinds of line that stand out in colour.
enum class Tone { Plain, Good, Bad, Caution };
// text in tone's colour when colour is on (an SGR sequence around it), else as it is.
std::string Toned(const std::string& text, Tone tone, bool colour);

}  // namespace velkano::cli
