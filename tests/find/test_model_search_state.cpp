// The search state of one model: its accumulator sizes, the selections of candidates from the
// peaks of both controlled modes, the candidate-source protocol and the search box.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "find/search_state_fixture.h"
#include "zor/buffers.h"

namespace {

constexpr double kPi = 3.141592653589793;

class ModelSearchStateTest : public zkeltest::SearchStateFixture {};

std::int64_t SizeX(zor::ZorId id) { return zor::InquireBuffer(id, zor::kBufferSizeX); }

TEST_F(ModelSearchStateTest, AccumulatorSizesOfBothModes) {
  // Mode 3, a region 100 wide, corner offsets at distance 20: 100 + 2 x 20 + 1 = 141, rows of 146.
  UseMode(3, 0, 0);
  AddModel();
  Stage(0).entryBounds[0] = -12, Stage(0).entryBounds[1] = -16;
  Stage(0).entryBounds[2] = 12, Stage(0).entryBounds[3] = 16;
  {
    auto state = MakeState({0.0, 0.0, 100.0, 30.0});
    EXPECT_EQ(SizeX(static_cast<zor::ZorId>(state->Votes().GetAccumulator())), 146);
    EXPECT_EQ(zor::InquireBuffer(static_cast<zor::ZorId>(state->Votes().GetAccumulator()), zor::kBufferSizeY), 71);
    EXPECT_EQ(state->Votes().GetViewSide(), 4);
    // Origin: trunc((141 + 1) / 2) - ceil((0 + 100) / 2).
    EXPECT_EQ(state->GetOriginX(), 21);
  }
  // Scaled accumulators at the model's inverse scale 1/2: 141 x 0.5 rounds to 71 (rows of 74),
  // the origin 21 x 0.5 to 11.
  settings->SetScaledAccumulators(true);
  owned[0]->SetPreprocessFactor(2.0);
  {
    auto state = MakeState({0.0, 0.0, 100.0, 30.0});
    EXPECT_EQ(SizeX(static_cast<zor::ZorId>(state->Votes().GetAccumulator())), 74);
    EXPECT_EQ(state->GetOriginX(), 11);
  }
  settings->SetScaledAccumulators(false);
  // Mode 2: the region plus the stage's width; 3 cells become 10, 2 stay 2.
  UseMode(2, 0, 0);
  Stage(0).entryBounds[0] = 0, Stage(0).entryBounds[1] = 0, Stage(0).entryBounds[2] = 0, Stage(0).entryBounds[3] = 0;
  {
    auto three = MakeState({5.0, 5.0, 7.0, 9.0});
    EXPECT_EQ(SizeX(static_cast<zor::ZorId>(three->Votes().GetAccumulator())), 10);
    EXPECT_EQ(three->GetOriginX(), -5);
    auto two = MakeState({5.0, 5.0, 6.0, 9.0});
    EXPECT_EQ(SizeX(static_cast<zor::ZorId>(two->Votes().GetAccumulator())), 2);
  }
  // A stage that is not ready gets no buffers and the zero box.
  Stage(0).ok = 0;
  auto unready = MakeState({0.0, 0.0, 50.0, 50.0});
  EXPECT_EQ(unready->Votes().GetAccumulator(), 0u);
  EXPECT_EQ(unready->ExtractPeaks(), 0);
  EXPECT_FALSE(unready->HasMoreCandidates());
}

TEST_F(ModelSearchStateTest, SecondModeNormaliserZeroOrLimitZeroKeepsNothing) {
  struct Case {
    const char* name;
    std::int64_t normaliser;
    std::int64_t occurrences;
  };
  for (const Case& c : {Case{"normaliser 0", 0, 5}, Case{"limit 0", 100, 0}}) {
    SCOPED_TRACE(c.name);
    AddModel(c.normaliser, 2, c.occurrences);
    const std::int64_t m = static_cast<std::int64_t>(owned.size()) - 1;
    auto state = MakeState({0.0, 0.0, 29.0, 19.0}, m);
    Cell16(*state, 10, 10) = 60;
    state->ExtractPeaks();
    EXPECT_EQ(state->Peaks().GetSize(), 1);
    EXPECT_EQ(state->Accepted().GetSize(), 0);
    EXPECT_EQ(state->GetPeakCursor(), -1);
    EXPECT_FALSE(state->HasMoreCandidates());
  }
}

TEST_F(ModelSearchStateTest, SecondModeKeepsTheFirstAndEqualRatiosAndDropsLowerDuplicates) {
  AddModel(100);
  auto state = MakeState({0.0, 0.0, 29.0, 19.0});
  // Two equal peaks close together, a lower one beside them, a distant one and a weak one.
  Cell16(*state, 10, 10) = 50;
  Cell16(*state, 12, 10) = 50;
  Cell16(*state, 14, 10) = 45;
  Cell16(*state, 25, 18) = 40;
  Cell16(*state, 3, 3) = 2;
  const std::int64_t bottom = state->ExtractPeaks();
  ASSERT_EQ(state->Peaks().GetSize(), 5);
  ASSERT_EQ(state->Accepted().GetSize(), 3);
  EXPECT_DOUBLE_EQ(state->Accepted()[0]->voteRatio, 0.5);
  EXPECT_DOUBLE_EQ(state->Accepted()[1]->voteRatio, 0.5);
  EXPECT_DOUBLE_EQ(state->Accepted()[2]->voteRatio, 0.4);
  // The distant peak, at its cell less the origin (2, 2).
  EXPECT_NEAR(state->Accepted()[2]->m_forward.Row(0)[2], 23.0, 1e-9);
  EXPECT_EQ(state->GetPeakCursor(), 4);
  EXPECT_EQ(state->segmentCount, 3);
  EXPECT_TRUE(state->HasMoreCandidates());
  EXPECT_EQ(bottom, state->SearchBox()[3]);
  EXPECT_GT(bottom, 0);

  // On an edge result that keeps no polarity every candidate takes any polarity.
  EXPECT_EQ(state->Accepted()[0]->m_polarity, 0);
  settings->SetTargetKind(kTargetKindEdgeResult);
  settings->SetEdgeResultFlag(false);
  auto edges = MakeState({0.0, 0.0, 29.0, 19.0});
  Cell16(*edges, 10, 10) = 50;
  edges->ExtractPeaks();
  ASSERT_EQ(edges->Accepted().GetSize(), 1);
  EXPECT_EQ(edges->Accepted()[0]->m_polarity, 3);

  // The first candidate is accepted whatever its ratio; the next weak one stops the walk.
  AddModel(1000);
  auto weak = MakeState({0.0, 0.0, 29.0, 19.0}, 1);
  Cell16(*weak, 10, 10) = 5;
  Cell16(*weak, 20, 15) = 4;
  weak->ExtractPeaks();
  ASSERT_EQ(weak->Accepted().GetSize(), 1);
  EXPECT_DOUBLE_EQ(weak->Accepted()[0]->voteRatio, 0.005);
}

TEST_F(ModelSearchStateTest, TakeNextHandsOutPendingCandidatesUpToTheLimit) {
  AddModel(100, 2, 1);
  auto state = MakeState({0.0, 0.0, 29.0, 19.0});
  Cell16(*state, 5, 5) = 90;
  Cell16(*state, 20, 15) = 80;
  state->ExtractPeaks();
  ASSERT_EQ(state->Accepted().GetSize(), 2);
  CCandidateRecord* c = nullptr;
  CCandidateRecord* r = nullptr;
  ASSERT_TRUE(state->TakeNext(&c, &r));
  EXPECT_EQ(c, state->Accepted()[0]);
  EXPECT_EQ(r, c);
  EXPECT_TRUE(state->HasMoreCandidates());
  // Rejected: the next pending one is handed out; accepted: the limit of 1 is reached.
  state->SetStatus(c, kCandidateRejected);
  EXPECT_EQ(state->rejectedCount, 1);
  EXPECT_DOUBLE_EQ(state->rejectedMeanRatio, 0.9);
  ASSERT_TRUE(state->TakeNext(&c, &r));
  EXPECT_EQ(c, state->Accepted()[1]);
  state->SetStatus(c, kCandidateCertain);
  EXPECT_EQ(state->certainCount, 1);
  EXPECT_EQ(state->acceptedCount, 1);
  EXPECT_EQ(state->occurrenceCount, 1);
  EXPECT_DOUBLE_EQ(state->minOccurrenceRatio, 0.8);
  EXPECT_FALSE(state->TakeNext(&c, &r));
  EXPECT_FALSE(state->HasMoreCandidates());
  // The base's slots that do nothing here.
  EXPECT_EQ(state->CandidateDistance(c, r), 0.0);
}

TEST_F(ModelSearchStateTest, ThresholdsFollowRejectionsAndQuotaFollowsTheLastCandidate) {
  AddModel(100, 2, 10);
  auto state = MakeState({0.0, 0.0, 29.0, 19.0});
  EXPECT_DOUBLE_EQ(state->lowThreshold, 0.05);
  // min(0.9, max) x 0.6.
  EXPECT_DOUBLE_EQ(state->highThreshold, 0.9 * 0.6);
  EXPECT_EQ(state->quota, 0);
  for (int i = 0; i < 3; ++i) {
    auto* c = Translation(0.0, 0.0);
    c->voteRatio = 0.3;
    state->AppendCandidate(c);
    state->SetStatus(c, kCandidateRejected);
  }
  // Three rejections: acceptance x lowFactor lowered to their mean.
  EXPECT_DOUBLE_EQ(state->lowThreshold, 0.24);
  state->UpdateQuota();
  // ceil((0.54 - 0.3) / (0.54 - 0.24) x 3) = ceil(2.4).
  EXPECT_EQ(state->quota, 3);
}

TEST_F(ModelSearchStateTest, ThirdModeFirstPeakBelowTheFloorGivesNothing) {
  UseMode(3, 0, 0);
  zkeltest::CFindTestModel& model = AddModel(1000);
  model.SetAcceptanceValues(0.01, 0.9, 0.0, 0.0);
  auto state = MakeState({0.0, 0.0, 29.0, 19.0});
  CImageView<std::int32_t> cells = state->Votes().AccumulatorCells();
  cells.At(10, 10) = 10;
  const CImageView<std::int32_t> all = cells;
  state->MoveAccumulatorViews(0, 0, all.width, all.height);
  state->PrepareVoteImage();
  EXPECT_FALSE(state->ExtractPeaksForLevel(0, nullptr));
  EXPECT_EQ(state->Peaks().GetSize(), 1);
  EXPECT_EQ(state->Accepted().GetSize(), 0);
  // Strong enough, it is kept with its raw votes.
  cells.At(20, 15) = 500;
  state->PrepareVoteImage();
  EXPECT_TRUE(state->ExtractPeaksForLevel(0, nullptr));
  ASSERT_EQ(state->Accepted().GetSize(), 1);
  EXPECT_DOUBLE_EQ(state->Accepted()[0]->voteRatio, 500.0);
  EXPECT_DOUBLE_EQ(state->Accepted()[0]->peakX, 20.0);
}

TEST_F(ModelSearchStateTest, ThirdModeWithAPositionKeepsOneCandidatePerBin) {
  // First level 2: a view side of 10 at the stage's level 0.
  UseMode(3, 2, 0);
  AddModel(1000);
  auto state = MakeState({0.0, 0.0, 29.0, 19.0});
  ASSERT_EQ(state->Votes().GetViewSide(), 10);
  CImageView<std::int32_t> cells = state->Votes().AccumulatorCells();
  cells.At(12, 8) = 1000;
  cells.At(17, 12) = 600;
  const CCellPosition at{15, 10};
  struct Case {
    std::int16_t bin;
    double angle;
  };
  const Case cases[] = {{32, kPi}, {33, -31.0 * kPi / 32.0}, {0, 0.0}};
  std::int64_t kept = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bin);
    EXPECT_TRUE(state->ExtractPeaksForLevel(c.bin, &at));
    EXPECT_EQ(state->Peaks().GetSize(), 2);
    kept += 1;
    ASSERT_EQ(state->Accepted().GetSize(), kept);
    const CPeakCandidate& candidate = *state->Accepted()[kept - 1];
    // The first peak's ratio is 1.0 (its own votes normalise it): the smoothed count of 1000.
    EXPECT_DOUBLE_EQ(candidate.voteRatio, 250.0);
    EXPECT_DOUBLE_EQ(candidate.m_angle, c.angle);
    EXPECT_NEAR(candidate.peakX, 12.0, 1e-9);
    EXPECT_NEAR(candidate.peakY, 8.0, 1e-9);
  }
  EXPECT_EQ(state->segmentCount, 3);
  // The mode ignores drain mode; candidates sort by their ratios.
  state->SetDrainMode(true);
  EXPECT_FALSE(state->drainMode);
  state->SortCandidatesByScore();
  EXPECT_EQ(state->Accepted().GetSize(), 3);
}

