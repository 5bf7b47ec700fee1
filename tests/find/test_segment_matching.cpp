// The segment matcher's tables, projections, orientation selection, matching pass and scale steps
// on a one-model scene whose grid mapping is set by hand (unit scales: every value exact).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "settings/search_settings.h"
#include "find/candidate_queue.h"
#include "find/matcher_scene.h"
#include "find/search_target_record.h"
#include "find/target_segment_cursor.h"
#include "find/segment_matcher.h"
#include "support/code_paths.h"

namespace {

// Runs one matcher through its working order on a scene small enough to calculate by hand: build
// the tables, add target segments, project them into the model's grid, then score and cover the
// model segment. Lengths and distances are counted in eighths of a pixel, so a 50 pixel overlap
// scores 400. The scores and coverage live in the model's group, not in the matcher, and therefore
// have to be reset between passes. The remaining tests look at the steps around that pass:
// skipping a model, selecting by orientation, scale steps and segment weights.
constexpr double kDegree = std::numbers::pi / 180.0;

// Tests change the model, record or settings first where the tables depend on them, then call
// Prepare, AddTarget and Match in that order. The model segment is 100 pixels long, which gives an
// along length of 800 eighths.
class SegmentMatching : public zkeltest::MatcherScene {
 protected:
  // One model with one group along the x axis and one model segment (0, 0) to (100, 0).
  void SetUp() override {
    zkeltest::MatcherScene::SetUp();
    model = &AddMatcherModel();
    record = &RecordAt(0);
    group = &AddGroup(*record);
    modelSegment = &MakeSegment({0.0, 0.0}, {100.0, 0.0});
    group->segments.Append(modelSegment);
    record->matchSegments.Append(modelSegment);
    record->orientationDistance = 1.0;
  }

  // The level tables of the one model, with the grid mapping (unit scales, offsets 2 and 1).
  CSegmentMatcher& Prepare() {
    // Replaces the matcher of an earlier call along with its target segments, so targets have to
    // be added again after every Prepare.
    matcher = std::make_unique<CSegmentMatcher>(settings.get(), &models, &edgeSets, &records);
    matcher->cellGrids.SetSize(1);
    matcher->scaleSteps.SetSize(1);
    CSegmentMatcher::InitScaleSteps(matcher->scaleSteps[0], 1.0, 1.0, 1.0);
    CModelCellGrid& grid = matcher->cellGrids[0];
    grid.Build(settings.get(), model, record, 1.0, 1.0);
    grid.SetMapping(1.0, 1.0, 2.0, 1.0);
    grid.ClearCells();
    grid.ComputeSegmentTransforms();
    grid.InsertSegments();
    matcher->TotalModelSegmentWeights(0, 1.0);
    matcher->modelFlags.SetSize(1);
    matcher->modelFlags[0] = 1;
    matcher->enabledRecords.SetSize(1);
    matcher->enabledRecords[0].SetSize(1);
    matcher->enabledRecords[0][0] = 1;
    // The frame starts at the origin and runs along x, so target coordinates carry over to the
    // model unchanged and only the grid offsets move them.
    matcher->SetCurrentFrame(0.0, 0.0, 100.0, 0.0, 100.0, 0.0);
    return *matcher;
  }

  // Needs a matcher, so Prepare has to come first; the default polarity byte of 0 is the same for
  // all targets added without one.
  void AddTarget(CPoint2D p, CPoint2D q, std::uint8_t polarity = 0) {
    matcher->targetSegments.Append(&MakeSegment(p, q, polarity));
  }

  // One projection in the chosen form and the matching pass, after the resets of a target segment.
  void Match(int form = 0) {
    // The group outlives a pass. Without these two resets a second form would add to the first
    // one's 400 and meet coverage already counted.
    group->sameScore = group->reverseScore = 0;
    matcher->ClearCoverageLists();
    // Form 0 is the fixed-point projection, 1 the SSE2 one and any other value the AVX2 one. The
    // two vector forms read float tables, so the allocation has to match the form.
    if (form == 0) {
      matcher->AllocateModelTables();
      matcher->ProjectSegmentToModels();
    } else {
      matcher->AllocateModelTablesFloat();
      if (form == 1) {
        matcher->ProjectSegmentToModelsVector();
      } else {
        matcher->ProjectSegmentToModelsAvx2();
      }
    }
    matcher->MatchLargeModel(0, 0, 0);
  }

