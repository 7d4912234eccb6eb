#include "catalog/catalog_layout.h"

#include <algorithm>

namespace velkano {

std::uint32_t CatalogCount(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kCatalogHeaderSize) return 0;
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

std::string CatalogFault(std::span<const std::uint8_t> bytes) {
  const std::string size = std::to_string(bytes.size()) + " bytes";
  if (bytes.empty()) return "the file is empty";
  if (bytes.size() < kCatalogHeaderSize) return "truncated: " + size + ", less than the 4-byte count";
  const std::uint64_t count = CatalogCount(bytes);
  if (count == 0) return "the count is 0: a catalogue holds at least one entry";
  const std::uint64_t needed = CatalogSize(count);
  const std::string counted = "the count " + std::to_string(count) + " needs " + std::to_string(needed) + " bytes";
  if (bytes.size() < needed) return "truncated, or more entries than it holds: " + counted + ", the file has " + size;
  for (std::size_t i = 0; i < count; ++i) {
    const int pack = bytes[kCatalogHeaderSize + kCatalogEntrySize * i + 1];
    if (pack < 1 || pack > kMaxPackNumber)
      return "entry " + std::to_string(i) + ": pack " + std::to_string(pack) + " is outside 1 to 32";
  }
  if (bytes.size() == needed) return {};
  if (bytes.size() != CatalogSizeWithTrailer(count))
    return "the size does not match the count: " + counted + " (" + std::to_string(CatalogSizeWithTrailer(count)) +
           " with a demo trailer), the file has " + size;
  const auto trailer = bytes.subspan(needed);
  if (!std::equal(std::begin(kDemoTrailerMagic), std::end(kDemoTrailerMagic), trailer.begin()))
    return "the size does not match the count: " + counted + ", and the " +
           std::to_string(trailer.size()) + " bytes after the images are no demo trailer";
  const auto marks = trailer.subspan(sizeof kDemoTrailerMagic);
  for (std::size_t i = 0; i < marks.size(); ++i)
    if (marks[i] > 1) return "demo trailer: the mark of entry " + std::to_string(i) + " is neither 0 nor 1";
  return {};
}

}  // namespace velkano
