// CKeptHostBuffers: the work buffers of the target sources of a context's finds, kept from one
// find to the next so that a find on a target of the same size and type takes them again instead
// of asking the host for new ones.
//
// While a CKeptHostBuffers::CScope is open on a thread, every buffer pool used on that thread
// hands the slots it frees (the pooled buffer with the taller buffer and parent under it) to the
// open store instead of freeing them, and takes a kept slot of the same size, type, attribute
// and system (and of the same kind: the pool's first buffer or a staggered one) before it asks the
// host. Only buffers that a pool handed out while the store was open, in the current scope or the
// one before it (a buffer that lives from one find into the next), are kept. A slot taken again
// is cleared to 0, as a new host buffer is, unless the request says that its consumer writes
// every pixel it reads before it reads it (CSlot::clear): then it comes as the last find left it.
// When the scope closes, the slots that no pool took
// again during it are freed if the scope had to make a buffer or block anew (another size, or
// more than before), so nothing of another size stays behind; a find whose every request was
// answered (one that needed less than the last) leaves them for the next. The store's destructor
// frees the rest. A store is used by one thread at a time.
//
// The store also keeps heap blocks of work memory (CBlock) that the find's worker tasks take and
// give back from any thread: a block asks for the smallest kept block of at least its size, or
// allocates one, and goes back to the store when it ends. Blocks kept before the current scope
// and not taken since are freed when the scope closes, under the rule of the slots.
//
// A stage whose kept storage is made of constructed objects (which a CBlock cannot hold) keeps
// an object of its own type in the store (KeptObject): made on the first request, kept as long as
// the store, used by the thread that has the store open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "foundation/grow_array.h"
#include "zor/types.h"

class CKeptHostBuffers {
 public:
  // What a pool asked for, and the buffers of the slot that answered it.
  struct CSlot {
    zor::ZorId system = 0;
    std::int64_t sizeX = 0;
    std::int64_t sizeY = 0;
    std::int64_t type = 0;
    std::int64_t attribute = 0;
    bool first = false;  // the pool's first buffer (no taller buffer under it)
    bool plain = false;  // a buffer of its own, not a pool's (AllocatePlain)
    // Of a request: whether a kept buffer that answers it is cleared to 0 (a new one always is).
    // Not part of what a slot must match.
    bool clear = true;
    std::int64_t bands = 1;
    zor::ZorId parent = 0;
    zor::ZorId tall = 0;
    zor::ZorId pooled = 0;
    std::uint64_t scope = 0;  // the scope that kept it
  };

  // Opens the store on this thread for its lifetime (scopes do not nest: an inner scope on a
  // thread that has one open changes nothing).
  class CScope {
   public:
    explicit CScope(CKeptHostBuffers& store);
    ~CScope();
    CScope(const CScope&) = delete;
    CScope& operator=(const CScope&) = delete;

   private:
    CKeptHostBuffers* m_store = nullptr;
  };

  // Work memory of at least the given size for the object's lifetime (uninitialised), kept in the
  // store when it ends. Without a store (null) the block is the object's own and freed with it.
  class CBlock {
   public:
    CBlock(CKeptHostBuffers* store, std::size_t bytes);
    ~CBlock();
    CBlock(const CBlock&) = delete;
    CBlock& operator=(const CBlock&) = delete;

    void* Get() const noexcept { return m_data; }

   private:
    CKeptHostBuffers* m_store = nullptr;
    void* m_data = nullptr;
    std::size_t m_bytes = 0;
  };

  CKeptHostBuffers() = default;
  ~CKeptHostBuffers();
  CKeptHostBuffers(const CKeptHostBuffers&) = delete;
  CKeptHostBuffers& operator=(const CKeptHostBuffers&) = delete;

  // The store open on this thread, or null.
  static CKeptHostBuffers* Current() noexcept;

