// The circle finder engine's own rules: the promise, completion, separation, reachability and
// acceptance tests, the placement of the reference point, and a time-out that arrives in the
// middle of the passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "simpleshape/finder/shape_finder.h"
#include "simpleshape/shape_context_base.h"
#include "simpleshape/shape_occurrence.h"
#include "simpleshape/shape_result.h"
#include "support/host_fixture.h"
#include "support/shapes.h"
#include "zor/buffers.h"
#include "zor/objects.h"
#include "zor/testing.h"
#include "zorkel/zorkel.h"

namespace {

constexpr double kLargest = 1.7976931348623157e308;
constexpr double kDefaultValue = static_cast<double>(Z_DEFAULT);

// The engine with its thresholds and limits open to the test.
class CProbeFinder : public CSimpleShapeFinder {
 public:
  using CSimpleShapeFinder::CSimpleShapeFinder;
  using CSimpleShapeFinder::m_acceptedCounts;
  using CSimpleShapeFinder::m_coverage;
  using CSimpleShapeFinder::m_edges;
  using CSimpleShapeFinder::m_certaintyLevel;
  using CSimpleShapeFinder::m_contextNumber;
  using CSimpleShapeFinder::m_coverageMax;
  using CSimpleShapeFinder::m_currentModel;
  using CSimpleShapeFinder::m_fitScoreMin;
  using CSimpleShapeFinder::m_limits;
  using CSimpleShapeFinder::m_modelNumber;
  using CSimpleShapeFinder::m_separationScale;
  using CSimpleShapeFinder::m_separationX;
  using CSimpleShapeFinder::m_separationY;

  // Limits of a circle of radius 20 anywhere, radius 10 to 40, reference at the centre.
  void OpenLimits() {
    m_limits = CShapeModelLimits{};
    m_limits.xMax = m_limits.yMax = kLargest;
    m_limits.xMin = m_limits.yMin = -kLargest;
    m_limits.nominalRadius = 20.0;
    m_limits.radiusMax = 40.0;
    m_limits.radiusMin = 10.0;
    m_limits.ratioMax = m_limits.ratioMin = 1.0;
  }
};

CShapeCandidate Circle(double x, double y, double r, double coverage, double score) {
  CShapeCandidate c;
  c.alive = 1;
  c.centreX = x;
  c.centreY = y;
  c.radius = r;
  c.coverage = coverage;
  c.score = score;
  c.referenceX = x;
  c.referenceY = y;
  c.fitResidual = 0.1;
  return c;
}

class ShapeFinderTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    finder_.CreateStages();
    finder_.Algorithm()->SetFactors(0.25, 0.25);
    finder_.OpenLimits();
    finder_.m_acceptedCounts.SetSize(2);
    finder_.m_acceptedCounts.Fill(0);
  }
  CProbeFinder finder_{nullptr};
};

TEST_F(ShapeFinderTest, PromiseAndCompletionFollowTheLevelsAndTheCounts) {
  // The certainty level takes part in the promise test only up to 1.8 pi.
  struct Promise {
    double certainty, score;
    bool promising;
  };
  const Promise promises[] = {{0.9, 0.95, true}, {0.9, 0.85, false}, {10.0, 5.7, true}, {10.0, 5.6, false}};
  for (const Promise& p : promises) {
    finder_.m_certaintyLevel = p.certainty;
    EXPECT_EQ(finder_.IsPromising(Circle(50.0, 50.0, 20.0, 1.0, p.score)), p.promising)
        << p.certainty << " " << p.score;
  }

  // Completion by the context's number (over all models) and by the model's (the current one).
  struct Completion {
    std::int64_t contextNumber, modelNumber, count0, count1, current;
    bool complete;
  };
  const std::int64_t all = CSimpleShapeFinder::kAllOccurrences;
  const Completion completions[] = {
      {all, all, 5, 5, 0, false}, {3, all, 1, 2, 0, true},  {3, all, 1, 1, 1, false},
      {all, 2, 2, 0, 0, true},    {all, 2, 2, 0, 1, false}, {all, 2, 0, 1, 1, false},
  };
  for (const Completion& c : completions) {
    finder_.m_contextNumber = c.contextNumber;
    finder_.m_modelNumber = c.modelNumber;
    finder_.m_acceptedCounts[0] = c.count0;
    finder_.m_acceptedCounts[1] = c.count1;
    finder_.m_currentModel = c.current;
    EXPECT_EQ(finder_.IsSearchComplete(), c.complete) << c.contextNumber << " " << c.modelNumber;
  }
  finder_.m_certaintyLevel = 0.5;
  finder_.m_contextNumber = 1;
  finder_.m_acceptedCounts[0] = 1;
  EXPECT_FALSE(finder_.IsPromising(Circle(50.0, 50.0, 20.0, 1.0, 1.0))) << "nothing promises once complete";
}

