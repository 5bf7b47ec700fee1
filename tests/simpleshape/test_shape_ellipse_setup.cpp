/*
 * Checks the search setup that preprocessing builds for an ellipse context. Most tests allocate a
 * context through the exported calls, change controls, preprocess, and then read the setup or the
 * limits it derives for the model. The order matters, because the setup exists after preprocessing
 * and many later control changes discard it. One test calls ComputeTolerances on a bare setup,
 * where the ratio maximum has to be assigned first. Contexts are freed inside each case, so cases
 * do not affect one another.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "simpleshape/finder/shape_ellipse_search_setup.h"
#include "simpleshape/shape_context_base.h"
#include "simpleshape/shape_object_factory.h"
#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDeg = 0.017453292519943295;
constexpr double kOpen = CShapeSearchSetup::kOpen;

class ShapeEllipseSetupTest : public zkeltest::HostTest {
 protected:
  // An ellipse context of one model of the width and height (through the exported calls).
  static ZorId NewEllipse(double width, double height) {
    const ZorId id = ZkelAlloc(zor::kDefaultSystem, 0x20000, Z_DEFAULT, nullptr);
    ZkelDefineDouble(id, Z_DEFAULT, Z_DEFAULT, width, height, Z_DEFAULT, Z_DEFAULT);
    return id;
  }
  // Neither cast is checked at run time, so the id must belong to a live shape context.
  static CShapeContextBase* ContextOf(ZorId id) {
    return static_cast<CShapeContextBase*>(static_cast<CShapeObjectBase*>(zor::InquireObjectPointer(id)));
  }
  // Gives null when the context's setup is of another kind, which the first test asserts against
  // before using it.
  static CShapeEllipseSearchSetup* SetupOf(ZorId id) {
    return dynamic_cast<CShapeEllipseSearchSetup*>(ContextOf(id)->GetSearchSetup());
  }
  static double Preprocessed(ZorId id) {
    // The start value differs from both valid answers, so an inquiry that writes nothing cannot
    // pass for a 0 or a 1.
    double value = -1.0;
    ZkelInquire(id, Z_CONTEXT, 14 | 0x5000000000LL, &value);
    return value;
  }
};

}  // namespace

TEST_F(ShapeEllipseSetupTest, APreprocessBuildsTheEllipseSetup) {
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    // Counted before the context exists and compared after it is freed, so an object left behind
    // by preprocessing shows up as a difference.
    const long objects = zor::LiveObjectCount();
    const ZorId id = NewEllipse(40.0, 20.0);
    ZkelPreprocess(id, Z_DEFAULT);
    EXPECT_EQ(Preprocessed(id), 1.0);
    const CShapeEllipseSearchSetup* setup = SetupOf(id);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->GetKind(), 6452);
    EXPECT_EQ(setup->GetStamp(), id);
    EXPECT_EQ(setup->shapeKind, 16);
    EXPECT_EQ(setup->scaleRangeSwitch, 1);
    EXPECT_NE(setup->edgeContext, 0);
    // The nominal ratio is 40 / 20 = 2, and the default factors give 2 x 1.2 = 2.4 and 2 x 0.8 =
    // 1.6.
    EXPECT_DOUBLE_EQ(setup->ratioMax, 2.4);
    EXPECT_DOUBLE_EQ(setup->ratioMin, 1.6);
    ZkelFree(id);
    EXPECT_EQ(zor::LiveObjectCount(), objects);
  });
}

TEST_F(ShapeEllipseSetupTest, TheModelLimitsOfAnEllipse) {
  struct Case {
    const char* what;
    double width, height;
    std::int64_t type;  // 0: defaults only
    double value;
    double ratioMin, ratioMax;
  };
  // The limits are the box ratio times the ratio setting times the factors, and neither the ratio
  // nor the minimum falls below 1. With 1.5 the ratio is 3, giving 2.4 to 3.6. With 0.25 it would
  // be 0.5, is raised to 1 and gives a maximum of 1.2, while the minimum of 0.8 is raised to 1.
  const Case cases[] = {
      {"defaults", 40.0, 20.0, 0, 0.0, 1.6, 2.4},
      {"round", 40.0, 40.0, 0, 0.0, 1.0, 1.2},
      {"nominal ratio", 40.0, 20.0, Z_MODEL_ASPECT_RATIO, 8216.0, 1.0, 1.2},
      {"nominal minimum", 40.0, 20.0, Z_MODEL_ASPECT_RATIO_MIN_FACTOR, 8216.0, 1.0, 2.4},
      {"minimum factor 0", 40.0, 20.0, Z_MODEL_ASPECT_RATIO_MIN_FACTOR, 0.0, 1.0, 2.4},
      {"open maximum", 40.0, 20.0, Z_MODEL_ASPECT_RATIO_MAX_FACTOR, -1.0, 1.6, kOpen},
      {"ratio factor", 40.0, 20.0, Z_MODEL_ASPECT_RATIO, 1.5, 2.4, 3.5999999999999996},
      {"ratio below 1", 40.0, 20.0, Z_MODEL_ASPECT_RATIO, 0.25, 1.0, 1.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ZorId id = NewEllipse(c.width, c.height);
    // Set before preprocessing, since a later change to these settings would discard the setup.
    if (c.type != 0) ZkelControlDouble(id, 0, c.type, c.value);
    ZkelPreprocess(id, Z_DEFAULT);
    CShapeEllipseSearchSetup& setup = *SetupOf(id);
    CShapeModelLimits limits;
    setup.FillModelLimits(*ContextOf(id)->ModelAt(0), &limits);
    EXPECT_EQ(limits.nominalRadius, 20.0);
    EXPECT_DOUBLE_EQ(limits.ratioMin, c.ratioMin);
    EXPECT_DOUBLE_EQ(limits.ratioMax, c.ratioMax);
    EXPECT_EQ(limits.flag, 1);
    EXPECT_EQ(limits.angleMin, -kPi);
    EXPECT_EQ(limits.angleMax, kPi);
    // With a single model, the setup's overall maximum equals that model's own.
    EXPECT_DOUBLE_EQ(setup.ratioMax, c.ratioMax);
    ZkelFree(id);
  }
}

TEST_F(ShapeEllipseSetupTest, RangesOfSizeOrientationAndTheLimitsFlag) {
  struct Case {
    const char* what;
    double angle, deltaNeg, deltaPos, reference;
    double scale, scaleMax;
    std::int64_t constraint;
    double angleMin, angleMax;
    double radiusMin, radiusMax;
    std::uint8_t flag;
  };
  // The control angle enters negated: 30 +- 10 becomes -40 to -20 degrees. For 350 +- 5 the range
  // -355 to -345 is moved by a full turn to 5 to 15. A reference angle of 20 is added, turning -40
  // to -20 into -20 to 0. The radius limits use the scaled half width: scale 2 gives 40, and half
  // of it is the minimum.
  const Case cases[] = {
      {"defaults", 0.0, 180.0, 180.0, 0.0, 1.0, 1.2, Z_ENABLE, -kPi, kPi, 0.5 * 20.0, 1.2 * 20.0, 1},
      {"30 +- 10", 30.0, 10.0, 10.0, 0.0, 1.0, 1.2, Z_ENABLE, -40.0 * kDeg, -20.0 * kDeg, 10.0, 24.0, 1},
      {"350 +- 5", 350.0, 5.0, 5.0, 0.0, 1.0, 1.2, Z_ENABLE, 5.0 * kDeg, 15.0 * kDeg, 10.0, 24.0, 1},
      {"reference angle", 30.0, 10.0, 10.0, 20.0, 1.0, 1.2, Z_ENABLE, -20.0 * kDeg, 0.0, 10.0, 24.0, 1},
      {"scaled, open, no constraint", 0.0, 180.0, 180.0, 0.0, 2.0, -1.0, Z_DISABLE, -kPi, kPi, 0.5 * 40.0, kOpen, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ZorId id = NewEllipse(40.0, 20.0);
    ZkelControlDouble(id, 0, Z_ANGLE, c.angle);
    ZkelControlDouble(id, 0, Z_ANGLE_DELTA_NEG, c.deltaNeg);
    ZkelControlDouble(id, 0, Z_ANGLE_DELTA_POS, c.deltaPos);
    ZkelControlDouble(id, 0, Z_REFERENCE_ANGLE, c.reference);
    ZkelControlDouble(id, 0, Z_SCALE, c.scale);
    ZkelControlDouble(id, 0, Z_SCALE_MAX_FACTOR, c.scaleMax);
    ZkelControlDouble(id, 0, Z_SEARCH_ASPECT_RATIO_CONSTRAINT, static_cast<double>(c.constraint));
    ZkelPreprocess(id, Z_DEFAULT);
    CShapeModelLimits limits;
    SetupOf(id)->FillModelLimits(*ContextOf(id)->ModelAt(0), &limits);
    EXPECT_NEAR(limits.angleMin, c.angleMin, 1e-15);
    EXPECT_NEAR(limits.angleMax, c.angleMax, 1e-15);
    EXPECT_DOUBLE_EQ(limits.radiusMin, c.radiusMin);
    EXPECT_DOUBLE_EQ(limits.radiusMax, c.radiusMax);
    EXPECT_EQ(limits.flag, c.flag);
    EXPECT_EQ(limits.nominalRadius, 20.0) << "the unscaled half width";
    ZkelFree(id);
  }
}

TEST(ShapeEllipseSetupToleranceTest, TurnAndLengthLimitsFollowTheRatioMaximum) {
  struct Case {
    double sagitta, ratioMax, radiusMin, radiusMax;
    double turnMax, u, v;
  };
  // The columns u and v follow the ratio maximum up to a cap: u is 0.7 times the ratio, at most
  // 0.9, and v is pi/4 times the ratio, at most pi/3. At 1.2 this gives 0.84 and 0.3 pi, and at
  // 2.4 both caps apply.
  const Case cases[] = {
      {25.0, kOpen, 10.0, 30.0, kPi / 2.0, 0.9, kPi / 3.0},
      {25.0, 2.4, 10.0, 30.0, kPi / 2.0, 0.9, kPi / 3.0},
      {10.0, 1.2, 16.0, kOpen, kPi / 2.0, 0.84, 1.2 * kPi / 4.0},
      {0.0, 1.0, 16.0, 24.0, kPi / 2.0, 0.7, kPi / 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratioMax);
    CShapeEllipseSearchSetup setup;
    setup.ratioMax = c.ratioMax;
    // Reads the ratio maximum assigned just above, so that assignment has to come first.
    setup.ComputeTolerances(c.sagitta, c.radiusMin, c.radiusMax);
    const double s = c.sagitta;
    EXPECT_EQ(setup.turnMin, 0.0);
    EXPECT_DOUBLE_EQ(setup.turnMax, c.turnMax);
    // The sagitta scales the limit between 0.7 u and u. At 25 the factor 0.04 x 25 = 1 gives all
    // of u; at 10 the factor 0.4 is below the floor, so 0.7 u holds.
    EXPECT_DOUBLE_EQ(setup.lengthChangeLimit, std::max(0.7 * c.u, std::min(0.04 * s * c.u, c.u)));
    const double spread = std::max(0.2 * c.v, std::min(0.04 * s * c.v, c.v));
    EXPECT_DOUBLE_EQ(setup.turnSpreadMax, spread);
    // A bounded ratio narrows the spread further: at 2.4 the factor is 0.72, at 1.0 it is 0.3.
    EXPECT_DOUBLE_EQ(setup.turnChangeMax, c.ratioMax == kOpen ? spread : std::min(spread, 0.3 * c.ratioMax * spread));
    EXPECT_EQ(setup.arcLengthMin, 0.4 * c.radiusMin);
    if (c.radiusMax == kOpen) {
      // An open radius must stay exactly kOpen, since a scaled value would no longer compare equal
      // to it.
      EXPECT_EQ(setup.arcLengthMax, kOpen);
      EXPECT_EQ(setup.segmentLengthMax, kOpen);
    } else {
      EXPECT_EQ(setup.arcLengthMax, 7.5398223686155035 * c.radiusMax);
      // For radius 30 and sagitta 25 the middle term is 30, between the bounds of about 10.6 and
      // 38.2. For radius 24 and sagitta 0 the lower bound of about 8.5 holds.
      EXPECT_EQ(setup.segmentLengthMax, std::max(0.35355339059327373 * c.radiusMax,
                                                 std::min(0.04 * s * c.radiusMax, 1.2727922061357855 * c.radiusMax)));
    }
    EXPECT_EQ(setup.shapeKind, 16);
  }
}

TEST_F(ShapeEllipseSetupTest, ChangesThatDiscardTheSetup) {
  struct Case {
    std::int64_t type;
    double value;
    bool discarded;
  };
  const Case cases[] = {
      {Z_ANGLE, 30.0, true},
      {Z_ANGLE_DELTA_NEG, 20.0, true},
      {Z_ANGLE_DELTA_POS, 20.0, true},
      {Z_MODEL_ASPECT_RATIO, 1.5, true},
      {Z_MODEL_ASPECT_RATIO_MIN_FACTOR, 0.5, true},
      {Z_MODEL_ASPECT_RATIO_MAX_FACTOR, 2.0, true},
      {Z_SCALE_MIN_FACTOR, 0.6, true},  // the scale range is always on
      {Z_SCALE_MAX_FACTOR, 3.0, true},
      {Z_CERTAINTY, 80.0, true},
      {Z_MIN_SEPARATION_ANGLE, 20.0, false},
      {2016, 1.5, false},
      {Z_ACCEPTANCE, 70.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const ZorId id = NewEllipse(40.0, 20.0);
    ZkelPreprocess(id, Z_DEFAULT);
    // Confirms the setup exists first, so a 0 further down can be put down to the control change.
    ASSERT_EQ(Preprocessed(id), 1.0);
    ZkelControlDouble(id, 0, c.type, c.value);
    EXPECT_EQ(Preprocessed(id), c.discarded ? 0.0 : 1.0);
    ZkelFree(id);
  }
  // The constraint switch is not among the setup's settings.
  CShapeEllipseSearchSetup setup;
  // The two values differ, so a false answer comes from the setting itself and not from an
  // unchanged value.
  EXPECT_FALSE(setup.IsInvalidatedBy(Z_SEARCH_ASPECT_RATIO_CONSTRAINT, 0.0, 1.0));
  EXPECT_FALSE(setup.IsInvalidatedBy(69, 0.0, 1.0));
  EXPECT_TRUE(setup.IsInvalidatedBy(114, 0.0, 1.0));
}
