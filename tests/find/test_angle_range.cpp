/*
 * Checks whether angles are accepted by a plain interval and by a model's range, above all across
 * the half turn, where pi and -pi meet. The first test passes bounds directly; the second sets a
 * search angle, reference angle and deltas on a model. Its checks depend on the setters called
 * before them.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "find/angle_range.h"
#include "models/geo_model.h"
#include "support/host_fixture.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

class CRangeModel : public CGeoModel {
 public:
  CGeoModel* Clone() const override {
    auto* copy = new CRangeModel();
    copy->CopyModelData(*this);
    return copy;
  }
};

using AngleRangeTest = zkeltest::HostTest;

TEST_F(AngleRangeTest, IntervalWrapsAroundTheHalfTurn) {
  // A bound past the half turn wraps: -pi - 0.5 is about -3.64, the same angle as 2.64, so 3.0 is
  // inside and 2.0 is not.
  struct Case {
    double d, lo, hi;
    bool in;
  } cases[] = {
      {0.0, -0.1, 0.1, true},         {0.2, -0.1, 0.1, false},
      {-kPi, -kPi, 0.1, true},        {kPi, -kPi, 0.1, false},  // lo exactly -pi: plain test
      {3.0, -kPi - 0.5, 0.1, true},   {2.0, -kPi - 0.5, 0.1, false},
      {-3.0, 2.9, kPi + 0.5, true},   {-2.0, 2.9, kPi + 0.5, false},
      {1.234, -kPi, kPi, true},       {-2.5, -4.0, 4.0, true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAngleInInterval(c.d, c.lo, c.hi), c.in) << c.d << " " << c.lo << " " << c.hi;
}

TEST_F(AngleRangeTest, ModelRangeWithAndWithoutDeltas) {
  CRangeModel model;
  model.SetSearchAngle(170 * kDeg);
  model.SetReference(0.0, 0.0, 0.0);
  model.SetAngleDeltas(20 * kDeg, 5 * kDeg);
  // 185 degrees (written -175) lies 15 degrees past the search angle, across the half turn.
  EXPECT_TRUE(IsAngleWithinRange(model, -175 * kDeg, 0.0));
  // -165 is 195 degrees, 25 past the search angle: beyond the upper delta of 20, but within it
  // once 6 are added.
  EXPECT_FALSE(IsAngleWithinRange(model, -165 * kDeg, 0.0));
  EXPECT_TRUE(IsAngleWithinRange(model, -165 * kDeg, 6 * kDeg));
  EXPECT_TRUE(IsAngleWithinRange(model, 166 * kDeg, 0.0));
  EXPECT_FALSE(IsAngleWithinRange(model, 164 * kDeg, 0.0));
  // The tolerance test ignores the deltas, so 15 degrees off fails at 0 and passes at 16.
  EXPECT_FALSE(IsAngleWithinTolerance(model, -175 * kDeg, 0.0));
  EXPECT_TRUE(IsAngleWithinTolerance(model, -175 * kDeg, 16 * kDeg));
  EXPECT_TRUE(IsAngleWithinTolerance(model, 170 * kDeg, 0.0));
  // The reference angle is subtracted from the search angle.
  model.SetReference(0.0, 0.0, 170 * kDeg);
  EXPECT_TRUE(IsAngleWithinRange(model, 0.0, 0.0));
  // Default deltas of a half turn each hold every angle.
  CRangeModel whole;
  for (double a : {-kPi, -1.0, 0.0, 2.5, kPi}) EXPECT_TRUE(IsAngleWithinRange(whole, a, 0.0));
}

}  // namespace
