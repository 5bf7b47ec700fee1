// The overlap resolution between occurrences (both variants) and the segment marks of the
// occurrences' claims.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "find/candidate_evaluator.h"
#include "find/candidate_pose.h"
#include "matching/edge_segment.h"
#include "find/occurrence_fixture.h"

namespace {

using zkeltest::CFindTestModel;
using zkeltest::OccurrenceFixture;

// Checks how the evaluator settles edges that several occurrences claim, and how an occurrence's
// coverage marks target segments. A pose holds its claims twice, as a working pair and a saved
// pair of runs and score; resolving takes runs and matches from the lower-ranked pose and leaves
// the saved pair as it was. A test builds poses with Claiming, hands them over through List or
// InsertOccurrenceRanked, calls ResolveOverlaps, then reads flags, runs, scores and order. The
// derived fixture adds segments and consumed bytes.
class OverlapResolutionTest : public OccurrenceFixture {
 protected:
  void SetUp() override {
    OccurrenceFixture::SetUp();
    AddScoredModel();
    Build();
    // Runs name their chain by number while correspondences point at the chain object, so the two
    // must agree for a claim to reach its matches.
    for (std::int64_t c = 0; c < 3; ++c) chains[c].chainIndex = c;
  }

  // A live pose with one claimed run [first, last] on the chain, saved and working alike, and a
  // matched correspondence at each of the target indices given.
  CCandidatePose* Claiming(double score, std::int64_t chain, std::int64_t first, std::int64_t last,
                           const std::vector<std::int64_t>& matched = {}, double x = 0.0) {
    // The x position decides whether poses can conflict: 100 apart they both keep the same run, 1
    // or 2 apart the lower one is cut.
    CCandidatePose* pose = MakeClassified(0, score, 0.95, x, 0.0);
    const CPoseRunRecord run{chain, first, last};
    pose->matchedRuns.Append(run);
    pose->savedRuns.Append(run);
    pose->savedValid = 1;
    for (std::int64_t index : matched) {
      CFitCorrespondence c;
      c.targetChain = &chains[chain];
      c.targetPointIndex = index;
      pose->correspondences.Append(c);
      // The flags run parallel to the correspondences. A lost match has its flag set to 0 and its
      // entry stays, so positions remain comparable.
      pose->correspondenceFlags.Append(1);
    }
    return pose;
  }

  // The evaluator's list runs from worst to best. The order given is taken as it is, so a test can
  // also hand over a list that is out of order.
  void List(const std::vector<CCandidatePose*>& ascending) {
    evaluator->occurrences.RemoveAll();
    for (CCandidatePose* pose : ascending) evaluator->occurrences.AppendPayload(pose);
  }

  static std::vector<std::int64_t> Flags(const CCandidatePose* pose) {
    std::vector<std::int64_t> out;
    for (std::uint8_t f : pose->correspondenceFlags) out.push_back(f);
    return out;
  }