TEST_F(ShapeFinderTest, SeparationsDecideWhetherTwoCirclesAreApart) {
  CShapeCandidateArray accepted(1);
  accepted[0] = Circle(50.0, 50.0, 20.0, 1.0, 1.0);
  finder_.Accepted().Append(CShapeCandidateRef{&accepted, 0});
  const CShapeCandidate same = Circle(50.0, 50.0, 20.0, 1.0, 0.9);

  // All off: one centre twice is two circles.
  finder_.m_separationX = finder_.m_separationY = finder_.m_separationScale = -9999.0;
  EXPECT_TRUE(finder_.IsSeparatedFromAccepted(same, 0.5));
  CShapeResult result(zor::kDefaultSystem, 0x10000);
  auto occurrence = std::make_unique<CShapeCircleOccurrence>(0, &result);
  CShapeOccurrenceInput in;
  in.centreX = in.pointX = 50.0;
  in.centreY = in.pointY = 50.0;
  in.radius = in.modelRadius = 20.0;
  in.modelWidth = in.modelHeight = 40.0;
  occurrence->Fill(in);
  result.AppendOccurrence(std::move(occurrence));
  EXPECT_TRUE(finder_.IsSeparatedFromResult(same, result));

  struct Case {
    double x, y, r;
    bool apart;
  };
  const Case cases[] = {
      {50.0, 50.0, 20.0, false}, {53.9, 46.1, 21.0, false}, {54.0, 50.0, 20.0, true},
      {50.0, 45.9, 20.0, true},  {50.0, 50.0, 22.0, true},  {50.0, 50.0, 18.1, true},
  };
  finder_.m_separationX = finder_.m_separationY = 4.0;
  finder_.m_separationScale = 1.1;
  for (const Case& c : cases) {
    const CShapeCandidate other = Circle(c.x, c.y, c.r, 1.0, 0.9);
    EXPECT_EQ(finder_.IsSeparatedFromAccepted(other, 0.5), c.apart) << c.x << " " << c.y << " " << c.r;
    EXPECT_EQ(finder_.IsSeparatedFromResult(other, result), c.apart) << c.x << " " << c.y << " " << c.r;
  }
  // Accepted candidates below the minimum score, or of another model, do not count.
  EXPECT_TRUE(finder_.IsSeparatedFromAccepted(same, 1.5));
  finder_.m_currentModel = 1;
  EXPECT_TRUE(finder_.IsSeparatedFromAccepted(same, 0.5));
  EXPECT_TRUE(finder_.IsSeparatedFromResult(same, result));
}

TEST_F(ShapeFinderTest, OpenLimitsReachEveryReferenceAndNeverTurnIt) {
  finder_.m_limits.referenceDistance = 10.0;
  finder_.m_limits.referenceDirectionX = 0.6;
  finder_.m_limits.referenceDirectionY = 0.8;
  for (double x : {-1e6, 0.0, 123.4, 1e9}) {
    EXPECT_TRUE(finder_.IsReferenceReachable(x, -x, 20.0, 1.0, 0.0, 0.0));
    CShapeCandidate c = Circle(x, -x, 40.0, 1.0, 1.0);
    c.angle = 0.25;
    finder_.PlaceReference(c);
    EXPECT_EQ(c.referenceX, x + 12.0);
    EXPECT_EQ(c.referenceY, -x + 16.0);
    EXPECT_EQ(c.angle, 0.25);
  }
}

