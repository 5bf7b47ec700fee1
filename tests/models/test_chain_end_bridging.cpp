// Chain-end bridging: the joins that the two passes make (exact point lists), the refusals, the
// trims, the bridge line, and the image source's forwarding.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "matching/chain_end_bridging.h"
#include "models/chain_images.h"
#include "matching/point_grid.h"
#include "support/host_fixture.h"

namespace {

using zkeltest::AddChain;
using zkeltest::ChainImages;
using zkeltest::ChainsOf;
using zkeltest::IntPointsOf;
using zkeltest::Join;
using zkeltest::PointList;
using zkeltest::Straight;
using zkeltest::SubpixelPointsOf;

class ChainEndBridgingTest : public zkeltest::HostTest {};

std::int64_t TotalPoints(const CChainList& chains) {
  std::int64_t total = 0;
  for (const CEdgeChain& chain : chains) total += chain.GetPointCount();
  return total;
}

// A loop of 16 points from (5, 0) round to (2, 0): its ends are 3 pixels apart.
PointList GappedLoop() {
  return Join({Straight(5, 0, 1, 0, 2), Straight(6, 1, 0, 1, 2), Straight(6, 3, -1, 0, 7), Straight(0, 2, 0, -1, 2),
               Straight(0, 0, 1, 0, 3)});
}

// A chain that comes down x = 12 and ends in a curl before its last point (10, 10); `wide` puts
// the touching point (10, 11) one step beyond the trim window.
PointList CurlingChain(bool wide) {
  const PointList curl = wide ? PointList{{9, 12}, {8, 13}, {7, 14}, {6, 13}, {5, 12}, {6, 11}, {7, 10}, {8, 10},
                                          {9, 10}, {10, 10}}
                              : PointList{{9, 12}, {8, 13}, {7, 13}, {6, 12}, {6, 11}, {7, 10}, {8, 10}, {9, 10},
                                          {10, 10}};
  return Join({Straight(12, 20, 0, -1, 9), {{11, 11}, {10, 11}}, curl});
}

TEST_F(ChainEndBridgingTest, JoinsOfBothPasses) {
  struct Case {
    std::string name;
    std::vector<PointList> chains;
    std::vector<PointList> result;
    std::int64_t added;
  };
  const std::vector<Case> cases = {
      {"three pixels between facing ends",
       {Straight(0, 10, 1, 0, 6), Straight(9, 10, 1, 0, 6)},
       {Straight(0, 10, 1, 0, 15)},
       3},
      {"adjacent ends", {Straight(0, 10, 1, 0, 6), Straight(6, 10, 1, 0, 6)}, {Straight(0, 10, 1, 0, 12)}, 0},
      {"shared end point", {Straight(0, 10, 1, 0, 6), Straight(5, 10, 1, 0, 6)}, {Straight(0, 10, 1, 0, 11)}, -1},
      {"loop closes", {GappedLoop()}, {Join({GappedLoop(), {{3, 0}, {4, 0}}})}, 2},
      {"two-point chain as partner",
       {{{0, 10}, {1, 10}}, Straight(3, 10, 1, 0, 6)},
       {Straight(8, 10, -1, 0, 9)},
       1},
      {"two-point chains stay", {{{0, 10}, {1, 10}}, {{3, 10}, {4, 10}}}, {{{0, 10}, {1, 10}}, {{3, 10}, {4, 10}}}, 0},
      {"curl trimmed by 9, then 1",
       {CurlingChain(false), Straight(15, 10, 1, 0, 7)},
       {Join({Straight(12, 20, 0, -1, 9), {{11, 11}, {12, 10}, {13, 10}, {14, 10}}, Straight(15, 10, 1, 0, 7)})},
       -7},
      {"curl beyond the trim window",
       {CurlingChain(true), Straight(15, 10, 1, 0, 7)},
       {Join({CurlingChain(true), Straight(11, 10, 1, 0, 11)})},
       4},
  };
  for (const Case& c : cases) {
    ChainImages images(40, 30);
    CChainList chains;
    for (const PointList& points : c.chains) AddChain(chains, points);
    EXPECT_EQ(images.source.BridgeChainGaps(chains, 6.0, 10), c.added) << c.name;
    EXPECT_EQ(ChainsOf(chains), c.result) << c.name;
    for (const CEdgeChain& chain : chains) EXPECT_EQ(SubpixelPointsOf(chain), IntPointsOf(chain)) << c.name;
  }
}

TEST_F(ChainEndBridgingTest, ClosedLoopLeavesTheGrid) {
  ChainImages images(40, 30);
  CChainList chains;
  CChainList::Record* loop = AddChain(chains, GappedLoop());
  loop->payload.chainIndex = 0;
  CPointGrid grid(chains, 6.0);
  CBridgeRecords records(1);
  CGrowArray<CChainIntPoint> line;
  CChainBridging work{images.source, chains, grid, records, line, 10};
  CChainEnd partner;
  ASSERT_TRUE(grid.FindLinkCandidate(images.source, CChainEnd::Last(loop), &partner));
  EXPECT_EQ(partner.record, loop);
  EXPECT_EQ(partner.pointIndex, 0);
  bool joined = false;
  EXPECT_EQ(JoinChainEnds(work, CChainEnd::Last(loop), partner, true, &joined), 2);
  EXPECT_TRUE(joined);
  EXPECT_EQ(loop->payload.closed, 1);
  for (std::int64_t r = 0; r < grid.GetRows(); ++r) {
    for (std::int64_t col = 0; col < grid.GetColumns(); ++col) {
      for (const CChainEnd& entry : grid.GetCell(r, col)) EXPECT_EQ(entry.used, 1);
    }
  }
  // The first pass records the bridge pixels at the chain.
  ASSERT_EQ(records[0].GetSize(), 2);
  EXPECT_EQ(records[0][0].x, 3.0);
  EXPECT_EQ(records[0][1].x, 4.0);
}

TEST_F(ChainEndBridgingTest, RefusedJoinsChangeNothing) {
  struct Case {
    std::string name;
    PointList active;
    bool firstPass;
    int recordOf;  // the chain whose record holds the pixel: -1 none, 0 the active, 1 the partner
    CPoint2D recorded;
    bool joined;
    std::int64_t added;
  };
  const PointList hook = {{17, 10}, {17, 11}, {16, 12}, {15, 11}, {15, 10}};  // first point on the bridge
  const PointList straight = Straight(10, 10, 1, 0, 6);
  const Case cases[] = {
      {"through the own other end", hook, true, -1, {0, 0}, false, 0},
      // The hook's tail touches the bridge twice: it keeps (17, 10), (17, 11), then (18, 10).
      {"own other end, second pass", hook, false, -1, {0, 0}, true, -2},
      {"over the active chain's bridge", straight, false, 0, {17, 10}, false, 0},
      {"over the partner's bridge", straight, false, 1, {17, 10}, false, 0},
      {"beside a recorded pixel", straight, false, 0, {17, 11}, true, 3},
      {"records do not bind the first pass", straight, true, 0, {17, 10}, true, 3},
  };
  for (const Case& c : cases) {
    ChainImages images(40, 30);
    CChainList chains;
    CChainList::Record* active = AddChain(chains, c.active);
    CChainList::Record* partner = AddChain(chains, Straight(19, 10, 1, 0, 5));
    active->payload.chainIndex = 0;
    partner->payload.chainIndex = 1;
    CPointGrid grid(chains, 6.0);
    CBridgeRecords records(2);
    if (c.recordOf >= 0) records[c.recordOf].Append(c.recorded);
    CGrowArray<CChainIntPoint> line;
    CChainBridging work{images.source, chains, grid, records, line, 10};
    const std::vector<PointList> before = ChainsOf(chains);
    bool joined = !c.joined;
    const std::int64_t added =
        JoinChainEnds(work, CChainEnd::Last(active), CChainEnd::First(partner), c.firstPass, &joined);
    EXPECT_EQ(joined, c.joined) << c.name;
    EXPECT_EQ(added, c.added) << c.name;
    EXPECT_EQ(chains.GetCount(), c.joined ? 1 : 2) << c.name;
    if (!c.joined) {
      EXPECT_EQ(ChainsOf(chains), before) << c.name;
      EXPECT_EQ(records[1].GetSize() + records[0].GetSize(), c.recordOf >= 0 ? 1 : 0) << c.name;
      for (std::int64_t r = 0; r < grid.GetRows(); ++r) {
        for (std::int64_t col = 0; col < grid.GetColumns(); ++col) {
          for (const CChainEnd& entry : grid.GetCell(r, col)) EXPECT_EQ(entry.used, 0) << c.name;
        }
      }
    }
  }
}

TEST_F(ChainEndBridgingTest, BridgeLine) {
  struct Case {
    CChainIntPoint p;
    CChainIntPoint q;
    PointList pixels;
  };
  const Case cases[] = {
      {{0, 0}, {4, 0}, {{1, 0}, {2, 0}, {3, 0}}},
      {{0, 0}, {3, -1}, {{1, 0}, {2, 0}}},
      {{0, 0}, {-2, 5}, {{0, 1}, {0, 2}, {-1, 3}, {-1, 4}}},
      {{5, 5}, {2, 2}, {{4, 4}, {3, 3}}},
      {{0, 0}, {1, 1}, {}},
      {{7, 3}, {7, 3}, {}},
  };
  CGrowArray<CChainIntPoint> line;
  line.SetGrowStep(6);
  for (const Case& c : cases) {
    DrawBridgeLine(c.p, c.q, line);
    PointList pixels;
    for (const CChainIntPoint& pixel : line) pixels.emplace_back(pixel.x, pixel.y);
    EXPECT_EQ(pixels, c.pixels) << c.p.x << "," << c.p.y << " to " << c.q.x << "," << c.q.y;
  }
  EXPECT_EQ(line.GetCapacity(), 6);  // an empty line keeps its storage for the next bridge
}

TEST_F(ChainEndBridgingTest, SourceForwardsAndBadInputIsHarmless) {
  // A source without images reads magnitude 0 everywhere: no partner is ever chosen.
  CImageModelSource blind(0x7F000003, 1);
  CChainList chains;
  AddChain(chains, Straight(0, 10, 1, 0, 6));
  chains.Append();  // a chain without points
  AddChain(chains, Straight(9, 10, 1, 0, 6));
  EXPECT_EQ(blind.BridgeChainGaps(chains, 6.0, 10), 0);
  EXPECT_EQ(chains.GetCount(), 3);
  EXPECT_EQ(blind.bridgeLines.GetGrowStep(), 6);
  CChainList none;
  EXPECT_EQ(blind.BridgeChainGaps(none, 6.0, 10), 0);

  // Rounded sub-pixel positions with steps of 2, ends on and beyond the image border: the count
  // change is the change of the points, and nothing outside a chain or an image is read.
  ChainImages images(30, 30);
  CChainList rough;
  for (const PointList& points :
       {PointList{{0, 0}, {2, 1}, {4, 2}, {6, 2}}, PointList{{8, 3}, {10, 4}, {12, 4}, {14, 6}},
        PointList{{16, 6}, {18, 8}, {20, 8}}, PointList{{29, 29}, {31, 29}, {33, 30}, {35, 31}},
        PointList{{27, 29}, {25, 29}, {23, 28}}, PointList{{-3, 0}, {-1, 0}, {1, 2}, {3, 4}}}) {
    AddChain(rough, points);
  }
  const std::int64_t before = TotalPoints(rough);
  const std::int64_t added = images.source.BridgeChainGaps(rough, 6.0, 10);
  EXPECT_EQ(TotalPoints(rough), before + added);
  EXPECT_LT(rough.GetCount(), 6);  // some of them did join
}

}  // namespace
