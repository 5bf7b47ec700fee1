// Overlap removal of drawing chains: repeated cells, runs of free cells, the closed flags of the
// runs, numbering and nominal scale, and the sparse grid of large drawings.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "models/chain_overlap.h"
#include "matching/model_source.h"
#include "persistence/cad_entity_handlers.h"
#include "support/host_fixture.h"

namespace {

constexpr double kPi = 3.141592653589793;

// A chain of the points with their integer points, a code and a magnitude per point that tell
// the points apart.
CEdgeChain& AddChain(CChainList& chains, const std::vector<CPoint2D>& points, bool closed = false) {
  CEdgeChain& chain = chains.Append();
  for (const CPoint2D& p : points) {
    const std::int64_t i = chain.points.GetSize();
    chain.points.Append(p);
    chain.intPoints.Append(CChainIntPoint{RoundHalfAway(p.x), RoundHalfAway(p.y)});
    chain.directionCodes.Append(static_cast<std::uint8_t>(i));
    chain.magnitudes.Append(static_cast<std::uint16_t>(1000 + i));
  }
  chain.closed = closed ? 1 : 0;
  return chain;
}

// The points (x, y) for x = from..to.
std::vector<CPoint2D> Row(double from, double to, double y) {
  std::vector<CPoint2D> points;
  for (double x = from; x <= to; x += 1.0) points.push_back({x, y});
  return points;
}

std::vector<CPoint2D> Column(double x, double from, double to) {
  std::vector<CPoint2D> points;
  for (double y = from; y <= to; y += 1.0) points.push_back({x, y});
  return points;
}

std::vector<double> Xs(const CEdgeChain& chain) {
  std::vector<double> xs;
  for (const CPoint2D& p : chain.points) xs.push_back(p.x);
  return xs;
}

std::vector<double> Ys(const CEdgeChain& chain) {
  std::vector<double> ys;
  for (const CPoint2D& p : chain.points) ys.push_back(p.y);
  return ys;
}

std::vector<double> Values(double from, double to) {
  std::vector<double> values;
  for (double v = from; v <= to; v += 1.0) values.push_back(v);
  return values;
}

TEST(ChainOverlapTest, IdenticalLinesKeepTheFirst) {
  CChainList chains;
  AddChain(chains, Row(0, 20, 0));
  AddChain(chains, Row(0, 20, 0));
  RemoveChainOverlaps(chains, 1.0);
  ASSERT_EQ(chains.GetCount(), 1);
  EXPECT_EQ(Xs(chains.GetAt(0)), Values(0, 20));
  EXPECT_EQ(chains.GetAt(0).closed, 0);
  EXPECT_EQ(chains.GetAt(0).closedFixed, 1);
}

TEST(ChainOverlapTest, ALaterLineLosesTheHalfItRetraces) {
  CChainList chains;
  AddChain(chains, Row(0, 20, 0));
  AddChain(chains, Row(10, 30, 0));
  RemoveChainOverlaps(chains, 1.0);
  ASSERT_EQ(chains.GetCount(), 2);
  EXPECT_EQ(Xs(chains.GetAt(0)), Values(0, 20));
  const CEdgeChain& rest = chains.GetAt(1);
  EXPECT_EQ(Xs(rest), Values(21, 30));
  EXPECT_EQ(rest.closed, 0);
  // The run carries the codes, magnitudes and integer points of its points.
  EXPECT_EQ(rest.directionCodes[0], 11);
  EXPECT_EQ(rest.magnitudes[0], 1011);
  EXPECT_EQ(rest.intPoints[0].x, 21);
  EXPECT_EQ(rest.intPoints.GetSize(), 10);
}

TEST(ChainOverlapTest, ACrossingChainIsCutInTwo) {
  CChainList chains;
  AddChain(chains, Row(-10, 10, 0));
  AddChain(chains, Column(0, -10, 10));
  RemoveChainOverlaps(chains, 1.0);
  ASSERT_EQ(chains.GetCount(), 3);
  EXPECT_EQ(Ys(chains.GetAt(1)), Values(-10, -1));
  EXPECT_EQ(Ys(chains.GetAt(2)), Values(1, 10));
  EXPECT_EQ(chains.GetAt(1).closed, 0);
  EXPECT_EQ(chains.GetAt(2).closed, 0);
}

TEST(ChainOverlapTest, ASingleFreePointGivesNothingAndStaysFree) {
  CChainList chains;
  AddChain(chains, Row(0, 4, 0));
  AddChain(chains, Row(6, 10, 0));
  AddChain(chains, Row(0, 10, 0));              // only (5, 0) is free
  AddChain(chains, {{5, 0}, {5, 1}, {5, 2}});  // takes it afterwards
  RemoveChainOverlaps(chains, 1.0);
  ASSERT_EQ(chains.GetCount(), 3);
  EXPECT_EQ(Ys(chains.GetAt(2)), Values(0, 2));
}

TEST(ChainOverlapTest, RepeatedCellsAndTheClosingCellAreDropped) {
  CChainList chains;
  // Point 1 repeats point 0's cell; the last points fall back into it.
  AddChain(chains, {{0, 0}, {0.3, 0.2}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}, {0.2, 0.4}, {-0.3, 0.1}}, true);
  CEdgeChain& open = AddChain(chains, {{10, 0}, {11, 0}, {11.2, 0}, {12, 0}, {10.2, 0}});
  open.closed = 0;
  RemoveChainOverlaps(chains, 1.0);
  ASSERT_EQ(chains.GetCount(), 2);
  const CEdgeChain& closed = chains.GetAt(0);
  EXPECT_EQ(Xs(closed), (std::vector<double>{0, 1, 2, 2, 1, 0}));
  EXPECT_EQ(closed.closed, 1);
  EXPECT_EQ(closed.closedFixed, 1);
  EXPECT_EQ(closed.directionCodes[1], 2);  // the code of the point kept
  // An open chain keeps a last point in point 0's cell: a run takes its first cell only when it
  // ends.
  EXPECT_EQ(Xs(chains.GetAt(1)), (std::vector<double>{10, 11, 12, 10.2}));
}

