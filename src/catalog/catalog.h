#pragma once
// The language pack catalogue (carried by the program or read from a file): its images and
// the look-ups on them, nothing else; it never changes once loaded, so any number of
// stations may read it at once. Layout in catalog/catalog_layout.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "catalog/catalog_layout.h"

namespace velkano {

// Languages of each pack number (index 1 to 32; index 0 unused). Empty where unknown.
extern const std::array<std::string_view, kMaxPackNumber + 1> PackNames;

struct CatalogEntry {
  std::uint8_t version;
  std::uint8_t pack;
};

class PackCatalog {
 public:
  // Takes the catalogue's bytes (kept, not copied: they must outlive the catalogue) and
  // builds the pack mask. False when the bytes are not a catalogue, with what is wrong in
  // reason.
  bool Load(std::span<const std::uint8_t> bytes, std::string& reason);
  bool Load(std::span<const std::uint8_t> bytes) {
    std::string reason;
    return Load(bytes, reason);
  }

  std::size_t Count() const { return count_; }
  CatalogEntry Entry(std::size_t index) const;
  std::span<const std::uint8_t> Image(std::size_t index) const;
  // True for an image the builder generated, as its demo trailer records.
  bool IsDemo(std::size_t index) const;
  // The SHA-256 of the image, in hexadecimal.
  std::string ImageSha256(std::size_t index) const;

  // The first entry, in catalogue order, for this version and pack.
  std::optional<std::size_t> FindPackEntry(std::uint8_t version, std::uint8_t pack) const;
  // Its image, or an empty span when there is none.
  std::span<const std::uint8_t> FindPackImage(std::uint8_t version, std::uint8_t pack) const;

  bool PackAvailable(int pack) const;
  // Bit p-1: some entry has pack p.
  std::uint32_t PackMask() const { return packMask_; }
  // " 08 10 12 ..." for a pack: its entries' versions in catalogue order.
  std::string VersionsText(int pack) const;

  // The SHA-256 of all its bytes (the file's, or the carried ones), in hexadecimal.
  const std::string& Sha256() const { return sha256_; }
  // Its signature trailer (catalog_layout.h), or an empty span when it is not signed.
  std::span<const std::uint8_t> SignatureTrailer() const { return signature_; }
  // The bytes the signature is over: everything before the signature itself.
  std::span<const std::uint8_t> SignedBytes() const;
  // The id of the key that signed it, as 16 hexadecimal digits; "" when it is not signed.
  std::string SigningKeyId() const;

  // Where the catalogue came from, for the operator and the records: a file's path as
  // given, or "carried" for the one inside the program.
  std::string Name = "carried";

 private:
  std::span<const std::uint8_t> bytes_;
  std::span<const std::uint8_t> demoMarks_;  // one a entry, or empty: no demo trailer
  std::span<const std::uint8_t> signature_;  // the signature trailer, or empty: unsigned
  std::string sha256_;
  std::size_t count_ = 0;
  std::uint32_t packMask_ = 0;
};

}  // namespace velkano
