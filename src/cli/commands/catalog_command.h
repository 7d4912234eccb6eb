#pragma once
// velkano-cli's catalogue work: `catalog build` and `catalog check`, and the catalogue a
// flash or packs uses (--catalog FILE, or the one the program carries).
#include <cstdint>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "catalog/catalog_signing.h"

namespace velkano::cli {

// `catalog build MANIFEST -o FILE [--sign KEY]`, `catalog check FILE [--json]`, `catalog
// keygen -o NAME` and `catalog sign FILE --key KEY`; the exit status. trust holds the
// --trust keys (none: the signature is named, not verified).
int BuildCatalog(const std::string& manifest, const std::string& output, const std::string& signingKey);
int CheckCatalog(const std::string& path, bool json, const TrustedKeys& trust);
int MakeCatalogKeys(const std::string& name);
int SignCatalog(const std::string& path, const std::string& keyPath);

// The --trust keys read, before any catalogue or port; false after naming the file that
// is no public key.
bool LoadTrustedKeys(const std::vector<std::string>& paths, TrustedKeys& trust);

// Loads the catalogue file at path (when path is not empty) or the carried one, once and
// before any port is touched. bytes keeps a file's contents for the life of catalog. A
// file must pass trust when it holds keys; the carried catalogue needs none. On failure
// prints the file's name and the reason and returns false.
bool LoadCatalogToUse(const std::string& path, const TrustedKeys& trust, std::vector<std::uint8_t>& bytes,
                      PackCatalog& catalog);

// `packs`: the catalogue in use, then each pack's languages and versions, and which of
// them are demonstration images.
int ListPacks(const PackCatalog& catalog);

}  // namespace velkano::cli
