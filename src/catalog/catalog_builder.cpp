#include "catalog/catalog_builder.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <utility>

#include "catalog/catalog.h"
#include "catalog/catalog_file.h"
#include "catalog/catalog_signing.h"
#include "platform/file_system.h"
#include "platform/output_file.h"
#include "shared/sha256.h"

namespace velkano {

std::vector<std::uint8_t> DemoImage(std::uint8_t version, std::uint8_t pack) {
  std::string_view languages = pack <= kMaxPackNumber ? PackNames[pack] : std::string_view();
  if (!languages.empty() && languages.front() == ' ') languages.remove_prefix(1);
  char header[160];
  const int length = std::snprintf(header, sizeof header, "VELKANO LANGUAGE PACK\nSW VERSION %.2X\nPACK %d\nLANGUAGES %.*s\n",
                                   version, pack, static_cast<int>(languages.size()), languages.data());
  std::vector<std::uint8_t> image(header, header + length + 1);  // the header ends in a NUL
  image.reserve(kPackImageSize + 32);
  for (int counter = 0; image.size() < kPackImageSize; ++counter) {
    char seed[48];
    const int seedLength = std::snprintf(seed, sizeof seed, "velkano/pack/%.2X/%d/%d", version, pack, counter);
    const Sha256Digest digest = Sha256({reinterpret_cast<const std::uint8_t*>(seed), static_cast<std::size_t>(seedLength)});
    image.insert(image.end(), digest.begin(), digest.end());
  }
  image.resize(kPackImageSize);
  return image;
}

std::optional<std::vector<std::uint8_t>> BuildCatalog(const std::vector<ManifestEntry>& entries, std::string& reason) {
  const std::size_t count = entries.size();
  const bool anyDemo = std::any_of(entries.begin(), entries.end(), [](const auto& e) { return e.image.empty(); });
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(anyDemo ? CatalogSizeWithTrailer(count) : CatalogSize(count)));
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(count >> shift));
  for (const auto& entry : entries) {
    out.push_back(entry.version);
    out.push_back(entry.pack);
  }
  for (const auto& entry : entries) {
    if (entry.image.empty()) {
      const auto image = DemoImage(entry.version, entry.pack);
      out.insert(out.end(), image.begin(), image.end());
      continue;
    }
    // Read again as a regular file without blocking: it may have been swapped since it was checked.
    std::vector<std::uint8_t> image;
    std::string why;
    if (!ReadRegularFile(entry.image, kPackImageSize, image, why) || image.size() != kPackImageSize) {
      reason = "image '" + entry.image + "' (line " + std::to_string(entry.line) + ") could not be read whole" +
               (why.empty() ? "" : ": " + why);
      return std::nullopt;
    }
    out.insert(out.end(), image.begin(), image.end());
  }
  if (anyDemo) {
    out.insert(out.end(), std::begin(kDemoTrailerMagic), std::end(kDemoTrailerMagic));
    for (const auto& entry : entries) out.push_back(entry.image.empty() ? 1 : 0);
  }
  return out;
}

namespace {

// What the output may not be: the manifest, one of its images, the signing key.
std::vector<OutputInput> InputsOf(const std::string& manifest, const std::vector<ManifestEntry>& entries,
                                  const std::string& signingKey) {
  std::vector<OutputInput> inputs{{manifest, "the manifest itself"}};
  if (!signingKey.empty()) inputs.push_back({signingKey, "the signing key itself"});
  for (const auto& entry : entries)
    if (!entry.image.empty())
      inputs.push_back({entry.image, "the image of line " + std::to_string(entry.line) + " (" + entry.image + ")"});
  return inputs;
}

}  // namespace

bool BuildCatalogFile(const std::string& manifest, const std::string& output, std::string& reason,
                      std::vector<std::string>* inputs, const std::string& signingKey) {
  Ed25519KeyPair pair;
  if (!signingKey.empty() && !ReadPrivateKeyFile(signingKey, pair, reason)) return false;
  const auto entries = ParseManifest(manifest, reason);
  if (!entries) return false;
  const std::vector<OutputInput> outputInputs = InputsOf(manifest, *entries, signingKey);
  if (std::string fault; !OutputFileAllowed(output, outputInputs, fault)) {  // before reading any image
    reason = "output " + output + " " + fault;
    return false;
  }
  if (inputs != nullptr) {
    inputs->assign(1, manifest);
    for (const auto& entry : *entries)
      if (!entry.image.empty()) inputs->push_back(entry.image);
  }
  auto bytes = BuildCatalog(*entries, reason);
  if (!bytes) {
    reason = manifest + ": " + reason;
    return false;
  }
  if (!signingKey.empty() && !(bytes = SignCatalog(*bytes, pair, reason))) return false;
  return WriteOutputFile(output, outputInputs, *bytes, reason);  // checked again: it may have been swapped
}

}  // namespace velkano