TEST(ChainOverlapTest, GridCellsFollowTheSampleStep) {
  CChainList chains;
  // At a factor of 0.5 the cells are 2 pixels wide: 0 and 0.9 share a cell, as do 2 and 2.9.
  AddChain(chains, {{0, 0}, {0.9, 0}, {2, 0}, {2.9, 0}, {4, 0}});
  RemoveChainOverlaps(chains, 0.5);
  ASSERT_EQ(chains.GetCount(), 1);
  EXPECT_EQ(Xs(chains.GetAt(0)), (std::vector<double>{0, 2, 4}));
}

TEST(ChainOverlapTest, EmptyListsAndChainsWithoutPoints) {
  CChainList chains;
  RemoveChainOverlaps(chains, 1.0);
  EXPECT_TRUE(chains.IsEmpty());
  chains.Append();
  RemoveChainOverlaps(chains, 1.0);
  EXPECT_TRUE(chains.IsEmpty());
  chains.Append();
  AddChain(chains, Row(0, 5, 0));
  chains.Append();
  RemoveChainOverlaps(chains, 1.0);
  ASSERT_EQ(chains.GetCount(), 1);
  EXPECT_EQ(Xs(chains.GetAt(0)), Values(0, 5));
  EXPECT_EQ(chains.GetAt(0).chainIndex, 0);
}

TEST(ChainOverlapTest, RunsAreNumberedAndTakeTheFirstNominalScale) {
  CChainList chains;
  AddChain(chains, Row(-10, 10, 0)).nominalScale = 2.0;
  AddChain(chains, Column(0, -10, 10)).nominalScale = 3.0;
  AddChain(chains, Row(-10, 10, 5)).nominalScale = 4.0;
  RemoveChainOverlaps(chains, 1.0);
  ASSERT_EQ(chains.GetCount(), 5);
  std::int64_t index = 0;
  for (const CEdgeChain& chain : chains) {
    EXPECT_EQ(chain.chainIndex, index++);
    EXPECT_EQ(chain.nominalScale, 2.0);
  }
  // The current record is the last one, so later appends go to the end.
  EXPECT_EQ(chains.GetCurrent(), chains.GetLast());
  // The third chain crosses the column at (0, 5): its runs come after the column's.
  EXPECT_EQ(Ys(chains.GetAt(1)), Values(-10, -1));
  EXPECT_EQ(Ys(chains.GetAt(2)), Values(1, 10));
  EXPECT_EQ(Xs(chains.GetAt(3)), Values(-10, -1));
  EXPECT_EQ(Xs(chains.GetAt(4)), Values(1, 10));
}

class CSampler final : public CSyntheticModelSource {
 public:
  using CSyntheticModelSource::CSyntheticModelSource;
  std::unique_ptr<CModelSource> Clone() const override { return nullptr; }
  bool ExtractEdges() override { return true; }
  bool Generate(CChainList&, zor::ZorId) override { return false; }
};

class ChainOverlapGridTest : public zkeltest::HostTest {};

