#pragma once
// The operator's pack choice on the desktop dialog: the pack the arrows step through and
// the dialog shows (ui/pack_view.h). The user interface thread writes it;
// the run reads it at each phone's lookup and at its end.
#include <atomic>
#include <cstdint>

#include "catalog/catalog.h"

namespace velkano {

class PackChoice {
 public:
  // The catalogue's first entry's pack (0 for an empty catalogue).
  void StartAt(const PackCatalog& catalog);
  // Moves the choice to the next available pack up (delta > 0, up to 32) or down
  // (delta <= 0, down to 1), at most one pack per call; stays where none is found.
  void Step(const PackCatalog& catalog, int delta);
  int Pack() const { return pack_.load(); }

 private:
  std::atomic<std::uint8_t> pack_{0};
};

}  // namespace velkano
