// CChainList: the list of edge chains, a ring of records around a sentinel record (which holds a
// default chain of its own), with a current record (the one appended last; the sentinel when the
// list is new or cleared), a count and an index array of the chains in list order. The index
// array is built on demand and dropped by every change of the list. Records keep the order of
// their appends. CSharedChainList shares one list among owners.
#pragma once

#include <cstdint>

#include "edges/chains/edge_chain.h"
#include "foundation/linked_list.h"

// The records of chain lists come from the block pool of their size.
template <>
inline constexpr bool kPooledListNodes<CEdgeChain> = true;

class CChainList {
 public:
  using Record = CListNode<CEdgeChain>;

  CChainList() = default;
  CChainList(const CChainList&) = delete;
  CChainList& operator=(const CChainList&) = delete;

  // A new record with a default chain after the current record; it becomes the current record.
  // Answers its chain.
  CEdgeChain& Append();
  // A new record with a default chain right before a record of this list (before the sentinel:
  // at the end); the current record stays as it was. Answers its chain.
  CEdgeChain& InsertBefore(Record* record);
  // Destroys the current record (the list must hold one); the record before it becomes current.
  void RemoveCurrent();
  // Destroys a record of this list; when it was current, the record before it becomes current.
  void Remove(Record* record);
  // Destroys every record but the sentinel; the sentinel becomes current.
  void Clear() noexcept;
  // Builds the index array when it is missing and the list is not empty.
  void BuildIndex();

  std::int64_t GetCount() const noexcept { return m_list.GetCount(); }
  bool IsEmpty() const noexcept { return m_list.IsEmpty(); }
  // The chain at a position, 0 <= index < count (trusted), through the index array.
  CEdgeChain& GetAt(std::int64_t index) { return m_list.PayloadAtIndex(index); }
  // The index array (null until built, and after every change).
  CEdgeChain* const* GetIndexArray() const noexcept { return m_list.GetIndexArray(); }

  // Records in list order: from GetFirst() through Record::next until GetSentinel().
  Record* GetFirst() const noexcept { return m_list.GetFirst(); }
  Record* GetLast() const noexcept { return m_list.GetLast(); }
  Record* GetSentinel() const noexcept { return m_list.GetSentinel(); }
  Record* GetCurrent() const noexcept { return m_list.GetCursor(); }

  // The chains in list order, for range loops.
  class Iterator {
   public:
    explicit Iterator(Record* record) noexcept : m_record(record) {}
    CEdgeChain& operator*() const noexcept { return m_record->payload; }
    CEdgeChain* operator->() const noexcept { return &m_record->payload; }
    Iterator& operator++() noexcept {
      m_record = m_record->next;
      return *this;
    }
    bool operator==(const Iterator& other) const noexcept { return m_record == other.m_record; }

   private:
    Record* m_record;
  };
  Iterator begin() const noexcept { return Iterator(GetFirst()); }
  Iterator end() const noexcept { return Iterator(GetSentinel()); }

 private:
  CLinkedList<CEdgeChain> m_list;
};

// A chain list shared among owners; the last owner destroys the list with its chains.
using CSharedChainList = CSharedObjectRef<CChainList>;
