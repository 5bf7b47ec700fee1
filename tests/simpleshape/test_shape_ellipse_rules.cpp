/*
 * Checks the rules that decide whether an ellipse suits a model's limits and whether two ellipses
 * differ enough to be kept apart. Tables of cases probe the ratio and orientation ranges, the size
 * change and the separation rule. The last test follows a model's reference point, which may lie
 * at either end of the major axis. Orientations are treated modulo pi throughout, except that
 * placing the reference settles which end is the front.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "simpleshape/finder/shape_ellipse_rules.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = 0.017453292519943295;
constexpr double kOpen = CShapeSearchSetup::kOpen;

CShapeModelLimits Limits(double angleMin, double angleMax, double ratioMin, double ratioMax) {
  CShapeModelLimits limits;
  // An open position box keeps position from deciding a case; the reference test narrows it
  // afterwards.
  limits.xMax = limits.yMax = kOpen;
  limits.xMin = limits.yMin = -kOpen;
  limits.nominalRadius = 20.0;
  limits.angleMin = angleMin;
  limits.angleMax = angleMax;
  limits.ratioMin = ratioMin;
  limits.ratioMax = ratioMax;
  return limits;
}

}  // namespace

TEST(ShapeEllipseRulesTest, RatioAndOrientationRanges) {
  const CShapeModelLimits thirty = Limits(-40.0 * kDeg, -20.0 * kDeg, 1.6, 2.4);
  const CShapeModelLimits any = Limits(-kPi, kPi, 1.0, kOpen);
  struct Case {
    const char* what;
    const CShapeModelLimits* limits;
    double angle, ratio, tolerance;
    bool angleIn, ratioIn;
  };
  // The value 2.4024 is 2.4 x 1.001, right at the margin. The tolerance of 0.5 admits ratio 1.0
  // against a minimum of 1.6, a gap of 0.6, so it does not act as a plain amount subtracted from
  // the minimum.
  const Case cases[] = {
      {"inside", &thirty, -30.0 * kDeg, 2.0, 0.0, true, true},
      {"the other end of the axis", &thirty, -30.0 * kDeg + kPi, 2.0, 0.0, true, true},
      {"outside", &thirty, 30.0 * kDeg, 2.5, 0.0, false, false},
      {"ratio within 0.001 of the maximum", &thirty, -20.0 * kDeg, 2.4024, 0.0, true, true},
      {"ratio below the minimum", &thirty, -25.0 * kDeg, 1.59, 0.0, true, false},
      {"round: the angle passes, the ratio minimum binds", &thirty, 80.0 * kDeg, 1.0, 0.0, true, false},
      {"with a tolerance both pass", &thirty, 80.0 * kDeg, 1.0, 0.5, true, true},
      {"default range", &any, 1.234, 7.0, 0.0, true, true},
      {"default range, other angle", &any, -3.0, 1.0, 0.0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The angle rule needs the ratio as well, because a circle has no orientation and must pass at
    // 80 degrees.
    EXPECT_EQ(IsAngleWithinRange(*c.limits, c.angle, c.ratio, c.tolerance), c.angleIn);
    EXPECT_EQ(IsRatioWithinRange(*c.limits, c.ratio, c.tolerance), c.ratioIn);
  }
  // A model of ratio range exactly 1 takes a circle.
  const CShapeModelLimits round = Limits(-kPi, kPi, 1.0, 1.0);
  EXPECT_TRUE(IsRatioWithinRange(round, 1.0, 0.0));
  EXPECT_FALSE(IsRatioWithinRange(round, 1.2, 0.0));
}

TEST(ShapeEllipseRulesTest, SizeChangeAndSeparation) {
  EXPECT_NEAR(EllipseSizeChange(20.0, 2.0, 0.0, 20.0, 2.0, kPi / 2.0), 20.0, 1e-12);
  EXPECT_EQ(EllipseSizeChange(20.0, 2.0, 0.0, 20.0, 2.0, 0.0), 0.0);
  EXPECT_NEAR(EllipseSizeChange(20.0, 2.0, 0.1, 20.0, 2.0, 0.1 + kPi), 0.0, 1e-12) << "the same axis";
  struct Case {
    double ratio, angle, otherRatio, otherAngle, separationRatio, separationAngle;
    bool separated;
  };
  // Angles 0 and 175 degrees are 5 apart modulo 180, within the limit of 10. Ratios are compared
  // as a quotient: 2.2 / 2.0 = 1.1 reaches the limit and separates, while 2.1 / 2.0 = 1.05 does
  // not.
  const Case cases[] = {
      {2.0, 0.0, 2.0, 175.0 * kDeg, kSeparationOff, 10.0 * kDeg, false},
      {2.0, 0.0, 2.0, 20.0 * kDeg, kSeparationOff, 10.0 * kDeg, true},
      {2.0, 0.0, 2.0, 20.0 * kDeg, kSeparationOff, kSeparationOff, false},
      {2.0, 0.0, 2.2, 0.0, 1.1, kSeparationOff, true},
      {2.0, 0.0, 2.1, 0.0, 1.1, kSeparationOff, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsSeparatedByRatioOrAngle(c.ratio, c.angle, c.otherRatio, c.otherAngle, c.separationRatio,
                                        c.separationAngle),
              c.separated)
        << c.otherAngle << " " << c.otherRatio;
  }
}

TEST(ShapeEllipseRulesTest, TheReferenceLiesAlongTheOrientation) {
  // Reference 10 along the model's x axis; the box admits reference points about (100, 50).
  CShapeModelLimits limits = Limits(-kPi, kPi, 1.0, kOpen);
  // The distance belongs to the nominal radius of 20 and grows with the candidate, so radius 40
  // puts the reference 20 from the centre.
  limits.referenceDistance = 10.0;
  limits.referenceDirectionX = 1.0;
  limits.xMin = 98.0;
  limits.xMax = 102.0;
  limits.yMin = 48.0;
  limits.yMax = 52.0;
  struct Case {
    const char* what;
    double cx, cy, radius, angle;
    bool reachable;
  };
  // The reference may lie on either side of the centre: 90 + 10, 110 - 10 and 80 + 20 all give x =
  // 100. Turned by a quarter, x stays 90 and misses the box.
  const Case cases[] = {
      {"in front", 90.0, 50.0, 20.0, 0.0, true},
      {"the other end", 110.0, 50.0, 20.0, 0.0, true},
      {"twice the size", 80.0, 50.0, 40.0, 0.0, true},
      {"turned away", 90.0, 50.0, 20.0, kPi / 2.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsEllipseReferenceReachable(limits, CShapePoint{c.cx, c.cy}, c.radius, c.angle, 0.0), c.reachable);
  }
  // Placement: the reference in front stays, the other end turns the candidate by pi.
  CShapeCandidate candidate;
  candidate.centreX = 90.0;
  candidate.centreY = 50.0;
  candidate.radius = 20.0;
  candidate.angle = 0.0;
  PlaceEllipseReference(limits, candidate);
  EXPECT_EQ(candidate.referenceX, 100.0);
  EXPECT_EQ(candidate.angle, 0.0);
  // The same candidate is placed again, still at angle 0. The front end is now at 120, outside the
  // box, so the opposite end at 100 is taken and the angle becomes pi.
  candidate.centreX = 110.0;
  PlaceEllipseReference(limits, candidate);
  EXPECT_NEAR(candidate.referenceX, 100.0, 1e-12);
  EXPECT_NEAR(candidate.angle, kPi, 1e-15);
  // Within the range only one end qualifies.
  CShapeModelLimits narrow = limits;
  // With orientations held near 0, a centre at 110 would put the reference at 120, and the end at
  // 100 would need orientation pi. A centre at 90 works even when the angle is given as pi, since
  // that is the same axis as 0.
  narrow.angleMin = -0.1;
  narrow.angleMax = 0.1;
  EXPECT_FALSE(IsEllipseReferenceReachable(narrow, CShapePoint{110.0, 50.0}, 20.0, kPi / 2.0, 0.0));
  EXPECT_FALSE(IsEllipseReferenceReachable(narrow, CShapePoint{110.0, 50.0}, 20.0, kPi, 0.0));
  EXPECT_TRUE(IsEllipseReferenceReachable(narrow, CShapePoint{90.0, 50.0}, 20.0, kPi, 0.0)) << "modulo pi";
}
