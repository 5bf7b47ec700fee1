/*
 * Shares ownership of a heap cell holding a host object id through a separate heap counter. Copies
 * raise the counter, and Release lowers it and frees everything at zero. The count is not atomic,
 * so holders must stay on one thread or be synchronised outside.
 */
#include "editor/controls/records.h"

#include "zorkel/zorkel.h"

// Each call starts a new counter, so a cell may be handed over once only; further holders must be
// copies, or the cell would be freed twice.
CSharedObjectId::CSharedObjectId(ZorId* cell) : m_count(new std::int32_t(1)), m_cell(cell) {}

CSharedObjectId::CSharedObjectId(const CSharedObjectId& other) : m_count(other.m_count), m_cell(other.m_cell) {
  ++*m_count;
}

CSharedObjectId& CSharedObjectId::operator=(const CSharedObjectId& other) {
  // Also covers self-assignment. Two empty holders keep their separate counters.
  if (m_cell == other.m_cell) return *this;
  Release();
  m_count = other.m_count;
  m_cell = other.m_cell;
  ++*m_count;
  return *this;
}

CSharedObjectId::~CSharedObjectId() { Release(); }

void CSharedObjectId::Reset(ZorId* cell) {
  if (cell == m_cell) return;
  Release();
  m_count = new std::int32_t(1);
  m_cell = cell;
}

void CSharedObjectId::Release() {
  if (--*m_count != 0) return;
  delete m_count;
  if (m_cell != nullptr) {
    if (*m_cell != 0) ZkelFree(*m_cell);  // an allocation that failed left no object
    delete m_cell;
  }
  m_count = nullptr;
  m_cell = nullptr;
}
