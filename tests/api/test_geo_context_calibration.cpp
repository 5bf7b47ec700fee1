// The calibration checks of the geometric context over calibrations of the host stand-in: the
// models' calibration state, a target's compatibility and pixel size, a target's world origin,
// the working resolution of calibrated models, and the model size and emptiness checks.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/geo_context.h"
#include "foundation/target_size.h"
#include "geo_context_doubles.h"
#include "models/unit_calibration.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/objects.h"

namespace {

using zkeltest::CTestModel;
using zor::ZorId;

// The context, the targets and the calibrations allocated directly in this file share this system.
constexpr ZorId kSystem = zor::kDefaultSystem;
constexpr double kNone = 0.0;  // as a pixel size: no calibration

// Each test starts with an empty context in context_ and may replace it. Models belong to the
// context, while target buffers and calibrations belong to the fixture, so a test can take the
// calibrations away while the models that name them live on.
class GeoContextCalibrationTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Taken after the base class has set up, so that buffers made there do not count as left
    // behind.
    buffersAtStart_ = zor::LiveBufferCount();
  }
  void TearDown() override {
    // The context goes first, with its models and the calibration carrier; then the targets; the
    // calibrations last, because the others may still refer to them. Counting any earlier would
    // include buffers that are about to be freed.
    context_.reset();
    for (ZorId id : buffers_) zor::FreeBuffer(id);
    calibrations_.Release();
    EXPECT_EQ(zor::LiveBufferCount(), buffersAtStart_) << "a buffer was left behind";
    HostTest::TearDown();
  }

  // A calibration of the given pixel size (x' = s x, y' = s y).
  ZorId Scale(double size, std::optional<zor::PixelRectangle> convertible = std::nullopt) {
    // The coefficients are two rows of three: the x factor, the y factor and the offset, first for
    // x' and then for y'. The set keeps the calibration until Release, so callers do not free it.
    return calibrations_.Make({size, 0, 0, 0, size, 0}, convertible);
  }
  // A model of 20 x 20 pixels, calibrated with the pixel size (none for kNone); its pixel sizes
  // measured at factor 1.
  CTestModel* AddModel(double pixelSize) {
    auto* model = new CTestModel(20.0, 20.0);
    if (pixelSize != kNone) {
      // The calibration must be associated first, because the pixel size range is measured from
      // it.
      model->AssociateCalibration(Scale(pixelSize));
      model->UpdatePixelSizeRange(1.0);
    }
    // The context owns the model from here. The returned pointer is good only until context_ is
    // replaced or reset.
    context_->AppendModel(model);
    return model;
  }
  // A 64 x 64 image target, calibrated when a calibration is given.
  ZorId Target(ZorId calibration) {
    const ZorId id = zor::AllocateBuffer(kSystem, 64, 64, zor::kTypeUnsigned8, zor::kAttributeImage);
    EXPECT_NE(id, 0);
    // Registered for TearDown, as a context does not free the targets it is asked about.
    buffers_.push_back(id);
    if (calibration != 0) {
      EXPECT_TRUE(zor::AttachCalibration(id, calibration));
    }
    return id;
  }

  std::unique_ptr<CGeoContext> context_ = std::make_unique<CGeoContext>(kSystem);
  std::vector<ZorId> buffers_;
  zkeltest::CalibrationSet calibrations_;
  long buffersAtStart_ = 0;
};

