#include "cli/output/console_look.h"

#include <cstdio>
#include <cstdlib>

#include "cli/terminal/terminal.h"
#include "platform/terminal_screen.h"

namespace velkano::cli {

bool UseColour(ColorWhen when, bool json, bool terminalWithEscapes, const char* noColor) {
  if (json || when == ColorWhen::Never) return false;
  if (when == ColorWhen::Always) return true;
  return terminalWithEscapes && (noColor == nullptr || noColor[0] == '\0');
}

ConsoleLook LookOfConsole(ColorWhen when, bool json, bool quiet, bool verbose) {
  const bool outTerminal = IsTerminal(stdout);
  const bool errTerminal = IsTerminal(stderr);
  const bool outEscapes = outTerminal && EnableEscapes(stdout);
  const bool errEscapes = errTerminal && EnableEscapes(stderr);
  const char* noColor = std::getenv("NO_COLOR");
  ConsoleLook look;
  look.board = !json && !quiet && outEscapes;
  look.bell = !json && outTerminal;
  look.colourOut = UseColour(when, json, outEscapes, noColor);
  look.colourErr = UseColour(when, json, errEscapes, noColor);
  look.quiet = quiet;
  look.verbose = verbose;
  return look;
}

std::string Toned(const std::string& text, Tone tone, bool colour) {
  if (!colour || tone == Tone::Plain) return text;
  const char* sgr = tone == Tone::Good ? "\033[32m" : tone == Tone::Bad ? "\033[31m" : "\033[33m";
  return sgr + text + "\033[0m";
}

}  // namespace velkano::cli
