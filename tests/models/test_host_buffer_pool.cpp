// The host buffer pool: direct and staggered allocation, the wider parents, slot reuse, the
// emptying rule, the stagger against 64 KiB alignment, and refusals that leave nothing behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/host_buffer_pool.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/testing.h"

namespace {

using zor::ZorId;

constexpr std::int64_t kAttribute = 20;

// A host with row alignment 16 and border 8 (and the given block alignment); every test ends
// with the buffers it started with.
class HostBufferPoolTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The layout has to be in place before a pool is constructed, because the constructor reads
    // the row alignment and border from the host and keeps them.
    ASSERT_TRUE(zor::testing::SetBufferLayout(16, 8, 64));
    m_buffersAtStart = zor::LiveBufferCount();
  }
  void TearDown() override {
    EXPECT_EQ(zor::LiveBufferCount(), m_buffersAtStart) << "host buffers left behind";
    HostTest::TearDown();
  }
  static ZorId Alloc(CHostBufferPool& pool, std::int64_t width, std::int64_t height = 10,
                     std::int64_t type = zor::kTypeUnsigned8) {
    return pool.Alloc(zor::kDefaultSystem, width, height, type, kAttribute, nullptr);
  }
  static std::int64_t Size(ZorId id, zor::ZorInt64 item) { return zor::InquireBuffer(id, item); }
  // The three lists run in parallel: one index describes one pooled buffer, its wider parent and
  // its taller buffer, with 0 where there is none.
  static bool ListsEmpty(const CHostBufferPool& pool) {
    return pool.parents.IsEmpty() && pool.tallBuffers.IsEmpty() && pool.pooledBuffers.IsEmpty();
  }

  long m_buffersAtStart = 0;
};

TEST_F(HostBufferPoolTest, TakesTheHostLayout) {
  const std::uint64_t asked = zor::testing::CallCount(276);
  CHostBufferPool pool;
  EXPECT_EQ(pool.rowAlignment, 16);
  EXPECT_EQ(pool.border, 8);
  EXPECT_EQ(pool.staggerStep, 2048);
  EXPECT_EQ(pool.searchStep, 128);
  // Exactly two questions, one for the alignment and one for the border, when neither answer is
  // the default marker.
  EXPECT_EQ(zor::testing::CallCount(276) - asked, 2u);
  EXPECT_TRUE(ListsEmpty(pool));

  // A Z_DEFAULT answer is asked again with the default flag.
  zor::testing::ForceSystemAnswer(zor::kSystemRowAlignment, zor::kDefault);
  zor::testing::ForceSystemAnswer(zor::kSystemRowAlignment | zor::kDefault, 32);
  zor::testing::ForceSystemAnswer(zor::kSystemRowBorder, zor::kDefault);
  // Both plain answers are the default marker, so both are asked again. Only the alignment has a
  // forced second answer, 32; the border's comes from the host layout and is 8.
  CHostBufferPool asking;
  EXPECT_EQ(asking.rowAlignment, 32);
  EXPECT_EQ(asking.border, 8);
  zor::testing::ClearForcedSystemAnswers();
}

TEST_F(HostBufferPoolTest, PixelAndElementBytesOfTypeWords) {
  struct Case {
    std::int64_t type;
    std::int64_t pixelBytes;
    std::int64_t elementBytes;
  };
  for (const Case c : {Case{8, 1, 1}, Case{0x8000008, 1, 1}, Case{16, 2, 2}, Case{0x8000010, 2, 2}, Case{32, 4, 4},
                       Case{0x48000020, 4, 4}, Case{0x40000020, 0, 4}, Case{1, 0, 0}, Case{64, 0, 8}}) {
    SCOPED_TRACE(c.type);
    // The two differ for types such as 0x40000020, with 4 bytes per element but 0 per pixel. A
    // pixel size of 0 makes Alloc refuse the type.
    EXPECT_EQ(CHostBufferPool::PixelBytes(c.type), c.pixelBytes);
    EXPECT_EQ(CHostBufferPool::ElementBytes(c.type), c.elementBytes);
  }
  CHostBufferPool pool;
  // The width plus both borders, rounded up to the row alignment: 496 + 16 = 512 already fits,
  // while 500 + 16 = 516 goes up to 528.
  EXPECT_EQ(pool.RowBytes(496, 1), 512);
  EXPECT_EQ(pool.RowBytes(500, 1), 528);
}

