/*
 * Checks how a width x height area is cut into bands of rows or columns. A test sets the
 * direction, steps and band count, calls AllocBuffers, and reads each band's start and length from
 * parallel arrays; the axis that is not cut keeps start 0 and its full length. GetBandCount
 * proposes a count from the size, minimum and step, while AllocBuffers works from the bandCount
 * field, which has to be set before the call.
 */
#include "edges/recursive/band_partition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct SplitCase {
  std::uint32_t direction;
  std::int64_t width;
  std::int64_t height;
  // Granularity along the cut axis: band lengths are multiples of it, except that the last band
  // also takes the remainder.
  std::int64_t step;
  std::int64_t bands;
  std::vector<std::int64_t> starts;
  std::vector<std::int64_t> lengths;
};

// A case prints as its direction, size, step and band count.
void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << "direction " << c.direction << ", " << c.width << " x " << c.height << ", step " << c.step << ", "
      << c.bands << " bands";
}

class BandPartitionSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(BandPartitionSplit, StartsAndLengths) {
  const SplitCase& c = GetParam();
  CBandPartition partition(c.width, c.height);
  partition.direction = c.direction;
  if (c.direction == CBandPartition::kColumnBands) {
    partition.stepX = c.step;
  } else {
    partition.stepY = c.step;
  }
  partition.bandCount = c.bands;
  partition.AllocBuffers();
  const bool columns = c.direction == CBandPartition::kColumnBands;
  for (std::int64_t band = 0; band < c.bands; ++band) {
    const std::int64_t* splitStarts = columns ? partition.columnStarts.data : partition.rowStarts.data;
    const std::int64_t* splitLengths = columns ? partition.widths.data : partition.heights.data;
    const std::int64_t* wholeStarts = columns ? partition.rowStarts.data : partition.columnStarts.data;
    const std::int64_t* wholeLengths = columns ? partition.heights.data : partition.widths.data;
    EXPECT_EQ(splitStarts[band], c.starts[static_cast<std::size_t>(band)]) << band;
    EXPECT_EQ(splitLengths[band], c.lengths[static_cast<std::size_t>(band)]) << band;
    EXPECT_EQ(wholeStarts[band], 0);
    EXPECT_EQ(wholeLengths[band], columns ? c.height : c.width);
  }
}

// Whole steps are dealt out evenly, extra steps go to the first bands, and what is left below a
// step goes to the last band. 1000 columns at step 8 are 125 steps: 4 bands get 31 each and the
// first one more, so 256, 248, 248, 248. 100 columns are 12 steps and 4 columns over: 6 bands of
// 16, the last with 20.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandPartitionSplit,
    ::testing::Values(
        SplitCase{CBandPartition::kColumnBands, 100, 7, 8, 6, {0, 16, 32, 48, 64, 80}, {16, 16, 16, 16, 16, 20}},
        SplitCase{CBandPartition::kColumnBands, 1000, 3, 8, 4, {0, 256, 504, 752}, {256, 248, 248, 248}},
        SplitCase{CBandPartition::kRowBands, 11, 50, 1, 6, {0, 9, 18, 26, 34, 42}, {9, 9, 8, 8, 8, 8}},
        SplitCase{CBandPartition::kRowBands, 5, 10, 1, 4, {0, 3, 6, 8}, {3, 3, 2, 2}},
        SplitCase{CBandPartition::kColumnBands, 100, 50, 8, 4, {0, 24, 48, 72}, {24, 24, 24, 28}},
        SplitCase{CBandPartition::kRowBands, 9, 13, 1, 1, {0}, {13}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) {
      const SplitCase& c = info.param;
      return std::string(c.direction == CBandPartition::kColumnBands ? "Columns" : "Rows") + std::to_string(c.width) +
             "By" + std::to_string(c.height) + "Step" + std::to_string(c.step) + "Bands" + std::to_string(c.bands);
    });