// A sampled circle alone stays one closed chain; crossed by an earlier line, its runs are open.
TEST_F(ChainOverlapGridTest, ClosedCircleStaysClosedUnlessCut) {
  CSampler sampler(zor::kDefaultSystem);
  CCadCircleHandler circle;
  circle.SetCircle({0, 0}, 100);
  CChainList chains;
  sampler.AppendEntityChains(chains, circle, nullptr, kShapePolarityAny);
  const std::int64_t sampled = chains.GetAt(0).GetPointCount();
  RemoveChainOverlaps(chains, 1.0);
  ASSERT_EQ(chains.GetCount(), 1);
  EXPECT_EQ(chains.GetAt(0).closed, 1);
  EXPECT_EQ(chains.GetAt(0).closedFixed, 1);
  EXPECT_GT(chains.GetAt(0).GetPointCount(), sampled - 80);

  chains.Clear();
  AddChain(chains, Row(-120, 120, 0));
  sampler.AppendEntityChains(chains, circle, nullptr, kShapePolarityAny);
  RemoveChainOverlaps(chains, 1.0);
  ASSERT_EQ(chains.GetCount(), 3);
  EXPECT_EQ(chains.GetAt(1).closed, 0);
  EXPECT_EQ(chains.GetAt(2).closed, 0);
  EXPECT_EQ(chains.GetAt(1).closedFixed, 1);
}

// Lines, arcs and a circle retraced by arcs and by a second circle: the sparse grid of a lowered
// limit cuts exactly as the dense grid.
TEST_F(ChainOverlapGridTest, SparseGridCutsAsTheDenseGrid) {
  auto drawing = [](CChainList& chains) {
    CSampler sampler(zor::kDefaultSystem);
    CCadCircleHandler circle;
    circle.SetCircle({50, 50}, 30);
    sampler.AppendEntityChains(chains, circle, nullptr, kShapePolarityAny);
    CCadArcHandler arc;
    arc.SetArc(30, {50, 50}, 0.25 * kPi, 1.5 * kPi);
    sampler.AppendEntityChains(chains, arc, nullptr, kShapePolarityAny);
    CCadLineHandler line;
    line.SetLine({0, 50}, {120, 50});
    sampler.AppendEntityChains(chains, line, nullptr, kShapePolarityAny);
    CCadLineHandler diagonal;
    diagonal.SetLine({10, 10}, {100, 95});
    sampler.AppendEntityChains(chains, diagonal, nullptr, kShapePolarityAny);
    CCadArcHandler other;
    other.SetArc(20, {80, 50}, -1.0, 2.0);
    sampler.AppendEntityChains(chains, other, nullptr, kShapePolarityAny);
    sampler.AppendEntityChains(chains, circle, nullptr, kShapePolarityAny);
  };
  CChainList dense;
  drawing(dense);
  CChainList sparse;
  drawing(sparse);
  RemoveChainOverlaps(dense, 1.0);
  RemoveChainOverlaps(sparse, 1.0, 16);
  EXPECT_GT(dense.GetCount(), 4);
  ASSERT_EQ(sparse.GetCount(), dense.GetCount());
  for (std::int64_t k = 0; k < dense.GetCount(); ++k) {
    const CEdgeChain& a = dense.GetAt(k);
    const CEdgeChain& b = sparse.GetAt(k);
    ASSERT_EQ(a.GetPointCount(), b.GetPointCount()) << k;
    EXPECT_EQ(a.closed, b.closed);
    EXPECT_EQ(a.chainIndex, b.chainIndex);
    for (std::int64_t i = 0; i < a.GetPointCount(); ++i) {
      EXPECT_EQ(a.points[i].x, b.points[i].x);
      EXPECT_EQ(a.points[i].y, b.points[i].y);
      EXPECT_EQ(a.directionCodes[i], b.directionCodes[i]);
    }
  }
}

// A box whose cell count overflows, and coordinates beyond the 64-bit cells, still cut.
TEST(ChainOverlapTest, FarApartPointsUseTheSparseGrid) {
  CChainList chains;
  AddChain(chains, {{-3e18, 0}, {3e18, 0}, {0, 3e18}});
  AddChain(chains, {{0, 3e18}, {0, -3e18}, {1e18, -3e18}});
  RemoveChainOverlaps(chains, 1.0);
  ASSERT_EQ(chains.GetCount(), 2);
  EXPECT_EQ(chains.GetAt(0).GetPointCount(), 3);
  EXPECT_EQ(Ys(chains.GetAt(1)), (std::vector<double>{-3e18, -3e18}));

  CChainList saturated;
  AddChain(saturated, {{1e300, 1e300}, {-1e300, -1e300}});
  RemoveChainOverlaps(saturated, 1.0);
  ASSERT_EQ(saturated.GetCount(), 1);
  EXPECT_EQ(saturated.GetAt(0).GetPointCount(), 2);
}

}  // namespace