TEST_F(HostBufferPoolTest, FirstBufferIsDirectOrOverAWiderParent) {
  {
    // Rows of 512 bytes: made over a parent of width (16 + 512) / 1 - 2 x 8 = 512.
    CHostBufferPool pool;
    ZorId out = 0;
    const ZorId id = pool.Alloc(zor::kDefaultSystem, 496, 10, zor::kTypeUnsigned8, kAttribute, &out);
    ASSERT_NE(id, 0);
    EXPECT_EQ(out, id);
    ASSERT_EQ(pool.pooledBuffers.GetSize(), 1);
    EXPECT_EQ(pool.pooledBuffers[0], id);
    EXPECT_EQ(pool.tallBuffers[0], 0);
    ASSERT_NE(pool.parents[0], 0);
    EXPECT_EQ(Size(pool.parents[0], zor::kBufferSizeX), 512);
    EXPECT_EQ(Size(id, zor::kBufferSizeX), 496);
    // The buffer takes over its parent's pitch, 512 + 16 = 528, in place of the 512 its own width
    // would give. It starts at the parent's address, as the first buffer needs no stagger.
    EXPECT_EQ(Size(id, zor::kBufferPitchBytes), 528);
    EXPECT_EQ(Size(id, zor::kBufferHostAddress), Size(pool.parents[0], zor::kBufferHostAddress));
    EXPECT_TRUE(pool.IsPooled(id));
    pool.Free(id);
    EXPECT_TRUE(ListsEmpty(pool));
  }
  {
    CHostBufferPool pool;
    const ZorId id = Alloc(pool, 500);
    ASSERT_NE(id, 0);
    // A width of 500 has rows of 528 bytes, which is no multiple of 512, so no parent is needed.
    EXPECT_EQ(pool.parents[0], 0);
    EXPECT_EQ(Size(id, zor::kBufferPitchBytes), 528);
    pool.Free(id);
  }
}

TEST_F(HostBufferPoolTest, LaterBuffersComeFromTallerBuffers) {
  CHostBufferPool pool;
  const ZorId first = Alloc(pool, 500);
  ZorId out = 0;
  const ZorId second = pool.Alloc(zor::kDefaultSystem, 500, 10, zor::kTypeUnsigned8, kAttribute, &out);
  ASSERT_NE(second, 0);
  EXPECT_EQ(out, second);
  ASSERT_EQ(pool.tallBuffers.GetSize(), 2);
  const ZorId tall = pool.tallBuffers[1];
  ASSERT_NE(tall, 0);
  EXPECT_EQ(Size(tall, zor::kBufferSizeY), 10 + 5);  // (2048 x 1 / 1) / 500 + 1 extra rows
  // The second buffer is a window into the taller one, hence the same pitch.
  EXPECT_EQ(Size(second, zor::kBufferPitch), Size(tall, zor::kBufferPitch));
  const std::int64_t offset = Size(second, zor::kBufferHostAddress) - Size(tall, zor::kBufferHostAddress);
  EXPECT_GE(offset, 0);
  // The start may move only within the 5 extra rows, so that the 10 rows asked for still fit
  // behind it.
  EXPECT_LT(offset, 5 * 500);

  // The third is taller still: (2048 x 2) / 500 + 1 = 9 extra rows. 16-bit: e = 2.
  const ZorId third = Alloc(pool, 500, 10, zor::kTypeUnsigned16);
  // The shift grows with the slot, but is counted in pixels: 2048 x 2 bytes are 2048 pixels of 2
  // bytes, so 2048 / 500 + 1 = 5 extra rows again.
  EXPECT_EQ(Size(pool.tallBuffers[2], zor::kBufferSizeY), 10 + (2048 * 2 / 2) / 500 + 1);

  pool.Free(first);
  // Freeing one buffer clears its slot only. The lists are emptied when no slot is in use any
  // more, which matters because an empty pool makes its next buffer without a taller one.
  EXPECT_FALSE(ListsEmpty(pool));
  pool.Free(second);
  pool.Free(third);
  EXPECT_TRUE(ListsEmpty(pool));
  // Empty again: the next buffer is direct.
  const ZorId again = Alloc(pool, 500);
  EXPECT_EQ(pool.tallBuffers[0], 0);
  pool.Free(again);
}

