// CBlockPool: a process-wide free list of blocks of one size, for objects that a find makes and
// frees by the thousand (a class routes its allocation operators here). Each thread keeps a cache
// of free blocks and trades them with the shared list in batches under its lock; blocks come from
// the heap in chunks and go back to the free lists, never to the heap, so that later finds that
// make as many objects take no new heap block. A thread's cache goes to the shared list when the
// thread ends; after that the thread takes and gives blocks through the shared list itself.
//
// CPooledArray: a growable array (the growth rules of CGrowArray, unchanged) whose storage blocks
// come from pools of power-of-two block sizes, so that arrays that a find fills and frees by the
// thousand (the lists of chain correspondences, the per-chain feature lists, the cells of a grid)
// take no new heap block once an earlier find has filled the pools. Larger blocks come from the
// heap as usual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#include "foundation/grow_array.h"

template <std::size_t Size, std::size_t Alignment>
class CBlockPool {
 public:
  static void* Take() {
    CThreadCache* cache = Cache();
    if (cache == nullptr) {
      CShared& shared = Shared();
      const std::lock_guard<std::mutex> hold(shared.lock);
      if (shared.head == nullptr) AddChunk(shared.head, shared.count);
      return Pop(shared.head, shared.count);
    }
    if (cache->head == nullptr) Refill(*cache);
    return Pop(cache->head, cache->count);
  }

  static void Give(void* block) noexcept {
    CThreadCache* cache = Cache();
    if (cache == nullptr) {
      CShared& shared = Shared();
      const std::lock_guard<std::mutex> hold(shared.lock);
      Push(shared.head, shared.count, block);
      return;
    }
    Push(cache->head, cache->count, block);
    if (cache->count > 2 * kBatch) Spill(*cache, kBatch);
  }

 private:
  union CBlock {
    CBlock* next;
    alignas(Alignment) unsigned char bytes[Size];
  };
  // Blocks a chunk holds and a thread trades at a time: 256, fewer for blocks above 256 bytes.
  static constexpr std::int64_t kBatch =
      Size <= 256 ? 256 : (Size >= 8192 ? 8 : static_cast<std::int64_t>(65536 / Size));

  struct CShared {
    std::mutex lock;
    CBlock* head = nullptr;
    std::int64_t count = 0;
  };
  struct CThreadCache {
    CBlock* head = nullptr;
    std::int64_t count = 0;
    ~CThreadCache() {
      Spill(*this, count);
      Ended() = true;
    }
  };

  // Never destroyed: blocks may be given back while the process ends.
  static CShared& Shared() {
    static CShared* shared = new CShared;
    return *shared;
  }
  static bool& Ended() noexcept {
    thread_local bool ended = false;
    return ended;
  }
  static CThreadCache* Cache() noexcept {
    if (Ended()) return nullptr;
    thread_local CThreadCache cache;
    return &cache;
  }

