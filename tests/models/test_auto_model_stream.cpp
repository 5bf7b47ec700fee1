// A defined automatic model through the context's exchange stream: its image, work images,
// points, values and displacements come back, and every buffer of the restore is accounted for.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/geo_context.h"
#include "models/model_kinds.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"

namespace {

using zor::ZorId;

// Saves a context holding one automatic model, made from known inputs, to a memory block, restores
// a second context from that block, and compares what the restored model returns with those
// inputs. The two helpers fill and read host buffers, so that images are compared as plain byte
// vectors. The image bytes are recorded while the first context lives; the second half relies on
// the block, those vectors and the input arrays.
constexpr double kVersion = 268435456.0;
constexpr std::int64_t kMemory = 15120;
constexpr std::int64_t kSizeInquiry = 5061;

// The seed shifts the whole byte pattern, so the three images of the test differ at each byte:
// byte 0 is 1, 2 or 3. A restore that swapped two of them would show. A 32 x 24 image takes 768
// bytes, or 1536 with 16-bit samples.
ZorId MakePattern(zor::ZorInt64 width, zor::ZorInt64 height, zor::ZorInt64 type, int seed) {
  const ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, width, height, type, 20);
  const std::size_t bytes = static_cast<std::size_t>(width * height * (type == zor::kTypeUnsigned16 ? 2 : 1));
  std::vector<std::uint8_t> samples(bytes);
  for (std::size_t i = 0; i < bytes; ++i) samples[i] = static_cast<std::uint8_t>((i * 7 + seed) & 255);
  zor::WriteBufferValues(image, samples.data());
  return image;
}

// A zero identifier gives an empty vector, so a buffer lost in the restore compares unequal to a
// recorded image instead of being read.
std::vector<std::uint8_t> Bytes(ZorId image) {
  if (image == 0) return {};
  const std::size_t bytes =
      static_cast<std::size_t>(zor::InquireBuffer(image, zor::kBufferSizeX) * zor::InquireBuffer(image, zor::kBufferSizeY) *
                               (zor::InquireBuffer(image, zor::kBufferBitDepth) / 8));
  std::vector<std::uint8_t> samples(bytes);
  zor::ReadBufferPixels(image, samples.data(), bytes);
  return samples;
}

class AutoModelStreamTest : public zkeltest::LeakCheckedHostTest {};

TEST_F(AutoModelStreamTest, DefinedAutomaticModelRoundTrips) {
  const std::int64_t labels[] = {0, 0, 1, 1};
  const double x[] = {1.0, 2.0, 3.0, 4.5};
  const double y[] = {5.0, 6.0, 7.0, 8.25};
  const std::uint8_t codes[] = {10, 20, 30, 40};
  std::vector<std::uint8_t> block;
  std::vector<std::uint8_t> image;
  std::vector<std::uint8_t> image16;
  std::vector<std::uint8_t> image8;
  {
    CGeoContext context(zor::kDefaultSystem);
    auto* model = new CGeoAutoDefineModel(&context);
    context.AppendModel(model);
    const ZorId source = MakePattern(32, 24, zor::kTypeUnsigned8, 1);
    const ZorId source16 = MakePattern(32, 24, zor::kTypeUnsigned16, 2);
    const ZorId source8 = MakePattern(32, 24, zor::kTypeUnsigned8, 3);
    model->RestoreImageSource(source, 4.0, 6.5, source16, source8, 4, labels, x, y, codes, 33.0, 34.0, true);
    // The sources go before the model is read, so the bytes recorded next must come from buffers
    // that the model itself keeps alive.
    zor::FreeBuffer(source);
    zor::FreeBuffer(source16);
    zor::FreeBuffer(source8);
    image = Bytes(model->GetModelImage());
    image16 = Bytes(model->GetWorkBuffer(0));
    image8 = Bytes(model->GetWorkBuffer(1));
    // The first call has no block and only asks for the size; the second writes, and must report
    // the same size, since the block was allocated to exactly that.
    const std::int64_t size = context.Save(nullptr, kSizeInquiry, kVersion);
    ASSERT_GT(size, 0);
    block.resize(static_cast<std::size_t>(size));
    ASSERT_EQ(context.Save(block.data(), kMemory, kVersion), size);
  }
  // Counted after the first context is destroyed, so the comparison at the end covers the buffers
  // of the restore alone.
  const long live = zor::LiveBufferCount();
  {
    CGeoContext restored(zor::kDefaultSystem);
    std::int64_t size = -1;
    ASSERT_EQ(restored.Restore(block.data(), kMemory, &size), 0);
    ASSERT_EQ(restored.GetModelCount(), 1);
    auto* model = dynamic_cast<CGeoAutoDefineModel*>(restored.GetModel(0));
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->IsEmptyAutoDefineModel());
    EXPECT_EQ(Bytes(model->GetModelImage()), image);
    EXPECT_EQ(Bytes(model->GetWorkBuffer(0)), image16);
    EXPECT_EQ(Bytes(model->GetWorkBuffer(1)), image8);
    EXPECT_EQ(model->GetStageResult(0), 33.0);
    EXPECT_EQ(model->GetStageResult(1), 34.0);
    EXPECT_EQ(model->GetSetting237(), 4.0);
    EXPECT_EQ(model->GetSetting238(), 6.5);
    // The box was not passed in; it is expected to equal the size of the 32 x 24 image.
    EXPECT_EQ(model->GetBoxWidth(), 32.0);
    EXPECT_EQ(model->GetBoxHeight(), 24.0);
    EXPECT_TRUE(model->HasKnownPolarity());
    ASSERT_EQ(model->GetPointX().GetSize(), 4);
    for (std::int64_t k = 0; k < 4; ++k) {
      EXPECT_EQ(model->GetPointLabels()[k], labels[k]);
      EXPECT_EQ(model->GetPointX()[k], x[k]);
      EXPECT_EQ(model->GetPointY()[k], y[k]);
      EXPECT_EQ(model->GetPointCodes()[k], codes[k]);
    }
    EXPECT_EQ(model->GetOwner(), &restored);
  }
  EXPECT_EQ(zor::LiveBufferCount(), live) << "the restore's buffers are freed with the context";
}

}  // namespace