TEST_F(ShapeFinderTest, ABoxLimitsTheCentreAndTurnsAReferenceThatFallsOutside) {
  // The reference point lies 10 to the right of the centre for the nominal radius 20; the box
  // takes x in (0, 100), y in (0, 100).
  CShapeModelLimits& l = finder_.m_limits;
  l.xMin = l.yMin = 0.0;
  l.xMax = l.yMax = 100.0;
  l.referenceDistance = 10.0;
  l.referenceDirectionX = 1.0;
  l.referenceDirectionY = 0.0;
  struct Reach {
    double x, y, r, t;
    bool reachable;
  };
  const Reach reaches[] = {
      {50.0, 50.0, 20.0, 0.0, true},   {-9.0, 50.0, 20.0, 0.0, true},   {-11.0, 50.0, 20.0, 0.0, false},
      {-11.0, 50.0, 20.0, 1.5, true},  {-11.0, 50.0, 24.0, 0.0, true},  {50.0, -10.5, 20.0, 0.0, false},
  };
  for (const Reach& r : reaches) {
    EXPECT_EQ(finder_.IsReferenceReachable(r.x, r.y, r.r, 1.0, 0.0, r.t), r.reachable) << r.x << " " << r.y;
  }

  CShapeCandidate inside = Circle(50.0, 50.0, 20.0, 1.0, 1.0);
  finder_.PlaceReference(inside);
  EXPECT_EQ(inside.referenceX, 60.0);
  EXPECT_EQ(inside.angle, 0.0);

  // Near the right side the reference turns about the centre onto the circle of radius 10, into
  // the box along the line from the centre towards the far corner (0, 0).
  CShapeCandidate edge = Circle(95.0, 90.0, 20.0, 1.0, 1.0);
  finder_.PlaceReference(edge);
  EXPECT_NEAR(std::hypot(edge.referenceX - 95.0, edge.referenceY - 90.0), 10.0, 1e-9);
  EXPECT_GT(edge.referenceX, 0.0);
  EXPECT_LT(edge.referenceX, 100.0);
  EXPECT_LT(edge.referenceY, 100.0);
  const double turned = std::atan2(edge.referenceY - 90.0, edge.referenceX - 95.0);
  EXPECT_NEAR(edge.angle, turned, 1e-12);
  EXPECT_NEAR(edge.referenceY - 90.0, 90.0 / 95.0 * (edge.referenceX - 95.0), 1e-9) << "on the line to (0, 0)";
  EXPECT_LT(edge.referenceX, 95.0);
}

TEST_F(ShapeFinderTest, ACandidateAboveTheCoverageMaximumFailsOnlyTheFinalTests) {
  finder_.m_coverageMax = 0.5;
  const CShapeCandidate over = Circle(50.0, 50.0, 20.0, 0.8, 0.8);
  const CShapeCandidate under = Circle(50.0, 50.0, 20.0, 0.4, 0.4);
  EXPECT_TRUE(finder_.IsCandidateAcceptable(over, 1.0, 1.0));
  EXPECT_TRUE(finder_.IsCandidateAcceptable(over, 1.0, 0.25));
  EXPECT_FALSE(finder_.IsCandidateAcceptable(over, 1.0, 0.0));
  EXPECT_TRUE(finder_.IsCandidateAcceptable(under, 1.0, 0.0));

  // The radius range with the tolerance twice over, and the fit score minimum.
  struct Case {
    double r, tolerance, fitScoreMin;
    bool acceptable;
  };
  const Case cases[] = {
      {9.0, 0.5, 0.0, true},    {9.0, 0.4, 0.0, false}, {41.0, 0.5, 0.0, true},
      {41.0, 0.4, 0.0, false},  {20.0, 0.0, 0.9, true}, {20.0, 0.0, 0.99, false},
  };
  for (const Case& c : cases) {
    finder_.m_fitScoreMin = c.fitScoreMin;
    EXPECT_EQ(finder_.IsCandidateAcceptable(Circle(50.0, 50.0, c.r, 0.4, 0.4), c.tolerance, 1.0), c.acceptable)
        << c.r << " " << c.tolerance << " " << c.fitScoreMin;
  }
}

