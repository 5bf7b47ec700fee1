// The segment table of an edge set: junctions at the feature ends, the acceptance of a crossing,
// numbering, and the merge of nearly collinear junctions.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "settings/search_settings.h"
#include "matching/edge_set.h"
#include "support/edge_features.h"
#include "support/host_fixture.h"
#include "zor/testing.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

// An edge set with chains and features written by the test, grouped per chain, every chain
// selected.
class SegmentTableTest : public zkeltest::HostTest {
 protected:
  SegmentTableTest() {
    set.chainList.Reset(new CChainList);
    set.featureList.Reset(new CEdgeSegmentList);
  }

  void AddChain(const std::vector<CPoint2D>& points, bool closed) {
    CEdgeChain& chain = CModelSource::AppendNumberedChain(*set.chainList);
    for (const CPoint2D& p : points) chain.points.Append(p);
    chain.closed = closed ? 1 : 0;
    chain.closedFixed = 1;
    set.SizeChainArray();
  }
  // A feature of the chain at the list position, of the given length (the chord when negative).
  void AddFeature(std::int64_t chain, std::int64_t start, std::int64_t end, double length = -1.0) {
    CEdgeChain* c = set.allChains[chain];
    const CPoint2D& a = c->points[start];
    const CPoint2D& b = c->points[end];
    zkeltest::AppendFeature(*set.featureList, c, start, end, length >= 0.0 ? length : std::hypot(b.x - a.x, b.y - a.y));
  }
  // Groups the features, builds the table and numbers it.
  void Build() {
    set.selectedChains = set.allChains;
    CGrowArray<std::int64_t> counts(set.allChains.GetSize(), 0);
    for (const CEdgeSegment* f : *set.featureList) ++counts[f->chain->chainIndex];
    set.GroupFeaturesByChain(set.selectedChains, counts);
    set.featureGroups = std::make_unique<CChainSegmentIndex>(set.chainSegments, set.selectedChains);
    set.BuildSegmentTable();
    set.NumberSegments();
  }
  // The entry at the end (side 0) or the start (side 1) of a feature.
  const CSegmentEntry& Junction(std::int64_t feature, int side) const {
    return *set.featureJunctions[feature].entry[side];
  }

  CEdgeSet set;
};

void ExpectEntry(const CSegmentEntry& entry, double x, double y, double angle, double length) {
  EXPECT_NEAR(entry.junctionX, x, 1e-12);
  EXPECT_NEAR(entry.junctionY, y, 1e-12);
  EXPECT_NEAR(entry.angle, angle, 1e-12);
  EXPECT_NEAR(entry.neighbourLength, length, 1e-12);
}

}  // namespace

TEST_F(SegmentTableTest, AFeatureAloneHasItsOwnEndsAsJunctions) {
  AddChain({{1.0, 2.0}, {5.0, 2.0}, {9.0, 4.0}}, false);
  AddFeature(0, 0, 2);
  Build();
  ASSERT_EQ(set.segmentTable->GetSize(), 2);
  ExpectEntry(Junction(0, 0), 9.0, 4.0, 0.0, 0.0);
  ExpectEntry(Junction(0, 1), 1.0, 2.0, 0.0, 0.0);
  EXPECT_EQ(CEdgeSet::EntryFeature(Junction(0, 0)), (*set.featureList)[0]);
  EXPECT_EQ(Junction(0, 0).Kind(), 3);
}

TEST_F(SegmentTableTest, ACornerJoinsBothFeaturesAtTheCrossing) {
  AddChain({{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}}, false);
  AddFeature(0, 0, 1);
  AddFeature(0, 1, 2);
  Build();
  ExpectEntry(Junction(0, 0), 10.0, 0.0, -kHalfPi, 10.0);
  ExpectEntry(Junction(0, 1), 0.0, 0.0, 0.0, 0.0);
  ExpectEntry(Junction(1, 0), 10.0, 10.0, 0.0, 0.0);
  ExpectEntry(Junction(1, 1), 10.0, 0.0, kHalfPi, 10.0);
}

