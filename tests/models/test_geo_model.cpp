// The model base: initial values, search range and search region, derived settings, masks,
// copies with their calibration carrier, release of every owned buffer, and the calibrated
// pixel-size range and world box.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

#include "settings/search_settings.h"
#include "models/geo_model.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "support/host_logs.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/objects.h"
#include "zor/testing.h"

namespace {

using zor::ZorId;

// The smallest concrete model: the image family as the base gives it.
class CTestModel : public CGeoModel {
 public:
  // What a copy takes over is decided by CopyModelData alone, as nothing else is set on the new
  // object. The raw pointer belongs to the caller, so the copy test puts it straight into a
  // unique_ptr.
  CGeoModel* Clone() const override {
    auto* copy = new CTestModel();
    copy->CopyModelData(*this);
    return copy;
  }
};

// Compares the host's live buffers and objects before and after a test, so a model that keeps a
// buffer too long fails here even when the test body checked nothing about ownership. Models local
// to a test body are gone by then; a fixture that holds one as a member must see to its release
// itself.
class GeoModelTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The baseline is taken after the host fixture has started, so whatever that start creates
    // does not count as left behind.
    buffersAtStart_ = zor::LiveBufferCount();
    objectsAtStart_ = zor::LiveObjectCount();
  }
  void TearDown() override {
    // The calibrations and the test's own buffers must go before the counts are compared, or they
    // would be reported as leaks of the model.
    calibrations_.Release();
    for (ZorId id : buffers_) zor::FreeBuffer(id);
    EXPECT_EQ(zor::LiveBufferCount(), buffersAtStart_) << "a buffer was left behind";
    EXPECT_EQ(zor::LiveObjectCount(), objectsAtStart_) << "a host object was left behind";
    HostTest::TearDown();
  }

  // An 8-bit buffer of the test's own, freed at the end, with the given samples (row-major).
  ZorId Buffer(std::int64_t w, std::int64_t h, std::vector<std::uint8_t> samples = {},
               zor::ZorInt64 type = zor::kTypeUnsigned8) {
    const ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, w, h, type, zor::kAttributeImage);
    EXPECT_NE(id, 0);
    // Without samples the content is not set. The byte count passed on equals the number of
    // samples only for 8-bit types, and signed data is put by the tests themselves.
    if (!samples.empty()) {
      EXPECT_TRUE(zor::PutBuffer(id, samples.data(), samples.size()));
    }
    buffers_.push_back(id);
    return id;
  }
  ZorId Calibration(const zor::AffineMap& map, std::optional<zor::PixelRectangle> convertible = std::nullopt) {
    return calibrations_.Make(map, convertible);
  }
  static std::vector<std::uint8_t> Samples(ZorId id) { return zkeltest::BufferSamples(id); }
  static std::map<ZorId, int> FreeCounts() { return zkeltest::FreeCounts(); }

  std::vector<ZorId> buffers_;
  zkeltest::CalibrationSet calibrations_;
  long buffersAtStart_ = 0;
  long objectsAtStart_ = 0;
};

// The value that stands for an open end of the search range, 2^31 - 1. It differs from the search
// position 1073741824 (2^30), which opens both ends of its axis.
constexpr double kUnlimited = 2147483647.0;