TEST(BandPartitionTest, BandCountPerDirection) {
  CBandPartition rows(100, 50);
  EXPECT_EQ(rows.GetBandCount(), 50);
  CBandPartition columns(100, 50);
  columns.direction = CBandPartition::kColumnBands;
  columns.minimumBandX = 16;
  columns.stepX = 8;
  // 100 / 16 rounded down gives 6. An area smaller than one minimum band, even an empty one, still
  // gives 1.
  EXPECT_EQ(columns.GetBandCount(), 6);
  columns.width = 15;
  EXPECT_EQ(columns.GetBandCount(), 1);
  columns.width = 100;
  columns.minimumBandX = 32;
  columns.stepX = 16;
  EXPECT_EQ(columns.GetBandCount(), 3);
  CBandPartition empty(0, 0);
  EXPECT_EQ(empty.GetBandCount(), 1);
  // Minimum 20 with step 8 rounds the minimum up to 24.
  columns.minimumBandX = 20;
  columns.stepX = 8;
  EXPECT_EQ(columns.GetBandCount(), 4);
}

TEST(BandPartitionTest, CapacityAndHeapUse) {
  CBandPartition one(10, 10);
  one.AllocBuffers();
  // The capacity is the band count rounded up to a power of two, and the mask is one less: 8 bands
  // give 8 and 7, 9 bands give 16 and 15.
  EXPECT_EQ(one.capacity, 1u);
  EXPECT_EQ(one.indexMask, 0u);

  CBandPartition eight(10, 80);
  eight.bandCount = 8;
  eight.AllocBuffers();
  EXPECT_EQ(eight.capacity, 8u);
  EXPECT_EQ(eight.indexMask, 7u);
  for (const CBandArray* array : {&eight.rowStarts, &eight.heights, &eight.columnStarts, &eight.widths}) {
    // Eight bands still fit in the array's own storage, so nothing comes from the heap.
    EXPECT_EQ(array->heapBlock, nullptr);
    EXPECT_EQ(array->data, array->storage);
  }

  CBandPartition nine(10, 90);
  nine.bandCount = 9;
  nine.AllocBuffers();
  EXPECT_EQ(nine.capacity, 16u);
  EXPECT_EQ(nine.indexMask, 15u);
  for (const CBandArray* array : {&nine.rowStarts, &nine.heights, &nine.columnStarts, &nine.widths}) {
    ASSERT_NE(array->heapBlock, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array->data) % 8, 0u);
    EXPECT_GE(reinterpret_cast<unsigned char*>(array->data), array->heapBlock);
  }
  EXPECT_EQ(nine.rowStarts.data[8], 80);
  EXPECT_EQ(nine.heights.data[8], 10);
  nine.FreeBuffers();
  EXPECT_EQ(nine.rowStarts.heapBlock, nullptr);
  // A fresh split after the release works again.
  nine.AllocBuffers();
  EXPECT_EQ(nine.heights.data[0], 10);
}

TEST(BandPartitionTest, SmallerSplitKeepsArrays) {
  CBandPartition partition(10, 100);
  partition.bandCount = 12;
  partition.AllocBuffers();
  const std::int64_t* before = partition.rowStarts.data;
  partition.bandCount = 3;
  partition.AllocBuffers();
  // The arrays of the split into 12 are kept, while capacity and mask shrink to suit 3 bands.
  EXPECT_EQ(partition.rowStarts.data, before);
  EXPECT_EQ(partition.capacity, 4u);
  EXPECT_EQ(partition.indexMask, 3u);
  EXPECT_EQ(partition.heights.data[0], 34);
  EXPECT_EQ(partition.heights.data[2], 33);
}

TEST(BandPartitionTest, OverlappingWindows) {
  CBandPartition partition(10, 30, 0, 3, 0);
  partition.anchorY = 1;
  // AllocBuffers uses this 3; the count of 9 returned below is only a proposal and does not change
  // it.
  partition.bandCount = 3;
  EXPECT_EQ(partition.GetBandCount(), 9);  // 30 / 3 - 1
  partition.AllocBuffers();
  EXPECT_EQ(partition.rowStarts.data[0], 0);
  // Without overlap the bands would start at 0, 10 and 20. Each grows by one row at an inner
  // border, so band 1 covers 9 to 20, which is 12 rows, while the first and last grow on one side
  // only and stay within the 30 rows.
  EXPECT_EQ(partition.heights.data[0], 11);
  EXPECT_EQ(partition.rowStarts.data[1], 9);
  EXPECT_EQ(partition.heights.data[1], 12);
  EXPECT_EQ(partition.rowStarts.data[2], 19);
  EXPECT_EQ(partition.heights.data[2], 11);
}

}  // namespace