TEST_F(SegmentTableTest, CollinearFeaturesOfAnOpenChainKeepTheirOwnEnds) {
  AddChain({{0.0, 0.0}, {4.0, 1.0}, {8.0, 2.0}}, false);
  AddFeature(0, 0, 1);
  AddFeature(0, 1, 2);
  Build();
  ExpectEntry(Junction(0, 0), 4.0, 1.0, 0.0, 0.0);
  ExpectEntry(Junction(0, 1), 0.0, 0.0, 0.0, 0.0);
  ExpectEntry(Junction(1, 0), 8.0, 2.0, 0.0, 0.0);
  ExpectEntry(Junction(1, 1), 4.0, 1.0, 0.0, 0.0);
}

TEST_F(SegmentTableTest, NeighboursContinuingStraightOnGiveAHalfTurn) {
  // A long feature, then two short ones whose directions (4, 1) and (4, -1) add up along it; both
  // lines cross A's at (40, 0).
  AddChain({{0.0, 0.0}, {40.0, 0.0}, {40.0, 0.0}, {44.0, 1.0}, {42.0, -0.5}, {46.0, -1.5}}, false);
  AddFeature(0, 0, 1);
  AddFeature(0, 2, 3);
  AddFeature(0, 4, 5);
  Build();
  const CSegmentEntry& end = Junction(0, 0);
  EXPECT_EQ(std::fabs(end.angle), kPi);
  EXPECT_NEAR(end.junctionX, 40.0, 1e-12);
  EXPECT_NEAR(end.junctionY, 0.0, 1e-12);
  EXPECT_DOUBLE_EQ(end.neighbourLength, 2.0 * std::sqrt(17.0));
}

TEST_F(SegmentTableTest, AClosedGroupScansAcrossTheWrapBothWays) {
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    set.Reset();
    set.chainList.Reset(new CChainList);
    set.featureList.Reset(new CEdgeSegmentList);
    AddChain({{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}}, closed);
    for (std::int64_t i = 0; i < 4; ++i) AddFeature(0, i, (i + 1) % 4);
    Build();
    // The last feature's end meets the first feature's start at (0, 0) only across the wrap.
    if (closed) {
      ExpectEntry(Junction(3, 0), 0.0, 0.0, -kHalfPi, 10.0);
      ExpectEntry(Junction(0, 1), 0.0, 0.0, kHalfPi, 10.0);
    } else {
      ExpectEntry(Junction(3, 0), 0.0, 0.0, 0.0, 0.0);
      ExpectEntry(Junction(0, 1), 0.0, 0.0, 0.0, 0.0);
    }
    ExpectEntry(Junction(1, 0), 10.0, 10.0, -kHalfPi, 10.0);
    ExpectEntry(Junction(2, 1), 10.0, 10.0, kHalfPi, 10.0);
  }
}

TEST_F(SegmentTableTest, AFeatureOfLengthZeroScansNoNeighbour) {
  AddChain({{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}}, false);
  AddFeature(0, 0, 1, 0.0);
  AddFeature(0, 1, 2);
  Build();
  ExpectEntry(Junction(0, 0), 10.0, 0.0, 0.0, 0.0);
  ExpectEntry(Junction(0, 1), 0.0, 0.0, 0.0, 0.0);
  // Its neighbour still meets it; without neighbour length the junction is the crossing itself.
  ExpectEntry(Junction(1, 1), 10.0, 0.0, kHalfPi, 0.0);
}

