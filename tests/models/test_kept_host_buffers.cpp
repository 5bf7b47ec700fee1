// The store of a context's kept work buffers and work memory: what a scope hands back, what it
// frees when it closes, and the memory that worker threads take and give back at once.
#include "foundation/kept_host_buffers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/host_buffer_pool.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/testing.h"

namespace {

constexpr int kAllocateBuffer = 109;
constexpr int kAllocateBandBuffer = 110;
constexpr std::int64_t kType = zor::kTypeUnsigned8;
constexpr std::int64_t kAttribute = zor::kAttributeImage;

using KeptHostBuffersTest = zkeltest::LeakCheckedHostTest;

zor::ZorId Plain(std::int64_t width, std::int64_t height) {
  return CKeptHostBuffers::AllocatePlain(zor::kDefaultSystem, width, height, kType, kAttribute);
}

// True when every pixel of the 8-bit buffer is 0.
bool Cleared(zor::ZorId id, std::int64_t width, std::int64_t height) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 0xff);
  if (!zor::GetBuffer(id, pixels.data(), pixels.size())) return false;
  for (const std::uint8_t p : pixels) {
    if (p != 0) return false;
  }
  return true;
}

void Scribble(zor::ZorId id, std::int64_t width, std::int64_t height) {
  const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height), 0x5a);
  ASSERT_TRUE(zor::PutBuffer(id, pixels.data(), pixels.size()));
}

TEST_F(KeptHostBuffersTest, PlainBuffersComeBackClearedInTheNextScopeAndGoWhenNotAskedFor) {
  const long live = zor::LiveBufferCount();
  // Without a store: the host's buffer, freed by the host.
  const zor::ZorId loose = Plain(16, 8);
  ASSERT_NE(loose, 0);
  CKeptHostBuffers::FreePlain(loose);
  EXPECT_EQ(zor::LiveBufferCount(), live);

  CKeptHostBuffers store;
  zor::ZorId first = 0;
  zor::ZorId other = 0;
  {
    const CKeptHostBuffers::CScope scope(store);
    first = Plain(16, 8);
    other = Plain(32, 8);
    Scribble(first, 16, 8);
    CKeptHostBuffers::FreePlain(first);
    CKeptHostBuffers::FreePlain(other);
    EXPECT_EQ(store.GetCount(), 2);
  }
  EXPECT_EQ(zor::LiveBufferCount(), live + 2);
  {
    const CKeptHostBuffers::CScope scope(store);
    zor::testing::ResetCallCounts();
    const zor::ZorId again = Plain(16, 8);
    EXPECT_EQ(again, first);
    EXPECT_EQ(zor::testing::CallCount(kAllocateBuffer), 0u);
    EXPECT_TRUE(Cleared(again, 16, 8));
    // Another type is another request.
    const zor::ZorId wide =
        CKeptHostBuffers::AllocatePlain(zor::kDefaultSystem, 16, 8, zor::kTypeUnsigned16, kAttribute);
    EXPECT_NE(wide, first);
    EXPECT_EQ(zor::testing::CallCount(kAllocateBuffer), 1u);
    CKeptHostBuffers::FreePlain(wide);
    CKeptHostBuffers::FreePlain(again);
  }
  // The 32 x 8 buffer was not asked for in the second scope: it went when the scope closed.
  EXPECT_EQ(zor::LiveBufferCount(), live + 2);
  EXPECT_EQ(store.GetCount(), 2);
  store.FreeAll();
  EXPECT_EQ(zor::LiveBufferCount(), live);
}

