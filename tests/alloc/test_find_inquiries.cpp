// The host's buffer inquiries of one find: the find reads what it needs of its target and of its
// models once (item inquiries and descriptor inquiries alike), so a find of eight copies asks the
// host no more than a find of one. On the recorded path the twin's checks of the target (its
// type, bands and size) come before the find.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "find/find_scenes.h"
#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/object_scene.h"
#include "zor/buffers.h"
#include "zor/testing.h"
#include "zorkel/zorkel.h"

namespace {

constexpr int kInquireBuffer = 129;
constexpr int kInquireDescriptor = 1301;
constexpr std::uint64_t kMostInquiries = 30;
constexpr std::uint64_t kTwinCheckInquiries = 4;
constexpr std::int64_t kWidth = 800;
constexpr std::int64_t kHeight = 600;

zor::ZorId ModelImage() {
  const findbench::CScene scene = findbench::ModelPicture();
  const zor::ZorId id =
      zor::AllocateBuffer(zor::kDefaultSystem, scene.width, scene.height, zor::kTypeUnsigned8, zor::kAttributeImage);
  zor::PutBuffer(id, scene.pixels.data(), scene.pixels.size());
  return id;
}

// Copies of the object on a grid of four by two, at the model's angle; the first `copies` of them.
zor::ZorId TargetOf(int copies) {
  std::vector<zkeltest::CObjectCopy> placed;
  for (int i = 0; i < copies; ++i) {
    placed.push_back({110.3 + 190.0 * (i % 4), 160.6 + 280.0 * (i / 4), 0.0});
  }
  return zkeltest::RenderObjectScene(kWidth, kHeight, placed);
}

struct CInquiries {
  std::int64_t found = 0;
  std::uint64_t inquiries = 0;
  std::uint64_t descriptors = 0;
};

CInquiries CountFind(zor::ZorId context, zor::ZorId target, zor::ZorId result) {
  zor::testing::ResetCallCounts();
  ZkelFind(context, target, result);
  CInquiries count;
  count.inquiries = zor::testing::CallCount(kInquireBuffer);
  count.descriptors = zor::testing::CallCount(kInquireDescriptor);
  ZkelGetResult(result, Z_DEFAULT, Z_NUMBER | (ZorInt64{0x6} << 36), &count.found);
  return count;
}

using FindInquiryTest = zkeltest::LeakCheckedHostTest;

TEST_F(FindInquiryTest, AFindOfEightCopiesInquiresNoMoreBuffersThanAFindOfOne) {
  zkeltest::OnBothPaths([](zkeltest::Path path) {
    const zor::ZorId model = ModelImage();
    const zor::ZorId context = ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, nullptr);
    const zor::ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    ZkelControlInt64(context, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
    ZkelDefineInt64(context, Z_IMAGE, static_cast<ZorInt64>(model), findbench::kRegionX, findbench::kRegionY,
                    findbench::kRegionWidth, findbench::kRegionHeight);
    ZkelControlInt64(context, 0, Z_NUMBER, Z_ALL);
    ZkelPreprocess(context, Z_DEFAULT);
    const zor::ZorId one = TargetOf(1);
    const zor::ZorId eight = TargetOf(8);
    // A first find keeps the work buffers for the target's size; the counted finds follow it.
    ZkelFind(context, one, result);
    const CInquiries single = CountFind(context, one, result);
    const CInquiries many = CountFind(context, eight, result);
    EXPECT_EQ(single.found, 1);
    EXPECT_EQ(many.found, 8);
    EXPECT_EQ(many.inquiries, single.inquiries);
    EXPECT_EQ(many.descriptors, single.descriptors);
    EXPECT_LE(single.inquiries,
              kMostInquiries + (path == zkeltest::Path::RecordedChecked ? kTwinCheckInquiries : 0));
    zor::FreeBuffer(eight);
    zor::FreeBuffer(one);
    ZkelFree(result);
    ZkelFree(context);
    zor::FreeBuffer(model);
  });
}

}  // namespace