TEST_F(GeoModelTest, ANewModelHoldsItsInitialValues) {
  CTestModel m;
  EXPECT_EQ(m.GetType(), -1);
  EXPECT_EQ(m.GetSearchPositionX(), 1073741824.0);
  EXPECT_EQ(m.GetSearchPositionY(), 1073741824.0);
  EXPECT_EQ(m.GetDeltaNegativeX(), 0.0);
  // A delta of -1 leaves its end of the range open, while 0 is a real limit. The lower ends are
  // open here all the same, because the position of 2^30 overrides both deltas.
  EXPECT_EQ(m.GetDeltaPositiveX(), -1.0);
  EXPECT_EQ(m.GetDeltaNegativeY(), 0.0);
  EXPECT_EQ(m.GetDeltaPositiveY(), -1.0);
  EXPECT_EQ(m.GetAngleDeltaPositive(), std::numbers::pi);
  EXPECT_EQ(m.GetAngleDeltaNegative(), std::numbers::pi);
  EXPECT_EQ(m.GetNumberOfOccurrences(), 1);
  EXPECT_EQ(m.GetSearchMinX(), -kUnlimited);
  EXPECT_EQ(m.GetSearchMaxX(), kUnlimited);
  EXPECT_EQ(m.GetSearchMinY(), -kUnlimited);
  EXPECT_EQ(m.GetSearchMaxY(), kUnlimited);
  EXPECT_EQ(m.GetUserLabel(), 0x20000000);
  EXPECT_EQ(m.GetPreprocessFactor(), 2.0);
  EXPECT_EQ(m.GetSetting403(), 444.0);
  EXPECT_EQ(m.GetMinSeparationAngle(), 0.174532925199433);
  EXPECT_EQ(m.GetPixelSizeMin(), 1.0);
  EXPECT_EQ(m.GetDrawZoomX(), 1.0);
  EXPECT_TRUE(m.HasKnownPolarity());
  EXPECT_EQ(m.GetWarnings().GetCapacity(), 16);
  EXPECT_EQ(m.GetWarnings().GetSize(), 0);
  EXPECT_EQ(m.GetWarnings().GetGrowStep(), 16);
  // Four pairs: the even slot holds the setting, the odd slot the value in use. Here 444 and
  // 268435456 stand beside values that ResolvePercentSettings leaves at 99, 0.7, 0.2 and 0.8 on a
  // fresh model.
  const double percent[8] = {268435456.0, 99.0, 444.0, 0.7, 444.0, 0.2, 444.0, 0.8};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(m.GetPercentSettings()[i], percent[i]) << i;
  // Starts at a value of its own so that a write by the refused exchange would show.
  double value = 5.0;
  EXPECT_EQ(m.ExchangeValue(4, &value, 0x40), 2) << "a shape's setting is not the model base's";
  EXPECT_EQ(value, 5.0);
}

TEST_F(GeoModelTest, SearchRangeFollowsPositionAndDeltas) {
  struct Case {
    const char* name;
    double position;
    double negative;
    double positive;
    double minimum;
    double maximum;
  };
  // The lower end is position minus negative delta, 100 - 10 = 90, and the upper end position plus
  // positive delta, 100 + 5 = 105, unless a delta of -1 opens that end.
  const Case cases[] = {
      {"upper end unlimited", 100.0, 10.0, -1.0, 90.0, kUnlimited},
      {"lower end unlimited", 100.0, -1.0, 5.0, -kUnlimited, 105.0},
      {"both limited", 100.0, 10.0, 5.0, 90.0, 105.0},
      {"anywhere whatever the deltas", 1073741824.0, 10.0, 5.0, -kUnlimited, kUnlimited},
  };
  for (const Case& c : cases) {
    CTestModel m;
    // The other axis gets the position 2^30 together with limited deltas of 3, so its range must
    // stay open. The second half swaps the axes to show that X and Y are worked out independently.
    m.SetSearchPosition(c.position, 1073741824.0);
    m.SetPositionDeltas(c.negative, c.positive, 3.0, 3.0);
    EXPECT_EQ(m.GetSearchMinX(), c.minimum) << c.name;
    EXPECT_EQ(m.GetSearchMaxX(), c.maximum) << c.name;
    EXPECT_EQ(m.GetSearchMinY(), -kUnlimited) << c.name;
    m.SetSearchPosition(1073741824.0, c.position);
    m.SetPositionDeltas(3.0, 3.0, c.negative, c.positive);
    EXPECT_EQ(m.GetSearchMinY(), c.minimum) << c.name;
    EXPECT_EQ(m.GetSearchMaxY(), c.maximum) << c.name;
  }
}

// A 21 x 21 image model with its reference at its centre (10, 10), searched at (50, 50).
class SearchRegionTest : public GeoModelTest {
 protected:
  // With all four deltas 0 the range shrinks to the point (50, 50), and with the angle and scale
  // flags off the region comes from the box and reference alone. Tests then widen one thing at a
  // time.
  void SetUp() override {
    GeoModelTest::SetUp();
    model_.SetBox(0.0, 0.0, 21.0, 21.0);
    model_.SetReference(10.0, 10.0, 0.0);
    model_.SetSearchPosition(50.0, 50.0);
    model_.SetPositionDeltas(0.0, 0.0, 0.0, 0.0);
    model_.UpdateScaledReference();
    settings_ = std::make_unique<CGeoSearchSettings>(zor::kDefaultSystem);
    settings_->SetWorkingAngleRange(false);
    settings_->SetWorkingScaleRange(false);
  }
  // The settings go before the base fixture compares its counts. model_ is a plain member that
  // outlives TearDown, so a test here that gives it a host buffer would fail the leak check unless
  // it takes the buffer away again.
  void TearDown() override {
    settings_.reset();
    GeoModelTest::TearDown();
  }
  struct Box {
    bool found;
    double left, top, right, bottom;
  };
  // Offset and size describe the target in pixels, so its last column is offsetX + sizeX - 1. The
  // box comes back in the order left, top, right, bottom.
  Box Region(std::int64_t offsetX, std::int64_t offsetY, std::int64_t sizeX, std::int64_t sizeY) {
    Box b{false, -1, -1, -1, -1};
    double box[4] = {-1, -1, -1, -1};
    b.found = model_.ComputeSearchRegion(box, *settings_, offsetX, offsetY, sizeX, sizeY);
    b.left = box[0];
    b.top = box[1];
    b.right = box[2];
    b.bottom = box[3];
    return b;
  }
  CTestModel model_;
  std::unique_ptr<CGeoSearchSettings> settings_;
};

