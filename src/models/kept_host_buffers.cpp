/*
 * Keeps freed buffer slots for reuse, with one store open per thread at a time. A request is noted
 * by Remember and removed again by Recall, while a slot enters through Keep and leaves through
 * Take or a free. The scope number stamped by Keep decides what survives when the scope closes.
 */
#include "models/kept_host_buffers.h"

#include "zor/buffers.h"

namespace {

thread_local CKeptHostBuffers* t_current = nullptr;

}  // namespace

CKeptHostBuffers::CScope::CScope(CKeptHostBuffers& store) {
  // m_store stays null here, so the inner scope's destructor returns early and the outer store
  // stays open.
  if (t_current != nullptr) return;
  m_store = &store;
  ++store.m_scope;
  t_current = &store;
}

CKeptHostBuffers::CScope::~CScope() {
  if (m_store == nullptr) return;
  t_current = nullptr;
  // A buffer handed out here and freed after the scope is freed by its pool as usual.
  m_store->m_requests.SetSize(0);
  m_store->FreeStale();
}

CKeptHostBuffers::~CKeptHostBuffers() {
  if (t_current == this) t_current = nullptr;
  FreeAll();
}

CKeptHostBuffers* CKeptHostBuffers::Current() noexcept { return t_current; }

void CKeptHostBuffers::Remember(const CSlot& request, zor::ZorId pooled) {
  // Drops an older note for the same identifier, so that a buffer has at most one request.
  CSlot stale;
  Recall(pooled, stale);
  CSlot noted = request;
  noted.pooled = pooled;
  m_requests.Append(noted);
}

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

bool CKeptHostBuffers::Take(const CSlot& request, CSlot& slot) {
  for (std::int64_t i = 0; i < m_slots.GetSize(); ++i) {
    const CSlot& s = m_slots[i];
    if (s.system != request.system || s.sizeX != request.sizeX || s.sizeY != request.sizeY ||
        s.type != request.type || s.attribute != request.attribute || s.first != request.first) {
      continue;
    }
    // A slot that cannot be cleared stays in the store and the search goes on.
    if (!zor::FillBuffer(s.pooled, 0.0)) continue;  // host ordinal 1980
    slot = s;
    for (std::int64_t j = i + 1; j < m_slots.GetSize(); ++j) m_slots[j - 1] = m_slots[j];
    m_slots.SetSize(m_slots.GetSize() - 1);
    return true;
  }
  return false;
}

void CKeptHostBuffers::FreeSlot(const CSlot& slot) {
  if (slot.pooled != 0) zor::FreeBuffer(slot.pooled);  // host ordinal 123
  if (slot.tall != 0) zor::FreeBuffer(slot.tall);
  if (slot.parent != 0) zor::FreeBuffer(slot.parent);
}

void CKeptHostBuffers::FreeAll() {
  for (std::int64_t i = 0; i < m_slots.GetSize(); ++i) FreeSlot(m_slots[i]);
  m_slots.SetSize(0);
}

void CKeptHostBuffers::FreeStale() {
  std::int64_t kept = 0;
  for (std::int64_t i = 0; i < m_slots.GetSize(); ++i) {
    // A slot kept in scope 4 and left alone is freed when scope 5 closes; taken and kept again in
    // scope 5, it carries 5 and stays.
    if (m_slots[i].scope != m_scope) {
      FreeSlot(m_slots[i]);
    } else {
      m_slots[kept++] = m_slots[i];
    }
  }
  m_slots.SetSize(kept);
}
