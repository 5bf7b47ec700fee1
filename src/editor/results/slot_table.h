// A table of 64-bit slots with a free-slot chain: the results list keeps there the rows it has
// reported as selected. Emptied slots are reused first; trailing empty slots are dropped.
#pragma once
#include <cstdint>

#include "foundation/grow_array.h"

class CSlotTable {
 public:
  // n slots reserved (allocated), none in use.
  explicit CSlotTable(std::int64_t n = 0) : m_slots(n) {
    m_slots.SetSize(0, true, false);
  }

  std::int64_t GetSize() const { return m_slots.GetSize(); }
  std::int64_t GetCapacity() const { return m_slots.GetCapacity(); }
  std::int64_t FreeSlots() const { return m_free; }
  std::int64_t FirstFree() const { return m_firstFree; }
  std::int64_t UsedSlots() const { return m_used; }
  std::uint64_t At(std::int64_t i) const { return m_slots[i]; }

  // Stores a value (not 0) and answers its slot.
  std::int64_t Add(std::uint64_t value) {
    if (m_used < m_slots.GetSize() || m_free == 0 || m_firstFree < 0) {
      const std::int64_t at = m_slots.GetSize();
      m_slots.SetSize(at + 1);
      m_slots[at] = value;
      m_used = at + 1;
      return at;
    }
    const std::int64_t at = m_firstFree;
    m_slots[at] = value;
    --m_free;
    m_firstFree = -1;
    for (std::int64_t i = at + 1; i < m_slots.GetSize() && m_free > 0; ++i)
      if (m_slots[i] == 0) {
        m_firstFree = i;
        break;
      }
    return at;
  }

  // Empties the slot that holds the value; answers false when no slot holds it.
  bool Remove(std::uint64_t value) {
    std::int64_t at = Find(value);
    if (at < 0) return false;
    m_slots[at] = 0;
    ++m_free;
    if (m_firstFree < 0 || at < m_firstFree) m_firstFree = at;
    if (at == m_slots.GetSize() - 1) {
      std::int64_t size = m_slots.GetSize();
      while (size > 0 && m_slots[size - 1] == 0) {
        --size;
        --m_free;
      }
      m_slots.SetSize(size, true, false);
      m_used = size;
      if (m_firstFree >= size) m_firstFree = -1;
      if (m_free == 0) m_firstFree = -1;
    }
    return true;
  }

  std::int64_t Find(std::uint64_t value) const {
    for (std::int64_t i = 0; i < m_slots.GetSize(); ++i)
      if (m_slots[i] == value) return i;
    return -1;
  }

  void Reset() {
    m_slots.SetSize(0, true, false);
    m_free = 0;
    m_firstFree = -1;
    m_used = 0;
  }

 private:
  CGrowArray<std::uint64_t> m_slots;
  std::int64_t m_free = 0;
  std::int64_t m_firstFree = -1;
  std::int64_t m_used = 0;
};