TEST_F(SearchRegionTest, BoxAroundTheSearchPositionClippedToTheTarget) {
  Box b = Region(0, 0, 200, 200);
  EXPECT_TRUE(b.found);
  // The region is wider than the model: 21 pixels reach 10 to either side of the reference, yet
  // the region goes 12 below the position (50 - 12 = 38) and 13 above it (63).
  EXPECT_EQ(b.left, 38.0);
  EXPECT_EQ(b.top, 38.0);
  EXPECT_EQ(b.right, 63.0);
  EXPECT_EQ(b.bottom, 63.0);

  // The target now covers columns 45 to 54 and rows 40 to 139. Left, top and right are cut to it,
  // while the bottom of 63 lies inside and stays.
  b = Region(45, 40, 10, 100);
  EXPECT_TRUE(b.found);
  EXPECT_EQ(b.left, 45.0) << "clipped to the target's first column";
  EXPECT_EQ(b.right, 54.0) << "and its last";
  EXPECT_EQ(b.top, 40.0);
  EXPECT_EQ(b.bottom, 63.0);

  // With the same reach the region would span columns 488 to 513, which shares nothing with
  // columns 0 to 199. That is answered with false rather than with an empty box.
  model_.SetSearchPosition(500.0, 50.0);
  EXPECT_FALSE(Region(0, 0, 200, 200).found) << "right of the target";
  model_.SetSearchPosition(-100.0, 50.0);
  EXPECT_FALSE(Region(0, 0, 200, 200).found) << "left of the target";
  model_.SetSearchPosition(50.0, 500.0);
  EXPECT_FALSE(Region(0, 0, 200, 200).found) << "below the target";
}

TEST_F(SearchRegionTest, UnlimitedRangeTakesTheWholeTargetWithoutSweep) {
  // An open range makes the region the whole target, so the model's size and the angle flag have
  // no influence: 5 + 100 - 1 = 104 and 7 + 80 - 1 = 86.
  model_.SetSearchPosition(1073741824.0, 1073741824.0);
  settings_->SetWorkingAngleRange(true);
  const Box b = Region(5, 7, 100, 80);
  EXPECT_TRUE(b.found);
  EXPECT_EQ(b.left, 5.0);
  EXPECT_EQ(b.top, 7.0);
  EXPECT_EQ(b.right, 104.0);
  EXPECT_EQ(b.bottom, 86.0);
}

TEST_F(SearchRegionTest, FullAngleAndScaleRangesSweepEveryCornerOverItsCircle) {
  settings_->SetWorkingAngleRange(true);
  settings_->SetWorkingScaleRange(true);
  model_.SetAngleDeltas(std::numbers::pi, std::numbers::pi);
  model_.SetSearchAngle(0.3);  // the rotation of the corners does not matter over a full turn
  // Over a full turn a corner can point in any direction, so its distance from the reference
  // counts and not its offset along one axis. 11.5 x sqrt(2) is about 16.26, doubled about 32.53.
  const double reach = 2.0 * std::sqrt(11.5 * 11.5 + 11.5 * 11.5);  // the farthest corner at scale 2
  const Box b = Region(0, 0, 200, 200);
  EXPECT_TRUE(b.found);
  // In numbers: -32.53 + 9 + 40 = 16.47, rounded down to 16, and on the right 32.53 + 11 + 40 =
  // 83.53, rounded up to 84. Rounding outwards keeps partly covered pixels in the region.
  EXPECT_EQ(b.left, std::floor((-reach + 10.0 - 1) + (50.0 - 10.0)));
  EXPECT_EQ(b.right, std::ceil((reach + 10.0 + 1) + (50.0 - 10.0)));
  EXPECT_EQ(b.top, b.left);
  EXPECT_EQ(b.bottom, b.right);

  // Without the scale range the reach is that of scale 1.
  settings_->SetWorkingScaleRange(false);
  // Half the reach gives 32.74, rounded down to 32, and 67.26, rounded up to 68.
  const Box one = Region(0, 0, 200, 200);
  EXPECT_EQ(one.left, std::floor((-reach / 2 + 10.0 - 1) + 40.0));
  EXPECT_EQ(one.right, std::ceil((reach / 2 + 10.0 + 1) + 40.0));
}

