// The edge set: extraction from a chain source (with the host's multi-processing setting),
// clipping a chain list to a box, statistics, end points, features per chain and the chain matcher.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "settings/search_settings.h"
#include "matching/edge_set.h"
#include "matching/chain_matcher.h"
#include "support/edge_features.h"
#include "support/host_fixture.h"
#include "zor/settings.h"

namespace {

// A chain source that answers what the test scripts: the extraction's answer (or an exception),
// then one step per call of BuildChains (chains added, answer); past the script it adds nothing
// and answers `keepAsking`.
class CScriptedSource final : public CModelSource {
 public:
  struct Step {
    int chains;
    bool answer;
  };
  CScriptedSource() : CModelSource(zor::kDefaultSystem) {}
  std::unique_ptr<CModelSource> Clone() const override { return nullptr; }
  bool ExtractEdges() override {
    settingDuringExtraction = zor::InquireHostControl(zor::kControlMultiProcessing);
    if (throws) throw std::runtime_error("extraction");
    return extracts;
  }
  bool BuildChains(CChainList& chains, zor::ZorId mask) override {
    lastMask = mask;
    ++calls;
    if (next >= steps.size()) return keepAsking;
    const Step step = steps[next++];
    for (int i = 0; i < step.chains; ++i) AddChain(chains, i + 2);
    return step.answer;
  }
  // A chain of n points (p, 0), p = 0 .. n - 1.
  static void AddChain(CChainList& chains, int n) {
    CEdgeChain& chain = AppendNumberedChain(chains);
    for (int p = 0; p < n; ++p) {
      chain.points.Append(CPoint2D{static_cast<double>(p), 0.0});
      chain.intPoints.Append(CChainIntPoint{p, 0});
    }
    chain.UpdateBoundingBox();
  }

  bool extracts = true;
  bool throws = false;
  bool keepAsking = false;
  std::vector<Step> steps;
  std::size_t next = 0;  // the next step of the script
  std::int64_t calls = 0;
  zor::ZorId lastMask = 0;
  zor::ZorInt64 settingDuringExtraction = 0;
};

class EdgeSetTest : public zkeltest::HostTest {
 protected:
  // Gives the set a new scripted source and answers it.
  CScriptedSource& Source() {
    auto* source = new CScriptedSource;
    set.chainSource.Reset(source);
    return *source;
  }

  CEdgeSet set;
};

// A chain through the points, with direction codes 10 + i, magnitudes 100 + i and weights i.
void FillChain(CEdgeChain& chain, const std::vector<CPoint2D>& points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    chain.points.Append(points[i]);
    chain.intPoints.Append(CChainIntPoint{static_cast<std::int64_t>(std::lround(points[i].x)),
                                          static_cast<std::int64_t>(std::lround(points[i].y))});
    chain.directionCodes.Append(static_cast<std::uint8_t>(10 + i));
    chain.magnitudes.Append(static_cast<std::uint16_t>(100 + i));
    chain.pointWeights.Append(static_cast<std::int8_t>(i));
  }
}

std::vector<CPoint2D> Row(double y, std::initializer_list<double> xs) {
  std::vector<CPoint2D> points;
  for (const double x : xs) points.push_back(CPoint2D{x, y});
  return points;
}

}  // namespace

// ---- Extraction ----------------------------------------------------------------------------------

struct ExtractionCase {
  const char* name;
  zor::ZorInt64 before;  // the multi-processing setting before the extraction
  bool extracts;
  bool throws;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const ExtractionCase& c, std::ostream* os) { *os << c.name; }

class EdgeSetExtractionTest : public EdgeSetTest, public ::testing::WithParamInterface<ExtractionCase> {};

