// The edge pose fitter: its parameter sets (the fine fit's run-all switch from the accuracy
// setting), the local target line of a chain, the coarse solve's rows, the position constraint of
// the reference point and the angle recovery's bound.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "find/candidate_fixture.h"
#include "matching/edge_segment.h"
#include "find/pose_fitter.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct CFitterColumn {
  std::uint32_t fitMode;
  std::int64_t maxIterations;
  double threshold;
  double tolerances[4];  // x, y, angle, scale
  std::int64_t correspondenceMode;
  std::uint8_t runAll;
};

// Compares a fitter's parameter fields with one expected set. The comparison is exact because the
// expected values are plain constants, and EXPECT rather than ASSERT lets one run list every field
// that differs.
void ExpectColumn(const CEdgePoseFitter& f, const CFitterColumn& c) {
  EXPECT_EQ(f.fitMode, c.fitMode);
  EXPECT_EQ(f.maxIterations, c.maxIterations);
  EXPECT_EQ(f.threshold, c.threshold);
  EXPECT_EQ(f.toleranceX, c.tolerances[0]);
  EXPECT_EQ(f.toleranceY, c.tolerances[1]);
  EXPECT_EQ(f.toleranceAngle, c.tolerances[2]);
  EXPECT_EQ(f.toleranceScale, c.tolerances[3]);
  EXPECT_EQ(f.correspondenceMode, c.correspondenceMode);
  EXPECT_EQ(f.runAllIterations, c.runAll);
}

// Builds the similarity that scales by s, turns by a and then translates by (tx, ty), written row
// by row. The model origin therefore maps straight to (tx, ty), which the reference tests rely on.
CMatrix PoseMatrix(double s, double a, double tx, double ty) {
  CMatrix m(3, 3);
  const double values[9] = {s * std::cos(a), -s * std::sin(a), tx, s * std::sin(a), s * std::cos(a), ty, 0, 0, 1};
  for (int k = 0; k < 9; ++k) m.Data()[k] = values[k];
  return m;
}

CPoint2D Apply(const CMatrix& m, CPoint2D p) {
  return CPoint2D{m.Row(0)[0] * p.x + m.Row(0)[1] * p.y + m.Row(0)[2],
                  m.Row(1)[0] * p.x + m.Row(1)[1] * p.y + m.Row(1)[2]};
}

// Gives each test a model added to the candidate fixture and builders for chains and fitters. The
// fitters get no owner, so the tests call the single steps (SolveWeightedStep, ConstrainReference)
// directly instead of running a whole fit.
class PoseFitterTest : public zkeltest::CandidateFixture {
 protected:
  void SetUp() override {
    zkeltest::CandidateFixture::SetUp();
    model = &AddModel();
  }

  // The caller keeps the chain alive: segments and the fitter's correspondence rows take the bare
  // pointer from get().
  std::unique_ptr<CEdgeChain> MakeChain(const std::vector<CPoint2D>& points, bool closed) {
    auto chain = std::make_unique<CEdgeChain>();
    for (const CPoint2D& p : points) chain->points.Append(p);
    chain->closed = closed ? 1 : 0;
    return chain;
  }

  // A fitter with a pose (scale s, angle a, translation t) and the given model points.
  std::unique_ptr<CEdgePoseFitter> MakeFitter(double s, double a, double tx, double ty,
                                              const std::vector<CPoint2D>& points) {
    auto fitter = std::make_unique<CEdgePoseFitter>(settings.get(), nullptr, model);
    fitter->SetFineFitParameters();
    fitter->scale = s;
    fitter->angle = a;
    fitter->x = tx;
    fitter->y = ty;
    // The matrix must describe the same pose as the four scalars above. ConstrainReference is
    // checked through both, so a fitter whose matrix disagreed with x, y, angle and scale would
    // start from two different poses.
    fitter->matrix = PoseMatrix(s, a, tx, ty);
    for (const CPoint2D& p : points) fitter->modelPoints.Append(p);
    return fitter;
  }

  zkeltest::CFindTestModel* model = nullptr;
};

