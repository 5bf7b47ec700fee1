/*
 * Runs the three ellipse passes in sequence on a small synthetic graph. EvaluateEllipseArcs fits,
 * ranks and sorts the arcs and drops those the judge refuses; GroupLinkedEllipseArcs then gives
 * arcs of one ellipse a common group number; BuildGroupedEllipseCandidates turns the groups into
 * candidates and a list of open ones. The passes share the fixture's graph, coverage, builder and
 * seeding record, so each depends on what the previous one left there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "simpleshape/finder/shape_coverage.h"
#include "simpleshape/finder/shape_edge_source.h"
#include "simpleshape/finder/shape_ellipse_candidate_builder.h"
#include "simpleshape/finder/shape_ellipse_fit.h"
#include "simpleshape/finder/shape_ellipse_passes.h"
#include "simpleshape/finder/shape_graph.h"
#include "simpleshape/shape_search_setup.h"

namespace {


struct Ellipse {
  double cx, cy, a, b, theta;
  CShapePoint At(double t) const {
    const double x = a * std::cos(t), y = b * std::sin(t);
    return CShapePoint{cx + x * std::cos(theta) - y * std::sin(theta), cy + x * std::sin(theta) + y * std::cos(theta)};
  }
};

// A judge of one or more models that takes the arcs its answer admits and counts the loads.
class CTestJudge : public CShapeEllipseArcJudge {
 public:
  std::int64_t ModelCount() const override { return models; }
  void LoadModel(std::int64_t model) override { loads.push_back(model); }
  // The arc and both measures are ignored, so a test controls the verdict through accepts alone.
  bool IsArcAcceptable(const CShapeArc&, double, double) override { return accepts; }

  std::int64_t models = 1;
  bool accepts = true;
  std::vector<std::int64_t> loads;
};

// Arcs on two ellipses (three on each, one chain per ellipse, a vertex every second point).
class ShapeEllipsePassesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Six arcs of 12 segments make 72 in total, well within the reserve.
    m_graph.Segments().Reserve(512);
    m_algorithm.SetShared(&m_coverage, &m_edges, 1.0);
    m_algorithm.SetFactors(0.25, 1.0);
    m_builder.Init(&m_coverage, &m_algorithm, nullptr);
    m_builder.SetRange(0.25, 0.5);
    m_builder.SetModel(1, 0.0, 40.0, 10.0);
    m_setup.ratioMin = 1.0;
    m_setup.ratioMax = CShapeSearchSetup::kOpen;
    m_setup.arcLengthMin = 4.0;
    m_setup.arcLengthMax = 1e9;
    for (const Ellipse& e : {Ellipse{60.0, 50.0, 30.0, 15.0, 0.4}, Ellipse{200.0, 60.0, 25.0, 10.0, -0.3}}) {
      // Each arc spans 1.2 radians, with gaps of 0.8, 0.8 and about 1.08 between neighbours, so an
      // ellipse is covered in three separate pieces.
      for (double from : {0.0, 2.0, 4.0}) AddArc(e, from, from + 1.2);
    }
  }
  void AddArc(const Ellipse& e, double t0, double t1) {
    CShapeChainTables& tables = m_edges.Tables();
    // Read before the append, this is the index of the chain about to be added. Each call adds its
    // own chain, so the six arcs lie on six chains.
    const std::int64_t chain = tables.chains.GetSize();
    const std::int64_t first = tables.points.GetSize();
    constexpr int kCount = 25;
    // Dividing by kCount - 1 includes both ends of the span. The product is already a double, so
    // the division does not truncate.
    for (int i = 0; i < kCount; ++i) tables.points.Append(e.At(t0 + (t1 - t0) * i / (kCount - 1)));
    tables.chains.Append(CShapeChain{first, kCount, 0});
    CShapeArcArray& arcs = m_graph.Arcs();
    arcs.SetSize(arcs.GetSize() + 1);
    // The reference is taken after the resize, which may move the elements.
    CShapeArc& arc = arcs[arcs.GetSize() - 1];
    arc.turnSign = 1;
    arc.polaritySign = 1;
    arc.rank = 0.5;
    CShapeSegmentArray& segments = m_graph.Segments();
    for (int k = 0; 2 * k + 2 < kCount; ++k) {
      CShapeSegment s(tables.points[first + 2 * k], tables.points[first + 2 * k + 2]);
      s.chain = chain;
      // Point numbers in a segment count from the start of its chain, whereas first is an index
      // into the shared point table. The 25 points give segments 0-2, 2-4 and so on up to 22-24.
      s.startPoint = 2 * k;
      s.endPoint = 2 * k + 2;
      s.polarity = 1;
      CShapeGraph::UpdateLength(s);
      segments.Append(s);
      arc.segments.Append(CShapeSegmentRef{&segments, segments.GetSize() - 1});
    }
  }

  // Members are destroyed in reverse order, so the algorithm and the builder go before the
  // coverage and edge source whose addresses they were given.
  CShapeEdgeSource m_edges;
  CShapeGraph m_graph;
  CShapeCoverage m_coverage;
  CShapeEllipseAlgorithm m_algorithm;
  CShapeEllipseCandidateBuilder m_builder;
  CShapeSearchSetup m_setup;
  CTestJudge m_judge;
  CShapeEllipseSeeding m_seeding;
  CShapeCandidateArray m_candidates;
  CGrowArray<CShapeCandidateRef> m_open;
};

TEST_F(ShapeEllipsePassesTest, ArcsOfTwoEllipsesMakeTwoCandidates) {
  m_judge.models = 2;
  EvaluateEllipseArcs(m_graph, m_algorithm, m_builder, m_judge, m_setup, nullptr);
  CShapeArcArray& arcs = m_graph.Arcs();
  ASSERT_EQ(arcs.GetSize(), 6);
  for (std::int64_t i = 0; i < arcs.GetSize(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(arcs[i].rank, 0.0);
    if (i > 0) {
      EXPECT_GE(arcs[i - 1].rank, arcs[i].rank) << "sorted by rank";
    }
    // The fitted radius is the major semi-axis, 30 or 25, which later identifies an arc's ellipse
    // after sorting has changed the order.
    EXPECT_TRUE(std::fabs(arcs[i].radius - 30.0) < 1e-6 || std::fabs(arcs[i].radius - 25.0) < 1e-6);
  }
  EXPECT_EQ(m_judge.loads, (std::vector<std::int64_t>(6, 0))) << "the first model takes every arc";

  GroupLinkedEllipseArcs(m_graph, m_builder, m_judge, m_seeding, nullptr);
  ASSERT_EQ(m_seeding.groups.GetSize(), 6);
  for (std::int64_t i = 0; i < 6; ++i) {
    for (std::int64_t j = 0; j < 6; ++j) {
      // The midpoint 27.5 separates the two radii. Comparing pairs tests the partition without
      // assuming particular group numbers.
      const bool sameEllipse = (arcs[i].radius > 27.5) == (arcs[j].radius > 27.5);
      EXPECT_EQ(m_seeding.groups[i] == m_seeding.groups[j], sameEllipse) << i << " " << j;
    }
  }
  EXPECT_EQ(m_seeding.ring.GetSize(), 0) << "emptied after each query";
  EXPECT_GE(m_seeding.ring.GetCapacity(), 32);

  BuildGroupedEllipseCandidates(m_graph, m_builder, m_coverage, m_seeding, 3, m_candidates, m_open, nullptr);
  ASSERT_EQ(m_open.GetSize(), 2);
  EXPECT_EQ(m_candidates.GetSize(), 3) << "one empty record at the end";
  EXPECT_EQ(m_candidates[m_candidates.GetSize() - 1].arcs.GetSize(), 0);
  for (const CShapeCandidateRef& ref : m_open) {
    const CShapeCandidate& c = ref.Get();
    EXPECT_EQ(c.arcs.GetSize(), 3);
    EXPECT_EQ(c.model, 3);
    // No other term has entered the score at this stage.
    EXPECT_EQ(c.score, c.coverage);
    EXPECT_GT(c.coverage, 0.5);
    for (const CShapeArcRef& arc : c.arcs) EXPECT_TRUE(c.Owns(arc.Get()));
  }
}

TEST_F(ShapeEllipsePassesTest, ArcsNoModelTakesAreDropped) {
  m_judge.accepts = false;
  m_judge.models = 2;
  // Marked before evaluation because the short arc must survive a judge that refuses everything.
  // The other five arcs each try both models, which makes ten loads, and this one adds a single
  // load.
  m_graph.Arcs()[4].isShort = 1;  // a short arc keeps its best rank
  EvaluateEllipseArcs(m_graph, m_algorithm, m_builder, m_judge, m_setup, nullptr);
  ASSERT_EQ(m_graph.Arcs().GetSize(), 1);
  EXPECT_GT(m_graph.Arcs()[0].rank, 0.0);
  EXPECT_EQ(m_judge.loads.size(), 2u * 5u + 1u) << "both models for the refused, the first for the short arc";

  // No arc left to seed: no group, one empty record, nothing open.
  m_graph.Arcs()[0].Reset();
  GroupLinkedEllipseArcs(m_graph, m_builder, m_judge, m_seeding, nullptr);
  EXPECT_EQ(m_seeding.groupCount, 0);
  BuildGroupedEllipseCandidates(m_graph, m_builder, m_coverage, m_seeding, 0, m_candidates, m_open, nullptr);
  EXPECT_EQ(m_candidates.GetSize(), 1);
  EXPECT_EQ(m_candidates[0].arcs.GetSize(), 0);
  EXPECT_EQ(m_open.GetSize(), 0);
}

}  // namespace