TEST_F(GeoModelTest, DerivedSettings) {
  CTestModel m;
  m.ResolvePercentSettings();
  // The pointer is read again after later calls without being fetched anew, so it must lead to the
  // model's live array and not to a snapshot.
  const double* p = m.GetPercentSettings();
  EXPECT_EQ(p[1], 99.0);
  EXPECT_EQ(p[3], 0.7);
  EXPECT_EQ(p[5], 0.2);
  EXPECT_EQ(p[7], 0.8);
  // The index names a pair, not a slot: pair 1 set to 50 shows as 0.5 in slot 3, and pair 3 set to
  // 12.5 as 0.125 in slot 7. Pair 2 set to 268435456 falls back to its default of 0.2.
  m.SetPercentSetting(0, 42.0);
  m.SetPercentSetting(1, 50.0);
  m.SetPercentSetting(2, 268435456.0);
  m.SetPercentSetting(3, 12.5);
  m.ResolvePercentSettings();
  EXPECT_EQ(p[1], 42.0) << "the first pair is not a percentage";
  EXPECT_EQ(p[3], 0.5);
  EXPECT_EQ(p[5], 0.2);
  EXPECT_EQ(p[7], 0.125);

  // The scale is the reciprocal of the factor's magnitude: -4 and 4 would both give 0.25, and a
  // factor below 1 such as 0.5 gives a scale above 1.
  const double factors[][2] = {{-4.0, 0.25}, {1.0, 1.0}, {2.0, 0.5}, {0.5, 2.0}};
  for (const auto& f : factors) {
    m.SetPreprocessFactor(f[0]);
    EXPECT_EQ(m.GetPreprocessScale(), f[1]) << f[0];
  }

  // The search angle minus the reference angle, moved by a full turn when it leaves the half turn
  // to either side: 3 - (-1) = 4 becomes 4 - 2 pi, about -2.28. Exactly -pi is kept and not turned
  // into +pi.
  const double angles[][3] = {{1.0, 0.5, 0.5}, {3.0, -1.0, 4.0 - 2 * std::numbers::pi},
                              {-3.0, 1.0, -4.0 + 2 * std::numbers::pi}, {-std::numbers::pi, 0.0, -std::numbers::pi}};
  for (const auto& a : angles) {
    m.SetSearchAngle(a[0]);
    m.SetReference(0.0, 0.0, a[1]);
    EXPECT_DOUBLE_EQ(m.NormalizedAngle(), a[2]) << a[0] << " " << a[1];
  }

  EXPECT_FALSE(m.IsEmptyAutoDefineModel());
  // Both conditions are needed: the type alone makes the model count as empty, and an image ends
  // that again although the type stays.
  m.SetType(kModelTypeAutoDefine);
  EXPECT_TRUE(m.IsEmptyAutoDefineModel());
  const ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, 4, 4, zor::kTypeUnsigned8, zor::kAttributeImage);
  m.SetModelImage(image);  // the model owns it now
  EXPECT_FALSE(m.IsEmptyAutoDefineModel());
}

// An 4 x 3 model for the mask tests, with masks marked by non-zero user pixels.
class MaskTest : public GeoModelTest {
 protected:
  // The free log starts after the model is set up, so the counts in these tests cover only what
  // the mask calls themselves release.
  void SetUp() override {
    GeoModelTest::SetUp();
    model_ = std::make_unique<CTestModel>();
    model_->SetBox(0.0, 0.0, 4.0, 3.0);
    zor::testing::StartFreeLog();
  }
  void TearDown() override {
    // The model owns its converted and merged masks, so it has to be destroyed before the base
    // fixture counts live buffers.
    model_.reset();
    GeoModelTest::TearDown();
  }
  // The user's buffer stays the test's and is freed in TearDown. The model works on a buffer of
  // its own, which is why the identifiers it reports are fetched from it and not compared with
  // this one.
  ZorId UserMask(std::vector<std::uint8_t> samples) { return Buffer(4, 3, std::move(samples)); }
  // Nothing of the model's masks and caches changed.
  void ExpectMasks(ZorId dontCare, ZorId flat, ZorId combined, ZorId weight) {
    EXPECT_EQ(model_->GetDontCareMask(), dontCare);
    EXPECT_EQ(model_->GetFlatRegionMask(), flat);
    // Reads the cache and not GetCombinedMask, because that call would itself build a missing
    // merge and hide that it had been dropped.
    EXPECT_EQ(model_->GetCachedCombinedMask(), combined);
    EXPECT_EQ(model_->GetWeightMask(), weight);
  }
  std::unique_ptr<CTestModel> model_;
  const std::vector<std::uint8_t> kEmpty = std::vector<std::uint8_t>(12, 0);
  // The two patterns use different non-zero values, 9 and 1, and mark separate pixels, so a merge
  // of both shows which mask each zero came from.
  const std::vector<std::uint8_t> kCorner = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<std::uint8_t> kEdge = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
};