TEST_F(SegmentTableTest, GroupsOfAnySizeInTurnGiveWhatEachGivesAlone) {
  // A closed quadrilateral, an open corner and a second, different quadrilateral: the scratch of
  // one group must not leak into the next.
  const std::vector<std::vector<CPoint2D>> chains = {
      {{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}},
      {{20.0, 0.0}, {30.0, 0.0}, {30.0, 10.0}},
      {{0.0, 20.0}, {12.0, 21.0}, {11.0, 33.0}, {1.0, 31.0}},
  };
  const bool closed[] = {true, false, true};
  std::vector<std::vector<CSegmentEntry>> alone;
  for (std::size_t c = 0; c < chains.size(); ++c) {
    set.Reset();
    set.chainList.Reset(new CChainList);
    set.featureList.Reset(new CEdgeSegmentList);
    AddChain(chains[c], closed[c]);
    const std::int64_t n = static_cast<std::int64_t>(chains[c].size());
    for (std::int64_t i = 0; i + 1 < n || (closed[c] && i < n); ++i) AddFeature(0, i, (i + 1) % n);
    Build();
    alone.emplace_back(set.segmentTable->begin(), set.segmentTable->end());
  }
  set.Reset();
  set.chainList.Reset(new CChainList);
  set.featureList.Reset(new CEdgeSegmentList);
  for (std::size_t c = 0; c < chains.size(); ++c) AddChain(chains[c], closed[c]);
  for (std::size_t c = 0; c < chains.size(); ++c) {
    const std::int64_t n = static_cast<std::int64_t>(chains[c].size());
    for (std::int64_t i = 0; i + 1 < n || (closed[c] && i < n); ++i) {
      AddFeature(static_cast<std::int64_t>(c), i, (i + 1) % n);
    }
  }
  Build();
  // Two entries per feature, each numbered by its position.
  ASSERT_EQ(set.segmentTable->GetSize(), 2 * set.featureList->GetCount());
  std::int64_t position = 0;
  for (const std::vector<CSegmentEntry>& entries : alone) {
    for (const CSegmentEntry& expected : entries) {
      const CSegmentEntry& entry = (*set.segmentTable)[position];
      EXPECT_EQ(entry.index, position);
      EXPECT_EQ(entry.junctionX, expected.junctionX) << position;
      EXPECT_EQ(entry.junctionY, expected.junctionY) << position;
      EXPECT_EQ(entry.angle, expected.angle) << position;
      EXPECT_EQ(entry.neighbourLength, expected.neighbourLength) << position;
      ++position;
    }
  }
}

// ---- Acceptance of a crossing --------------------------------------------------------------------

struct AcceptCase {
  const char* name;
  double tolerance;
  double aNear, aFar, aLength;  // distances from the crossing (the points lie on the x axis)
  double bNear, bFar, bLength;
  double accepted;
  bool accept;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

class SegmentTableAcceptTest : public SegmentTableTest, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(SegmentTableAcceptTest, EachTestAloneCanRefuseACrossing) {
  const AcceptCase& c = GetParam();
  CGeoSearchSettings settings(zor::kDefaultSystem);
  settings.SetSegmentationTolerance(c.tolerance);
  set.settings = &settings;
  const CEdgeSet::CJunctionSide a{{c.aNear, 0.0}, {c.aFar, 0.0}, c.aLength};
  const CEdgeSet::CJunctionSide b{{c.bNear, 0.0}, {c.bFar, 0.0}, c.bLength};
  EXPECT_EQ(set.AcceptIntersection(CPoint2D{0.0, 0.0}, a, b, c.accepted), c.accept);
}

// Squared distances against a quarter of the squared lengths (4 for a length of 4).
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentTableAcceptTest,
    ::testing::Values(AcceptCase{"AllHold", 0.0, 1.0, 5.0, 4.0, 1.0, 5.0, 4.0, 0.0, true},
                      AcceptCase{"ANearBeyondFar", 1.5, 3.0, 2.5, 4.0, 1.0, 5.0, 4.0, 0.0, false},
                      AcceptCase{"AFarTooClose", 0.0, 1.0, 1.5, 4.0, 1.0, 5.0, 4.0, 0.0, false},
                      AcceptCase{"ANearTooFar", 0.0, 3.0, 10.0, 4.0, 1.0, 5.0, 4.0, 0.0, false},
                      AcceptCase{"ANearWithinTolerance", 1.5, 3.0, 10.0, 4.0, 1.0, 5.0, 4.0, 0.0, true},
                      AcceptCase{"ANearIgnoresTheAcceptedLength", 0.0, 3.0, 10.0, 4.0, 1.0, 5.0, 4.0, 2.5, false},
                      AcceptCase{"BNearBeyondFar", 1.5, 1.0, 5.0, 4.0, 3.0, 2.5, 4.0, 0.0, false},
                      AcceptCase{"BFarTooClose", 0.0, 1.0, 5.0, 4.0, 1.0, 1.5, 4.0, 0.0, false},
                      AcceptCase{"BNearTooFar", 0.0, 1.0, 5.0, 4.0, 3.0, 10.0, 4.0, 0.0, false},
                      AcceptCase{"BNearWithTheAcceptedLength", 0.0, 1.0, 5.0, 4.0, 3.0, 10.0, 4.0, 2.5, true}),
    [](const ::testing::TestParamInfo<AcceptCase>& info) { return info.param.name; });

