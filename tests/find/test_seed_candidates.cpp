// The candidate sources' thresholds and the table's round robin, and the seeded candidates: the
// seeds of an occurrence and of a model's own pose, the level scale, the target calibration and
// the two forms of the seed matrix.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "find/candidate_fixture.h"
#include "find/seed_candidates.h"
#include "support/calibrations.h"
#include "zor/calibration.h"

namespace {

using zkeltest::CandidateFixture;
using zkeltest::CFindTestModel;

// Tests add and configure their models before they build a table, because the table is constructed
// from the model list and the settings. Most then seed its lists and read the seeds back as
// records.
class SeedCandidateTest : public CandidateFixture {};

TEST_F(SeedCandidateTest, ASourceWithoutReportsHasItsConstructionThresholds) {
  AddModel();
  CSeedCandidateTable table(settings.get(), &models, nullptr);
  CCandidateSource& source = *table.GetObject(0);
  // This is the double just below 0.4, and the comparison is exact, so writing 0.4 here would
  // fail.
  EXPECT_EQ(source.lowFactor, 0.39999999999999997);
  EXPECT_EQ(source.highFactor, 0.6);
  EXPECT_EQ(source.lowThreshold, 0.05);
  EXPECT_DOUBLE_EQ(source.highThreshold, 0.9 * 0.6);
  EXPECT_EQ(source.similaritySet.GetTolerance(), 2.0);
  EXPECT_EQ(source.segmentCount, 0);
  EXPECT_EQ(source.limit, 1);
}

TEST_F(SeedCandidateTest, RecordedScoresMoveTheRatioFactors) {
  AddModel();
  CSeedCandidateTable table(settings.get(), &models, nullptr);
  CCandidateSource& source = *table.GetObject(0);
  CCandidateRecord record;
  record.voteRatio = 0.8;
  // The source learns from the ratio of vote to final score. A ratio of 0.8 raises the high factor
  // from 0.6 to 0.8, and the high threshold follows to 0.9 x 0.8 = 0.72.
  table.RecordScore(&record, 1.0);  // ratio 0.8 / 1.0
  EXPECT_EQ(record.score, 1.0);
  EXPECT_EQ(source.highFactor, 0.8);
  EXPECT_NEAR(source.lowFactor, 0.64, 1e-12);  // 0.8 - 0 - 4 x 0.2 x 0.2
  EXPECT_DOUBLE_EQ(source.highThreshold, 0.9 * 0.8);
  // A score below 0.01 counts as 0.01.
  record.voteRatio = 0.01;
  // The ratio becomes 0.01 / 0.01 = 1 where a plain division would divide by zero. The record
  // still counts, so the statistics hold two ratios with 1 as the largest.
  table.RecordScore(&record, 0.0);
  EXPECT_EQ(source.ratioStats.count, 2);
  EXPECT_DOUBLE_EQ(source.ratioStats.maximum, 1.0);
}

TEST_F(SeedCandidateTest, DrainThresholdsFollowTheOccurrencesAndTheRejections) {
  AddModel();
  CSeedCandidateTable table(settings.get(), &models, nullptr);
  CCandidateSource& source = *table.GetObject(0);
  source.UpdateDrainThresholds();  // nothing counted
  EXPECT_EQ(source.drainLow, 0.05);
  EXPECT_EQ(source.drainHigh, 0.05);
  // The counters are set by hand in place of recorded occurrences. A margin of 0.2 leaves 0.8 of
  // the weakest occurrence ratio: 0.8 x 0.9 = 0.72.
  source.occurrenceCount = 1;
  source.minOccurrenceRatio = 0.9;
  source.UpdateDrainThresholds();  // w = 5 x 0.04 = 0.2
  EXPECT_DOUBLE_EQ(source.drainHigh, 0.8 * 0.9);
  // The margin grows from 0.2 to 0.5, so the threshold falls to 0.45 and weaker candidates are
  // still drained.
  settings->SetConfirmationMode(1);  // the margin is at least 0.5
  source.UpdateDrainThresholds();
  EXPECT_DOUBLE_EQ(source.drainHigh, 0.5 * 0.9);
  // At the limit the low threshold is the drain threshold.
  source.UpdateThresholds();
  EXPECT_DOUBLE_EQ(source.lowThreshold, 0.45);
}

TEST_F(SeedCandidateTest, TheTableAsksItsSourcesRoundRobin) {
  for (int m = 0; m < 3; ++m) AddModel();
  CSeedCandidateTable table(settings.get(), &models, nullptr);
  for (int m = 0; m < 3; ++m) {
    // All seeds are in place before the first one is taken. Emptying one list after the other
    // would give 0, 0, 1, 1, 2, 2, so the expected order below shows the sources taking turns.
    for (int k = 0; k < 2; ++k) table.GetList(m)->SeedCandidate(0.0, 1.0, 10.0 * k, 0.0, kSeedUnitsSearchImage);
  }
  const std::int64_t expected[] = {0, 1, 2, 0, 1, 2};
  for (std::int64_t model : expected) {
    CCandidateRecord* candidate = nullptr;
    CCandidateRecord* record = nullptr;
    ASSERT_TRUE(table.TakeNext(&candidate, &record));
    EXPECT_EQ(record->m_modelIndex, model);
    // For a seed the candidate and its record are the same object.
    EXPECT_EQ(candidate, record);
  }
  CCandidateRecord* candidate = nullptr;
  CCandidateRecord* record = nullptr;
  EXPECT_FALSE(table.TakeNext(&candidate, &record));
}

TEST_F(SeedCandidateTest, ASeedListHandsOutItsSeedsOnceInOrder) {
  AddModel();
  CSeedCandidateTable table(settings.get(), &models, nullptr);
  CSeedCandidateList& list = *table.GetList(0);
  list.SeedCandidate(0.0, 1.0, 1.0, 2.0, kSeedUnitsSearchImage);
  list.SeedCandidate(0.0, 1.0, 3.0, 4.0, kSeedUnitsSearchImage);
  EXPECT_EQ(list.segmentCount, 2);
  CCandidateRecord* candidate = nullptr;
  CCandidateRecord* record = nullptr;
  ASSERT_TRUE(list.TakeNext(&candidate, &record));
  EXPECT_EQ(record, list.GetSeed(0));
  ASSERT_TRUE(list.TakeNext(&candidate, &record));
  EXPECT_EQ(record, list.GetSeed(1));
  EXPECT_FALSE(list.TakeNext(&candidate, &record));
  // The record is still used after the failed call, so this relies on TakeNext() leaving it
  // pointing at a seed when nothing is left.
  list.SetStatus(record, 6);
  EXPECT_EQ(record->status, 6u);
  // A seed added once the others are taken is handed out next, then nothing.
  list.SeedCandidate(0.0, 1.0, 5.0, 6.0, kSeedUnitsSearchImage);
  // Reaching the end does not close the list or rewind it: the next call goes on with the third
  // seed and does not hand out the first two again.
  ASSERT_TRUE(list.TakeNext(&candidate, &record));
  EXPECT_EQ(record, list.GetSeed(2));
  EXPECT_FALSE(list.TakeNext(&candidate, &record));
}

TEST_F(SeedCandidateTest, OccurrenceAnglesAreSeededTheOtherWayRound) {
  AddModel();
  CSeedCandidateTable table(settings.get(), &models, nullptr);
  COccurrenceRecord records[4];
  // Occurrences hold degrees, seeds hold radians with the opposite sign, wrapped to start at -pi.
  // So 90 becomes -pi / 2, 270 becomes +pi / 2 rather than -3 pi / 2, and 180 becomes -pi, not
  // +pi.
  const double degrees[] = {90.0, 270.0, 180.0, 0.0};
  for (int i = 0; i < 4; ++i) {
    records[i].m_angle = degrees[i];
    records[i].m_scale = 1.25;
  }
  records[3].m_modelIndex = 5;  // no such model: skipped
  table.AddResults(records, 4);
  CSeedCandidateList& list = *table.GetList(0);
  ASSERT_EQ(list.GetSeedCount(), 3);
  EXPECT_DOUBLE_EQ(list.GetSeed(0)->m_angle, -std::numbers::pi / 2.0);
  EXPECT_DOUBLE_EQ(list.GetSeed(1)->m_angle, std::numbers::pi / 2.0);
  EXPECT_DOUBLE_EQ(list.GetSeed(2)->m_angle, -std::numbers::pi);
  // The seed of an occurrence carries its scale, in the record and in the matrix.
  EXPECT_EQ(list.GetSeed(0)->m_scale, 1.25);
  // This entry is scale x sin(angle) = 1.25 x sin(-pi / 2), so it checks the sign of the turn as
  // well as the scale.
  EXPECT_NEAR(list.GetSeed(0)->m_forward.Row(1)[0], -1.25, 1e-15);
  EXPECT_EQ(list.GetSeed(0)->voteRatio, 100.0);
}

TEST_F(SeedCandidateTest, TheModelsOwnPoseAtTheLevelScale) {
  CFindTestModel& model = AddModel();
  CFindTestModel& unset = AddModel();
  model.SetSearchPosition(10.0, 20.0);
  model.SetNominalScale(1.5);
  model.SetSearchAngle(0.25);
  model.SetReference(0.0, 0.0, 0.05);
  // One coordinate left at "anywhere" is enough for the model to get no default seed.
  unset.SetSearchPosition(10.0, kSearchPositionAnywhere);
  settings->SetWorkingScale(0.5);
  CSeedCandidateTable table(settings.get(), &models, nullptr);
  table.SeedDefaultPoses();
  ASSERT_EQ(table.GetList(0)->GetSeedCount(), 1);
  EXPECT_EQ(table.GetList(1)->GetSeedCount(), 0);
  const CCandidateRecord& seed = *table.GetList(0)->GetSeed(0);
  // Positions are scaled about pixel centres: (10 + 0.5) x 0.5 - 0.5 = 4.75, and 20 becomes 9.75
  // in the same way. The scale of 1.5 does not change with the level, and the reference angle is
  // subtracted: 0.25 - 0.05 = 0.2.
  EXPECT_EQ(seed.m_positionX, 4.75);
  EXPECT_EQ(seed.m_positionY, 9.75);
  EXPECT_EQ(seed.m_scale, 1.5);
  EXPECT_DOUBLE_EQ(seed.m_angle, 0.2);
  EXPECT_EQ(table.GetList(0)->searchMeasures[1], 1.0);
  EXPECT_EQ(table.GetList(0)->searchMeasures[2], 4.0);
}

TEST_F(SeedCandidateTest, BothMatrixFormsPutTheReferencePointOnThePosition) {
  CFindTestModel& model = AddModel();
  model.SetReference(5.0, 7.0, 0.0);
  model.SetAspectRatio(2.0, 1.0, 1.0);
  settings->SetWorkingScale(0.5);
  // The mode decides on which side of the rotation the aspect ratio of 2 acts. With 0x80000 it
  // multiplies the first column, stretching the model's x before the turn; with 0x10000 it
  // multiplies the first row, stretching the result's x after the turn.
  for (const std::int64_t aspectWord : {std::int64_t{0x80000}, std::int64_t{0x10000}}) {
    settings->SetAspectRatioMode(aspectWord);
    CSeedCandidateTable table(settings.get(), &models, nullptr);
    table.GetList(0)->SeedCandidate(0.3, 1.5, 40.0, 30.0, kSeedUnitsSearchImage);
    const CCandidateRecord& seed = *table.GetList(0)->GetSeed(0);
    const double* r0 = seed.m_forward.Row(0);
    const double* r1 = seed.m_forward.Row(1);
    // The reference point is simply multiplied by the working scale, to (2.5, 3.5), without the
    // half-pixel shift that positions get. The translation has to make up for the rest of the
    // matrix, so that this point lands on the seed's position in both forms.
    const double rx = 5.0 * 0.5;
    const double ry = 7.0 * 0.5;
    EXPECT_NEAR(r0[0] * rx + r0[1] * ry + r0[2], seed.m_positionX, 1e-12) << aspectWord;
    EXPECT_NEAR(r1[0] * rx + r1[1] * ry + r1[2], seed.m_positionY, 1e-12) << aspectWord;
    const double c = std::cos(0.3);
    const double n = std::sin(0.3);
    if (aspectWord == 0x80000) {
      // With sin(0.3) at about 0.2955, the two off-diagonal entries are -0.443 and 0.887 in this
      // form, and -0.887 and 0.443 in the other. The first diagonal entry is the same in both, so
      // only these tell the forms apart.
      EXPECT_DOUBLE_EQ(r0[1], -1.5 * n);
      EXPECT_DOUBLE_EQ(r1[0], 2.0 * 1.5 * n);
    } else {
      EXPECT_DOUBLE_EQ(r0[1], -2.0 * 1.5 * n);
      EXPECT_DOUBLE_EQ(r1[0], 1.5 * n);
    }
    EXPECT_DOUBLE_EQ(r0[0], 2.0 * 1.5 * c);
    EXPECT_EQ(seed.m_forward.Row(2)[2], 1.0);
  }
}

TEST_F(SeedCandidateTest, OnACalibratedTargetThePositionGoesThroughTheCalibration) {
  zkeltest::CalibrationSet calibrations;
  zor::AffineMap map;
  map.xx = 2.0;
  map.x0 = 3.0;
  map.yy = 0.5;
  map.y0 = -1.0;
  // The map takes x to 2x + 3 and y to 0.5y - 1, so (10, 20) becomes (23, 9). Only pixels inside
  // the 50 x 50 rectangle convert, which is why the model at x = 80 gets no seed.
  const zor::ZorId calibration = calibrations.Make(map, zor::PixelRectangle{0.0, 0.0, 50.0, 50.0});
  settings->SetCalibrationCarrier(calibration);
  ASSERT_NE(settings->GetCalibrationCarrier(), 0);
  zkeltest::CBorrowedIdHolder holder(calibration);

  CFindTestModel& inside = AddModel();
  CFindTestModel& outside = AddModel();
  inside.SetSearchPosition(10.0, 20.0);
  outside.SetSearchPosition(80.0, 20.0);  // a pixel the calibration does not convert
  CSeedCandidateTable table(settings.get(), &models, &holder);
  table.SeedDefaultPoses();
  ASSERT_EQ(table.GetList(0)->GetSeedCount(), 1);
  EXPECT_EQ(table.GetList(1)->GetSeedCount(), 0);
  EXPECT_DOUBLE_EQ(table.GetList(0)->GetSeed(0)->m_positionX, 23.0);
  EXPECT_DOUBLE_EQ(table.GetList(0)->GetSeed(0)->m_positionY, 9.0);
  // Positions of the search image are not converted again; an unconvertible one makes no seed.
  table.GetList(1)->SeedCandidate(0.0, 1.0, zor::kUnconvertible, 1.0, kSeedUnitsSearchImage);
  EXPECT_EQ(table.GetList(1)->GetSeedCount(), 0);
  // The same 80 that failed as a target pixel is accepted here, because in search image units it
  // is already a converted coordinate and is stored as given.
  table.GetList(1)->SeedCandidate(0.0, 1.0, 80.0, 1.0, kSeedUnitsSearchImage);
  EXPECT_EQ(table.GetList(1)->GetSeed(0)->m_positionX, 80.0);
}

}  // namespace
