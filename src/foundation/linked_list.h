// CLinkedList: a doubly linked ring around a sentinel node, with an insertion cursor, a count
// and an index array of payload addresses built on demand. CListPosition walks a list without
// moving its cursor; the list itself is the position of its cursor. CSharedObjectRef shares one
// heap object among several owners through a separately allocated reference count.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/block_pool.h"
#include "foundation/grow_array.h"

template <typename P>
class CLinkedList;

// Lists of a payload type that sets this (a specialisation declared beside the type, before any
// list of it is used) take their nodes from the block pool of the node size.
template <typename P>
inline constexpr bool kPooledListNodes = false;

// A node: the two links and the payload, stored in the node itself. A node links itself in
// between its previous and its next node when it is built (either may be null) and unlinks
// itself when it is destroyed.
template <typename P>
struct CListNode {
  CListNode* next;
  CListNode* previous;
  P payload;

  CListNode(CListNode* previousNode, CListNode* nextNode) : next(nextNode), previous(previousNode), payload() {
    if (previous != nullptr) previous->next = this;
    if (next != nullptr) next->previous = this;
  }
  ~CListNode() {
    if (previous != nullptr) previous->next = next;
    if (next != nullptr) next->previous = previous;
  }
  CListNode(const CListNode&) = delete;
  CListNode& operator=(const CListNode&) = delete;
};

// A position in a list: the list's sentinel and the node at the position (the sentinel itself
// when the position is on no node).
template <typename P>
class CListPosition {
 public:
  using Node = CListNode<P>;

  CListPosition() noexcept = default;
  CListPosition(Node* sentinel, Node* node) noexcept : m_sentinel(sentinel), m_node(node) {}

  Node* GetNode() const noexcept { return m_node; }
  // True when the position is on a node of the list (not on the sentinel).
  bool IsOnNode() const noexcept { return m_node != nullptr && m_node != m_sentinel; }

 protected:
  friend class CLinkedList<P>;
  Node* m_sentinel = nullptr;
  Node* m_node = nullptr;  // the cursor, when this position is a list
};

template <typename P>
class CLinkedList : public CListPosition<P> {
 public:
  using Node = CListNode<P>;
  using Position = CListPosition<P>;

  // An empty list: the sentinel linked to itself, the cursor on the sentinel.
  CLinkedList() {
    Node* sentinel = NewNode(nullptr, nullptr);
    sentinel->next = sentinel;
    sentinel->previous = sentinel;
    this->m_sentinel = sentinel;
    this->m_node = sentinel;
  }

  // Copies hold a copy of every payload, in order.
  CLinkedList(const CLinkedList& other) : CLinkedList() { AppendCopies(other); }
  CLinkedList& operator=(const CLinkedList& other) {
    if (&other != this) {
      RemoveAll();
      AppendCopies(other);
    }
    return *this;
  }

  ~CLinkedList() { DestroySentinel(); }

  // Adds a node (with a default payload) after the cursor; it becomes the cursor.
  Node* InsertAfterCursor() {
    DropIndexArray();
    Node* cursor = this->m_node;
    Node* node = NewNode(cursor, cursor->next);
    this->m_node = node;
    ++m_count;
    return node;
  }

  // The same: a node whose payload is constructed in place (left for the caller to fill for plain
  // payloads). Callers that append set the cursor to the last node first.
  Node* AddNew() { return InsertAfterCursor(); }

  // InsertAfterCursor, then the payload is stored into the new node.
  Node* InsertPayloadAfterCursor(const P& payload) {
    Node* node = InsertAfterCursor();
    node->payload = payload;
    return node;
  }
  Node* InsertPayloadAfterCursor(P&& payload) {
    Node* node = InsertAfterCursor();
    node->payload = std::move(payload);
    return node;
  }

  // Stores a copy of *value in a new node after the cursor and returns the value.
  P InsertCopyAfterCursor(const P* value) {
    InsertAfterCursor()->payload = *value;
    return *value;
  }

  // The payload becomes the last element (the cursor goes to the last node first).
  Node* AppendPayload(const P& payload) {
    this->m_node = this->m_sentinel->previous;
    return InsertPayloadAfterCursor(payload);
  }
  Node* AppendPayload(P&& payload) {
    this->m_node = this->m_sentinel->previous;
    return InsertPayloadAfterCursor(std::move(payload));
  }

  // Removes the node at the cursor (payload destroyed); the cursor goes to the previous node.
  // With the cursor on the sentinel nothing happens.
  void RemoveAtCursor() {
    Node* node = this->m_node;
    if (node == this->m_sentinel) return;
    DropIndexArray();
    this->m_node = node->previous;
    FreeNode(node);
    --m_count;
  }

