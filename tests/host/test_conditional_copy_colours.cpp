// The conditional copy with a direct colour as its value: each band is compared with the colour's
// own component, so the pixels of that colour are left and every other pixel is copied.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/host_fixture.h"
#include "support/images.h"
#include "zor/buffers.h"
#include "zor/graphics.h"

namespace {

using Samples = std::vector<std::uint8_t>;

TEST(ConditionalCopyColours, ADirectColourIsComparedBandByBand) {
  constexpr double kKey = static_cast<double>(0x40302010);  // red 0x10, green 0x20, blue 0x30
  const zor::ZorId edges = zkeltest::MakeImage(zor::kTypeUnsigned8, 2, 1, 3);
  const zor::ZorId target = zkeltest::MakeImage(zor::kTypeUnsigned8, 2, 1, 3);
  ASSERT_TRUE(zor::FillBuffer(edges, kKey));
  const zor::ZorId edge = zor::AllocateRegionChild(edges, 1, 0, 1, 1);
  ASSERT_TRUE(zor::FillBuffer(edge, static_cast<double>(0x400000FF)));  // one red pixel
  zor::FreeBuffer(edge);
  ASSERT_TRUE(zor::FillBuffer(target, 7.0));
  struct Case {
    zor::ZorInt64 condition;
    Samples expected;  // band after band
  } cases[] = {
      {zor::kConditionNotEqual, {7, 255, 7, 0, 7, 0}},
      {zor::kConditionEqual, {0x10, 7, 0x20, 7, 0x30, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    ASSERT_TRUE(zor::FillBuffer(target, 7.0));
    ASSERT_TRUE(zor::ConditionalCopy(edges, target, edges, c.condition, kKey));
    EXPECT_EQ(zkeltest::ReadSamples<std::uint8_t>(target), c.expected);
  }
  // A one-band condition image holds the colour's mean.
  const zor::ZorId grey = zkeltest::MakeImage(zor::kTypeUnsigned8, 2, 1);
  ASSERT_TRUE(zor::FillBuffer(grey, kKey));
  EXPECT_EQ(zkeltest::ReadSamples<std::uint8_t>(grey), (Samples{0x20, 0x20}));
  ASSERT_TRUE(zor::FillBuffer(target, 7.0));
  ASSERT_TRUE(zor::ConditionalCopy(edges, target, grey, zor::kConditionNotEqual, kKey));
  EXPECT_EQ(zkeltest::ReadSamples<std::uint8_t>(target), (Samples{7, 7, 7, 7, 7, 7}));
  // Plain values compare as they are.
  ASSERT_TRUE(zor::ConditionalCopy(edges, target, grey, zor::kConditionEqual, 0x20));
  EXPECT_EQ(zkeltest::ReadSamples<std::uint8_t>(target), (Samples{0x10, 255, 0x20, 0, 0x30, 0}));
  for (zor::ZorId b : {edges, target, grey}) zor::FreeBuffer(b);
}

}  // namespace