TEST_F(HostBufferPoolTest, FreeOfUnknownIdentifiersFreesNothingButEmptiesUnusedLists) {
  CHostBufferPool pool;
  const ZorId id = Alloc(pool, 500);
  const ZorId foreign = zor::AllocateBuffer(zor::kDefaultSystem, 8, 8, zor::kTypeUnsigned8, kAttribute);
  const long live = zor::LiveBufferCount();
  pool.Free(0);
  // A buffer the pool did not make stays alive and remains the caller's to free.
  pool.Free(foreign);
  EXPECT_EQ(zor::LiveBufferCount(), live);
  EXPECT_FALSE(pool.IsPooled(foreign));
  EXPECT_FALSE(pool.IsPooled(0));
  pool.Free(id);
  zor::FreeBuffer(foreign);
  // Lists whose slots are all unused are emptied by any Free.
  for (int i = 0; i < 2; ++i) {
    // The slots are appended to all three lists together, so that they keep equal lengths.
    pool.parents.Append(0);
    pool.tallBuffers.Append(0);
    pool.pooledBuffers.Append(0);
  }
  pool.Free(0);
  EXPECT_TRUE(ListsEmpty(pool));
}

TEST_F(HostBufferPoolTest, FreedSlotsAreReusedLastFirst) {
  CHostBufferPool pool;
  // Keeps slot 0 in use throughout. Without it the second Free of a pass would empty the lists,
  // and the reuse of slots would not be tested.
  const ZorId kept = Alloc(pool, 500);
  for (int pass = 0; pass < 100; ++pass) {
    const ZorId a = Alloc(pool, 500);
    const ZorId b = Alloc(pool, 496);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    pool.Free(a);
    pool.Free(b);
  }
  // One kept slot and two reused ones: a hundred passes must not make the lists grow.
  EXPECT_EQ(pool.tallBuffers.GetSize(), 3);
  // Slots 1 and 2 are free: the next buffer takes slot 2.
  const ZorId next = Alloc(pool, 500);
  EXPECT_EQ(pool.pooledBuffers[2], next);
  EXPECT_EQ(pool.pooledBuffers[1], 0);
  pool.Free(next);
  pool.Free(kept);
  EXPECT_TRUE(ListsEmpty(pool));
}

TEST_F(HostBufferPoolTest, PooledBuffersAvoidSixtyFourKibibyteAlignment) {
  ASSERT_TRUE(zor::testing::SetBufferLayout(16, 8, 65536));
  // Plain buffers of such a host all start at the same place of a 64 KiB block.
  const ZorId plainA = zor::AllocateBuffer(zor::kDefaultSystem, 500, 10, zor::kTypeUnsigned8, kAttribute);
  const ZorId plainB = zor::AllocateBuffer(zor::kDefaultSystem, 500, 10, zor::kTypeUnsigned8, kAttribute);
  EXPECT_EQ((Size(plainA, zor::kBufferHostAddress) - Size(plainB, zor::kBufferHostAddress)) % 65536, 0);
  zor::FreeBuffer(plainA);
  zor::FreeBuffer(plainB);

  // The two widths take the two paths: 500 has a suitable pitch by itself, 496 needs the wider
  // parent.
  for (const std::int64_t width : {500, 496}) {
    SCOPED_TRACE(width);
    CHostBufferPool pool;
    std::vector<ZorId> ids;
    for (int i = 0; i < 4; ++i) ids.push_back(Alloc(pool, width, 20));
    for (std::size_t i = 0; i < ids.size(); ++i) {
      ASSERT_NE(ids[i], 0);
      EXPECT_NE(Size(ids[i], zor::kBufferPitchBytes) % 512, 0);
      for (std::size_t j = 0; j < i; ++j) {
        // Compares each pair, since two buffers a multiple of 64 KiB apart are what the stagger is
        // there to prevent.
        EXPECT_NE((Size(ids[i], zor::kBufferHostAddress) - Size(ids[j], zor::kBufferHostAddress)) % 65536, 0);
      }
    }
    for (const ZorId id : ids) pool.Free(id);
    EXPECT_TRUE(ListsEmpty(pool));
  }
}

