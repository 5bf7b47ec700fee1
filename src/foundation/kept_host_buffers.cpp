/*
 * Recycles host buffers and heap blocks by stamping what comes back with a scope number and
 * searching it before allocating anew. A buffer handed out on the opening thread is noted by
 * Remember; on its release Recall finds that request, Keep stores it as a slot, and a later Take
 * can match it. Worker tasks use separate lists through TakeBlock, KeepBlock, TakeShared and
 * KeepShared, guarded by one mutex that also covers the miss flag. Closing a scope drops old
 * requests and, after a miss, frees whatever carries an older number.
 */
#include "foundation/kept_host_buffers.h"

#include <atomic>
#include <new>

#include "zor/buffers.h"

namespace {

// Being per thread, this is not visible to worker tasks, which have to be given the store
// explicitly.
thread_local CKeptHostBuffers* t_current = nullptr;

std::atomic<bool> g_unclearedPoison{false};

// The sample whose bytes are all 0xA5 in a buffer of the type (0xA5 for a type of other bytes).
double PoisonSample(std::int64_t type) {
  // The repeated byte is read in the buffer's type: 0xA5A5 is 42405 unsigned and 42405 - 65536 =
  // -23131 signed.
  switch (type) {
    case zor::kTypeSigned8: return -91.0;
    case zor::kTypeUnsigned16: return 42405.0;
    case zor::kTypeSigned16: return -23131.0;
    case zor::kTypeUnsigned32: return 2779096485.0;
    case zor::kTypeSigned32: return -1515870811.0;
    default: return 165.0;
  }
}

// A kept buffer handed out: cleared when its request asks, else poisoned while the testing hook
// is on; false when the host refused the clear.
bool PrepareKept(zor::ZorId id, bool clear) {
  // A refused clear must reach the caller, since the buffer would still hold old samples.
  if (clear) return zor::FillBuffer(id, 0.0);
  if (g_unclearedPoison.load(std::memory_order_relaxed)) {
    zor::FillBuffer(id, PoisonSample(zor::InquireBuffer(id, zor::kBufferType)));
  }
  return true;
}

}  // namespace

CKeptHostBuffers::CScope::CScope(CKeptHostBuffers& store) {
  // With m_store left null, the destructor of an inner scope does nothing, so the outer scope
  // stays open.
  if (t_current != nullptr) return;
  m_store = &store;
  {
    // Worker tasks read the scope number when they give back a block.
    const std::lock_guard<std::mutex> lock(store.m_blockLock);
    // From here on, anything kept earlier carries a smaller number and counts as stale unless it
    // is taken and kept again.
    ++store.m_scope;
    store.m_missed = false;
  }
  t_current = &store;
}

CKeptHostBuffers::CScope::~CScope() {
  if (m_store == nullptr) return;
  t_current = nullptr;
  // A buffer handed out here and freed during the next scope is kept then; one freed later, or
  // outside a scope, is freed by its pool as usual.
  std::int64_t kept = 0;
  // A request noted in scope 5 survives the close of 5 and is dropped at the close of 6, because
  // the number has moved on by then. Compacting in place works since kept never passes i.
  for (std::int64_t i = 0; i < m_store->m_requests.GetSize(); ++i) {
    if (m_store->m_requests[i].scope == m_store->m_scope) m_store->m_requests[kept++] = m_store->m_requests[i];
  }
  m_store->m_requests.SetSize(kept, true, false);
  // What this scope did not take goes only when it had to make something new (another size):
  // while every request is answered, what a find of the size did not need stays for the next.
  if (m_store->Missed()) {
    m_store->FreeStale();
    m_store->FreeBlocks(false);
  }
}

CKeptHostBuffers::~CKeptHostBuffers() {
  if (t_current == this) t_current = nullptr;
  FreeAll();
  // This also frees the buffers held for KeepShared, which share the lock and the scope rule with
  // the blocks.
  FreeBlocks(true);
  for (const CKeptObject& kept : m_objects) kept.destroy(kept.object);
}

CKeptHostBuffers::CBlock::CBlock(CKeptHostBuffers* store, std::size_t bytes) : m_store(store) {
  if (bytes == 0) bytes = 1;
  if (m_store != nullptr) {
    // m_bytes receives the real size of the block, which may exceed the request, so the block goes
    // back under its full size.
    m_data = m_store->TakeBlock(bytes, m_bytes);
  } else {
    m_data = ::operator new(bytes);
    m_bytes = bytes;
  }
}

CKeptHostBuffers::CBlock::~CBlock() {
  if (m_store != nullptr) {
    m_store->KeepBlock(m_data, m_bytes);
  } else {
    ::operator delete(m_data);
  }
}

