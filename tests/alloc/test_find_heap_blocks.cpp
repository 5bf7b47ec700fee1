// How many heap blocks a repeated find takes: the first mode over the full turn in a 1024 x 1024
// target of the benchmark's clean scenes, one and ten copies, on one thread and on all. After the
// context's first find on a target of that size, a later find takes its target segments and the
// sets of its candidate stage from the free lists the first one filled, its segment grid's cells
// from a few chunks, its parallel segmentation two slots a part (not one a chain), and its
// occurrence records hold their poses in place. (The chains, the arrays of the candidate stage's
// sets and the per-chain segment lists still take blocks of their own; the bounds say how many.)
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "find/find_scenes.h"
#include "heap_counter.h"
#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/object_find.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/tasks.h"
#include "zor/testing.h"
#include "zorkel/zorkel.h"

namespace {

constexpr std::int64_t kSide = 1024;
// The most blocks a repeated find of the case may take, on one thread and on all (a block per
// target segment, per grid cell and per chain slot took about 18,000 and 26,000).
constexpr std::uint64_t kMostBlocksOneThread = 6000;
constexpr std::uint64_t kMostBlocksAllThreads = 7500;

zor::ZorId ImageOf(const findbench::CScene& scene) {
  const zor::ZorId id =
      zor::AllocateBuffer(zor::kDefaultSystem, scene.width, scene.height, zor::kTypeUnsigned8, zor::kAttributeImage);
  zor::PutBuffer(id, scene.pixels.data(), scene.pixels.size());
  return id;
}

void SetThreads(bool all) {
  zor::testing::SetWorkerCount(all ? 0 : 1);
  zor::testing::CapPartsGranted(all ? 0 : 1);
  zor::SetHostControl(zor::kControlMultiProcessing, all ? zor::kEnable : zor::kDisable);
}

zkeltest::CObjectModelPicture ModelPicture() {
  zkeltest::CObjectModelPicture picture;
  picture.image = ImageOf(findbench::ModelPicture());
  return picture;
}

struct CFound {
  double x, y, angle, score;
  bool operator==(const CFound&) const = default;
};

std::vector<CFound> FoundOf(const zkeltest::CObjectFind& find) {
  std::vector<CFound> found;
  for (const zkeltest::CFoundObject& f : find.Found()) found.push_back({f.x, f.y, f.angle, f.score});
  return found;
}

class FindHeapBlocksTest : public zkeltest::LeakCheckedHostTest, public testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    SetThreads(true);
    zkeltest::LeakCheckedHostTest::TearDown();
  }
};

TEST_P(FindHeapBlocksTest, RepeatedFirstModeFindsOfOneMegapixelTakeFewHeapBlocks) {
  ASSERT_TRUE(zkeltest::HeapCounting());
  const bool allThreads = GetParam();
  SetThreads(allThreads);
  for (const int copies : {1, 10}) {
    SCOPED_TRACE(copies);
    zkeltest::OnBothPaths([&](zkeltest::Path) {
      const zor::ZorId target =
          ImageOf(findbench::MakeScene(kSide, kSide, copies, 1.0, 1.0, findbench::Variant::kClean, 99u));
      zkeltest::CObjectFind find(Z_GEOMETRIC, ModelPicture());
      ZkelControlInt64(find.Context(), Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
      find.DefineOverTheTurn();
      find.Number(copies);
      find.Preprocess();
      find.Run(target);
      const std::vector<CFound> expected = FoundOf(find);
      EXPECT_EQ(expected.size(), static_cast<std::size_t>(copies));
      for (int repeat = 0; repeat < 2; ++repeat) {
        SCOPED_TRACE(repeat);
        std::uint64_t blocks = 0;
        {
          const zkeltest::CHeapCount heap;
          find.Run(target);
          blocks = heap.Blocks();
        }
        EXPECT_LE(blocks, allThreads ? kMostBlocksAllThreads : kMostBlocksOneThread);
        EXPECT_EQ(FoundOf(find), expected);
      }
      zor::FreeBuffer(target);
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, FindHeapBlocksTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "AllThreads" : "OneThread"; });

}  // namespace
