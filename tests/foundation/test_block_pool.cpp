// The pooled growable array grows exactly as the plain one (sizes, capacities, grow steps and
// elements after every operation), hands its blocks back to the pools, and keeps its elements
// whole across block sizes, copies and swaps, on several threads at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/block_pool.h"
#include "foundation/grow_array.h"

namespace {

// Every observable field of an array (the scripts below leave no element unwritten).
template <typename A>
std::vector<std::int64_t> StateOf(const A& a) {
  std::vector<std::int64_t> state = {a.GetSize(), a.GetCapacity(), a.GetGrowStep(), a.GetInitialGrowStep(),
                                     a.GetGrowMultiplier()};
  for (std::int64_t i = 0; i < a.GetSize(); ++i) state.push_back(a[i]);
  return state;
}

using COperation = std::function<void(CGrowArrayBase<std::int64_t>&)>;

struct CScript {
  std::string name;
  std::vector<COperation> steps;
};

void Appends(CGrowArrayBase<std::int64_t>& a, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) a.Append(a.GetSize() * 7 + 3);
}

std::vector<CScript> Scripts() {
  return {
      {"appends one by one across every block size",
       {[](auto& a) { Appends(a, 2100); }, [](auto& a) { a.RemoveTail(2100); }, [](auto& a) { Appends(a, 5); }}},
      {"grow step and multiplier, then release and growth again",
       {[](auto& a) { a.SetGrowStep(3); }, [](auto& a) { a.SetGrowMultiplier(2); }, [](auto& a) { Appends(a, 40); },
        [](auto& a) { a.SetSize(0); }, [](auto& a) { Appends(a, 9); }}},
      {"shrink without release keeps the block, then regrowth inside it",
       {[](auto& a) { Appends(a, 300); }, [](auto& a) { a.SetSize(0, true, false); }, [](auto& a) { Appends(a, 299); },
        [](auto& a) {
          a.SetSize(301, true, false);
          a[299] = 1;
          a[300] = 2;
        }}},
      {"reserve, sizes without keeping contents, fill",
       {[](auto& a) { a.Reserve(17); }, [](auto& a) { Appends(a, 3); }, [](auto& a) {
          a.SetSize(4096, false);
          a.Fill(-5);
        }, [](auto& a) { a.SetSize(2, true); }, [](auto& a) { a.Reserve(1); }}},
      {"explicit capacities down and up, beyond the largest pooled block",
       {[](auto& a) { Appends(a, 10); }, [](auto& a) { a.SetCapacity(4, true); },
        [](auto& a) {
          a.SetCapacity(5000, true);
          for (std::int64_t i = 4; i < a.GetSize(); ++i) a[i] = i;
        },
        [](auto& a) {
          a.SetCapacity(6, false);
          a.Fill(8);
        },
        [](auto& a) { a.SetCapacity(0, true); }}},
      {"negative sizes and counts of zero",
       {[](auto& a) { a.SetSize(-3); }, [](auto& a) { a.AddCount(0); }, [](auto& a) { Appends(a, 1); },
        [](auto& a) {
          std::int64_t* added = a.AddCount(2);
          added[0] = 10;
          added[1] = 11;
        }}},
  };
}

TEST(PooledArray, GrowsExactlyAsThePlainArrayAfterEveryStep) {
  for (const CScript& script : Scripts()) {
    SCOPED_TRACE(script.name);
    CGrowArray<std::int64_t> plain;
    CPooledArray<std::int64_t> pooled;
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
      SCOPED_TRACE(i);
      script.steps[i](plain);
      script.steps[i](pooled);
      ASSERT_EQ(StateOf(pooled), StateOf(plain));
    }
  }
}

TEST(PooledArray, CountingConstructorsCopiesAssignmentAndSwapKeepElementsAndGrowth) {
  CPooledArray<std::int64_t> filled(5, 9);
  CGrowArray<std::int64_t> plainFilled(5, 9);
  EXPECT_EQ(StateOf(filled), StateOf(plainFilled));

  CPooledArray<std::int64_t> a;
  a.SetGrowStep(4);
  Appends(a, 70);
  const CPooledArray<std::int64_t> copy(a);
  EXPECT_EQ(StateOf(copy), StateOf(a));

  CGrowArray<std::int64_t> plain;
  Appends(plain, 3);
  CPooledArray<std::int64_t> fromPlain;
  fromPlain = plain;
  EXPECT_EQ(StateOf(fromPlain), StateOf(plain));
  const CPooledArray<std::int64_t>& same = fromPlain;
  fromPlain = same;  // assigning itself changes nothing
  EXPECT_EQ(StateOf(fromPlain), StateOf(plain));

  const std::vector<std::int64_t> before = StateOf(a);
  CPooledArray<std::int64_t> b(2, 1);
  const std::vector<std::int64_t> other = StateOf(b);
  a.Swap(b, true);
  EXPECT_EQ(StateOf(b), before);
  EXPECT_EQ(StateOf(a), other);
  // The swapped blocks go back to the pools of their own sizes: both still grow and shrink.
  Appends(a, 600);
  b.SetSize(0);
  EXPECT_EQ(a.GetSize(), 602);
  EXPECT_EQ(a[601], 601 * 7 + 3);
}