// A finder whose clock jumps past the time limit at its first candidate test (in the settling
// pass, the first that tests candidates).
class CLateFinder : public CProbeFinder {
 public:
  using CProbeFinder::CProbeFinder;
  bool IsCandidateAcceptable(const CShapeCandidate& c, double tolerance, double factor) const noexcept override {
    if (!jumped) {
      jumped = true;
      zor::testing::AdvanceClock(10.0);
    }
    return CProbeFinder::IsCandidateAcceptable(c, tolerance, factor);
  }
  mutable bool jumped = false;
};

TEST_F(ShapeFinderTest, ATimeOutInTheSettlingPassKeepsOnlyVerifiedCandidates) {
  zkeltest::ShapeCanvas canvas(256, 256, 200.0);
  canvas.Disc(70.0, 70.0, 25.0, 40.0);
  canvas.Disc(180.0, 80.0, 30.0, 40.0);
  canvas.Disc(120.0, 180.0, 35.0, 40.0);
  const ZorId image = canvas.MakeImage();
  ZorId contextId = 0;
  ZkelAlloc(zor::kDefaultSystem, 0x10000, Z_DEFAULT, &contextId);
  ZkelDefineDouble(contextId, Z_CIRCLE, kDefaultValue, 30.0, kDefaultValue, kDefaultValue, kDefaultValue);
  ZkelControlDouble(contextId, Z_CONTEXT, Z_SEARCH_SCALE_RANGE, static_cast<double>(Z_ENABLE));
  ZkelControlDouble(contextId, 0, Z_NUMBER, static_cast<double>(Z_ALL));
  ZkelControlDouble(contextId, Z_CONTEXT, Z_TIMEOUT, 1000.0);
  ZkelPreprocess(contextId, Z_DEFAULT);
  ZorId resultId = 0;
  ZkelAllocResult(zor::kDefaultSystem, 0x10000, &resultId);
  auto* context = static_cast<CShapeContextBase*>(static_cast<CShapeObjectBase*>(zor::InquireObjectPointer(contextId)));
  auto* result = static_cast<CShapeResult*>(static_cast<CShapeObjectBase*>(zor::InquireObjectPointer(resultId)));
  ASSERT_NE(context, nullptr);
  ASSERT_NE(result, nullptr);

  zor::testing::SetClock(100.0);
  {
    CLateFinder finder(context);
    result->Reset();
    finder.StartFind(result, image, zor::kTypeImageBuffer);
    EXPECT_TRUE(finder.jumped);
    EXPECT_TRUE(result->IsTimedOut());
    // Every occurrence comes from an accepted candidate, done and current.
    for (std::int64_t i = 0; i < result->GetOccurrenceCount(); ++i) {
      const CShapeOccurrence* occurrence = result->OccurrenceAt(i);
      bool matched = false;
      for (const CShapeCandidateRef& ref : finder.Accepted()) {
        const CShapeCandidate& c = ref.Get();
        if (c.centreX == occurrence->CentreX() && c.centreY == occurrence->CentreY()) {
          matched = c.done != 0 && c.alive != 0;
        }
      }
      EXPECT_TRUE(matched) << "occurrence " << i;
    }
  }
  zor::testing::ReleaseClock();

  // Without the jump the same find finds the three discs and does not time out.
  {
    CProbeFinder finder(context);
    result->Reset();
    finder.StartFind(result, image, zor::kTypeImageBuffer);
    EXPECT_FALSE(result->IsTimedOut());
    EXPECT_EQ(result->GetOccurrenceCount(), 3);
  }
  ZkelFree(resultId);
  ZkelFree(contextId);
  zor::FreeBuffer(image);
}


