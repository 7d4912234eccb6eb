#pragma once
// The language pack catalogue (carried by the program or read from a file), and the
// operator's pack choice. Layout in catalog/catalog_layout.h.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "catalog/catalog_layout.h"
#include "shared/display.h"

namespace velkano {

// Languages of each pack number (index 1 to 32; index 0 unused). Empty where unknown.
extern const std::array<std::string_view, kMaxPackNumber + 1> PackNames;

struct CatalogEntry {
  std::uint8_t version;
  std::uint8_t pack;
};

class PackCatalog {
 public:
  // Takes the catalogue's bytes (kept, not copied: they must outlive the catalogue),
  // builds PackMask and selects entry 0's pack. False when the bytes are not a catalogue
  // (CatalogFault says why).
  bool Load(std::span<const std::uint8_t> bytes);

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
  // Moves the selection to the next available pack up (delta > 0, up to 32) or down
  // (delta <= 0, down to 1), at most one pack per call; stays where none is found.
  void StepSelection(int delta);
  // Pack number, languages and versions (" 08 10 ...") of the selected pack.
  void ShowSelectedPack(Display& display) const;
  // " 08 10 12 ..." for a pack: its entries' versions in catalogue order.
  std::string VersionsText(int pack) const;

  // Where the catalogue came from, for the operator and the records: a file's path as
  // given, or "carried" for the one inside the program.
  std::string Name = "carried";

  std::uint32_t PackMask = 0;               // bit p-1: some entry has pack p
  std::atomic<std::uint8_t> SelectedPack{0}; // written by the user interface, read by the run

 private:
  std::span<const std::uint8_t> bytes_;
  std::span<const std::uint8_t> demoMarks_;  // one a entry, or empty: no demo trailer
  std::size_t count_ = 0;
};

}  // namespace velkano
