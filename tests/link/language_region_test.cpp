// The language region's one definition against the phone it is for, and what is derived
// from it: the region command, the pack frames and their addresses, the image size. A
// fault in a derivation would move bytes the phone sees, so each is checked here against
// the phone's own numbers, and once for a region elsewhere.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "catalog/catalog_layout.h"
#include "link/commands.h"
#include "run/flash_run.h"
#include "shared/language_region.h"
#include "sim/phone.h"

namespace velkano {
namespace {

using Frame = std::array<std::uint8_t, 14>;

TEST(LanguageRegion, IsThePhonesAndEverythingDerivedAgrees) {
  EXPECT_EQ(kLanguageRegion.start, 0x0C0000u);
  EXPECT_EQ(kLanguageRegion.size, 65536u);
  EXPECT_EQ(kLanguageRegion.frameSize, 64u);

  EXPECT_EQ(kLanguageRegion.Frames(), 1024u);  // also the upload's progress range
  EXPECT_EQ(kLanguageRegion.Last(), 0x0CFFFFu);
  EXPECT_EQ(kLanguageRegion.FrameAddress(0), 0x0C0000u);
  EXPECT_EQ(kLanguageRegion.FrameAddress(1023), 0x0CFFC0u);
  EXPECT_EQ(kRegionStart, 0x0C0000u);
  EXPECT_EQ(kRegionEnd, 0x0D0000u);  // the address readout after the upload
  EXPECT_EQ(kPackImageSize, 65536u);
  EXPECT_EQ(sim::kRegionStart, 0x0C0000u);
  EXPECT_EQ(sim::kRegionSize, 65536u);
  EXPECT_EQ(sim::kPackFrames, 1024u);
  EXPECT_EQ(kRegionFrame, (Frame{0xFF, 0xFF, 0xFF, 0x09, 0x53, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x0C, 0xFF, 0xFF, 0xA5}));
}

TEST(LanguageRegion, ElsewhereItsCommandAndFramesFollow) {
  struct Case {
    FlashRegion region;
    Frame command;
    std::size_t frames;
    std::uint32_t lastFrame;
  };
  const Case cases[] = {
      {{0x0A0000, 0x10000, 64},
       {0xFF, 0xFF, 0xFF, 0x09, 0x53, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x0A, 0xFF, 0xFF, 0xA5}, 1024, 0x0AFFC0},
      {{0x123400, 0x8000, 128},
       {0xFF, 0xFF, 0xFF, 0x09, 0x53, 0x00, 0x12, 0x34, 0x00, 0x00, 0x12, 0xB3, 0xFF, 0xDD},
       256, 0x12B380},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region.start);
    EXPECT_EQ(detail::RegionFrame(c.region), c.command);
    EXPECT_TRUE(detail::CheckIsRight(detail::RegionFrame(c.region)));
    EXPECT_EQ(c.region.Frames(), c.frames);
    EXPECT_EQ(c.region.FrameAddress(c.frames - 1), c.lastFrame);
    EXPECT_EQ(c.region.FrameAddress(c.frames), c.region.End());
  }
}

}  // namespace
}  // namespace velkano
