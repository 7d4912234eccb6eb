#pragma once
// The phone's language region: where a pack image goes in its flash, and the frames it is
// written in. This is the one place that says so. The region command, the pack frames'
// addresses, the progress range, the catalogue's image size and the simulated phone's
// flash are derived from it; the Python tools and tests read the build's
// language_region.json, which velkano-mkregion writes from it.
#include <cstddef>
#include <cstdint>

namespace velkano {

struct FlashRegion {
  std::uint32_t start;      // its first address
  std::uint32_t size;       // in bytes: also the size of every pack image
  std::uint32_t frameSize;  // data bytes in each acknowledged pack frame

  constexpr std::uint32_t End() const { return start + size; }   // the first address past it
  constexpr std::uint32_t Last() const { return End() - 1; }     // its last address
  constexpr std::size_t Frames() const { return size / frameSize; }
  // The address pack frame index (from 0) is written to.
  constexpr std::uint32_t FrameAddress(std::size_t index) const {
    return start + frameSize * static_cast<std::uint32_t>(index);
  }
};

inline constexpr FlashRegion kLanguageRegion{0x0C0000, 64 * 1024, 64};

// A frame carries a three-byte address (FF FF FF marks a command) and at most 255 data
// bytes; the upload is whole frames.
static_assert(kLanguageRegion.Last() < 0xFFFFFF, "a region address must fit below the command address");
static_assert(kLanguageRegion.frameSize > 0 && kLanguageRegion.frameSize <= 255);
static_assert(kLanguageRegion.size % kLanguageRegion.frameSize == 0, "the region is written in whole frames");

}  // namespace velkano