// One fitter goes from its constructed values through the coarse set to the fine set. Each setter
// must overwrite what the other one changed: correspondenceMode, for example, goes from 0x40000000
// to 1 and has to come back.
TEST_F(PoseFitterTest, ParameterSets) {
  CEdgePoseFitter fitter(settings.get(), nullptr, nullptr);
  ExpectColumn(fitter, {0, 10, 0.1, {0.1, 0.1, 0.1, 0.01}, 0x40000000, 0});
  EXPECT_EQ(fitter.solverValue, -1.0);
  EXPECT_EQ(fitter.iteration, 0);
  EXPECT_EQ(fitter.aspect, 1.0);
  EXPECT_EQ(fitter.succeeded, 0);
  EXPECT_EQ(fitter.matrix.Size(), 0);
  EXPECT_TRUE(fitter.modelPoints.IsEmpty());

  fitter.SetCoarseFitParameters();
  ExpectColumn(fitter, {2, 15, 0.1, {0.5, 0.5, 0.003, 0.02}, 1, 0});
  fitter.SetFineFitParameters();
  ExpectColumn(fitter, {1, 10, 0.01, {0.02, 0.02, 0.001, 0.01}, 0x40000000, 0});
}

TEST_F(PoseFitterTest, OnlyHighAccuracyRunsEveryFineIteration) {
  struct Case {
    std::int64_t accuracy;
    std::uint8_t runAll;
  };
  const Case cases[] = {{2, 0}, {3, 1}, {1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accuracy);
    settings->SetAccuracy(c.accuracy);
    // A new fitter per case, built after the accuracy is set, so no switch value carries over from
    // the case before. Within the case with accuracy 3 the coarse call has to clear a switch that
    // the fine call has just set to 1.
    CEdgePoseFitter fitter(settings.get(), nullptr, nullptr);
    fitter.SetFineFitParameters();
    EXPECT_EQ(fitter.runAllIterations, c.runAll);
    // The coarse set never runs them all.
    fitter.SetCoarseFitParameters();
    EXPECT_EQ(fitter.runAllIterations, 0);
  }
}

// Without an owner FitPose reports failure, yet the pose handed in is already stored by then: x 3,
// angle 0.2 and scale 1.1 can be read back although succeeded stays 0.
TEST_F(PoseFitterTest, AFitterWithoutOwnerKeepsTheGivenPose) {
  CEdgePoseFitter fitter(settings.get(), nullptr, model);
  fitter.SetFineFitParameters();
  EXPECT_FALSE(fitter.FitPose(3.0, 4.0, 0.2, 1.1, 1.0, PoseMatrix(1.1, 0.2, 3.0, 4.0)));
  EXPECT_EQ(fitter.x, 3.0);
  EXPECT_EQ(fitter.angle, 0.2);
  EXPECT_EQ(fitter.scale, 1.1);
  EXPECT_EQ(fitter.succeeded, 0);
}

