// The host calls that the vote images of the controlled search modes use: moving a child buffer
// within its parent, the statistics result with the largest sample, and the 3 x 3 binomial
// smoothing by kernel code.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_fixture.h"
#include "zor/imaging.h"

namespace {

using zkeltest::BufferTest;
using zor::ZorId;
using zor::ZorInt64;

using VoteImageCallsTest = BufferTest;

const zor::BufferDescriptor* Descriptor(ZorId id) {
  return reinterpret_cast<const zor::BufferDescriptor*>(static_cast<std::uintptr_t>(zor::InquireBufferDescriptor(id)));
}

TEST_F(VoteImageCallsTest, AMovedChildKeepsItsDescriptorWhichFollowsTheRegion) {
  const ZorId parent = Make(10, 8, zor::kTypeUnsigned16);
  std::vector<std::uint16_t> values(80);
  for (int i = 0; i < 80; ++i) values[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i);
  Put(parent, values);
  const ZorId child = Own(zor::AllocateRegionChild(parent, 0, 0, 4, 4));
  ASSERT_NE(child, 0);
  const zor::BufferDescriptor* d = Descriptor(child);
  ASSERT_NE(d, nullptr);

  ASSERT_TRUE(zor::MoveChildBuffer(child, 3, 2, 5, 6, zor::kDefault));
  EXPECT_EQ(Descriptor(child), d);
  EXPECT_EQ(d->sizeX, 5);
  EXPECT_EQ(d->sizeY, 6);
  EXPECT_EQ(d->offsetX, 3);
  EXPECT_EQ(d->offsetY, 2);
  EXPECT_EQ(*reinterpret_cast<const std::uint16_t*>(static_cast<std::uintptr_t>(d->hostAddress)), 23);
  EXPECT_EQ(At<std::uint16_t>(child, 1, 1), 34);
  EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferSizeX), 5);
  // Writes through the child land in the parent's region.
  ASSERT_TRUE(zor::FillBuffer(child, 7.0));
  EXPECT_EQ(At<std::uint16_t>(parent, 3, 2), 7);
  EXPECT_EQ(At<std::uint16_t>(parent, 7, 7), 7);
  EXPECT_EQ(At<std::uint16_t>(parent, 2, 2), 22);

  // Refused, nothing changed: a region beyond the parent, an empty one, a top-level buffer.
  EXPECT_FALSE(zor::MoveChildBuffer(child, 6, 0, 5, 1, zor::kDefault));
  EXPECT_FALSE(zor::MoveChildBuffer(child, 0, 0, 0, 3, zor::kDefault));
  EXPECT_FALSE(zor::MoveChildBuffer(child, -1, 0, 2, 2, zor::kDefault));
  EXPECT_FALSE(zor::MoveChildBuffer(parent, 0, 0, 2, 2, zor::kDefault));
  EXPECT_FALSE(zor::MoveChildBuffer(123456, 0, 0, 2, 2, zor::kDefault));
  EXPECT_EQ(d->sizeX, 5);
  EXPECT_EQ(d->offsetX, 3);
  EXPECT_EQ(zor::testing::CallCount(1510), 6u);
}

TEST_F(VoteImageCallsTest, StatisticsGiveTheLargestSample) {
  const ZorId image = Make(6, 3, zor::kTypeSigned32);
  std::vector<std::int32_t> values(18, -4);
  values[7] = 70000;
  Put(image, values);
  const ZorId result = zor::im::AllocateResult(zor::kDefaultSystem, 2, zor::im::kResultStatistics, 0);
  ASSERT_NE(result, 0);
  ZorInt64 maximum = -1;
  EXPECT_EQ(zor::im::GetResult(result, zor::im::kResultMaximum, &maximum), 1);
  EXPECT_EQ(maximum, 0);  // nothing computed yet
  EXPECT_EQ(zor::im::ComputeStatistics(image, result, zor::im::kStatisticMaximum, 0, 0), 1);
  EXPECT_EQ(zor::im::GetResult(result, zor::im::kResultMaximum, &maximum), 1);
  EXPECT_EQ(maximum, 70000);
  // The wrong item, selector or result kind is refused.
  EXPECT_EQ(zor::im::GetResult(result, zor::im::kResultCount, &maximum), 0);
  EXPECT_EQ(zor::im::ComputeStatistics(image, result, 1, 0, 0), 0);
  const ZorId counts = zor::im::AllocateResult(zor::kDefaultSystem, 1, zor::im::kResultDifferenceCount, 0);
  EXPECT_EQ(zor::im::ComputeStatistics(image, counts, zor::im::kStatisticMaximum, 0, 0), 0);
  EXPECT_EQ(zor::im::CountDifferences(image, image, result), 0);
  EXPECT_EQ(zor::im::FreeResult(counts), 1);
  EXPECT_EQ(zor::im::FreeResult(result), 1);
}

TEST_F(VoteImageCallsTest, TheBinomialCodeSmoothsInPlaceWithAReplicatedBorder) {
  const ZorId image = Make(4, 3, zor::kTypeUnsigned16);
  Put(image, std::vector<std::uint16_t>{0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 3});
  ASSERT_EQ(zor::im::KernelFilter(image, image, zor::im::kKernelBinomial3x3), 1);
  // 16 at (1, 1) spreads 1 2 1 / 2 4 2 / 1 2 1; the 3 at the corner (3, 2), replicated outside,
  // gives (3, 2) 3 x 9 / 16 = 1.6875 -> 2, (2, 2) 3 x 3 / 16 = 0.5625 -> 1 and (3, 1) 3 x 3 / 16.
  EXPECT_EQ(Get<std::uint16_t>(image), (std::vector<std::uint16_t>{1, 2, 1, 0, 2, 4, 2, 1, 1, 2, 2, 2}));
  // Halves go away from zero: 8 / 16 at (0, 0) of a single 8 at (1, 1) corner weight 1.
  const ZorId half = Make(3, 3, zor::kTypeUnsigned16);
  Put(half, std::vector<std::uint16_t>{0, 0, 0, 0, 8, 0, 0, 0, 0});
  ASSERT_EQ(zor::im::KernelFilter(half, half, zor::im::kKernelBinomial3x3), 1);
  EXPECT_EQ(Get<std::uint16_t>(half), (std::vector<std::uint16_t>{1, 1, 1, 1, 2, 1, 1, 1, 1}));
}

}  // namespace
