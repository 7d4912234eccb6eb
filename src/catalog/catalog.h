#pragma once
// The language pack catalogue the program carries, and the operator's pack choice.
//
// Layout, little-endian: count C (4 bytes); C pairs (software version, pack number);
// then C images of 65536 bytes, in the same order.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shared/display.h"

namespace velkano {

inline constexpr std::size_t kPackImageSize = 65536;
inline constexpr int kMaxPackNumber = 32;

// Languages of each pack number (index 1 to 32; index 0 unused). Empty where unknown.
extern const std::array<std::string_view, kMaxPackNumber + 1> PackNames;

struct CatalogEntry {
  std::uint8_t version;
  std::uint8_t pack;
};

class PackCatalog {
 public:
  // Takes the catalogue's bytes (kept, not copied: they must outlive the catalogue),
  // builds PackMask and selects entry 0's pack. False when the bytes are not a catalogue.
  bool Load(std::span<const std::uint8_t> bytes);

  std::size_t Count() const { return count_; }
  CatalogEntry Entry(std::size_t index) const;
  std::span<const std::uint8_t> Image(std::size_t index) const;

  // The first entry, in catalogue order, for this version and pack.
  std::optional<std::size_t> FindPackEntry(std::uint8_t version, std::uint8_t pack) const;
  // Its image, or an empty span when there is none.
  std::span<const std::uint8_t> FindPackImage(std::uint8_t version, std::uint8_t pack) const;

  bool PackAvailable(int pack) const;
  // Moves the selection to the next available pack up (delta > 0, up to 32) or down
  // (delta <= 0, down to 1), at most one pack per call; stays where none is found.
  void StepSelection(int delta);
  // Pack number, languages and versions (" 08 10 ...") of the selected pack.
  void ShowSelectedPack(Display& display) const;
  // " 08 10 12 ..." for a pack: its entries' versions in catalogue order.
  std::string VersionsText(int pack) const;

  std::uint32_t PackMask = 0;               // bit p-1: some entry has pack p
  std::atomic<std::uint8_t> SelectedPack{0}; // written by the user interface, read by the run

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t count_ = 0;
};

}  // namespace velkano
