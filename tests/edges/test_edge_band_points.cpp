// The per-band arrays of the band-parallel extraction and the merge of band seed lists.
#include <gtest/gtest.h>

#include "edges/points/edge_band_points.h"
#include "edges/points/edge_point_unit_scale.h"

namespace {

TEST(EdgeBandPointsTest, ArraysStartEmptyAndGrowPerBand) {
  {
    UnitScaleBandTask task;
    EXPECT_EQ(task.bandCount, 1);
    EXPECT_EQ(task.arrays.bandSeedLists.GetSize(), 0);
    EXPECT_EQ(task.arrays.bandSeedLists.GetData(), nullptr);
    EXPECT_EQ(task.arrays.bandCounts.GetCapacity(), 0);
    EXPECT_EQ(task.arrays.bandCounts.GetGrowStep(), 1);
    EXPECT_EQ(task.arrays.bandCounts.GetGrowMultiplier(), 1);
  }
  CEdgeBandPointArrays arrays;
  arrays.SizeForBands(3);
  EXPECT_EQ(arrays.bandSeedLists.GetSize(), 3);
  EXPECT_EQ(arrays.bandCounts.GetSize(), 3);
  EXPECT_GE(arrays.bandCounts.GetCapacity(), 3);

  // Setting the capacity to the capacity it has only sets the size.
  CGrowArray<std::int64_t> counts(4);
  counts.SetSize(1, true, false);
  counts.SetCapacity(4, true);
  EXPECT_EQ(counts.GetSize(), 4);
}

TEST(EdgeBandPointsTest, MergeConcatenatesInBandOrder) {
  std::uint8_t mask[8] = {};
  CEdgeBandSeedLists lists;
  lists.Create(3);
  lists.Get(1)->Append(mask + 3);
  lists.Get(1)->Append(mask + 1);
  lists.Get(1)->Append(mask + 2);
  lists.Get(2)->Append(mask + 7);
  lists.Get(2)->Append(mask + 5);
  EXPECT_EQ(lists.TotalSeeds(), 5);

  CEdgeSeedList destination;
  for (int i = 0; i < 9; ++i) destination.Append(mask);  // overwritten
  EXPECT_EQ(lists.MergeInto(destination), 5);
  ASSERT_EQ(destination.GetSize(), 5);
  const std::uint8_t* expected[] = {mask + 3, mask + 1, mask + 2, mask + 7, mask + 5};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(destination[i], expected[i]);
  EXPECT_EQ(lists.GetCount(), 0);  // the band lists are gone

  // A merge without seeds releases the destination's storage.
  lists.Create(2);
  EXPECT_EQ(lists.MergeInto(destination), 0);
  EXPECT_EQ(destination.GetSize(), 0);
  EXPECT_EQ(destination.GetData(), nullptr);

  // Lists still held when the holder dies are destroyed with it (checked by the leak sanitizer).
  CEdgeBandSeedLists abandoned;
  abandoned.Create(2);
  abandoned.Get(0)->Append(mask);
}

TEST(EdgeBandPointsTest, AssignTakesTheSourceGrowthAndElements) {
  std::uint8_t mask[8] = {};
  CEdgeSeedList source;
  for (int i = 0; i < 5; ++i) source.Append(mask + i);
  source.SetGrowStep(4);
  source.SetGrowMultiplier(2);

  CEdgeSeedList destination;
  destination.Assign(source);
  EXPECT_EQ(destination.GetSize(), 5);
  EXPECT_EQ(destination.GetCapacity(), 8);
  EXPECT_EQ(destination.GetGrowStep(), 4 * 2);
  EXPECT_EQ(destination.GetInitialGrowStep(), 4);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(destination[i], mask + i);

  const CEdgeSeedList empty;
  destination.Assign(empty);
  EXPECT_EQ(destination.GetSize(), 0);
  EXPECT_EQ(destination.GetData(), nullptr);
}

}  // namespace