TEST_F(MaskTest, UserMasksBecomeNormalPixels255AndWithoutEffectRemoveTheMask) {
  // The return value tells whether the model's mask changed. A mask that marks nothing counts as
  // no mask, so with none set before there is no change.
  EXPECT_FALSE(model_->SetDontCareMask(UserMask(kEmpty))) << "no effect, no mask before";
  ExpectMasks(0, 0, 0, 0);

  EXPECT_TRUE(model_->SetDontCareMask(UserMask(kCorner)));
  const ZorId mask = model_->GetDontCareMask();
  ASSERT_NE(mask, 0);
  // The meaning is inverted on the way in: the marked pixel, 9 in the user's mask, becomes 0, and
  // the unmarked zeros become 255.
  std::vector<std::uint8_t> expected(12, 255);
  expected[0] = 0;
  EXPECT_EQ(Samples(mask), expected);
  zor::testing::TakeFreeLog();

  EXPECT_TRUE(model_->SetDontCareMask(UserMask(kEmpty))) << "no effect removes the mask";
  ExpectMasks(0, 0, 0, 0);
  // The counts come as a map by value, so an identifier that was not freed reads as 0 and fails
  // the comparison instead of throwing.
  EXPECT_EQ(FreeCounts()[mask], 1);

  EXPECT_TRUE(model_->SetFlatRegionMask(UserMask(kEdge)));
  EXPECT_TRUE(model_->SetFlatRegionMask(0)) << "0 removes the mask";
  EXPECT_FALSE(model_->SetFlatRegionMask(0));
}

TEST_F(MaskTest, TheSameMaskTwiceKeepsTheCombinedMask) {
  ASSERT_TRUE(model_->SetFlatRegionMask(UserMask(kEdge)));
  const ZorId flat = model_->GetFlatRegionMask();
  // The identifier returned is the flat region mask itself and still the model's, so a caller must
  // not free it.
  EXPECT_EQ(model_->GetCombinedMask(), flat) << "one mask alone is answered as it is";
  EXPECT_EQ(model_->GetCachedCombinedMask(), 0) << "and nothing is cached";

  EXPECT_TRUE(model_->SetDontCareMask(UserMask(kCorner)));
  const ZorId dontCare = model_->GetDontCareMask();
  const ZorId combined = model_->GetCombinedMask();
  ASSERT_NE(combined, 0);
  EXPECT_NE(combined, flat);
  EXPECT_EQ(model_->GetCombinedMask(), combined) << "cached";
  // A pixel of the merge is 0 where either mask has 0: the first pixel comes from the don't-care
  // mask, the last row from the flat region mask.
  EXPECT_EQ(Samples(combined), (std::vector<std::uint8_t>{0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0}));
  zor::testing::TakeFreeLog();

  // This is a new buffer with the same samples, so the masks are compared by content and not by
  // identifier. Temporary buffers of the comparison may appear in the free log, but neither the
  // kept mask nor the merge.
  EXPECT_FALSE(model_->SetDontCareMask(UserMask(kCorner))) << "the same mask again";
  ExpectMasks(dontCare, flat, combined, 0);
  for (const auto& [id, count] : FreeCounts()) {
    EXPECT_NE(id, combined);
    EXPECT_NE(id, dontCare);
  }

  // 127 is the neutral weight, so one differing sample is enough to make this a mask with an
  // effect.
  std::vector<std::int8_t> weights(12, 127);
  weights[5] = -20;
  const ZorId userWeights = Buffer(4, 3, {}, zor::kTypeSigned8);
  ASSERT_TRUE(zor::PutBuffer(userWeights, weights.data(), weights.size()));
  EXPECT_TRUE(model_->SetWeightMask(userWeights));
  const ZorId weight = model_->GetWeightMask();
  EXPECT_EQ(zor::InquireBuffer(weight, zor::kBufferType), zor::kTypeSigned8);
  // The user's buffer is changed in place. The next call can see a difference only because the
  // model kept a copy of the old weights rather than this identifier.
  weights[5] = 3;
  ASSERT_TRUE(zor::PutBuffer(userWeights, weights.data(), weights.size()));
  EXPECT_TRUE(model_->SetWeightMask(userWeights)) << "a different weight mask replaces it";
  EXPECT_FALSE(model_->SetWeightMask(userWeights)) << "the same again changes nothing";
  const ZorId neutral = Buffer(4, 3, std::vector<std::uint8_t>(12, 127));
  EXPECT_TRUE(model_->SetWeightMask(neutral)) << "127 everywhere is no weight mask";
  ExpectMasks(dontCare, flat, combined, 0);
  const auto counts = FreeCounts();
  EXPECT_EQ(counts.count(combined), 0u) << "weight masks never free the combined mask";
  // The first weight mask was released when the second replaced it. Setting the neutral mask later
  // released the second, not this one again.
  EXPECT_EQ(counts.at(weight), 1);

  EXPECT_TRUE(model_->SetDontCareMask(UserMask(kEdge))) << "a different don't-care mask";
  EXPECT_EQ(model_->GetCachedCombinedMask(), 0);
  EXPECT_EQ(FreeCounts()[combined], 1) << "drops the combined mask";
}

