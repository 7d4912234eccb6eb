// The start-up check of the carried data: a build that lost a payload or carries a damaged
// catalogue is named, with the reason, before anything runs.
#include "carried/carried_data.h"

#include <gtest/gtest.h>

#include "carried/embedded_resource.h"

namespace velkano {
namespace {

// The program's own resources, but for the one a case breaks.
int brokenId = 0;
std::span<const std::uint8_t> BrokenLookup(int id) {
  const auto bytes = EmbeddedResource(id);
  return id == brokenId ? bytes.first(bytes.size() / 2) : bytes;
}

TEST(CarriedData, ABrokenBuildIsNamedWithItsReason) {
  struct Case {
    int broken;
    std::string fault;
  };
  const Case cases[] = {
      {0, ""},
      {kBootBlock3Resource, "carried boot payload 203 is 83 bytes, not 166"},
      {kServiceAppResource, "carried boot payload 205 is 6547 bytes, not 13094"},
      {kCatalogResource, "the carried pack catalogue is damaged: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.broken);
    brokenId = c.broken;
    std::string fault;
    EXPECT_EQ(CarriedDataSound(BrokenLookup, fault), c.broken == 0);
    if (c.broken == kCatalogResource) {
      EXPECT_EQ(fault.rfind(c.fault, 0), 0u) << fault;
      EXPECT_GT(fault.size(), c.fault.size()) << "no reason given";
    } else {
      EXPECT_EQ(fault, c.fault);
    }
  }
  std::string fault;
  EXPECT_TRUE(CarriedDataSound(fault)) << fault;
}

}  // namespace
}  // namespace velkano
