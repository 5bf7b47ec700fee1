// What a find takes from the heap and from the host's buffers. After a context's first find on a
// target, later finds on targets of that size take the work buffers and work memory the first one
// kept, in every search mode, with one thread and with all: the only host buffers they allocate
// are the result's own, none of their heap blocks holds a value per target pixel, and they find
// exactly what the first find found.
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

enum class Mode { kVoting, kAngleFeatures, kAngleSteps };

const char* ModeName(Mode m) {
  switch (m) {
    case Mode::kVoting: return "voting";
    case Mode::kAngleFeatures: return "angle features";
    case Mode::kAngleSteps: return "angle steps";
  }
  return "?";
}

// The host calls that take memory for a buffer: one band, and several.
constexpr int kAllocateBuffer = 109;
constexpr int kAllocateBandBuffer = 110;
// What every find allocates for its result: the find buffer and the calibration of the result's
// copy of the model.
constexpr std::uint64_t kResultBuffers = 2;

constexpr std::int64_t kWidth = 640;
constexpr std::int64_t kHeight = 480;
constexpr int kCopies = 2;

std::uint64_t HostAllocations() {
  return zor::testing::CallCount(kAllocateBuffer) + zor::testing::CallCount(kAllocateBandBuffer);
}

zor::ZorId ImageOf(const findbench::CScene& scene) {
  const zor::ZorId id =
      zor::AllocateBuffer(zor::kDefaultSystem, scene.width, scene.height, zor::kTypeUnsigned8, zor::kAttributeImage);
  zor::PutBuffer(id, scene.pixels.data(), scene.pixels.size());
  return id;
}

zor::ZorId SceneImage(std::uint32_t seed) {
  return ImageOf(findbench::MakeScene(kWidth, kHeight, kCopies, 1.0, 1.0, findbench::Variant::kClean, seed));
}

void SetThreads(bool all) {
  zor::testing::SetWorkerCount(all ? 0 : 1);
  zor::testing::CapPartsGranted(all ? 0 : 1);
  zor::SetHostControl(zor::kControlMultiProcessing, all ? zor::kEnable : zor::kDisable);
}

struct CFound {
  double x, y, angle, score;
  bool operator==(const CFound&) const = default;
};

struct CFindCount {
  std::uint64_t host = 0;
  std::uint64_t blocks = 0;
  std::uint64_t largest = 0;
  std::vector<CFound> found;
};

// A context of the mode with the scene object's model over the full turn, preprocessed.
class CModeContext {
 public:
  explicit CModeContext(Mode mode)
      : find_(mode == Mode::kVoting ? Z_GEOMETRIC : Z_GEOMETRIC_CONTROLLED, ModelPicture()) {
    const zor::ZorId context = find_.Context();
    if (mode == Mode::kAngleSteps) ZkelControlInt64(context, Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, Z_ENABLE);
    ZkelControlInt64(context, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
    find_.DefineOverTheTurn();
    find_.Number(kCopies);
    find_.Preprocess();
  }

  CFindCount Find(zor::ZorId target) {
    CFindCount count;
    zor::testing::ResetCallCounts();
    {
      const zkeltest::CHeapCount heap;
      find_.Run(target);
      count.blocks = heap.Blocks();
      count.largest = heap.Largest();
    }
    count.host = HostAllocations();
    for (const zkeltest::CFoundObject& f : find_.Found()) count.found.push_back({f.x, f.y, f.angle, f.score});
    return count;
  }

 private:
  // The benchmark's model picture and region.
  static zkeltest::CObjectModelPicture ModelPicture() {
    zkeltest::CObjectModelPicture picture;
    picture.image = ImageOf(findbench::ModelPicture());
    return picture;
  }

  zkeltest::CObjectFind find_;
};

// Every mode on both paths: a first find on each of two targets of one size (another context's,
// for the second), then the targets again, each twice in a row.
void CheckRepeatedFinds(bool allThreads) {
  ASSERT_TRUE(zkeltest::HeapCounting());
  SetThreads(allThreads);
  // One double per target pixel: what the host's own image arithmetic reads a plane into; the
  // find's work memory per pixel (seeds, points) is kept, so no later block reaches beyond it.
  constexpr std::uint64_t kPlaneOfDoubles = static_cast<std::uint64_t>(kWidth * kHeight) * sizeof(double);
  for (const Mode mode : {Mode::kVoting, Mode::kAngleFeatures, Mode::kAngleSteps}) {
    SCOPED_TRACE(ModeName(mode));
    zkeltest::OnBothPaths([&](zkeltest::Path) {
      // A cluttered scene, and two clean copies at the model's angle.
      const zor::ZorId targets[2] = {
          SceneImage(11u), zkeltest::RenderObjectScene(kWidth, kHeight, {{200.4, 180.7, 0.0}, {430.2, 300.6, 0.0}})};
      CFindCount firsts[2];
      {
        // What a context finds in each target on its first find.
        CModeContext fresh(mode);
        firsts[1] = fresh.Find(targets[1]);
      }
      CModeContext context(mode);
      firsts[0] = context.Find(targets[0]);
      const CFindCount& first = firsts[0];
      const std::vector<CFound> expected[2] = {firsts[0].found, firsts[1].found};
      // The angle-feature mode need not find a copy at every angle; each mode finds something.
      EXPECT_FALSE(expected[0].empty());
      EXPECT_FALSE(expected[1].empty());
      EXPECT_GT(first.host, kResultBuffers);
      // The controlled modes size their accumulators to the box of the target's edges (and the
      // angle-feature mode its last level to the box of its candidates): a target with edges
      // elsewhere needs some buffers of other sizes on its first find.
      const bool boxedLastLevel = mode != Mode::kVoting;
      int previous = 0;
      for (const int which : {0, 1, 1, 0, 0}) {
        SCOPED_TRACE(which);
        const CFindCount later = context.Find(targets[which]);
        if (which == previous || !boxedLastLevel) {
          EXPECT_EQ(later.host, kResultBuffers);
        }
        previous = which;
        EXPECT_EQ(later.found, expected[which]);
        EXPECT_LE(later.largest, kPlaneOfDoubles);
        EXPECT_LT(later.blocks, firsts[which].blocks);
      }
      zor::FreeBuffer(targets[1]);
      zor::FreeBuffer(targets[0]);
    });
  }
}

class FindHeapTest : public zkeltest::LeakCheckedHostTest {
 protected:
  void TearDown() override {
    SetThreads(true);
    zkeltest::LeakCheckedHostTest::TearDown();
  }
};

TEST_F(FindHeapTest, RepeatedFindsOfOneSizeReuseTheWorkMemoryOfTheFirstOnOneThread) { CheckRepeatedFinds(false); }

// The same with every worker: the worker tasks take the kept work memory and buffers from several
// threads at once.
using FindHeapParallelTest = FindHeapTest;

TEST_F(FindHeapParallelTest, RepeatedFindsOfOneSizeReuseTheWorkMemoryOfTheFirstOnAllThreads) {
  CheckRepeatedFinds(true);
}

}  // namespace
