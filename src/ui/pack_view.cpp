#include "ui/pack_view.h"

#include <string>

namespace velkano {

void ShowPackChoice(const PackChoice& choice, const PackCatalog& catalog, DialogWidgets& display) {
  const int chosen = choice.Pack();
  display.SetText(Field::PackLanguages,
                  chosen >= 1 && chosen <= kMaxPackNumber ? PackNames[chosen] : std::string_view());
  display.SetText(Field::PackNumber, std::to_string(chosen));
  display.SetText(Field::PackVersions, catalog.VersionsText(chosen));
}

}  // namespace velkano
