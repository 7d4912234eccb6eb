#include "run/pack_choice.h"

namespace velkano {

void PackChoice::StartAt(const PackCatalog& catalog) {
  pack_.store(catalog.Count() > 0 ? catalog.Entry(0).pack : 0);
}

void PackChoice::Step(const PackCatalog& catalog, int delta) {
  const int chosen = pack_.load();
  if (delta > 0) {
    for (int p = chosen + 1; p <= kMaxPackNumber; ++p)
      if (catalog.PackAvailable(p)) return pack_.store(static_cast<std::uint8_t>(p));
  } else {
    for (int p = chosen - 1; p >= 1; --p)
      if (catalog.PackAvailable(p)) return pack_.store(static_cast<std::uint8_t>(p));
  }
}

}  // namespace velkano
