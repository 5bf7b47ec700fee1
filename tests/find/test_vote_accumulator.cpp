// The vote buffers of a model's search state: allocation and alignment, views that move and
// centre on a position, the vote image from the accumulator view, added partial accumulators and
// the extraction of peaks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "find/vote_accumulator.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/imaging.h"
#include "zor/testing.h"

namespace {

class VoteAccumulatorTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    buffersAtStart_ = zor::LiveBufferCount();
  }
  void TearDown() override {
    EXPECT_EQ(zor::LiveBufferCount(), buffersAtStart_) << "buffers left behind";
    HostTest::TearDown();
  }
  long buffersAtStart_ = 0;
};

// The accumulator cell (x, y).
std::int32_t& Cell(CVoteAccumulator& v, std::int64_t x, std::int64_t y) { return v.AccumulatorCells().At(x, y); }

std::vector<std::uint16_t> ViewCells(const CVoteAccumulator& v) {
  const CImageView<const std::uint16_t> view = v.ScannedCells();
  std::vector<std::uint16_t> cells;
  for (std::int64_t y = 0; y < view.height; ++y)
    for (std::int64_t x = 0; x < view.width; ++x) cells.push_back(view.At(x, y));
  return cells;
}

TEST_F(VoteAccumulatorTest, BuffersOfEachModeAreAlignedAndFreed) {
  {
    CVoteAccumulator v;
    v.Allocate(3, 141, 30, 6);
    EXPECT_EQ(zor::InquireBuffer(static_cast<zor::ZorId>(v.GetAccumulator()), zor::kBufferSizeX), 146);
    EXPECT_EQ(zor::InquireBuffer(static_cast<zor::ZorId>(v.GetVoteImage()), zor::kBufferSizeY), 30);
    EXPECT_EQ(zor::InquireBuffer(static_cast<zor::ZorId>(v.GetVoteImageView()), zor::kBufferSizeX), 6);
    EXPECT_EQ(v.AccumulatorCells().width, 146);
    EXPECT_EQ(Cell(v, 145, 29), 0);
    CVoteAccumulator two;
    two.Allocate(2, 3, 5, 0);
    EXPECT_EQ(two.ScannedCells().width, 10);
    EXPECT_EQ(two.GetVoteImage(), 0u);
    EXPECT_TRUE(two.AccumulatorCells().IsEmpty());
    // A second allocation frees the first buffers.
    two.Allocate(2, 18, 5, 0);
    EXPECT_EQ(two.ScannedCells().width, 18);
  }
}

TEST_F(VoteAccumulatorTest, TheVoteImageIsCopiedClearedOrRescaled) {
  CVoteAccumulator v;
  v.Allocate(3, 18, 10, 4);
  v.MoveAccumulatorViews(2, 3, 4, 2);
  EXPECT_EQ(v.ViewOffset().x, 2);
  EXPECT_EQ(v.ViewOffset().y, 3);
  // All zero: the view is cleared.
  EXPECT_EQ(v.PrepareVoteImage(0), 0);
  EXPECT_EQ(ViewCells(v), std::vector<std::uint16_t>(8, 0));
  // Up to 65535 with no bias: copied unchanged, the count shift unchanged.
  Cell(v, 2, 3) = 65535;
  Cell(v, 5, 4) = 17;
  EXPECT_EQ(v.PrepareVoteImage(0), 65535);
  EXPECT_EQ(ViewCells(v), (std::vector<std::uint16_t>{65535, 0, 0, 0, 0, 0, 0, 17}));
  EXPECT_EQ(v.GetCountShift(), 0);
  // Above 65535: reduced by the excess, the negatives at 0.
  Cell(v, 3, 3) = 70000;
  EXPECT_EQ(v.PrepareVoteImage(0), 70000);
  EXPECT_EQ(v.GetCountShift(), 70000 - 65535);
  EXPECT_EQ(ViewCells(v), (std::vector<std::uint16_t>{61070, 65535, 0, 0, 0, 0, 0, 0}));
  // A bias forces the rescaling even below 65536: the shift is 65535 - m.
  CVoteAccumulator b;
  b.Allocate(3, 18, 10, 4);
  Cell(b, 1, 1) = 65000;
  EXPECT_EQ(b.PrepareVoteImage(5), 65000);
  EXPECT_EQ(b.GetCountShift(), 535);
  EXPECT_EQ(ViewCells(b)[5], 64465);
}

