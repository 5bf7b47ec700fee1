// The circle pose fitter: its samples and their direction codes, the expected codes of a reverse
// foreground, the scale test's slack, the fit of a target ring from 2 px off (also at a fixed
// scale other than 1), and the placement of the reference point in its box and the angle in its
// range.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "find/fit_step_fixture.h"
#include "find/pose_fitter.h"
#include "models/synthetic_models.h"
#include "support/calibrations.h"

namespace {

// Drives a circle pose fitter step by step and reads its fields directly after each step. The
// fixture keeps one circle model and one current fitter. MakeFitter redefines the circle and
// rebuilds the fitter on it, and a test then picks coarse or fine parameters before it samples or
// fits. Tests of a complete fit add a synthetic ring and pass the evaluator as owner, while the
// others run without an owner. The placement tests skip fitting: they write the accepted circle by
// hand, set the limits on the model and call PlaceReference alone.
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

// Scale, then a turn by a (the x axis towards y), then the shift, stored row by row. With a = 0
// the shift is simply where the model origin lands.
CMatrix Similarity(double s, double a, double tx, double ty) {
  CMatrix m(3, 3);
  const double values[9] = {s * std::cos(a), -s * std::sin(a), tx, s * std::sin(a), s * std::cos(a), ty, 0, 0, 1};
  for (int k = 0; k < 9; ++k) m.Data()[k] = values[k];
  return m;
}

// Reads the first two rows only and never divides by the third, so it holds only for matrices
// whose last row is 0, 0, 1.
CPoint2D Apply(const CMatrix& m, CPoint2D p) {
  return CPoint2D{m.Row(0)[0] * p.x + m.Row(0)[1] * p.y + m.Row(0)[2],
                  m.Row(1)[0] * p.x + m.Row(1)[1] * p.y + m.Row(1)[2]};
}

class CirclePoseFitterTest : public zkeltest::FitStepFixture {
 protected:
  void SetUp() override {
    zkeltest::FitStepFixture::SetUp();
    circle = std::make_unique<CGeoCircleModel>();
  }
  void TearDown() override {
    // The fitter was built on raw pointers to the circle and to the base fixture's settings and
    // evaluator, so it goes first and the base teardown runs last.
    fitter.reset();
    circle.reset();
    zkeltest::FitStepFixture::TearDown();
  }

  // Each call redefines the shared circle and destroys the previous fitter, so a reference from an
  // earlier call dangles. Without withOwner the fitter gets a null evaluator, and collecting
  // target points then yields none.
  CCirclePoseFitter& MakeFitter(std::int64_t foreground, double radius, bool withOwner = false) {
    circle->Define(foreground, radius);
    fitter = std::make_unique<CCirclePoseFitter>(settings.get(), withOwner ? evaluator.get() : nullptr, circle.get());
    return *fitter;
  }

  // A target ring, one point per pixel, and the evaluator over it with a pose of the same
  // polarity.
  void AddTargetRing(CPoint2D centre, double radius) {
    std::vector<CPoint2D> points;
    // Rounding up keeps neighbours no more than 1 px apart along the arc: radius 50 gives 315
    // points. The pieces then start at 0, 6, ... 312, and the last one, whose end 318 would pass
    // the final point, ends at point 0 and closes the ring.
    const auto n = static_cast<std::int64_t>(std::ceil(2.0 * kPi * radius));
    for (std::int64_t i = 0; i < n; ++i) {
      const double t = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(n);
      points.push_back(CPoint2D{centre.x + radius * std::cos(t), centre.y + radius * std::sin(t)});
    }
    CEdgeChain* chain = targetScene->AddChain(points, true);
    // Short straight pieces around the ring.
    for (std::int64_t i = 0; i < n; i += 6) targetScene->AddSegment(chain, i, i + 6 < n ? i + 6 : 0);
    targetScene->Build(8.0);
    StartPose(16.0, 16.0);
    pose->m_polarity = 0;
    evaluator->polarity = 0;
  }

