// CBlockPool: a process-wide free list of blocks of one size, for objects that a find makes and
// frees by the thousand (a class routes its allocation operators here). Each thread keeps a cache
// of free blocks and trades them with the shared list in batches under its lock; blocks come from
// the heap in chunks and go back to the free lists, never to the heap, so that later finds that
// make as many objects take no new heap block. A thread's cache goes to the shared list when the
// thread ends; after that the thread takes and gives blocks through the shared list itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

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
  static constexpr std::int64_t kBatch = 256;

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