  // A cleared host buffer of its own (no pool, no parent): a kept one of the request when a store
  // is open on this thread (left as it was without `clear`), else a new one from the host (host
  // ordinal 109); 0 when the host refuses. FreePlain releases it: into the open store when the store handed it out in this
  // scope or the one before, else to the host (host ordinal 123).
  static zor::ZorId AllocatePlain(zor::ZorId system, std::int64_t sizeX, std::int64_t sizeY, std::int64_t type,
                                  std::int64_t attribute, bool clear = true);
  static void FreePlain(zor::ZorId id);

  // From any thread, on this store (a find's worker tasks name it): a cleared buffer of bands x
  // sizeX x sizeY kept here (left as it was without `clear`), or a new one from the host (host
  // ordinal 110); 0 when the host refuses. KeepShared takes such a buffer back for a later task
  // or find.
  zor::ZorId TakeShared(zor::ZorId system, std::int64_t bands, std::int64_t sizeX, std::int64_t sizeY,
                        std::int64_t type, std::int64_t attribute, bool clear = true);
  void KeepShared(zor::ZorId id);

  // Notes the request a pool answered with the buffer while the store was open, so that the
  // slot can be kept when the pool frees it.
  void Remember(const CSlot& request, zor::ZorId pooled);
  // The request noted for the buffer (forgotten by this call); false when none was noted.
  bool Recall(zor::ZorId pooled, CSlot& request);
  // Keeps a freed slot.
  void Keep(const CSlot& slot);
  // Takes a kept slot that answers the request (its buffer cleared to 0 when the request asks);
  // false when none does.
  bool Take(const CSlot& request, CSlot& slot);
  // Frees every kept slot.
  void FreeAll();
  // The number of slots kept.
  std::int64_t GetCount() const noexcept { return m_slots.GetSize(); }
  // The store's object of type T (default-constructed on the first request; one per type).
  template <typename T>
  T& KeptObject() {
    for (const CKeptObject& kept : m_objects) {
      if (kept.kind == &CKind<T>::tag) return *static_cast<T*>(kept.object);
    }
    T* object = new T();
    m_objects.Append(CKeptObject{&CKind<T>::tag, object, [](void* p) noexcept { delete static_cast<T*>(p); }});
    return *object;
  }
  // The number of heap blocks kept, and of buffers kept by KeepShared (none of them taken).
  std::int64_t GetBlockCount();
  std::int64_t GetSharedCount();

  // Testing hook, for the whole process: while on, every kept buffer handed out without its clear
  // is filled with 0xA5 bytes, so that a consumer that reads a pixel it has not written reads
  // what no fresh buffer holds.
  static void SetUnclearedPoison(bool on) noexcept;

 private:
  void FreeSlot(const CSlot& slot);
  // Frees the slots kept before the current scope and not taken since.
  void FreeStale();

  struct CKeptBlock {
    void* data = nullptr;
    std::size_t bytes = 0;
    std::uint64_t scope = 0;
  };
  // The smallest kept block of at least bytes (taken out of the store), or a new one.
  void* TakeBlock(std::size_t bytes, std::size_t& size);
  void KeepBlock(void* data, std::size_t bytes);
  // Frees the blocks kept before the current scope (all of them with all), under the lock.
  void FreeBlocks(bool all);
  // A request of this scope the store could not answer; whether there was one.
  void NoteMiss();
  bool Missed();

  // A kept object: its type's tag, the object and how it is deleted.
  template <typename T>
  struct CKind {
    static constexpr char tag = 0;
  };
  struct CKeptObject {
    const void* kind;
    void* object;
    void (*destroy)(void*) noexcept;
  };

  CGrowArray<CSlot> m_slots;
  CGrowArray<CKeptObject> m_objects;
  std::mutex m_blockLock;
  bool m_missed = false;             // under m_blockLock
  CGrowArray<CKeptBlock> m_blocks;  // under m_blockLock
  CGrowArray<CSlot> m_shared;        // under m_blockLock
  CGrowArray<CSlot> m_requests;  // the buffers handed out by pools while open, with their requests
  std::uint64_t m_scope = 0;
};