TEST_F(GeoContextCalibrationTest, TargetsAreCheckedAgainstTheModelsCalibrations) {
  constexpr double kNoTarget = -1.0;
  struct Case {
    const char* name;
    std::vector<double> models;  // pixel sizes, kNone for an uncalibrated model
    double target;               // pixel size, kNone uncalibrated, kNoTarget none at all
    int expected;
  };
  // A mix of calibrated and uncalibrated models answers 3 with or without a target, unless the
  // calibrated ones are unit-scale. After that the target's pixel size must lie within a factor of
  // 8 of the models': for models of 1.0 the limits are 0.125 and 8, so 0.12 and 10.0 give 6 and
  // 7.9 gives 0.
  const Case cases[] = {
      {"uncalibrated models and target", {kNone, kNone}, kNone, 0},
      {"uncalibrated models, unit-scale target", {kNone}, 1.0, 0},
      {"uncalibrated models, target pixel size 2", {kNone}, 2.0, 5},
      {"models 0.1 and none, no target", {0.1, kNone}, kNoTarget, 3},
      {"models 0.1 and none, a target", {0.1, kNone}, 0.1, 3},
      {"models unit-scale and none, no target", {1.0, kNone}, kNoTarget, 0},
      {"models unit-scale and none, uncalibrated target", {1.0, kNone}, kNone, 0},
      {"models 0.5, uncalibrated target", {0.5}, kNone, 4},
      {"models 1.0, target 10.0: above 8 x 1", {1.0}, 10.0, 6},
      {"models 1.0, target 7.9", {1.0}, 7.9, 0},
      {"models 1.0, target 0.12: below 1 / 8", {1.0}, 0.12, 6},
      {"models 2.0, target 2.0", {2.0, 2.0}, 2.0, 0},
  };
  for (const Case& c : cases) {
    context_ = std::make_unique<CGeoContext>(kSystem);
    for (double size : c.models) AddModel(size);
    // Two different zeros: no target at all passes id 0 to the check, while an uncalibrated target
    // is a real buffer made with calibration 0.
    const ZorId target = c.target == kNoTarget ? 0 : Target(c.target == kNone ? 0 : Scale(c.target));
    EXPECT_EQ(context_->CheckTargetCalibration(target, kTargetKindImage), c.expected) << c.name;
    // Without a calibrated target both ends of the pixel size range are 1.0, also when the check
    // itself fails with 3 or 4.
    if (c.target == kNone || c.target == kNoTarget) {
      EXPECT_EQ(context_->GetSettings().GetTargetPixelSizeMin(), 1.0) << c.name;
      EXPECT_EQ(context_->GetSettings().GetTargetPixelSizeMax(), 1.0) << c.name;
    }
  }
}

TEST_F(GeoContextCalibrationTest, AModelWhoseCalibrationWentAwayAnswers7WhateverTheTarget) {
  AddModel(0.1);
  AddModel(0.1);
  calibrations_.Release();  // the models' calibrations
  // The last target gets a new calibration of the very size the models had. The answer is still 7,
  // so the state of the models is decided before the target is compared.
  for (ZorId target : {ZorId{0}, Target(0), Target(Scale(0.1))}) {
    EXPECT_EQ(context_->CheckTargetCalibration(target, kTargetKindImage), 7) << target;
  }
  bool unit = false;
  bool all = false;
  EXPECT_EQ(context_->GetModelsCalibrationState(&unit, &all), 7);
  // On this failure the two outputs are not written, so a caller must look at the returned code
  // before using them.
  EXPECT_FALSE(unit) << "untouched";
  EXPECT_FALSE(all) << "untouched";
}

TEST_F(GeoContextCalibrationTest, TheModelsCalibrationStateSkipsEmptyAutomaticModels) {
  bool unit = false;
  bool all = false;
  // With no model both statements hold for want of a counterexample, so an empty context passes as
  // unit-scale and fully calibrated.
  EXPECT_EQ(context_->GetModelsCalibrationState(&unit, &all), 0) << "no model";
  EXPECT_TRUE(unit);
  EXPECT_TRUE(all);

  AddModel(0.25);
  CTestModel* automatic = AddModel(kNone);
  automatic->SetType(kModelTypeAutoDefine);
  EXPECT_EQ(context_->GetModelsCalibrationState(&unit, &all), 0);
  EXPECT_FALSE(unit);
  EXPECT_TRUE(all) << "the empty automatic model does not count";
  AddModel(kNone);
  // An ordinary uncalibrated model beside the 0.25 one makes the mix that answers 3. Both output
  // pointers may be null when only the code is wanted.
  EXPECT_EQ(context_->GetModelsCalibrationState(nullptr, nullptr), 3);
}

