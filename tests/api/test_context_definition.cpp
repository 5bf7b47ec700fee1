// The context's definitions through ZkelDefine: which model each type makes, with which
// parameters, the calibration mark and the stamp.
#include <cstdint>

#include "api/control_inquire_support.h"
#include "foundation/exceptions.h"
#include "models/model_kinds.h"
#include "models/synthetic_models.h"
#include "support/calibrations.h"
#include "zor/buffers.h"

namespace {

using zkeltest::ControlInquireTest;
using zkeltest::OnBothPaths;
using zkeltest::Path;

// Stands for a parameter the call leaves open. With all four region values open, an image model
// takes the whole 640 x 480 image.
constexpr double kDef = 268435456.0;

class ContextDefinitionTest : public ControlInquireTest {
 protected:
  // The calibration flag belongs to no single context, so it is lowered after each test; left
  // raised by the calibration test, it would still be set in the tests that follow.
  void TearDown() override {
    for (zor::ZorId buffer : m_buffers) zor::FreeBuffer(buffer);
    zor::SetCalibrationsInUse(false);
    ControlInquireTest::TearDown();
  }
  // The fixture keeps the id and frees the buffer in TearDown, so a test must not free the image
  // itself.
  zor::ZorId Image(zor::ZorInt64 width, zor::ZorInt64 height) {
    const zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8,
                                                 zor::kAttributeImage);
    m_buffers.push_back(image);
    return image;
  }
  std::vector<zor::ZorId> m_buffers;
};

TEST_F(ContextDefinitionTest, ImageModelsTakeTheRegion) {
  OnBothPaths([&](Path) {
    const zor::ZorId id = NewContext();
    CGeoContext* context = Context(id);
    const double image = static_cast<double>(Image(640, 480));
    ZkelDefineDouble(id, Z_IMAGE, image, kDef, kDef, kDef, kDef);
    // An offset with open sizes runs to the far edges of the image: 640 - 100 = 540 wide and 480 -
    // 50 = 430 high.
    ZkelDefineDouble(id, Z_IMAGE, image, 100, 50, kDef, kDef);
    EXPECT_EQ(TakeReport().first, 0);
    ASSERT_EQ(context->GetModelCount(), 2);
    EXPECT_EQ(InquireDouble(id, 0, Z_ALLOC_SIZE_X), 640.0);
    EXPECT_EQ(InquireDouble(id, 0, Z_ALLOC_SIZE_Y), 480.0);
    EXPECT_EQ(InquireDouble(id, 1, Z_ALLOC_SIZE_X), 540.0);
    EXPECT_EQ(InquireDouble(id, 1, Z_ALLOC_SIZE_Y), 430.0);
    EXPECT_NE(dynamic_cast<CGeoImageModel*>(context->GetModel(0)), nullptr);
  });
}

TEST_F(ContextDefinitionTest, RegionPastTheImageDefinesNothingOnTheDirectPath) {
  const zor::ZorId id = NewContext();
  const double image = static_cast<double>(Image(64, 64));
  zkeltest::ScopedPath direct(Path::Direct);
  // Empties the log first, so that the check at the end speaks only of the refused definition.
  zor::TakeChangeLog();
  // The region starts at x = 40 and is 40 wide, so it would end at 80 in an image 64 wide. The
  // refusal has to leave neither a model nor a change-log entry.
  ZkelDefineDouble(id, Z_IMAGE, image, 40, 0, 40, 20);
  EXPECT_EQ(TakeReport(), std::make_pair(zor::ZorInt64{30003}, std::string("Unexpected error. Cannot define the model.")));
  EXPECT_EQ(Context(id)->GetModelCount(), 0);
  EXPECT_TRUE(zor::TakeChangeLog().empty());
}