  std::unique_ptr<CGeoCircleModel> circle;
  std::unique_ptr<CCirclePoseFitter> fitter;
};

TEST_F(CirclePoseFitterTest, SampleCountsAndCodes) {
  struct Case {
    double radius;
    std::int64_t coarse;
    std::int64_t fine;
  };
  // The counts agree with the circumference divided by 8 (coarse) or 4 (fine), truncated, and
  // never below 5. Radius 50 has a circumference of 314.16, hence 39 and 78; radius 6 has 37.7,
  // hence 4 raised to 5, and 9.
  const Case cases[] = {{50.0, 39, 78}, {6.0, 5, 9}, {1.0, 5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    CCirclePoseFitter& f = MakeFitter(256, c.radius);
    EXPECT_EQ(f.modelRadius, c.radius);
    f.SetCoarseFitParameters();
    EXPECT_EQ(f.sampleCount, c.coarse);
    EXPECT_EQ(f.maxIterations, 15);
    EXPECT_EQ(f.thresholdRadius, 0.5);
    f.SetFineFitParameters();
    EXPECT_EQ(f.sampleCount, c.fine);
    EXPECT_EQ(f.maxIterations, 10);
    EXPECT_EQ(f.thresholdX, 0.02);
    f.SampleModel();
    ASSERT_EQ(f.samplePoints.GetSize(), c.fine);
    double theta = 0.0;
    for (std::int64_t i = 0; i < c.fine; ++i) {
      // The code runs against the sample angle, with 256 steps to the turn. With 5 samples, sample
      // 1 lies at 72 degrees, so w is 288 degrees, or 204.8 steps, truncated to 204. Sample 0
      // gives w = -0.0, which is not below zero and stays code 0.
      double w = -theta;
      if (w < 0.0) w += 2.0 * kPi;
      EXPECT_EQ(f.sampleCodes[i], static_cast<std::uint8_t>(std::trunc(w * 40.74366543152521))) << i;
      EXPECT_NEAR(std::hypot(f.samplePoints[i].x, f.samplePoints[i].y), c.radius, 1e-12);
      // Theta is summed rather than computed as i times the step. The codes are truncated and
      // compared exactly, so a different rounding of theta could move a product that lies near a
      // whole number to the next code.
      theta += 2.0 * kPi / static_cast<double>(c.fine);
    }
  }
  // High accuracy runs the fine fit to its limit.
  settings->SetAccuracy(3);
  CCirclePoseFitter& f = MakeFitter(256, 10.0);
  f.SetFineFitParameters();
  EXPECT_EQ(f.runAllIterations, 1);
  f.SetCoarseFitParameters();
  EXPECT_EQ(f.runAllIterations, 0);
}

TEST_F(CirclePoseFitterTest, AReverseForegroundTurnsEveryExpectedCode) {
  std::vector<std::uint8_t> codes[2];
  const std::int64_t foregrounds[2] = {256, 0x80};
  for (int k = 0; k < 2; ++k) {
    CCirclePoseFitter& f = MakeFitter(foregrounds[k], 20.0);
    f.SetCoarseFitParameters();
    f.angle = 0.3;
    f.matrix = Similarity(1.0, 0.3, 50.0, 50.0);
    f.SampleModel();
    EXPECT_EQ(f.CollectTargetPoints(), 0);  // no owner: nothing answers
    // The expected codes are filled in for the search even though no point came back, which is why
    // they can be compared without a target.
    for (std::int64_t i = 0; i < f.sampleCount; ++i) codes[k].push_back(f.search.codes[i]);
  }
  ASSERT_EQ(codes[0].size(), codes[1].size());
  for (std::size_t i = 0; i < codes[0].size(); ++i) {
    EXPECT_EQ(codes[1][i], static_cast<std::uint8_t>((codes[0][i] + 128) & 255)) << i;
  }
  // The expected code: trunc(code + (2 pi - angle) x 256 / 2 pi), modulo 256.
  CCirclePoseFitter& f = MakeFitter(256, 20.0);
  f.SetCoarseFitParameters();
  f.SampleModel();
  // Angle 0.3 adds 243.78 steps. With 15 samples, for example, sample 3 has code 204: the sum
  // 447.78 is truncated to 447 and wraps to 191. The reverse foreground then expects 191 + 128 =
  // 319, wrapped to 63.
  const auto expected = static_cast<std::int64_t>(std::trunc(f.sampleCodes[3] + (2.0 * kPi - 0.3) * 40.74366543152521));
  EXPECT_EQ(codes[0][3], static_cast<std::uint8_t>(expected & 255));
}

TEST_F(CirclePoseFitterTest, TheScaleTestAllowsOneThousandthAtEachEnd) {
  CCirclePoseFitter& f = MakeFitter(256, 1.0);
  circle->SetScaleFactors(0.8, 1.25);
  // The lower factor is 1 / 1.001, so the slack is a ratio at both ends: the range 0.8 to 1.25
  // widens to about 0.7992 and 1.25125.
  const double low = 0.8 * 0.9990009990009991;
  const double high = 1.25 * 1.001;
  struct Case {
    double ratio;
    bool in;
  };
  // Both widened limits are themselves in range, and the next representable double outside each is
  // not, so the comparisons must be inclusive and use exactly these products.
  const Case cases[] = {{low, true}, {std::nextafter(low, 0.0), false}, {high, true},
                        {std::nextafter(high, 2.0), false}, {1.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    f.currentRadius = c.ratio;  // the model radius is 1
    EXPECT_EQ(f.IsScaleInRange(), c.in);
  }
}

TEST_F(CirclePoseFitterTest, ARingIsFittedFromTwoPixelsOff) {
  AddTargetRing(CPoint2D{100.0, 100.0}, 50.0);
  CCirclePoseFitter& f = MakeFitter(256, 50.0, true);
  for (const bool fine : {false, true}) {
    SCOPED_TRACE(fine ? "fine" : "coarse");
    if (fine) {
      f.SetFineFitParameters();
    } else {
      f.SetCoarseFitParameters();
    }
    // Both passes start again from (102, 100) and not from the circle accepted before, so the fine
    // fit has to remove the 2 px error by itself.
    ASSERT_TRUE(f.FitPose(102.0, 100.0, 0.0, 1.0, 1.0, Similarity(1.0, 0.0, 102.0, 100.0)));
    // Every sample must have found its target point; a fit from only part of the ring would fail
    // here.
    EXPECT_EQ(f.collectedPoints.GetSize(), f.sampleCount);
    EXPECT_NEAR(f.acceptedX, 100.0, 0.05);
    EXPECT_NEAR(f.acceptedY, 100.0, 0.05);
    EXPECT_NEAR(f.acceptedRadius, 50.0, 0.05);
    const CPoint2D centre = Apply(f.matrix, CPoint2D{0.0, 0.0});
    EXPECT_NEAR(centre.x, 100.0, 0.05);
    EXPECT_NEAR(f.scale, 1.0, 1e-3);
    EXPECT_EQ(f.aspect, 1.0);
    // The pose position is the reference point's image (the centre here).
    EXPECT_EQ(f.x, centre.x);
  }
}

TEST_F(CirclePoseFitterTest, AFixedScaleOtherThanOneIsAccepted) {
  AddTargetRing(CPoint2D{100.0, 100.0}, 75.0);
  CCirclePoseFitter& f = MakeFitter(256, 50.0, true);
  circle->SetNominalScale(1.5);
  // The factors are relative to the nominal scale: the ring's 75 over the model's 50 is 1.5, the
  // only scale allowed apart from the slack. Taken as absolute limits, 1.0 and 1.0 would refuse
  // it.
  circle->SetScaleFactors(1.0, 1.0);
  f.SetFineFitParameters();
  ASSERT_TRUE(f.FitPose(101.0, 100.0, 0.0, 1.5, 1.0, Similarity(1.5, 0.0, 101.0, 100.0)));
  EXPECT_NEAR(f.scale, 1.5, 1e-3);
  EXPECT_NEAR(f.acceptedX, 100.0, 0.05);
}

TEST_F(CirclePoseFitterTest, WithoutAnswersTheGivenPoseIsKept) {
  CCirclePoseFitter& f = MakeFitter(256, 50.0);
  f.SetCoarseFitParameters();
  circle->SetScaleFactors(0.9, 1.1);
  // Scale 3 is out of range and no step fits: nothing is accepted.
  const CMatrix start = Similarity(3.0, 0.2, 10.0, 20.0);
  // With no owner there are no points to fit, and the start scale 3 lies outside 0.9 to 1.1, so
  // the start pose cannot be accepted either. The call returns false, yet the pose fields still
  // hold the values passed in.
  EXPECT_FALSE(f.FitPose(10.0, 20.0, 0.2, 3.0, 1.0, start));
  EXPECT_EQ(f.x, 10.0);
  EXPECT_EQ(f.angle, 0.2);
  EXPECT_EQ(f.scale, 3.0);
  EXPECT_EQ(f.matrix.Row(0)[2], 10.0);
}

class PlaceReferenceTest : public CirclePoseFitterTest {
 protected:
  // A fitter whose accepted circle is centred at (50, 50) with the model radius 20.
  CCirclePoseFitter& Accepted(double angle, double radius = 20.0) {
    CCirclePoseFitter& f = MakeFitter(256, 20.0);
    f.acceptedX = 50.0;
    f.acceptedY = 50.0;
    f.acceptedRadius = radius;
    f.acceptedAngle = angle;
    return f;
  }
  // The search position is the box's lower corner, with no reach below it and the full width and
  // height above: Box(100, 120, 40, 60) sets position (100, 40) and upper deltas of 20.
  void Box(double x1, double x2, double y1, double y2) {
    circle->SetSearchPosition(x1, y1);
    circle->SetPositionDeltas(0.0, x2 - x1, 0.0, y2 - y1);
  }
};

TEST_F(PlaceReferenceTest, ARadiusOutsideTheScaleRangeGoesToTheNearerLimit) {
  const struct {
    double radius;
    // Over the model radius 20, 60 is scale 3 and is cut to 2, giving 40; 5 is scale 0.25 and is
    // raised to 0.5, giving 10. The limit is applied without the thousandth of slack that the
    // scale test grants.
    double expected;
  } cases[] = {{60.0, 40.0}, {5.0, 10.0}, {30.0, 30.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    CCirclePoseFitter& f = Accepted(0.0, c.radius);  // scale range 0.5 to 2, box everywhere
    f.PlaceReference();
    EXPECT_EQ(f.acceptedRadius, c.expected);
    EXPECT_EQ(f.acceptedX, 50.0);
    EXPECT_EQ(f.acceptedAngle, 0.0);
  }
}

TEST_F(PlaceReferenceTest, APoseInRangeWithTheReferenceInTheBoxIsLeft) {
  // At angle 0.25 the reference lies near (59.69, 52.47), inside the box, so neither the centre
  // nor the angle may change.
  CCirclePoseFitter& f = Accepted(0.25);
  circle->SetReference(10.0, 0.0, 0.0);
  Box(0.0, 100.0, 0.0, 100.0);
  f.PlaceReference();
  EXPECT_EQ(f.acceptedAngle, 0.25);
  EXPECT_EQ(f.acceptedX, 50.0);
  EXPECT_EQ(f.acceptedY, 50.0);
}

TEST_F(PlaceReferenceTest, AReferenceAtTheCentreOutsideTheBoxTakesTheNearestOutlinePoint) {
  CCirclePoseFitter& f = Accepted(0.0);
  // The reference is the centre itself, so turning cannot bring it into the box and only a shift
  // can. The outline point nearest to (50, 50) is (100, 50).
  Box(100.0, 120.0, 40.0, 60.0);
  f.PlaceReference();
  EXPECT_NEAR(f.acceptedX, 100.0, 1e-12);
  EXPECT_NEAR(f.acceptedY, 50.0, 1e-12);
  EXPECT_EQ(f.acceptedAngle, 0.0);
}

TEST_F(PlaceReferenceTest, SidesAndIntersectionsInTheirOrder) {
  // The reference 10 from the centre: it turns on a circle of radius 10 about (50, 50).
  const double h = std::sqrt(75.0);
  struct Case {
    const char* name;
    double box[4];  // x1, x2, y1, y2
    double searchAngle;
    double delta;
    double start;
    CPoint2D point;
    double angle;
  };
  // Each start angle puts the reference outside the box. The side then offers two points, tried in
  // a fixed order, and the first whose angle is in range wins. In the fourth case 60 degrees is
  // outside -65 to -55, so -60 is taken. In the last, neither 60 nor -60 fits within ±5, so the
  // first point is kept and its angle is cut to 5.
  const Case cases[] = {
      {"left side, larger y first", {55, 100, 0, 100}, 0.0, kPi, kPi, {55, 50 + h}, std::atan2(h, 5.0)},
      {"right side, larger y first", {0, 45, 0, 100}, 0.0, kPi, 0.0, {45, 50 + h}, std::atan2(h, -5.0)},
      {"top side, smaller x first", {0, 100, 55, 100}, 0.0, kPi, 0.0, {50 - h, 55}, std::atan2(5.0, -h)},
      {"the second point in range", {55, 100, 0, 100}, -60 * kDegree, 5 * kDegree, kPi, {55, 50 - h}, std::atan2(-h, 5.0)},
      {"none in range: the first, at the nearer end", {55, 100, 0, 100}, 0.0, 5 * kDegree, kPi, {55, 50 + h}, 5 * kDegree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCirclePoseFitter& f = Accepted(c.start);
    circle->SetReference(10.0, 0.0, 0.0);
    circle->SetSearchAngle(c.searchAngle);
    circle->SetAngleDeltas(c.delta, c.delta);
    Box(c.box[0], c.box[1], c.box[2], c.box[3]);
    f.PlaceReference();
    EXPECT_NEAR(f.acceptedAngle, c.angle, 1e-12);
    // The reference lands on the chosen point.
    const CMatrix m = Similarity(1.0, f.acceptedAngle, 0.0, 0.0);
    const CPoint2D turned = Apply(m, CPoint2D{10.0, 0.0});
    // This holds even when the angle was cut, because the centre moves to make up for it: in the
    // last case it goes to about (45.04, 57.79), so that the reference still reaches (55, 58.66).
    EXPECT_NEAR(f.acceptedX + turned.x, c.point.x, 1e-9);
    EXPECT_NEAR(f.acceptedY + turned.y, c.point.y, 1e-9);
  }
}

TEST_F(PlaceReferenceTest, ATieBetweenTheRangeEndsTakesThePositiveEnd) {
  // The nearest outline point lies straight left of the centre: angle pi, a quarter turn from
  // both ends of the range [-pi/2, pi/2].
  CCirclePoseFitter& f = Accepted(kPi);
  circle->SetAngleDeltas(kPi / 2, kPi / 2);
  Box(0.0, 30.0, 40.0, 60.0);
  f.PlaceReference();
  // Compared exactly, since the result must be the range end itself; -pi/2 is equally near and
  // would show a changed tie rule.
  EXPECT_EQ(f.acceptedAngle, kPi / 2);
}

TEST_F(PlaceReferenceTest, ThroughATargetCalibrationTheClampedPositionGoesBackToThePoseFrame) {
  // world = 0.5 pixel + (10, 20) and the pose frame 2 world + (-15, -37): a target pixel lies at
  // pixel + (5, 3) in the pose frame.
  const struct {
    const char* name;
    std::optional<zor::PixelRectangle> convertible;
    CPoint2D centre;
  } cases[] = {
      {"clamped into the box", std::nullopt, {105.0, 53.0}},
      {"unconvertible: the accepted centre stays", zor::PixelRectangle{0.0, 0.0, 90.0, 90.0}, {55.0, 53.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zkeltest::CalibrationSet calibrations;
    // A target pixel p maps to 2 (0.5 p + 10) - 15 = p + 5 in x and to p + 3 in y. The centre (55,
    // 53) is therefore pixel (50, 50), which is clamped to (100, 50) and returns as (105, 53). In
    // the second case x = 100 lies outside the convertible 0 to 90, so there is no way back and
    // the centre stays.
    settings->SetCalibrationCarrier(calibrations.Make(zor::AffineMap{0.5, 0.0, 10.0, 0.0, 0.5, 20.0}, c.convertible));
    settings->SetCalibratedPixelScale(2.0);
    settings->SetWorldOrigin(-15.0, -37.0);
    CCirclePoseFitter& f = Accepted(0.0);
    f.acceptedX = 55.0;
    f.acceptedY = 53.0;
    Box(100.0, 120.0, 40.0, 60.0);
    const CPoint2D before = f.ReferencePosition(Similarity(1.0, 0.0, 55.0, 53.0));
    EXPECT_NEAR(before.x, 50.0, 1e-12);
    EXPECT_NEAR(before.y, 50.0, 1e-12);
    f.PlaceReference();
    EXPECT_NEAR(f.acceptedX, c.centre.x, 1e-9);
    EXPECT_NEAR(f.acceptedY, c.centre.y, 1e-9);
    EXPECT_EQ(f.acceptedAngle, 0.0);
    // The calibration set is destroyed at the end of each pass while the settings live on, so the
    // settings let go of its carrier first.
    settings->SetCalibrationCarrier(0);
  }
}

}  // namespace
