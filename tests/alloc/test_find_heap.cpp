// What a find takes from the heap and from the host's buffers: after a context's first find on a
// target, later finds on targets of that size reuse what the first one made.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "find/find_scenes.h"
#include "heap_counter.h"
#include "support/both_paths.h"
#include "support/host_fixture.h"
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

std::uint64_t HostAllocations() {
  return zor::testing::CallCount(kAllocateBuffer) + zor::testing::CallCount(kAllocateBandBuffer);
}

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

struct CFound {
  double x, y, angle, score;
  bool operator==(const CFound&) const = default;
};

struct CFindCount {
  std::uint64_t host = 0;
  std::uint64_t blocks = 0;
  std::uint64_t bytes = 0;
  std::vector<CFound> found;
};

// A context of the mode with the scene object's model over the full turn, preprocessed.
class CModeContext {
 public:
  CModeContext(Mode mode, std::int64_t number) {
    modelScene_ = ImageOf(findbench::ModelPicture());
    context_ = ZkelAlloc(zor::kDefaultSystem, mode == Mode::kVoting ? Z_GEOMETRIC : Z_GEOMETRIC_CONTROLLED, Z_DEFAULT,
                         nullptr);
    result_ = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    if (mode == Mode::kAngleSteps) ZkelControlInt64(context_, Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, Z_ENABLE);
    ZkelControlInt64(context_, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
    ZkelDefineInt64(context_, Z_IMAGE, static_cast<ZorInt64>(modelScene_), findbench::kRegionX, findbench::kRegionY,
                    findbench::kRegionWidth, findbench::kRegionHeight);
    ZkelControlInt64(context_, 0, Z_NUMBER, number);
    ZkelControlDouble(context_, 0, Z_ANGLE_DELTA_NEG, 180.0);
    ZkelControlDouble(context_, 0, Z_ANGLE_DELTA_POS, 180.0);
    ZkelPreprocess(context_, Z_DEFAULT);
  }
  ~CModeContext() {
    ZkelFree(result_);
    ZkelFree(context_);
    zor::FreeBuffer(modelScene_);
  }
  CModeContext(const CModeContext&) = delete;
  CModeContext& operator=(const CModeContext&) = delete;

  CFindCount Find(zor::ZorId target) {
    CFindCount count;
    zor::testing::ResetCallCounts();
    {
      const zkeltest::CHeapCount heap;
      ZkelFind(context_, target, result_);
      count.blocks = heap.Blocks();
      count.bytes = heap.Bytes();
    }
    count.host = HostAllocations();
    ZorInt64 n = 0;
    ZkelGetResult(result_, Z_DEFAULT, Z_NUMBER | (ZorInt64{0x6} << 36), &n);
    count.found.resize(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
      CFound& f = count.found[static_cast<std::size_t>(i)];
      ZkelGetResult(result_, i, Z_POSITION_X, &f.x);
      ZkelGetResult(result_, i, Z_POSITION_Y, &f.y);
      ZkelGetResult(result_, i, Z_ANGLE, &f.angle);
      ZkelGetResult(result_, i, Z_SCORE, &f.score);
    }
    return count;
  }

 private:
  zor::ZorId modelScene_ = 0;
  zor::ZorId context_ = 0;
  zor::ZorId result_ = 0;
};

class FindHeapTest : public zkeltest::LeakCheckedHostTest {
 protected:
  void TearDown() override {
    SetThreads(true);
    zkeltest::LeakCheckedHostTest::TearDown();
  }
};

TEST_F(FindHeapTest, Measure) {
  for (const Mode mode : {Mode::kVoting, Mode::kAngleFeatures, Mode::kAngleSteps}) {
    for (const bool all : {false, true}) {
      if (std::getenv("ZKEL_ONLY") != nullptr && std::string(std::getenv("ZKEL_ONLY")) != std::string(ModeName(mode)) + (all ? " all" : " one")) continue;
      SetThreads(all);
      CModeContext context(mode, 2);
      const zor::ZorId target = ImageOf(findbench::MakeScene(1024, 1024, 2, 1.0, 1.0, findbench::Variant::kClean, 99u));
      for (int i = 0; i < 4; ++i) {
        std::fprintf(stderr, "FIND %s %s %d\n", ModeName(mode), all ? "all" : "one", i);
        const CFindCount c = context.Find(target);
        std::printf("%s %s find %d: host %llu heap %llu blocks %llu bytes found %zu\n", ModeName(mode),
                    all ? "all" : "one", i, static_cast<unsigned long long>(c.host),
                    static_cast<unsigned long long>(c.blocks), static_cast<unsigned long long>(c.bytes),
                    c.found.size());
      }
      zor::FreeBuffer(target);
    }
  }
}

}  // namespace
