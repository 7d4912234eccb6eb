#pragma once
// velkano-cli's catalogue work: `catalog build` and `catalog check`, and the catalogue a
// flash or packs uses (--catalog FILE, or the one the program carries).
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/catalog.h"

namespace velkano::cli {

// `catalog build MANIFEST -o FILE` and `catalog check FILE [--json]`; the exit status.
int BuildCatalog(const std::string& manifest, const std::string& output);
int CheckCatalog(const std::string& path, bool json);

// Loads the catalogue file at path (when path is not empty) or the carried one, once and
// before any port is touched. bytes keeps a file's contents for the life of catalog. On
// failure prints the file's name and the reason and returns false.
bool LoadCatalogToUse(const std::string& path, std::vector<std::uint8_t>& bytes, PackCatalog& catalog);

// `packs`: the catalogue in use, then each pack's languages and versions, and which of
// them are demonstration images.
int ListPacks(const PackCatalog& catalog);

}  // namespace velkano::cli
