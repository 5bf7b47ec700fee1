/*
 * Builds synthetic chains, cuts them into straight segments and checks the result. Chains go
 * through RunParallelEvaluation, which leaves one flat segment list, chain after chain, and one
 * count per chain, so a chain's segments are found by adding up the counts before it. The first
 * tests check chosen shapes, merging, polarity, trimming, weight runs and the lookup from a chain
 * index to its segments. The later ones flatten whole runs into plain numbers and demand that
 * parallel, refused and serial runs agree exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "edges/chains/edge_chain.h"
#include "matching/chain_segment_lists.h"
#include "matching/chain_segmenter.h"
#include "matching/edge_segment.h"
#include "support/host_fixture.h"
#include "zor/settings.h"
#include "zor/tasks.h"
#include "zor/testing.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Codes are dealt out cyclically, so {0, 64} over four points gives 0, 64, 0, 64; without codes
// each point gets 0. No weight labels are set here. Segments point into the chain's points, so the
// chain must stay alive while their ends are read.
std::unique_ptr<CEdgeChain> MakeChain(const std::vector<CPoint2D>& points, bool closed,
                                      const std::vector<std::uint8_t>& codes = {}) {
  auto chain = std::make_unique<CEdgeChain>();
  for (const CPoint2D& p : points) chain->points.Append(p);
  for (std::size_t i = 0; i < points.size(); ++i) {
    chain->directionCodes.Append(codes.empty() ? std::uint8_t{0} : codes[i % codes.size()]);
  }
  chain->closed = closed ? 1 : 0;
  chain->closedFixed = 1;
  return chain;
}

// The noise alternates: even points lie at 20 - noise, odd ones at 20 + noise. With 50 points and
// noise 0.1 the two ends therefore differ by 0.2 in y.
std::vector<CPoint2D> Line(std::int64_t n, double noise = 0.0) {
  std::vector<CPoint2D> points;
  for (std::int64_t i = 0; i < n; ++i) points.push_back({10.0 + i, 20.0 + ((i & 1) != 0 ? noise : -noise)});
  return points;
}

// The last point stops one step short of the first, so a chain marked closed has no doubled point.
// 200 points at radius 30 lie about 0.94 apart.
std::vector<CPoint2D> Circle(std::int64_t n, double radius) {
  std::vector<CPoint2D> points;
  for (std::int64_t i = 0; i < n; ++i) {
    const double t = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(n);
    points.push_back({50.0 + radius * std::cos(t), 50.0 + radius * std::sin(t)});
  }
  return points;
}

// Random polylines (open) and polygons (closed) with sub-pixel noise, codes and weight labels.
std::vector<std::unique_ptr<CEdgeChain>> RandomChains(std::int64_t count, std::uint32_t seed) {
  // Chains depend on the seed alone, so a failing case can be repeated.
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::unique_ptr<CEdgeChain>> chains;
  for (std::int64_t c = 0; c < count; ++c) {
    const bool closed = (random() & 1) != 0;
    const std::int64_t corners = 2 + static_cast<std::int64_t>(random() % 5);
    std::vector<CPoint2D> vertices;
    for (std::int64_t k = 0; k < corners; ++k) vertices.push_back({unit(random) * 200.0, unit(random) * 200.0});
    // Repeating the first corner gives the loop below the closing side as well.
    if (closed) vertices.push_back(vertices.front());
    std::vector<CPoint2D> points;
    for (std::size_t k = 0; k + 1 < vertices.size(); ++k) {
      const double dx = vertices[k + 1].x - vertices[k].x;
      const double dy = vertices[k + 1].y - vertices[k].y;
      // At least one point per side, and steps shorter than one pixel: a side of 5.3 gets 6 steps
      // of about 0.88. The side's end is left out because the next side starts with it; an open
      // chain thus stops just short of its last corner.
      const std::int64_t steps = 1 + static_cast<std::int64_t>(std::hypot(dx, dy));
      for (std::int64_t s = 0; s < steps; ++s) {
        const double t = static_cast<double>(s) / static_cast<double>(steps);
        // Each coordinate moves by at most 0.2 either way.
        points.push_back({vertices[k].x + t * dx + (unit(random) - 0.5) * 0.4,
                          vertices[k].y + t * dy + (unit(random) - 0.5) * 0.4});
      }
    }
    if (c % 7 == 3) points.resize(1);  // one-point chains are skipped
    std::vector<std::uint8_t> codes;
    for (std::size_t i = 0; i < points.size(); ++i) codes.push_back(static_cast<std::uint8_t>(random()));
    // Codes are drawn after the cut to one point, so both arrays keep the same length; chains of
    // three points or fewer are left open.
    auto chain = MakeChain(points, closed && points.size() > 3, codes);
    // The label changes every 37 points: 0 for points 0 to 36, 1 for 37 to 73, then 0 again.
    for (std::size_t i = 0; i < points.size(); ++i) chain->pointWeights.Append(static_cast<std::int8_t>(i / 37 % 2));
    chains.push_back(std::move(chain));
  }
  return chains;
}

// The list only borrows the chains; the vector that owns them must outlive its use.
CGrowArray<CEdgeChain*> Pointers(const std::vector<std::unique_ptr<CEdgeChain>>& chains) {
  CGrowArray<CEdgeChain*> list;
  for (const auto& chain : chains) list.Append(chain.get());
  return list;
}

// Every field that a run decides, as comparable values.
std::vector<double> Fields(const CEdgeSegment& s) {
  // The values are later compared with ==, so two runs must agree to the last bit. The ends are
  // stored as coordinates, not pointers, which keeps them readable once the segments are gone;
  // both ends must be set before this is called.
  return {static_cast<double>(s.start), static_cast<double>(s.end), static_cast<double>(s.outerStart),
          static_cast<double>(s.outerEnd), s.innerLength, s.length, static_cast<double>(s.alongLength),
          static_cast<double>(s.pointCount), static_cast<double>(s.outerPointCount),
          static_cast<double>(s.splitPoint), s.angle, static_cast<double>(s.directionCode), s.maxDeviation,
          s.maxDistance, s.meanDeviation, s.relativeDeviation, static_cast<double>(s.index),
          static_cast<double>(s.excluded), static_cast<double>(s.polarity), static_cast<double>(s.direction),
          s.lineA, s.lineB, s.lineC, static_cast<double>(s.weight), s.chordDx, s.chordDy,
          s.firstEnd->x, s.firstEnd->y, s.secondEnd->x, s.secondEnd->y};
}

// Plain copies that outlive the segmenter. For weight runs only the number per segment is kept,
// not their contents.
struct CRunResult {
  std::vector<std::vector<double>> segments;
  std::vector<std::int64_t> counts;
  std::vector<std::int64_t> weightRuns;
};

// Each call has a segmenter of its own, so successive or simultaneous runs share nothing here but
// the chains.
CRunResult Segment(const CGrowArray<CEdgeChain*>& chains, double threshold, bool weightRuns = true) {
  CChainSegmenter segmenter(threshold);
  CGrowArray<std::int64_t> counts;
  RunParallelEvaluation(segmenter, chains, counts, weightRuns);
  CRunResult result;
  for (std::int64_t i = 0; i < segmenter.GetSegments().GetCount(); ++i) {
    result.segments.push_back(Fields(*segmenter.GetSegments()[i]));
    // There can be fewer weight run lists than segments, as when they were not asked for; the test
    // on the count keeps the access in range.
    if (i < segmenter.GetWeightRunCount()) result.weightRuns.push_back(segmenter.GetWeightRuns(i).GetSize());
  }
  for (std::int64_t i = 0; i < counts.GetSize(); ++i) result.counts.push_back(counts[i]);
  return result;
}

class ChainSegmenterTest : public zkeltest::HostTest {
 protected:
  // The task library is reset before the base class tears down the host.
  void TearDown() override {
    zor::testing::ResetTaskLibrary();
    HostTest::TearDown();
  }
  CChainSegmenter segmenter{0.25};
  CGrowArray<std::int64_t> counts;

  // Weight runs are off by default here, while Segment above has them on.
  void Run(const std::vector<std::unique_ptr<CEdgeChain>>& chains, bool weightRuns = false) {
    RunParallelEvaluation(segmenter, Pointers(chains), counts, weightRuns);
  }
  const CEdgeSegment& At(std::int64_t i) const { return *segmenter.GetSegments()[i]; }
};

TEST_F(ChainSegmenterTest, SmallAndStraightChains) {
  std::vector<std::unique_ptr<CEdgeChain>> chains;
  chains.push_back(MakeChain({{1.0, 1.0}}, false));
  chains.push_back(MakeChain({{0.0, 0.0}, {1.0, 3.0}, {2.0, 0.0}}, false));
  chains.push_back(MakeChain(Line(50, 0.1), false));
  Run(chains);
  ASSERT_EQ(counts.GetSize(), 3);
  // A chain too short for a segment still has its entry in the counts, which keeps counts and
  // chains aligned.
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(counts[1], 1);  // three points are never split, however bent
  EXPECT_EQ(counts[2], 1);
  ASSERT_EQ(segmenter.GetSegments().GetCount(), 2);
  EXPECT_EQ(At(0).start, 0);
  EXPECT_EQ(At(0).end, 2);
  EXPECT_EQ(At(1).start, 0);
  EXPECT_EQ(At(1).end, 49);
  EXPECT_EQ(At(1).outerEnd, 49);
  EXPECT_EQ(At(1).index, 1);
  // 49 steps along x and 0.2 across, from y = 19.9 at point 0 to 20.1 at point 49.
  EXPECT_NEAR(At(1).length, std::hypot(49.0, 0.2), 1e-12);
  EXPECT_EQ(At(1).alongLength, 392);
  // A tolerance of 0.0 asks for equality: maxDeviation holds the square of maxDistance.
  EXPECT_NEAR(At(1).maxDistance, std::sqrt(At(1).maxDeviation), 0.0);
}

TEST_F(ChainSegmenterTest, ClosedChainsGiveAtLeastTwoSegments) {
  std::vector<std::unique_ptr<CEdgeChain>> chains;
  chains.push_back(MakeChain(Circle(200, 30.0), true));
  chains.push_back(MakeChain(Circle(5, 3.0), true));
  // Four corners with nothing between them: too few points for one segment per side, so the
  // minimum of two remains.
  chains.push_back(MakeChain({{0, 0}, {40, 0}, {40, 40}, {0, 40}}, true));
  std::vector<CPoint2D> square;
  // Each side starts on its corner and ends one point before the next, giving 100 points with no
  // corner doubled.
  for (int side = 0; side < 4; ++side) {
    for (int i = 0; i < 25; ++i) {
      const double t = i;
      const CPoint2D p = side == 0 ? CPoint2D{t, 0} : side == 1 ? CPoint2D{25, t} : side == 2 ? CPoint2D{25 - t, 25}
                                                                                              : CPoint2D{0, 25 - t};
      square.push_back(p);
    }
  }
  chains.push_back(MakeChain(square, true));
  Run(chains);
  EXPECT_GT(counts[0], 4);
  EXPECT_EQ(counts[1], 2);
  EXPECT_EQ(counts[2], 2);
  EXPECT_EQ(counts[3], 4);  // one segment per side once the pieces are merged
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < counts.GetSize(); ++i) total += counts[i];
  EXPECT_EQ(segmenter.GetSegments().GetCount(), total);
  // Skips the segments of the first three chains, leaving the four of the square. The length may
  // be off by 2 because a cut need not fall exactly on a corner.
  for (std::int64_t i = counts[0] + counts[1] + counts[2]; i < total; ++i) {
    EXPECT_NEAR(At(i).length, 25.0, 2.0) << i;
    EXPECT_LT(At(i).maxDistance, 0.5) << i;
  }
}

// Fills a slot by hand to test the merge alone. The ranges are inclusive and share no point, 0 to
// 19 and 20 to 39, so the merge has to join neighbours across the step from 19 to 20.
TEST_F(ChainSegmenterTest, CollinearNoisyPiecesMerge) {
  auto chain = MakeChain(Line(40, 0.2), false);
  CSegmentSlot slot;
  auto* a = new CEdgeSegment(chain.get(), 0, 19, 0, 19);
  auto* b = new CEdgeSegment(chain.get(), 20, 39, 20, 39);
  a->Measure();
  b->Measure();
  slot.finals.Append(a);
  slot.finals.Append(b);
  segmenter.MergeSegments(slot);
  segmenter.FinishSlot(slot);
  ASSERT_EQ(slot.finals.GetSize(), 1);
  EXPECT_EQ(slot.finals[0]->start, 0);
  EXPECT_EQ(slot.finals[0]->end, 39);
  EXPECT_EQ(slot.candidates.GetSize(), 0);
  slot.Clear();
}

TEST_F(ChainSegmenterTest, PolarityVoteAndDirection) {
  std::vector<std::unique_ptr<CEdgeChain>> chains;
  chains.push_back(MakeChain(Line(4), false, {0, 64}));  // two votes each way: polarity 1
  chains.push_back(MakeChain(Line(4), false, {64}));     // all below the chord: polarity 0
  Run(chains);
  ASSERT_EQ(segmenter.GetSegments().GetCount(), 2);
  // A tie counts as polarity 1 and leaves the chord as it runs, from the first point to the last.
  EXPECT_EQ(At(0).polarity, 1);
  EXPECT_EQ(At(0).direction, 1);
  EXPECT_EQ(At(0).angle, 0.0);
  EXPECT_EQ(At(0).directionCode, 0);
  EXPECT_EQ(At(0).firstEnd, &chains[0]->points[0]);
  EXPECT_EQ(At(1).polarity, 0);
  EXPECT_EQ(At(1).direction, 1);
  // With polarity 0 the segment is turned round: the angle goes from 0 to -pi, the code by half of
  // its 256 steps to 128, and the two ends change places.
  EXPECT_EQ(At(1).angle, -kPi);  // turned by pi
  EXPECT_EQ(At(1).directionCode, 128);
  EXPECT_EQ(At(1).firstEnd, &chains[1]->points[3]);
  EXPECT_EQ(At(1).secondEnd, &chains[1]->points[0]);
}

TEST_F(ChainSegmenterTest, RangesCountAroundTheEndAndTrim) {
  auto chain = MakeChain(Circle(20, 10.0), true);
  // Arguments are start, end, outer start and outer end. Past index 19 the range goes on at 0: 15
  // to 19 and 0 to 4 make 10 points, 14 to 19 and 0 to 5 make 12.
  CEdgeSegment s(chain.get(), 15, 4, 14, 5);
  EXPECT_EQ(s.pointCount, 10);
  EXPECT_EQ(s.outerPointCount, 12);
  // Equal ends on a closed chain mean one full turn with the shared point counted at both ends,
  // hence 20 + 1.
  EXPECT_EQ(RangePointCount(3, 3, 20), 21);
  // 15 + 2 = 17 and 4 - 2 = 2, leaving 17, 18, 19, 0, 1, 2.
  s.TrimEnds(2, 2);
  EXPECT_EQ(s.start, 17);
  EXPECT_EQ(s.end, 2);
  EXPECT_EQ(s.pointCount, 6);
  // Six points less five would leave one, so the whole trim is refused and neither end moves.
  s.TrimEnds(3, 2);  // would leave fewer than two points
  EXPECT_EQ(s.pointCount, 6);
  // 17 + 3 = 20 wraps to 0, leaving points 0, 1 and 2; only point 1 lies between the ends.
  s.TrimEnds(3, 0);
  EXPECT_EQ(s.start, 0);
  s.Measure();
  EXPECT_GE(s.splitPoint, 1);
  EXPECT_LE(s.splitPoint, 1);  // the only measured point
}

TEST_F(ChainSegmenterTest, WeightRunsFollowTheLabels) {
  std::vector<std::unique_ptr<CEdgeChain>> chains;
  chains.push_back(MakeChain(Line(30), false));
  for (std::int64_t i = 0; i < 30; ++i) chains[0]->pointWeights.Append(static_cast<std::int8_t>(i < 10 ? 3 : i < 25 ? 7 : 3));
  Run(chains, true);
  ASSERT_EQ(segmenter.GetSegments().GetCount(), 1);
  const CGrowArray<CEdgeSegment*>& runs = segmenter.GetWeightRuns(0);
  ASSERT_EQ(runs.GetSize(), 3);
  // A run ends on the first point of the next one, so neighbours share points 10 and 25; the last
  // run ends on the segment's own last point, 29. Polarity and angle come from the whole segment.
  const std::int64_t expected[3][3] = {{0, 10, 3}, {10, 25, 7}, {25, 29, 3}};
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(runs[r]->start, expected[r][0]);
    EXPECT_EQ(runs[r]->end, expected[r][1]);
    EXPECT_EQ(runs[r]->weight, expected[r][2]);
    EXPECT_EQ(runs[r]->polarity, At(0).polarity);
    EXPECT_EQ(runs[r]->angle, At(0).angle);
  }
}

TEST_F(ChainSegmenterTest, IndexNamesTheSegmentsOfChainsWithSegments) {
  auto chains = RandomChains(12, 5);
  // The chain index is the key under which segments are looked up below, so it is set before the
  // lists are built.
  for (std::size_t i = 0; i < chains.size(); ++i) chains[i]->chainIndex = static_cast<std::int64_t>(i);
  Run(chains);
  CChainSegmentLists lists;
  BuildChainSegmentLists(segmenter.GetSegments(), lists);
  CChainSegmentIndex index(lists, Pointers(chains));
  std::int64_t position = 0;
  // Counts only chains that have segments. Chain 3 has a single point and forms no group, so from
  // there on entry falls behind i.
  std::int64_t entry = 0;
  for (std::size_t i = 0; i < chains.size(); ++i) {
    if (counts[static_cast<std::int64_t>(i)] == 0) {
      EXPECT_EQ(index.FindChain(chains[i]->chainIndex), nullptr);
      continue;
    }
    ASSERT_LT(entry, index.GetCount());
    EXPECT_EQ(index[entry].chain, chains[i].get());
    EXPECT_EQ(index.FindChain(chains[i]->chainIndex), &index[entry]);
    EXPECT_EQ(index[entry].closed, chains[i]->closed == 1 ? 1 : 0);
    ASSERT_EQ(index[entry].GetCount(), counts[static_cast<std::int64_t>(i)]);
    // Compares addresses: the groups refer to the segmenter's own segments, not to copies.
    for (std::int64_t k = 0; k < index[entry].GetCount(); ++k) EXPECT_EQ(index[entry][k], &At(position + k));
    position += index[entry].GetCount();
    ++entry;
  }
  EXPECT_EQ(entry, index.GetCount());
  // Indices no chain has, in and outside the lists, name no group.
  for (const std::int64_t missing : {std::int64_t{-1}, std::int64_t{-7}, lists.GetSize(), std::int64_t{1} << 40}) {
    EXPECT_EQ(index.FindChain(missing), nullptr) << missing;
  }
  // The cursor reads the same groups in order.
  index.ResetCursor();
  for (std::int64_t e = 0; e < index.GetCount(); ++e) EXPECT_EQ(index.Next(), &index[e]);
  EXPECT_EQ(index.Next(), nullptr);

  // A selection naming every chain twice has two groups a chain: the first one is found.
  CGrowArray<CEdgeChain*> twice = Pointers(chains);
  for (const auto& chain : chains) twice.Append(chain.get());
  CChainSegmentIndex doubled(lists, twice);
  // The second naming of a chain has its group GetCount() places after the first, so comparing
  // addresses tells the two apart.
  ASSERT_EQ(doubled.GetCount(), 2 * index.GetCount());
  for (std::int64_t e = 0; e < index.GetCount(); ++e) {
    EXPECT_EQ(doubled.FindChain(index[e].chain->chainIndex), &doubled[e]);
  }
}

TEST(ChainSegmentIndexTest, FindChainAnswersTheFirstGroupOfAnIndexAndNothingOutsideTheGroups) {
  // Chains at indices 1, 3, 1 again (a second chain of the selection with the same index), 2 (an
  // empty list) and 7 (beyond the lists): groups for the first three, in selection order.
  const std::int64_t indices[] = {1, 3, 1, 2, 7};
  std::vector<std::unique_ptr<CEdgeChain>> chains;
  CGrowArray<CEdgeChain*> selection;
  for (const std::int64_t index : indices) {
    chains.push_back(std::make_unique<CEdgeChain>());
    chains.back()->chainIndex = index;
    selection.Append(chains.back().get());
  }
  // Declared before the lists that point to them, so they are destroyed after those lists.
  CEdgeSegment first(chains[0].get());
  CEdgeSegment second(chains[1].get());
  CChainSegmentLists lists;
  // Valid indices are 0 to 4, which puts index 7 outside.
  lists.SetSize(5);
  lists[1].Append(&first);
  lists[3].Append(&second);
  CChainSegmentIndex index(lists, selection);
  ASSERT_EQ(index.GetCount(), 3);
  EXPECT_EQ(index[2].chain, chains[2].get());
  struct Case {
    std::int64_t chainIndex;
    std::int64_t group;  // -1: none
  };
  // Index 1 must answer group 0, not group 2. Index 2 has an empty list, 0 and 4 belong to no
  // selected chain, 5 is the first index past the lists.
  const Case cases[] = {{1, 0}, {3, 1}, {2, -1}, {0, -1}, {4, -1}, {5, -1}, {7, -1}, {-1, -1}, {INT64_MAX, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chainIndex);
    EXPECT_EQ(index.FindChain(c.chainIndex), c.group < 0 ? nullptr : &index[c.group]);
  }
}

// ---- Parallel and serial runs agree -------------------------------------------------------------

class ChainSegmenterParallelTest : public ChainSegmenterTest {};

TEST_F(ChainSegmenterParallelTest, SerialParallelAndRefusedRunsGiveTheSameSegments) {
  zor::testing::SetWorkerCount(4);
  // Multiprocessing starts out disabled, so a run that enables it and fails to restore it shows up
  // in the check below.
  ASSERT_TRUE(zor::SetHostControl(zor::kControlMultiProcessing, zor::kDisable));
  // 31 and 32 stand on either side of the limit: below 32 chains the setting is not touched.
  for (const std::int64_t count : {31, 32, 80}) {
    auto chains = RandomChains(count, static_cast<std::uint32_t>(count));
    const CGrowArray<CEdgeChain*> list = Pointers(chains);

    // Clears the count after the set-up, whose own change of the setting would otherwise be
    // included.
    zor::testing::ResetCallCounts();
    const CRunResult parallel = Segment(list, 0.25);
    EXPECT_EQ(zor::testing::CallCount(1786), count < 32 ? 0U : 2U) << count;  // enabled, then restored
    EXPECT_EQ(zor::InquireHostControl(zor::kControlMultiProcessing), zor::kDisable);

    zor::testing::ForceTaskRefusal(1);
    const CRunResult refused = Segment(list, 0.25);
    zor::testing::ClearForcedTaskRefusal();
    zor::testing::FailNextGroupInit();
    const CRunResult failedStart = Segment(list, 0.25);
    // One worker gives the reference result; the count goes back to 4 for the next round.
    zor::testing::SetWorkerCount(1);
    const CRunResult serial = Segment(list, 0.25);
    zor::testing::SetWorkerCount(4);

    EXPECT_EQ(parallel.counts, serial.counts) << count;
    EXPECT_EQ(parallel.segments, serial.segments) << count;
    EXPECT_EQ(parallel.weightRuns, serial.weightRuns) << count;
    EXPECT_EQ(refused.segments, serial.segments) << count;
    EXPECT_EQ(failedStart.segments, serial.segments) << count;
    EXPECT_EQ(failedStart.counts, serial.counts) << count;
    // Guards against equal but empty results.
    EXPECT_FALSE(serial.segments.empty());
  }
}

// The parts are cut by points: one long chain among short ones leaves parts empty or holding a
// single chain, wherever it stands; one-point chains weigh almost nothing. Without weight runs the
// parts also decide the polarities.
TEST_F(ChainSegmenterParallelTest, PartsCutByPointsGiveTheSerialSegmentsAtAnyWorkerCount) {
  struct CCase {
    const char* name;
    std::int64_t longAt;  // position of the long chain, -1 for none
    std::int64_t count;
  };
  const CCase cases[] = {{"long first", 0, 60}, {"long last", 59, 60}, {"long middle", 30, 60}, {"even", -1, 200}};
  for (const CCase& c : cases) {
    auto chains = RandomChains(c.count, static_cast<std::uint32_t>(c.count + c.longAt));
    if (c.longAt >= 0) {
      // This chain replaces a random one and, unlike the others, carries no weight labels.
      chains[static_cast<std::size_t>(c.longAt)] = MakeChain(Circle(20000, 3000.0), true, {3, 200, 90});
    }
    // Shortens chains 2, 7, 12 and so on; positions 0, 30 and 59 are not among them, so the long
    // chain stays whole. Only the points are cut, while codes and labels keep their length.
    for (std::size_t i = 2; i < chains.size(); i += 5) chains[i]->points.SetSize(1);
    const CGrowArray<CEdgeChain*> list = Pointers(chains);
    for (const bool weightRuns : {false, true}) {
      // The reference is made anew for each weight run setting, as the parallel runs are compared
      // with the same setting.
      zor::testing::SetWorkerCount(1);
      const CRunResult serial = Segment(list, 0.25, weightRuns);
      ASSERT_FALSE(serial.segments.empty()) << c.name;
      for (const std::int64_t workers : {2, 4, 15}) {
        zor::testing::SetWorkerCount(workers);
        const CRunResult parallel = Segment(list, 0.25, weightRuns);
        EXPECT_EQ(parallel.counts, serial.counts) << c.name << " " << workers << " " << weightRuns;
        EXPECT_EQ(parallel.segments, serial.segments) << c.name << " " << workers << " " << weightRuns;
        EXPECT_EQ(parallel.weightRuns, serial.weightRuns) << c.name << " " << workers << " " << weightRuns;
      }
    }
  }
}

TEST_F(ChainSegmenterParallelTest, TwoThreadsSegmentingAtOnceRestoreTheSetting) {
  zor::testing::SetWorkerCount(4);
  ASSERT_TRUE(zor::SetHostControl(zor::kControlMultiProcessing, zor::kDisable));
  // 64 chains are enough for both threads to change the shared setting. If one saved the value
  // while the other had it enabled, restoring it could leave it enabled, which the last check
  // would catch.
  auto chains = RandomChains(64, 9);
  const CGrowArray<CEdgeChain*> list = Pointers(chains);
  const CRunResult expected = Segment(list, 0.25);
  CRunResult results[2];
  // Each thread writes only its own result, and both are joined before the results are read.
  std::thread first([&] { results[0] = Segment(list, 0.25); });
  std::thread second([&] { results[1] = Segment(list, 0.25); });
  first.join();
  second.join();
  EXPECT_EQ(results[0].segments, expected.segments);
  EXPECT_EQ(results[1].segments, expected.segments);
  EXPECT_EQ(zor::InquireHostControl(zor::kControlMultiProcessing), zor::kDisable);
}

}  // namespace
