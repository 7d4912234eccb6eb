#include "catalog/catalog.h"

#include <cstdio>

#include "catalog/signing_key.h"
#include "shared/sha256.h"

namespace velkano {

namespace {
constexpr std::size_t kHeaderSize = kCatalogHeaderSize;
}  // namespace

bool PackCatalog::Load(std::span<const std::uint8_t> bytes, std::string& reason) {
  bytes_ = {};
  demoMarks_ = {};
  signature_ = {};
  sha256_.clear();
  count_ = 0;
  packMask_ = 0;
  const CatalogTrailers trailers = ReadCatalogTrailers(bytes);
  if (!trailers.fault.empty()) {
    reason = trailers.fault;
    return false;
  }
  bytes_ = bytes;
  count_ = CatalogCount(bytes);
  demoMarks_ = trailers.demoMarks;
  signature_ = trailers.signature;
  sha256_ = Sha256Hex(bytes);
  for (std::size_t i = 0; i < count_; ++i) packMask_ |= 1u << (Entry(i).pack - 1);
  return true;
}

CatalogEntry PackCatalog::Entry(std::size_t index) const {
  return {bytes_[kHeaderSize + 2 * index], bytes_[kHeaderSize + 2 * index + 1]};
}

std::span<const std::uint8_t> PackCatalog::Image(std::size_t index) const {
  return bytes_.subspan(kHeaderSize + 2 * count_ + kPackImageSize * index, kPackImageSize);
}

std::span<const std::uint8_t> PackCatalog::SignedBytes() const {
  return signature_.empty() ? signature_ : bytes_.first(bytes_.size() - kSignatureSize);
}

std::string PackCatalog::SigningKeyId() const {
  if (signature_.empty()) return {};
  return KeyIdText(signature_.subspan(sizeof kSignatureTrailerMagic + 1, kKeyIdSize));
}

bool PackCatalog::IsDemo(std::size_t index) const { return index < demoMarks_.size() && demoMarks_[index] == 1; }

std::string PackCatalog::ImageSha256(std::size_t index) const { return Sha256Hex(Image(index)); }

std::optional<std::size_t> PackCatalog::FindPackEntry(std::uint8_t version, std::uint8_t pack) const {
  for (std::size_t i = 0; i < count_; ++i) {
    const CatalogEntry entry = Entry(i);
    if (entry.version == version && entry.pack == pack) return i;
  }
  return std::nullopt;
}

std::span<const std::uint8_t> PackCatalog::FindPackImage(std::uint8_t version, std::uint8_t pack) const {
  const auto index = FindPackEntry(version, pack);
  return index ? Image(*index) : std::span<const std::uint8_t>();
}

bool PackCatalog::PackAvailable(int pack) const {
  return pack >= 1 && pack <= kMaxPackNumber && (packMask_ >> (pack - 1) & 1u) != 0;
}

std::string PackCatalog::VersionsText(int pack) const {
  std::string text;
  for (std::size_t i = 0; i < count_; ++i) {
    const CatalogEntry entry = Entry(i);
    if (entry.pack != pack) continue;
    char item[8];
    std::snprintf(item, sizeof item, " %.2X", entry.version);
    text += item;
  }
  return text;
}

}  // namespace velkano