TEST_F(HostBufferPoolTest, StaggerOffsetSearch) {
  CHostBufferPool pool;
  // The arguments are the base address, the bytes per pixel and the room in bytes. A candidate is
  // tried every 128 bytes, so 100 bytes hold none and the answer is 0.
  EXPECT_EQ(pool.FindStaggerOffset(0x100000, 1, 100), 0);  // 100 / 128 candidates: none
  // Without pooled buffers the first candidate is free.
  EXPECT_EQ(pool.FindStaggerOffset(0x100000, 2, 1000), 0);
  const ZorId id = Alloc(pool, 500);
  const std::int64_t address = Size(id, zor::kBufferHostAddress);
  // A base a multiple of 64 KiB away conflicts; the next candidate, 128 bytes on, does not.
  EXPECT_EQ(pool.FindStaggerOffset(address + 65536, 1, 1000), 128);
  // The result is counted in pixels: the same 128 bytes are 64 pixels of 2 bytes.
  EXPECT_EQ(pool.FindStaggerOffset(address + 65536, 2, 1000), 64);
  EXPECT_EQ(pool.FindStaggerOffset(address + 65536 + 64, 1, 1000), 0);
  // Every candidate conflicting: 0.
  EXPECT_EQ(pool.FindStaggerOffset(address - 65536, 1, 128), 0);
  pool.Free(id);
}

TEST_F(HostBufferPoolTest, RefusalsLeaveNoBufferBehind) {
  struct Case {
    const char* name;
    std::int64_t width;
    bool firstAllocated;        // a buffer made before the refused one
    std::int64_t successes;     // host allocations that succeed before the refusal
  };
  const Case cases[] = {
      {"direct", 500, false, 0},
      {"over a parent: the create", 496, false, 1},
      {"tall buffer", 500, true, 0},
      {"tall: the last create", 500, true, 1},
      {"tall over a parent: its create", 496, true, 1},
      {"tall over a parent: the last create", 496, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHostBufferPool pool;
    const long live = zor::LiveBufferCount();
    // Made before the refusal is armed, so that its own allocations do not use up the successes of
    // the case.
    const ZorId first = c.firstAllocated ? Alloc(pool, 500) : 0;
    zor::testing::FailAllocationAfter(c.successes);
    ZorId out = 0;
    EXPECT_EQ(pool.Alloc(zor::kDefaultSystem, c.width, 10, zor::kTypeUnsigned8, kAttribute, &out), 0);
    EXPECT_EQ(out, 0);
    // Disarms the refusal, so that it cannot reach into the next case.
    zor::testing::FailAllocationAfter(-1);
    pool.Free(first);
    // The count was taken before the first buffer, so it matches only if that buffer and any
    // parent or taller buffer made before the refusal are gone.
    EXPECT_EQ(zor::LiveBufferCount(), live);
    EXPECT_TRUE(ListsEmpty(pool));
  }
}

TEST_F(HostBufferPoolTest, SizesAndTypesWithoutBytesAreRefusedAtOnce) {
  CHostBufferPool pool;
  const std::uint64_t allocations = zor::testing::CallCount(109);
  EXPECT_EQ(Alloc(pool, 0), 0);
  EXPECT_EQ(Alloc(pool, 10, 0), 0);
  EXPECT_EQ(Alloc(pool, 10, 10, 0x40000020), 0);
  EXPECT_EQ(Alloc(pool, 10, 10, 64), 0);
  // The refusals come before any host call, so the counter must not move.
  EXPECT_EQ(zor::testing::CallCount(109), allocations);
  EXPECT_TRUE(ListsEmpty(pool));
}

}  // namespace