TEST_F(GeoContextCalibrationTest, TheTargetPixelSizeComesFromTheConvertibleSamples) {
  AddModel(2.0);
  context_->GetSettings().SetCalibratedPixelScale(0.5);
  // Everything converts.
  EXPECT_EQ(context_->CheckTargetCalibration(Target(Scale(2.0)), kTargetKindImage), 0);
  EXPECT_EQ(context_->GetSettings().GetTargetPixelSizeMin(), 1.0) << "2 x the calibrated pixel scale";
  EXPECT_EQ(context_->GetSettings().GetTargetPixelSizeMax(), 1.0);

  // Only x up to 40 converts: the samples at x = 48 and 64 measure nothing, the others 2.0 and 3.0.
  const zor::PixelRectangle left{-1.0, -1.0, 40.0, 70.0};
  // The two axes differ on purpose: with the scale of 0.5, x gives 2.0 x 0.5 = 1.0 as the minimum
  // and y gives 3.0 x 0.5 = 1.5 as the maximum. Samples that do not convert are left out and do
  // not spoil either end.
  const ZorId stretched = calibrations_.Make({2.0, 0, 0, 0, 3.0, 0}, left);
  EXPECT_EQ(context_->CheckTargetCalibration(Target(stretched), kTargetKindImage), 0);
  EXPECT_EQ(context_->GetSettings().GetTargetPixelSizeMin(), 1.0);
  EXPECT_EQ(context_->GetSettings().GetTargetPixelSizeMax(), 1.5);
}

TEST_F(GeoContextCalibrationTest, ATargetsWorldOriginComesFromItsBorder) {
  context_->GetSettings().SetCalibratedPixelScale(0.5);
  // x' = 2x + 10 and y' = 2y + 4 are both 0 at pixel (-5, -2). The pixel scale gives the same
  // figures: -10 x 0.5 = -5 and -4 x 0.5 = -2.
  const ZorId calibration = calibrations_.Make({2.0, 0, 10.0, 0, 2.0, 4.0});
  const ZorId target = Target(calibration);
  EXPECT_EQ(context_->PrepareTargetCalibration(target, kTargetKindImage), calibration);
  EXPECT_EQ(context_->GetSettings().GetWorldOriginX(), -5.0);
  EXPECT_EQ(context_->GetSettings().GetWorldOriginY(), -2.0);
  // The carrier is a buffer the context keeps with the target's calibration attached. The next
  // call replaces or frees it, so its id must not be kept across calls.
  const ZorId carrier = context_->GetSettings().GetCalibrationCarrier();
  ASSERT_NE(carrier, 0);
  EXPECT_EQ(zor::AttachedCalibration(carrier), calibration);

  const long buffers = zor::LiveBufferCount();
  EXPECT_EQ(context_->PrepareTargetCalibration(Target(0), kTargetKindImage), 0);
  EXPECT_EQ(context_->GetSettings().GetCalibrationCarrier(), 0);
  // One buffer more for the new target and one less for the freed carrier leave the count equal; a
  // carrier left behind would show as one too many.
  EXPECT_EQ(zor::LiveBufferCount(), buffers) << "the carrier freed, the new target made";
}

TEST_F(GeoContextCalibrationTest, TheCalibratedPixelScaleComesFromTheCoarsestModel) {
  // Unit-scale models: the scale is 1.0 and each model's pixel sizes follow it.
  CTestModel* unit = AddModel(1.0);
  // A stale value that the update has to overwrite with 1.0.
  context_->GetSettings().SetCalibratedPixelScale(3.0);
  context_->UpdateCalibrationState();
  EXPECT_EQ(context_->GetSettings().GetCalibratedPixelScale(), 1.0);
  EXPECT_EQ(unit->GetPixelSizeMin(), 1.0);

  // Models of pixel size 0.5 (20 pixels over a world box 10 wide: 2 pixels per world unit) and
  // 0.25 offset by (3, 1) (4 per unit): the coarser one sets the scale, at working scale 1/4.
  context_ = std::make_unique<CGeoContext>(kSystem);
  CTestModel* coarse = AddModel(0.5);
  auto* fine = new CTestModel(20.0, 20.0);
  fine->AssociateCalibration(calibrations_.Make({0.25, 0, 3.0, 0, 0.25, 1.0}));
  context_->AppendModel(fine);
  context_->GetSettings().SetWorkingLevel(2);
  // The coarser model has 2 pixels per world unit, and 2 x 1/4 = 0.5 becomes the scale; the finer
  // one would have given 1.0. Each model's pixel size is then multiplied by 0.5: 0.5 becomes 0.25
  // and 0.25 becomes 0.125. The draw offsets are the negated world offsets at the same scale, -3 x
  // 0.5 = -1.5 and -1 x 0.5 = -0.5.
  context_->UpdateCalibrationState();
  EXPECT_EQ(context_->GetSettings().GetCalibratedPixelScale(), 0.5);
  EXPECT_EQ(coarse->GetPixelSizeMin(), 0.25);
  EXPECT_EQ(fine->GetPixelSizeMax(), 0.125);
  EXPECT_EQ(fine->GetDrawOffsetX(), -1.5);
  EXPECT_EQ(fine->GetDrawOffsetY(), -0.5);
  EXPECT_EQ(coarse->GetDrawOffsetX(), 0.0);
}

