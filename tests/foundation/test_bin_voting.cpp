// Voting into CValueBins and CBinGrid2D (bin lookup, clipped and wrapped intervals and boxes,
// marks) and the limited logistic weights.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/bin_grid.h"
#include "foundation/logistic_weight.h"

namespace {

// The five expected weights below rest on 45-degree steps, so degrees are turned into radians by
// this one factor.
constexpr double kPi = 3.141592653589793;
constexpr double kDegree = kPi / 180.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Range, bin count and occupancy tracking are set before Reset, so a test receives a fully
// configured object whose counts start at zero. Unit-wide bins, as in ten bins over [0, 10], let
// the expected index be read off the value.
CValueBins Bins(double lo, double hi, std::int64_t n, bool periodic) {
  CValueBins bins(periodic);
  bins.SetMin(lo);
  bins.SetMax(hi);
  bins.SetBinCount(n);
  bins.SetTrackOccupancy(true);
  bins.Reset();
  return bins;
}

std::vector<std::uint64_t> Counts(const CValueBins& bins) {
  return std::vector<std::uint64_t>(bins.Counts().begin(), bins.Counts().end());
}

// Before Compact the entries are 0 or 1 per bin. Afterwards IsMarked answers with bin numbers
// instead, so this helper is useful only on uncompacted bins.
std::vector<std::int64_t> Marks(CValueBins& bins) {
  std::vector<std::int64_t> marks;
  for (std::int64_t i = 0; i < bins.GetBinCount(); ++i) marks.push_back(bins.IsMarked(i));
  return marks;
}

TEST(ValueBinsVotingTest, BinIndexEndsLimitsAndCentres) {
  CValueBins bins = Bins(0.0, 10.0, 10, false);
  // The upper limit is part of the range: a plain floor of 10.0 would give 10, one past the last
  // bin, yet it has to land in bin 9.
  EXPECT_EQ(bins.BinIndex(10.0), 9);
  EXPECT_EQ(bins.BinIndex(0.0), 0);
  EXPECT_EQ(bins.BinIndex(5.5), 5);
  EXPECT_EQ(bins.BinIndex(-0.5), -1);  // floor, not truncation
  // Indices saturate at the 32-bit limits instead of overflowing in the conversion from double.
  // NaN takes the lowest index and so falls below bin 0.
  EXPECT_EQ(bins.BinIndex(1e300), 2147483647);
  EXPECT_EQ(bins.BinIndex(-1e300), -2147483648LL);
  EXPECT_EQ(bins.BinIndex(kInf), 2147483647);
  EXPECT_EQ(bins.BinIndex(kNaN), -2147483648LL);
  for (std::int64_t b : {0, 3, 9}) {
    // The expression undoes value * scale + offset and adds half a bin, which puts the centre of
    // bin 3 near 3.5. EXPECT_EQ compares to the last bit, so regrouping the arithmetic could fail
    // the test through rounding alone.
    const double expected = (static_cast<double>(b) - bins.GetOffset()) / bins.GetScale() + bins.GetHalfBin();
    EXPECT_EQ(bins.BinCentre(b), expected);
    EXPECT_EQ(bins.BinIndex(bins.BinCentre(b)), b);
  }
}

TEST(ValueBinsVotingTest, MarkRangeAddRangeAndAddToBin) {
  CValueBins bins = Bins(0.0, 10.0, 10, false);
  // Every touched bin receives the full weight, not a share by overlap: 2.5 to 4.5 touches bins 2,
  // 3 and 4, which makes 3 * 3 = 9 in total.
  bins.MarkRange(2.5, 4.5, 3);
  EXPECT_EQ(Counts(bins), (std::vector<std::uint64_t>{0, 0, 3, 3, 3, 0, 0, 0, 0, 0}));
  EXPECT_EQ(bins.GetTotal(), 9u);
  EXPECT_EQ(Marks(bins), (std::vector<std::int64_t>{0, 0, 1, 1, 1, 0, 0, 0, 0, 0}));

  // One bin for lo = hi through MarkRange, nothing through AddRange; clamped at both ends.
  bins.MarkRange(7.2, 7.2, 1);
  bins.AddRange(8.2, 8.2, 1);
  bins.AddRange(-5.0, 0.5, 2);
  bins.AddRange(9.5, 20.0, 4);
  bins.AddRange(11.0, 12.0, 50);  // wholly outside
  bins.MarkRange(-3.0, -1.0, 50);
  // A NaN at either end has to drop the interval. BinIndex turns NaN into the lowest index, so
  // clamping alone would make this call vote into bins 0 to 5.
  bins.AddRange(kNaN, 5.0, 50);
  bins.MarkRange(2.0, kNaN, 50);
  EXPECT_EQ(Counts(bins), (std::vector<std::uint64_t>{2, 0, 3, 3, 3, 0, 0, 1, 0, 4}));
  // 9 from before, 1 in bin 7, 2 in bin 0 and 4 in bin 9 make 16; the votes of 50 would show at
  // once if one leaked in.
  EXPECT_EQ(bins.GetTotal(), 16u);

  bins.AddToBin(5, 6);
  EXPECT_EQ(bins.Counts()[5], 6u);
  EXPECT_EQ(bins.GetTotal(), 22u);
  EXPECT_EQ(bins.IsMarked(5), 1);
  // Compact replaces the flags with the ascending list of occupied bins, here 0, 2, 3, 4, 5, 7 and
  // 9. That gives seven entries, and entry 1 holds bin 2.
  bins.Compact();
  EXPECT_EQ(bins.GetOccupiedBins(), 7);
  EXPECT_EQ(bins.IsMarked(0), 0);
  EXPECT_EQ(bins.IsMarked(1), 2);
}

TEST(ValueBinsVotingTest, PeriodicRangesWrapOnce) {
  CValueBins bins = Bins(-kPi, kPi, 36, true);  // 10-degree bins
  // The ends stay half a degree off the bin edges, where rounding in the degree conversion could
  // tip a vote into the neighbouring bin. The part past 180 degrees returns as -180 to -170.5,
  // which is bin 0.
  bins.AddRange(170.5 * kDegree, 189.5 * kDegree, 1);
  std::vector<std::uint64_t> expected(36, 0);
  expected[35] = 1;  // 170 .. 180
  expected[0] = 1;   // -180 .. -170
  EXPECT_EQ(Counts(bins), expected);
  EXPECT_EQ(bins.GetTotal(), 2u);

  // Below the lower end: the part below comes back below the upper end.
  bins.AddRange(-185.0 * kDegree, -175.0 * kDegree, 2);
  expected[0] += 2;
  expected[35] += 2;
  EXPECT_EQ(Counts(bins), expected);

  // Longer than the period: clipped to the range, and one wrap only.
  CValueBins wide = Bins(-kPi, kPi, 36, true);
  // The interval spans two periods: 36 bins for the part inside, and 36 more for the part above
  // kPi that wraps back.
  wide.AddRange(-kPi, 3.0 * kPi, 1);
  EXPECT_EQ(wide.GetTotal(), 72u);
  // Wholly beyond the upper end: the clip comes first, so nothing at all.
  wide.AddRange(200.0 * kDegree, 210.0 * kDegree, 5);
  EXPECT_EQ(wide.GetTotal(), 72u);
}

// A grid over [0, 10] x [0, 4] with 10 x 4 cells, occupancy tracked.
CBinGrid2D Grid(bool periodicX, bool periodicY) {
  // Cells measure 1 by 1, so the floor of a coordinate is its column or row. As with Bins, Reset
  // follows the configuration.
  CBinGrid2D grid(periodicX, periodicY);
  grid.SetMinX(0.0);
  grid.SetMaxX(10.0);
  grid.SetMinY(0.0);
  grid.SetMaxY(4.0);
  grid.SetGridSize(10, 4);
  grid.SetTrackOccupancy(true);
  grid.Reset();
  return grid;
}

std::vector<std::uint32_t> Row(const CBinGrid2D& grid, std::int64_t y) {
  std::vector<std::uint32_t> row;
  // At returns a pointer to the cell's counter and it is dereferenced unchecked, so y must be a
  // row of the grid, 0 to 3 here.
  for (std::int64_t x = 0; x < grid.GetBinsX(); ++x) row.push_back(*grid.At(x, y));
  return row;
}

// Marks are kept per column and per row, not per cell; a marked column does not tell which of its
// rows received votes.
std::vector<std::int64_t> MarkedColumns(const CBinGrid2D& grid) {
  std::vector<std::int64_t> marked;
  for (std::int64_t i = 0; i < grid.GetBinsX(); ++i) {
    if (grid.IsColumnMarked(i) != 0) marked.push_back(i);
  }
  return marked;
}

std::vector<std::int64_t> MarkedRows(const CBinGrid2D& grid) {
  std::vector<std::int64_t> marked;
  for (std::int64_t i = 0; i < grid.GetBinsY(); ++i) {
    if (grid.IsRowMarked(i) != 0) marked.push_back(i);
  }
  return marked;
}

TEST(BinGridVotingTest, BoxesOutsideAddNothingAndInsideMarkExactlyTheirCells) {
  struct Case {
    const char* name;
    bool periodicX;
    bool periodicY;
  };
  // The same boxes run on both kinds of grid because clipping precedes wrapping: taken modulo 10,
  // the box from 11 to 12 would land in columns 1 and 2.
  for (const Case& c : {Case{"flat", false, false}, Case{"periodic", true, true}}) {
    SCOPED_TRACE(c.name);
    CBinGrid2D grid = Grid(c.periodicX, c.periodicY);
    EXPECT_EQ(grid.AddBox(11.0, 12.0, 1.0, 2.0, 5), 0);
    EXPECT_EQ(grid.AddBox(1.0, 2.0, -3.0, -1.0, 5), 0);
    EXPECT_EQ(grid.AddBox(kNaN, 2.0, 1.0, 2.0, 5), 0);
    EXPECT_EQ(grid.AddBox(1.0, 2.0, 1.0, kNaN, 5), 0);
    EXPECT_EQ(grid.GetTotal(), 0u);
    // The second box is valid in x and fails only in y, so columns must not be marked before both
    // axes have passed.
    EXPECT_TRUE(MarkedColumns(grid).empty());
    EXPECT_TRUE(MarkedRows(grid).empty());

    // Three columns by two rows, each cell with the full weight 3, give 18. The return value is 1
    // when something was added and 0 otherwise.
    EXPECT_EQ(grid.AddBox(2.5, 4.5, 1.5, 2.5, 3), 1);
    EXPECT_EQ(grid.GetTotal(), 18u);
    EXPECT_EQ(MarkedColumns(grid), (std::vector<std::int64_t>{2, 3, 4}));
    EXPECT_EQ(MarkedRows(grid), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(Row(grid, 1), (std::vector<std::uint32_t>{0, 0, 3, 3, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Row(grid, 0), std::vector<std::uint32_t>(10, 0));
    // Both coordinates lie on cell edges, and an edge belongs to the cell above it: column 3, row
    // 2.
    EXPECT_EQ(grid.CountAt(3.0, 2.0), 3u);
    EXPECT_EQ(grid.CountAt(-0.5, 2.0), 0u);  // left of the grid: not the first column
    EXPECT_EQ(grid.CountAt(3.0, 40.0), 0u);
    EXPECT_EQ(grid.CountAt(kNaN, 2.0), 0u);
    EXPECT_EQ(grid.ColumnOf(-0.5), -1);
    EXPECT_EQ(grid.ColumnOf(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(grid.RowOf(-1e300), std::numeric_limits<std::int64_t>::min());
  }
}

TEST(BinGridVotingTest, ABoxOverBothPeriodicEndsAddsBothStripsAndOneCorner) {
  // The box splits into four pieces of one cell each: (9, 3) inside, (0, 3) and (9, 0) as the
  // wrapped strips, and (0, 0) as the corner wrapped on both axes.
  CBinGrid2D grid = Grid(true, true);
  // Columns 9 and (wrapped) 0, rows 3 and (wrapped) 0.
  EXPECT_EQ(grid.AddBox(9.5, 10.5, 3.5, 4.5, 1), 1);
  EXPECT_EQ(Row(grid, 3), (std::vector<std::uint32_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(Row(grid, 0), (std::vector<std::uint32_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(grid.GetTotal(), 4u);
  EXPECT_EQ(MarkedColumns(grid), (std::vector<std::int64_t>{0, 9}));
  EXPECT_EQ(MarkedRows(grid), (std::vector<std::int64_t>{0, 3}));

  // Below both lower ends: the corner comes from the far ends.
  CBinGrid2D low = Grid(true, true);
  EXPECT_EQ(low.AddBox(-0.5, 0.5, -0.5, 0.5, 2), 1);
  EXPECT_EQ(*low.At(0, 0), 2u);
  EXPECT_EQ(*low.At(9, 0), 2u);
  EXPECT_EQ(*low.At(0, 3), 2u);
  EXPECT_EQ(*low.At(9, 3), 2u);
  EXPECT_EQ(low.GetTotal(), 8u);

  // Only axis 1 periodic: no strip along axis 2, no corner.
  CBinGrid2D half = Grid(true, false);
  EXPECT_EQ(half.AddBox(9.5, 10.5, 3.5, 4.5, 1), 1);
  EXPECT_EQ(Row(half, 3), (std::vector<std::uint32_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(Row(half, 0), std::vector<std::uint32_t>(10, 0));
  EXPECT_EQ(half.GetTotal(), 2u);
}

TEST(LogisticWeightTest, RecordAngleWeightsAndTheExponentLimit) {
  const double c1 = 0.7853981633974483;
  const double c2 = 3.0 * kPi / 4.0;
  // With slopes 4 and -10, the first factor climbs from 0.5 to 1 around 45 degrees and the second
  // falls from 1 to 0.25 around 135. At 45 degrees that gives 0.75 * 1, at 135 about 1 * 0.625.
  const double expected[5] = {0.52, 0.75, 0.98, 0.62, 0.25};
  for (int i = 0; i < 5; ++i) {
    const double v = i * 45.0 * kDegree;
    EXPECT_NEAR(ProductOfLogisticWeights(0.5, 0.25, 1.0, c1, c2, 4.0, -10.0, v), expected[i], 0.01) << i;
  }
  // At the centre the mean of a and base.
  EXPECT_DOUBLE_EQ(LogisticWeight(0.5, 1.0, 2.0, 3.0, 2.0), 0.75);
  // Far past the limit: exactly the far-side value, never inf or NaN.
  EXPECT_EQ(LogisticWeight(0.5, 1.0, 0.0, 1.0, 1e300), 1.0);
  // A negative slope swaps the sides, so a value far below the centre reaches the base 1.0 here,
  // while the positive slope on the next line leaves a, 0.5.
  EXPECT_EQ(LogisticWeight(0.5, 1.0, 0.0, -1.0, -1e300), 1.0);
  EXPECT_EQ(LogisticWeight(0.5, 1.0, 0.0, 1.0, -1e300), 0.5);
  // Slope times distance overflows to infinity in both factors; the limited exponent still yields
  // exactly 1 * 0.25.
  EXPECT_EQ(ProductOfLogisticWeights(0.5, 0.25, 1.0, c1, c2, 1e308, -1e308, 1e300), 0.25);
  EXPECT_EQ(LogisticDenominator(1e300), 1.0 + std::exp(kLogisticExponentLimit));
  EXPECT_TRUE(std::isfinite(LogisticDenominator(kInf)));
}

}  // namespace