TEST_F(VoteAccumulatorTest, PartialAccumulatorsAddUpAndClearEmptiesTheWhole) {
  CVoteAccumulator v;
  v.Allocate(3, 10, 4, 4);
  const zor::ZorId partial = zor::AllocateBuffer(zor::kDefaultSystem, 10, 4, zor::kTypeSigned32, 20);
  ASSERT_NE(partial, 0);
  zor::FillBuffer(partial, 3.0);
  Cell(v, 4, 2) = 5;
  v.AddToAccumulator(static_cast<std::uint64_t>(partial));
  v.AddToAccumulator(0);
  EXPECT_EQ(Cell(v, 4, 2), 8);
  EXPECT_EQ(Cell(v, 0, 0), 3);
  v.ClearAccumulator();
  EXPECT_EQ(Cell(v, 4, 2), 0);
  zor::FreeBuffer(partial);
}

TEST_F(VoteAccumulatorTest, LevelPeaksAroundAPositionAndWithoutOne) {
  CVoteAccumulator v;
  v.Allocate(3, 34, 20, 8);
  // A blob around (20, 10) and a lone weaker cell.
  for (std::int64_t dy = -1; dy <= 1; ++dy)
    for (std::int64_t dx = -1; dx <= 1; ++dx) Cell(v, 20 + dx, 10 + dy) = 40 - 10 * (dx * dx + dy * dy);
  Cell(v, 5, 5) = 30;
  CPeakList raw;
  CGrowArray<CPeakEntry> peaks;
  const CCellPosition position{20, 10};
  v.ExtractLevelPeaks(&position, 0, 1000, raw, peaks);
  EXPECT_EQ(v.ViewOffset().x, 16);
  EXPECT_EQ(v.ViewOffset().y, 6);
  ASSERT_EQ(peaks.GetSize(), 1);  // the threshold is 0 with a position; the smoothing keeps one peak
  EXPECT_EQ(peaks[0].x, 4);       // in the view
  EXPECT_EQ(peaks[0].y, 4);

  // Without a position: the whole accumulator as the view, prepared by the caller.
  v.MoveAccumulatorViews(0, 0, 34, 20);
  v.PrepareVoteImage(0);
  v.ExtractLevelPeaks(nullptr, 0, 31, raw, peaks);
  ASSERT_EQ(peaks.GetSize(), 1);
  EXPECT_EQ(peaks[0].votes, 40);
  v.ExtractLevelPeaks(nullptr, 0, 0, raw, peaks);
  ASSERT_EQ(peaks.GetSize(), 2);
  EXPECT_EQ(peaks[1].x, 5);

  // A position whose window is cut to nothing extracts nothing, also on the next call.
  const CCellPosition outside{-40, 5};
  v.ExtractLevelPeaks(&outside, 0, 0, raw, peaks);
  EXPECT_EQ(peaks.GetSize(), 0);
  v.ExtractLevelPeaks(nullptr, 0, 0, raw, peaks);
  EXPECT_EQ(peaks.GetSize(), 0);
}

TEST_F(VoteAccumulatorTest, ModeTwoFiltersAndKeepsEveryPeak) {
  CVoteAccumulator v;
  v.Allocate(2, 10, 6, 0);
  const CImageView<const std::uint16_t> cells = v.ScannedCells();
  auto* data = const_cast<std::uint16_t*>(cells.data);
  data[2 * cells.pitch + 3] = 9;
  data[3 * cells.pitch + 6] = static_cast<std::uint16_t>(-4);  // a negative count of the signed cells
  CPeakList raw;
  CGrowArray<CPeakEntry> peaks;
  v.ExtractPeaks(false, raw, peaks);
  ASSERT_EQ(peaks.GetSize(), 2);
  EXPECT_EQ(peaks[0].votes, 65532);  // read as unsigned without the filter
  v.ExtractPeaks(true, raw, peaks);
  ASSERT_EQ(peaks.GetSize(), 1);
  EXPECT_EQ(peaks[0].x, 3);
  EXPECT_EQ(peaks[0].votes, 9);
}

}  // namespace