  static void* Pop(CBlock*& head, std::int64_t& count) noexcept {
    CBlock* block = head;
    head = block->next;
    --count;
    return block;
  }
  static void Push(CBlock*& head, std::int64_t& count, void* block) noexcept {
    auto* b = static_cast<CBlock*>(block);
    b->next = head;
    head = b;
    ++count;
  }
  // A chunk of kBatch new blocks onto a list.
  static void AddChunk(CBlock*& head, std::int64_t& count) {
    static_assert(alignof(CBlock) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    auto* chunk = static_cast<CBlock*>(::operator new(sizeof(CBlock) * kBatch));
    for (std::int64_t i = 0; i < kBatch; ++i) Push(head, count, &chunk[i]);
  }
  // Up to kBatch blocks from the shared list, or a new chunk.
  static void Refill(CThreadCache& cache) {
    CShared& shared = Shared();
    const std::lock_guard<std::mutex> hold(shared.lock);
    if (shared.head == nullptr) {
      AddChunk(cache.head, cache.count);
      return;
    }
    for (std::int64_t i = 0; i < kBatch && shared.head != nullptr; ++i) Push(cache.head, cache.count, Pop(shared.head, shared.count));
  }
  // Moves n blocks of the cache to the shared list.
  static void Spill(CThreadCache& cache, std::int64_t n) noexcept {
    CShared& shared = Shared();
    const std::lock_guard<std::mutex> hold(shared.lock);
    for (std::int64_t i = 0; i < n && cache.head != nullptr; ++i) Push(shared.head, shared.count, Pop(cache.head, cache.count));
  }
};

// The allocation operators of a class whose objects come from the pool of their size (a class
// takes them by deriving from CPooledObject<itself>); objects of a larger derived class go to the
// heap as usual.
template <class T>
class CPooledObject {
 public:
  static void* operator new(std::size_t size) {
    return size == sizeof(T) ? CBlockPool<sizeof(T), alignof(T)>::Take() : ::operator new(size);
  }
  static void operator delete(void* block, std::size_t size) noexcept {
    if (block == nullptr) return;
    if (size == sizeof(T)) {
      CBlockPool<sizeof(T), alignof(T)>::Give(block);
    } else {
      ::operator delete(block);
    }
  }
};

namespace block_pool_detail {

// The pooled block sizes: 16 bytes << k for k below kClassCount (16 bytes to 16 KiB).
inline constexpr int kClassCount = 11;
inline constexpr std::size_t kSmallestBlock = 16;
inline constexpr std::size_t kLargestPooledBlock = kSmallestBlock << (kClassCount - 1);

// The class of a block of bytes (bytes above the largest pooled block: kClassCount, the heap).
constexpr int ClassOf(std::size_t bytes) noexcept {
  int k = 0;
  while (k < kClassCount && (kSmallestBlock << k) < bytes) ++k;
  return k;
}

template <int... K>
void* TakeOfClass(int k, std::integer_sequence<int, K...>) {
  using CTake = void* (*)();
  static constexpr CTake kTake[] = {&CBlockPool<(kSmallestBlock << K), kSmallestBlock>::Take...};
  return kTake[k]();
}

template <int... K>
void GiveOfClass(int k, void* block, std::integer_sequence<int, K...>) noexcept {
  using CGive = void (*)(void*) noexcept;
  static constexpr CGive kGive[] = {&CBlockPool<(kSmallestBlock << K), kSmallestBlock>::Give...};
  kGive[k](block);
}

// A block of at least bytes bytes (at least 1), from its class's pool or the heap; ends the
// process when the heap has no room.
inline void* TakeBytes(std::size_t bytes) {
  const int k = ClassOf(bytes);
  if (k >= kClassCount) return grow_array_detail::AllocateBytes(bytes);
  return TakeOfClass(k, std::make_integer_sequence<int, kClassCount>{});
}

// Gives back a block that TakeBytes(bytes) answered (null: nothing).
inline void GiveBytes(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return;
  const int k = ClassOf(bytes);
  if (k >= kClassCount) {
    grow_array_detail::FreeBytes(block);
    return;
  }
  GiveOfClass(k, block, std::make_integer_sequence<int, kClassCount>{});
}

}  // namespace block_pool_detail

// A CGrowArray whose storage comes from the block pools. Sizes, capacities and grow steps follow
// exactly the rules of CGrowArray; only where a block comes from and goes to differs. Because the
// storage is not the heap's, the operations of CGrowArray that exchange or take over another
// array's block (Swap with a plain array, InsertMove) are not available; Swap exchanges two
// pooled arrays.
template <typename T>
class CPooledArray : public CGrowArray<T> {
  static_assert(alignof(T) <= block_pool_detail::kSmallestBlock, "pooled blocks are aligned to 16 bytes");
  using Base = CGrowArray<T>;

 public:
  CPooledArray() noexcept = default;
  explicit CPooledArray(std::int64_t count) { this->InitCount(count); }
  CPooledArray(std::int64_t count, const T& fill) {
    this->InitCount(count);
    this->Fill(fill);
  }
  CPooledArray(const CPooledArray& other) : Base() { this->Assign(other); }
  CPooledArray& operator=(const CPooledArray& other) {
    this->Assign(other);
    return *this;
  }
  // The growth settings and the elements of any array of the same elements (Assign).
  CPooledArray& operator=(const CGrowArrayBase<T>& other) {
    this->Assign(other);
    return *this;
  }

  ~CPooledArray() override {
    GiveBlock();
    this->m_data = nullptr;
    this->m_size = 0;
    this->m_capacity = 0;
  }

  void SetCapacity(std::int64_t newCapacity, bool keepContents) override {
    this->ReplaceBlock(newCapacity, keepContents, block_pool_detail::TakeBytes, block_pool_detail::GiveBytes);
  }

  void Swap(CPooledArray& other, bool withGrowSettings) noexcept { this->SwapFields(other, withGrowSettings); }
  void Swap(CGrowArray<T>&, bool) = delete;
  void InsertMove(CGrowArray<T>&, std::int64_t) = delete;

 private:
  // The block of the present capacity back to its pool.
  void GiveBlock() noexcept {
    block_pool_detail::GiveBytes(this->m_data, static_cast<std::size_t>(this->m_capacity) * sizeof(T));
  }
};
