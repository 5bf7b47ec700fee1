// The third mode's engine: angle steps, length pairing, accumulator windows, the refinement's
// angle and bucket arithmetic, the speed defaults and batch limits, and the engine's early exits.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "edges/chains/edge_chain.h"
#include "find/angle_step_voting.h"
#include "find/minimum_segment_length.h"
#include "matching/edge_segment.h"
#include "models/angle_features.h"
#include "models/feature_stage.h"
#include "find/parallel_find_engine.h"
#include "models/geo_model.h"
#include "models/preprocess_tables.h"
#include "numerics/occurrence_record.h"
#include "support/find_scene.h"
#include "support/host_fixture.h"

namespace {

// Pins the arithmetic of the search by angle steps with small worked cases, then checks the engine
// and its tables. A turn has 64 steps: a range becomes a run of steps, a step becomes an index
// from 0 to 63 that picks a row of the rotation table, and the entries there vote for positions
// when lengths pair. The first tests call these functions directly. The later ones use a FindScene
// to resolve defaults by speed, to have a small target refused and to compare a built table with
// computed vectors.
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

// One step is 360 / 64 = 5.625 degrees and parts of a step are dropped: 10 degrees is 1.78 steps
// and gives 1, 20 degrees is 3.56 and gives 3, so with the start there are 1 + 3 + 1 = 5 steps
// from -1. Half a turn to both sides gives 64 and not 65, since both ends are one direction.
TEST(AngleSteps, StepsOfTheRange) {
  struct Case {
    double d, neg, pos;
    bool selfTest;
    std::int64_t negative, positive, first, stepCount;
  } cases[] = {
      {0.0, 180.0, 180.0, false, 32, 32, -32, 64},
      {0.0, 10.0, 20.0, false, 1, 3, -1, 5},
      {0.0, 0.0, 0.0, false, 0, 0, 0, 1},
      {90.0, 0.0, 0.0, false, 0, 0, 16, 1},
      {90.0, 180.0, 180.0, true, 32, 32, 0, 1},
  };
  for (const Case& c : cases) {
    const CAngleSteps s = ComputeAngleSteps(c.d * kDegree, c.neg * kDegree, c.pos * kDegree, c.selfTest);
    EXPECT_EQ(s.negative, c.negative) << c.neg;
    EXPECT_EQ(s.positive, c.positive) << c.pos;
    EXPECT_EQ(s.first, c.first) << c.d;
    EXPECT_EQ(s.stepCount, c.stepCount) << c.neg << " " << c.pos;
  }
  // A whole turn visits every index once.
  const CAngleSteps turn = ComputeAngleSteps(0.0, kPi, kPi, false);
  // Steps -32 to -1 wrap to 32 to 63 and steps 0 to 31 stay. A 65th step would meet index 32 a
  // second time and fail.
  bool seen[64] = {};
  for (std::int64_t k = turn.first; k < turn.first + turn.stepCount; ++k) {
    const std::int64_t a = AngleIndexOfStep(k);
    ASSERT_GE(a, 0);
    ASSERT_LT(a, 64);
    EXPECT_FALSE(seen[a]) << a;
    seen[a] = true;
  }
  EXPECT_EQ(AngleIndexOfStep(-1), 63);
  EXPECT_EQ(AngleIndexOfStep(64), 0);
}

// The ratio test treats equality differently on the two sides, so lenM and lenT cannot be swapped.
// The threshold is inclusive: length 10 passes at 10 and fails at 11.
TEST(AngleSteps, LengthPairing) {
  struct Case {
    std::int64_t lenM, lenT, t;
    double r;
    bool pairs;
  } cases[] = {
      {10, 2, 1, 0.2, false},  // lenM r = lenT refused
      {2, 10, 1, 0.2, true},   // lenT r = lenM accepted
      {10, 10, 11, 0.2, false},
      {10, 10, 10, 0.2, true},
      {10, 3, 1, 0.2, true},
  };
  for (const Case& c : cases) EXPECT_EQ(LengthsPair(c.lenM, c.lenT, c.t, c.r), c.pairs) << c.lenM << " " << c.lenT;
}

TEST(AngleSteps, WindowOfAVoteBox) {
  // The box is min x, min y, max x, max y. A margin of 3 turns rows 20 to 50 into 17 to 53, a
  // height of 37. Columns 7 to 103 would need 97, but the width goes up to 114, a multiple of 16
  // plus 2.
  const CAccumulatorWindow w = WindowOfVoteBox({10, 20, 100, 50}, 5, 1000, 1000);
  EXPECT_EQ(w.x, 7);
  EXPECT_EQ(w.width, 114);
  EXPECT_EQ(w.width % 16, 2);
  EXPECT_EQ(w.y, 17);
  EXPECT_EQ(w.height, 37);
  // Without votes: the whole accumulator after clamping.
  const CAccumulatorWindow empty = WindowOfVoteBox({300, 200, 0, 0}, 5, 300, 200);
  // An empty box is inverted, with its minimum at the far edge and its maximum at 0. Clamping wins
  // over the width rule here, as 300 is not a multiple of 16 plus 2.
  EXPECT_EQ(empty.x, 0);
  EXPECT_EQ(empty.y, 0);
  EXPECT_EQ(empty.width, 300);
  EXPECT_EQ(empty.height, 200);
}

// One target piece from (10, 10) to (30, 10) of 64-bin code 8, and a stage whose rotation 0
// lists one model piece of scaled length 20 in each bin 6 to 10, the entry of bin 8 + k voting
// along row 30 + 5 k.
struct CVoteScene {
  CVoteScene() {
    chain.points.Append(CPoint2D{10.0, 10.0});
    chain.points.Append(CPoint2D{30.0, 10.0});
    auto* piece = new CEdgeSegment(&chain);
    // The end pointers are taken once both points are in, since a growing array may move its
    // elements.
    piece->firstEnd = &chain.points[0];
    piece->secondEnd = &chain.points[1];
    piece->length = 20.0;
    pieces.Append(piece);
    stage.ownRotationTable.SetDimensions(64, 64, false);
    stage.ownRotationTable.RebuildRowPointers();
    for (std::int64_t r = 0; r < 64; ++r) {
      for (std::int64_t c = 0; c < 64; ++c) stage.ownRotationTable.At(r, c)->SetSize(0);
    }
    segment = {1, 20, 0.0f};
    for (int k = -2; k <= 2; ++k) {
      // The entry's vectors are added to the piece's ends: for k = -2, dy is 10 and the ends land
      // on (10, 20) and (30, 20). Separate rows show which bin a vote came from.
      const double dy = 20.0 + 5.0 * k;
      stage.ownRotationTable.At(0, 8 + k)->Append(CRotationTableEntry{&segment, 0.0, dy, 0.0, dy});
    }
    // The input points at this scene's own members, so a spread set in Voted reaches the voting
    // without another assignment.
    input.pieces = &pieces;
    input.codes = &code;
    input.spreads = &spread;
    input.pieceCount = 1;
    input.stage = &stage;
    input.threshold = 1;
    // Both lengths are 20, so the ratio refuses nothing here and only spread and threshold decide.
    input.ratio = 0.2;
  }
  // The entries of bins 8 + k that voted, k from -2 to 2.
  int Voted(std::int64_t threshold, std::uint8_t spreadValue) {
    spread = spreadValue;
    input.threshold = threshold;
    cells.assign(64 * 64, 0);
    const CImageView<std::int32_t> view(cells.data(), 64, 64, 64);
    // The box starts inverted so that the first vote sets all its sides; left like this, it means
    // no votes.
    box = CVoteBox{64, 64, 0, 0};
    VotePiecesForAngle(input, 0, 0, 1, view, box);
    // The pieces gathered once vote the same cells and box as the pieces read at every step.
    CGrowArray<CVotingPiece> voting;
    CollectVotingPieces(input, voting);
    // Gathering applies the length threshold itself, so at 21 the piece of length 20 is left out
    // and the second voting gets an empty list.
    EXPECT_EQ(voting.GetSize(), threshold <= 20 ? 1 : 0);
    CPieceVoteInput gathered = input;
    gathered.voting = voting.GetData();
    gathered.votingCount = voting.GetSize();
    std::vector<std::int32_t> again(64 * 64, 0);
    CVoteBox againBox{64, 64, 0, 0};
    VotePiecesForAngle(gathered, 0, 0, 1, CImageView<std::int32_t>(again.data(), 64, 64, 64), againBox);
    EXPECT_EQ(again, cells);
    EXPECT_EQ(againBox.minX, box.minX);
    EXPECT_EQ(againBox.maxX, box.maxX);
    EXPECT_EQ(againBox.minY, box.minY);
    EXPECT_EQ(againBox.maxY, box.maxY);
    int voted = 0;
    // A voted line covers columns 10 to 30, so its middle column, 20, is tested in row 30 + 5 k.
    for (int k = -2; k <= 2; ++k) voted += cells[static_cast<std::size_t>((30 + 5 * k) * 64 + 20)] != 0 ? 1 : 0;
    return voted;
  }
  CEdgeChain chain;
  CEdgeSegmentList pieces;
  CFeatureStage stage;
  CStageSegmentRecord segment{};
  std::uint8_t code = 8;
  std::uint8_t spread = 0;
  CPieceVoteInput input;
  std::vector<std::int32_t> cells;
  CVoteBox box{};
};

TEST(AngleSteps, PieceVotesBySpreadAndLength) {
  // The spread sets how many bins around code 8 are read: 0 reads bin 8 alone, 4 reads bins 6 to
  // 10, two to each side.
  CVoteScene scene;
  EXPECT_EQ(scene.Voted(1, 0), 1);
  EXPECT_EQ(scene.Voted(1, 4), 5);
  EXPECT_EQ(scene.box.minX, 10);
  EXPECT_EQ(scene.box.maxX, 30);
  EXPECT_EQ(scene.box.minY, 20);
  EXPECT_EQ(scene.box.maxY, 40);
  // A piece shorter than the threshold never votes and leaves the box.
  EXPECT_EQ(scene.Voted(21, 4), 0);
  EXPECT_EQ(scene.box.minX, 64);
  EXPECT_EQ(scene.box.maxX, 0);
}

// The arguments are start and count: erasing 2 from index 1 leaves 0, 3 and 4. The number in
// firstX identifies the survivors and shows that their order is kept.
TEST(AngleSteps, ErasingRotationEntries) {
  CGrowArray<CRotationTableEntry> entries;
  for (int i = 0; i < 5; ++i) entries.Append(CRotationTableEntry{nullptr, double(i), 0.0, 0.0, 0.0});
  EraseAngleEntries(entries, 1, 2);
  ASSERT_EQ(entries.GetSize(), 3);
  EXPECT_EQ(entries[0].firstX, 0.0);
  EXPECT_EQ(entries[1].firstX, 3.0);
  EXPECT_EQ(entries[2].firstX, 4.0);
  EraseAngleEntries(entries, 2, 10);  // held to the end
  EXPECT_EQ(entries.GetSize(), 2);
  EraseAngleEntries(entries, 5, 1);  // nothing beyond the end
  EXPECT_EQ(entries.GetSize(), 2);
}

// Theta is the negated angle brought into one turn, while the index follows the angle itself: -90
// degrees is theta 90 degrees but step -16, which wraps to 48.
TEST(RefinementArithmetic, AngleIndexThetaAndBuckets) {
  EXPECT_EQ(RefinementAngleIndex(0.0), 0);
  EXPECT_EQ(RefinementTheta(0.0), 0.0);
  EXPECT_DOUBLE_EQ(RefinementTheta(-kPi / 2.0), kPi / 2.0);
  EXPECT_EQ(RefinementAngleIndex(-kPi / 2.0), 48);
  EXPECT_DOUBLE_EQ(RefinementTheta(kPi / 4.0), 2.0 * kPi - kPi / 4.0);
  for (double d : {0.0, 1.5, 7.9, -7.9}) EXPECT_EQ(RefinementFirstBucket(d), 0) << d;
  // In 2-pixel buckets, bucket 6 begins at 12, so the scan for distance 20 starts 8 pixels short
  // of it.
  EXPECT_EQ(RefinementFirstBucket(20.0), 6);
}

// Numbers below 20 are raised to 20 and larger ones are kept, except 0x40000000, which also gives
// 20.
TEST(RefinementArithmetic, BatchLimits) {
  struct Case {
    std::int64_t number, limit;
  } cases[] = {{0x40000000, 20}, {20, 20}, {3, 20}, {50, 50}, {21, 21}};
  for (const Case& c : cases) EXPECT_EQ(RefinementBatchLimit(c.number), c.limit) << c.number;
}

class ParallelEngineTest : public zkeltest::HostTest {};

TEST_F(ParallelEngineTest, SpeedDependentDefaults) {
  // The settings do not share one unset value: this one serves setting 0, while 444.0 serves the
  // other three and the speed factor.
  constexpr double kUnset = 268435456.0;
  struct Case {
    std::int64_t speed;
    double factor, ratio, first, second, score;
  } cases[] = {
      {1, 2.0, 0.1, 0.9, 0.6, 60.0},
      {2, 1.0, 0.2, 0.7, 0.8, 80.0},
      {3, 0.75, 0.3, 0.65, 0.85, 90.0},
      {4, 0.5, 0.4, 0.6, 0.9, 95.0},
  };
  for (const Case& c : cases) {
    for (bool set : {false, true}) {
      // Resolving writes into the settings and the model, so a new scene keeps one case's results
      // out of the next.
      zkeltest::FindScene scene;
      scene.settings.SetSpeed(c.speed);
      scene.settings.SetSpeedFactorSetting(set ? 1.5 : 444.0);
      for (int i = 0; i < 4; ++i) scene.model.SetPercentSetting(i, set ? 50.0 : (i == 0 ? kUnset : 444.0));
      CParallelFindEngine::CModelList models;
      models.InsertAfterCursor()->payload = &scene.model;
      ResolveSpeedDependentDefaults(scene.settings, models);
      const double* p = scene.model.GetPercentSettings();
      EXPECT_EQ(scene.settings.GetEffectiveFactor(), set ? 1.5 : c.factor) << c.speed;
      // The values at 3, 5 and 7 are resolved to fractions, 50 becoming 0.5, while the score at 1
      // stays in percent.
      EXPECT_EQ(p[5], set ? 0.5 : c.ratio) << c.speed;
      EXPECT_EQ(p[3], set ? 0.5 : c.first) << c.speed;
      EXPECT_EQ(p[7], set ? 0.5 : c.second) << c.speed;
      EXPECT_EQ(p[1], set ? 50.0 : c.score) << c.speed;
    }
  }
  // Only Z_DEFAULT leaves setting 131 unset; another speed keeps 99.
  zkeltest::FindScene scene;
  // For setting 0 the number 444.0 is an ordinary value, so it comes through unchanged and no
  // default replaces it.
  scene.model.SetPercentSetting(0, 444.0);
  CParallelFindEngine::CModelList models;
  models.InsertAfterCursor()->payload = &scene.model;
  ResolveSpeedDependentDefaults(scene.settings, models);
  EXPECT_EQ(scene.model.GetPercentSettings()[1], 444.0);
}

TEST_F(ParallelEngineTest, SmallTargetReturnsFalseAndTouchesNothing) {
  zkeltest::FindScene scene;
  scene.settings.SetSearchMode(kSearchModeControlledAngle);
  scene.settings.SetWorkingFirstLevel(7);
  scene.settings.SetWorkingLastLevel(0);
  CParallelFindEngine::CModelList models;
  models.InsertAfterCursor()->payload = &scene.model;
  CParallelFindEngine::CEdgeSetList edgeSets;
  CPreprocessTables tables;
  CParallelFindEngine engine(&scene.settings, &models, &edgeSets, &tables);
  EXPECT_TRUE(engine.Initialise());
  CObjArray<COccurrenceRecord> records;
  // One record and four distinct region values go in beforehand, so that a cleared list or an
  // overwritten region would show.
  records.SetSize(1);
  double region[4] = {1.0, 2.0, 3.0, 4.0};
  // 200 / 2^7 is below 3 cells.
  EXPECT_FALSE(engine.Find(scene.targetImage, nullptr, records, region));
  EXPECT_EQ(records.GetSize(), 1);
  EXPECT_EQ(region[0], 1.0);
  EXPECT_EQ(region[2], 3.0);
  // Only the caller's records and region stay untouched. The engine has taken the target and
  // counts it as ready, but has no search entry for level 7.
  EXPECT_EQ(engine.GetTarget(), scene.targetImage);
  EXPECT_TRUE(engine.IsTargetReady());
  EXPECT_EQ(engine.GetLevelTable().GetSearch(7), nullptr);
}

class RotationTableSceneTest : public zkeltest::LeakCheckedHostTest {};

// The scene model's own table: every piece of row 0 in column b sits in row j at column
// (b + j) mod 64 with both vectors turned by j steps, and the distance index lists every entry
// once, in its 2-pixel bucket.
TEST_F(RotationTableSceneTest, OwnTableTurnsEveryPieceAndIndexesItsDistance) {
  zkeltest::FindScene scene;
  scene.settings.SetSearchMode(kSearchModeControlledAngle);
  scene.settings.SetWorkingFirstLevel(0);
  scene.settings.SetWorkingLastLevel(0);
  scene.settings.SetWorkingLevel(0);
  CLinkedList<CFeatureStage> stages;
  CFeatureStage& stage = stages.InsertAfterCursor()->payload;
  stage.pyramidLevel = 0;
  stage.segmentSwitch = 1;  // the pieces' end points, as the preprocess sets it
  CLinkedList<CModelEdgeSet> lastLevelList;
  CPreprocessTables tables;
  BuildModelAngleTable(scene.modelSet, stages, 0, stage, lastLevelList, tables, &MeasureMinimumSegmentLength);
  ASSERT_TRUE(stage.IsBuilt()) << stage.failureCode;
  ASSERT_TRUE(stage.UsesOwnTables());
  const CRotationTable& table = *stage.rotationTable;
  ASSERT_EQ(table.GetRows(), 64);
  ASSERT_EQ(table.GetColumns(), 64);
  std::int64_t rowZero = 0;
  for (std::int64_t b = 0; b < 64; ++b) {
    const CGrowArray<CRotationTableEntry>& cell = *table.At(0, b);
    rowZero += cell.GetSize();
    for (std::int64_t i = 0; i < cell.GetSize(); ++i) {
      // One step, a quarter turn and 45 steps are sampled; at 45 the column wraps for b from 19
      // up.
      for (std::int64_t j : {1, 16, 45}) {
        const CGrowArray<CRotationTableEntry>& turned = *table.At(j, (b + j) % 64);
        // Entries keep their order within a cell, so entry i of row 0 is compared with entry i of
        // the turned cell.
        ASSERT_LT(i, turned.GetSize());
        const double a = static_cast<double>(j) * 2.0 * kPi / 64.0;
        const CRotationTableEntry& e = cell[i];
        const CRotationTableEntry& t = turned[i];
        EXPECT_EQ(t.segment, e.segment);
        EXPECT_NEAR(t.firstX, e.firstX * std::cos(a) - e.firstY * std::sin(a), 1e-9);
        EXPECT_NEAR(t.firstY, e.firstX * std::sin(a) + e.firstY * std::cos(a), 1e-9);
        EXPECT_NEAR(t.secondX, e.secondX * std::cos(a) - e.secondY * std::sin(a), 1e-9);
      }
    }
  }
  // An empty table would pass the loops above without a single comparison.
  EXPECT_GT(rowZero, 0);
  const CDistanceIndex& index = *stage.distanceIndex;
  for (std::int64_t r = 0; r < 64; r += 7) {
    for (std::int64_t c = 0; c < 64; ++c) {
      const CGrowArray<CRotationTableEntry>& cell = *table.At(r, c);
      CPagedArray<CRotationEntryList>& lists = const_cast<CPagedArray<CRotationEntryList>&>(*index.At(r, c));
      std::int64_t listed = 0;
      for (std::int64_t u = 0; u < lists.GetSize(); ++u) {
        const CRotationEntryList& list = *lists.At(u);
        listed += list.GetSize();
        for (std::int64_t k = 0; k < list.GetSize(); ++k) {
          // The distance is cut to a whole number and halved: 13.7 gives 13 and then bucket 6,
          // which covers 12 up to 14.
          EXPECT_EQ(static_cast<std::int64_t>(list[k]->segment->centreDistance) >> 1, u);
        }
      }
      // The bucket test cannot notice an entry that is missing, so the total over the buckets must
      // match the cell.
      EXPECT_EQ(listed, cell.GetSize()) << r << " " << c;
    }
  }
  EXPECT_EQ(stage.finestUsefulLevel, 0);
}

}  // namespace
