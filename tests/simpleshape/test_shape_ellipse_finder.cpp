// The ellipse engine's own behaviour: what a model load sets up, the finder's ratio and orientation
// tests on the loaded limits, and a time-out that arrives in the settling pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "simpleshape/finder/shape_ellipse_candidate_builder.h"
#include "simpleshape/finder/shape_ellipse_fit.h"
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

constexpr double kPi = 3.141592653589793;
// Passed for the ellipse parameters that are to keep their defaults, as the call takes doubles.
constexpr double kDefaultValue = static_cast<double>(Z_DEFAULT);

// Makes the inherited limits public, so a test can read what a load stored and then replace the
// angle range.
class CProbeEllipseFinder : public CShapeEllipseFinder {
 public:
  using CShapeEllipseFinder::CShapeEllipseFinder;
  using CShapeEllipseFinder::m_limits;
};

// A finder whose clock jumps past the time limit at its first candidate test (in the settling
// pass, the first that tests candidates).
class CLateEllipseFinder : public CShapeEllipseFinder {
 public:
  using CShapeEllipseFinder::CShapeEllipseFinder;
  bool IsCandidateAcceptable(const CShapeCandidate& c, double tolerance, double factor) const noexcept override {
    // Advances the clock once only, and before the base class is asked, so the verdict on the
    // candidate stays the ordinary one.
    if (!jumped) {
      jumped = true;
      zor::testing::AdvanceClock(10.0);
    }
    return CShapeEllipseFinder::IsCandidateAcceptable(c, tolerance, factor);
  }
  // Mutable because the overridden test is const.
  mutable bool jumped = false;
};

class ShapeEllipseFinderTest : public zkeltest::LeakCheckedHostTest {
 protected:
  // Defines an ellipse by its full width and height, so 40 by 20 means semi-axes of 20 and 10. The
  // caller frees the returned id.
  static ZorId NewContext(double width, double height) {
    ZorId id = 0;
    ZkelAlloc(zor::kDefaultSystem, 0x20000, Z_DEFAULT, &id);
    ZkelDefineDouble(id, Z_ELLIPSE, kDefaultValue, width, height, kDefaultValue, kDefaultValue);
    return id;
  }
  template <typename T>
  static T* Object(ZorId id) {
    // Goes through the common base before narrowing to T. The narrowing is unchecked, so the
    // caller must name the class the id really belongs to.
    return static_cast<T*>(static_cast<CShapeObjectBase*>(zor::InquireObjectPointer(id)));
  }
};

}  // namespace

TEST_F(ShapeEllipseFinderTest, AModelLoadSetsTheSeparationsAndTheFittingLimits) {
  const ZorId id = NewContext(40.0, 20.0);
  // Given in degrees; the finder hands it back in radians.
  ZkelControlDouble(id, 0, Z_MIN_SEPARATION_ANGLE, 10.0);
  ZkelControlDouble(id, 0, 2016, 1.5);
  ZkelControlDouble(id, 0, Z_SCALE_MAX_FACTOR, 2.0);
  ZkelPreprocess(id, Z_DEFAULT);
  auto* context = Object<CShapeContextBase>(id);
  auto& setup = *static_cast<CShapeSearchSetup*>(context->GetSearchSetup());
  {
    // The inner scope ends the finder before its context is freed.
    CProbeEllipseFinder finder(context);
    // The stages have to exist before the load, which passes the size and ratio limits on to the
    // builder and the algorithm.
    finder.CreateStages();
    finder.LoadModelSettings(0, setup);
    EXPECT_EQ(finder.SeparationAngle(), 10.0 * 0.017453292519943295);
    EXPECT_EQ(finder.SeparationRatio(), 1.5);
    const auto& builder = *static_cast<CShapeEllipseCandidateBuilder*>(finder.Builder());
    const auto& algorithm = *static_cast<CShapeEllipseAlgorithm*>(finder.Algorithm());
    // The model's semi-axis of 20 times the largest scale of 2.
    EXPECT_EQ(builder.MaximumSize(), 40.0);
    EXPECT_EQ(builder.MinimumSize(), finder.m_limits.radiusMin);
    EXPECT_EQ(algorithm.SizeMax(), 40.0);
    // The model's ratio is 40 / 20 = 2, and the limits lie 20 percent to either side of it.
    EXPECT_DOUBLE_EQ(algorithm.RatioMin(), 1.6);
    EXPECT_DOUBLE_EQ(algorithm.RatioMax(), 2.4);
    EXPECT_TRUE(algorithm.LimitsOn());

    // The tests of the finder on the loaded limits: orientations modulo pi, the ratio range
    // binding only without a tolerance.
    EXPECT_TRUE(finder.IsRatioWithinRange(2.0, 0.0));
    EXPECT_FALSE(finder.IsRatioWithinRange(1.0, 0.0)) << "a round ellipse below the ratio minimum";
    EXPECT_TRUE(finder.IsRatioWithinRange(1.0, 0.5));
    finder.m_limits.angleMin = -40.0 * kPi / 180.0;
    finder.m_limits.angleMax = -20.0 * kPi / 180.0;
    // -30 + 180 = 150 degrees is the same axis as -30, which lies in the range of -40 to -20.
    EXPECT_TRUE(finder.IsAngleWithinRange(-30.0 * kPi / 180.0 + kPi, 2.0, 0.0));
    EXPECT_FALSE(finder.IsAngleWithinRange(30.0 * kPi / 180.0, 2.0, 0.0));
    // At ratio 1 the outline is a circle and has no orientation, so the angle that failed above
    // passes.
    EXPECT_TRUE(finder.IsAngleWithinRange(30.0 * kPi / 180.0, 1.0, 0.0));
    CShapeCandidate c;
    c.radius = 20.0;
    c.axisRatio = 2.0;
    // Size and ratio agree, yet a quarter turn sets the semi-axis of 20 against that of 10. With
    // equal orientations the change is exactly zero.
    EXPECT_NEAR(finder.SizeChange(c, 20.0, 2.0, kPi / 2.0), 20.0, 1e-12);
    EXPECT_EQ(finder.SizeChange(c, 20.0, 2.0, 0.0), 0.0);
  }
  ZkelFree(id);
}