TEST_F(KeptHostBuffersTest, ABufferLivingIntoTheNextScopeIsKeptThereButNotLater) {
  const long live = zor::LiveBufferCount();
  CKeptHostBuffers store;
  zor::ZorId spans = 0;
  zor::ZorId longer = 0;
  {
    const CKeptHostBuffers::CScope scope(store);
    spans = Plain(8, 8);
    longer = Plain(8, 4);
  }
  {
    const CKeptHostBuffers::CScope scope(store);
    CKeptHostBuffers::FreePlain(spans);  // made in the scope before: kept
    EXPECT_EQ(store.GetCount(), 1);
  }
  {
    const CKeptHostBuffers::CScope scope(store);
    EXPECT_EQ(Plain(8, 8), spans);  // the kept one, taken in time
    const long before = zor::LiveBufferCount();
    CKeptHostBuffers::FreePlain(longer);  // made two scopes ago: freed
    EXPECT_EQ(store.GetCount(), 0);
    EXPECT_EQ(zor::LiveBufferCount(), before - 1);
    CKeptHostBuffers::FreePlain(spans);
  }
  EXPECT_EQ(store.GetCount(), 1);
  {
    // Nested scopes change nothing; a scope that had everything it asked for frees nothing.
    const CKeptHostBuffers::CScope outer(store);
    const CKeptHostBuffers::CScope inner(store);
  }
  EXPECT_EQ(store.GetCount(), 1);
  {
    // One that had to make a buffer of another size frees what it did not take.
    const CKeptHostBuffers::CScope scope(store);
    CKeptHostBuffers::FreePlain(Plain(4, 4));
  }
  EXPECT_EQ(store.GetCount(), 1);
  store.FreeAll();
  EXPECT_EQ(zor::LiveBufferCount(), live);
}

TEST_F(KeptHostBuffersTest, BlocksAreTheSmallestKeptOneThatFitsAndGoWhenAScopeDoesNotUseThem) {
  CKeptHostBuffers store;
  void* small = nullptr;
  void* large = nullptr;
  {
    const CKeptHostBuffers::CScope scope(store);
    const CKeptHostBuffers::CBlock a(&store, 100);
    const CKeptHostBuffers::CBlock b(&store, 1000);
    small = a.Get();
    large = b.Get();
    std::memset(a.Get(), 1, 100);  // writable over the whole size
    std::memset(b.Get(), 1, 1000);
    EXPECT_EQ(store.GetBlockCount(), 0);
  }
  EXPECT_EQ(store.GetBlockCount(), 2);
  {
    const CKeptHostBuffers::CScope scope(store);
    struct CCase {
      std::size_t bytes;
      void* expected;  // null: a new block
    };
    const CCase cases[] = {{50, small}, {100, small}, {101, large}, {1000, large}, {0, small}};
    for (const CCase& c : cases) {
      SCOPED_TRACE(c.bytes);
      const CKeptHostBuffers::CBlock block(&store, c.bytes);
      EXPECT_EQ(block.Get(), c.expected);
    }
    {
      // Both taken: a third comes new; all three are kept afterwards.
      const CKeptHostBuffers::CBlock a(&store, 10);
      const CKeptHostBuffers::CBlock b(&store, 10);
      const CKeptHostBuffers::CBlock c(&store, 10);
      EXPECT_NE(c.Get(), small);
      EXPECT_NE(c.Get(), large);
      EXPECT_NE(c.Get(), nullptr);
    }
    EXPECT_EQ(store.GetBlockCount(), 3);
  }
  {
    // Everything answered: nothing goes.
    const CKeptHostBuffers::CScope scope(store);
    const CKeptHostBuffers::CBlock kept(&store, 1000);
    EXPECT_EQ(kept.Get(), large);
  }
  EXPECT_EQ(store.GetBlockCount(), 3);
  {
    // A block larger than any kept one: the blocks this scope did not take go.
    const CKeptHostBuffers::CScope scope(store);
    const CKeptHostBuffers::CBlock kept(&store, 1000);
    const CKeptHostBuffers::CBlock larger(&store, 2000);
    EXPECT_EQ(kept.Get(), large);
  }
  EXPECT_EQ(store.GetBlockCount(), 2);
  // Without a store a block is its own.
  const CKeptHostBuffers::CBlock own(nullptr, 64);
  EXPECT_NE(own.Get(), nullptr);
  std::memset(own.Get(), 0, 64);
}

// Objects of two types that count how many of them are alive.
template <int Kind>
struct CCountedObject {
  static inline int alive = 0;
  CCountedObject() { ++alive; }
  ~CCountedObject() { --alive; }
  int value = Kind;
};

