// The duplicate test through the stored segments' grid against the scan of every stored segment:
// the same records absorbed by the same poses, the same states, waits and evidence, the same poses
// listed for marking in the same order, on random poses that sit on cell borders and exactly at
// the match and evidence limits.

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "find/candidate_evaluator.h"
#include "find/candidate_fixture.h"
#include "find/candidate_pose.h"
#include "find/duplicate_index.h"
#include "find/seed_candidates.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::CandidateFixture;

// Takes records; a pose taken gets a drawn state and scores and joins its tracker as classified.
class CRecordingEvaluator : public CCandidateEvaluator {
 public:
  using CCandidateEvaluator::CCandidateEvaluator;
  void ApplySegmentMarks() override {
    for (const CCandidatePose* pose : markList) marks.push_back(pose->serial);
    markList.SetSize(0, true, false);
    unmarkList.SetSize(0, true, false);
  }
  std::vector<std::int64_t> marks;
};

// What one run leaves behind.
struct CRunResult {
  std::vector<std::int64_t> marks;
  std::vector<std::uint32_t> states;
  std::vector<std::int64_t> waits;
  std::vector<std::uint64_t> evidence;
  std::vector<std::uint32_t> statuses;
  std::vector<std::int64_t> absorbedBy;  // seed index, or -1
};

