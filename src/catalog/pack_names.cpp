#include "catalog/catalog.h"

namespace velkano {

// The texts start with a space; they follow a label on the dialog.
const std::array<std::string_view, kMaxPackNumber + 1> PackNames = [] {
  std::array<std::string_view, kMaxPackNumber + 1> names{};
  names[1] = " ENG GER FRA ITA NED";
  names[3] = " ENG GER POL RUS SLO";
  names[8] = " ENG GER FRA CSK MAG";
  return names;
}();

}  // namespace velkano