TEST_F(ShapeEllipseFinderTest, ATimeOutInTheSettlingPassKeepsOnlyAcceptedCandidates) {
  zkeltest::ShapeCanvas canvas(256, 256, 200.0);
  // The three have semi-axis ratios of 2, 1.75 and about 2.29, around the model's 60 / 30 = 2.
  canvas.Ellipse(70.0, 70.0, 30.0, 15.0, 0.3, 40.0);
  canvas.Ellipse(180.0, 80.0, 28.0, 16.0, -0.9, 40.0);
  canvas.Ellipse(120.0, 185.0, 32.0, 14.0, 1.4, 40.0);
  const ZorId image = canvas.MakeImage();
  const ZorId contextId = NewContext(60.0, 30.0);
  // Asks for every occurrence, so the find does not end at a fixed number.
  ZkelControlDouble(contextId, 0, Z_NUMBER, static_cast<double>(Z_ALL));
  ZkelControlDouble(contextId, 0, Z_MODEL_ASPECT_RATIO, 8216.0);
  ZkelControlDouble(contextId, 0, Z_MODEL_ASPECT_RATIO_MAX_FACTOR, 3.0);
  ZkelControlDouble(contextId, Z_CONTEXT, Z_TIMEOUT, 1000.0);
  ZkelPreprocess(contextId, Z_DEFAULT);
  ZorId resultId = 0;
  ZkelAllocResult(zor::kDefaultSystem, 0x20000, &resultId);
  auto* context = Object<CShapeContextBase>(contextId);
  auto* result = Object<CShapeResult>(resultId);
  ASSERT_NE(context, nullptr);
  ASSERT_NE(result, nullptr);

  // The clock is set before the finder exists, so the jump in the candidate test is what uses up
  // the time limit.
  zor::testing::SetClock(100.0);
  {
    CLateEllipseFinder finder(context);
    result->Reset();
    finder.StartFind(result, image, zor::kTypeImageBuffer);
    // Shows that the find got as far as testing a candidate, so the time-out did not come before
    // that.
    EXPECT_TRUE(finder.jumped);
    EXPECT_TRUE(result->IsTimedOut());
    // How many occurrences remain is left open; each one there must match an accepted candidate
    // that is done, with its reference point within 1e-9.
    for (std::int64_t i = 0; i < result->GetOccurrenceCount(); ++i) {
      const CShapeOccurrenceValues& v = result->OccurrenceAt(i)->Values();
      bool matched = false;
      for (const CShapeCandidateRef& ref : finder.Accepted()) {
        const CShapeCandidate& c = ref.Get();
        matched = matched || (c.done != 0 && std::fabs(c.referenceX - v.positionX) < 1e-9 &&
                              std::fabs(c.referenceY - v.positionY) < 1e-9);
      }
      EXPECT_TRUE(matched) << "occurrence " << i;
    }
  }
  // Must come before the second find, which runs without the set clock.
  zor::testing::ReleaseClock();

  // Without the jump the same find finds the three ellipses and does not time out.
  {
    CShapeEllipseFinder finder(context);
    // Clears the time-out and the occurrences of the first find, as both use the same result.
    result->Reset();
    finder.StartFind(result, image, zor::kTypeImageBuffer);
    EXPECT_FALSE(result->IsTimedOut());
    EXPECT_EQ(result->GetOccurrenceCount(), 3);
  }
  // Both finders have gone out of scope by now, so nothing still uses the result, context or
  // image.
  ZkelFree(resultId);
  ZkelFree(contextId);
  zor::FreeBuffer(image);
}
