// The work buffers of a context's finds: a find on a target of the size and type of the last one
// takes the target's work buffers kept from it instead of new host buffers, finds the same
// occurrences, and a target of another size gets buffers of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/object_find.h"
#include "zor/buffers.h"
#include "zor/testing.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::CObjectCopy;

constexpr std::int64_t kWidth = 640;
constexpr std::int64_t kHeight = 480;
// The host calls that take memory for a buffer: one band, and several.
constexpr int kAllocateBuffer = 109;
constexpr int kAllocateBandBuffer = 110;

struct CFound {
  double x, y, angle, score;
  bool operator==(const CFound&) const = default;
};

std::uint64_t MemoryAllocations() {
  return zor::testing::CallCount(kAllocateBuffer) + zor::testing::CallCount(kAllocateBandBuffer);
}

class FindAllocationsTest : public zkeltest::LeakCheckedHostTest {
 protected:
  // The scene's model (over the full turn when asked) for two occurrences without a time-out,
  // preprocessed; the model picture freed.
  static void Prepare(zkeltest::CObjectFind& find, bool overTheTurn) {
    if (overTheTurn) {
      find.DefineOverTheTurn();
    } else {
      find.Define();
    }
    find.Number(2);
    ZkelControlInt64(find.Context(), Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
    find.Preprocess();
    find.FreeModelPicture();
  }
  // One find, with the buffers with memory the host allocated for it.
  static std::vector<CFound> Find(zkeltest::CObjectFind& find, zor::ZorId target, std::uint64_t& allocations) {
    zor::testing::ResetCallCounts();
    find.Run(target);
    allocations = MemoryAllocations();
    std::vector<CFound> found;
    for (const zkeltest::CFoundObject& f : find.Found()) found.push_back({f.x, f.y, f.angle, f.score});
    return found;
  }
};

TEST_F(FindAllocationsTest, LaterFindsOfSameSizeTakeKeptBuffersAndFindTheSame) {
  const std::vector<CObjectCopy> copies = {{200.4, 180.7, 30.0}, {430.2, 300.6, -75.0}};
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    zkeltest::CObjectFind find(Z_GEOMETRIC);
    Prepare(find, false);
    const zor::ZorId target = find.RenderTarget(copies);
    const zor::ZorId other = find.RenderTarget(copies);
    const zor::ZorId larger = zkeltest::RenderObjectScene(kWidth + 64, kHeight + 32, copies);

    std::uint64_t first = 0;
    const std::vector<CFound> expected = Find(find, target, first);
    ASSERT_EQ(expected.size(), copies.size());
    EXPECT_GT(first, 0u);

    struct CCase {
      const char* name;
      zor::ZorId target;
      bool sameSize;
    };
    const CCase cases[] = {
        {"same target", target, true},
        {"same target again", target, true},
        {"another target of the size", other, true},
        {"a larger target", larger, false},
        {"back to the first size", target, false},
        {"the first size again", target, true},
    };
    // A find of the last size allocates only what is not a target work buffer (the result's
    // own buffers): the same number every time, and fewer than a find of a new size.
    std::uint64_t steady = 0;
    for (const CCase& c : cases) {
      SCOPED_TRACE(c.name);
      std::uint64_t allocations = 0;
      const std::vector<CFound> found = Find(find, c.target, allocations);
      if (c.sameSize) {
        if (steady == 0) steady = allocations;
        EXPECT_EQ(allocations, steady);
        EXPECT_LT(allocations, first);
      } else {
        EXPECT_EQ(allocations, first);
      }
      if (c.target != larger) {
        EXPECT_EQ(found, expected);
      } else {
        EXPECT_EQ(found.size(), copies.size());
      }
    }

    zor::FreeBuffer(larger);
    zor::FreeBuffer(other);
    zor::FreeBuffer(target);
  });
}

// In every search mode, finds of one size allocate no host buffer but the result's own, and going
// to another size and back leaves no buffers of the size left behind.
TEST_F(FindAllocationsTest, EveryModeReusesItsBuffersAndLetsThoseOfASizeItLeftGo) {
  // The result's find buffer and the calibration of its copy of the model.
  constexpr std::uint64_t kResultBuffers = 2;
  struct CMode {
    const char* name;
    std::int64_t type;
    bool angleRange;
    std::vector<CObjectCopy> copies;  // the angle-feature mode's at the model's angle
  };
  const CMode modes[] = {
      {"voting", Z_GEOMETRIC, false, {{200.4, 180.7, 30.0}, {430.2, 300.6, -75.0}}},
      {"angle features", Z_GEOMETRIC_CONTROLLED, false, {{200.4, 180.7, 0.0}, {430.2, 300.6, 0.0}}},
      {"angle steps", Z_GEOMETRIC_CONTROLLED, true, {{200.4, 180.7, 30.0}, {430.2, 300.6, -75.0}}},
  };
  for (const CMode& mode : modes) {
    SCOPED_TRACE(mode.name);
    const std::vector<CObjectCopy>& copies = mode.copies;
    zkeltest::OnBothPaths([&](zkeltest::Path) {
      zkeltest::CObjectFind find(mode.type);
      if (mode.angleRange) ZkelControlInt64(find.Context(), Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, Z_ENABLE);
      Prepare(find, true);
      const zor::ZorId target = find.RenderTarget(copies);
      const zor::ZorId larger = zkeltest::RenderObjectScene(2 * kWidth, kHeight + 96, copies);

      std::uint64_t allocations = 0;
      const std::vector<CFound> expected = Find(find, target, allocations);
      ASSERT_EQ(expected.size(), copies.size());
      // Rounds of a larger target and back: the context holds no more buffers after any step of
      // the third round than it did in the second, so buffers of a size it left do not pile up.
      struct CStep {
        const char* name;
        zor::ZorId target;
        bool again;  // another find of the size of the find before
      };
      const CStep steps[] = {{"same size", target, true}, {"larger", larger, false}, {"back", target, false},
                             {"same size again", target, true}};
      long live[3][4] = {};
      for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i) {
          const CStep& step = steps[i];
          SCOPED_TRACE(step.name);
          const std::vector<CFound> found = Find(find, step.target, allocations);
          live[round][i] = zor::LiveBufferCount();
          if (step.target == larger) {
            EXPECT_EQ(found.size(), copies.size());
          } else {
            EXPECT_EQ(found, expected);
          }
          if (step.again) {
            EXPECT_EQ(allocations, kResultBuffers);
          } else {
            EXPECT_GT(allocations, kResultBuffers);
          }
        }
      }
      long most = 0;
      for (int i = 0; i < 4; ++i) most = std::max(most, live[1][i]);
      for (int i = 0; i < 4; ++i) EXPECT_LE(live[2][i], most) << steps[i].name;
      zor::FreeBuffer(larger);
      zor::FreeBuffer(target);
    });
  }
}

}  // namespace