  CEdgeChain chains[3];
};

TEST_F(OverlapResolutionTest, OneOccurrenceIsSwitchedToItsSavedPairAndGoesToTheEnd) {
  // A rejected pose is no rival. The live one is switched to its saved pair, not given a copy, and
  // its score goes from 0.7 back to 0.8.
  CCandidatePose* alone = Claiming(0.8, 0, 0, 10);
  CCandidatePose* rejected = MakePose(0, 0.2, 0.2);
  rejected->state = kPoseRejected;
  List({alone, rejected});
  alone->m_score = 0.7;  // the working pair's score
  evaluator->ResolveOverlaps(nullptr, -1);
  EXPECT_TRUE(alone->IsUsingSaved());
  EXPECT_EQ(alone->m_score, 0.8);
  EXPECT_EQ(Listed(), (std::vector<CCandidatePose*>{rejected, alone}));

  // The older variant changes nothing.
  alone->UseCurrentPoints();
  alone->m_score = 0.7;
  settings->SetDeprecatedAmbiguitySolving(true);
  List({alone, rejected});
  evaluator->ResolveOverlaps(nullptr, -1);
  EXPECT_FALSE(alone->IsUsingSaved());
  EXPECT_EQ(alone->m_score, 0.7);
  EXPECT_EQ(Listed(), (std::vector<CCandidatePose*>{alone, rejected}));
}

TEST_F(OverlapResolutionTest, DisjointWindowsKeepEverythingAndEndOnACopyOfTheSavedPair) {
  CCandidatePose* low = Claiming(0.8, 0, 0, 10, {3, 5}, 0.0);
  CCandidatePose* high = Claiming(0.9, 0, 0, 10, {4}, 100.0);  // same runs, windows apart
  low->matchedRuns[0].last = 4;  // a working pair unlike the saved one
  low->lastScore = 0.1;
  List({low, high});
  evaluator->ResolveOverlaps(nullptr, -1);
  for (CCandidatePose* pose : {low, high}) {
    // With two live poses the saved pair is copied into the working one, so later cuts cannot
    // reach the saved runs. The working end of the lower pose goes from 4 back to 10.
    EXPECT_FALSE(pose->IsUsingSaved());
    ASSERT_EQ(pose->matchedRuns.GetSize(), 1);
    EXPECT_EQ(pose->matchedRuns[0].last, 10);
    EXPECT_EQ(pose->savedRuns[0].last, 10);
    EXPECT_EQ(pose->lastScore, pose->savedScore);
  }
  EXPECT_EQ(Flags(low), (std::vector<std::int64_t>{1, 1}));
  EXPECT_EQ(Listed(), (std::vector<CCandidatePose*>{low, high}));
}

TEST_F(OverlapResolutionTest, AFullyClaimedOccurrenceLosesItsMatchesAndMovesBelow) {
  for (bool deprecated : {false, true}) {
    settings->SetDeprecatedAmbiguitySolving(deprecated);
    // Run [5, 15] and its matches at 6, 10 and 15 lie wholly inside [0, 20] on chain 1, so nothing
    // of that claim is left.
    CCandidatePose* better = Claiming(0.9, 1, 0, 20, {2}, 0.0);
    CCandidatePose* claimed = Claiming(0.95, 1, 5, 15, {6, 10, 15}, 2.0);  // above, before the cut
    CCandidatePose* apart = Claiming(0.85, 2, 0, 5, {1}, 3.0);  // another chain
    // Rank comes from the saved score, not from the 0.95 the pose enters with: 0.85 is below its
    // rival's 0.9, so this is the one that is cut.
    claimed->savedScore = 0.85;  // its saved pair ranks below the better one
    claimed->state = kPoseConfirmed;
    List({apart, claimed, better});
    evaluator->ResolveOverlaps(nullptr, -1);
    EXPECT_EQ(Flags(claimed), (std::vector<std::int64_t>{0, 0, 0})) << deprecated;
    EXPECT_EQ(Flags(better), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(Flags(apart), (std::vector<std::int64_t>{1}));
    EXPECT_LT(claimed->m_score, apart->m_score);
    // No resolution changes a saved pair.
    ASSERT_EQ(claimed->savedRuns.GetSize(), 1);
    EXPECT_EQ(claimed->savedRuns[0].first, 5);
    EXPECT_EQ(claimed->savedRuns[0].last, 15);
    EXPECT_EQ(claimed->savedScore, 0.85);
    // The older variant is held only to the flags, the score and the saved pair; emptied runs,
    // list order and state are checked for the newer one alone.
    if (!deprecated) {
      EXPECT_EQ(claimed->matchedRuns.GetSize(), 0);  // re-sampled with no kept run
      const std::vector<CCandidatePose*> listed = Listed();
      ASSERT_EQ(listed.size(), 3u);
      EXPECT_EQ(listed.front(), claimed);
      EXPECT_EQ(listed.back(), better);
      // Its state fell with its score: the claim is released.
      EXPECT_EQ(claimed->state, static_cast<std::uint32_t>(kPoseDropped));
    }
  }
}

TEST_F(OverlapResolutionTest, ARunTouchingAClaimAtOneIndexKeepsIt) {
  // Run ends are inclusive, so both runs hold index 10. One shared point is still no overlap: the
  // lower pose keeps its match there and its whole run.
  CCandidatePose* low = Claiming(0.8, 0, 0, 10, {10}, 0.0);
  CCandidatePose* high = Claiming(0.9, 0, 10, 20, {10}, 1.0);
  List({low, high});
  evaluator->ResolveOverlaps(nullptr, -1);
  EXPECT_EQ(Flags(low), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(low->matchedRuns[0].first, 0);
  EXPECT_EQ(low->matchedRuns[0].last, 10);
  EXPECT_EQ(low->lastScore, 0.8);
}

TEST_F(OverlapResolutionTest, TheOverlapSwitchTurnsBothVariantsOff) {
  // With edges shared, even identical claims in overlapping windows stand, and neither variant
  // switches to the saved pair or ranks again.
  settings->SetSharedEdges(true);
  for (bool deprecated : {false, true}) {
    settings->SetDeprecatedAmbiguitySolving(deprecated);
    CCandidatePose* low = Claiming(0.8, 0, 0, 10, {5}, 0.0);
    CCandidatePose* high = Claiming(0.9, 0, 0, 10, {5}, 1.0);
    List({low, high});
    evaluator->ResolveOverlaps(nullptr, -1);
    EXPECT_EQ(Flags(low), (std::vector<std::int64_t>{1}));
    EXPECT_FALSE(low->IsUsingSaved());
    EXPECT_EQ(low->m_score, 0.8);
    EXPECT_EQ(Listed(), (std::vector<CCandidatePose*>{low, high}));
  }
}

TEST_F(OverlapResolutionTest, AFocusOccurrenceFindsItsPlace) {
  CCandidatePose* a = Claiming(0.7, 0, 0, 10, {5}, 0.0);
  CCandidatePose* b = Claiming(0.8, 1, 0, 10, {5}, 0.0);
  CCandidatePose* focus = Claiming(0.9, 0, 0, 10, {5}, 0.0);
  List({a, b});
  // The rank is the place in the ascending list: 0.9 goes after 0.7 and 0.8, giving 2.
  // ResolveOverlaps takes it as an index, so the list must not change in between; -1 means no
  // focus.
  const std::int64_t rank = evaluator->InsertOccurrenceRanked(focus);
  ASSERT_EQ(rank, 2);
  evaluator->ResolveOverlaps(nullptr, rank);
  // The focus keeps its claim; the lower one on its chain loses it.
  EXPECT_EQ(Flags(focus), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(Flags(a), (std::vector<std::int64_t>{0}));
  EXPECT_EQ(Flags(b), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(Listed().back(), focus);
}

TEST_F(OverlapResolutionTest, OverlappingWindowsKeepEachOccurrencesOwnEdges) {
  CCandidatePose* low = Claiming(0.8, 1, 0, 20, {5, 15}, 5.0);
  low->matchedRuns.Append(CPoseRunRecord{0, 18, 26});
  low->savedRuns.Append(CPoseRunRecord{0, 18, 26});
  // These follow the matches at 5 and 15 on chain 1, so the flags read in the order 5, 15, 19, 24.
  // Only 19 is on chain 0 within [0, 20], which gives 1, 1, 0, 1.
  for (std::int64_t index : {19, 24}) {
    CFitCorrespondence c;
    c.targetChain = &chains[0];
    c.targetPointIndex = index;
    low->correspondences.Append(c);
    low->correspondenceFlags.Append(1);
  }
  CCandidatePose* high = Claiming(0.9, 0, 0, 20, {10, 19}, 0.0);
  List({low, high});
  evaluator->ResolveOverlaps(nullptr, -1);
  // The better one keeps everything; the other loses only what the better one claims.
  EXPECT_EQ(Flags(high), (std::vector<std::int64_t>{1, 1}));
  EXPECT_EQ(Flags(low), (std::vector<std::int64_t>{1, 1, 0, 1}));
  ASSERT_EQ(low->matchedRuns.GetSize(), 2);
  EXPECT_EQ(low->matchedRuns[0].chainId, 1);
  EXPECT_EQ(low->matchedRuns[0].last, 20);
  // The cut run starts at the claimed end point 20 and not at 21, in keeping with the rule that
  // runs may touch at one index.
  EXPECT_EQ(low->matchedRuns[1].first, 20);  // [18, 26] less [0, 20]
  EXPECT_EQ(low->matchedRuns[1].last, 26);
}

// Random occurrence sets, with and without a focus: the scan ends, every occurrence stays listed
// once and no saved pair changes.
TEST_F(OverlapResolutionTest, RandomSetsEndWithEveryOccurrenceKept) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> chainOf(0, 2);
  std::uniform_int_distribution<int> index(0, 40);
  std::uniform_real_distribution<double> score(0.5, 1.0);
  std::uniform_int_distribution<int> place(0, 30);
  for (int round = 0; round < 200; ++round) {
    evaluator->occurrences.RemoveAll();
    const int n = 2 + round % 11;
    std::vector<CCandidatePose*> set;
    for (int k = 0; k < n; ++k) {
      const int a = index(random);
      const int b = index(random);
      const std::int64_t chain = chainOf(random);
      CCandidatePose* pose = Claiming(score(random), chain, std::min(a, b), std::max(a, b),
                                      {std::min(a, b), (a + b) / 2}, place(random));
      // The new pose still uses its working pair, so this run becomes matchedRuns[1], which is
      // then copied to keep both pairs equal.
      pose->CurrentRuns().Append(CPoseRunRecord{chainOf(random), 0, index(random)});
      pose->savedRuns.Append(pose->matchedRuns[1]);
      set.push_back(pose);
    }
    for (CCandidatePose* pose : set) evaluator->InsertOccurrenceRanked(pose);
    std::vector<std::vector<std::int64_t>> saved;
    for (CCandidatePose* pose : set) saved.push_back({pose->savedRuns[0].first, pose->savedRuns[0].last});
    // Odd rounds take an index below n, so the focus is a valid place in the list.
    const std::int64_t focus = round % 2 == 0 ? -1 : round % n;
    evaluator->ResolveOverlaps(nullptr, focus);
    EXPECT_FALSE(evaluator->overlapScanGuarded) << round << " after " << evaluator->overlapScanSteps << " steps";
    EXPECT_EQ(evaluator->occurrences.GetCount(), n);
    for (std::size_t k = 0; k < set.size(); ++k) {
      EXPECT_EQ(set[k]->savedRuns[0].first, saved[k][0]);
      EXPECT_EQ(set[k]->savedRuns[0].last, saved[k][1]);
    }
  }
}

// Three segments are listed but only two have a consumed byte, so the marking must respect the
// length of each list separately.
class SegmentMarkTest : public OverlapResolutionTest {
 protected:
  void SetUp() override {
    OverlapResolutionTest::SetUp();
    auto* list = new CEdgeSegmentList;
    for (int k = 0; k < 3; ++k) list->Append(new CEdgeSegment(&chains[0], 0, 5, 0, 5));
    target.featureList.Reset(list);
    target.segmentConsumedFlags.SetSize(2);  // none listed for segment 2
    for (int k = 0; k < 2; ++k) target.segmentConsumedFlags[k].Append(&consumed[k]);
  }

  // Marking writes only to the segments it reaches, so without this the marks of one state would
  // carry over into the next case.
  void Clear() {
    for (CEdgeSegment* s : *target.featureList) s->excluded = 0;
    consumed[0] = consumed[1] = 0;
  }

  std::uint8_t consumed[2] = {0, 0};
};

TEST_F(SegmentMarkTest, MarksByStateAndFraction) {
  CCandidatePose* pose = MakePose(0, 0.9, 0.9);
  pose->segmentCoverage.Append(CSegmentCoverageRecord{0, 0.4});
  pose->segmentCoverage.Append(CSegmentCoverageRecord{1, 0.5});
  pose->segmentCoverage.Append(CSegmentCoverageRecord{2, 1.0});
  pose->segmentCoverage.Append(CSegmentCoverageRecord{7, 1.0});  // past both lists: nothing
  struct Case {
    std::uint32_t state;
    std::uint8_t excluded[3];
    std::uint8_t consumed[2];
  };
  // A certain pose excludes and consumes at a fraction of 0.5 but not at 0.4. A confirmed one
  // consumes by the same limit and excludes nothing. Waiting and dropped poses mark whatever the
  // fraction, segment 0 at 0.4 included.
  const Case cases[] = {
      {kPoseCertain, {0, 1, 1}, {0, 1}},
      {kPoseConfirmed, {0, 0, 0}, {0, 1}},
      {kPoseWaiting, {1, 1, 1}, {1, 1}},
      {kPoseDropped, {1, 1, 1}, {1, 1}},
  };
  for (const Case& c : cases) {
    Clear();
    pose->state = c.state;
    evaluator->MarkCoveredSegments(pose, 1);
    for (int k = 0; k < 3; ++k) EXPECT_EQ((*target.featureList)[k]->excluded, c.excluded[k]) << c.state << " " << k;
    for (int k = 0; k < 2; ++k) EXPECT_EQ(consumed[k], c.consumed[k]) << c.state << " " << k;
  }
  // The lists: marked, then unmarked, both emptied.
  Clear();
  pose->state = kPoseCertain;
  // State and coverage stay the same for both calls, so the unmarking reaches the segments the
  // marking did.
  evaluator->markList.Append(pose);
  evaluator->ApplySegmentMarks();
  EXPECT_EQ(consumed[1], 1);
  evaluator->unmarkList.Append(pose);
  evaluator->ApplySegmentMarks();
  EXPECT_EQ(consumed[1], 0);
  EXPECT_EQ((*target.featureList)[2]->excluded, 0);
  EXPECT_TRUE(evaluator->markList.IsEmpty());
  EXPECT_TRUE(evaluator->unmarkList.IsEmpty());
}

}  // namespace