TEST_F(KeptHostBuffersTest, KeptObjectsAreOneATypeForTheStoresLifetime) {
  {
    CKeptHostBuffers store;
    CCountedObject<1>& first = store.KeptObject<CCountedObject<1>>();
    first.value = 10;
    CCountedObject<2>& second = store.KeptObject<CCountedObject<2>>();
    EXPECT_EQ(second.value, 2) << "another type, another object";
    {
      const CKeptHostBuffers::CScope scope(store);  // scopes come and go, the objects stay
    }
    EXPECT_EQ(&store.KeptObject<CCountedObject<1>>(), &first);
    EXPECT_EQ(store.KeptObject<CCountedObject<1>>().value, 10);
    EXPECT_EQ(CCountedObject<1>::alive, 1);
    EXPECT_EQ(CCountedObject<2>::alive, 1);
    CKeptHostBuffers other;
    EXPECT_NE(&other.KeptObject<CCountedObject<1>>(), &first) << "one a store";
    EXPECT_EQ(CCountedObject<1>::alive, 2);
  }
  EXPECT_EQ(CCountedObject<1>::alive, 0) << "deleted with their stores";
  EXPECT_EQ(CCountedObject<2>::alive, 0);
}

TEST_F(KeptHostBuffersTest, SharedBuffersComeBackClearedForTheirShapeOnly) {
  const long live = zor::LiveBufferCount();
  CKeptHostBuffers store;
  zor::ZorId first = 0;
  {
    const CKeptHostBuffers::CScope scope(store);
    first = store.TakeShared(zor::kDefaultSystem, 1, 12, 6, kType, kAttribute);
    ASSERT_NE(first, 0);
    Scribble(first, 12, 6);
    store.KeepShared(first);
    EXPECT_EQ(store.GetSharedCount(), 1);
  }
  {
    const CKeptHostBuffers::CScope scope(store);
    zor::testing::ResetCallCounts();
    const zor::ZorId other = store.TakeShared(zor::kDefaultSystem, 1, 12, 7, kType, kAttribute);
    EXPECT_NE(other, first);
    const zor::ZorId again = store.TakeShared(zor::kDefaultSystem, 1, 12, 6, kType, kAttribute);
    EXPECT_EQ(again, first);
    EXPECT_TRUE(Cleared(again, 12, 6));
    EXPECT_EQ(zor::testing::CallCount(kAllocateBandBuffer), 1u);
    store.KeepShared(other);
    zor::FreeBuffer(again);
  }
  EXPECT_EQ(zor::LiveBufferCount(), live + 1);
  {
    // A shape never kept: the kept buffer this scope did not take goes.
    const CKeptHostBuffers::CScope scope(store);
    store.KeepShared(store.TakeShared(zor::kDefaultSystem, 2, 4, 4, kType, kAttribute));
  }
  EXPECT_EQ(store.GetSharedCount(), 1);
  EXPECT_EQ(zor::LiveBufferCount(), live + 1);
}