  zkeltest::CMatcherTestModel* model = nullptr;
  CModelSearchRecord* record = nullptr;
  CModelSegmentGroup* group = nullptr;
  CEdgeSegment* modelSegment = nullptr;
  std::unique_ptr<CSegmentMatcher> matcher;
};

TEST(SegmentMatcherShift, FollowsTheLargestCoordinate) {
  // The shift is 16 until the coordinate needs more than 12 bits, then drops so that bits plus
  // shift stay at 28: 8191 takes 13 bits and gives 15, and 2^20 takes 21 bits and gives 7.
  const std::pair<std::int64_t, std::int32_t> cases[] = {{0, 16}, {-5, 16}, {2047, 16}, {4095, 16}, {8191, 15},
                                                          {std::int64_t{1} << 20, 7}};
  for (const auto& [m, shift] : cases) EXPECT_EQ(CSegmentMatcher::ComputeProjectionShift(m), shift) << m;
}

TEST_F(SegmentMatching, NoTargetSegmentsGiveEmptyTables) {
  CSegmentMatcher& m = Prepare();
  // A value the allocation would not choose here, so the 16 below proves that the shift is
  // computed even without targets.
  m.projectionShift = 3;
  m.AllocateModelTables();
  EXPECT_EQ(m.projectionShift, 16);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(m.targetTables[k].GetSize(), 0);
    EXPECT_EQ(m.projectedTables[k][0].GetSize(), 0);
  }
}

TEST_F(SegmentMatching, CoverageAlongTheModelSegmentInEveryForm) {
  Prepare();
  AddTarget({10.0, 0.0}, {60.0, 0.0});
  for (int form = 0; form < 3; ++form) {
    // A form the processor cannot run is passed over, while the fixed-point form is checked on
    // every machine.
    if (form == 1 && !zkeltest::ProcessorRuns(CCodePath::kSse2)) continue;
    if (form == 2 && !(zkeltest::ProcessorRuns(CCodePath::kAvx2) && __builtin_cpu_supports("fma"))) continue;
    Match(form);
    // The start x of 10 plus the grid offset of 2 is 12 pixels, or 96 eighths.
    EXPECT_EQ(matcher->projectedTables[0][0][0], 8 * 12) << form;
    EXPECT_EQ(group->sameScore, 400) << form;
    EXPECT_EQ(group->sameCoverage[0], 400) << "once, although the segment crosses fifty cells that list it";
    EXPECT_EQ(matcher->coverageResetList.GetSize(), 1);
  }
  // The resets bring the coverage back to 0.
  matcher->ClearCoverageLists();
  EXPECT_EQ(group->sameCoverage[0], 0);
  EXPECT_EQ(group->sameTouched[0], 0);
}

class SegmentMatchingForms : public SegmentMatching, public ::testing::WithParamInterface<CCodePath> {};

// The host's answers set the form bytes; each form gives the same scores on exact inputs.
TEST_P(SegmentMatchingForms, HostAnswersChooseTheForm) {
  ZKEL_FORCE_PATH_OR_SKIP(GetParam());
  Prepare();
  matcher->ChooseProjectionForms(zor::kDefaultSystem);
  // The AVX2 path sets both bytes, SSE2 only vectorForm, and the scalar path neither.
  EXPECT_EQ(matcher->avx2Form, GetParam() == CCodePath::kAvx2 ? 1 : 0);
  EXPECT_EQ(matcher->vectorForm, GetParam() != CCodePath::kScalar ? 1 : 0);
  AddTarget({10.0, 1.0}, {60.0, 1.125});  // one eighth across over 400 along: parallel enough
  AddTarget({30.0, -1.0}, {90.0, -1.0});
  group->sameScore = 0;
  matcher->ClearCoverageLists();
  matcher->AllocateTablesForForms();
  EXPECT_EQ(matcher->floatTables[0].count, GetParam() == CCodePath::kScalar ? 0 : 2);
  matcher->ProjectCurrentSegment();
  matcher->MatchLargeModel(0, 0, 0);
  // The first target covers 10 to 60, 400 eighths. The second is 60 pixels long, 480 eighths, but
  // only 800 - 400 = 400 remain to be credited.
  EXPECT_EQ(group->sameScore, 800) << "400, then the 400 left of the along length";
  EXPECT_EQ(group->sameCoverage[0], 800);
}

INSTANTIATE_TEST_SUITE_P(Paths, SegmentMatchingForms,
                         ::testing::Values(CCodePath::kScalar, CCodePath::kSse2, CCodePath::kAvx2),
                         [](const ::testing::TestParamInfo<CCodePath>& info) {
                           return std::string(zkeltest::CodePathName(info.param));
                         });

