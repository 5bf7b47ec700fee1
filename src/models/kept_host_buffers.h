// CKeptHostBuffers: the work buffers of the target sources of a context's finds, kept from one
// find to the next so that a find on a target of the same size and type takes them again instead
// of asking the host for new ones.
//
// While a CKeptHostBuffers::CScope is open on a thread, every buffer pool used on that thread
// hands the slots it frees (the pooled buffer with the taller buffer and parent under it) to the
// open store instead of freeing them, and takes a kept slot of the same size, type, attribute
// and system (and of the same kind: the pool's first buffer or a staggered one) before it asks the
// host. Only buffers that a pool handed out while the store was open are kept. A slot taken again is cleared to 0, as a new host buffer is. When the scope closes, the
// slots that no pool took again during it are freed, so nothing of another size stays behind;
// the store's destructor frees the rest. A store is used by one thread at a time.
#pragma once

#include <cstdint>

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

  CKeptHostBuffers() = default;
  ~CKeptHostBuffers();
  CKeptHostBuffers(const CKeptHostBuffers&) = delete;
  CKeptHostBuffers& operator=(const CKeptHostBuffers&) = delete;

  // The store open on this thread, or null.
  static CKeptHostBuffers* Current() noexcept;

  // Notes the request a pool answered with the buffer while the store was open, so that the
  // slot can be kept when the pool frees it.
  void Remember(const CSlot& request, zor::ZorId pooled);
  // The request noted for the buffer (forgotten by this call); false when none was noted.
  bool Recall(zor::ZorId pooled, CSlot& request);
  // Keeps a freed slot.
  void Keep(const CSlot& slot);
  // Takes a kept slot that answers the request (its buffer cleared to 0); false when none does.
  bool Take(const CSlot& request, CSlot& slot);
  // Frees every kept slot.
  void FreeAll();
  // The number of slots kept.
  std::int64_t GetCount() const noexcept { return m_slots.GetSize(); }

 private:
  void FreeSlot(const CSlot& slot);
  // Frees the slots kept before the current scope and not taken since.
  void FreeStale();

  CGrowArray<CSlot> m_slots;
  CGrowArray<CSlot> m_requests;  // the buffers handed out by pools while open, with their requests
  std::uint64_t m_scope = 0;
};