TEST_F(GeoContextCalibrationTest, ModelSizeChecksAnswerTheFirstFailingModel) {
  EXPECT_EQ(context_->CheckModelSize(kAllModels, false), 0) << "no model";
  // The position in the array is the model's index. The check of all models therefore answers 2,
  // from index 2, and does not go on to the 4 behind it.
  const int codes[] = {-1, 0, 2, 4};  // -1: the image family's own check
  for (int code : codes) AddModel(kNone)->sizeCode = code;
  EXPECT_EQ(context_->CheckModelSize(0, true), 0) << "an image model";
  EXPECT_EQ(context_->CheckModelSize(3, false), 4);
  EXPECT_EQ(context_->CheckModelSize(kAllModels, false), 2);
  EXPECT_EQ(context_->CheckModelSize(9, false), 0) << "no such model";
}

TEST_F(GeoContextCalibrationTest, EmptyAutomaticModelsAreFoundByIndexOrAmongAll) {
  EXPECT_FALSE(context_->IsEmptyAutoDefineModel(kAllModels)) << "an empty context";
  AddModel(kNone);
  EXPECT_FALSE(context_->IsEmptyAutoDefineModel(kAllModels));
  // Index 1 now names an empty automatic model. Index 2 names no model and answers false, not an
  // error.
  AddModel(kNone)->SetType(kModelTypeAutoDefine);
  EXPECT_TRUE(context_->IsEmptyAutoDefineModel(kAllModels));
  EXPECT_TRUE(context_->IsEmptyAutoDefineModel(1));
  EXPECT_FALSE(context_->IsEmptyAutoDefineModel(0));
  EXPECT_FALSE(context_->IsEmptyAutoDefineModel(2));
}

TEST_F(GeoContextCalibrationTest, UnitCalibrationsAreUniformWithinOneHundredth) {
  struct Case {
    const char* name;
    double sizeX;
    double sizeY;
    zor::ZorInt64 mode;
    bool expected;
  };
  // Both axes must be within 0.01 of 1.0 and the mode must be 1. An exact 1.0 in mode 3 fails, and
  // so does a y of 1.02 beside an x of 1.0.
  const Case cases[] = {
      {"1.0", 1.0, 1.0, 1, true},          {"1.009", 1.009, 1.009, 1, true}, {"0.991", 0.991, 0.991, 1, true},
      {"1.011", 1.011, 1.011, 1, false},   {"y 1.02", 1.0, 1.02, 1, false},  {"another mode", 1.0, 1.0, 3, false},
  };
  for (const Case& c : cases) {
    zor::CalibrationInfo info;
    info.pixelSizeX = c.sizeX;
    info.pixelSizeY = c.sizeY;
    info.mode = c.mode;
    // Hold gives the calibration to the fixture's set, which releases it in TearDown.
    const ZorId calibration = calibrations_.Hold(zor::AllocateCalibration(kSystem, info));
    EXPECT_EQ(IsUnitCalibration(calibration), c.expected) << c.name;
    EXPECT_EQ(IsUnitCalibration(Target(calibration)), c.expected) << c.name << " through a buffer";
  }
  EXPECT_FALSE(IsUnitCalibration(0));
}

TEST_F(GeoContextCalibrationTest, EdgeResultTargetsHaveNoSizeYet) {
  const CTargetSize image = InquireTargetSize(Target(0), kTargetKindImage);
  EXPECT_EQ(image.width, 64.0);
  EXPECT_EQ(image.height, 64.0);
  // The same kind of 64 x 64 buffer is asked about twice; the target kind decides the answer, not
  // the buffer.
  const CTargetSize edges = InquireTargetSize(Target(0), kTargetKindEdgeResult);
  EXPECT_EQ(edges.width, 0.0);
  EXPECT_EQ(edges.height, 0.0);
}

}  // namespace