// The first steps of a find, by hand: the target's edges, the graph and its ranked arcs.
class ShapeFinderGraphTest : public zkeltest::HostTest {
 protected:
  void Prepare(const zkeltest::ShapeCanvas& canvas, double radius) {
    image_ = canvas.MakeImage();
    const double d = kDefaultValue;
    ZkelAlloc(zor::kDefaultSystem, 0x10000, Z_DEFAULT, &contextId_);
    ZkelDefineDouble(contextId_, Z_CIRCLE, d, radius, d, d, d);
    ZkelControlDouble(contextId_, Z_CONTEXT, Z_SEARCH_SCALE_RANGE, static_cast<double>(Z_ENABLE));
    ZkelPreprocess(contextId_, Z_DEFAULT);
    context_ = static_cast<CShapeContextBase*>(static_cast<CShapeObjectBase*>(zor::InquireObjectPointer(contextId_)));
    finder_ = std::make_unique<CProbeFinder>(context_);
    CProbeFinder& f = *finder_;
    auto& setup = *static_cast<CShapeSearchSetup*>(context_->GetSearchSetup());
    f.Deadline().SetDeadline(-9999.0);
    f.CreateStages();
    f.m_edges.SetSmoothness(50.0, true);
    f.Builder()->Init(&f.m_coverage, f.Algorithm(), &f.Deadline());
    f.Algorithm()->SetShared(&f.m_coverage, &f.m_edges, setup.sagittaFraction);
    f.m_edges.Prepare(setup.edgeContext, image_, zor::kTypeImageBuffer, setup, f.Deadline());
    f.Graph().Build(f.m_edges, setup, &f.Deadline());
    f.EvaluateArcs(setup);
    f.LoadModelSettings(0, setup);
  }
  void TearDown() override {
    finder_.reset();
    ZkelFree(contextId_);
    zor::FreeBuffer(image_);
    HostTest::TearDown();
  }
  // The arcs of the graph that lie on the circle (centre within 2, radius within 2).
  std::vector<std::int64_t> ArcsOf(double x, double y, double r) {
    std::vector<std::int64_t> out;
    const CShapeArcArray& arcs = finder_->Graph().Arcs();
    for (std::int64_t i = 0; i < arcs.GetSize(); ++i) {
      const CShapeArc& a = arcs[i];
      if (a.rank > 0.0 && std::hypot(a.centreX - x, a.centreY - y) < 2.0 && std::fabs(a.radius - r) < 2.0) {
        out.push_back(i);
      }
    }
    return out;
  }
  // A candidate in the array made of the arcs, owning them all.
  CShapeCandidateRef Gather(CShapeCandidateArray& array, const std::vector<std::int64_t>& arcs) {
    const std::int64_t index = array.GetSize();
    array.AddCount(1);
    CShapeCandidate& c = array[index];
    c.AssignOwner(index, &array);
    CShapeArcArray* graphArcs = &finder_->Graph().Arcs();
    c.Start(arcs[0], graphArcs);
    for (std::size_t k = 1; k < arcs.size(); ++k) c.AddArcAt(arcs[k], graphArcs);
    c.AssignOwner(index, &array);
    return CShapeCandidateRef{&array, index};
  }

  ZorId image_ = 0;
  ZorId contextId_ = 0;
  CShapeContextBase* context_ = nullptr;
  std::unique_ptr<CProbeFinder> finder_;
};

// A disc cut into quarters by two bars of the background, and a whole disc of another size
// beside it, in image coordinates.
zkeltest::ShapeCanvas QuarteredDiscAndDisc() {
  zkeltest::ShapeCanvas canvas(320, 200, 200.0);
  canvas.Disc(90.5, 100.5, 40.0, 40.0);
  canvas.Occlude(86.5, 40.0, 94.5, 160.0);
  canvas.Occlude(30.0, 96.5, 150.0, 104.5);
  canvas.Disc(230.5, 100.5, 30.0, 40.0);
  return canvas;
}

