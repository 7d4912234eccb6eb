#pragma once
// The data the programs carry, handed to the core as bytes: the boot payloads and the pack
// catalogue. The core itself never looks for carried data.
#include <cstdint>
#include <span>

#include "boot/payloads.h"
#include "catalog/catalog.h"

namespace velkano {

// The payloads the program carries. Throws std::runtime_error when one is missing or
// has the wrong size (a broken build, not a phone fault).
BootPayloads CarriedBootPayloads();

// The catalogue the program carries (resource 105), as it is.
std::span<const std::uint8_t> CarriedCatalog();

// Loads the carried catalogue into catalog; false when it is not a catalogue.
bool LoadCatalog(PackCatalog& catalog);

}  // namespace velkano