  // Removes the node at a position; the position, and the cursor when it is on the same node, go
  // to the previous node. Through the list itself this is RemoveAtCursor. A position on the
  // sentinel removes nothing. The payload object in the node is destroyed; what a pointer
  // payload points to is not deleted.
  void RemoveAt(Position& position) {
    if (&position == static_cast<Position*>(this)) {
      RemoveAtCursor();
      return;
    }
    Node* node = position.m_node;
    if (node == nullptr || node == this->m_sentinel) return;
    DropIndexArray();
    if (this->m_node == node) this->m_node = node->previous;
    position.m_node = node->previous;
    FreeNode(node);
    --m_count;
  }

  // Lists of pointers to owned objects: deletes the object at the position (when not null), then
  // RemoveAt.
  void DeletePayloadAndRemoveAt(Position& position)
    requires std::is_pointer_v<P>
  {
    Node* node = position.m_node;
    if (node == nullptr || node == this->m_sentinel) return;
    delete node->payload;
    node->payload = nullptr;
    RemoveAt(position);
  }

  // Removes every node (payloads destroyed); the cursor goes to the sentinel.
  void RemoveAll() noexcept {
    DropIndexArray();
    Node* sentinel = this->m_sentinel;
    this->m_node = sentinel;
    if (sentinel == nullptr) return;
    while (sentinel->next != sentinel) FreeNode(sentinel->next);
    m_count = 0;
  }

  // Lists of pointers to owned objects: deletes every non-null payload object, the last node's
  // first, then RemoveAll. The list stays usable.
  void DeletePayloadsAndClear()
    requires std::is_pointer_v<P>
  {
    DeletePayloadsBackwards();
    RemoveAll();
  }

  // As DeletePayloadsAndClear, then the sentinel is released too: the list can only be destroyed
  // afterwards.
  void DeletePayloadsAndDestroy()
    requires std::is_pointer_v<P>
  {
    DeletePayloadsBackwards();
    DestroySentinel();
  }

  // Builds the index array of payload addresses, in list order, when it is missing and the list
  // is not empty.
  void BuildIndexArray() {
    if (m_indexArray != nullptr || m_count <= 0) return;
    P** index = static_cast<P**>(
        grow_array_detail::AllocateBytes(grow_array_detail::ByteCount(m_count, sizeof(P*))));
    std::int64_t i = 0;
    for (Node* node = this->m_sentinel->next; node != this->m_sentinel; node = node->next) {
      index[i++] = &node->payload;
    }
    m_indexArray = index;
  }

  // The payload of the 0-based index through the index array (built when missing); the index is
  // trusted.
  P& PayloadAtIndex(std::int64_t index) {
    BuildIndexArray();
    return *m_indexArray[index];
  }

  bool MoveToFirst(Position& position) const noexcept {
    position.m_node = position.m_sentinel->next;
    return position.m_node != position.m_sentinel;
  }
  bool MoveToLast(Position& position) const noexcept {
    position.m_node = position.m_sentinel->previous;
    return position.m_node != position.m_sentinel;
  }
  bool MoveNext(Position& position) const noexcept {
    position.m_node = position.m_node->next;
    return position.m_node != position.m_sentinel;
  }
  bool MovePrevious(Position& position) const noexcept {
    position.m_node = position.m_node->previous;
    return position.m_node != position.m_sentinel;
  }

  // Puts the position on the node of a 0-based index (0 <= index < count, trusted), walking from
  // the nearer end.
  void SeekIndex(Position& position, std::int64_t index) const noexcept {
    const std::int64_t n = m_count;
    if (index < n / 2) {
      MoveToFirst(position);
      for (std::int64_t i = 0; i < index; ++i) position.m_node = position.m_node->next;
    } else {
      MoveToLast(position);
      for (std::int64_t i = index; i < n - 1; ++i) position.m_node = position.m_node->previous;
    }
  }

  P& PayloadAt(const Position& position) const noexcept { return position.m_node->payload; }
  P* PayloadAddressAt(const Position& position) const noexcept { return &position.m_node->payload; }

  // A position of this list on no node.
  Position MakePosition() const noexcept { return Position(this->m_sentinel, this->m_sentinel); }

  // The list as the position of its cursor.
  Position& Cursor() noexcept { return *this; }
  Node* GetCursor() const noexcept { return this->m_node; }
  void SetCursor(Node* node) noexcept { this->m_node = node; }
  Node* GetSentinel() const noexcept { return this->m_sentinel; }
  Node* GetFirst() const noexcept { return this->m_sentinel->next; }
  Node* GetLast() const noexcept { return this->m_sentinel->previous; }
  std::int64_t GetCount() const noexcept { return m_count; }
  bool IsEmpty() const noexcept { return m_count == 0; }
  P* const* GetIndexArray() const noexcept { return m_indexArray; }

 private:
  static Node* NewNode(Node* previous, Node* next) {
    void* raw = nullptr;
    if constexpr (kPooledListNodes<P>) {
      raw = CBlockPool<sizeof(Node), alignof(Node)>::Take();
    } else {
      raw = grow_array_detail::AllocateBytes(sizeof(Node));
    }
    try {
      return ::new (raw) Node(previous, next);
    } catch (...) {
      FreeBlock(raw);
      throw;
    }
  }