TEST_F(MaskTest, RefusedBuffersAndHostRefusalsChangeNothing) {
  ASSERT_TRUE(model_->SetDontCareMask(UserMask(kCorner)));
  ASSERT_TRUE(model_->SetFlatRegionMask(UserMask(kEdge)));
  const ZorId dontCare = model_->GetDontCareMask();
  const ZorId flat = model_->GetFlatRegionMask();
  const ZorId combined = model_->GetCombinedMask();
  const ZorId calibration = Calibration(zor::AffineMap{});
  // Differs from the don't-care mask in place, so without a refusal it would be accepted. A false
  // answer in the loop therefore comes from the refused allocation and not from an equal mask.
  const ZorId user = UserMask(kEdge);

  EXPECT_FALSE(model_->SetDontCareMask(calibration)) << "not an image buffer";
  EXPECT_FALSE(model_->SetFlatRegionMask(123456)) << "not an identifier";
  EXPECT_FALSE(model_->SetWeightMask(calibration));
  ExpectMasks(dontCare, flat, combined, 0);

  // Every host allocation on the way refused in turn: the converted mask, the uniform test's
  // buffer and result object, the comparison's result object.
  for (int successes = 0; successes < 4; ++successes) {
    // Allows that many allocations and refuses the next, so 0 hits the converted mask and 3 the
    // comparison's result object. A step added to SetDontCareMask that allocates on the host needs
    // a higher loop bound.
    zor::testing::FailAllocationAfter(successes);
    EXPECT_FALSE(model_->SetDontCareMask(user)) << successes;
    EXPECT_FALSE(zor::testing::TakeAllocationFailure()) << "the refusal was met";
    ExpectMasks(dontCare, flat, combined, 0);
  }
  // The uniform test's buffer and result object, the copy of the weights.
  for (int successes = 0; successes < 3; ++successes) {
    // The model has no weight mask at this point, so there is nothing to compare with and three
    // steps cover the whole path.
    zor::testing::FailAllocationAfter(successes);
    EXPECT_FALSE(model_->SetWeightMask(user)) << successes;
    EXPECT_FALSE(zor::testing::TakeAllocationFailure());
    ExpectMasks(dontCare, flat, combined, 0);
  }
  zor::testing::FailNextAllocation();
  EXPECT_EQ(model_->GetCombinedMask(), combined) << "the cached merge needs no allocation";
  // Here the refusal must still be pending, the reverse of the loops above: that proves the cached
  // answer asked the host for nothing.
  EXPECT_TRUE(zor::testing::TakeAllocationFailure());
}

