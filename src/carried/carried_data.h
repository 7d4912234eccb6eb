#pragma once
// The data the programs carry, handed to the core as bytes: the boot payloads and the pack
// catalogue. The core itself never looks for carried data.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "boot/payloads.h"
#include "catalog/catalog.h"

namespace velkano {

// Where carried bytes are found by resource number (EmbeddedResource, or a test's own).
using ResourceLookup = std::span<const std::uint8_t> (*)(int id);

// The payloads the lookup holds; none, with the reason, when one is missing or has the
// wrong size (a broken build, not a phone fault).
std::optional<BootPayloads> BootPayloadsFrom(ResourceLookup lookup, std::string& reason);
// The payloads the program carries, checked at start-up (CarriedDataSound): one that
// went missing since is a fault of the program, thrown as std::logic_error.
BootPayloads CarriedBootPayloads();

// The catalogue the program carries (resource 105), as it is.
std::span<const std::uint8_t> CarriedCatalog();

// Loads the carried catalogue into catalog; false when it is not a catalogue, with what is
// wrong in reason.
bool LoadCatalog(PackCatalog& catalog, std::string& reason);
bool LoadCatalog(PackCatalog& catalog);

// Whether the payloads and the catalogue the lookup holds are whole; false with what is
// wrong in reason.
bool CarriedDataSound(ResourceLookup lookup, std::string& reason);
// The same for the program's own: both programs ask once at start-up, before any window
// or port, so that a broken build is named as an internal error instead of ending a run
// (or, in a station's thread, the program) with an uncaught exception.
bool CarriedDataSound(std::string& reason);

}  // namespace velkano
