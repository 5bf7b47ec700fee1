/*
 * Tests three parts of the settings code: the table of warning texts, the exchange of one double
 * setting between a caller's variable and the stored value, and the decision to reuse the edges
 * kept from an earlier target. The setting test is one chain in which a list of set types and a
 * current value carry over from step to step. The reuse tests start from a state where reuse is
 * allowed and spoil one condition at a time. The last test checks how a region is turned into
 * whole numbers relative to the kept region's start.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/search_settings.h"
#include "engine/target_cache.h"
#include "settings/warnings.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/calibration.h"

namespace {

// Equal to 2 to the power 28, which a double holds exactly, so the EXPECT_EQ comparisons below
// need no tolerance.
constexpr double kDefault = 268435456.0;
constexpr std::int64_t kType = 108;

}  // namespace

TEST(WarningNames, FourteenNamesInCodeOrder) {
  CObjArray<CWideString> names;
  names.SetGrowStep(4);
  InitWarningNames(&names);
  EXPECT_EQ(names.GetSize(), 14);
  // Growing by steps of 4 passes 4, 8 and 12 before 16 is enough for 14 names.
  EXPECT_EQ(names.GetCapacity(), 16) << "the array's own growth rule";
  EXPECT_EQ(std::u16string(names[13].GetText()), u"User first level cannot be used.");
  EXPECT_EQ(std::u16string(names[0].GetText()), u"Not a warning");
  EXPECT_EQ(std::u16string(WarningName(10)), u"Match ended because of time out.");
  // Index 13 is the last name, so 14 is the first index out of range and gives null rather than a
  // text.
  EXPECT_EQ(WarningName(14), nullptr);
}

TEST(ExchangeDoubleSetting, DefaultTrackingCases) {
  // Each step runs on the state the previous ones left: a list and a current value.
  struct Step {
    const char* what;
    std::int32_t mode;
    double value;
    bool valid;
    int status;
    double valueAfter;
    double currentAfter;
    bool listed;
  };
  // The order carries the meaning. Setting 50.0 returns 1 although the current value is 50.0
  // already, because the type enters the list; from then on the inquiry with 0x40 gives 50.0
  // instead of the default marker. Setting 30.0 twice returns 1 and then 0. The final default
  // marker brings back 50.0 and takes the type off the list, which again counts as a change.
  const Step steps[] = {
      {"inquiry of a type never set", 0x40, 0.0, true, 0, kDefault, 50.0, false},
      {"inquiry of the default", 0x10, 0.0, true, 0, 50.0, 50.0, false},
      {"control with Z_DEFAULT, not listed", 0x80, kDefault, true, 0, kDefault, 50.0, false},
      {"control with the default itself", 0x80, 50.0, true, 1, 50.0, 50.0, true},
      {"inquiry once listed", 0x40, 0.0, true, 0, 50.0, 50.0, true},
      {"control with another value", 0x80, 30.0, true, 1, 30.0, 30.0, true},
      {"the same value again", 0x80, 30.0, true, 0, 30.0, 30.0, true},
      {"refused value", 0x80, -5.0, false, 3, -5.0, 30.0, true},
      {"validation of a refused value", 0x02, -5.0, false, 3, -5.0, 30.0, true},
      {"check of an accepted value", 0x03, 20.0, true, 0, 20.0, 30.0, true},
      {"supported query", 0x01, 0.0, true, 0, 0.0, 30.0, true},
      {"unsupported request", 0x04, 0.0, true, 7, 0.0, 30.0, true},
      {"control with Z_DEFAULT, listed", 0x80, kDefault, true, 1, kDefault, 50.0, false},
  };
  CControlIdList list;
  // Starts at the same 50.0 that is passed below as the default, as a setting nobody has touched
  // would.
  double current = 50.0;
  for (const Step& s : steps) {
    // A copy, because the function writes its answer through the pointer and the steps are const.
    double value = s.value;
    EXPECT_EQ(ExchangeDoubleSetting(nullptr, &current, &value, s.valid, &list, s.mode, kType, 50.0), s.status)
        << s.what;
    EXPECT_EQ(value, s.valueAfter) << s.what;
    EXPECT_EQ(current, s.currentAfter) << s.what;
    EXPECT_EQ(list.Contains(kType), s.listed) << s.what;
  }
}

class TargetReuseTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    settings = std::make_unique<CGeoSearchSettings>(zor::kDefaultSystem);
    target = zor::AllocateBuffer(zor::kDefaultSystem, 64, 64, zor::kTypeUnsigned8, zor::kAttributeImage);
    settings->SetLevels(0, 0);
    settings->SetSpeed(2);  // working levels 0 and 0
    settings->SetTargetCaching(true);
    // The kept region spans pixels 0 to 63 of the 64 by 64 buffer, so the query region of 10 to 50
    // below lies well inside it.
    const double kept[4] = {0.0, 0.0, 63.0, 63.0};
    // Made after the settings are in place, since reuse compares the key with them: a later
    // SetSmoothness or SetDetailLevel makes the two disagree.
    key = MakeTargetCacheKey(*settings, target, true, true, kept);
    query.hasCachedEdges = true;
    query.target = target;
    query.targetKind = kTargetKindImage;
    const double region[4] = {10.0, 10.0, 50.0, 50.0};
    for (int i = 0; i < 4; ++i) query.region[i] = region[i];
  }
  void TearDown() override {
    // Released here because the member's own destructor would run only after HostTest::TearDown.
    settings.reset();
    zor::FreeBuffer(target);
    HostTest::TearDown();
  }

 public:
  // Public because the breaker lambdas reach these members through a TargetReuseTest&, which
  // protected access from the derived test class would not allow.
  std::unique_ptr<CGeoSearchSettings> settings;
  zor::ZorId target = 0;
  CTargetCacheKey key;
  CTargetReuseQuery query;
};

TEST_F(TargetReuseTest, ReusesOnlyWhenEveryConditionHolds) {
  // The untouched state must allow reuse, or the refusals below would prove nothing.
  EXPECT_TRUE(CanReuseCachedTarget(*settings, query, key));

  struct Breaker {
    const char* what;
    // A plain function pointer, so the lambdas capture nothing and get the test object as their
    // argument.
    void (*apply)(TargetReuseTest&);
  };
  // Both sides of the comparison are disturbed, some cases changing the settings or query and
  // others the key. The region cases step just outside 0 to 63: 63.5 is already too far.
  const Breaker breakers[] = {
      {"caching off", [](TargetReuseTest& t) { t.settings->SetTargetCaching(false); }},
      {"two levels", [](TargetReuseTest& t) { t.settings->SetWorkingLastLevel(1); }},
      {"no kept edges", [](TargetReuseTest& t) { t.query.hasCachedEdges = false; }},
      {"edge-result target", [](TargetReuseTest& t) { t.query.targetKind = kTargetKindEdgeResult; }},
      {"calibrated target",
       [](TargetReuseTest& t) {
         zor::AttachCalibration(t.target, zor::AllocateCalibration(zor::kDefaultSystem, {}));
       }},
      {"modified buffer", [](TargetReuseTest& t) { zor::FillBuffer(t.target, 7.0); }},
      {"region left of the kept one", [](TargetReuseTest& t) { t.query.region[0] = -1.0; }},
      {"region above the kept one", [](TargetReuseTest& t) { t.query.region[1] = -0.5; }},
      {"region right of the kept one", [](TargetReuseTest& t) { t.query.region[2] = 64.0; }},
      {"region below the kept one", [](TargetReuseTest& t) { t.query.region[3] = 63.5; }},
      {"smoothness", [](TargetReuseTest& t) { t.settings->SetSmoothness(60.0); }},
      {"speed", [](TargetReuseTest& t) { t.key.speed = 3; }},
      {"detail level", [](TargetReuseTest& t) { t.settings->SetDetailLevel(3); }},
      {"aspect-ratio mode", [](TargetReuseTest& t) { t.key.aspectRatioMode = 0x10000; }},
      {"aspect ratio", [](TargetReuseTest& t) { t.key.aspectRatio = 1.5; }},
      {"kept key of an edge result", [](TargetReuseTest& t) { t.key.targetKindFlag = 0; }},
  };
  for (const Breaker& b : breakers) {
    // A fresh state for each case, so that a refusal comes from this breaker alone. SetUp assigns
    // again the query fields and the key that the breakers change.
    TearDown();
    SetUp();
    b.apply(*this);
    EXPECT_FALSE(CanReuseCachedTarget(*settings, query, key)) << b.what;
  }

  TearDown();
  SetUp();
  settings->SetTargetCaching(false);
  // Caching is off, which was enough for a refusal in the first breaker; this field alone turns
  // the answer back.
  query.defineFromResult = -9997;
  EXPECT_TRUE(CanReuseCachedTarget(*settings, query, key)) << "a result defined from its target reuses too";
}

TEST(TargetReuse, RegionRelativeToTheKeptStartTruncated) {
  CTargetCacheKey key;
  key.region[0] = 10.5;
  key.region[1] = 20.0;
  const double region[4] = {12.0, 20.9, 40.25, 31.0};
  // Both x values are measured from 10.5 and both y values from 20.0. The differences 1.5, 0.9,
  // 29.75 and 11.0 become 1, 0, 29 and 11, so fractions are cut off, not rounded.
  const CIntRegion r = RelativeCachedRegion(region, key);
  EXPECT_EQ(r.x1, 1);
  EXPECT_EQ(r.y1, 0);
  EXPECT_EQ(r.x2, 29);
  EXPECT_EQ(r.y2, 11);
}
