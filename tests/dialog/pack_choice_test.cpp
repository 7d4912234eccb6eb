// The operator's pack choice on the dialog: where it starts, how the arrows step it over
// the catalogue's packs, and what the dialog shows of it.
#include <gtest/gtest.h>

#include <vector>

#include "carried/carried_data.h"
#include "run/pack_choice.h"
#include "ui/pack_view.h"
#include "support/recording_display.h"

namespace velkano {
namespace {

using Bytes = std::vector<std::uint8_t>;

class CarriedPackChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadCatalog(catalog));
    choice.StartAt(catalog);
  }
  PackCatalog catalog;
  PackChoice choice;
  test::RecordingDisplay display;
};

TEST_F(CarriedPackChoice, StartsAtTheFirstEntrysPackAndShowsIt) {
  EXPECT_EQ(choice.Pack(), 1);
  ShowPackChoice(choice, catalog, display);
  EXPECT_EQ(display.Current(Field::PackNumber), "1");
  EXPECT_EQ(display.Current(Field::PackLanguages), " ENG GER FRA ITA NED");
  EXPECT_EQ(display.Current(Field::PackVersions), " 08 10 12 43 46 49 51 53");
}

TEST_F(CarriedPackChoice, StepsOnePackAtATimeAndStopsAtTheEnds) {
  std::vector<int> seen;
  for (int delta : {1, 1, 1, -1, -1, -1, 5, -5}) {
    choice.Step(catalog, delta);
    ShowPackChoice(choice, catalog, display);
    seen.push_back(choice.Pack());
  }
  EXPECT_EQ(seen, (std::vector<int>{3, 8, 8, 3, 1, 1, 3, 1}));
  EXPECT_EQ(display.Texts(Field::PackLanguages)[1], " ENG GER FRA CSK MAG");
  EXPECT_EQ(display.Texts(Field::PackLanguages)[0], " ENG GER POL RUS SLO");
}

// Two entries, packs 32 and 2, images of zeros: a catalogue in the layout of
// catalog/catalog_layout.h.
TEST(PackChoice, PackThirtyTwoIsReachable) {
  Bytes bytes{2, 0, 0, 0, 0x10, 32, 0x10, 2};
  bytes.resize(bytes.size() + 2 * kPackImageSize);
  PackCatalog catalog;
  ASSERT_TRUE(catalog.Load(bytes));
  PackChoice choice;
  choice.StartAt(catalog);
  EXPECT_EQ(choice.Pack(), 32);
  choice.Step(catalog, -1);
  EXPECT_EQ(choice.Pack(), 2);
  choice.Step(catalog, 1);
  EXPECT_EQ(choice.Pack(), 32);
  test::RecordingDisplay display;
  ShowPackChoice(choice, catalog, display);
  EXPECT_EQ(display.Current(Field::PackLanguages), "");
  EXPECT_EQ(display.Current(Field::PackVersions), " 10");
}

}  // namespace
}  // namespace velkano
