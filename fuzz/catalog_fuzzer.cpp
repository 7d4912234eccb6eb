// The catalogue loader fed whole files: a catalogue it accepts must be safe to use in
// every way the programs use it (lookups, the pack list, stepping, the pack fields).
#include <cstdint>
#include <cstdlib>
#include <span>

#include "catalog/catalog.h"
#include "null_display.h"
#include "ui/pack_view.h"
#include "run/pack_choice.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velkano;
  PackCatalog catalog;
  if (!catalog.Load({data, size})) {
    Check(catalog.Count() == 0 && catalog.PackMask() == 0);
    return 0;
  }
  Check(catalog.Count() > 0);
  PackChoice choice;
  choice.StartAt(catalog);
  Check(catalog.PackAvailable(choice.Pack()));
  for (std::size_t i = 0; i < catalog.Count(); ++i) {
    const CatalogEntry entry = catalog.Entry(i);
    const auto image = catalog.Image(i);
    Check(image.size() == kPackImageSize);
    Check(image.data() >= data && image.data() + image.size() <= data + size);
    const auto found = catalog.FindPackEntry(entry.version, entry.pack);
    Check(found && *found <= i);
    Check(catalog.FindPackImage(entry.version, entry.pack).size() == kPackImageSize);
  }
  fuzz::NullDisplay display;
  for (int pack = 0; pack <= kMaxPackNumber + 1; ++pack) (void)catalog.VersionsText(pack);
  for (int step : {1, 1, 1, -1, -1, -1, 100, -100}) {
    choice.Step(catalog, step);
    Check(catalog.PackAvailable(choice.Pack()));
    ShowPackChoice(choice, catalog, display);
  }
  return 0;
}