TEST_F(GeoModelTest, CopiesOwnTheirCarrierAndEveryIdentifierIsFreedOnce) {
  const ZorId calibration = Calibration(zor::AffineMap{0.5, 0, 3, 0, 0.5, 4});
  const ZorId region = Buffer(40, 30);
  // The calibration reaches the model through this buffer, which stays the test's.
  // AssociateCalibration also takes a calibration identifier directly, as the pixel size test
  // does.
  ASSERT_TRUE(zor::AttachCalibration(region, calibration));
  zor::testing::StartFreeLog();

  std::vector<ZorId> made;
  {
    auto source = std::make_unique<CTestModel>();
    source->SetType(kModelTypeImage);
    source->SetBox(0.0, 0.0, 4.0, 3.0);
    source->SetSearchPosition(20.0, 10.0);
    source->SetUserLabel(77);
    // Set away from the initial 2.0 so that the copy, which must show 2.0, proves that the factor
    // is not taken over. The label and position are likewise chosen to differ from a fresh
    // model's.
    source->SetPreprocessFactor(3.0);
    source->GetExplicitSettings().Add(131);
    source->GetWarnings().Append(11);
    const ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, 4, 3, zor::kTypeUnsigned8, zor::kAttributeImage);
    source->SetModelImage(image);
    source->AssociateCalibration(region);
    EXPECT_EQ(source->GetCalibrationBuffer(), image) << "the model image carries the calibration";
    EXPECT_TRUE(source->IsCalibrated());
    ASSERT_TRUE(source->SetDontCareMask(Buffer(4, 3, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})));
    ASSERT_TRUE(source->SetFlatRegionMask(Buffer(4, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})));
    ASSERT_NE(source->GetCombinedMask(), 0);
    const ZorId weights = Buffer(4, 3, std::vector<std::uint8_t>(12, 5));
    ASSERT_TRUE(source->SetWeightMask(weights));
    const ZorId second = zor::AllocateBuffer(zor::kDefaultSystem, 4, 3, zor::kTypeUnsigned8, zor::kAttributeImage);
    source->SetSecondMaskCache(second);
    // All of these belong to the source now, the image and the second cache included, since the
    // test hands them over and does not free them.
    made = {image, source->GetDontCareMask(), source->GetFlatRegionMask(), source->GetCachedCombinedMask(),
            source->GetWeightMask(), second};

    std::unique_ptr<CGeoModel> copy(source->Clone());
    EXPECT_EQ(copy->GetType(), kModelTypeImage);
    EXPECT_EQ(copy->GetModelImage(), 0);
    EXPECT_EQ(copy->GetDontCareMask(), 0);
    EXPECT_EQ(copy->GetWeightMask(), 0);
    EXPECT_TRUE(copy->GetExplicitSettings().IsEmpty()) << "explicitly set types are not copied";
    EXPECT_EQ(copy->GetUserLabel(), 77);
    EXPECT_EQ(copy->GetPreprocessFactor(), 2.0) << "not copied";
    // The position 20 is copied but the range worked out from it is not, so the copy stays open to
    // the left until its range is set again.
    EXPECT_EQ(copy->GetSearchMinX(), -kUnlimited) << "the range is not copied";
    EXPECT_EQ(copy->GetSearchPositionX(), 20.0);
    ASSERT_EQ(copy->GetWarnings().GetSize(), 1);
    EXPECT_EQ(copy->GetWarnings()[0], 11u);
    // The copy has no model image to carry the calibration, so it owns a separate buffer one pixel
    // wide. The calibration attached to it is the same object as the source's, not a duplicate.
    const ZorId carrier = copy->GetCalibrationBuffer();
    ASSERT_NE(carrier, 0);
    EXPECT_NE(carrier, image);
    EXPECT_EQ(zor::InquireBuffer(carrier, zor::kBufferSizeX), 1);
    EXPECT_EQ(zor::AttachedCalibration(carrier), calibration);
    EXPECT_TRUE(copy->IsCalibrated());
    double x = 0.0;
    double y = 0.0;
    ASSERT_TRUE(copy->ConvertPoint(zor::kPixelToWorld, 2.0, 2.0, &x, &y));
    // The map gives 0.5 x 2 + 3 = 4 for x and 0.5 x 2 + 4 = 5 for y, which shows that the copy
    // converts through its own carrier.
    EXPECT_EQ(x, 4.0);
    EXPECT_EQ(y, 5.0);
    made.push_back(carrier);
  }
  // Read after the block has closed, when copy and source are both destroyed. The user masks are
  // not in the log yet, as TearDown frees them later.
  const auto counts = FreeCounts();
  for (ZorId id : made) EXPECT_EQ(counts.count(id) ? counts.at(id) : 0, 1) << id;
  for (const auto& [id, count] : counts) EXPECT_EQ(count, 1) << "freed twice: " << id;
}

