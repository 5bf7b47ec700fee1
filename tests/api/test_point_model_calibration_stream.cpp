// A calibrated model made of points (a merge of two models of a calibrated image) saved with its
// calibrations and restored: it comes back calibrated, with the calibration it was saved with.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/geo_context.h"
#include "models/model_kinds.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "support/object_scene.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zorkel/zorkel.h"

namespace {

constexpr std::int64_t kMemory = 15120;
constexpr std::int64_t kSizeInquiry = 5061;
constexpr std::int64_t kWithCalibrations = 0x20000;
constexpr double kDef = static_cast<double>(Z_DEFAULT);

class PointModelCalibrationStreamTest : public zkeltest::HostTest {
 protected:
  void TearDown() override {
    for (zor::ZorId id : buffers_) zor::FreeBuffer(id);
    HostTest::TearDown();
  }
  static std::vector<std::uint8_t> Save(CGeoContext& context, std::int64_t flags) {
    const std::int64_t size = context.Save(nullptr, kSizeInquiry | flags, kDef);
    EXPECT_GT(size, 0);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size > 0 ? size : 0));
    if (size > 0) {
      EXPECT_EQ(context.Save(block.data(), kMemory | flags, kDef), size);
    }
    return block;
  }
  static double Answer(CGeoContext& context, std::int64_t index, std::int64_t type) {
    double value = 0.0;
    context.ExchangeModelValue(context.GetModel(index), type, &value, CObjectRoot::kModeInquire);
    return value;
  }
  std::vector<zor::ZorId> buffers_;
  zkeltest::CalibrationSet calibrations_;
};

TEST_F(PointModelCalibrationStreamTest, AMergedModelKeepsItsCalibration) {
  zor::SetCalibrationsInUse(true);
  const zor::ZorId image = zkeltest::RenderObjectScene(200, 160, {{99.5, 79.5, 0.0}});
  buffers_.push_back(image);
  const zor::ZorId calibration = calibrations_.Make({0.4, -0.3, 10.0, 0.3, 0.4, -4.0});
  ASSERT_TRUE(zor::AttachCalibration(image, calibration));
  CGeoContext context(zor::kDefaultSystem);
  context.Define(4, static_cast<double>(image), 20.0, 10.0, 160.0, 140.0);
  context.Define(4, static_cast<double>(image), 20.0, 10.0, 160.0, 140.0);
  ASSERT_TRUE(context.MergeModels(0, 1));
  ASSERT_EQ(context.GetModelCount(), 3);
  CGeoModel* merged = context.GetModel(2);
  ASSERT_EQ(merged->GetType(), Z_MERGE);
  ASSERT_TRUE(merged->IsCalibrated());

  for (std::int64_t flags : {kWithCalibrations, std::int64_t{0}}) {
    SCOPED_TRACE(flags);
    const std::vector<std::uint8_t> block = Save(context, flags);
    CGeoContext restored(zor::kDefaultSystem);
    std::int64_t size = -1;
    ASSERT_EQ(restored.Restore(block.data(), kMemory | flags, &size), 0);
    ASSERT_EQ(restored.GetModelCount(), 3);
    CGeoModel* back = restored.GetModel(2);
    ASSERT_EQ(back->GetType(), Z_MERGE);
    if (flags == 0) {
      // Without the calibrations nothing of them travels.
      EXPECT_FALSE(back->IsCalibrated());
      continue;
    }
    EXPECT_TRUE(back->IsCalibrated());
    EXPECT_EQ(Answer(restored, 2, Z_CALIBRATED), Answer(context, 2, Z_CALIBRATED));
    EXPECT_EQ(Answer(restored, 2, Z_HOST_CALIBRATION_LINK), 1.0);
    // The restored calibration maps the model's pixels as the saved one did.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_TRUE(zor::ConvertPoint(merged->GetCalibrationBuffer(), zor::kPixelToWorld, 13.0, 7.0, &x0, &y0));
    ASSERT_TRUE(zor::ConvertPoint(back->GetCalibrationBuffer(), zor::kPixelToWorld, 13.0, 7.0, &x1, &y1));
    EXPECT_DOUBLE_EQ(x1, x0);
    EXPECT_DOUBLE_EQ(y1, y0);
    // The image models take their images' calibrations when the context next looks at them.
    restored.CheckModelsCalibration();
    bool unitScale = false;
    bool allCalibrated = false;
    EXPECT_EQ(restored.GetModelsCalibrationState(&unitScale, &allCalibrated), kCalibrationCompatible);
    EXPECT_TRUE(allCalibrated);
    // Saved again, it writes the same stream.
    EXPECT_EQ(Save(restored, flags), block);
  }
}

}  // namespace
