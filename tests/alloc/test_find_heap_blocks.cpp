// How many heap blocks a repeated find takes: the first mode over the full turn in a 1024 x 1024
// target of the benchmark's clean scenes, one and ten copies, on one thread and on all. After the
// context's first find on a target of that size, a later find takes its target segments and the
// sets of its candidate stage from the free lists the first one filled, the blocks of those sets'
// arrays, of the per-chain feature lists, of the matching chains and of the gap bridging's grid
// cells from the block pools, its segment grid's cells from a few chunks, its parallel
// segmentation two slots a part (not one a chain), and its occurrence records hold their poses in
// place, and its pose fitters' rows and search lanes grow in pooled blocks; so do the chains'
// records and arrays, the segmenter's lists of pieces and merge candidates, and the edge set's
// intersection cache and chain arrays. (What is left is mostly the candidate stage's and the
// evaluator's own arrays and host buffers; the bounds say how many.)
#include <gtest/gtest.h>

#include <malloc.h>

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
// target segment, per grid cell and per chain slot took about 18,000 and 26,000; a block per
// correspondence array, feature list, matching-chain step and fit row step about 5,000 and 6,200;
// a block per chain array, chain record and segmenter list about 2,200 and 3,300). Today about
// 270 and 310 for one copy, 670 and 700 for ten.
constexpr std::uint64_t kMostBlocksOneThread = 720;
constexpr std::uint64_t kMostBlocksAllThreads = 780;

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

// The bytes the process holds from the heap (every arena, blocks and mapped ones).
std::uint64_t HeapBytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<std::uint64_t>(info.uordblks) + static_cast<std::uint64_t>(info.hblkhd);
}

// One context's finds over targets of varying sizes and copy counts, then the context freed:
// the heap the process holds afterwards.
std::uint64_t HeapAfterFindsOfVaryingSizes(const std::vector<zor::ZorId>& targets, int finds) {
  {
    zkeltest::CObjectFind find(Z_GEOMETRIC, ModelPicture());
    ZkelControlInt64(find.Context(), Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
    find.DefineOverTheTurn();
    find.Number(Z_ALL);
    find.Preprocess();
    for (int i = 0; i < finds; ++i) find.Run(targets[static_cast<std::size_t>(i) % targets.size()]);
  }
  return HeapBytesInUse();
}

// What the finds keep for reuse (the pools' blocks, with the caches of the threads that gave them
// back) is bounded by the largest finds, and what a context keeps goes with it: after a context's
// fifty finds over five sizes and copy counts is freed, another context's fifty finds leave the
// process holding no more heap than the first did (within the slack: the threads' caches fill
// over the first hundred finds, by about 0.5 MB on all threads).
TEST_P(FindHeapBlocksTest, FindsOfVaryingSizesKeepTheHeapBounded) {
  SetThreads(GetParam());
  std::vector<zor::ZorId> targets;
  const std::int64_t sides[][2] = {{1024, 1024}, {512, 384}, {768, 1024}, {1024, 640}, {300, 900}};
  int copies = 1;
  for (const auto& side : sides) {
    targets.push_back(ImageOf(findbench::MakeScene(side[0], side[1], copies, 1.0, 1.0, findbench::Variant::kClean,
                                                   static_cast<std::uint32_t>(7 + copies))));
    copies = copies % 3 + 1;
  }
  const std::uint64_t afterFifty = HeapAfterFindsOfVaryingSizes(targets, 50);
  const std::uint64_t afterHundred = HeapAfterFindsOfVaryingSizes(targets, 50);
  constexpr std::uint64_t kSlack = 2u << 20;
  EXPECT_LE(afterHundred, afterFifty + kSlack) << afterFifty << " then " << afterHundred;
  for (const zor::ZorId target : targets) zor::FreeBuffer(target);
}

INSTANTIATE_TEST_SUITE_P(Threads, FindHeapBlocksTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "AllThreads" : "OneThread"; });

}  // namespace