TEST_F(GeoModelTest, PixelSizeRangeAndWorldBoxFollowTheCalibration) {
  constexpr double kW = 30.0;
  constexpr double kH = 18.0;
  const ZorId halfScale = Calibration(zor::AffineMap{0.5, 0, 0, 0, 0.5, 0});
  const ZorId mirrored = Calibration(zor::AffineMap{0.5, 0, 0, 0, -0.5, 0});
  // Converts only between 500 and 600, far outside the 30 x 18 box, so the model is calibrated and
  // yet none of its sample points can be converted.
  const ZorId elsewhere = Calibration(zor::AffineMap{0.5, 0, 0, 0, 0.5, 0}, zor::PixelRectangle{500, 500, 600, 600});
  struct Case {
    const char* name;
    ZorId calibration;
    double sizeMin, sizeMax;  // for the factor 4
    double box[4];
    bool reversed;
  };
  // With the factor 4 a pixel of 0.5 gives 4 x 0.5 = 2. The world box of a calibrated model spans
  // the full 30 x 0.5 = 15 by 18 x 0.5 = 9, while without usable conversion it ends at the last
  // pixel, 29 by 17.
  const Case cases[] = {
      {"uncalibrated", 0, 1.0, 1.0, {0, 0, kW - 1, kH - 1}, false},
      {"pixel size 0.5", halfScale, 2.0, 2.0, {0, 0, 0.5 * kW, 0.5 * kH}, false},
      {"mirrored", mirrored, 2.0, 2.0, {0, -0.5 * kH, 0.5 * kW, 0}, true},
      {"nothing converts", elsewhere, 1.0, 1.0, {0, 0, kW - 1, kH - 1}, false},
  };
  for (const Case& c : cases) {
    CTestModel m;
    m.SetBox(0.0, 0.0, kW, kH);
    m.AssociateCalibration(c.calibration);
    EXPECT_EQ(m.IsCalibrated(), c.calibration != 0) << c.name;
    m.UpdatePixelSizeRange(4.0);
    EXPECT_DOUBLE_EQ(m.GetPixelSizeMin(), c.sizeMin) << c.name;
    EXPECT_DOUBLE_EQ(m.GetPixelSizeMax(), c.sizeMax) << c.name;
    m.UpdateWorldBox();
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(m.GetWorldBox()[i], c.box[i]) << c.name << " " << i;
    EXPECT_EQ(m.CheckCalibrationKind(), c.reversed) << c.name;
  }
  // The uncalibrated case adds no calls, and the one where nothing converts still tries its 25
  // points, which makes 75 in all.
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorcal, 114), 25u * 3) << "25 samples per calibration";
}

TEST_F(GeoModelTest, ImageFamilyAnswers) {
  CTestModel m;
  m.SetBox(1.0, 2.0, 12.0, 8.5);
  EXPECT_FALSE(m.IsSynthetic());
  EXPECT_EQ(m.GetScaledWidth(), 12.0);
  EXPECT_EQ(m.GetPixelHeight(), 8.5);
  EXPECT_EQ(m.GetMaxEdgeDistance(), 16.0);
  EXPECT_EQ(m.CheckSize(true), 0);
  EXPECT_EQ(m.CheckSizeAtScale(1.0), 0);
  // The width still passes with 12 x 0.9 = 10.8; the height fails with 7.65. A result of 0 means
  // the size is accepted.
  EXPECT_EQ(m.CheckSizeAtScale(0.9), 3) << "8.5 x 0.9 is below 8";
  m.SetPolarityModeValue(1);
  EXPECT_EQ(m.GetPolarityMode(), 1);
  // Unknown polarity overrides the stored mode: the answer turns from 1 to 3 without another call
  // to SetPolarityModeValue.
  m.SetPolarityKnown(false);
  EXPECT_EQ(m.GetPolarityMode(), 3);
  m.SetNominalScale(1.5);
  m.ResetReferenceScale();
  EXPECT_EQ(m.GetReferenceScale(), 1.5);
  m.SetYAxisFlipped(true);
  EXPECT_TRUE(m.IsYAxisFlipped());
  const ZorId sized = m.AllocateSizedBuffer(zor::kTypeSigned16);
  EXPECT_EQ(zor::InquireBuffer(sized, zor::kBufferSizeX), 12);
  EXPECT_EQ(zor::InquireBuffer(sized, zor::kBufferSizeY), 9) << "8.5 rounds half away from zero";
  EXPECT_EQ(zor::InquireBuffer(sized, zor::kBufferType), zor::kTypeSigned16);
  // A buffer from AllocateSizedBuffer belongs to the caller, and the model does not release it.
  zor::FreeBuffer(sized);
}

}  // namespace
