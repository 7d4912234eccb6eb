#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "carried/carried_data.h"
#include "carried/embedded_resource.h"
#include "catalog/catalog.h"

namespace velkano {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A catalogue in memory: entries (version, pack), each image filled with its index.
Bytes MakeCatalog(const std::vector<CatalogEntry>& entries) {
  Bytes bytes{static_cast<std::uint8_t>(entries.size()), 0, 0, 0};
  for (const auto& e : entries) {
    bytes.push_back(e.version);
    bytes.push_back(e.pack);
  }
  for (std::size_t i = 0; i < entries.size(); ++i) bytes.insert(bytes.end(), kPackImageSize, static_cast<std::uint8_t>(i));
  return bytes;
}

class CarriedCatalog : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadCatalog(catalog)); }
  PackCatalog catalog;
};

TEST_F(CarriedCatalog, HasTheEightVersionsWithPacksOneThreeAndEight) {
  ASSERT_EQ(catalog.Count(), 24u);
  // The layout of catalog/catalog_layout.h, then the demo trailer: all 24 are generated images.
  EXPECT_EQ(CatalogSize(24), 1'572'916u);
  EXPECT_EQ(EmbeddedResource(kCatalogResource).size(), 1'572'916u + 4 + 24);
  for (std::size_t i = 0; i < 24; ++i) EXPECT_TRUE(catalog.IsDemo(i)) << i;
  const std::uint8_t versions[] = {0x08, 0x10, 0x12, 0x43, 0x46, 0x49, 0x51, 0x53};
  const std::uint8_t packs[] = {1, 3, 8};
  for (std::size_t i = 0; i < 24; ++i) {
    EXPECT_EQ(catalog.Entry(i).version, versions[i / 3]) << i;
    EXPECT_EQ(catalog.Entry(i).pack, packs[i % 3]) << i;
  }
  EXPECT_EQ(catalog.PackMask(), 0b1000'0101u);
}

TEST_F(CarriedCatalog, FindsTheImageForVersionAndPack) {
  const auto all = EmbeddedResource(kCatalogResource);
  EXPECT_EQ(catalog.FindPackEntry(0x43, 3), 10u);
  const auto image = catalog.FindPackImage(0x43, 3);
  ASSERT_EQ(image.size(), kPackImageSize);
  EXPECT_EQ(image.data(), all.data() + 52 + 10 * kPackImageSize);
  // The synthetic images name what they are in a readable header.
  const std::string header(reinterpret_cast<const char*>(image.data()), 64);
  EXPECT_NE(header.find("SW VERSION 43"), std::string::npos) << header;
  EXPECT_NE(header.find("PACK 3"), std::string::npos) << header;

  EXPECT_TRUE(catalog.FindPackImage(0x20, 1).empty());  // unknown version
  EXPECT_TRUE(catalog.FindPackImage(0x08, 2).empty());  // unknown pack
  EXPECT_FALSE(catalog.FindPackEntry(0x08, 2).has_value());
}

TEST_F(CarriedCatalog, ImagesDifferAndAreNotConstantFilled) {
  for (std::size_t i = 0; i < catalog.Count(); ++i) {
    const auto a = catalog.Image(i);
    EXPECT_NE(std::count(a.begin(), a.end(), a[100]), static_cast<long>(a.size())) << i;
    for (std::size_t j = i + 1; j < catalog.Count(); ++j)
      EXPECT_FALSE(std::equal(a.begin(), a.end(), catalog.Image(j).begin())) << i << " " << j;
  }
}

TEST(PackCatalog, TheFirstMatchingEntryWins) {
  const Bytes bytes = MakeCatalog({{0x10, 1}, {0x43, 1}, {0x43, 1}});
  PackCatalog catalog;
  ASSERT_TRUE(catalog.Load(bytes));
  EXPECT_EQ(catalog.FindPackEntry(0x43, 1), 1u);
  EXPECT_EQ(catalog.FindPackImage(0x43, 1)[0], 1);
}

TEST(PackCatalog, RejectsBytesThatAreNoCatalogue) {
  Bytes good = MakeCatalog({{0x10, 1}});
  Bytes shortened(good.begin(), good.end() - 1);
  Bytes packZero = good;
  packZero[5] = 0;
  Bytes packTooHigh = good;
  packTooHigh[5] = 33;
  Bytes countTooHigh = good;
  countTooHigh[0] = 2;
  for (const Bytes& bad : {Bytes{}, Bytes{0, 0, 0, 0}, shortened, packZero, packTooHigh, countTooHigh}) {
    PackCatalog catalog;
    EXPECT_FALSE(catalog.Load(bad));
    EXPECT_EQ(catalog.Count(), 0u);
    EXPECT_TRUE(catalog.FindPackImage(0x10, 1).empty());
  }
}

}  // namespace
}  // namespace velkano