// ---- Merging collinear junctions -----------------------------------------------------------------

namespace {

// Junction positions of one feature: its end (entry 0) and its start (entry 1).
struct JunctionSpec {
  CPoint2D end;
  CPoint2D start;
  double length;
};

}  // namespace

class SegmentTableMergeTest : public SegmentTableTest {
 protected:
  // One chain whose features have the given junctions; entries 2i and 2i + 1 of the table.
  void Prepare(const std::vector<JunctionSpec>& specs) {
    AddChain({{0.0, 0.0}, {1.0, 0.0}}, false);
    for (const JunctionSpec& spec : specs) AddFeature(0, 0, 1, spec.length);
    set.selectedChains = set.allChains;
    CGrowArray<std::int64_t> counts(1, static_cast<std::int64_t>(specs.size()));
    set.GroupFeaturesByChain(set.selectedChains, counts);
    set.segmentTable.Reset(new CSegmentTable);
    set.segmentTable->SetSize(2 * static_cast<std::int64_t>(specs.size()));
    set.featureJunctions.SetSize(static_cast<std::int64_t>(specs.size()));
    for (std::size_t i = 0; i < specs.size(); ++i) {
      CSegmentEntry* end = Entry(2 * i);
      CSegmentEntry* start = Entry(2 * i + 1);
      end->junctionX = specs[i].end.x;
      end->junctionY = specs[i].end.y;
      start->junctionX = specs[i].start.x;
      start->junctionY = specs[i].start.y;
      set.featureJunctions[static_cast<std::int64_t>(i)] = CFeatureJunctions{{end, start}};
    }
  }
  CSegmentEntry* Entry(std::size_t i) { return set.segmentTable->ElementAt(static_cast<std::int64_t>(i)); }
  const CSegmentEntry* Junction(std::int64_t feature, int side) const {
    return set.featureJunctions[feature].entry[side];
  }
};

struct MergeCase {
  const char* name;
  double referenceLength;  // the reference feature's length w
  CPoint2D end;            // the end junction of the feature that follows
  bool merges;
};

// Cases print as their names in listings and failure messages.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class SegmentTableMergeCaseTest : public SegmentTableMergeTest, public ::testing::WithParamInterface<MergeCase> {};

