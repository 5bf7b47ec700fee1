// CValueBins and CBinGrid2D: mapping ranges onto bins, Reset, Compact, copying and merging.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/bin_grid.h"
#include "foundation/obj_array.h"

namespace {

// Pins down how value ranges turn into bin indices and how one- and two-dimensional accumulators
// prepare, clear, compact, copy and merge their counts. The usual order is to set ranges, size and
// tracking, call Reset, and only then write cells, because Reset zeroes the votes and most setters
// undo the prepared state. The total is kept apart from the cells and changes only when told to or
// when grids are merged. This constant is the margin, 1.1e-7 of a bin, that the mapping of [0, 10]
// onto 10 bins leaves at both ends.
constexpr double kE = 11 * 10 * 1e-9;  // (10 - 0 + 1) x 10 bins x 1e-9

// A 4-column, 3-row grid over [0, 4] x [0, 3], reset, with cell (x, y) = 10 y + x + 1.
CBinGrid2D FilledGrid(bool track = false) {
  CBinGrid2D grid;
  grid.SetMinX(0);
  grid.SetMaxX(4);
  grid.SetMinY(0);
  grid.SetMaxY(3);
  grid.SetGridSize(4, 3);
  grid.SetTrackOccupancy(track);
  // Comes after the settings, which it needs to size the grid, and before the cells are filled,
  // since it would clear them.
  grid.Reset();
  // Distinct values expose a mix-up of rows and columns: cell (3, 2) holds 24, cell (2, 1) holds
  // 13.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) *grid.At(x, y) = static_cast<std::uint32_t>(10 * y + x + 1);
  // The cells add up to 150, so a total of 100 shows that it is not derived from them.
  grid.AddToTotal(100);
  return grid;
}

TEST(BinGridTest, RangeMapsStrictlyInsideTheOuterBins) {
  double scale = 0, offset = 0;
  LinearMapToBins(0, 10, 0, 10, &scale, &offset);
  EXPECT_DOUBLE_EQ(scale, (10 - 2 * kE) / 10);
  EXPECT_DOUBLE_EQ(offset, kE);
  // The low end lands at kE and the high end at 10 - kE. Without the margin the value 10 would
  // truncate to bin 10, one past the last.
  const double low = 0 * scale + offset;
  const double high = 10 * scale + offset;
  EXPECT_GT(low, 0.0);
  EXPECT_EQ(static_cast<int>(low), 0);
  EXPECT_LT(high, 10.0);
  EXPECT_EQ(static_cast<int>(high), 9);

  CValueBins bins;
  bins.SetMin(0);
  bins.SetMax(10);
  bins.SetBinCount(10);
  bins.Reset();
  EXPECT_TRUE(bins.IsPrepared());
  EXPECT_EQ(bins.GetScale(), scale);
  EXPECT_EQ(bins.GetOffset(), offset);
  EXPECT_EQ(bins.GetHalfBin(), 1 / (2 * scale));

  // A range above 0 but not above 1e-9: every value in bin 0, the half bin infinite.
  LinearMapToBins(0, 1e-10, 0, 10, &scale, &offset);
  EXPECT_EQ(scale, 0.0);
  EXPECT_EQ(offset, 0.0);
  CBinGrid2D tiny;
  tiny.SetMaxX(1e-10);
  tiny.SetMaxY(5);
  tiny.SetGridSize(3, 3);
  tiny.Reset();
  EXPECT_EQ(tiny.GetScaleX(), 0.0);
  EXPECT_EQ(tiny.GetHalfBinX(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(tiny.GetBinsX(), 3);

  double slope = 0, intercept = 0;
  // The arguments are two x values and then their two y values: the line through (1, 5) and (3, 9)
  // has slope (9 - 5) / (3 - 1) = 2 and intercept 5 - 2 = 3.
  LinearFit(1, 3, 5, 9, &slope, &intercept);
  EXPECT_EQ(slope, 2.0);
  EXPECT_EQ(intercept, 3.0);
}

TEST(BinGridTest, DegenerateRangesMakeTheEmptyAccumulator) {
  CValueBins bins(true);
  bins.SetMin(5);
  bins.SetMax(5);
  bins.SetBinCount(8);
  bins.AddToTotal(3);
  bins.Reset();
  // A minimum above the maximum marks the empty state. The bin count drops to 0 as well, while the
  // periodic flag survives.
  EXPECT_EQ(bins.GetMin(), 1.0);
  EXPECT_EQ(bins.GetMax(), -1.0);
  EXPECT_EQ(bins.GetScale(), 1.0);
  EXPECT_EQ(bins.GetOffset(), 0.0);
  EXPECT_EQ(bins.GetHalfBin(), 0.0);
  EXPECT_EQ(bins.GetTotal(), 0u);
  EXPECT_EQ(bins.GetBinCount(), 0);
  EXPECT_EQ(bins.Counts().GetData(), nullptr);
  EXPECT_TRUE(bins.IsPeriodic());

  for (int which = 0; which < 3; ++which) {
    // Each pass needs a fresh grid, as Reset overwrites the ranges and sizes of the previous one.
    // Spoiling one axis is enough to empty both: case 0 touches only X, yet Y is checked too.
    CBinGrid2D grid = FilledGrid();
    if (which == 0) grid.SetMaxX(0);   // minimum X not below maximum X
    if (which == 1) grid.SetMinY(7);   // minimum Y above maximum Y
    if (which == 2) grid.SetGridSize(0, 3);
    grid.Reset();
    EXPECT_EQ(grid.GetMinX(), 1.0) << which;
    EXPECT_EQ(grid.GetMaxY(), -1.0) << which;
    EXPECT_EQ(grid.GetScaleY(), 1.0) << which;
    EXPECT_EQ(grid.GetTotal(), 0u) << which;
    EXPECT_EQ(grid.GetBinsX(), 0) << which;
    EXPECT_EQ(grid.GetBinsY(), 0) << which;
    EXPECT_EQ(grid.CellData(), nullptr) << which;
    // The empty grid still counts as prepared, so callers must look at the bin counts or the cell
    // pointer to recognise it.
    EXPECT_TRUE(grid.IsPrepared()) << which;
  }
}

TEST(BinGridTest, ResetClearsVotesAndStartsZeroedOccupancyInFlagForm) {
  CBinGrid2D grid = FilledGrid(true);
  EXPECT_TRUE(grid.TracksOccupancy());
  (*grid.ColumnOccupancy())[1] = 1;
  // No setting changed since the last Reset, and the votes and the flag set above must be cleared
  // all the same.
  grid.Reset();
  EXPECT_EQ(grid.GetTotal(), 0u);
  EXPECT_EQ(*grid.At(3, 2), 0u);
  EXPECT_EQ(grid.CellData(), grid.At(0, 0));
  EXPECT_TRUE(grid.IsOccupancyInFlagForm());
  ASSERT_NE(grid.ColumnOccupancy(), nullptr);
  ASSERT_NE(grid.RowOccupancy(), nullptr);
  EXPECT_EQ(grid.ColumnOccupancy()->GetSize(), 4);
  EXPECT_EQ(grid.RowOccupancy()->GetSize(), 3);
  for (std::int64_t v : *grid.ColumnOccupancy()) EXPECT_EQ(v, 0);
  // Without tracking there are no occupancy arrays.
  CBinGrid2D untracked = FilledGrid(false);
  EXPECT_EQ(untracked.ColumnOccupancy(), nullptr);
}

TEST(BinGridTest, SettersClearThePreparedState) {
  CBinGrid2D grid = FilledGrid();
  ASSERT_TRUE(grid.IsPrepared());
  grid.SetTrackOccupancy(false);  // switching off keeps it
  EXPECT_TRUE(grid.IsPrepared());
  grid.SetTrackOccupancy(true);
  EXPECT_FALSE(grid.IsPrepared());
  // Prepares the grid again so that the next setter is the one seen to clear the state.
  grid.Reset();
  grid.SetMaxY(9);
  EXPECT_FALSE(grid.IsPrepared());
  grid.Reset();
  grid.SetGridSize(2, 2);
  EXPECT_FALSE(grid.IsPrepared());
  CValueBins bins;
  bins.SetMax(1);
  bins.SetBinCount(2);
  bins.Reset();
  bins.SetMin(-1);
  EXPECT_FALSE(bins.IsPrepared());
}

TEST(BinGridTest, CompactTurnsFlagsIntoTheListOfOccupiedIndices) {
  CBinGrid2D grid = FilledGrid(true);
  grid.SetGridSize(5, 3);
  // Needed after the resize: it gives the column flags their fifth entry before they are written.
  grid.Reset();
  const std::int64_t columnFlags[5] = {0, 1, 0, 1, 1};
  for (int i = 0; i < 5; ++i) (*grid.ColumnOccupancy())[i] = columnFlags[i];
  (*grid.RowOccupancy())[0] = 1;
  (*grid.RowOccupancy())[2] = 1;
  // Rewrites each array in place: flags 0, 1, 0, 1, 1 become indices 1, 3, 4 followed by zeros.
  // Since 0 is also a valid index, as in the row list 0, 2, 0, only the first GetOccupiedColumns
  // or GetOccupiedRows entries mean anything.
  grid.Compact();
  EXPECT_FALSE(grid.IsOccupancyInFlagForm());
  EXPECT_EQ(grid.GetOccupiedColumns(), 3);
  EXPECT_EQ(std::vector<std::int64_t>(grid.ColumnOccupancy()->begin(), grid.ColumnOccupancy()->end()),
            (std::vector<std::int64_t>{1, 3, 4, 0, 0}));
  EXPECT_EQ(grid.GetOccupiedRows(), 2);
  EXPECT_EQ(std::vector<std::int64_t>(grid.RowOccupancy()->begin(), grid.RowOccupancy()->end()),
            (std::vector<std::int64_t>{0, 2, 0}));

  CValueBins bins;
  bins.SetMax(1);
  bins.SetBinCount(5);
  bins.SetTrackOccupancy(true);
  bins.Reset();
  for (int i = 0; i < 5; ++i) (*bins.Occupancy())[i] = columnFlags[i];
  bins.Compact();
  EXPECT_EQ(bins.GetOccupiedBins(), 3);
  EXPECT_EQ((*bins.Occupancy())[2], 4);
  // Without tracking Compact does nothing.
  CBinGrid2D untracked = FilledGrid(false);
  untracked.Compact();
  EXPECT_TRUE(untracked.IsOccupancyInFlagForm());
  EXPECT_EQ(untracked.GetOccupiedColumns(), 0);
}

TEST(BinGridTest, AccumulateAndCopyCounts) {
  CBinGrid2D grid = FilledGrid();
  // Source and destination are the same grid, so every cell and the total must double exactly
  // once: 24 becomes 48 and 100 becomes 200.
  grid.Accumulate(grid);
  EXPECT_EQ(grid.GetTotal(), 200u);
  EXPECT_EQ(*grid.At(0, 0), 2u);
  EXPECT_EQ(*grid.At(3, 2), 48u);

  CBinGrid2D other = FilledGrid();
  CBinGrid2D copy = FilledGrid();
  // Zeroes the total too, which is why the 7 added next is the whole total afterwards.
  copy.ClearCounts();
  copy.AddToTotal(7);
  copy.CopyCounts(other);
  EXPECT_EQ(copy.GetTotal(), 7u);  // the destination keeps its total
  EXPECT_EQ(*copy.At(2, 1), 13u);

  // A smaller other grid is merged over the cells both have.
  CBinGrid2D small;
  small.SetMaxX(1);
  small.SetMaxY(1);
  small.SetGridSize(2, 1);
  small.Reset();
  *small.At(1, 0) = 5;
  small.AddToTotal(5);
  // Only cells (0, 0) and (1, 0) overlap: the second goes from 2 to 2 + 5 = 7, and (1, 1) stays
  // 12. The totals add up regardless, 100 + 5.
  other.Accumulate(small);
  EXPECT_EQ(*other.At(1, 0), 7u);
  EXPECT_EQ(*other.At(1, 1), 12u);
  EXPECT_EQ(other.GetTotal(), 105u);
  // Copying replaces the shared cells, so (0, 0) drops to 0, while (2, 0) lies outside the small
  // grid and keeps 3.
  other.CopyCounts(small);
  EXPECT_EQ(*other.At(0, 0), 0u);
  EXPECT_EQ(*other.At(2, 0), 3u);

  CValueBins a;
  a.SetMax(4);
  a.SetBinCount(4);
  a.Reset();
  for (int i = 0; i < 4; ++i) a.Counts()[i] = static_cast<std::uint64_t>(i + 1);
  a.AddToTotal(10);
  a.Accumulate(a);
  EXPECT_EQ(a.GetTotal(), 20u);
  EXPECT_EQ(a.Counts()[3], 8u);
  CValueBins b;
  // The destination was never sized or reset; it takes its four bins from the source.
  b.CopyCounts(a);
  EXPECT_EQ(b.GetTotal(), 20u);  // a row of bins copies its total
  EXPECT_EQ(b.GetBinCount(), 4);
  EXPECT_EQ(b.Counts()[2], 6u);
  CValueBins shorter;
  shorter.SetMax(1);
  shorter.SetBinCount(2);
  shorter.Reset();
  shorter.Counts()[1] = 1;
  // After the doubling the bins hold 2, 4, 6, 8. Bin 1 gains 1, and bin 2, which the shorter row
  // lacks, stays 6.
  a.Accumulate(shorter);
  EXPECT_EQ(a.Counts()[1], 5u);
  EXPECT_EQ(a.Counts()[2], 6u);
}

TEST(BinGridTest, CopySettingsTakesRangesFlagsAndSize) {
  CBinGrid2D source(true, false);
  source.SetMinX(-2);
  source.SetMaxX(2);
  source.SetMinY(1);
  source.SetMaxY(8);
  source.SetTrackOccupancy(true);
  source.SetGridSize(6, 5);
  CBinGrid2D grid = FilledGrid();
  // The source was never reset, so settings can be copied before it is prepared. The destination
  // was prepared and loses that state, so it needs its own Reset before use.
  grid.CopySettings(source);
  EXPECT_FALSE(grid.IsPrepared());
  EXPECT_EQ(grid.GetMinX(), -2.0);
  EXPECT_EQ(grid.GetMaxY(), 8.0);
  EXPECT_TRUE(grid.IsPeriodicX());
  EXPECT_FALSE(grid.IsPeriodicY());
  EXPECT_TRUE(grid.TracksOccupancy());
  EXPECT_EQ(grid.GetBinsX(), 6);
  EXPECT_EQ(grid.GetBinsY(), 5);

  CValueBins from(true);
  from.SetMin(3);
  from.SetMax(4);
  from.SetBinCount(7);
  from.SetTrackOccupancy(true);
  // Built with the opposite periodic flag, so a copied flag would show. Unlike the grid, a row of
  // bins takes over neither this flag nor tracking.
  CValueBins to(false);
  to.CopySettings(from);
  EXPECT_EQ(to.GetMin(), 3.0);
  EXPECT_EQ(to.GetBinCount(), 7);
  EXPECT_FALSE(to.IsPeriodic());       // not copied
  EXPECT_FALSE(to.TracksOccupancy());  // not copied
}

TEST(BinGridTest, GridsKeepTheirContentsInAGrowingObjectArray) {
  CObjArray<CBinGrid2D> grids;
  grids.SetSize(1);
  grids[0] = FilledGrid(true);
  // Cells, total and occupancy arrays must all survive the move to new storage, and the added
  // elements start with no bins.
  grids.SetSize(40);  // reallocates, carrying the first grid over
  EXPECT_EQ(*grids[0].At(3, 2), 24u);
  EXPECT_EQ(grids[0].GetTotal(), 100u);
  ASSERT_NE(grids[0].ColumnOccupancy(), nullptr);
  EXPECT_EQ(grids[0].ColumnOccupancy()->GetSize(), 4);
  EXPECT_EQ(grids[39].GetBinsX(), 0);
}

}  // namespace