// A block moves only between arrays that give it back to the same source: a plain array swaps
// or takes over the elements of no pooled, attachable or aligned one, in either direction.
template <typename A, typename B>
concept CanSwap = requires(A& a, B& b) { a.Swap(b, false); };
template <typename A, typename B>
concept CanInsertMove = requires(A& a, B& b) { a.InsertMove(b, 0); };
static_assert(CanSwap<CGrowArray<int>, CGrowArray<int>> && CanSwap<CPooledArray<int>, CPooledArray<int>>);
static_assert(!CanSwap<CGrowArray<int>, CPooledArray<int>> && !CanSwap<CPooledArray<int>, CGrowArray<int>>);
static_assert(!CanSwap<CGrowArray<int>, CAttachableArray<int>> && !CanSwap<CGrowArray<int>, CAlignedArray<int>>);
static_assert(CanInsertMove<CGrowArray<int>, CGrowArray<int>>);
static_assert(!CanInsertMove<CGrowArray<int>, CPooledArray<int>> && !CanInsertMove<CPooledArray<int>, CGrowArray<int>>);
static_assert(!CanInsertMove<CGrowArray<int>, CAttachableArray<int>> &&
              !CanInsertMove<CGrowArray<int>, CAlignedArray<int>>);

TEST(PooledArray, ABlockGivenBackIsTakenAgainForTheSameSize) {
  const void* first = nullptr;
  {
    CPooledArray<std::int64_t> a(24);
    first = a.GetData();
  }
  CPooledArray<std::int64_t> b(24);
  // The thread's cache hands out the block it was given last.
  EXPECT_EQ(b.GetData(), first);
  // A block above the largest pooled size comes from the heap and goes back there.
  CPooledArray<std::int64_t> large(static_cast<std::int64_t>(block_pool_detail::kLargestPooledBlock / 8 + 1));
  large[large.GetSize() - 1] = 5;
  EXPECT_EQ(large[large.GetSize() - 1], 5);
}

TEST(PooledArray, BlockClassesCoverEveryByteCount) {
  EXPECT_EQ(block_pool_detail::ClassOf(0), 0);
  EXPECT_EQ(block_pool_detail::ClassOf(1), 0);
  EXPECT_EQ(block_pool_detail::ClassOf(16), 0);
  EXPECT_EQ(block_pool_detail::ClassOf(17), 1);
  EXPECT_EQ(block_pool_detail::ClassOf(block_pool_detail::kLargestPooledBlock), block_pool_detail::kClassCount - 1);
  EXPECT_EQ(block_pool_detail::ClassOf(block_pool_detail::kLargestPooledBlock + 1), block_pool_detail::kClassCount);
  for (std::size_t bytes = 1; bytes <= block_pool_detail::kLargestPooledBlock; bytes = bytes * 3 / 2 + 1) {
    const int k = block_pool_detail::ClassOf(bytes);
    EXPECT_GE(block_pool_detail::kSmallestBlock << k, bytes);
    if (k > 0) {
      EXPECT_LT(block_pool_detail::kSmallestBlock << (k - 1), bytes);
    }
  }
}

// Arrays made on one thread and freed on another, on several threads at once: every element
// stays as written (a block handed to two arrays at once would be overwritten).
TEST(PooledArray, ThreadsTakeAndGiveBlocksWithoutSharingOne) {
  constexpr int kThreads = 6;
  std::vector<std::vector<CPooledArray<std::int64_t>*>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &made] {
      for (int i = 0; i < 400; ++i) {
        auto* a = new CPooledArray<std::int64_t>;
        for (int j = 0; j < (i * 37 + t) % 300; ++j) a->Append(t * 1000000 + i * 1000 + j);
        made[t].push_back(a);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  threads.clear();
  std::vector<int> bad(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // Thread t frees the arrays of thread (t + 1) % kThreads, checking them first.
    threads.emplace_back([t, &made, &bad] {
      const int from = (t + 1) % kThreads;
      for (int i = 0; i < 400; ++i) {
        CPooledArray<std::int64_t>* a = made[from][i];
        for (std::int64_t j = 0; j < a->GetSize(); ++j) {
          if ((*a)[j] != from * 1000000 + i * 1000 + j) ++bad[t];
        }
        delete a;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(bad[t], 0) << t;
}

}  // namespace
