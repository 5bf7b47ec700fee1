#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "edges/chains/edge_chain.h"
#include "matching/chain_segmenter.h"
#include "find/matched_runs.h"

namespace {

std::unique_ptr<CEdgeChain> Chain(std::int64_t points, bool closed, std::int64_t index) {
  auto chain = std::make_unique<CEdgeChain>();
  for (std::int64_t i = 0; i < points; ++i) chain->points.Append({static_cast<double>(i), 0.0});
  chain->closed = closed ? 1 : 0;
  chain->closedFixed = 1;
  chain->chainIndex = index;
  return chain;
}

CFitCorrespondence Match(CEdgeChain* chain, std::int64_t index) {
  CFitCorrespondence c;
  c.targetChain = chain;
  c.targetPointIndex = index;
  return c;
}

std::vector<std::pair<std::int64_t, std::int64_t>> Runs(const CPoseRunArray& runs) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const CPoseRunRecord& r : runs) out.emplace_back(r.first, r.last);
  return out;
}

using RunList = std::vector<std::pair<std::int64_t, std::int64_t>>;

TEST(MatchedRunsTest, ClosedWrapAndJoiningRules) {
  auto closed = Chain(20, true, 0);
  auto open = Chain(30, false, 1);
  CGrowArray<CFitCorrespondence> matches;
  CGrowArray<std::uint8_t> flags;
  CPoseRunArray runs;

  matches.Append(Match(closed.get(), 0));
  BuildMatchedRuns(matches, flags, 3, runs);
  EXPECT_EQ(Runs(runs), (RunList{{17, 19}, {0, 3}}));

  matches.SetSize(0);
  matches.Append(Match(open.get(), 5));
  matches.Append(Match(open.get(), 11));  // [8, 14] shares index 8 with [2, 8]
  matches.Append(Match(open.get(), 18));  // [15, 21] only abuts
  matches.Append(Match(open.get(), 29));  // clipped at the end
  BuildMatchedRuns(matches, flags, 3, runs);
  EXPECT_EQ(Runs(runs), (RunList{{2, 14}, {15, 21}, {26, 29}}));
  EXPECT_EQ(runs[0].chainId, 1);

  flags.Append(1);
  flags.Append(0);  // unmatched: contributes nothing
  flags.Append(1);
  flags.Append(1);
  BuildMatchedRuns(matches, flags, 3, runs);
  EXPECT_EQ(Runs(runs), (RunList{{2, 8}, {15, 21}, {26, 29}}));

  // A half-width beyond half the chain is cut to it; a closed run that overlaps itself is the chain.
  matches.SetSize(0);
  flags.SetSize(0);
  matches.Append(Match(closed.get(), 2));
  BuildMatchedRuns(matches, flags, 50, runs);
  EXPECT_EQ(Runs(runs), (RunList{{0, 19}}));
}

TEST(MatchedRunsTest, RandomRunsCoverExactlyTheUnionOfTheCorrespondences) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<std::unique_ptr<CEdgeChain>> chains;
    const int chainCount = 1 + static_cast<int>(random() % 3);
    for (int c = 0; c < chainCount; ++c) {
      chains.push_back(Chain(1 + static_cast<std::int64_t>(random() % 40), (random() & 1) != 0, c));
    }
    const std::int64_t h = static_cast<std::int64_t>(random() % 8);
    CGrowArray<CFitCorrespondence> matches;
    CGrowArray<std::uint8_t> flags;
    std::set<std::pair<std::int64_t, std::int64_t>> expected;
    const int count = static_cast<int>(random() % 12);
    for (int k = 0; k < count; ++k) {
      // Mostly runs on the same chain in turn, sometimes a jump to another chain.
      CEdgeChain* chain = chains[static_cast<std::size_t>(random() % 4 == 0 ? random() % chainCount : k * chainCount / (count + 1))].get();
      const std::int64_t n = chain->GetPointCount();
      const std::int64_t j = static_cast<std::int64_t>(random() % static_cast<std::uint32_t>(n));
      const bool matched = random() % 5 != 0;
      matches.Append(Match(chain, j));
      flags.Append(matched ? 1 : 0);
      if (!matched) continue;
      const std::int64_t hh = h < n / 2 ? h : n / 2;
      for (std::int64_t i = j - hh; i <= j + hh; ++i) {
        if (chain->closed == 1) expected.insert({chain->chainIndex, ((i % n) + n) % n});
        else if (i >= 0 && i < n) expected.insert({chain->chainIndex, i});
      }
    }
    CPoseRunArray runs;
    BuildMatchedRuns(matches, flags, h, runs);
    std::set<std::pair<std::int64_t, std::int64_t>> covered;
    for (const CPoseRunRecord& r : runs) {
      ASSERT_LE(r.first, r.last) << trial;
      for (std::int64_t i = r.first; i <= r.last; ++i) covered.insert({r.chainId, i});
    }
    ASSERT_EQ(covered, expected) << "trial " << trial;
    ASSERT_LE(runs.GetSize(), 2 * matches.GetSize());
  }
}

TEST(SegmentCoverageTest, CountsRunIndicesInsideEachSegmentOfTheRunsChain) {
  auto line = Chain(50, false, 0);
  auto other = Chain(50, false, 1);
  for (std::int64_t i = 0; i < 50; ++i) other->points[i].y = 5.0;
  CGrowArray<CEdgeChain*> chains;
  chains.Append(line.get());
  chains.Append(other.get());
  CChainSegmenter segmenter(0.25);
  CGrowArray<std::int64_t> counts;
  RunParallelEvaluation(segmenter, chains, counts, false);
  ASSERT_EQ(segmenter.GetSegments().GetCount(), 2);
  CChainSegmentLists lists;
  BuildChainSegmentLists(segmenter.GetSegments(), lists);
  const CChainSegmentIndex index(lists, chains);
  CPoseRunArray runs;
  runs.Append({0, 0, 24});
  runs.Append({0, 20, 30});   // summed into the same record
  runs.Append({1, 40, 400});  // beyond the segment: only its indices count
  runs.Append({7, 0, 10});    // no such chain
  CSegmentCoverageArray coverage;
  ComputeSegmentCoverage(runs, index, segmenter.GetSegments(), coverage);
  ASSERT_EQ(coverage.GetSize(), 2);
  EXPECT_EQ(coverage[0].segmentIndex, 0);
  EXPECT_DOUBLE_EQ(coverage[0].fraction, 36.0 / 49.0);
  EXPECT_EQ(coverage[1].segmentIndex, 1);
  EXPECT_DOUBLE_EQ(coverage[1].fraction, 10.0 / 49.0);
  runs.Append({0, 0, 49});
  ComputeSegmentCoverage(runs, index, segmenter.GetSegments(), coverage);
  EXPECT_EQ(coverage[0].fraction, 1.0);  // clamped

  auto closed = Chain(20, true, 2);
  CEdgeSegment wrapping(closed.get(), 15, 3, 15, 3);
  EXPECT_EQ(CountSegmentRunOverlap(wrapping, 0, 19), 9);
  EXPECT_EQ(CountSegmentRunOverlap(wrapping, 2, 16), 4);
  EXPECT_EQ(CountSegmentRunOverlap(wrapping, 5, 10), 0);
}

}  // namespace