TEST_P(EdgeSetExtractionTest, HoldsMultiProcessingEnabledOnlyDuringTheExtraction) {
  const ExtractionCase& c = GetParam();
  ASSERT_TRUE(zor::SetHostControl(zor::kControlMultiProcessing, c.before));
  CScriptedSource& source = Source();
  source.extracts = c.extracts;
  source.throws = c.throws;
  source.steps = {{2, false}};
  if (c.throws) {
    EXPECT_THROW(set.ExtractChains(0), std::runtime_error);
  } else {
    EXPECT_EQ(set.ExtractChains(0), c.extracts ? 0 : 2);
  }
  EXPECT_EQ(source.settingDuringExtraction, zor::kEnable);
  EXPECT_EQ(zor::InquireHostControl(zor::kControlMultiProcessing), c.before);
  // A failed extraction builds no chains, and leaves a new empty list.
  EXPECT_EQ(source.calls, c.extracts && !c.throws ? 1 : 0);
  ASSERT_NE(set.chainList.Get(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, EdgeSetExtractionTest,
                         ::testing::Values(ExtractionCase{"DisabledSucceeds", zor::kDisable, true, false},
                                           ExtractionCase{"DisabledFails", zor::kDisable, false, false},
                                           ExtractionCase{"DisabledThrows", zor::kDisable, true, true},
                                           ExtractionCase{"EnabledSucceeds", zor::kEnable, true, false},
                                           ExtractionCase{"EnabledFails", zor::kEnable, false, false}),
                         [](const ::testing::TestParamInfo<ExtractionCase>& info) { return info.param.name; });

struct ChainCallCase {
  const char* name;
  std::vector<CScriptedSource::Step> steps;
  std::int32_t status;
  std::int64_t calls;
  std::int64_t chains;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const ChainCallCase& c, std::ostream* os) { *os << c.name; }

class EdgeSetChainCallTest : public EdgeSetTest, public ::testing::WithParamInterface<ChainCallCase> {};

TEST_P(EdgeSetChainCallTest, AsksTheSourceUntilChainsExistOrItStops) {
  const ChainCallCase& c = GetParam();
  CScriptedSource& source = Source();
  source.steps = c.steps;
  EXPECT_EQ(set.ExtractChains(77), c.status);
  EXPECT_EQ(source.calls, c.calls);
  EXPECT_EQ(source.lastMask, 77);
  EXPECT_EQ(set.chainList->GetCount(), c.chains);
  // The chain array mirrors the list.
  ASSERT_EQ(set.allChains.GetSize(), c.chains);
  std::int64_t i = 0;
  for (CEdgeChain& chain : *set.chainList) EXPECT_EQ(set.allChains[i++], &chain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EdgeSetChainCallTest,
    ::testing::Values(ChainCallCase{"ChainsAtOnce", {{3, true}}, 0, 1, 3},
                      ChainCallCase{"EmptyThenChains", {{0, true}, {0, true}, {2, true}}, 0, 3, 2},
                      ChainCallCase{"EmptyThenStop", {{0, true}, {0, false}}, 3, 2, 0},
                      ChainCallCase{"StopAtOnce", {{0, false}}, 3, 1, 0},
                      ChainCallCase{"ChainsWithStop", {{0, true}, {1, false}}, 0, 2, 1}),
    [](const ::testing::TestParamInfo<ChainCallCase>& info) { return info.param.name; });

TEST_F(EdgeSetTest, WithoutASourceTheExtractionFails) {
  EXPECT_EQ(set.ExtractChains(0), 2);
  ASSERT_NE(set.chainList.Get(), nullptr);
  EXPECT_TRUE(set.chainList->IsEmpty());
}

TEST_F(EdgeSetTest, EndsASourceThatNeverStopsAskingWithoutChains) {
#ifdef NDEBUG
  CScriptedSource& source = Source();
  source.keepAsking = true;
  EXPECT_EQ(set.ExtractChains(0), 3);
  EXPECT_EQ(source.calls, kMaxEmptyChainCalls);
#else
  // With assertions on, the backstop asserts instead.
  CScriptedSource& source = Source();
  source.keepAsking = true;
  EXPECT_DEATH(set.ExtractChains(0), "keeps asking");
#endif
}

TEST_F(EdgeSetTest, RaisesTheSettingsCodePathFlagsOfTheSource) {
  CGeoSearchSettings settings(zor::kDefaultSystem);
  set.settings = &settings;
  CScriptedSource& source = Source();
  source.steps = {{1, false}, {1, false}};
  source.processorFlags[0] = 1;
  source.processorFlags[2] = 7;
  ASSERT_EQ(set.ExtractChains(0), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(settings.GetKindFlags(), settings.GetKindFlags() + 4),
            (std::vector<std::uint8_t>{1, 0, 1, 0}));
  // Flags the source does not report are never cleared.
  source.processorFlags[0] = 0;
  source.processorFlags[2] = 0;
  source.processorFlags[3] = 1;
  ASSERT_EQ(set.ExtractChains(0), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(settings.GetKindFlags(), settings.GetKindFlags() + 4),
            (std::vector<std::uint8_t>{1, 0, 1, 1}));
}

// ---- Statistics ----------------------------------------------------------------------------------

TEST_F(EdgeSetTest, BoundsAndPointCountStayCachedUntilMoreChainsArrive) {
  CScriptedSource& source = Source();
  source.steps = {{0, true}, {0, true}};
  ASSERT_EQ(set.ExtractChains(0), 3);
  set.ComputeBounds(set.allChains);
  EXPECT_EQ(set.boundsValid, 1);
  EXPECT_EQ((std::vector<double>{set.minX, set.minY, set.maxX, set.maxY, set.boxDiagonal, set.shortestLength,
                                 set.longestLength}),
            std::vector<double>(7, 0.0));
  EXPECT_EQ(set.pointTotal, 0);
  EXPECT_EQ(set.TotalPointCount(), 0);

  // Chains of 2, 3 and 4 points (lengths 1, 2, 3), the last one's end moved to (3, 4): the cached
  // results hold.
  for (const int n : {2, 3, 4}) CScriptedSource::AddChain(*set.chainList, n);
  CEdgeChain& last = set.chainList->GetLast()->payload;
  last.points[3] = CPoint2D{3.0, 4.0};
  last.UpdateBoundingBox();
  set.SizeChainArray();
  set.ComputeBounds(set.allChains);
  EXPECT_EQ(set.maxX, 0.0);
  EXPECT_EQ(set.TotalPointCount(), 0);

  // More chains invalidate both.
  source.steps = {{1, true}};
  source.next = 0;
  ASSERT_TRUE(set.ExtractMoreChains(0));
  set.SizeChainArray();
  set.ComputeBounds(set.allChains);
  EXPECT_EQ((std::vector<double>{set.minX, set.minY, set.maxX, set.maxY, set.boxDiagonal, set.shortestLength,
                                 set.longestLength}),
            (std::vector<double>{0.0, 0.0, 3.0, 4.0, 5.0, 1.0, 3.0}));
  EXPECT_EQ(set.pointTotal, 2 + 3 + 4 + 2);
  EXPECT_EQ(set.TotalPointCount(), 11);
  // Another round without a reset counts the list again, not on top of the first count.
  source.steps = {{1, false}};
  source.next = 0;
  ASSERT_TRUE(set.ExtractMoreChains(0));
  set.SizeChainArray();
  EXPECT_EQ(set.TotalPointCount(), 11 + 2);
}

TEST_F(EdgeSetTest, ClampedStepCountRoundsUpWithinOneToSixteen) {
  const std::pair<double, std::int64_t> cases[] = {
      {0.0, 1},   {-5.0, 1},   {20.0, 2},  // 20 x 0.050000000000000044 lies just above 1
      {30.0, 2},  {41.0, 3},   {1000.0, 16}, {std::numeric_limits<double>::quiet_NaN(), 1},
      {std::numeric_limits<double>::infinity(), 16}};
  for (const auto& [v, count] : cases) EXPECT_EQ(CEdgeSet::ClampedStepCount(v), count) << v;
}

TEST_F(EdgeSetTest, EndPointsAreTheFarthestPointsFromTheMeanAndFromEachOther) {
  const struct {
    std::vector<std::vector<CPoint2D>> chains;
    CPoint2D first;
    CPoint2D second;
  } cases[] = {
      // Mean (5/3, 0): (0, 0) lies farthest from it, (3, 0) farthest from (0, 0).
      {{Row(0.0, {0.0, 2.0}), Row(0.0, {3.0})}, {0.0, 0.0}, {3.0, 0.0}},
      // Mean (1, 0), r = 1 after the first step; (2, 0) lies 4 from (0, 0).
      {{Row(0.0, {0.0, 2.0})}, {0.0, 0.0}, {2.0, 0.0}},
      // All points equal: both are the mean.
      {{Row(1.0, {5.0, 5.0, 5.0})}, {5.0, 1.0}, {5.0, 1.0}},
      // No points.
      {{}, {0.0, 0.0}, {0.0, 0.0}},
  };
  for (const auto& c : cases) {
    CChainList chains;
    CGrowArray<CEdgeChain*> array;
    for (const auto& points : c.chains) {
      CEdgeChain& chain = chains.Append();
      for (const CPoint2D& p : points) chain.points.Append(p);
      array.Append(&chain);
    }
    set.allChains = array;
    CPoint2D first{-1.0, -1.0};
    CPoint2D second{-1.0, -1.0};
    set.ComputeEndPoints(first, second);
    EXPECT_EQ(first.x, c.first.x);
    EXPECT_EQ(first.y, c.first.y);
    EXPECT_EQ(second.x, c.second.x);
    EXPECT_EQ(second.y, c.second.y);
  }
  set.allChains.SetSize(0);
}

// ---- Features per chain --------------------------------------------------------------------------

class EdgeSetFeatureTest : public EdgeSetTest {
 protected:
  // Chain 0 closed with 20 points, features 5..9, 10..17 and 18..3 (wrapping); chain 1 open with
  // 10 points, features 0..4 and 4..9; chain 2 without features.
  void SetUp() override {
    EdgeSetTest::SetUp();
    set.chainList.Reset(new CChainList);
    for (const int n : {20, 10, 4}) {
      CEdgeChain& chain = CModelSource::AppendNumberedChain(*set.chainList);
      for (int i = 0; i < n; ++i) chain.points.Append(CPoint2D{static_cast<double>(i), 0.0});
    }
    set.SizeChainArray();
    set.featureList.Reset(new CEdgeSegmentList);
    const struct {
      int chain;
      std::int64_t start;
      std::int64_t end;
    } features[] = {{1, 0, 4}, {0, 5, 9}, {0, 10, 17}, {1, 4, 9}, {0, 18, 3}};
    for (const auto& f : features) {
      zkeltest::AppendFeature(*set.featureList, set.allChains[f.chain], f.start, f.end,
                              static_cast<double>(f.end - f.start));
    }
  }

  // Groups the features of the chains at the given list positions with the given counts.
  void Group(std::initializer_list<std::pair<std::int64_t, std::int64_t>> chainsAndCounts) {
    CGrowArray<CEdgeChain*> chains;
    CGrowArray<std::int64_t> counts;
    for (const auto& [chain, count] : chainsAndCounts) {
      chains.Append(set.allChains[chain]);
      counts.Append(count);
    }
    set.GroupFeaturesByChain(chains, counts);
  }

  std::vector<std::int64_t> FeatureIndices(std::int64_t chain) const {
    std::vector<std::int64_t> indices;
    for (const CEdgeSegment* f : set.chainSegments[chain]) indices.push_back(f->index);
    return indices;
  }
};

TEST_F(EdgeSetFeatureTest, GroupsTheFeaturesOfTheGivenChainsInListOrder) {
  Group({{1, 2}, {0, 3}});
  ASSERT_EQ(set.chainSegments.GetSize(), 3);
  EXPECT_EQ(FeatureIndices(0), (std::vector<std::int64_t>{1, 2, 4}));
  EXPECT_EQ(FeatureIndices(1), (std::vector<std::int64_t>{0, 3}));
  EXPECT_TRUE(FeatureIndices(2).empty());

  // Only the chains of the array are grouped.
  Group({{1, 2}});
  EXPECT_TRUE(FeatureIndices(0).empty());
  EXPECT_EQ(FeatureIndices(1), (std::vector<std::int64_t>{0, 3}));
}

TEST_F(EdgeSetFeatureTest, CountsBelowOrAboveTheFeaturesNeverLeaveStrayEntries) {
#ifdef NDEBUG
  // Chain 0 has three features, of which a count of 2 keeps the first two; chain 1 has two, which
  // a count of 5 keeps.
  Group({{0, 2}, {1, 5}});
  EXPECT_EQ(FeatureIndices(0), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(FeatureIndices(1), (std::vector<std::int64_t>{0, 3}));
#else
  // With assertions on, too small a count asserts instead.
  EXPECT_DEATH(Group({{0, 2}, {1, 5}}), "more features than its count");
#endif
}

TEST_F(EdgeSetFeatureTest, FindsTheFeatureAtAPointFromTheCursorOnThenBehindIt) {
  Group({{0, 3}, {1, 2}});
  const CEdgeChain& closed = *set.allChains[0];
  const CEdgeChain& open = *set.allChains[1];
  const struct {
    const CEdgeChain* chain;
    std::int64_t point;
    std::int64_t cursor;
    std::int64_t feature;  // -1 for none
    std::int64_t cursorAfter;
  } cases[] = {
      {&closed, 1, 0, 4, 2},    // wraps: 18 .. 19 and 0 .. 3
      {&closed, 19, 1, 4, 2},   //
      {&closed, 6, 2, 1, 0},    // nothing from the cursor on: found behind it
      {&closed, 12, 1, 2, 1},   //
      {&closed, 4, 1, -1, 1},   // no feature covers it
      {&open, 4, 0, 0, 0},      // the first of two covering features at or after the cursor
      {&open, 4, 1, 3, 1},      //
      {&open, 9, 5, 3, 1},      // a cursor past the list searches the whole list
  };
  for (const auto& c : cases) {
    std::int64_t cursor = c.cursor;
    const CEdgeSegment* found = set.FindFeatureAtPoint(*c.chain, c.point, cursor);
    if (c.feature < 0) {
      EXPECT_EQ(found, nullptr) << c.point;
    } else {
      ASSERT_NE(found, nullptr) << c.point;
      EXPECT_EQ(found->index, c.feature) << c.point;
    }
    EXPECT_EQ(cursor, c.cursorAfter) << c.point;
  }
}

TEST_F(EdgeSetFeatureTest, AFeatureWhoseStartEqualsItsEndCoversTheWholeChain) {
  // As a segment counts it: i = j runs around the chain, n + 1 points.
  CEdgeSegment& whole = zkeltest::AppendFeature(*set.featureList, set.allChains[2], 1, 1, 4.0);
  EXPECT_EQ(whole.outerPointCount, 5);
  Group({{2, 1}});
  for (std::int64_t point = 0; point < 4; ++point) {
    std::int64_t cursor = 0;
    EXPECT_EQ(set.FindFeatureAtPoint(*set.allChains[2], point, cursor), &whole) << point;
  }
}

// ---- The chain matcher ---------------------------------------------------------------------------

TEST_F(EdgeSetTest, CreatesTheChainMatcherOnceAndDropsItOnReset) {
  CScriptedSource& source = Source();
  source.steps = {{2, false}};
  ASSERT_EQ(set.ExtractChains(0), 0);
  for (CEdgeChain& chain : *set.chainList) chain.UpdateBoundingBox();
  CGrowArray<CEdgeChain*> selected;
  selected.Append(set.allChains[1]);
  set.EnsureChainMatcher(selected, 5.0);
  ASSERT_NE(set.chainMatcher, nullptr);
  CChainMatcher* matcher = set.chainMatcher.get();
  EXPECT_EQ(set.boundsValid, 1);
  EXPECT_EQ(set.pointTotal, 2 + 3);
  EXPECT_EQ(matcher->GetOwner(), &set);
  EXPECT_EQ(matcher->GetCellSize(), 5);
  EXPECT_EQ(matcher->GetDirectionTolerance(), 32);

  set.EnsureChainMatcher(set.allChains, 9.0);
  EXPECT_EQ(set.chainMatcher.get(), matcher);
  EXPECT_EQ(matcher->GetCellSize(), 5);
  set.SetOwnerIndex(42);
  EXPECT_EQ(matcher->ownerIndex, 42);

  set.Reset();
  EXPECT_EQ(set.chainMatcher, nullptr);
  EXPECT_EQ(set.boundsValid, 0);
  EXPECT_EQ(set.chainList.Get(), nullptr);
  EXPECT_EQ(set.chainSource.Get(), nullptr);
  EXPECT_EQ(set.allChains.GetSize(), 0);
  EXPECT_EQ(set.minX, 4294967295.0);
  EXPECT_EQ(set.sourceSettings[3], -1);
  set.SetOwnerIndex(1);  // no matcher: nothing happens
}

TEST_F(EdgeSetTest, ConstructsEmptyWithItsKindAndStatus) {
  EXPECT_EQ(set.KindCode(), 12);
  EXPECT_EQ(set.status, 1);
  EXPECT_EQ(set.buffer, 0);
  EXPECT_EQ(set.settings, nullptr);
  EXPECT_EQ(set.minY, 4294967295.0);
  EXPECT_EQ(set.maxX, 0.0);
  EXPECT_EQ(set.featureList.Get(), nullptr);
  EXPECT_EQ(set.featureList.GetCount(), 1u);
}

// ---- Clipping ------------------------------------------------------------------------------------

TEST(ClipChainsToBox, KeepsWholeChainsRemovesOutsideOnesAndSplitsCrossingOnes) {
  CChainList chains;
  // 0: inside. 1: in, out, in (two runs of 2 and 3 points). 2: outside. 3: a run of one point.
  // 4: no points.
  FillChain(chains.Append(), Row(5.0, {2.0, 4.0, 6.0}));
  FillChain(chains.Append(), Row(5.0, {1.0, 2.0, 12.0, 13.0, 3.0, 4.0, 5.0, 20.0}));
  FillChain(chains.Append(), Row(50.0, {1.0, 2.0}));
  FillChain(chains.Append(), Row(5.0, {-3.0, 2.0, -4.0}));
  chains.Append();
  double box[4] = {1.0, 0.0, 10.0, 10.0};
  ClipChainsToBox(box, chains, 1.0);
  EXPECT_EQ((std::vector<double>(box, box + 4)), (std::vector<double>{1.0, 0.0, 10.0, 10.0}));

  ASSERT_EQ(chains.GetCount(), 3);
  const std::vector<std::vector<double>> xs = {{2.0, 4.0, 6.0}, {1.0, 2.0}, {3.0, 4.0, 5.0}};
  // Codes, magnitudes and weights of the pieces: the source chain's from position 0 and 4.
  const std::vector<std::int64_t> firsts = {0, 0, 4};
  std::int64_t i = 0;
  for (const CEdgeChain& chain : chains) {
    EXPECT_EQ(chain.chainIndex, i);
    ASSERT_EQ(chain.GetPointCount(), static_cast<std::int64_t>(xs[i].size()));
    for (std::int64_t p = 0; p < chain.GetPointCount(); ++p) {
      EXPECT_EQ(chain.points[p].x, xs[i][p]);
      EXPECT_EQ(chain.intPoints[p].x, std::lround(xs[i][p]));
      EXPECT_EQ(chain.directionCodes[p], 10 + firsts[i] + p);
      EXPECT_EQ(chain.magnitudes[p], 100 + firsts[i] + p);
      EXPECT_EQ(chain.pointWeights[p], firsts[i] + p);
    }
    EXPECT_EQ(chain.minX, xs[i].front());
    EXPECT_EQ(chain.maxX, xs[i].back());
    ++i;
  }
  // New chains keep appending at the end.
  chains.Append();
  EXPECT_EQ(chains.GetLast()->payload.GetPointCount(), 0);
}

TEST(ClipChainsToBox, ConvertsTheBoxToTheLevelFirst) {
  CChainList chains;
  FillChain(chains.Append(), Row(5.0, {4.0, 4.75, 14.75, 15.0}));
  CEdgeChain& bare = chains.Append();  // without weights: the piece has none
  bare.points.Append(CPoint2D{5.0, 5.0});
  bare.points.Append(CPoint2D{6.0, 5.0});
  bare.points.Append(CPoint2D{20.0, 5.0});
  double box[4] = {10.0, 0.0, 30.0, 30.0};
  ClipChainsToBox(box, chains, 0.5);
  EXPECT_EQ((std::vector<double>(box, box + 4)), (std::vector<double>{4.75, -0.25, 14.75, 14.75}));
  ASSERT_EQ(chains.GetCount(), 2);
  chains.BuildIndex();
  EXPECT_EQ(chains.GetAt(0).GetPointCount(), 2);
  EXPECT_EQ(chains.GetAt(0).points[0].x, 4.75);
  EXPECT_EQ(chains.GetAt(0).points[1].x, 14.75);
  EXPECT_EQ(chains.GetAt(1).GetPointCount(), 2);
  EXPECT_TRUE(chains.GetAt(1).pointWeights.IsEmpty());
  EXPECT_TRUE(chains.GetAt(1).magnitudes.IsEmpty());
}