// Best fit: with blocks of 64, 256 and 128 bytes kept, a request for 100 takes the one of 128.
// Nothing large enough counts as a miss, and the new block is allocated after the lock is
// released.
void* CKeptHostBuffers::TakeBlock(std::size_t bytes, std::size_t& size) {
  {
    const std::lock_guard<std::mutex> lock(m_blockLock);
    std::int64_t best = -1;
    for (std::int64_t i = 0; i < m_blocks.GetSize(); ++i) {
      if (m_blocks[i].bytes >= bytes && (best < 0 || m_blocks[i].bytes < m_blocks[best].bytes)) best = i;
    }
    if (best >= 0) {
      void* data = m_blocks[best].data;
      size = m_blocks[best].bytes;
      // The last entry fills the gap; order is irrelevant because the search looks at the whole
      // list.
      m_blocks[best] = m_blocks[m_blocks.GetSize() - 1];
      m_blocks.SetSize(m_blocks.GetSize() - 1, true, false);
      return data;
    }
    m_missed = true;
  }
  size = bytes;
  return ::operator new(bytes);
}

void CKeptHostBuffers::KeepBlock(void* data, std::size_t bytes) {
  const std::lock_guard<std::mutex> lock(m_blockLock);
  CKeptBlock kept;
  kept.data = data;
  kept.bytes = bytes;
  // The number is that of the return, not of the taking, so a block given back during a scope
  // outlives its close.
  kept.scope = m_scope;
  m_blocks.Append(kept);
}

zor::ZorId CKeptHostBuffers::TakeShared(zor::ZorId system, std::int64_t bands, std::int64_t sizeX, std::int64_t sizeY,
                                        std::int64_t type, std::int64_t attribute, bool clear) {
  zor::ZorId id = 0;
  {
    const std::lock_guard<std::mutex> lock(m_blockLock);
    for (std::int64_t i = 0; i < m_shared.GetSize(); ++i) {
      const CSlot& s = m_shared[i];
      if (s.system != system || s.bands != bands || s.sizeX != sizeX || s.sizeY != sizeY || s.type != type ||
          s.attribute != attribute) {
        continue;
      }
      // Read before the next line overwrites the entry that s refers to. Removing the entry under
      // the same lock keeps two tasks from getting one buffer.
      id = s.pooled;
      m_shared[i] = m_shared[m_shared.GetSize() - 1];
      m_shared.SetSize(m_shared.GetSize() - 1, true, false);
      break;
    }
    if (id == 0) m_missed = true;
  }
  if (id != 0) {
    // Preparing happens outside the lock, so other tasks need not wait for the fill. If the clear
    // is refused, the buffer is freed and the host is asked for a new one.
    if (PrepareKept(id, clear)) return id;
    zor::FreeBuffer(id);
  }
  return zor::AllocateBandBuffer(system, bands, sizeX, sizeY, type, attribute);
}

void CKeptHostBuffers::KeepShared(zor::ZorId id) {
  if (id == 0) return;
  CSlot slot;
  // No request was noted for a shared buffer, so its key is rebuilt from what the host reports;
  // TakeShared compares these fields.
  slot.system = zor::InquireBuffer(id, zor::kBufferSystem);
  slot.bands = zor::InquireBuffer(id, zor::kBufferBands);
  slot.sizeX = zor::InquireBuffer(id, zor::kBufferSizeX);
  slot.sizeY = zor::InquireBuffer(id, zor::kBufferSizeY);
  slot.type = zor::InquireBuffer(id, zor::kBufferType);
  slot.attribute = zor::InquireBuffer(id, zor::kBufferAttribute);
  slot.plain = true;
  slot.pooled = id;
  const std::lock_guard<std::mutex> lock(m_blockLock);
  slot.scope = m_scope;
  m_shared.Append(slot);
}

std::int64_t CKeptHostBuffers::GetSharedCount() {
  const std::lock_guard<std::mutex> lock(m_blockLock);
  return m_shared.GetSize();
}

std::int64_t CKeptHostBuffers::GetBlockCount() {
  const std::lock_guard<std::mutex> lock(m_blockLock);
  return m_blocks.GetSize();
}

void CKeptHostBuffers::FreeBlocks(bool all) {
  const std::lock_guard<std::mutex> lock(m_blockLock);
  std::int64_t kept = 0;
  for (std::int64_t i = 0; i < m_blocks.GetSize(); ++i) {
    if (all || m_blocks[i].scope != m_scope) {
      ::operator delete(m_blocks[i].data);
    } else {
      m_blocks[kept++] = m_blocks[i];
    }
  }
  m_blocks.SetSize(kept, true, false);
  kept = 0;
  for (std::int64_t i = 0; i < m_shared.GetSize(); ++i) {
    if (all || m_shared[i].scope != m_scope) {
      zor::FreeBuffer(m_shared[i].pooled);
    } else {
      m_shared[kept++] = m_shared[i];
    }
  }
  m_shared.SetSize(kept, true, false);
}

CKeptHostBuffers* CKeptHostBuffers::Current() noexcept { return t_current; }

void CKeptHostBuffers::SetUnclearedPoison(bool on) noexcept { g_unclearedPoison.store(on); }

