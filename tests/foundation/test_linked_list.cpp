/*
 * Checks a doubly linked ring closed by a sentinel node, on which the cursor of an empty list
 * rests. Insertions go after the cursor or at the end, and a removal steps the cursor or position
 * back to the node before. Positions walk the ring independently of the cursor, but a removal
 * through one must also move a cursor that stood on the same node. The later tests count
 * destructor calls to see that payloads, sentinels and shared lists are destroyed once each and in
 * the expected order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/linked_list.h"

namespace {

using IntList = CLinkedList<std::int64_t>;

// Reads the payloads in ring order and checks the structure on the way: the backward walk and the
// stored count must both agree with the forward walk.
std::vector<std::int64_t> Contents(const IntList& list) {
  std::vector<std::int64_t> values;
  for (auto* node = list.GetFirst(); node != list.GetSentinel(); node = node->next) values.push_back(node->payload);
  // The ring must hold backwards too.
  std::size_t back = 0;
  for (auto* node = list.GetLast(); node != list.GetSentinel(); node = node->previous) ++back;
  EXPECT_EQ(back, values.size());
  EXPECT_EQ(static_cast<std::int64_t>(values.size()), list.GetCount());
  return values;
}

// Node i holds i * 10, so a payload tells its index. The cursor ends on the last node.
IntList ListOf(std::int64_t n) {
  IntList list;
  for (std::int64_t i = 0; i < n; ++i) list.AppendPayload(i * 10);
  return list;
}

TEST(LinkedListTest, InsertionsKeepOrderAndRemoveAtCursorUndoesTheLast) {
  IntList list;
  EXPECT_EQ(list.GetCursor(), list.GetSentinel());
  // The cursor moves to each inserted node, so repeated insertions come out in order. The first
  // goes after the sentinel, which puts it at the front.
  list.InsertPayloadAfterCursor(1);
  list.InsertPayloadAfterCursor(2);
  auto* second = list.GetCursor();
  auto* third = list.InsertPayloadAfterCursor(3);
  EXPECT_EQ(Contents(list), (std::vector<std::int64_t>{1, 2, 3}));
  EXPECT_EQ(list.GetCursor(), third);

  // The cursor steps back to the node before, so an insertion followed by a removal leaves it
  // where it was.
  list.RemoveAtCursor();
  EXPECT_EQ(list.GetCursor(), second);
  EXPECT_EQ(Contents(list), (std::vector<std::int64_t>{1, 2}));

  // Inserting in the middle and taking it out again restores the ring.
  list.SetCursor(list.GetFirst());
  list.InsertPayloadAfterCursor(9);
  EXPECT_EQ(Contents(list), (std::vector<std::int64_t>{1, 9, 2}));
  list.RemoveAtCursor();
  EXPECT_EQ(list.GetCursor(), list.GetFirst());
  EXPECT_EQ(Contents(list), (std::vector<std::int64_t>{1, 2}));

  std::int64_t value = 5;
  EXPECT_EQ(list.InsertCopyAfterCursor(&value), 5);
  EXPECT_EQ(Contents(list), (std::vector<std::int64_t>{1, 5, 2}));
}

TEST(LinkedListTest, RemoveAtCursorOnTheSentinelDoesNothing) {
  IntList list = ListOf(2);
  list.SetCursor(list.GetSentinel());
  // Unlinking the sentinel would break the ring, since both ends are found through it.
  list.RemoveAtCursor();
  EXPECT_EQ(Contents(list), (std::vector<std::int64_t>{0, 10}));
  IntList empty;
  empty.RemoveAtCursor();
  EXPECT_EQ(empty.GetCount(), 0);
  EXPECT_EQ(empty.GetSentinel()->next, empty.GetSentinel());
}

TEST(LinkedListTest, RemoveAllAndIndexArray) {
  IntList empty;
  empty.BuildIndexArray();
  EXPECT_EQ(empty.GetIndexArray(), nullptr);
  empty.RemoveAll();
  EXPECT_EQ(empty.GetCursor(), empty.GetSentinel());
  EXPECT_EQ(empty.GetSentinel()->previous, empty.GetSentinel());

  IntList list = ListOf(4);
  list.BuildIndexArray();
  // The array holds pointers to the payloads, not copies, so it cannot outlast a change of the
  // list.
  auto* const* index = list.GetIndexArray();
  ASSERT_NE(index, nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(*index[i], i * 10);
  list.BuildIndexArray();
  EXPECT_EQ(list.GetIndexArray(), index);  // kept while nothing changed
  list.AppendPayload(40);
  EXPECT_EQ(list.GetIndexArray(), nullptr);  // every change drops it
  EXPECT_EQ(list.PayloadAtIndex(4), 40);
  list.RemoveAll();
  EXPECT_EQ(list.GetIndexArray(), nullptr);
  EXPECT_EQ(list.GetCount(), 0);
  list.AppendPayload(7);  // usable after clearing
  EXPECT_EQ(Contents(list), (std::vector<std::int64_t>{7}));
}

TEST(LinkedListTest, PositionsWalkWithoutMovingTheCursor) {
  IntList list = ListOf(5);
  auto* cursor = list.GetCursor();
  IntList::Position position = list.MakePosition();
  for (std::int64_t i = 0; i < 5; ++i) {
    list.SeekIndex(position, i);
    EXPECT_EQ(list.PayloadAt(position), i * 10) << i;
  }
  // Index 4 of 5 stays on the last node; index 2 comes back twice from it.
  list.SeekIndex(position, 4);
  EXPECT_EQ(position.GetNode(), list.GetLast());
  // A seek is absolute: it starts from the nearer end of the ring, not from where the position
  // stands.
  list.SeekIndex(position, 1);
  EXPECT_EQ(position.GetNode(), list.GetFirst()->next);
  list.SeekIndex(position, 2);
  EXPECT_EQ(position.GetNode(), list.GetLast()->previous->previous);
  EXPECT_EQ(list.GetCursor(), cursor);

  // The walk direction: a detour in the last node's backward link is seen only by walks that
  // come from the back.
  auto* last = list.GetLast();
  auto* saved = last->previous;
  last->previous = list.GetSentinel();
  // Index 1 of 5 is reached from the front and never meets the altered link.
  list.SeekIndex(position, 1);
  EXPECT_EQ(list.PayloadAt(position), 10);
  // Index 3 is one step back from the last node, so the walk follows the altered link to the
  // sentinel.
  list.SeekIndex(position, 3);
  EXPECT_EQ(position.GetNode(), list.GetSentinel());
  // The ring must be whole again before the moves below and the list's destruction.
  last->previous = saved;

  IntList six = ListOf(6);
  IntList::Position p6 = six.MakePosition();
  for (std::int64_t i = 0; i < 6; ++i) {
    six.SeekIndex(p6, i);
    EXPECT_EQ(six.PayloadAt(p6), i * 10) << i;
  }

  ASSERT_TRUE(list.MoveToLast(position));
  // Stepping past the last node lands on the sentinel and answers false; the next step wraps to
  // the first node and answers true.
  EXPECT_FALSE(list.MoveNext(position));
  EXPECT_EQ(position.GetNode(), list.GetSentinel());
  EXPECT_TRUE(list.MoveNext(position));
  EXPECT_EQ(*list.PayloadAddressAt(position), 0);
  EXPECT_FALSE(list.MovePrevious(position));

  IntList empty;
  IntList::Position none = empty.MakePosition();
  EXPECT_FALSE(empty.MoveToFirst(none));
  EXPECT_FALSE(empty.MoveToLast(none));
}

TEST(LinkedListTest, RemoveAtThroughAPosition) {
  IntList list = ListOf(4);
  IntList::Position position = list.MakePosition();
  list.SeekIndex(position, 3);  // also the cursor: the last node appended
  ASSERT_EQ(position.GetNode(), list.GetCursor());
  // Position and cursor both stood on the removed node, so both step back to 20; otherwise one
  // would point to a freed node.
  list.RemoveAt(position);
  EXPECT_EQ(list.PayloadAt(position), 20);
  EXPECT_EQ(list.GetCursor(), position.GetNode());
  EXPECT_EQ(Contents(list), (std::vector<std::int64_t>{0, 10, 20}));

  // Another position leaves the cursor alone.
  list.SeekIndex(position, 0);
  // The node before the first one is the sentinel, so the position ends there. The cursor stands
  // elsewhere and stays.
  list.RemoveAt(position);
  EXPECT_EQ(position.GetNode(), list.GetSentinel());
  EXPECT_EQ(list.PayloadAt(list), 20);
  EXPECT_EQ(Contents(list), (std::vector<std::int64_t>{10, 20}));

  // The list itself stands for its cursor.
  list.RemoveAt(list.Cursor());
  EXPECT_EQ(Contents(list), (std::vector<std::int64_t>{10}));
  EXPECT_EQ(list.GetCursor(), list.GetFirst());

  // A position on the sentinel removes nothing.
  IntList::Position nowhere = list.MakePosition();
  list.RemoveAt(nowhere);
  EXPECT_EQ(list.GetCount(), 1);

  // A copy of the list as a position sits on the cursor.
  IntList::Position atCursor = list;
  EXPECT_EQ(atCursor.GetNode(), list.GetCursor());
}

// Records its id on destruction. The vector is static and outlives a test, so the tests clear it
// before they compare a whole order.
struct Payload {
  static inline std::vector<int> deleted;
  explicit Payload(int id) : id(id) {}
  virtual ~Payload() { deleted.push_back(id); }
  int id;
};

TEST(LinkedListTest, DeletingPayloadsGoesFromLastToFirstAndSkipsNulls) {
  Payload::deleted.clear();
  CPtrList<Payload> list;
  list.AppendPayload(new Payload(1));
  list.AppendPayload(nullptr);
  list.AppendPayload(new Payload(3));
  list.AppendPayload(new Payload(4));
  list.DeletePayloadsAndClear();
  EXPECT_EQ(Payload::deleted, (std::vector<int>{4, 3, 1}));
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCursor(), list.GetSentinel());
  list.AppendPayload(new Payload(5));
  CPtrList<Payload>::Position position = list.MakePosition();
  list.MoveToFirst(position);
  list.DeletePayloadAndRemoveAt(position);
  EXPECT_EQ(Payload::deleted.back(), 5);
  EXPECT_EQ(list.GetCount(), 0);

  list.AppendPayload(new Payload(6));
  list.AppendPayload(new Payload(7));
  Payload::deleted.clear();
  // The sentinel goes too, so the list's own destructor later has to cope with having no ring.
  list.DeletePayloadsAndDestroy();
  EXPECT_EQ(Payload::deleted, (std::vector<int>{7, 6}));
  EXPECT_EQ(list.GetSentinel(), nullptr);

  Payload::deleted.clear();
  {
    COwnedList<Payload> owned;
    owned.AppendPayload(new Payload(8));
    owned.AppendPayload(new Payload(9));
  }
  EXPECT_EQ(Payload::deleted, (std::vector<int>{9, 8}));
}

// A chain payload that counts its destructions.
struct Chain {
  static inline int destroyed = 0;
  std::int64_t points = 0;
  ~Chain() { ++destroyed; }
};

TEST(LinkedListTest, ObjectPayloadsAreDestroyedOnceEach) {
  Chain::destroyed = 0;
  {
    CLinkedList<Chain> chains;  // the sentinel carries a payload of its own
    // The payload is built inside the node. A temporary Chain would be counted as well and make
    // the totals below too high.
    chains.InsertAfterCursor()->payload.points = 3;
    chains.InsertAfterCursor()->payload.points = 4;
    chains.InsertAfterCursor();
    chains.RemoveAtCursor();
    EXPECT_EQ(Chain::destroyed, 1);
    CLinkedList<Chain>::Position position = chains.MakePosition();
    chains.MoveToFirst(position);
    chains.RemoveAt(position);
    EXPECT_EQ(Chain::destroyed, 2);
    // The copy has its own node for the one remaining chain and its own sentinel, hence two lists
    // with two destructions each at the end.
    CLinkedList<Chain> copy(chains);
    EXPECT_EQ(copy.GetFirst()->payload.points, 4);
  }
  EXPECT_EQ(Chain::destroyed, 2 + 2 + 2);  // the two remaining chains and both sentinels
}

TEST(LinkedListTest, SharedChainListIsDestroyedWithItsLastHandle) {
  Chain::destroyed = 0;
  {
    CSharedObjectRef<CLinkedList<Chain>> first(new CLinkedList<Chain>);
    for (int i = 0; i < 3; ++i) first->InsertAfterCursor();
    {
      CSharedObjectRef<CLinkedList<Chain>> second(first);
      CSharedObjectRef<CLinkedList<Chain>> third;
      third = second;
      EXPECT_EQ(first.GetCount(), 3u);
      third = first;  // the same list already: nothing happens
      EXPECT_EQ(first.GetCount(), 3u);
    }
    EXPECT_EQ(Chain::destroyed, 0);
    // The dot asks the handle how many share the list, the arrow asks the list for its nodes: 1
    // and 3.
    EXPECT_EQ(first.GetCount(), 1u);
    EXPECT_EQ(first->GetCount(), 3);
  }
  EXPECT_EQ(Chain::destroyed, 3 + 1);  // each chain once, and the sentinel's payload
}

TEST(LinkedListTest, SharedObjectRefDeletesThroughTheVirtualDestructor) {
  struct Derived : Payload {
    explicit Derived(int id) : Payload(id) {}
  };
  Payload::deleted.clear();
  CSharedObjectRef<Payload> a(new Derived(1));
  CSharedObjectRef<Payload> b(a);
  CSharedObjectRef<Payload> c(new Payload(2));
  b = c;  // b lets object 1 go (a still holds it) and shares 2
  EXPECT_TRUE(Payload::deleted.empty());
  EXPECT_EQ(c.GetCount(), 2u);
  a.Reset(new Payload(3));  // the last holder of 1
  EXPECT_EQ(Payload::deleted, (std::vector<int>{1}));
  Payload* held = a.Get();
  // The held object must be recognised: giving up the last reference first would delete the very
  // object that is to be kept.
  a.Reset(held);  // the object already held: nothing changes
  EXPECT_EQ(a.Get(), held);
  EXPECT_EQ(a.GetCount(), 1u);
  // A fresh block counts its creator, so it starts at 1 even without an object.
  CSharedBlock<Payload> empty;
  EXPECT_EQ(empty.Get(), nullptr);
  EXPECT_EQ(empty.GetCount(), 1u);
}

}  // namespace