TEST_F(ContextDefinitionTest, SyntheticShapesTakeTheirWordAndDimensions) {
  const zor::ZorId id = NewContext();
  CGeoContext* context = Context(id);
  // For a synthetic shape the first value is its word, where an image model takes the image id,
  // and the dimensions follow. Here the word is left open and the radius is 10.
  ZkelDefineDouble(id, Z_CIRCLE, kDef, 10, kDef, kDef, kDef);
  ZkelDefineDouble(id, Z_SQUARE, 0x80, 40, kDef, kDef, kDef);
  EXPECT_EQ(TakeReport().first, 0);
  ASSERT_EQ(context->GetModelCount(), 2);
  auto* circle = dynamic_cast<CGeoCircleModel*>(context->GetModel(0));
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(circle->GetRadius(), 10.0);
  EXPECT_FALSE(circle->HasKnownPolarity()) << "the word 0x11000000: any polarity";
  auto* square = dynamic_cast<CGeoSquareModel*>(context->GetModel(1));
  ASSERT_NE(square, nullptr);
  // Only one side, 40, was given; the height has to follow the width.
  EXPECT_EQ(square->GetWidth(), square->GetHeight());
  EXPECT_EQ(InquireDouble(id, 1, Z_ASSOCIATED_CALIBRATION_ID), 0.0);
}

TEST_F(ContextDefinitionTest, UnknownTypeAppendsNothingButCounts) {
  CGeoContext context(zor::kDefaultSystem);
  context.SetPreprocessed(true);
  const auto stamp = context.GetModificationStamp();
  // Type 2 matches no model, yet the call still moves the stamp by one and drops the preprocessed
  // mark. The mark was set by hand above so that its loss can be seen.
  context.Define(2, 0, 0, 0, 0, 0);
  EXPECT_EQ(context.GetModelCount(), 0);
  EXPECT_EQ(context.GetModificationStamp(), stamp + 1);
  EXPECT_FALSE(context.IsPreprocessed());
}

TEST_F(ContextDefinitionTest, CalibratedImageMarksItsModel) {
  zkeltest::CalibrationSet calibrations;
  const zor::ZorId calibration = calibrations.Make(zor::AffineMap{2.0, 0.0, 0.0, 0.0, 2.0, 0.0});
  zor::SetCalibrationsInUse(true);
  const zor::ZorId image = Image(64, 64);
  ASSERT_TRUE(zor::AssociateCalibrationById(image, calibration));
  CGeoContext context(zor::kDefaultSystem);
  // The model finds its calibration through the image, so the image has to be associated before
  // this call.
  context.Define(4, static_cast<double>(image), kDef, kDef, kDef, kDef);
  ASSERT_EQ(context.GetModelCount(), 1);
  CGeoModel* model = context.GetModel(0);
  EXPECT_TRUE(model->GetHostCalibrationLink()) << "921 = 1";
  EXPECT_NE(model->GetAssociatedCalibration(), 0);
  // This shape names no image, so it has no calibration to take, and the one of the model before
  // it in the same context must not spread to it.
  context.Define(8, kDef, 10, kDef, kDef, kDef);
  EXPECT_EQ(context.GetModel(1)->GetAssociatedCalibration(), 0);
  EXPECT_FALSE(context.GetModel(1)->GetHostCalibrationLink());
}

TEST_F(ContextDefinitionTest, AutomaticDefinitionOfAFlatImageAddsNoModel) {
  CGeoContext context(zor::kDefaultSystem);
  // A failed definition has to undo its own append and leave the reason in the context's status.
  EXPECT_FALSE(context.DefineAutomatic(0x40000, Image(64, 64), 0, 0));
  EXPECT_EQ(context.GetModelCount(), 0) << "the appended model goes again";
  EXPECT_EQ(context.GetStatus(), kContextStatusAutoDefineFailed);
  // Without an image the empty automatic model stays, waiting for its image; nothing was defined.
  EXPECT_FALSE(context.DefineAutomatic(0x40000, 0, 0, 0));
  // Both calls return false, so the return value alone does not tell whether a model was left
  // behind: the flat image leaves none, the missing image leaves one.
  ASSERT_EQ(context.GetModelCount(), 1);
  EXPECT_TRUE(context.IsEmptyAutoDefineModel(0));
}

}  // namespace
