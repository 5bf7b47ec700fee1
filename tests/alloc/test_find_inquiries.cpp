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
#include "support/object_find.h"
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

CInquiries CountFind(zkeltest::CObjectFind& find, zor::ZorId target) {
  zor::testing::ResetCallCounts();
  find.Run(target);
  CInquiries count;
  count.inquiries = zor::testing::CallCount(kInquireBuffer);
  count.descriptors = zor::testing::CallCount(kInquireDescriptor);
  count.found = find.Count();
  return count;
}

using FindInquiryTest = zkeltest::LeakCheckedHostTest;

TEST_F(FindInquiryTest, AFindOfEightCopiesInquiresNoMoreBuffersThanAFindOfOne) {
  zkeltest::OnBothPaths([](zkeltest::Path path) {
    // The benchmark's model picture and region.
    zkeltest::CObjectModelPicture picture;
    picture.image = ModelImage();
    zkeltest::CObjectFind find(Z_GEOMETRIC, picture);
    ZkelControlInt64(find.Context(), Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
    find.Define();
    find.Number(Z_ALL);
    find.Preprocess();
    const zor::ZorId one = TargetOf(1);
    const zor::ZorId eight = TargetOf(8);
    // A first find keeps the work buffers for the target's size; the counted finds follow it.
    find.Run(one);
    const CInquiries single = CountFind(find, one);
    const CInquiries many = CountFind(find, eight);
    EXPECT_EQ(single.found, 1);
    EXPECT_EQ(many.found, 8);
    EXPECT_EQ(many.inquiries, single.inquiries);
    EXPECT_EQ(many.descriptors, single.descriptors);
    EXPECT_LE(single.inquiries,
              kMostInquiries + (path == zkeltest::Path::RecordedChecked ? kTwinCheckInquiries : 0));
    zor::FreeBuffer(eight);
    zor::FreeBuffer(one);
  });
}

}  // namespace
