/*
 * Checks how an image or an existing edge result becomes the point, chain and vertex tables that
 * the shape graph is built from. The first suite goes through the host: it makes an image or
 * hand-made chains, calls Prepare() with a setup and a deadline, and reads Tables(), with the edge
 * context created beforehand when an image is given. It also pins down ownership, since the source
 * works on a copy of a caller's edge result and gives up its own only through GetEdges(). The
 * second suite fills the tables by hand and checks the lookups on them, above all where a closed
 * chain wraps from its last point to its first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shape_test_doubles.h"
#include "simpleshape/finder/shape_deadline.h"
#include "simpleshape/finder/shape_edge_source.h"
#include "simpleshape/finder/shape_graph.h"
#include "simpleshape/shape_context_base.h"
#include "simpleshape/shape_object_factory.h"
#include "simpleshape/shape_search_setup.h"
#include "support/calibrations.h"
#include "support/edge_results.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/edges.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

using zor::ZorId;
using zor::ZorInt64;

constexpr double kOpen = CShapeSearchSetup::kOpen;
// Tells Prepare() that it is given an image; edge results go in with kEdgeResultTarget instead.
constexpr std::int64_t kImageTarget = 4;
constexpr ZorInt64 kPolarityAny = 0x11000000;

// A search setup whose boxes are open and whose graph limits suit circles of radius 27 to 33.
void OpenCircleSetup(CShapeSearchSetup& setup) {
  setup.ComputeTolerances(25.0, 27.0, 33.0);
  setup.polarityKind = kPolarityAny;
  setup.segmentsPerArcMin = 2;
  // The limit is a whole turn, 2 pi, so a chain that runs right round a circle stays within it.
  setup.accumulatedTurnMax = 6.283185307179586;
  setup.outerBox = CShapeBox{-kOpen, -kOpen, kOpen, kOpen};
  setup.innerBox = CShapeBox{};
  // Keeps the search mask out of play: MakeShapeSearchMask() makes none for an unbounded setup,
  // whatever its boxes are.
  setup.bounded = 0;
}

class ShapeEdgeSourceTest : public zkeltest::LeakCheckedHostTest {
 protected:
  void SetUp() override {
    LeakCheckedHostTest::SetUp();
    m_context.reset(static_cast<CShapeContextBase*>(CreateShapeObject(zor::kDefaultSystem, 0x10000, Z_DEFAULT, true)));
    m_deadline = std::make_unique<CShapeDeadline>(m_context.get());
    m_deadline->SetDeadline(CShapeDeadline::kNoTimeLimit);
  }
  // The deadline was built on the context's raw pointer, so it goes first. The base class comes
  // last, when the fixture's own host objects are already released; images and edge results are
  // freed by the test that made them.
  void TearDown() override {
    m_deadline.reset();
    m_context.reset();
    m_calibrations.Release();
    LeakCheckedHostTest::TearDown();
  }
  // An edge result of hand-made chains (no angle codes unless given).
  static ZorId MakeEdges(std::vector<zor::edge::ChainContents> chains, bool anglesSaved = true) {
    // The caller owns the returned edge result and must free it.
    const ZorId edges = zor::edge::AllocateResult(zor::kDefaultSystem);
    zor::edge::ResultContents contents;
    contents.anglesSaved = anglesSaved;
    contents.chains = std::move(chains);
    // EXPECT_TRUE, because the ASSERT macros return without a value and cannot be used in a
    // function that returns an id.
    EXPECT_TRUE(zor::edge::PutResultContents(edges, contents));
    return edges;
  }
  // Points start at (10, 20) and step by (1, 0.5); vertices are indices into them. Line(12, {0, 5,
  // 11}) ends at (21, 25.5) and has vertices at its first, sixth and last point.
  static zor::edge::ChainContents Line(int points, std::vector<ZorInt64> vertices, bool closed = false) {
    std::vector<double> xy;
    for (int i = 0; i < points; ++i) xy.insert(xy.end(), {10.0 + i, 20.0 + 0.5 * i});
    zor::edge::ChainContents chain = zkeltest::MakeChain(xy);
    chain.vertices = std::move(vertices);
    chain.closed = closed;
    return chain;
  }
  std::unique_ptr<CShapeContextBase> m_context;
  std::unique_ptr<CShapeDeadline> m_deadline;
  zkeltest::CalibrationSet m_calibrations;
};

TEST_F(ShapeEdgeSourceTest, AnEdgeResultWithoutAnglesIsRefusedWhilePolarityMatters) {
  const ZorId edges = MakeEdges({Line(12, {0, 5, 11})}, false);
  // Set explicitly so that the caller's value can be checked after Prepare(), on the path that
  // throws as well as on the one that succeeds.
  ASSERT_TRUE(zor::edge::Control(edges, zor::edge::kControlUnits, zor::edge::kUnitsByCalibration));
  CShapeSearchSetup setup;
  OpenCircleSetup(setup);
  {
    CShapeEdgeSource source;
    // The second argument says that polarity matters, and a polarity cannot be had without the
    // edgel angles this result lacks.
    source.SetSmoothness(50.0, true);
    EXPECT_EQ(shapetest::RaisedBy([&] { source.Prepare(0, edges, CShapeEdgeSource::kEdgeResultTarget, setup, *m_deadline); }),
              u"Invalid Edge result. Edgel angles should have been saved.");
    EXPECT_EQ(zor::edge::InquireControl(edges, zor::edge::kControlUnits), zor::edge::kUnitsByCalibration)
        << "the caller's units are put back";
  }
  {
    CShapeEdgeSource source;
    source.SetSmoothness(50.0, false);
    source.Prepare(0, edges, CShapeEdgeSource::kEdgeResultTarget, setup, *m_deadline);
    EXPECT_TRUE(source.IsCopied());
    EXPECT_NE(source.EdgeResult(), edges) << "the source reads its own copy";
    EXPECT_EQ(source.Tables().points.GetSize(), 12);
    EXPECT_EQ(source.Tables().vertices.GetSize(), 3);
    EXPECT_EQ(zor::edge::InquireControl(edges, zor::edge::kControlUnits), zor::edge::kUnitsByCalibration);
    // Only the copy is switched to pixel units; the caller's result keeps its own setting.
    EXPECT_EQ(zor::edge::InquireControl(source.EdgeResult(), zor::edge::kControlUnits), CShapeEdgeSource::kPixelMode);
  }
  // Both sources are gone by now, so this also shows that destroying a source leaves the caller's
  // chains in place.
  EXPECT_EQ(zkeltest::ResultInt(edges, zor::edge::kItemChainCount), 1) << "the caller's edge result stays";
  zor::edge::Free(edges);
}

TEST_F(ShapeEdgeSourceTest, DecreasingVertexIndicesMakeAClosedChainStartingAfterTheDecrease) {
  struct Case {
    const char* name;
    std::vector<ZorInt64> vertices;
    bool closed;
    std::vector<std::int64_t> tableVertices;
    bool closedAfter;
  };
  // The list is rotated to start just after its first decrease. In {5, 8, 11, 2} that is at 2,
  // giving {2, 5, 8, 11}; in {5, 1, 7, 2} it is at 1, giving {1, 7, 2, 5}, where the second
  // decrease stays inside the list. A decrease marks the chain as closed even if the edge result
  // calls it open.
  const Case cases[] = {
      {"Ascending", {0, 4, 8, 11}, false, {0, 4, 8, 11}, false},
      {"OneDecrease", {5, 8, 11, 2}, false, {2, 5, 8, 11}, true},
      {"TwoDecreases", {5, 1, 7, 2}, false, {1, 7, 2, 5}, true},
      {"ClosedAscending", {0, 6}, true, {0, 6}, true},
  };
  CShapeSearchSetup setup;
  OpenCircleSetup(setup);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The short chain in front gives the tested one offsets other than zero: its points start at 3
    // and its vertices at 2. The vertex values themselves stay relative to their chain, so they
    // are still expected as 0 to 11.
    const ZorId edges = MakeEdges({Line(3, {0, 2}), Line(12, c.vertices, c.closed)});
    {
      CShapeEdgeSource source;
      source.Prepare(0, edges, CShapeEdgeSource::kEdgeResultTarget, setup, *m_deadline);
      const CShapeChainTables& t = source.Tables();
      ASSERT_EQ(t.chains.GetSize(), 2);
      EXPECT_EQ(t.chains[1].firstPoint, 3);
      EXPECT_EQ(t.chains[1].closed != 0, c.closedAfter);
      ASSERT_EQ(t.chainVertices[1].firstVertex, 2);
      ASSERT_EQ(t.chainVertices[1].count, static_cast<std::int64_t>(c.tableVertices.size()));
      for (std::size_t j = 0; j < c.tableVertices.size(); ++j) {
        EXPECT_EQ(t.vertices[2 + static_cast<std::int64_t>(j)].point, c.tableVertices[j]) << j;
        EXPECT_EQ(t.vertices[2 + static_cast<std::int64_t>(j)].polarity, 0);
      }
    }
    zor::edge::Free(edges);
  }
}

TEST_F(ShapeEdgeSourceTest, SourcesLeaveNoHostObjectBehind) {
  CShapeSearchSetup setup;
  OpenCircleSetup(setup);
  // Extraction from an image needs this edge context; the tests that pass only an edge result can
  // give 0 for it.
  setup.CreateEdgeContext(m_context.get());
  const ZorId image = zkeltest::MakeEllipseImage(120, 100, {{60.0, 50.0, 30.0, 30.0}});
  {
    CShapeEdgeSource source;
    source.SetSmoothness(50.0, true);
    source.Prepare(setup.edgeContext, image, kImageTarget, setup, *m_deadline);
    EXPECT_GT(source.Tables().chains.GetSize(), 0);
  }
  const ZorId edges = MakeEdges({Line(12, {0, 5, 11})});
  {
    CShapeEdgeSource source;
    source.Prepare(setup.edgeContext, edges, CShapeEdgeSource::kEdgeResultTarget, setup, *m_deadline);
  }
  ZorId handed = 0;
  {
    CShapeEdgeSource source;
    source.Prepare(setup.edgeContext, image, kImageTarget, setup, *m_deadline);
    const CShapeSavedEdges* saved = source.GetEdges();
    // After GetEdges() the edge result belongs to the caller, so the id is carried out of the
    // scope, checked once the source is destroyed, and freed here.
    handed = saved->edgeResult;
    // The image has no calibration in this test, so there is no calibrated target to record.
    EXPECT_EQ(saved->calibratedTarget, 0);
  }
  EXPECT_GT(zkeltest::ResultInt(handed, zor::edge::kItemChainCount), 0) << "handed over: the source left it";
  zor::edge::Free(handed);
  {
    // Handing over the caller's edge result hands over a copy.
    CShapeEdgeSource source;
    source.Prepare(0, edges, CShapeEdgeSource::kEdgeResultTarget, setup, *m_deadline);
    const CShapeSavedEdges* saved = source.GetEdges();
    EXPECT_NE(saved->edgeResult, edges);
    handed = saved->edgeResult;
  }
  zor::edge::Free(handed);
  zor::edge::Free(edges);
  zor::FreeBuffer(image);
}

TEST_F(ShapeEdgeSourceTest, SearchMaskOnlyBelowThreeQuartersOfTheImage) {
  const ZorId image = zkeltest::MakeRectangleImage(100, 100, 0, 0, 1, 1);
  struct Case {
    const char* name;
    CShapeBox outer;
    CShapeBox inner;
    bool mask;
  };
  // Open sides are cut to the 100 x 100 image, and a mask is made only when the remaining area is
  // below 7500 pixels. 75 x 100 is exactly 7500 and gives none; 74 x 100 gives one. With an inner
  // box, 8000 - 10 x 60 = 7400 gives a mask, while 8000 - 10 x 49 = 7510 does not.
  const Case cases[] = {
      {"SeventyFive", {0.0, -kOpen, 75.0, kOpen}, {}, false},
      {"SeventyFour", {0.0, -kOpen, 74.0, kOpen}, {}, true},
      {"LessTheInnerBox", {-kOpen, -kOpen, 80.0, kOpen}, {10.0, 10.0, 20.0, 70.0}, true},
      {"InnerBoxTooSmall", {-kOpen, -kOpen, 80.0, kOpen}, {10.0, 10.0, 20.0, 59.0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CShapeSearchSetup setup;
    setup.bounded = 1;
    setup.outerBox = c.outer;
    setup.innerBox = c.inner;
    const ZorId mask = MakeShapeSearchMask(image, setup);
    EXPECT_EQ(mask != 0, c.mask);
    if (mask == 0) continue;
    std::uint8_t pixels[100 * 100];
    ASSERT_TRUE(zor::GetBuffer(mask, pixels, sizeof pixels));
    // Pixels are indexed as y * 100 + x, so this is (5, 50). A mask value of 0 leaves the pixel in
    // the search and 255 takes it out.
    EXPECT_EQ(pixels[50 * 100 + 5], 0) << "inside the region";
    EXPECT_EQ(pixels[50 * 100 + 95], 255) << "outside it";
    // Cases without an inner box leave it all zero, and then there is no excluded area to look at.
    if (c.inner.xMax != 0.0) {
      EXPECT_EQ(pixels[40 * 100 + 15], 255) << "inside the excluded box";
    }
    zor::FreeBuffer(mask);
  }
  CShapeSearchSetup unbounded;
  unbounded.outerBox = CShapeBox{0.0, 0.0, 10.0, 10.0};
  EXPECT_EQ(MakeShapeSearchMask(image, unbounded), 0) << "an unbounded setup makes none";
  zor::FreeBuffer(image);
}

TEST_F(ShapeEdgeSourceTest, TheMaskKeepsTheExtractionInsideTheRegion) {
  CShapeSearchSetup setup;
  OpenCircleSetup(setup);
  setup.CreateEdgeContext(m_context.get());
  const ZorId image = zkeltest::MakeEllipseImage(200, 100, {{50.0, 50.0, 25.0, 25.0}, {150.0, 50.0, 25.0, 25.0}});
  setup.bounded = 1;
  // The box covers 95 of 200 columns, well below three quarters, so a mask is made. The right disc
  // starts at x = 125, which means that one point of it in the tables would break the limit of 100
  // below.
  setup.outerBox = CShapeBox{0.0, 0.0, 95.0, 100.0};
  CShapeEdgeSource source;
  source.Prepare(setup.edgeContext, image, kImageTarget, setup, *m_deadline);
  ASSERT_GT(source.Tables().points.GetSize(), 0);
  EXPECT_LT(source.MaxXY().x, 100.0) << "the right disc lies under the mask";
  zor::FreeBuffer(image);
}

TEST_F(ShapeEdgeSourceTest, AMirroredCalibrationNegatesEverySegmentSign) {
  CShapeSearchSetup setup;
  OpenCircleSetup(setup);
  setup.CreateEdgeContext(m_context.get());
  const ZorId image = zkeltest::MakeEllipseImage(120, 100, {{60.0, 50.0, 30.0, 30.0}});
  std::vector<std::int64_t> plain;
  {
    CShapeEdgeSource source;
    source.SetSmoothness(50.0, true);
    source.Prepare(setup.edgeContext, image, kImageTarget, setup, *m_deadline);
    EXPECT_EQ(source.Orientation(), 1);
    for (const CShapeVertex& v : source.Tables().vertices) plain.push_back(v.polarity);
  }
  ASSERT_GT(plain.size(), 3u);
  // Guards the comparison further down: if every sign were 0, negating them would prove nothing.
  std::int64_t nonZero = 0;
  for (std::int64_t s : plain) nonZero += s != 0 ? 1 : 0;
  EXPECT_GT(nonZero, 0);

  // Maps x to 300 - x and keeps y. The disc from x = 30 to 90 lands on 210 to 270, which is why
  // the smallest x must exceed 200.
  const ZorId mirror = m_calibrations.Make(zor::AffineMap{-1.0, 0.0, 300.0, 0.0, 1.0, 0.0});
  ASSERT_TRUE(zor::AssociateCalibrationById(image, mirror));
  {
    CShapeEdgeSource source;
    source.SetSmoothness(50.0, true);
    source.Prepare(setup.edgeContext, image, kImageTarget, setup, *m_deadline);
    EXPECT_EQ(source.CoordinateMode(), CShapeEdgeSource::kWorldMode);
    EXPECT_EQ(source.CalibratedTarget(), image);
    EXPECT_EQ(source.Orientation(), -1);
    // An ASSERT, because the loop indexes both lists by the same i and would read past the end of
    // a shorter table.
    ASSERT_EQ(source.Tables().vertices.GetSize(), static_cast<std::int64_t>(plain.size()));
    for (std::size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(source.Tables().vertices[static_cast<std::int64_t>(i)].polarity, -plain[i]) << i;
    }
    EXPECT_GT(source.MinXY().x, 200.0) << "the points table keeps world units";
  }
  // Takes the calibration off the image before the image goes; the calibration itself is released
  // in TearDown().
  zor::AssociateCalibrationById(image, 0);
  zor::FreeBuffer(image);
}

TEST_F(ShapeEdgeSourceTest, ADiscGivesOneArcOfItsCircle) {
  CShapeSearchSetup setup;
  OpenCircleSetup(setup);
  setup.CreateEdgeContext(m_context.get());
  const ZorId image = zkeltest::MakeEllipseImage(160, 140, {{80.0, 70.0, 30.0, 30.0}});
  CShapeEdgeSource source;
  source.SetSmoothness(50.0, false);
  source.Prepare(setup.edgeContext, image, kImageTarget, setup, *m_deadline);
  CShapeGraph graph;
  graph.Build(source, setup, m_deadline.get());
  // One arc is expected for the whole outline, not one for each piece of the chain. The check must
  // stop the test on failure, since the next line takes element 0.
  ASSERT_EQ(graph.Arcs().GetSize(), 1);
  const CShapeArc& arc = graph.Arcs()[0];
  EXPECT_NEAR(arc.centreX, 80.0, 0.5);
  EXPECT_NEAR(arc.centreY, 70.0, 0.5);
  EXPECT_NEAR(arc.radius, 30.0, 0.5);
  zor::FreeBuffer(image);
}

TEST_F(ShapeEdgeSourceTest, TheExtractionsTimeOutThrowsTheTimeOut) {
  CShapeSearchSetup setup;
  OpenCircleSetup(setup);
  setup.CreateEdgeContext(m_context.get());
  const ZorId image = zkeltest::MakeEllipseImage(120, 100, {{60.0, 50.0, 30.0, 30.0}});
  // The clock is pinned before the deadline is set, so a limit of 0 ms falls exactly on the
  // current time and the extraction starts with nothing left.
  zor::testing::SetClock(10.0);
  m_deadline->SetDeadline(0.0);
  {
    CShapeEdgeSource source;
    EXPECT_THROW(source.Prepare(setup.edgeContext, image, kImageTarget, setup, *m_deadline),
                 CSimpleShapeAlgoTimeoutException);
    EXPECT_TRUE(m_deadline->IsAborted());
  }
  // Lets the clock run again, so the pinned time does not outlast this test.
  zor::testing::ReleaseClock();
  zor::FreeBuffer(image);
}

}  // namespace

namespace {

// Tables made by hand: one closed chain of 20 points with three vertices.
class ShapeEdgeTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CShapeChainTables& t = m_source.Tables();
    // The x of a point equals its index, so the tests can read from a coordinate which point was
    // picked; y repeats 0 to 4.
    for (int i = 0; i < 20; ++i) t.points.Append(CShapePoint{static_cast<double>(i), static_cast<double>(i % 5)});
    t.chains.Append(CShapeChain{0, 20, 1});
    t.chainVertices.Append(CShapeChainVertices{0, 3});
    // A vertex carries the sign of the segment that ends at it. Vertex 0 therefore holds the sign
    // of the closing segment, from point 8 round to point 0.
    t.vertices.Append(CShapeVertex{0, -1});
    t.vertices.Append(CShapeVertex{4, 1});
    t.vertices.Append(CShapeVertex{8, 1});
  }
  // On a closed chain p0 may be greater than p1; the segment then runs over the last point and on
  // from the first.
  static CShapeSegment Segment(std::int64_t p0, std::int64_t p1) {
    CShapeSegment s;
    s.chain = 0;
    s.startPoint = p0;
    s.endPoint = p1;
    return s;
  }
  CShapeEdgeSource m_source;
};

TEST_F(ShapeEdgeTablesTest, SegmentSignTakesTheVertexAtOrAfterThePoint) {
  struct Case {
    std::int64_t point;
    bool closed;
    std::int64_t vertex;
    std::int64_t sign;
  };
  // Vertices lie at points 0, 4 and 8. Point 3 goes on to the vertex at 4, and point 4 is that
  // vertex itself. Point 9 has no vertex after it: a closed chain wraps to vertex 0 with sign -1,
  // while an open one stays at the last vertex with sign 1.
  const Case cases[] = {{0, true, 0, -1}, {3, true, 1, 1}, {4, true, 1, 1},
                        {9, true, 0, -1}, {9, false, 2, 1}, {5, false, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    m_source.Tables().chains[0].closed = c.closed ? 1 : 0;
    m_source.SetSmoothness(50.0, true);
    EXPECT_EQ(m_source.VertexAt(0, c.point), c.vertex);
    EXPECT_EQ(m_source.SegmentSign(0, c.point), c.sign);
    m_source.SetSmoothness(50.0, false);
    EXPECT_EQ(m_source.SegmentSign(0, c.point), 0) << "polarity does not matter";
  }
}

TEST_F(ShapeEdgeTablesTest, SegmentPolarityFromTheMeanEdgeDirection) {
  struct Case {
    const char* name;
    double lowSum;
    std::int64_t lowCount;
    double highSum;
    std::int64_t highCount;
    CShapePoint end;
    std::int64_t sign;
  };
  // Each sum is the count times one angle code, so 64 * 3 over 3 points stands for code 64.
  // Reversing the segment flips the sign, and code 0 along the segment gives 0. In the last case
  // one point votes for 1 and three for -1, and the larger group wins. Empty groups must give 0
  // without dividing by their count.
  const Case cases[] = {
      {"LowCodesForward", 64.0 * 3, 3, 0.0, 0, {1.0, 0.0}, 1},
      {"LowCodesBackward", 64.0 * 3, 3, 0.0, 0, {-1.0, 0.0}, -1},
      {"HighCodesForward", 0.0, 0, 192.0 * 2, 2, {1.0, 0.0}, -1},
      {"AlongTheDirection", 0.0, 4, 0.0, 0, {1.0, 0.0}, 0},
      {"NoPoints", 0.0, 0, 0.0, 0, {1.0, 0.0}, 0},
      {"BothGroupsWeighed", 64.0, 1, 192.0 * 3, 3, {1.0, 0.0}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CShapeEdgeSource::SegmentPolarity(c.lowSum, c.lowCount, c.highSum, c.highCount, {0.0, 0.0}, c.end),
              c.sign);
  }
}

TEST_F(ShapeEdgeTablesTest, PointsOfSegmentsArcsAndMidPoints) {
  CGrowArray<CShapePointRef> list;
  m_source.CollectSegmentPoints(Segment(3, 6), list);
  // Both ends are included: points 3, 4, 5 and 6.
  ASSERT_EQ(list.GetSize(), 4);
  EXPECT_EQ(list[0].point->x, 3.0);
  EXPECT_EQ(list[3].point->x, 6.0);
  EXPECT_EQ(list[0].weight, 1.0);
  list.SetSize(0);
  m_source.CollectSegmentPoints(Segment(18, 1), list);
  ASSERT_EQ(list.GetSize(), 4) << "18, 19, 0, 1";
  EXPECT_EQ(list[2].point->x, 0.0);
  // The middle of 4 and 9 is 6.5 and is rounded down to point 6. In the next line the way from 16
  // to 4 is 8 steps through the wrap, and 4 steps on from 16 is point 0.
  EXPECT_EQ(m_source.MidPoint(0, 4, 9).x, 6.0);
  EXPECT_EQ(m_source.MidPoint(0, 16, 4).x, 0.0) << "halfway along the wrap";
  list.SetSize(0);
  m_source.AppendMidPoint(Segment(2, 6), list);
  EXPECT_EQ(list[0].point->x, 4.0);

  CShapeSegmentArray segments;
  segments.Append(Segment(0, 4));
  segments.Append(Segment(4, 8));
  segments[1].removed = 1;
  segments.Append(Segment(8, 10));
  CShapeArc arc;
  // A reference is the array's address plus an index, so the array has to outlive the arc.
  for (std::int64_t i = 0; i < 3; ++i) arc.segments.Append(CShapeSegmentRef{&segments, i});
  list.SetSize(0);
  EXPECT_EQ(m_source.CollectArcPoints(arc, list), 2) << "the removed segment is dropped";
  EXPECT_EQ(arc.segments.GetSize(), 2);
  // Points 0 to 4 and 8 to 10; the removed segment's points 5 to 7 are left out.
  EXPECT_EQ(list.GetSize(), 5 + 3);

  EXPECT_EQ(m_source.MaxXY().x, 19.0);
  EXPECT_EQ(m_source.MaxXY().y, 4.0);
  EXPECT_EQ(m_source.MinXY().y, 0.0);
  CShapeEdgeSource empty;
  // With no points the extremes stay at their starting values, the lowest double for the maximum
  // and the highest for the minimum, so callers must not take them for coordinates.
  EXPECT_EQ(empty.MaxXY().x, -1.7976931348623157e308);
  EXPECT_EQ(empty.MinXY().y, 1.7976931348623157e308);
  EXPECT_EQ(empty.MeanStep(5), 0.0);
  // Steps five apart: |dx| 5 each, |dy| 0 each (y repeats every five points).
  EXPECT_DOUBLE_EQ(m_source.MeanStep(5), 5.0);
}

TEST_F(ShapeEdgeTablesTest, CandidateEdgesSplitAWrappingSegmentInTwo) {
  struct Case {
    const char* name;
    std::int64_t p0, p1;
    std::vector<CShapeEdgeRange> ranges;
  };
  // A wrapping segment is cut at the chain's end: 15 to 4 becomes 15 to 19 and 0 to 4. A part that
  // would hold a single point, 19 alone or 0 alone, is dropped, which leaves one range.
  const Case cases[] = {
      {"Plain", 3, 8, {{0, 3, 8}}},
      {"Wrapping", 15, 4, {{0, 15, 19}, {0, 0, 4}}},
      {"FromTheLastPoint", 19, 4, {{0, 0, 4}}},
      {"ToTheFirstPoint", 15, 0, {{0, 15, 19}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CShapeSegmentArray segments;
    segments.Append(Segment(c.p0, c.p1));
    segments.Append(Segment(10, 12));  // of an arc another candidate owns
    CShapeArcArray arcs;
    arcs.SetSize(1);
    arcs[0].segments.Append(CShapeSegmentRef{&segments, 1});
    CShapeCandidateArray candidates;
    candidates.SetSize(2);
    // Both candidates refer to the same arc, so what is copied depends on which of them owns it at
    // the time.
    candidates[1].AddArcAt(0, &arcs);
    candidates[1].AssignOwner(1, &candidates);
    CShapeCandidate& candidate = candidates[0];
    candidate.arcs.Append(CShapeArcRef{&arcs, 0});
    candidate.AssignOwner(0, &candidates);  // takes the arc
    CGrowArray<CShapeEdgeRange> ranges;
    candidates[1].Release();
    m_source.CopyCandidateEdges(ranges, candidate);
    ASSERT_EQ(ranges.GetSize(), 1) << "the owned arc's segment";
    // The candidate still lists the arc but no longer owns it, so only the loose segment added
    // below may produce ranges.
    arcs[0].ClearOwner();
    ranges.SetSize(0);
    candidate.AddLooseSegment(CShapeSegmentRef{&segments, 0});
    m_source.CopyCandidateEdges(ranges, candidate);
    // CopyCandidateEdges() sets this grow step itself; the test never does.
    EXPECT_EQ(ranges.GetGrowStep(), 255);
    ASSERT_EQ(ranges.GetSize(), static_cast<std::int64_t>(c.ranges.size())) << "an arc it does not own gives none";
    for (std::size_t i = 0; i < c.ranges.size(); ++i) {
      EXPECT_EQ(ranges[static_cast<std::int64_t>(i)].chain, c.ranges[i].chain);
      EXPECT_EQ(ranges[static_cast<std::int64_t>(i)].firstPoint, c.ranges[i].firstPoint);
      EXPECT_EQ(ranges[static_cast<std::int64_t>(i)].lastPoint, c.ranges[i].lastPoint);
    }
  }
}

}  // namespace