zor::ZorId CKeptHostBuffers::AllocatePlain(zor::ZorId system, std::int64_t sizeX, std::int64_t sizeY,
                                           std::int64_t type, std::int64_t attribute, bool clear) {
  CKeptHostBuffers* store = t_current;
  if (store == nullptr) return zor::AllocateBuffer(system, sizeX, sizeY, type, attribute);
  CSlot request;
  request.system = system;
  request.sizeX = sizeX;
  request.sizeY = sizeY;
  request.type = type;
  request.attribute = attribute;
  request.plain = true;
  request.clear = clear;
  CSlot slot;
  const zor::ZorId id = store->Take(request, slot) ? slot.pooled : zor::AllocateBuffer(system, sizeX, sizeY, type, attribute);
  // Kept and new buffers are both noted, otherwise FreePlain could not recognise them and would
  // return them to the host.
  if (id != 0) store->Remember(request, id);
  return id;
}

void CKeptHostBuffers::FreePlain(zor::ZorId id) {
  if (id == 0) return;
  CKeptHostBuffers* store = t_current;
  CSlot slot;
  // Fails for a buffer this store has no request for, such as one allocated with no scope open;
  // that one goes to the host.
  if (store != nullptr && store->Recall(id, slot)) {
    slot.pooled = id;
    slot.parent = 0;
    slot.tall = 0;
    store->Keep(slot);
    return;
  }
  zor::FreeBuffer(id);
}

void CKeptHostBuffers::Remember(const CSlot& request, zor::ZorId pooled) {
  CSlot stale;
  // Recall searches from the front, so an older note for a reused identifier would be found first
  // and give an outdated request.
  Recall(pooled, stale);
  CSlot noted = request;
  noted.pooled = pooled;
  noted.scope = m_scope;
  m_requests.Append(noted);
}

// Forgetting the request as it is found means a buffer can be kept once per handing out.
bool CKeptHostBuffers::Recall(zor::ZorId pooled, CSlot& request) {
  for (std::int64_t i = 0; i < m_requests.GetSize(); ++i) {
    if (m_requests[i].pooled != pooled) continue;
    request = m_requests[i];
    for (std::int64_t j = i + 1; j < m_requests.GetSize(); ++j) m_requests[j - 1] = m_requests[j];
    m_requests.SetSize(m_requests.GetSize() - 1);
    return true;
  }
  return false;
}

void CKeptHostBuffers::Keep(const CSlot& slot) {
  CSlot kept = slot;
  kept.scope = m_scope;
  m_slots.Append(kept);
}

// Sizes must match exactly, unlike heap blocks, where a larger one will do.
bool CKeptHostBuffers::Take(const CSlot& request, CSlot& slot) {
  for (std::int64_t i = 0; i < m_slots.GetSize(); ++i) {
    const CSlot& s = m_slots[i];
    if (s.system != request.system || s.sizeX != request.sizeX || s.sizeY != request.sizeY ||
        s.type != request.type || s.attribute != request.attribute || s.first != request.first ||
        s.plain != request.plain) {
      continue;
    }
    // When the clear is refused, the slot stays in the store and the search goes on.
    if (!PrepareKept(s.pooled, request.clear)) continue;
    // Copied before the shift below, which overwrites the element s refers to.
    slot = s;
    for (std::int64_t j = i + 1; j < m_slots.GetSize(); ++j) m_slots[j - 1] = m_slots[j];
    m_slots.SetSize(m_slots.GetSize() - 1);
    return true;
  }
  NoteMiss();
  return false;
}

void CKeptHostBuffers::NoteMiss() {
  // Needed although slots belong to one thread: worker tasks set the same flag in TakeBlock and
  // TakeShared.
  const std::lock_guard<std::mutex> lock(m_blockLock);
  m_missed = true;
}

bool CKeptHostBuffers::Missed() {
  const std::lock_guard<std::mutex> lock(m_blockLock);
  return m_missed;
}

// Goes from the pooled buffer down to the parent beneath it; a plain slot has 0 for the lower two,
// which are skipped.
void CKeptHostBuffers::FreeSlot(const CSlot& slot) {
  if (slot.pooled != 0) zor::FreeBuffer(slot.pooled);
  if (slot.tall != 0) zor::FreeBuffer(slot.tall);
  if (slot.parent != 0) zor::FreeBuffer(slot.parent);
}

void CKeptHostBuffers::FreeAll() {
  for (std::int64_t i = 0; i < m_slots.GetSize(); ++i) FreeSlot(m_slots[i]);
  m_slots.SetSize(0);
}

// A slot kept in scope 3 and still here when scope 4 closes was not used and is freed; one taken
// and returned during 4 carries 4 and stays.
void CKeptHostBuffers::FreeStale() {
  std::int64_t kept = 0;
  for (std::int64_t i = 0; i < m_slots.GetSize(); ++i) {
    if (m_slots[i].scope != m_scope) {
      FreeSlot(m_slots[i]);
    } else {
      m_slots[kept++] = m_slots[i];
    }
  }
  m_slots.SetSize(kept);
}