std::uint64_t Bits(double v) {
  std::uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

struct CSeed {
  double angle, scale, x, y;
};

class DuplicateIndexTest : public CandidateFixture {
 protected:
  // The reference segment (0, 0)-(10, 0) at squared tolerance 0.5: the grid's cells are 8 px wide,
  // a match reaches (0.5, 0.5) and the evidence (4, 4) of a pure shift.
  // With `countingDown`, most poses are drawn waiting or re-admitted (the far poses the evidence
  // visits).
  CRunResult Run(const std::vector<CSeed>& seeds, std::uint32_t stateSeed, bool plain, bool countingDown = false) {
    CCandidateEvaluator::SetPlainDuplicateScan(plain);
    CSeedCandidateTable table(settings.get(), &models, nullptr);
    for (const CSeed& s : seeds) table.GetList(0)->SeedCandidate(s.angle, s.scale, s.x, s.y, kSeedUnitsSearchImage);
    CRunResult result;
    {
      CRecordingEvaluator evaluator(settings.get(), &models, &edgeSets, &target, &table);
      CCandidateTracker& tracker = *evaluator.trackers[0];
      tracker.GetSegments().SetReferenceSegment(0.0, 0.0, 10.0, 0.0);
      tracker.GetSegments().SetTolerance(0.5);
      std::mt19937 random(stateSeed);
      const std::uint32_t states[] = {kPoseUnclassified, kPoseCertain,   kPoseWaiting, kPoseReadmitted,
                                      kPoseRejected,     kPoseConfirmed, kPoseDropped};
      std::vector<CCandidatePose*> listed;
      while (evaluator.TakeNextCandidate()) {
        CCandidatePose* pose = evaluator.GetCurrentPose();
        pose->state = countingDown && random() % 4 != 0 ? states[2 + random() % 2] : states[random() % 7];
        pose->m_score = 0.5 + 0.5 * static_cast<double>(random() % 100) / 100.0;
        pose->m_targetScore = pose->m_score;
        pose->wait = static_cast<std::int64_t>(random() % 4);
        bool changed = pose->state != kPoseUnclassified;
        if (changed) {
          tracker.GetCandidates().AppendPayload(pose);
          listed.push_back(pose);
        }
        // An earlier pose counting down again (as when rejected poses are re-admitted), so that
        // several poses far from the next record change at once.
        if (countingDown && !listed.empty() && random() % 2 == 0) {
          CCandidatePose* again = listed[random() % listed.size()];
          again->state = states[2 + random() % 2];
          again->wait = static_cast<std::int64_t>(random() % 4);
          changed = true;
        }
        if (changed) tracker.CountStates();
      }
      result.marks = evaluator.marks;
      for (const CCandidatePose* pose : evaluator.poses) {
        result.states.push_back(pose->state);
        result.waits.push_back(pose->wait);
        result.evidence.push_back(Bits(pose->evidence));
      }
      CSeedCandidateList& list = *table.GetList(0);
      for (std::int64_t i = 0; i < static_cast<std::int64_t>(seeds.size()); ++i) {
        result.statuses.push_back(list.GetSeed(i)->status);
        std::int64_t by = -1;
        for (std::int64_t j = 0; j < static_cast<std::int64_t>(seeds.size()); ++j) {
          if (list.GetSeed(i)->absorbedBy == list.GetSeed(j)) by = j;
        }
        result.absorbedBy.push_back(by);
      }
    }
    CCandidateEvaluator::SetPlainDuplicateScan(false);
    return result;
  }

  void ExpectSameAsScan(const std::vector<CSeed>& seeds, std::uint32_t stateSeed, bool countingDown = false) {
    const CRunResult indexed = Run(seeds, stateSeed, false, countingDown);
    const CRunResult scanned = Run(seeds, stateSeed, true, countingDown);
    EXPECT_EQ(indexed.marks, scanned.marks);
    EXPECT_EQ(indexed.states, scanned.states);
    EXPECT_EQ(indexed.waits, scanned.waits);
    EXPECT_EQ(indexed.evidence, scanned.evidence);
    EXPECT_EQ(indexed.statuses, scanned.statuses);
    EXPECT_EQ(indexed.absorbedBy, scanned.absorbedBy);
  }
};

TEST_F(DuplicateIndexTest, TheGridAnswersAsTheScanOnRandomPosesAtBordersAndLimits) {
  AddModel();
  std::mt19937 random(20261228u);
  for (int round = 0; round < 12; ++round) {
    std::vector<CSeed> seeds;
    const int count = 40 + round * 30;
    for (int i = 0; i < count; ++i) {
      // Positions on a half-pixel lattice over a few cells: cell borders at multiples of 8, shifts
      // of exactly (0.5, 0.5) (a match at the limit) and (4, 4) (the evidence at its limit).
      const double x = 0.5 * static_cast<double>(random() % 96) - 8.0;
      const double y = 0.5 * static_cast<double>(random() % 64);
      const int kind = static_cast<int>(random() % 8);
      double angle = 0.0;
      double scale = 1.0;
      if (kind == 0) angle = 0.001 * static_cast<double>(random() % 1000);
      if (kind == 1) scale = 0.9 + 0.001 * static_cast<double>(random() % 200);
      seeds.push_back({angle, scale, x, y});
      if (kind == 2) seeds.push_back({0.0, 1.0, x + 0.5, y + 0.5});
      if (kind == 3) seeds.push_back({0.0, 1.0, x + 4.0, y - 4.0});
      if (kind == 4) seeds.push_back({0.0, 1.0, x + 4.0, y + 4.0 + 1.0 / 1024.0});
    }
    // Far out, beyond the grid's cell coordinates: answered by every query.
    if (round % 3 == 0) {
      seeds.push_back({0.0, 1.0, 1e13, 5.0});
      seeds.push_back({0.0, 1.0, 1e13, 5.0});
      seeds.push_back({0.0, 1.0, 4.0, 4.0});
    }
    ExpectSameAsScan(seeds, 77u + static_cast<std::uint32_t>(round));
  }
}

// Poses mostly far from each other and mostly counting down: the evidence of each candidate for
// the far ones (its wait recomputed, a pose confirmed by it) comes between that for the near ones
// in the scan's order. Layouts: spread over many cells; pairs at exactly the evidence reach and
// just inside and beyond it; owners whose near and far segments interleave with others'.
TEST_F(DuplicateIndexTest, FarPosesGetTheirEvidenceInTheScansOrder) {
  // Every occurrence: the take does not end at the first confirmed pose.
  AddModel().SetNumberOfOccurrences(kAllOccurrences);
  struct CLayout {
    double spread;   // the positions' range in pixels
    double dx, dy;   // the shift of a partner seed (none when both are 0)
  };
  const CLayout layouts[] = {
      {400.0, 0.0, 0.0},             // nearly every pose far from every other
      {64.0, 4.0, 4.0},              // partners exactly at the reach
      {64.0, 4.0, 4.0 - 1.0 / 1024.0},  // just inside it
      {64.0, 4.0, 4.0 + 1.0 / 1024.0},  // just beyond it
      {24.0, 8.0, 0.0},              // partners a cell away, crowded cells
  };
  std::mt19937 random(20261229u);
  std::uint32_t stateSeed = 501u;
  for (const CLayout& layout : layouts) {
    for (int round = 0; round < 3; ++round) {
      std::vector<CSeed> seeds;
      const int count = 150 + 100 * round;
      for (int i = 0; i < count; ++i) {
        const double x = 0.5 * std::floor(2.0 * layout.spread * static_cast<double>(random() % 1000) / 1000.0);
        const double y = 0.5 * std::floor(2.0 * layout.spread * static_cast<double>(random() % 1000) / 1000.0);
        seeds.push_back({0.0, 1.0, x, y});
        if ((layout.dx != 0.0 || layout.dy != 0.0) && random() % 2 == 0) {
          seeds.push_back({0.0, 1.0, x + layout.dx, y + layout.dy});
        }
      }
      ExpectSameAsScan(seeds, stateSeed++, true);
    }
  }
}

TEST_F(DuplicateIndexTest, CellsSpanTheEvidenceReachAndTheirEntriesComeInListOrder) {
  CSegmentSet set;
  set.SetReferenceSegment(0.0, 0.0, 10.0, 0.0);
  set.SetTolerance(0.5);
  COccurrenceRecord pose;
  pose.m_forward.Fill(0.0);
  const double xs[] = {0.0, 7.999, 8.0, -8.0, 16.0, 4.0, 1e13};
  std::vector<COccurrenceRecord> owners(7);
  for (int i = 0; i < 7; ++i) {
    double* row0 = pose.m_forward.Row(0);
    row0[0] = 1.0;
    row0[1] = 0.0;
    row0[2] = xs[i];
    pose.m_forward.Row(1)[2] = 0.0;
    set.AddTransformedSegment(pose, 0, &owners[static_cast<std::size_t>(i)]);
  }
  CDuplicateIndex index;
  ASSERT_TRUE(index.Sync(set));
  EXPECT_EQ(index.GetReach(), 8.0);
  CGrowArray<std::int64_t> near;
  ASSERT_TRUE(index.Gather(0.0, 0.0, near));
  std::vector<std::int64_t> got(near.begin(), near.end());
  // Every entry within 8 px, the ones beyond it the cells hold, and the one in no cell.
  for (const std::int64_t k : {0, 1, 2, 3, 5, 6}) EXPECT_NE(std::find(got.begin(), got.end(), k), got.end()) << k;
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  EXPECT_FALSE(index.Gather(std::numeric_limits<double>::quiet_NaN(), 0.0, near));
  // An emptied set is indexed anew.
  set.ClearAll();
  set.AddTransformedSegment(pose, 0, &owners[0]);
  ASSERT_TRUE(index.Sync(set));
  EXPECT_EQ(index.GetCount(), 1);
  // A tolerance that gives no cell width leaves the test to the scan.
  set.SetTolerance(0.0);
  EXPECT_FALSE(index.Sync(set));
}

// A grid as wide as a match reaches answers the matching owners of a scan of the whole set, in
// its order: random segments (owners with several) on a lattice with the cell borders and the
// tolerance exactly at their limits, for tolerances that give cells of 1, 0.75 and 3 px; turned
// and scaled segments; and far-out ones in no cell.
TEST_F(DuplicateIndexTest, AMatchReachGridFindsTheScansMatchesInItsOrder) {
  std::mt19937 random(20261230u);
  for (const double tolerance : {1.0, 0.5625, 9.0}) {
    CSegmentSet set;
    set.SetReferenceSegment(0.0, 0.0, 10.0, 0.0);
    set.SetTolerance(tolerance);
    CDuplicateIndex index(CDuplicateIndex::kMatchReach);
    std::vector<COccurrenceRecord> owners(40);
    CGrowArray<std::int64_t> near;
    CGrowArray<COccurrenceRecord*> byGrid;
    CGrowArray<COccurrenceRecord*> byScan;
    COccurrenceRecord pose;
    pose.m_forward.Fill(0.0);
    pose.m_forward.Row(2)[2] = 1.0;
    for (int step = 0; step < 600; ++step) {
      // A quarter-pixel lattice: shifts of exactly 0.75, 1 and 3 px lie on the lattice.
      const double angle = random() % 4 == 0 ? 0.01 * static_cast<double>(random() % 7) : 0.0;
      const double scale = random() % 4 == 0 ? 1.0 + 0.01 * static_cast<double>(random() % 5) : 1.0;
      double x = 0.25 * static_cast<double>(random() % 64);
      const double y = 0.25 * static_cast<double>(random() % 32);
      if (random() % 97 == 0) x = 1e13;
      pose.m_forward.Row(0)[0] = scale * std::cos(angle);
      pose.m_forward.Row(0)[1] = -scale * std::sin(angle);
      pose.m_forward.Row(0)[2] = x;
      pose.m_forward.Row(1)[0] = scale * std::sin(angle);
      pose.m_forward.Row(1)[1] = scale * std::cos(angle);
      pose.m_forward.Row(1)[2] = y;
      ASSERT_TRUE(index.Sync(set));
      const CMappedSegment query = set.MapReference(pose, 0, nullptr);
      // Far out, the query is left to the scan; its segment is stored in no cell.
      if (!index.Gather(query.x0, query.y0, near)) {
        ASSERT_EQ(x, 1e13);
        set.AddTransformedSegment(pose, 0, &owners[random() % owners.size()]);
        continue;
      }
      const std::int64_t grid = index.CollectMatches(set, near, query, byGrid);
      const std::int64_t scan = set.FindMatchingSegments(pose, 0, byScan);
      ASSERT_EQ(grid, scan) << tolerance << " " << step;
      for (std::int64_t i = 0; i < grid; ++i) EXPECT_EQ(byGrid[i], byScan[i]) << tolerance << " " << step;
      EXPECT_EQ(scan > 0, set.HasMatchingSegment(pose, 0));
      set.AddTransformedSegment(pose, 0, &owners[random() % owners.size()]);
    }
  }
}

// The find on a photograph with much texture (graf1 of the OpenCV samples; many candidates, many
// stored poses): every occurrence, to the bit, as with the scan.
class DuplicateIndexPictureTest : public zkeltest::HostTest {};

std::vector<std::uint64_t> FindBits(zor::ZorId picture) {
  const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
  const zor::ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
  ZkelControlInt64(context, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
  ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(picture), 300.0, 200.0, 200.0, 160.0);
  ZkelControlInt64(context, 0, Z_NUMBER, 2);
  ZkelControlDouble(context, 0, Z_ANGLE_DELTA_NEG, 180.0);
  ZkelControlDouble(context, 0, Z_ANGLE_DELTA_POS, 180.0);
  ZkelPreprocess(context, Z_DEFAULT);
  ZkelFind(context, picture, result);
  ZorInt64 count = 0;
  ZkelGetResult(result, Z_DEFAULT, Z_NUMBER | (ZorInt64{0x6} << 36), &count);
  std::vector<std::uint64_t> bits{static_cast<std::uint64_t>(count)};
  for (ZorInt64 i = 0; i < count; ++i) {
    for (const ZorInt64 item : {Z_POSITION_X, Z_POSITION_Y, Z_ANGLE, Z_SCALE, Z_SCORE}) {
      double v = 0.0;
      ZkelGetResult(result, i, item, &v);
      bits.push_back(Bits(v));
    }
  }
  ZkelFree(result);
  ZkelFree(context);
  return bits;
}

TEST_F(DuplicateIndexPictureTest, AFindOnATexturedPhotographReportsWhatTheScanReports) {
  const zor::ZorId picture = zor::AllocateBuffer(zor::kDefaultSystem, 800, 640, zor::kTypeUnsigned8, zor::kAttributeImage);
  if (!zor::LoadImageInto("/usr/share/doc/opencv-doc/examples/data/graf1.png", picture)) {
    zor::FreeBuffer(picture);
    GTEST_SKIP() << "graf1.png of opencv-doc is not installed";
  }
  const std::vector<std::uint64_t> indexed = FindBits(picture);
  CCandidateEvaluator::SetPlainDuplicateScan(true);
  const std::vector<std::uint64_t> scanned = FindBits(picture);
  CCandidateEvaluator::SetPlainDuplicateScan(false);
  zor::FreeBuffer(picture);
  ASSERT_GE(indexed[0], 1u);
  EXPECT_EQ(indexed, scanned);
}

}  // namespace