// A request that does without the clear gets a kept buffer as its last user left it (or, with
// the testing hook on, filled with 0xA5 bytes), never a new one that is not 0; the clear is the
// request's own, not part of what a kept buffer must match. Plain buffers, shared ones, and a
// pool's first and staggered buffers.
TEST_F(KeptHostBuffersTest, ARequestWithoutTheClearGetsTheKeptBufferAsItWasLeft) {
  struct CTaker {
    const char* name;
    // A buffer of 16 x 8 of the type (a new one or a kept one), and its release into the store.
    std::function<zor::ZorId(std::int64_t type, bool clear)> take;
    std::function<void(zor::ZorId)> give;
  };
  CKeptHostBuffers store;
  CHostBufferPool pool;
  zor::ZorId poolFirst = 0;
  const CTaker takers[] = {
      {"plain", [](std::int64_t type, bool clear) {
         return CKeptHostBuffers::AllocatePlain(zor::kDefaultSystem, 16, 8, type, kAttribute, clear);
       },
       [](zor::ZorId id) { CKeptHostBuffers::FreePlain(id); }},
      {"shared", [&](std::int64_t type, bool clear) {
         return store.TakeShared(zor::kDefaultSystem, 1, 16, 8, type, kAttribute, clear);
       },
       [&](zor::ZorId id) { store.KeepShared(id); }},
      {"pool, first", [&](std::int64_t type, bool clear) {
         return pool.Alloc(zor::kDefaultSystem, 16, 8, type, kAttribute, nullptr, clear);
       },
       [&](zor::ZorId id) { pool.Free(id); }},
      // Under a first buffer the pool holds for the whole case.
      {"pool, staggered", [&](std::int64_t type, bool clear) {
         if (poolFirst == 0) poolFirst = pool.Alloc(zor::kDefaultSystem, 16, 8, zor::kTypeUnsigned32, kAttribute, nullptr);
         return pool.Alloc(zor::kDefaultSystem, 16, 8, type, kAttribute, nullptr, clear);
       },
       [&](zor::ZorId id) { pool.Free(id); }},
  };
  // The type, and the sample of every byte 0x5a in it.
  struct CType {
    std::int64_t type;
    std::size_t bytes;
    double scribbled;
  };
  const CType types[] = {{zor::kTypeUnsigned8, 1, 0x5a}, {zor::kTypeSigned16, 2, 0x5a5a}, {zor::kTypeUnsigned16, 2, 0x5a5a}};
  // Whether every byte of the 16 x 8 buffer is the byte.
  const auto allBytes = [](zor::ZorId id, std::size_t bytes, std::uint8_t byte) {
    std::vector<std::uint8_t> pixels(16 * 8 * bytes, static_cast<std::uint8_t>(~byte));
    if (!zor::GetBuffer(id, pixels.data(), pixels.size())) return false;
    for (const std::uint8_t p : pixels) {
      if (p != byte) return false;
    }
    return true;
  };
  for (const CTaker& taker : takers) {
    for (const CType& t : types) {
      SCOPED_TRACE(std::string(taker.name) + ", type " + std::to_string(t.type));
      const long live = zor::LiveBufferCount();
      zor::ZorId first = 0;
      {
        const CKeptHostBuffers::CScope scope(store);
        first = taker.take(t.type, false);  // new: 0 even without the clear
        ASSERT_NE(first, 0);
        EXPECT_TRUE(allBytes(first, t.bytes, 0));
        ASSERT_TRUE(zor::FillBuffer(first, t.scribbled));
        taker.give(first);
      }
      struct CStep {
        const char* name;
        bool clear, poison;
        std::uint8_t expected;
      };
      const CStep steps[] = {
          {"without the clear", false, false, 0x5a}, {"poisoned", false, true, 0xa5}, {"cleared", true, true, 0}};
      for (const CStep& step : steps) {
        SCOPED_TRACE(step.name);
        CKeptHostBuffers::SetUnclearedPoison(step.poison);
        const CKeptHostBuffers::CScope scope(store);
        const zor::ZorId again = taker.take(t.type, step.clear);
        CKeptHostBuffers::SetUnclearedPoison(false);
        EXPECT_EQ(again, first);
        EXPECT_TRUE(allBytes(again, t.bytes, step.expected));
        taker.give(again);
      }
      store.FreeAll();
      EXPECT_LE(zor::LiveBufferCount(), live + 1);
    }
  }
  pool.Free(poolFirst);
}

// Worker threads take and give back blocks and shared buffers at once while the find's thread
// holds the scope open.
using KeptHostBuffersParallelTest = zkeltest::LeakCheckedHostTest;

TEST_F(KeptHostBuffersParallelTest, WorkersTakeAndGiveBackAtOnce) {
  const long live = zor::LiveBufferCount();
  auto owned = std::make_unique<CKeptHostBuffers>();
  CKeptHostBuffers& store = *owned;
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  for (int scopeRound = 0; scopeRound < 2; ++scopeRound) {
    const CKeptHostBuffers::CScope scope(store);
    std::vector<std::thread> workers;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&store, &failures, t] {
        for (int r = 0; r < kRounds; ++r) {
          const std::size_t bytes = static_cast<std::size_t>(64 + 16 * ((t + r) % 4));
          const CKeptHostBuffers::CBlock block(&store, bytes);
          std::memset(block.Get(), t, bytes);
          const zor::ZorId id = store.TakeShared(zor::kDefaultSystem, 1, 8, 4 + (r % 2), kType, kAttribute);
          if (id == 0 || !Cleared(id, 8, 4 + (r % 2))) ++failures[t];
          if (id != 0) {
            Scribble(id, 8, 4 + (r % 2));
            store.KeepShared(id);
          }
        }
      });
    }
    for (std::thread& w : workers) w.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
    EXPECT_LE(store.GetBlockCount(), kThreads * 4);
    EXPECT_LE(store.GetSharedCount(), kThreads * 2);
  }
  // The store frees what it keeps when it goes.
  EXPECT_GT(zor::LiveBufferCount(), live);
  owned.reset();
  EXPECT_EQ(zor::LiveBufferCount(), live);
}

}  // namespace