// The reference runs from (0, 0) to (10, 0); with L0 = 10 a deviation below 1.5 merges.
TEST_P(SegmentTableMergeCaseTest, MergesWhenTheDeviationStaysBelowTheLimit) {
  const MergeCase& c = GetParam();
  Prepare({{{10.0, 0.0}, {0.0, 0.0}, c.referenceLength}, {c.end, {c.end.x - 1.0, c.end.y}, 1.0}});
  set.MergeCollinearJunctions(set.selectedChains, 10.0);
  if (c.merges) {
    EXPECT_EQ(Junction(0, 0), Entry(2));
    EXPECT_EQ(Junction(1, 1), Entry(2));
  } else {
    EXPECT_EQ(Junction(0, 0), Entry(0));
    EXPECT_EQ(Junction(1, 1), Entry(3));
  }
  EXPECT_EQ(Junction(1, 0), Entry(2));
  EXPECT_EQ(Junction(0, 1), Entry(1));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentTableMergeCaseTest,
    ::testing::Values(
        // Along +x the two angles lie near +pi and -pi: jitter of either sign merges.
        MergeCase{"StraightJitterUp", 1.0, {20.0, 0.05}, true},
        MergeCase{"StraightJitterDown", 1.0, {20.0, -0.05}, true},
        // A turn below 18 degrees whose lateral deviation |d| w sin D reaches the limit.
        MergeCase{"SmallTurnOffsetTooLarge", 1.0, {20.0, 2.0}, false},
        MergeCase{"SmallTurnShortReference", 0.5, {20.0, 2.0}, true},
        // A turn of 90 degrees 20 away: (|sin D| + 1) |d| w = 40.
        MergeCase{"SharpTurnFar", 1.0, {0.0, 20.0}, false},
        // A turn of about 59 degrees 0.58 away: (0.86 + 1) x 0.58 stays below 1.5.
        MergeCase{"SharpTurnClose", 1.0, {0.3, 0.5}, true}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

TEST_F(SegmentTableMergeTest, TheReferenceStaysAcrossMergesAndMovesOnAtABreak) {
  // f1 merges into R; f2 merges measured from R (measured from f1, whose length is 10 and whose
  // direction is tilted, it would not).
  Prepare({{{10.0, 0.0}, {0.0, 0.0}, 1.0}, {{20.0, 0.05}, {10.0, 1.0}, 10.0}, {{30.0, 0.1}, {20.0, 0.0}, 1.0}});
  set.MergeCollinearJunctions(set.selectedChains, 10.0);
  EXPECT_EQ(Junction(0, 0), Entry(4));
  EXPECT_EQ(Junction(1, 0), Entry(2));
  EXPECT_EQ(Junction(1, 1), Entry(2));
  EXPECT_EQ(Junction(2, 0), Entry(4));
  EXPECT_EQ(Junction(2, 1), Entry(4));

  // f1 breaks away and becomes the reference; f2 merges into it.
  set.Reset();
  set.chainList.Reset(new CChainList);
  set.featureList.Reset(new CEdgeSegmentList);
  Prepare({{{10.0, 0.0}, {0.0, 0.0}, 1.0}, {{0.0, 20.0}, {0.0, 10.0}, 1.0}, {{0.05, 30.0}, {0.0, 20.0}, 1.0}});
  set.MergeCollinearJunctions(set.selectedChains, 10.0);
  EXPECT_EQ(Junction(0, 0), Entry(0));
  EXPECT_EQ(Junction(1, 0), Entry(4));
  EXPECT_EQ(Junction(1, 1), Entry(3));
  EXPECT_EQ(Junction(2, 1), Entry(4));
}

// ---- Built by several threads ----------------------------------------------------------------------

namespace {

// Everything a build leaves: each entry's fields (the doubles as bits) and, per feature, the
// table positions of its two junctions (-1: none).
struct TableSnapshot {
  std::vector<std::uint64_t> entries;
  std::vector<std::int64_t> junctions;
  bool operator==(const TableSnapshot&) const = default;
};

TableSnapshot Snapshot(const CEdgeSet& set) {
  TableSnapshot s;
  const CSegmentTable& table = *set.segmentTable;
  for (const CSegmentEntry& e : table) {
    for (const double v : {e.junctionX, e.junctionY, e.angle, e.neighbourLength}) {
      s.entries.push_back(std::bit_cast<std::uint64_t>(v));
    }
    s.entries.push_back(static_cast<std::uint64_t>(e.index));
    s.entries.push_back(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(e.feature)));
  }
  for (const CFeatureJunctions& j : set.featureJunctions) {
    for (const CSegmentEntry* e : j.entry) s.junctions.push_back(e == nullptr ? -1 : e - table.GetData());
  }
  return s;
}

class SegmentTableWorkersTest : public SegmentTableTest {
 protected:
  void TearDown() override {
    zor::testing::ResetTaskLibrary();
    SegmentTableTest::TearDown();
  }

  // Chains of the given feature counts (a closed chain wraps its last feature to its first
  // point), each a wandering polyline with features of uneven lengths, some of them straight on.
  void AddChains(const std::vector<std::pair<std::int64_t, bool>>& chains, bool reversedFeatureOrder) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> turn(-1.2, 1.2);
    std::uniform_real_distribution<double> length(0.5, 6.0);
    for (std::size_t c = 0; c < chains.size(); ++c) {
      const auto [features, closed] = chains[c];
      const std::int64_t points = closed ? features : features + 1;
      std::vector<CPoint2D> polyline;
      double x = 40.0 * static_cast<double>(c);
      double y = 0.0;
      double heading = 0.0;
      for (std::int64_t i = 0; i < points; ++i) {
        polyline.push_back({x, y});
        if (i % 5 != 3) heading += turn(random);  // every fifth step goes straight on
        const double l = length(random);
        x += l * std::cos(heading);
        y += l * std::sin(heading);
      }
      AddChain(polyline, closed);
    }
    // Features chain by chain, or the last chain's first (their indices then lie outside the
    // range of table positions their groups take).
    for (std::size_t n = 0; n < chains.size(); ++n) {
      const std::size_t c = reversedFeatureOrder ? chains.size() - 1 - n : n;
      const auto [features, closed] = chains[c];
      for (std::int64_t i = 0; i < features; ++i) {
        const std::int64_t end = closed ? (i + 1) % features : i + 1;
        AddFeature(static_cast<std::int64_t>(c), i, end);
      }
    }
  }

  // Groups the features of the chains selected (in the order given) and builds the table.
  std::int64_t BuildSelected(const std::vector<std::int64_t>& selection) {
    set.selectedChains.SetSize(0);
    CGrowArray<std::int64_t> counts;
    for (const std::int64_t c : selection) {
      set.selectedChains.Append(set.allChains[c]);
      std::int64_t count = 0;
      for (const CEdgeSegment* f : *set.featureList) count += f->chain == set.allChains[c] ? 1 : 0;
      counts.Append(count);
    }
    set.GroupFeaturesByChain(set.selectedChains, counts);
    set.featureGroups = std::make_unique<CChainSegmentIndex>(set.chainSegments, set.selectedChains);
    const std::int64_t bands = set.BuildSegmentTable();
    set.NumberSegments();
    return bands;
  }
};

}  // namespace