  static void FreeNode(Node* node) noexcept {
    node->~Node();
    FreeBlock(node);
  }

  static void FreeBlock(void* block) noexcept {
    if constexpr (kPooledListNodes<P>) {
      CBlockPool<sizeof(Node), alignof(Node)>::Give(block);
    } else {
      grow_array_detail::FreeBytes(block);
    }
  }

  void DropIndexArray() noexcept {
    grow_array_detail::FreeBytes(m_indexArray);
    m_indexArray = nullptr;
  }

  void DeletePayloadsBackwards() noexcept {
    Node* sentinel = this->m_sentinel;
    if (sentinel == nullptr) return;
    for (Node* node = sentinel->previous; node != sentinel; node = node->previous) {
      this->m_node = node;
      delete node->payload;
      node->payload = nullptr;
    }
    this->m_node = sentinel;
  }

  void DestroySentinel() noexcept {
    RemoveAll();
    if (this->m_sentinel != nullptr) FreeNode(this->m_sentinel);
    this->m_sentinel = nullptr;
    this->m_node = nullptr;
  }

  void AppendCopies(const CLinkedList& other) {
    for (Node* node = other.m_sentinel->next; node != other.m_sentinel; node = node->next) {
      AppendPayload(node->payload);
    }
  }

  std::int64_t m_count = 0;
  P** m_indexArray = nullptr;
};

// A list of plain pointers: removing a node never deletes what it points to.
template <typename T>
using CPtrList = CLinkedList<T*>;

// A list of pointers to owned objects (with a virtual destructor): clearing the list or
// destroying it deletes the objects, the last one first.
template <typename T>
class COwnedList : public CLinkedList<T*> {
 public:
  COwnedList() = default;
  COwnedList(const COwnedList&) = delete;
  COwnedList& operator=(const COwnedList&) = delete;
  ~COwnedList() { this->DeletePayloadsAndClear(); }

  void RemoveAll() { this->DeletePayloadsAndClear(); }
};

// A handle that shares one heap object among owners: a pointer to a separately allocated 32-bit
// reference count (1 for a new handle) and a pointer to the object (null for an empty handle).
// The last release frees the count and deletes the object. The count is atomic: the handles of
// one object may live in objects used by different threads (a context's chain lists are shared
// by the results of finds on several threads); the object itself is only read through them.
template <typename T>
class CSharedObjectRef {
 public:
  using CCount = std::atomic<std::uint32_t>;
  CSharedObjectRef() : m_count(NewCount()), m_object(nullptr) {}
  // Takes ownership of object.
  explicit CSharedObjectRef(T* object) : m_count(NewCount()), m_object(object) {}
  CSharedObjectRef(const CSharedObjectRef& other) noexcept : m_count(other.m_count), m_object(other.m_object) {
    m_count->fetch_add(1, std::memory_order_relaxed);
  }
  // Releases this handle, then shares the other's object; nothing happens when both already hold
  // the same object.
  CSharedObjectRef& operator=(const CSharedObjectRef& other) noexcept {
    if (m_object == other.m_object) return *this;
    CCount* count = other.m_count;
    T* object = other.m_object;
    count->fetch_add(1, std::memory_order_relaxed);
    Release();
    m_count = count;
    m_object = object;
    return *this;
  }
  ~CSharedObjectRef() { Release(); }

  // Releases this handle and holds object alone (count 1); nothing happens when object is the one
  // already held.
  void Reset(T* object) {
    if (object == m_object) return;
    CCount* count = NewCount();
    Release();
    m_count = count;
    m_object = object;
  }

  T* Get() const noexcept { return m_object; }
  T* operator->() const noexcept { return m_object; }
  T& operator*() const noexcept { return *m_object; }
  std::uint32_t GetCount() const noexcept { return m_count->load(std::memory_order_acquire); }

 private:
  static CCount* NewCount() { return new (grow_array_detail::AllocateBytes(sizeof(CCount))) CCount(1); }

  void Release() noexcept {
    if (m_count->fetch_sub(1, std::memory_order_acq_rel) == 1) Destroy(m_count, m_object);
    m_count = nullptr;
    m_object = nullptr;
  }

  // Out of line: inlined into a chain of releases, the compiler cannot see that only the last one
  // reaches the free, and warns.
  [[gnu::noinline]] static void Destroy(CCount* count, T* object) noexcept {
    count->~CCount();
    grow_array_detail::FreeBytes(count);
    delete object;
  }

  CCount* m_count;
  T* m_object;
};

// The name other subsystems use for a shared handle of any kind. (The shared chain list is
// CSharedChainList, beside the chain list in edges/chains/chain_list.h.)
template <typename T>
using CSharedBlock = CSharedObjectRef<T>;