TEST_F(SegmentMatching, ParallelSegmentAtTheBandTolerance) {
  Prepare();
  AddTarget({10.0, 2.0}, {60.0, 2.0});
  Match();
  EXPECT_EQ(group->sameScore, 400) << "|B| = 16 eighths, the tolerance";
  // Drops the first target, which would otherwise score its 400 again and hide the rejection of
  // the second.
  matcher->targetSegments.SetSize(0);
  AddTarget({10.0, 2.125}, {60.0, 2.125});
  Match();
  EXPECT_EQ(group->sameScore, 0) << "one eighth further";
}

TEST_F(SegmentMatching, PolarityModesOfAReversedSegment) {
  struct Case {
    std::int64_t mode;
    std::int64_t same;
    std::int64_t reverse;
  };
  // For a segment running against the model's, mode 0 credits nothing, modes 1 and 3 credit the
  // same-polarity score, and mode 2 credits the reverse score.
  for (const Case c : {Case{0, 0, 0}, Case{1, 400, 0}, Case{2, 0, 400}, Case{3, 400, 0}}) {
    model->polarityMode = c.mode;
    Prepare();
    AddTarget({60.0, 0.0}, {10.0, 0.0});  // against the model segment, equal polarity bytes
    Match();
    EXPECT_EQ(group->sameScore, c.same) << "mode " << c.mode;
    EXPECT_EQ(group->reverseScore, c.reverse) << "mode " << c.mode;
    if (c.mode == 2) {
      EXPECT_EQ(group->reverseCoverage[0], 400);
    }
  }
}

TEST_F(SegmentMatching, CoverageStopsAtTheAlongLength) {
  Prepare();
  AddTarget({0.0, 0.0}, {80.0, 0.0});
  AddTarget({20.0, 0.0}, {100.0, 0.0});
  Match();
  // Each target alone is worth 640 eighths. The first leaves 160 of the 800, so the second adds
  // 160 and not 640, and the score follows the capped coverage.
  EXPECT_EQ(group->sameCoverage[0], 800);
  EXPECT_EQ(group->sameScore, 800);
}

TEST_F(SegmentMatching, ModelOutsideTheCurrentStepIsSkipped) {
  Prepare();
  AddTarget({10.0, 0.0}, {60.0, 0.0});
  // Prepare builds the scale steps for a range of 1.0 to 1.0, which does not contain step 1.
  matcher->currentStep = 1;
  Match();
  // Empty projection tables show that the model is left out before projection, not merely rejected
  // while scoring.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(matcher->projectedTables[k][0].GetSize(), 0);
  EXPECT_EQ(group->sameScore, 0);
  EXPECT_EQ(matcher->visitedList.GetSize(), 0);
}

TEST_F(SegmentMatching, ModelWithAllItsOccurrencesIsSkipped) {
  Prepare();
  AddTarget({10.0, 0.0}, {60.0, 0.0});
  CSearchTargetRecord targetRecord;
  CTargetSegmentCursor cursor(&targetRecord, settings.get());
  CCandidateQueue queue(settings.get(), &models, &records, &targetRecord, &cursor, nullptr, 0, nullptr);
  matcher->queue = &queue;
  CModelCandidateQueue& modelQueue = *queue.GetModelQueue(0);
  // The comparison is against the queue's own limit: one below it the model is still matched, at
  // the limit it is skipped.
  modelQueue.acceptedCount = modelQueue.limit - 1;
  Match();
  EXPECT_EQ(group->sameScore, 400) << "one more occurrence to go";
  modelQueue.acceptedCount = modelQueue.limit;
  matcher->ClearVisitedList();  // the last walk's bytes stay listed until the next one
  Match();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(matcher->projectedTables[k][0].GetSize(), 0);
  EXPECT_EQ(group->sameScore, 0);
  EXPECT_EQ(matcher->visitedList.GetSize(), 0);
  // The queue is local to this test while the matcher belongs to the fixture, so the pointer is
  // cleared before the queue is destroyed.
  matcher->queue = nullptr;
}

TEST_F(SegmentMatching, OrientationSelection) {
  Prepare();
  // Writes the angle straight into the current frame, reruns the selection and returns the mark of
  // the only model's only record.
  const auto markFor = [&](double angle) {
    matcher->currentFrame.angle = angle;
    matcher->SelectSegmentsByOrientation();
    return matcher->enabledRecords[0][0];
  };
  settings->SetAngleRange(false);
  model->SetAngleDeltas(0.0, 0.0);
  EXPECT_EQ(markFor(1.0 * kDegree), 1);
  EXPECT_EQ(markFor(30.0 * kDegree), 0);
  model->SetSearchAngle(30.0 * kDegree);  // the model's rotation is removed first
  // 31 less the search angle of 30 leaves 1 degree, which is accepted as above; 60 less 30 leaves
  // 30, which is refused.
  EXPECT_EQ(markFor(31.0 * kDegree), 1);
  EXPECT_EQ(markFor(60.0 * kDegree), 0);
  settings->SetAngleRange(true);
  model->SetAngleDeltas(std::numbers::pi, std::numbers::pi);
  EXPECT_EQ(markFor(-170.0 * kDegree), 1);
  EXPECT_EQ(markFor(100.0 * kDegree), 1);
  // A model whose byte is 0 keeps its marks.
  matcher->modelFlags[0] = 0;
  // 7 is neither of the marks the selection gives above, so finding it again shows that nothing
  // was written.
  matcher->enabledRecords[0][0] = 7;
  EXPECT_EQ(markFor(0.0), 7);
}

