#pragma once
// The one catalogue builder: a manifest in, catalogue bytes out. The build (through
// velkano-mkcatalog) and `velkano-cli catalog build` both use it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalog/manifest.h"

namespace velkano {

// The demonstration image for a version and pack: a readable header naming them and the
// pack's languages, then deterministic filler. The same every time.
std::vector<std::uint8_t> DemoImage(std::uint8_t version, std::uint8_t pack);

// The catalogue of these entries, with a demo trailer when any image was generated.
// Nothing, with the reason, when an image cannot be read whole.
std::optional<std::vector<std::uint8_t>> BuildCatalog(const std::vector<ManifestEntry>& entries, std::string& reason);

// Manifest file to catalogue file, written atomically and durably. On failure returns
// false with the reason (naming file and line), and leaves no output behind. An output
// that is there already must be a regular file and none of the inputs (the manifest, its
// images), or it is refused and left as it is. inputs, when given, gets
// the files the catalogue was made from (the manifest and its images). signingKey, when not
// empty, is a private key file: the catalogue is written signed by it (catalog_signing.h),
// and an unusable key refuses the build before anything is written.
bool BuildCatalogFile(const std::string& manifest, const std::string& output, std::string& reason,
                      std::vector<std::string>* inputs = nullptr, const std::string& signingKey = {});

}  // namespace velkano