TEST_F(ShapeFinderGraphTest, RegroupingMergesTheArcsOfOneCircleAndLeavesTheOthersApart) {
  Prepare(QuarteredDiscAndDisc(), 35.0);
  const std::vector<std::int64_t> quarters = ArcsOf(90.0, 100.0, 40.0);
  const std::vector<std::int64_t> other = ArcsOf(230.0, 100.0, 30.0);
  ASSERT_GE(quarters.size(), 3u);
  ASSERT_GE(other.size(), 1u);
  std::vector<std::int64_t> all = quarters;
  all.push_back(other[0]);
  CShapeCandidateArray candidates;
  const CShapeCandidateRef mixed = Gather(candidates, all);
  EXPECT_TRUE(finder_->Builder()->NeedsRegrouping(mixed.Get()));

  CShapeCandidateArray pieces;
  finder_->Builder()->RegroupArcs(mixed.Get(), pieces);
  ASSERT_EQ(pieces.GetSize(), static_cast<std::int64_t>(all.size())) << "one piece per arc first";
  // The pieces share the arcs out; the quarters come together (at least two in one piece), the
  // other circle's arc is never merged with them.
  std::int64_t dealt = 0;
  std::int64_t largestQuarterPiece = 0;
  for (const CShapeCandidate& piece : pieces) {
    if (piece.alive == 0) continue;
    dealt += piece.arcs.GetSize();
    bool hasOther = false;
    for (const CShapeArcRef& ref : piece.arcs) {
      EXPECT_TRUE(piece.Owns(ref.Get()));
      hasOther = hasOther || ref.index == other[0];
    }
    if (hasOther) {
      EXPECT_EQ(piece.arcs.GetSize(), 1) << "the other circle's arc stays alone";
    } else {
      largestQuarterPiece = std::max(largestQuarterPiece, piece.arcs.GetSize());
      EXPECT_NEAR(piece.radius, 40.0, 2.0);
    }
  }
  EXPECT_EQ(dealt, static_cast<std::int64_t>(all.size()));
  EXPECT_GE(largestQuarterPiece, 2);
}

TEST_F(ShapeFinderGraphTest, RegroupingStopsWhenTheTimeIsUp) {
  Prepare(QuarteredDiscAndDisc(), 35.0);
  const std::vector<std::int64_t> quarters = ArcsOf(90.0, 100.0, 40.0);
  ASSERT_GE(quarters.size(), 3u);
  CShapeCandidateArray candidates;
  const CShapeCandidateRef whole = Gather(candidates, quarters);
  finder_->Deadline().SetDeadline(0.0);
  CShapeCandidateArray pieces;
  EXPECT_THROW(finder_->Builder()->RegroupArcs(whole.Get(), pieces), CSimpleShapeAlgoTimeoutException)
      << "the first merge polls";
  EXPECT_TRUE(finder_->Deadline().IsAborted());

}

TEST_F(ShapeFinderGraphTest, AnExtensionRefitsAfterEachArcAndTakesEveryQuarterOfItsCircle) {
  Prepare(QuarteredDiscAndDisc(), 35.0);
  const std::vector<std::int64_t> quarters = ArcsOf(90.0, 100.0, 40.0);
  ASSERT_GE(quarters.size(), 3u);
  CShapeCandidateArray single;
  const CShapeCandidateRef one = Gather(single, {quarters[0]});
  CShapeCandidate& c = one.Get();
  finder_->Algorithm()->FitCandidate(c, false);
  ASSERT_NE(c.alive, 0);
  finder_->Builder()->UpdateTolerance(c);
  const double before = c.coverage;
  finder_->Builder()->ExtendCandidate(c, finder_->Graph());
  ASSERT_NE(c.alive, 0);
  // Each quarter taken makes the candidate refit and look again from its new circle, so that
  // quarters that the first circle could not reach join too; the other disc's arc never does.
  EXPECT_GE(c.arcs.GetSize(), static_cast<std::int64_t>(quarters.size()));
  for (const CShapeArcRef& ref : c.arcs) {
    const CShapeArc& arc = ref.Get();
    EXPECT_LT(std::hypot(arc.centreX - 90.0, arc.centreY - 100.0), std::hypot(arc.centreX - 230.0, arc.centreY - 100.0));
  }
  finder_->Algorithm()->FitCandidate(c, false);
  EXPECT_NEAR(c.radius, 40.0, 0.5);
  EXPECT_NEAR(c.centreX, 90.0, 0.5);
  EXPECT_NEAR(c.centreY, 100.0, 0.5);
  EXPECT_GT(c.coverage, before + 0.3);
}

}  // namespace