TEST_F(SegmentMatching, ScaleStepRatioAndSteps) {
  Prepare();
  // One twentieth of the length: 5 pixels for a length of 100, hence a ratio of 1.05.
  const double d100 = 100.0 * 0.050000000000000044;
  EXPECT_DOUBLE_EQ(matcher->ComputeScaleStepRatio(0), 1.0 + d100 / 100.0);
  // At length 1000 a twentieth would be 50 pixels, so the smaller displacement of 16 decides and
  // the ratio is 1.016. At length 10 it would be half a pixel, which is raised to 1 and gives 1.1.
  modelSegment->chain->points[1] = CPoint2D{1000.0, 0.0};
  EXPECT_DOUBLE_EQ(matcher->ComputeScaleStepRatio(0), 1.0 + 16.0 / 1000.0) << "the step displacement is smaller";
  modelSegment->chain->points[1] = CPoint2D{10.0, 0.0};
  EXPECT_DOUBLE_EQ(matcher->ComputeScaleStepRatio(0), 1.1) << "at least one pixel";

  CScaleStepRange range;
  // One step spans the square of the given ratio, here 2^0.25, so four steps down reach 0.5 and
  // four up reach 2.
  CSegmentMatcher::InitScaleSteps(range, 0.5, 2.0, std::sqrt(std::pow(2.0, 0.25)));
  EXPECT_EQ(range.firstStep, -4);
  EXPECT_EQ(range.lastStep, 4);
  CSegmentMatcher::InitScaleSteps(range, 0.9, 1.1, 1.02);
  // Rounding outward keeps both ends of the range covered: -2.66 becomes -3 and 2.41 becomes 3.
  EXPECT_EQ(range.firstStep, static_cast<std::int64_t>(std::floor(std::log(0.9) / std::log(1.02 * 1.02))));
  EXPECT_EQ(range.lastStep, static_cast<std::int64_t>(std::ceil(std::log(1.1) / std::log(1.02 * 1.02))));
}

TEST_F(SegmentMatching, WeightsArraysAndScaleTolerances) {
  CEdgeSegment& low = MakeSegment({0.0, 10.0}, {100.0, 10.0});
  CEdgeSegment& negative = MakeSegment({0.0, 3.0}, {50.0, 3.0}, 0, -2);
  group->segments.Append(&low);
  group->segments.Append(&negative);
  record->matchSegments.Append(&low);
  record->matchSegments.Append(&negative);
  settings->SetScaleRange(true);
  model->polarityMode = 2;
  Prepare();
  matcher->scaleSteps[0].firstStep = -2;
  matcher->scaleSteps[0].lastStep = 3;
  // Set after Prepare, which has already totalled the weights once, so that the margin checked
  // below starts from a known 1.
  record->scaleMargin = 1;
  matcher->TotalModelSegmentWeights(0, 1.5);
  EXPECT_EQ(group->totalWeight, 8u * 200u) << "positive weights only";
  // Steps -2 to 3 inclusive make six score entries, while the coverage and tolerance arrays have
  // one entry per segment.
  EXPECT_EQ(group->sameScores.GetSize(), 6);
  EXPECT_EQ(group->reverseScores.GetSize(), 6);
  EXPECT_EQ(group->reverseCoverage.GetSize(), 3);
  ASSERT_EQ(group->extraTolerance.GetSize(), 3);
  EXPECT_EQ(group->extraTolerance[0], 0);
  // The tolerance grows with the distance from the x axis: 10 pixels times (1.5 - 1) is 5, and 3
  // pixels give 1.5. The segment on the axis needs none.
  EXPECT_EQ(group->extraTolerance[1], 5);
  EXPECT_EQ(group->extraTolerance[2], 2) << "1.5 rounded up";
  // The margin of 1 grows by the largest extra tolerance, 5.
  EXPECT_EQ(record->scaleMargin, 6);
}

}  // namespace