// A line is a x + b y + c = 0 with the unit normal (-dy, dx) / length of the chain's local
// direction. For the chord from (0, 2) to (4, 2) the direction is (4, 0), the normal (0, 1) and c
// = -2.
TEST_F(PoseFitterTest, LocalTargetLineTable) {
  const double r = 1.0 / std::sqrt(2.0);
  struct Case {
    const char* name;
    std::vector<CPoint2D> points;
    bool closed;
    std::int64_t i;
    std::int64_t h;
    CTargetLine expected;
  };
  const std::vector<CPoint2D> line{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}};
  const std::vector<CPoint2D> bent{{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 2}};
  const std::vector<CPoint2D> square{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  // Apart from the chord cases the line runs through point i itself, and the window gives just its
  // direction. At the square's start the neighbours (0, 2) and (2, 0) give the normal (r, r), and
  // c is 0 because the line passes through (0, 0); their chord would have c = -2r. With h = 7 on
  // five points the half-width becomes 2, and the line through (2, 0) has c = 2 / sqrt(5), where
  // the whole-chain chord has 0. When the steps cancel, the answer is a zero line instead of a
  // division by a zero length.
  const Case cases[] = {
      {"two points: the chord", {{0, 2}, {4, 2}}, false, 0, 1, {0.0, 1.0, -2.0}},
      {"whole chain: the chord", bent, false, 2, CEdgePoseFitter::kAllCorrespondences, {-2 / std::sqrt(20.0), 4 / std::sqrt(20.0), 0.0}},
      {"inside an open chain", line, false, 2, 1, {0.0, 1.0, -1.0}},
      {"open chain start: window moved in", line, false, 0, 1, {0.0, 1.0, -1.0}},
      {"open chain end: window moved in, line through the point", bent, false, 4, 1, {-r, r, std::sqrt(2.0)}},
      {"closed chain start: window wraps", square, true, 0, 1, {r, r, 0.0}},
      {"half-width limited to (m - 1) / 2", bent, false, 2, 7, {-1 / std::sqrt(5.0), 2 / std::sqrt(5.0), 2 / std::sqrt(5.0)}},
      {"cancelling sums", {{0, 0}, {1, 0}, {0, 0}}, false, 1, 1, {0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CEdgeChain> chain = MakeChain(c.points, c.closed);
    const CTargetLine got = CEdgePoseFitter::LocalTargetLine(*chain, c.i, c.h);
    EXPECT_NEAR(got.a, c.expected.a, 1e-12);
    EXPECT_NEAR(got.b, c.expected.b, 1e-12);
    EXPECT_NEAR(got.c, c.expected.c, 1e-12);
  }
}

// Sides in both directions are needed: a horizontal side fixes y alone and a vertical one x alone.
// Each target point lies on its own row's line, so the right translation brings every distance to
// zero and the error with it.
TEST_F(PoseFitterTest, WeightedSolveRowsAndTheirLines) {
  // A closed square target chain, one point per pixel; the model points are the target points
  // moved by (-0.3, 0.2), so that the solve finds the translation (0.3, -0.2).
  std::vector<CPoint2D> points;
  const CPoint2D corners[4] = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
  for (int k = 0; k < 4; ++k) {
    const CPoint2D a = corners[k];
    const CPoint2D b = corners[(k + 1) % 4];
    // j stops at 19, so each corner is added once, as the start of its side. Point 20 is thus the
    // corner (30, 10), and the closing step from the last point back to the first is one pixel
    // like the others.
    for (int j = 0; j < 20; ++j) points.push_back(CPoint2D{a.x + (b.x - a.x) * j / 20.0, a.y + (b.y - a.y) * j / 20.0});
  }
  std::unique_ptr<CEdgeChain> chain = MakeChain(points, true);
  CEdgeSegment segment(chain.get(), 0, 19, 0, 19);
  // The line y = 10, which is the first side itself. Rows that name the segment must take this
  // line as it stands, which the check of lineOffsets[1] shows.
  segment.lineA = 0.0;
  segment.lineB = 1.0;
  segment.lineC = -10.0;
  segment.maxDistance = 1.0;

  auto fitter = MakeFitter(1.0, 0.0, 0.0, 0.0, {});
  fitter->SetCoarseFitParameters();
  for (std::int64_t i = 0; i < 80; ++i) {
    // Two rows per chain point (the second copies the first); the first side's rows name its
    // segment.
    for (int k = 0; k < 2; ++k) {
      fitter->modelPoints.Append(CPoint2D{points[static_cast<std::size_t>(i)].x - 0.3, points[static_cast<std::size_t>(i)].y + 0.2});
      fitter->targetChains.Append(chain.get());
      fitter->targetSegments.Append(i < 20 ? &segment : nullptr);
      fitter->targetIndices.Append(i);
    }
  }
  // Wide limits around the expected scale 1 and angle 0, so that the solution is not cut off by a
  // range.
  CPoseFitRanges ranges;
  ranges.scaleMin = 0.5;
  ranges.scaleMax = 2.0;
  ranges.angleLo = -kPi;
  ranges.angleHi = kPi;
  const double error = fitter->SolveWeightedStep(ranges);
  // Row 2i + k belongs to chain point i, which makes 160 rows for 80 points. Rows 1 and 41 are
  // second copies, of points 0 and 20, so these checks cover the copied rows too.
  ASSERT_EQ(fitter->weights.GetSize(), 160);
  EXPECT_EQ(fitter->weights[0], 0.5);  // 1 / (d + 1)
  EXPECT_EQ(fitter->lineOffsets[1], -10.0);
  // Row 41 names no segment. Its weight corresponds to d = 2 in the same formula, against d = 1
  // for the rows of the segment, whose maxDistance is 1.
  EXPECT_EQ(fitter->weights[41], 1.0 / 3.0);
  const CTargetLine local = CEdgePoseFitter::LocalTargetLine(*chain, 20, 1);
  EXPECT_EQ(fitter->normalsX[41], local.a);
  EXPECT_EQ(fitter->normalsY[41], local.b);
  EXPECT_EQ(fitter->targetPoints[41].x, points[20].x);
  EXPECT_NEAR(error, 0.0, 1e-12);
  EXPECT_NEAR(fitter->x, 0.3, 1e-9);
  EXPECT_NEAR(fitter->y, -0.2, 1e-9);
  EXPECT_NEAR(fitter->scale, 1.0, 1e-12);
  EXPECT_NEAR(fitter->angle, 0.0, 1e-12);
}

// Puts the reference point on the model origin, so its image is the pose's translation and each
// test chooses by tx and ty whether it lies in the box. The base SetUp must run first because it
// creates the model.
class ConstrainReferenceTest : public PoseFitterTest {
 protected:
  void SetUp() override {
    PoseFitterTest::SetUp();
    model->SetReference(0.0, 0.0, 0.0);
    model->SetSearchPosition(10.0, 10.0);
    model->SetPositionDeltas(10.0, 19.0, 10.0, 10.0);  // x in [0, 29], y in [0, 20]
    model->SetAngleDeltas(0.1, 0.1);
  }
  // Computed anew at each call, so a test that changes the model's position or angle deltas must
  // do so before it asks for the ranges.
  CPoseFitRanges Ranges(const CEdgePoseFitter& fitter) const { return fitter.ComputeRanges(); }
};

TEST_F(ConstrainReferenceTest, AReferenceInsideTheBoxLeavesThePose) {
  auto fitter = MakeFitter(1.0, 0.05, 10.0, 10.0, {{-10.0, 0.0}});
  ASSERT_TRUE(fitter->ConstrainReference(Ranges(*fitter)));
  EXPECT_EQ(fitter->x, 10.0);
  EXPECT_EQ(fitter->y, 10.0);
  EXPECT_EQ(fitter->angle, 0.05);
  EXPECT_EQ(fitter->scale, 1.0);
}

// The reference image (30, 10) has to move to x = 29. With y unchanged, the cross product of the
// old and new directions from the pivot is dy * (30 - 29), positive when the pivot's image has the
// smaller y. The second model point provides that offset: about (-5, 0) alone the move would be a
// pure shrink without a turn.
TEST_F(ConstrainReferenceTest, OutsideTheBoxThePoseTurnsAboutThePivot) {
  // Inside the angle range the whole turn applies: the reference lands on the box edge.
  auto fitter = MakeFitter(1.0, 0.0, 30.0, 10.0, {{-5.0, 0.0}, {-10.0, -5.0}});
  ASSERT_TRUE(fitter->ConstrainReference(Ranges(*fitter)));
  const CPoint2D image = Apply(fitter->matrix, CPoint2D{0.0, 0.0});
  EXPECT_NEAR(image.x, 29.0, 1e-9);
  EXPECT_NEAR(image.y, 10.0, 1e-9);
  EXPECT_GT(fitter->angle, 0.0);
  // The stored x must be exactly the translation in the matrix, so both are updated together.
  EXPECT_EQ(fitter->x, image.x);
}

// The angle already sits at the upper limit 0.1 and the wanted turn is about +0.011, so none of it
// may be applied. What remains is the new direction projected onto the old one: f = d0.d1 / |d0|^2
// = 90.05 / 100, about 0.9005. The reference then stops near (29.01, 9.90), which is why the
// expected position comes from f and not from the box edge.
TEST_F(ConstrainReferenceTest, AtTheRangeEndTheAngleStaysAndTheScaleKeepsTheCosine) {
  const double a = 0.1;
  auto fitter = MakeFitter(1.0, a, 30.0, 10.0, {{-10.0, 0.0}});
  const CPoint2D t{30.0, 10.0};
  const CPoint2D q = Apply(fitter->matrix, CPoint2D{-10.0, 0.0});
  // The clamped point lies 1e-10 inside the edge. That shifts f by about 1e-11, more than the
  // 1e-12 allowed for the scale below, so the inset cannot be left out here.
  const CPoint2D moved{29.0 - 1e-10, 10.0};
  const double d0x = t.x - q.x, d0y = t.y - q.y, d1x = moved.x - q.x, d1y = moved.y - q.y;
  const double turn = std::atan2(d0x * d1y - d0y * d1x, d0x * d1x + d0y * d1y);
  const double f = std::fabs(std::cos(turn)) * std::hypot(d1x, d1y) / std::hypot(d0x, d0y);
  ASSERT_TRUE(fitter->ConstrainReference(Ranges(*fitter)));
  EXPECT_EQ(fitter->angle, a);
  EXPECT_NEAR(fitter->scale, f, 1e-12);
  EXPECT_NEAR(fitter->x, q.x + f * (t.x - q.x), 1e-9);
  EXPECT_NEAR(fitter->y, q.y + f * (t.y - q.y), 1e-9);
}

TEST_F(ConstrainReferenceTest, ARangeOfAWholeTurnTakesTheWholeTurnAcrossPi) {
  // The default deltas of half a turn each: every angle is in range, also past pi.
  model->SetAngleDeltas(kPi, kPi);
  const double a = kPi - 0.01;
  auto fitter = MakeFitter(1.0, a, -1.0, 10.0, {{-5.0, 0.0}, {-10.0, -5.0}});
  ASSERT_TRUE(fitter->ConstrainReference(Ranges(*fitter)));
  EXPECT_GT(fitter->angle, kPi);
  const CPoint2D image = Apply(fitter->matrix, CPoint2D{0.0, 0.0});
  EXPECT_NEAR(image.x, 0.0, 1e-9);
  EXPECT_NEAR(image.y, 10.0, 1e-9);
}

// The pivot is the reference point itself, so the distance between their images is zero and gives
// neither a direction to turn nor a length to scale by. The pose must stay as it was.
TEST_F(ConstrainReferenceTest, APivotOnTheReferenceImageAnswersFalse) {
  auto fitter = MakeFitter(1.0, 0.0, 30.0, 10.0, {{0.0, 0.0}});
  EXPECT_FALSE(fitter->ConstrainReference(Ranges(*fitter)));
  EXPECT_EQ(fitter->x, 30.0);
  EXPECT_EQ(fitter->angle, 0.0);
}

TEST_F(ConstrainReferenceTest, AnUnconvertibleCalibratedPointAnswersFalse) {
  // Pixels convert only over [0, 100] x [0, 100]; the box (target pixels) lies right of that, so
  // the clamped point does not convert back.
  zkeltest::CalibrationSet calibrations;
  const zor::ZorId calibration =
      calibrations.Make(zor::AffineMap{1.0, 0.0, 0.0, 0.0, 1.0, 0.0}, zor::PixelRectangle{0.0, 0.0, 100.0, 100.0});
  settings->SetCalibrationCarrier(calibration);
  settings->SetCalibratedPixelScale(1.0);
  settings->SetWorldOrigin(0.0, 0.0);
  model->SetSearchPosition(135.0, 50.0);
  model->SetPositionDeltas(15.0, 15.0, 50.0, 50.0);  // x in [120, 150]
  auto fitter = MakeFitter(1.0, 0.0, 50.0, 50.0, {{-10.0, 0.0}});
  EXPECT_FALSE(fitter->ConstrainReference(Ranges(*fitter)));
  // The failed call must leave the pose alone. The second half depends on this, since it uses the
  // same fitter again, still at x = 50, with a box over x in [75, 85].
  EXPECT_EQ(fitter->x, 50.0);
  // A box inside the convertible pixels moves the reference there.
  model->SetSearchPosition(80.0, 50.0);
  model->SetPositionDeltas(5.0, 5.0, 50.0, 50.0);
  ASSERT_TRUE(fitter->ConstrainReference(Ranges(*fitter)));
  EXPECT_NEAR(Apply(fitter->matrix, CPoint2D{0.0, 0.0}).x, 75.0, 1e-6);
  // The settings belong to the fixture and outlast the local calibration set, so the calibration
  // is detached before that set goes out of scope.
  settings->SetCalibrationCarrier(0);
}

}  // namespace
