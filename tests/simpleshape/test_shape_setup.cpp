/*
 * Checks the search setup that a preprocess derives from a circle context: when it is built, kept
 * and discarded, and which limits it takes from the controls. Most cases go through the exported
 * calls: allocate, set controls, preprocess, then read the setup through the context's object
 * pointer. Controls are set before the preprocess, since a later change may discard the setup
 * under test. The polarity test instead fills a context directly and calls the setup's computation
 * itself. Expected doubles are compared exactly, so their expressions must keep the rounding of
 * the computed values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "shape_test_doubles.h"
#include "simpleshape/finder/shape_finder.h"
#include "simpleshape/shape_object_factory.h"
#include "simpleshape/shape_search_setup.h"
#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "zor/edges.h"
#include "zor/notify.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

using namespace shapetest;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kOpen = CShapeSearchSetup::kOpen;

class ShapeSetupTest : public zkeltest::HostTest {
 protected:
  // A circle context of one model of radius 10 (through the exported calls).
  static ZorId NewCircle() {
    const ZorId id = ZkelAlloc(zor::kDefaultSystem, 0x10000, Z_DEFAULT, nullptr);
    ZkelDefineDouble(id, Z_DEFAULT, Z_DEFAULT, 10.0, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
    return id;
  }
  // Neither cast is checked, so the id must name a live shape context.
  static CShapeContextBase* ContextOf(ZorId id) {
    return static_cast<CShapeContextBase*>(static_cast<CShapeObjectBase*>(zor::InquireObjectPointer(id)));
  }
  // Gives null until a preprocess has built the setup; the pointer belongs to the context and ends
  // with a discard or ZkelFree.
  static CShapeSearchSetup* SetupOf(ZorId id) {
    return static_cast<CShapeSearchSetup*>(ContextOf(id)->GetSearchSetup());
  }
  static double Preprocessed(ZorId id) {
    // Starts at -1 so that an inquiry which writes nothing cannot pass for the answers 0 or 1.
    double value = -1.0;
    ZkelInquire(id, Z_CONTEXT, 14 | 0x5000000000LL, &value);
    return value;
  }
  // Counts the setup notices (event 2050) since the log was last taken; taking it empties it, so
  // each call sees only what happened after the previous one.
  static int SetupNotices() {
    int count = 0;
    for (const zor::ChangeNotice& notice : zor::TakeChangeLog()) count += notice.event == 2050 ? 1 : 0;
    return count;
  }
};

}  // namespace

TEST_F(ShapeSetupTest, APreprocessBuildsOneSetupThatTheDiscardFlagRemoves) {
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    const long objects = zor::LiveObjectCount();
    const ZorId id = NewCircle();
    // Drops the notices of the allocation and the model definition, so the count below covers the
    // preprocesses alone.
    zor::TakeChangeLog();
    ZkelPreprocess(id, Z_DEFAULT);
    CShapeSetupBase* first = ContextOf(id)->GetSearchSetup();
    // A failed assertion leaves only this lambda, so the other path still runs.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetKind(), 6452);
    EXPECT_EQ(first->GetStamp(), id);
    ZkelPreprocess(id, Z_DEFAULT);
    EXPECT_EQ(ContextOf(id)->GetSearchSetup(), first) << "a second preprocess keeps the setup";
    // Two preprocesses but one notice: the second one built nothing.
    EXPECT_EQ(SetupNotices(), 1);
    EXPECT_EQ(Preprocessed(id), 1.0);
    // The flag 9 discards the setup instead of building one, and that change gives a notice of its
    // own.
    ZkelPreprocess(id, 9);
    EXPECT_EQ(ContextOf(id)->GetSearchSetup(), nullptr);
    EXPECT_EQ(SetupNotices(), 1);
    ZkelPreprocess(id, 9);
    EXPECT_EQ(SetupNotices(), 0) << "nothing to discard";
    EXPECT_EQ(Preprocessed(id), 0.0);
    // Built again so that ZkelFree meets a context that still holds a setup; the object count must
    // return to its start without a discard first.
    ZkelPreprocess(id, Z_DEFAULT);
    ZkelFree(id);  // with the setup and its edge context
    EXPECT_EQ(zor::LiveObjectCount(), objects);
  });
}

TEST_F(ShapeSetupTest, ChangesDiscardTheSetupOnlyWhenItDependsOnThem) {
  struct Case {
    const char* what;
    std::int64_t index;
    std::int64_t type;
    double value;
    bool scaleRange;    // the context's 114 (on by default)
    bool positioned;    // a position set first (the setup is bounded)
    bool discarded;
  };
  // Pairs of rows change one condition at a time: certainty 90 is the value already held and keeps
  // the setup, while 80 discards it. The reference matters only once a position bounds the search,
  // and the scale limits only while control 114 is on.
  const Case cases[] = {
      {"certainty unchanged", 0, 202, 90.0, false, false, false},
      {"certainty changed", 0, 202, 80.0, false, false, true},
      {"reference x, open box", 0, 100, 3.0, false, false, false},
      {"reference x, bounded", 0, 100, 3.0, false, true, true},
      {"position set", 0, 13312, 40.0, false, false, true},
      {"scale minimum, switch off", 0, 210, 0.8, false, false, false},
      {"scale minimum, switch on", 0, 210, 0.8, true, false, true},
      {"scale maximum, switch on", 0, 211, 3.0, true, false, true},
      {"target smoothness", Z_CONTEXT, 2184, 70.0, false, false, false},
      {"smoothness", Z_CONTEXT, 108, 70.0, false, false, true},
      {"acceptance", 0, 200, 70.0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ZorId id = NewCircle();
    ZkelControlDouble(id, Z_CONTEXT, 114, c.scaleRange ? Z_ENABLE : Z_DISABLE);
    if (c.positioned) ZkelControlDouble(id, 0, 13312, 40.0);
    ZkelPreprocess(id, Z_DEFAULT);
    // Makes sure a setup exists, so a 0 below can come only from the one control changed next.
    ASSERT_EQ(Preprocessed(id), 1.0);
    ZkelControlDouble(id, c.index, c.type, c.value);
    EXPECT_EQ(Preprocessed(id), c.discarded ? 0.0 : 1.0);
    ZkelFree(id);
  }
}

TEST_F(ShapeSetupTest, TheEdgeContextAndTheTolerancesFollowTheSagittaAndTheDetailLevel) {
  struct Case {
    double sagitta;
    std::int64_t detail;
    double item45;
    std::int64_t item33;
    double lengthChange;
    double turnSpread;
  };
  // The rows fit simple rules: item 45 is 45 + 1.8 x sagitta (10 gives 63) and item 33 is 5 -
  // detail. The turn spread is 0.04 x sagitta x pi/4, so 25 gives pi/4, but sagitta 0 gives pi/20
  // and not 0. The long length limit is 0.7 x 0.7 as a double rounds it.
  const Case cases[] = {
      {25.0, 3, 90.0, 2, 0.7, kPi / 4.0},
      {0.0, 4, 45.0, 1, 0.48999999999999994, kPi / 20.0},
      {10.0, 2, 63.0, 3, 0.48999999999999994, 0.04 * 10.0 * (kPi / 4.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sagitta);
    const ZorId id = NewCircle();
    ZkelControlDouble(id, 0, 1969, c.sagitta);
    ZkelControlDouble(id, Z_CONTEXT, 111, static_cast<double>(c.detail));
    ZkelControlDouble(id, Z_CONTEXT, 108, 65.0);
    ZkelPreprocess(id, Z_DEFAULT);
    const CShapeSearchSetup& setup = *SetupOf(id);
    ASSERT_NE(setup.edgeContext, 0);
    EXPECT_EQ(zor::edge::InquireControl(setup.edgeContext, 45), c.item45);
    EXPECT_EQ(zor::edge::InquireControl(setup.edgeContext, 38), 100.0);
    EXPECT_EQ(zor::edge::InquireControl(setup.edgeContext, 44), 5.0);
    EXPECT_EQ(zor::edge::InquireControl(setup.edgeContext, 77), -9997.0);
    EXPECT_EQ(zor::edge::InquireControl(setup.edgeContext, 46), -1.0);
    EXPECT_EQ(zor::edge::InquireControl(setup.edgeContext, 108), 65.0);
    EXPECT_EQ(zor::edge::InquireControl(setup.edgeContext, 33), static_cast<double>(c.item33));
    EXPECT_EQ(setup.lengthChangeLimit, c.lengthChange);
    EXPECT_EQ(setup.turnSpreadMax, c.turnSpread);
    EXPECT_EQ(setup.turnChangeMax, c.turnSpread / 2.0);
    // The sagitta control is a percentage: 25 becomes 0.25.
    EXPECT_EQ(setup.sagittaFraction, c.sagitta * 0.01);
    // 90 percent of a full turn, about 5.65 radians.
    EXPECT_EQ(setup.accumulatedTurnMax, 90.0 * 0.01 * 6.283185307179586);
    EXPECT_EQ(setup.segmentsPerArcMin, 2);
    EXPECT_EQ(setup.turnMax, kPi / 2.0);
    EXPECT_EQ(setup.shapeKind, 8);
    EXPECT_EQ(setup.polarityKind, 5);
    ZkelFree(id);
  }
}

TEST_F(ShapeSetupTest, RadiusRangeAndBoxesFollowTheScaleSwitchAndThePosition) {
  struct Case {
    const char* what;
    bool scaleRange;
    // A maximum of -1 stands for none and leaves the largest radius open.
    double scaleMax;
    double position;  // NaN: none (open box)
    double delta;
    double radiusMin, radiusMax;
    CShapeBox outer;
    CShapeBox inner;
    std::uint8_t bounded;
  };
  const double none = std::nan("");
  // The box 48 to 52 is narrower than the smallest radius 10: h = 10 x sqrt(1/2) from each side.
  const double h = 10.0 * 0.7071067811865476;
  // The square inside a circle of radius 10 reaches h = 7.07 from its centre. Centres from 48 to
  // 52 share the part from 52 - 7.07 = 44.93 to 48 + 7.07 = 55.07, which lies inside the circle
  // wherever its centre falls.
  const CShapeBox narrow{52.0 - h, 52.0 - h, 48.0 + h, 48.0 + h};
  // With the switch off the radius range is 10 percent around 20, so 18 to 22, and the maximum of
  // 3 is ignored. With it on, 3 x 20 = 60 widens the outer box from 48 - 60 = -12 to 52 + 60 =
  // 112. A position range 12 wide exceeds the smallest radius 10 and leaves the inner box at its
  // default.
  const Case cases[] = {
      {"switch off, open box", false, 3.0, none, 0.0, 0.9 * 20.0, 1.1 * 20.0, {-kOpen, -kOpen, kOpen, kOpen}, {}, 0},
      {"switch on, no maximum", true, -1.0, 50.0, 2.0, 0.5 * 20.0, kOpen, {-kOpen, -kOpen, kOpen, kOpen}, narrow, 1},
      {"switch on, narrow box", true, 3.0, 50.0, 2.0, 0.5 * 20.0, 3.0 * 20.0,
       {48.0 - 60.0, 48.0 - 60.0, 52.0 + 60.0, 52.0 + 60.0}, narrow, 1},
      {"switch on, wide box", true, 3.0, 50.0, 6.0, 0.5 * 20.0, 3.0 * 20.0,
       {44.0 - 60.0, 44.0 - 60.0, 56.0 + 60.0, 56.0 + 60.0}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ZorId id = NewCircle();
    ZkelControlDouble(id, 0, 32784, 2.0);  // the scaled radius is 20
    ZkelControlDouble(id, 0, 211, c.scaleMax);
    ZkelControlDouble(id, Z_CONTEXT, 114, c.scaleRange ? Z_ENABLE : Z_DISABLE);
    // NaN equals nothing, itself included, so the test for "none" needs isnan.
    if (!std::isnan(c.position)) {
      for (std::int64_t type : {13312, 17408}) ZkelControlDouble(id, 0, type, c.position);
      for (std::int64_t type : {127, 128, 129, 130}) ZkelControlDouble(id, 0, type, c.delta);
    }
    ZkelPreprocess(id, Z_DEFAULT);
    CShapeSearchSetup& setup = *SetupOf(id);
    CShapeModelLimits limits;
    setup.FillModelLimits(*ContextOf(id)->ModelAt(0), &limits);
    // The nominal radius stays unscaled, while the limits below include the scale of 2.
    EXPECT_EQ(limits.nominalRadius, 10.0);
    EXPECT_EQ(limits.radiusMin, c.radiusMin);
    EXPECT_EQ(limits.radiusMax, c.radiusMax);
    EXPECT_EQ(setup.arcLengthMin, 0.15 * c.radiusMin);
    // The factor is 1.2 x 2 pi, a full circumference and a fifth more; an open radius passes
    // through unmultiplied.
    EXPECT_EQ(setup.arcLengthMax, c.radiusMax == kOpen ? kOpen : 7.5398223686155035 * c.radiusMax);
    // The loop reads four doubles from xMin on, so the box must keep its bounds adjacent and in
    // the order of the tables above.
    const double* outer = &setup.outerBox.xMin;
    const double* inner = &setup.innerBox.xMin;
    const double* expectedOuter = &c.outer.xMin;
    const double* expectedInner = &c.inner.xMin;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(outer[i], expectedOuter[i]) << "outer " << i;
      EXPECT_EQ(inner[i], expectedInner[i]) << "inner " << i;
    }
    EXPECT_EQ(setup.bounded, c.bounded);
    ZkelFree(id);
  }
}

TEST_F(ShapeSetupTest, ThePolarityKindOfTheModels) {
  struct Case {
    std::vector<double> polarities;
    std::int64_t kind;
  };
  // No model gives 0, one shared polarity gives itself, and a mixture gives 5. 285212672 is
  // 0x11000000 and wins over other values, whether it comes first or last.
  const Case cases[] = {{{}, 0}, {{-1}, -1}, {{-1, -1}, -1}, {{-1, 4}, 5}, {{-1, 4, 285212672.0}, 0x11000000},
                        {{285212672.0, 4}, 0x11000000}};
  for (const Case& c : cases) {
    std::unique_ptr<CShapeContextBase> context(
        static_cast<CShapeContextBase*>(CreateShapeObject(zor::kDefaultSystem, 0x10000, Z_DEFAULT, false)));
    for (double polarity : c.polarities) {
      context->AddModel(Z_DEFAULT, kDefault, 10.0, kDefault, kDefault, kDefault, false);
      // Sets the polarity on the model just added, which is the last one.
      context->ModelAt(context->GetModelCount() - 1)->Control(16384, polarity, 1);
    }
    CShapeSearchSetup setup;
    setup.ComputePolarityKind(context.get());
    EXPECT_EQ(setup.polarityKind, c.kind) << c.polarities.size();
  }
  // The finder's type id is the same number that the setup reports as its kind.
  EXPECT_EQ(CSimpleShapeFinder(nullptr).GetTypeId(), 6452);
}
