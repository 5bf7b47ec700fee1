/*
 * Checks model sources through their accessors: the processor flags taken at construction, the
 * settings a clone carries over, and the error raised by operations that are not available. The
 * settings tests follow one path: fill a source through its setters, clone it, then read the
 * clone's getters. Values that a clone resets, such as the keep-buffers switch, are checked next
 * to those it copies. Host answers have to be forced before a source is constructed for its flags
 * to show them.
 */
#include <gtest/gtest.h>

#include <memory>

#include "foundation/exceptions.h"
#include "models/blob_model_source.h"
#include "models/image_model_source.h"
#include "models/model_source.h"
#include "support/host_fixture.h"
#include "zor/settings.h"
#include "zor/testing.h"

class ModelSourceTest : public zkeltest::HostTest {};

TEST_F(ModelSourceTest, RasterSourcesTakeTheProcessorFlagsFromTheHostAndSyntheticOnesClearThem) {
  zor::testing::ForceSystemAnswer(zor::kSystemHasSse3, zor::kEnable);
  zor::testing::ForceSystemAnswer(zor::kSystemHasSse41, zor::kDisable);
  zor::testing::ForceSystemAnswer(zor::kSystemHasSse2, zor::kEnable);
  zor::testing::ForceSystemAnswer(zor::kSystemHasAvx2, 1);  // only Z_ENABLE counts
  CImageModelSource image(zor::kDefaultSystem, true);
  // In the order SSE3, SSE4.1, SSE2, AVX2. The last is 0 because the plain 1 forced for AVX2 is
  // not the enable constant.
  const std::uint8_t expected[4] = {1, 0, 1, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(image.GetProcessorFlags()[i], expected[i]) << i;

  CDefaultModelSource synthetic(zor::kDefaultSystem);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(synthetic.GetProcessorFlags()[i], 0) << i;
  EXPECT_EQ(synthetic.GetLowThreshold(), 32766);
  EXPECT_EQ(synthetic.Clone(), nullptr);
  EXPECT_FALSE(synthetic.ExtractEdges());
  // A null list is acceptable here because this source answers false without needing one.
  EXPECT_FALSE(synthetic.BuildChains(nullptr, 0));
}

TEST_F(ModelSourceTest, ImageCloneKeepsTheGradientSettingsWithAutomaticThresholds) {
  // Built with false so that the clone's true shows the switch being set by Clone and not copied.
  CImageModelSource image(zor::kDefaultSystem, false);
  EXPECT_EQ(image.GetThresholdMode(), 2);
  EXPECT_FALSE(image.KeepsWorkBuffers());
  image.SetSmoothness(70.0);
  image.SetScale(0.5);
  image.SetThresholdMode(3);
  image.SetBridgeGaps(0);
  image.SetNeighbourhoodMode(1);
  image.SetAccuracy(3);
  image.SetEffectiveAccuracy(2);
  image.SetFilterMode(0x400000);
  image.SetKernelSize(7);
  image.SetPixelBits(16);
  image.SetBorderMode(0x1000061);
  image.SetBorderValue(12.0);
  std::unique_ptr<CModelSource> copy(image.Clone());
  // The cast is unchecked and relies on Clone making the same class. The pointer is borrowed; copy
  // keeps ownership.
  auto* clone = static_cast<CImageModelSource*>(copy.get());
  EXPECT_EQ(clone->GetSystemId(), zor::kDefaultSystem);
  EXPECT_TRUE(clone->KeepsWorkBuffers());
  EXPECT_EQ(clone->GetSmoothness(), 70.0);
  EXPECT_EQ(clone->GetSmoothnessY(), -1.0);
  EXPECT_EQ(clone->GetScale(), 0.5);
  EXPECT_EQ(clone->GetThresholdMode(), 3);
  EXPECT_EQ(clone->GetBridgeGaps(), 0);
  EXPECT_EQ(clone->GetNeighbourhoodMode(), 1);
  EXPECT_EQ(clone->GetAccuracy(), 3);
  EXPECT_EQ(clone->GetEffectiveAccuracy(), 2);
  EXPECT_EQ(clone->GetFilterMode(), 0x400000);
  EXPECT_EQ(clone->GetKernelSizeSetting(), 7);
  EXPECT_EQ(clone->GetPixelBits(), 16);
  EXPECT_EQ(clone->GetBorderMode(), 0x1000061);
  EXPECT_EQ(clone->GetBorderValue(), 12.0);
  EXPECT_EQ(clone->GetLowThresholdSetting(), -1);
  EXPECT_EQ(clone->GetHighThresholdSetting(), -1);
}

TEST_F(ModelSourceTest, BlobCloneKeepsItsThresholdAndOperationsStillToComeSaySo) {
  CBlobModelSource blob(zor::kDefaultSystem);
  blob.SetThreshold(50.0);
  blob.SetScale(0.25);
  std::unique_ptr<CModelSource> copy(blob.Clone());
  EXPECT_EQ(static_cast<CBlobModelSource*>(copy.get())->GetThreshold(), 50.0);
  EXPECT_EQ(copy->GetScale(), 0.25);
  try {
    blob.ExtractEdges();
    // Reached only if ExtractEdges returns, so a call that raises nothing fails the test instead
    // of passing unnoticed.
    FAIL() << "no error";
  } catch (const CReportableException* error) {
    EXPECT_EQ(error->Code(), 21002);
    EXPECT_EQ(std::u16string(error->Message()), u"This operation is not available yet.");
  }
  CImageModelSource image(zor::kDefaultSystem, true);
  // The errors are thrown as pointers, so the expected type is the pointer type; naming the class
  // itself would not match.
  EXPECT_THROW(image.GetKernelSize(), const CReportableException*);
}
