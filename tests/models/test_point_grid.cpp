// The chain-end grid: its cells over the ends, and the partner search with its distance,
// direction and polarity tests and its choice by midpoint magnitude.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "models/chain_images.h"
#include "matching/point_grid.h"
#include "support/host_fixture.h"

namespace {

using zkeltest::AddChain;
using zkeltest::ChainImages;
using zkeltest::Join;
using zkeltest::Straight;

class PointGridTest : public zkeltest::HostTest {};

// The partner the grid finds for the last point of `active`, or a null chain.
CChainEnd PartnerOfLast(CChainList& chains, CChainList::Record* active, const ChainImages& images, double radius = 6.0) {
  CPointGrid grid(chains, radius);
  CChainEnd partner;
  if (!grid.FindLinkCandidate(images.source, CChainEnd::Last(active), &partner)) return CChainEnd{};
  return partner;
}

TEST_F(PointGridTest, CellsCoverTheEndsOfOpenChains) {
  CChainList chains;
  CChainList::Record* line = AddChain(chains, Straight(10, 20, 1, 0, 101));
  CChainList::Record* ring = AddChain(chains, {{40, 30}, {41, 30}, {42, 31}, {41, 32}, {40, 31}});
  ring->payload.closed = 1;
  const CPointGrid grid(chains, 6.0);
  // Two chains: f = 1/4; the ends spread 100 across and 11 down.
  EXPECT_EQ(grid.GetCellWidth(), 25);
  EXPECT_EQ(grid.GetCellHeight(), 6);
  EXPECT_EQ(grid.GetOriginX(), 10);
  EXPECT_EQ(grid.GetOriginY(), 20);
  EXPECT_EQ(grid.GetColumns(), 7);
  EXPECT_EQ(grid.GetRows(), 5);
  EXPECT_EQ(grid.GetRadiusSquared(), 36.0);
  std::int64_t entries = 0;
  for (std::int64_t r = 0; r < grid.GetRows(); ++r) {
    for (std::int64_t c = 0; c < grid.GetColumns(); ++c) entries += grid.GetCell(r, c).GetSize();
  }
  EXPECT_EQ(entries, 2);  // the closed chain is not entered
  ASSERT_EQ(grid.GetCell(1, 1).GetSize(), 1);
  EXPECT_EQ(grid.GetCell(1, 1)[0].record, line);
  EXPECT_EQ(grid.GetCell(1, 1)[0].pointIndex, 0);
  ASSERT_EQ(grid.GetCell(1, 5).GetSize(), 1);
  EXPECT_EQ(grid.GetCell(1, 5)[0].pointIndex, 100);
  EXPECT_EQ(grid.GetCell(1, 5).GetGrowStep(), CPointGrid::kCellGrowStep);
}

TEST_F(PointGridTest, WithoutEndsThereAreNoCellsAndNoPartner) {
  ChainImages images(20, 20);
  CChainList chains;
  CPointGrid empty(chains, 6.0);
  EXPECT_EQ(empty.GetRows(), 0);
  EXPECT_EQ(empty.GetColumns(), 0);
  chains.Append();  // a chain without points
  CPointGrid hollow(chains, 6.0);
  EXPECT_EQ(hollow.GetRows(), 0);
  CChainList other;
  CChainList::Record* lone = AddChain(other, Straight(2, 2, 1, 0, 4));
  CChainEnd partner;
  EXPECT_FALSE(hollow.FindLinkCandidate(images.source, CChainEnd::Last(lone), &partner));
  hollow.AddPoint(CChainEnd::Last(lone));  // nothing to enter it into
  EXPECT_EQ(hollow.GetRows(), 0);
}

TEST_F(PointGridTest, DistanceTests) {
  struct Case {
    std::int64_t dx;
    std::int64_t dy;
    std::int64_t activeCount;
    std::int64_t partnerCount;
    bool found;
  };
  const Case cases[] = {
      {1, 1, 3, 2, true},   // d2 = 2
      {2, 0, 3, 2, true},   // d2 = 4
      {2, 1, 3, 2, true},   // d2 = 5
      {2, 2, 3, 2, false},  // d2 = 8 needs a gap + 1 below both counts
      {2, 2, 4, 4, true},
      {6, 0, 8, 8, true},   // d2 = r^2
      {6, 0, 7, 8, false},
      {6, 1, 8, 8, false},  // beyond r
  };
  for (const Case& c : cases) {
    ChainImages images(40, 30);
    CChainList chains;
    CChainList::Record* active = AddChain(chains, Straight(10 - c.activeCount, 10, 1, 0, c.activeCount));
    CChainList::Record* partner = AddChain(chains, Straight(9 + c.dx, 10 + c.dy, 1, 0, c.partnerCount));
    const CChainEnd found = PartnerOfLast(chains, active, images);
    EXPECT_EQ(found.record == partner, c.found) << c.dx << "," << c.dy << " " << c.activeCount << "/" << c.partnerCount;
    if (c.found) {
      EXPECT_EQ(found.pointIndex, 0);
    }
  }
}

// An open loop whose last point (2, 0) faces its first point (4, 0) across one pixel.
zkeltest::PointList OpenLoop(std::int64_t width) {
  return Join({Straight(4, 0, 1, 0, width - 3), Straight(width, 1, -1, 0, width + 1), Straight(0, 0, 1, 0, 3)});
}

TEST_F(PointGridTest, OwnEndsLinkOnlyForChainsLongerThanTwiceTheRadius) {
  struct Case {
    std::int64_t width;  // 2 width + 1 points
    double radius;
    bool found;
  };
  for (const Case& c : {Case{5, 5.5, false}, Case{6, 5.5, true}, Case{6, 6.5, false}}) {
    ChainImages images(20, 20);
    CChainList chains;
    CChainList::Record* loop = AddChain(chains, OpenLoop(c.width));
    ASSERT_EQ(loop->payload.GetPointCount(), 2 * c.width + 1);
    const CChainEnd found = PartnerOfLast(chains, loop, images, c.radius);
    EXPECT_EQ(found.record == loop && found.pointIndex == 0, c.found) << c.width << " " << c.radius;
  }
}

TEST_F(PointGridTest, ContinuationMayTurnByAtMostAboutSixtyDegrees) {
  struct Case {
    std::int64_t dx;  // the partner's step from its first point
    std::int64_t dy;
    std::int64_t linkMode;
    bool found;
  };
  const Case cases[] = {{1, 0, 0, true},  {1, 1, 0, true},  {0, 1, 0, false},
                        {-1, 1, 0, false}, {0, 1, 1, true}, {-1, 1, 1, true}};
  for (const Case& c : cases) {
    ChainImages images(30, 30);
    images.source.stepY = c.linkMode;
    CChainList chains;
    CChainList::Record* active = AddChain(chains, Straight(2, 10, 1, 0, 5));
    CChainList::Record* partner = AddChain(chains, Straight(8, 10, c.dx, c.dy, 5));
    const CChainEnd found = PartnerOfLast(chains, active, images);
    EXPECT_EQ(found.record == partner && found.pointIndex == 0, c.found) << c.dx << "," << c.dy << " " << c.linkMode;
  }
}

TEST_F(PointGridTest, EndsMustShowTheSamePolarity) {
  struct Case {
    std::uint8_t activeCode;   // class 1 (192), 2 (64) or 3 (0) at the active end, which runs east
    std::uint8_t partnerCode;  // class 2 (64) at the partner's start
    bool found;
  };
  for (const Case& c : {Case{192, 64, false}, Case{64, 64, true}, Case{0, 64, true}}) {
    ChainImages images(30, 30);
    CChainList chains;
    CChainList::Record* active = AddChain(chains, Straight(2, 10, 1, 0, 5));
    CChainList::Record* partner = AddChain(chains, Straight(8, 10, 1, 0, 5));
    for (std::int64_t x = 2; x <= 6; ++x) images.SetCode(x, 10, c.activeCode);
    for (std::int64_t x = 8; x <= 12; ++x) images.SetCode(x, 10, c.partnerCode);
    EXPECT_EQ(PartnerOfLast(chains, active, images).record == partner, c.found) << int{c.activeCode};
  }
}

TEST_F(PointGridTest, EndPolarityClass) {
  struct Case {
    zkeltest::PointList points;
    bool last;  // the end: last point, else first
    int side;
    std::uint8_t code;  // every pixel's direction code
    int polarityClass;
  };
  const Case cases[] = {
      {{{10, 10}, {11, 10}, {12, 9}}, false, 0, 142, 3},  // expected code 142 at (-2, +1)
      {{{10, 10}, {11, 10}, {12, 9}}, false, 0, 14, 3},   // d = 128
      {{{10, 10}, {11, 10}, {12, 9}}, false, 0, 143, 2},
      {{{10, 10}, {11, 10}, {12, 9}}, false, 0, 141, 1},
      {{{10, 10}, {11, 10}, {12, 10}}, true, 0, 128, 3},  // d = -128
      {{{10, 10}, {11, 10}, {12, 10}}, true, 0, 192, 1},
      {{{10, 10}, {11, 10}, {12, 10}}, true, 1, 192, 2},  // into the chain: expected 128
      {{{10, 10}, {11, 11}}, true, 0, 224, 3},            // two points: 2 (p - o)
      {{{10, 10}, {11, 11}}, true, 1, 224, 3},            // 96, d = -128
      {{{10, 10}, {12, 10}, {14, 10}}, false, 0, 128, 3},  // rounded sub-pixel steps of 2
      {{{10, 10}, {12, 11}}, false, 1, 224, 3},            // 2 (o - p) = (4, 2), clamped to (2, 2)
      {{{10, 10}}, false, 0, 77, 3},                       // no direction
  };
  for (const Case& c : cases) {
    ChainImages images(30, 30, 100, c.code);
    CChainList chains;
    CChainList::Record* record = AddChain(chains, c.points);
    const CChainEnd end = c.last ? CChainEnd::Last(record) : CChainEnd::First(record);
    EXPECT_EQ(CPointGrid::EndPolarityClass(end, images.source, c.side), c.polarityClass)
        << c.points.size() << " points, code " << int{c.code} << ", side " << c.side;
  }
}

TEST_F(PointGridTest, ClosedChainsAreNeitherEnteredNorSearched) {
  ChainImages images(30, 30);
  CChainList chains;
  CChainList::Record* closed = AddChain(chains, Straight(2, 10, 1, 0, 5));
  closed->payload.closed = 1;
  CChainList::Record* open = AddChain(chains, Straight(8, 10, 1, 0, 5));
  CPointGrid grid(chains, 6.0);
  CChainEnd partner;
  EXPECT_FALSE(grid.FindLinkCandidate(images.source, CChainEnd::Last(closed), &partner));
  // The open chain's start looks back at the closed chain's last point: not there.
  images.source.stepY = 1;
  EXPECT_FALSE(grid.FindLinkCandidate(images.source, CChainEnd::First(open), &partner));
  grid.AddPoint(CChainEnd::Last(closed));
  EXPECT_FALSE(grid.FindLinkCandidate(images.source, CChainEnd::First(open), &partner));
}

TEST_F(PointGridTest, StrongestMidpointWins) {
  struct Case {
    std::uint16_t magnitudes[3];  // at the midpoints with the starts at (8, 10), (8, 12), (8, 8)
    int winner;                   // -1: none
  };
  const Case cases[] = {{{5, 9, 7}, 1}, {{7, 7, 3}, 0}, {{0, 4, 4}, 1}, {{0, 0, 0}, -1}};
  for (const Case& c : cases) {
    ChainImages images(30, 30, 0);
    CChainList chains;
    CChainList::Record* active = AddChain(chains, Straight(2, 10, 1, 0, 5));
    const std::int64_t starts[3] = {10, 12, 8};
    const std::int64_t midpoints[3] = {10, 11, 9};
    CChainList::Record* partners[3];
    for (int i = 0; i < 3; ++i) {
      partners[i] = AddChain(chains, Straight(8, starts[i], 1, 0, 5));
      images.SetMagnitude(7, midpoints[i], c.magnitudes[i]);
    }
    const CChainEnd found = PartnerOfLast(chains, active, images);
    EXPECT_EQ(found.record, c.winner < 0 ? nullptr : partners[c.winner]) << c.winner;
  }
}

TEST_F(PointGridTest, UsedEntriesAreSkipped) {
  ChainImages images(30, 30);
  CChainList chains;
  CChainList::Record* active = AddChain(chains, Straight(2, 10, 1, 0, 5));
  CChainList::Record* partner = AddChain(chains, Straight(8, 10, 1, 0, 5));
  CPointGrid grid(chains, 6.0);
  CChainEnd found;
  ASSERT_TRUE(grid.FindLinkCandidate(images.source, CChainEnd::Last(active), &found));
  grid.MarkUsed(CChainEnd::First(partner));
  EXPECT_FALSE(grid.FindLinkCandidate(images.source, CChainEnd::Last(active), &found));
  grid.AddPoint(CChainEnd::First(partner));  // entered again
  EXPECT_TRUE(grid.FindLinkCandidate(images.source, CChainEnd::Last(active), &found));
}

TEST_F(PointGridTest, EndsBeyondTheBuiltBoundsAreClampedIntoTheTable) {
  ChainImages images(300, 300);
  CChainList chains;
  AddChain(chains, Straight(10, 10, 1, 0, 5));
  CPointGrid grid(chains, 6.0);
  // Chains that come later, far beyond the bounds the grid measured, on either side.
  for (const std::int64_t origin : {200, -60}) {
    CChainList::Record* left = AddChain(chains, Straight(origin, origin, 1, 0, 5));
    CChainList::Record* right = AddChain(chains, Straight(origin + 6, origin, 1, 0, 5));
    for (CChainList::Record* record : {left, right}) {
      grid.AddPoint(CChainEnd::First(record));
      grid.AddPoint(CChainEnd::Last(record));
    }
    CChainEnd found;
    // Inside the image the midpoint has a magnitude; outside it reads 0 and nothing is chosen.
    EXPECT_EQ(grid.FindLinkCandidate(images.source, CChainEnd::Last(left), &found), origin > 0);
    if (origin > 0) {
      EXPECT_EQ(found.record, right);
    }
  }
}

}  // namespace