TEST_F(SegmentTableWorkersTest, TheTableDoesNotDependOnTheWorkerCount) {
  // Open and closed chains, single-feature chains and one chain of 300 features, far more than
  // a thread's share of the table; a closed chain of two features.
  const std::vector<std::pair<std::int64_t, bool>> chains = {
      {7, false}, {1, false}, {12, true}, {300, false}, {1, false}, {5, true}, {2, true}, {40, true}, {3, false}};
  struct LayoutCase {
    const char* name;
    bool reversedFeatureOrder;
    std::vector<std::int64_t> selection;
  };
  const LayoutCase layouts[] = {
      {"chain order", false, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"features of the last chain first", true, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"a chain selected twice", false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 2}},
      {"selection out of chain order", false, {8, 3, 0, 7, 1, 6, 2, 5, 4}},
  };
  for (const LayoutCase& layout : layouts) {
    SCOPED_TRACE(layout.name);
    set.Reset();
    set.chainList.Reset(new CChainList);
    set.featureList.Reset(new CEdgeSegmentList);
    set.tableBandGrain = 8;
    AddChains(chains, layout.reversedFeatureOrder);
    zor::testing::SetWorkerCount(1);
    EXPECT_EQ(BuildSelected(layout.selection), 0);
    const TableSnapshot serial = Snapshot(set);
    // Most ends meet a neighbour, so the crossings and their cache are exercised.
    std::int64_t joined = 0;
    for (const CSegmentEntry& e : *set.segmentTable) joined += e.neighbourLength > 0.0 ? 1 : 0;
    EXPECT_GT(joined, set.segmentTable->GetSize() / 3);
    ASSERT_GE(serial.entries.size(), static_cast<std::size_t>(12 * set.featureList->GetCount()));
    for (const std::int64_t workers : {2, 4, 15}) {
      SCOPED_TRACE(workers);
      zor::testing::SetWorkerCount(workers);
      EXPECT_GE(BuildSelected(layout.selection), 2);
      EXPECT_TRUE(Snapshot(set) == serial);
    }
    // Below the grain the calling thread builds it alone.
    set.tableBandGrain = 1 << 20;
    EXPECT_EQ(BuildSelected(layout.selection), 0);
    EXPECT_TRUE(Snapshot(set) == serial);
  }
}

TEST_F(SegmentTableWorkersTest, NumberingLeavesTheBuiltTableAndNumbersAnyOther) {
  AddChains({{4, true}, {3, false}}, false);
  BuildSelected({0, 1});
  const TableSnapshot built = Snapshot(set);
  for (std::int64_t i = 0; i < set.segmentTable->GetSize(); ++i) EXPECT_EQ((*set.segmentTable)[i].index, i);
  // A table made elsewhere is numbered by position.
  set.segmentTable.Reset(new CSegmentTable);
  set.segmentTable->SetSize(5);
  for (CSegmentEntry& e : *set.segmentTable) e.index = -3;
  set.NumberSegments();
  for (std::int64_t i = 0; i < 5; ++i) EXPECT_EQ((*set.segmentTable)[i].index, i);
  BuildSelected({0, 1});
  EXPECT_TRUE(Snapshot(set) == built);
}
