#pragma once
// The data the programs carry, handed to the core as bytes: the boot payloads and the pack
// catalogue. The core itself never looks for carried data.
#include <cstdint>
#include <span>
#include <string>

#include "boot/payloads.h"
#include "catalog/catalog.h"

namespace velkano {

// Where carried bytes are found by resource number (EmbeddedResource, or a test's own).
using ResourceLookup = std::span<const std::uint8_t> (*)(int id);

// The payloads the lookup holds. Throws std::runtime_error when one is missing or has the
// wrong size (a broken build, not a phone fault).
BootPayloads BootPayloadsFrom(ResourceLookup lookup);
// The payloads the program carries, as above.
BootPayloads CarriedBootPayloads();

// The catalogue the program carries (resource 105), as it is.
std::span<const std::uint8_t> CarriedCatalog();

// Loads the carried catalogue into catalog; false when it is not a catalogue.
bool LoadCatalog(PackCatalog& catalog);

// What is wrong with the payloads and the catalogue the lookup holds, "" when nothing.
std::string CarriedDataFault(ResourceLookup lookup);
// The same for the program's own: both programs ask once at start-up, before any window
// or port, so that a broken build is named as an internal error instead of ending a run
// (or, in a station's thread, the program) with an uncaught exception.
std::string CarriedDataFault();

}  // namespace velkano
