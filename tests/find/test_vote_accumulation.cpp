// Segment votes into an accumulator, peak collection and refinement, and the accumulator
// geometry (row widths, view windows, bin angles).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "find/vote_accumulation.h"

namespace {

constexpr double kPi = 3.141592653589793;

// An accumulator of w x h cells inside a block with `guard` cells of 0x5A5A5A5A all round.
struct CAccumulator {
  CAccumulator(std::int64_t w, std::int64_t h, std::int64_t guard = 0)
      : width(w), height(h), guard(guard), pitch(w + 2 * guard), cells(static_cast<std::size_t>(pitch * (h + 2 * guard)), kGuard) {
    for (std::int64_t y = 0; y < h; ++y)
      for (std::int64_t x = 0; x < w; ++x) At(x, y) = 0;
  }
  static constexpr std::int32_t kGuard = 0x5A5A5A5A;
  CImageView<std::int32_t> View() { return {cells.data() + guard * pitch + guard, width, height, pitch}; }
  std::int32_t& At(std::int64_t x, std::int64_t y) { return cells[static_cast<std::size_t>((y + guard) * pitch + x + guard)]; }
  std::vector<std::int32_t> Row(std::int64_t y) {
    std::vector<std::int32_t> row;
    for (std::int64_t x = 0; x < width; ++x) row.push_back(At(x, y));
    return row;
  }
  std::int64_t Sum() {
    std::int64_t s = 0;
    for (std::int64_t y = 0; y < height; ++y)
      for (std::int64_t x = 0; x < width; ++x) s += At(x, y);
    return s;
  }
  bool GuardsIntact() const {
    for (std::int64_t y = 0; y < height + 2 * guard; ++y) {
      for (std::int64_t x = 0; x < pitch; ++x) {
        const bool inner = y >= guard && y < guard + height && x >= guard && x < guard + width;
        if (!inner && cells[static_cast<std::size_t>(y * pitch + x)] != kGuard) return false;
      }
    }
    return true;
  }
  std::int64_t width, height, guard, pitch;
  std::vector<std::int32_t> cells;
};

void Vote(CAccumulator& acc, CCellPosition a, CCellPosition b, std::int16_t ea, std::int16_t eb, std::int16_t unit,
          std::int64_t band, std::int32_t ox = 0, std::int32_t oy = 0) {
  AccumulateSegmentVotes(a, b, ox, oy, ea, eb, unit, acc.View(), band);
}

TEST(SegmentVotesTest, APointAddsExactlyOne) {
  CAccumulator acc(8, 8);
  Vote(acc, {3, 4}, {3, 4}, -5, 100, 9, 7, 1, 2);
  EXPECT_EQ(acc.At(4, 6), 1);
  EXPECT_EQ(acc.Sum(), 1);
}

TEST(SegmentVotesTest, RampPlateauAndSideRows) {
  struct Case {
    const char* name;
    std::int64_t band;
    std::int32_t above;  // multiple of the centre vote in row 2 (toward -y)
    std::int32_t below;  // in row 4 (toward +y: the positive side of a line with dy = 0)
  };
  for (const Case& c : {Case{"band 1", 1, 0, 0}, Case{"band 3", 3, 1, 1}, Case{"band 4", 4, 1, 2}}) {
    SCOPED_TRACE(c.name);
    CAccumulator acc(14, 7);
    Vote(acc, {2, 3}, {11, 3}, 3, 3, 1, c.band);
    const std::vector<std::int32_t> centre = {0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3, 2, 0, 0};
    EXPECT_EQ(acc.Row(3), centre);
    std::vector<std::int32_t> above = centre, below = centre;
    for (auto& v : above) v *= c.above;
    for (auto& v : below) v *= c.below;
    EXPECT_EQ(acc.Row(2), above);
    EXPECT_EQ(acc.Row(4), below);
    EXPECT_EQ(acc.Sum(), 26 * (1 + c.above + c.below));
  }
}

TEST(SegmentVotesTest, ShortRampsExtentsAndSteepLines) {
  // Extents (1, 100) over 5 cells: the unit vote everywhere, nothing beyond B.
  CAccumulator acc(10, 3);
  Vote(acc, {1, 1}, {5, 1}, 1, 100, 4, 1);
  EXPECT_EQ(acc.Row(1), (std::vector<std::int32_t>{0, 4, 4, 4, 4, 4, 0, 0, 0, 0}));
  // An extent of 0 or below votes nothing.
  CAccumulator none(10, 3);
  Vote(none, {1, 1}, {5, 1}, 0, 100, 4, 3);
  Vote(none, {1, 1}, {5, 1}, 7, -2, 4, 3);
  EXPECT_EQ(none.Sum(), 0);
  // Extents (1, 1): no ramp. A y-major line: side cells at x + 1 (positive weight) and x - 1.
  CAccumulator steep(5, 6);
  Vote(steep, {2, 5}, {2, 1}, 1, 1, 1, 4);
  for (std::int64_t y = 1; y <= 5; ++y) {
    EXPECT_EQ(steep.At(2, y), 1);
    EXPECT_EQ(steep.At(3, y), 2);
    EXPECT_EQ(steep.At(1, y), 1);
  }
  EXPECT_EQ(steep.At(2, 0), 0);
  // A diagonal visits max(|dx|, |dy|) + 1 cells.
  CAccumulator diagonal(6, 6);
  Vote(diagonal, {0, 0}, {5, 5}, 1, 1, 1, 1);
  for (std::int64_t i = 0; i < 6; ++i) EXPECT_EQ(diagonal.At(i, i), 1);
  EXPECT_EQ(diagonal.Sum(), 6);
}

TEST(SegmentVotesTest, LinesOverTheBorderWriteOnlyInside) {
  struct Case {
    const char* name;
    CCellPosition a;
    CCellPosition b;
  };
  const Case cases[] = {{"left", {-5, 2}, {4, 2}},       {"right", {3, 2}, {12, 2}},  {"top row", {1, 0}, {6, 0}},
                        {"bottom", {2, 4}, {2, 9}},      {"corner", {-3, -3}, {9, 9}}, {"outside", {20, 20}, {30, 25}},
                        {"far", {-1000000, 2}, {3, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAccumulator acc(8, 5, 3);
    Vote(acc, c.a, c.b, 50, 50, 2, 4);
    EXPECT_TRUE(acc.GuardsIntact());
    // Without guard cells the sanitizer builds catch any write outside.
    CAccumulator bare(8, 5);
    Vote(bare, c.a, c.b, 50, 50, 2, 4);
  }
  CAccumulator acc(8, 5, 3);
  Vote(acc, {-5, 2}, {4, 2}, 1, 1, 1, 1);
  EXPECT_EQ(acc.Row(2), (std::vector<std::int32_t>{1, 1, 1, 1, 1, 0, 0, 0}));
}

// A line over the border votes inside exactly what the same line votes there in a larger
// accumulator that holds it whole; a line from far away takes no longer than one across.
TEST(SegmentVotesTest, ClippedLinesMatchTheWholeWalk) {
  std::mt19937 random(21);
  std::uniform_int_distribution<std::int64_t> coordinate(-40, 60);
  std::uniform_int_distribution<int> extent(1, 30);
  for (int trial = 0; trial < 300; ++trial) {
    const CCellPosition a{coordinate(random), coordinate(random)};
    const CCellPosition b{coordinate(random), coordinate(random)};
    const auto ea = static_cast<std::int16_t>(extent(random));
    const auto eb = static_cast<std::int16_t>(extent(random));
    const std::int64_t band = trial % 5;
    CAccumulator small(20, 16);
    Vote(small, a, b, ea, eb, 3, band);
    CAccumulator large(140, 140);  // cell (x, y) of the small one is (x + 50, y + 50) here
    Vote(large, a, b, ea, eb, 3, band, 50, 50);
    bool same = true;
    for (std::int64_t y = 0; y < 16; ++y)
      for (std::int64_t x = 0; x < 20; ++x) same = same && small.At(x, y) == large.At(x + 50, y + 50);
    ASSERT_TRUE(same) << "(" << a.x << ", " << a.y << ") to (" << b.x << ", " << b.y << ")";
  }
  CAccumulator far(8, 5);
  Vote(far, {-2000000000, 2}, {4, 2}, 1, 1, 1, 1);
  EXPECT_EQ(far.Row(2), (std::vector<std::int32_t>{1, 1, 1, 1, 1, 0, 0, 0}));
}

CPeakList RawList(const std::vector<CPeakEntry>& entries) {
  CPeakList list(2);
  list.Resize(static_cast<std::int64_t>(entries.size()), false);
  for (std::size_t i = 0; i < entries.size(); ++i) *list.At(static_cast<std::int64_t>(i)) = entries[i];
  return list;
}

TEST(PeakCollectionTest, ThresholdAndAStableOrderByVotes) {
  CPeakList raw = RawList({{1, 1, 5}, {2, 1, 9}, {3, 1, 2}, {4, 1, 9}, {5, 2, 5}, {6, 2, 0}});
  CGrowArray<CPeakEntry> peaks;
  CollectPeaks(raw, 5, peaks);
  ASSERT_EQ(peaks.GetSize(), 4);
  const std::int64_t order[4] = {2, 4, 1, 5};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(peaks[i].x, order[i]);
  CollectPeaks(raw, 0, peaks);
  EXPECT_EQ(peaks.GetSize(), 6);
  CPeakList empty;
  CollectPeaks(empty, 0, peaks);
  EXPECT_EQ(peaks.GetSize(), 0);
  EXPECT_GT(ComparePeakVotes({0, 0, 1}, {0, 0, 4}), 0);
  EXPECT_LT(ComparePeakVotes({0, 0, 4}, {0, 0, 1}), 0);
  EXPECT_EQ(ComparePeakVotes({0, 0, 4}, {1, 1, 4}), 0);
}

TEST(PeakRefinementTest, TheHeaviestWindowAndItsBalance) {
  // 6 x 5 cells; the weight lies to the right of (2, 2).
  std::vector<std::uint16_t> cells(30, 0);
  const auto at = [&](int x, int y) -> std::uint16_t& { return cells[static_cast<std::size_t>(y * 6 + x)]; };
  at(2, 2) = 10;
  at(3, 2) = 8;
  at(4, 2) = 6;
  const CImageView<const std::uint16_t> view(cells.data(), 6, 5, 6);
  double x = 2.7, y = 2.2;
  RefinePeak16u(view, x, y);
  // Centre (3, 2) has the window sum 24 (the first of the largest); balance (6 - 10) / 24.
  EXPECT_DOUBLE_EQ(x, 3.0 + (6.0 - 10.0) / 24.0);
  EXPECT_DOUBLE_EQ(y, 2.0);

  // At the left border only dx 0 and +1 are tried: (1, 2) cannot move to column 0.
  std::vector<std::int16_t> signedCells(30, 0);
  signedCells[2 * 6 + 0] = 50;
  const CImageView<const std::int16_t> signedView(signedCells.data(), 6, 5, 6);
  double sx = 1.0, sy = 2.0;
  RefinePeak16s(signedView, sx, sy);
  EXPECT_DOUBLE_EQ(sx, 1.0 - 50.0 / 50.0);
  EXPECT_DOUBLE_EQ(sy, 2.0);

  // An all-zero window leaves the position at the chosen centre.
  std::vector<std::uint16_t> zeros(30, 0);
  double zx = 2.5, zy = 2.5;
  RefinePeak16u(CImageView<const std::uint16_t>(zeros.data(), 6, 5, 6), zx, zy);
  EXPECT_EQ(zx, 1.0);
  EXPECT_EQ(zy, 1.0);
}

TEST(AccumulatorGeometryTest, WidthsWindowsAndBinAngles) {
  EXPECT_EQ(AlignAccumulatorWidth(141), 146);
  EXPECT_EQ(AlignAccumulatorWidth(2), 2);
  EXPECT_EQ(AlignAccumulatorWidth(3), 10);
  EXPECT_EQ(AlignAccumulatorWidth(10), 10);
  EXPECT_EQ(AlignAccumulatorWidth(16), 26);  // 10 - q, also for q below 2
  EXPECT_EQ(AlignAccumulatorWidth(17), 26);

  const CViewWindow inner = WindowAround({10, 10}, 6, 40, 30);
  EXPECT_EQ(inner.x, 7);
  EXPECT_EQ(inner.y, 7);
  EXPECT_EQ(inner.width, 6);
  EXPECT_EQ(inner.height, 6);
  const CViewWindow corner = WindowAround({1, 29}, 6, 40, 30);
  EXPECT_EQ(corner.x, 0);
  EXPECT_EQ(corner.width, 4);   // columns 0 .. 3
  EXPECT_EQ(corner.y, 26);
  EXPECT_EQ(corner.height, 4);  // rows 26 .. 29
  const CViewWindow gone = WindowAround({-10, 5}, 6, 40, 30);
  EXPECT_EQ(gone.width, 0);

  EXPECT_EQ(LevelPeakThreshold(1000, 30, 10, 0.5, 0.8), 392);  // (1000 - 20) x 0.4
  EXPECT_EQ(LevelPeakThreshold(1000, 10, 30, 0.5, 0.8), 392);
  EXPECT_EQ(LevelPeakThreshold(5, 0, 0, 0.5, 0.5), 1);

  EXPECT_EQ(AngleOfBin(32), kPi);
  EXPECT_DOUBLE_EQ(AngleOfBin(33), -31.0 * kPi / 32.0);
  EXPECT_EQ(AngleOfBin(0), 0.0);
  EXPECT_DOUBLE_EQ(AngleOfBin(16), kPi / 2.0);
}

}  // namespace
