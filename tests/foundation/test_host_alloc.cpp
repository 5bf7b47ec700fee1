// The host buffer allocations that stop the process when the host refuses.
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/host_alloc.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/objects.h"
#include "zor/testing.h"

namespace {

// GoogleTest runs suites whose names end in DeathTest before the others, which is why the fixture
// gets a name of its own.
class HostAllocDeathTest : public zkeltest::HostTest {};

TEST_F(HostAllocDeathTest, EachWrapperPassesTheAnswerOnOrStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child wrappers below all work on this three-band buffer, so it must live until the loop is
  // done.
  const zor::ZorId parent = AllocBandBufferOrStop(zor::kDefaultSystem, 3, 8, 8, 8, 20);
  ASSERT_NE(parent, 0);
  std::uint16_t memory[64] = {};
  // Two bands of 8 by 4 elements share the 64 values, so the second starts at 32.
  void* const bands[2] = {memory, memory + 32};
  const std::vector<std::function<zor::ZorId()>> calls = {
      [&] { return AllocBuffer1dOrStop(zor::kDefaultSystem, 4, 8, 20); },
      [&] { return AllocBufferOrStop(zor::kDefaultSystem, 4, 4, 8, 20); },
      [&] { return AllocBandBufferOrStop(zor::kDefaultSystem, 3, 4, 4, 8, 20); },
      [&] { return AllocChild1dOrStop(parent, 1, 4); },
      [&] { return AllocRegionChildOrStop(parent, 1, 1, 4, 4); },
      [&] { return AllocBandChildOrStop(parent, 2); },
      [&] { return AllocBufferLikeOrStop(parent, zor::kDefault, zor::kDefault, zor::kDefault, zor::kDefault,
                                         zor::kDefault); },
      [&] { return AllocBandRegionChildOrStop(parent, 16, 0, 0, 4, 4); },
      [&] { return CreateBufferOnMemoryOrStop(zor::kDefaultSystem, 8, 8, 16, 20, 0x20010000, 8, memory); },
      [&] { return CreateBandBufferOnMemoryOrStop(zor::kDefaultSystem, 2, 8, 4, 16, 20, 0x20010000, 8, bands); },
  };
  // Each wrapper is called twice: once here, where it must give a real buffer, and once in a child
  // process with the next allocation set to fail. The failure is armed inside the death statement,
  // so it never reaches the parent process and the next wrapper starts normally.
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const zor::ZorId id = calls[i]();
    EXPECT_NE(id, 0) << "call " << i;
    EXPECT_EQ(zor::InquireObjectType(id), zor::kTypeImageBuffer) << "call " << i;
    zor::FreeBuffer(id);
    EXPECT_EXIT(
        {
          zor::testing::FailNextAllocation();
          calls[i]();
        },
        testing::ExitedWithCode(1), "Fatal memory error\\.: Not enough heap memory to process\\.")
        << "call " << i;
  }
  // The result address is passed through.
  zor::ZorId out = 0;
  // The identifier must arrive both as the return value and through the pointer.
  const zor::ZorId id = AllocBufferOrStop(zor::kDefaultSystem, 2, 2, 8, 20, &out);
  EXPECT_EQ(out, id);
  zor::FreeBuffer(id);
  zor::FreeBuffer(parent);
}

}  // namespace
