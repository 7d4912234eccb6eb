#include "shared/hex_text.h"

#include <cstdio>

namespace velkano {

std::string HexText(unsigned value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%.*X", width, value);
  return text;
}

}  // namespace velkano