TEST_F(ModelSearchStateTest, DrainContinuesFromTheNextPeak) {
  AddModel(100, 2, 10);
  auto state = MakeState({0.0, 0.0, 29.0, 19.0});
  Cell16(*state, 5, 5) = 90;
  Cell16(*state, 20, 15) = 8;
  Cell16(*state, 26, 4) = 7;
  state->ExtractPeaks();
  // 0.08 < 0.1 x 0.9: the weak peak ends the walk; the drain goes on after it.
  ASSERT_EQ(state->Accepted().GetSize(), 1);
  EXPECT_EQ(state->GetPeakCursor(), 1);
  state->SetDrainMode(false);
  EXPECT_FALSE(state->drainMode);
  state->SetDrainMode(true);
  EXPECT_TRUE(state->drainMode);
  ASSERT_EQ(state->Accepted().GetSize(), 2);
  EXPECT_DOUBLE_EQ(state->Accepted()[1]->voteRatio, 0.07);
  EXPECT_TRUE(state->HasMoreCandidates());
}

TEST_F(ModelSearchStateTest, SearchBoxOfTheCandidates) {
  AddModel();
  owned[0]->SetBox(0.0, 0.0, 8.0, 6.0);
  auto state = MakeState({0.0, 0.0, 29.0, 19.0});
  EXPECT_EQ(state->ComputeSearchBox(), 0);
  std::int64_t x = -1, y = -1, w = -1, h = -1;
  state->GetSearchBox(&x, &y, &w, &h);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(w, 1);
  state->AppendCandidate(Translation(10.5, 12.0));
  state->AppendCandidate(Translation(20.0, 2.0));
  EXPECT_EQ(state->ComputeSearchBox(), 23);
  state->GetSearchBox(&x, &y, &w, &h);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, -3);
  EXPECT_EQ(w, 33 - 5 + 1);
  EXPECT_EQ(h, 23 + 3 + 1);
  // A calibrated model's box is its world box (here, with no calibration to convert its corners
  // through, (0, 0, 8, 6) of the 9 x 7 box), first taken to the search image: 2 p + (4, -1), at
  // level 1.
  UseMode(2, 1, 1);
  owned[0]->SetCalibrated(true);
  owned[0]->SetBox(0.0, 0.0, 9.0, 7.0);
  owned[0]->UpdateWorldBox();
  owned[0]->FindValues().calibrationOffsetX = 4.0;
  owned[0]->FindValues().calibrationOffsetY = -1.0;
  settings->SetCalibratedPixelScale(2.0);
  auto calibrated = MakeState({0.0, 0.0, 29.0, 19.0});
  calibrated->AppendCandidate(Translation(10.0, 10.0));
  // Box (4, -1, 20, 11) / 2 = (2, -0.5, 10, 5.5) at (10, 10), widened by 5.
  EXPECT_EQ(calibrated->ComputeSearchBox(), 21);
  EXPECT_EQ(calibrated->SearchBox()[0], 7);
  EXPECT_EQ(calibrated->SearchBox()[1], 4);
  EXPECT_EQ(calibrated->SearchBox()[2], 25);
}

}  // namespace
