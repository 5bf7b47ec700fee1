// The chain list: appends in order, taking back the last append, removal of a given record,
// clearing, the index array, and the shared list.
#include <gtest/gtest.h>

#include <vector>

#include "edges/chains/chain_list.h"

namespace {

// The chain indices in list order.
std::vector<std::int64_t> Indices(const CChainList& list) {
  std::vector<std::int64_t> indices;
  for (const CEdgeChain& chain : list) indices.push_back(chain.chainIndex);
  return indices;
}

// Append returns a reference to the new record's payload, so the index is written straight into
// the list.
void AppendNumbered(CChainList& list, std::int64_t index) { list.Append().chainIndex = index; }

TEST(ChainListTest, AppendsKeepTheirOrder) {
  CChainList list;
  EXPECT_EQ(list.GetCount(), 0);
  // With no records, the current record is the sentinel, not null.
  EXPECT_EQ(list.GetCurrent(), list.GetSentinel());
  for (std::int64_t i = 0; i < 4; ++i) AppendNumbered(list, i);
  EXPECT_EQ(list.GetCount(), 4);
  EXPECT_EQ(Indices(list), (std::vector<std::int64_t>{0, 1, 2, 3}));
  // Comparing addresses shows that current and last are one record, not just two with equal
  // contents.
  EXPECT_EQ(&list.GetCurrent()->payload, &list.GetLast()->payload);
  // A new chain is a default chain.
  EXPECT_EQ(list.Append().closed, 255);
}

TEST(ChainListTest, RemoveCurrentTakesBackTheLastAppend) {
  CChainList list;
  AppendNumbered(list, 0);
  AppendNumbered(list, 1);
  AppendNumbered(list, 2);
  list.RemoveCurrent();
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetCurrent()->payload.chainIndex, 1);
  // The next append goes after the new current record.
  AppendNumbered(list, 5);
  EXPECT_EQ(Indices(list), (std::vector<std::int64_t>{0, 1, 5}));

  // The current record before the last: an append lands in the middle.
  list.RemoveCurrent();
  // The first removal took 5 and this one takes 1, so 0 is the only record left, and current, when
  // 7 and 8 are appended.
  list.RemoveCurrent();
  AppendNumbered(list, 7);
  AppendNumbered(list, 8);
  EXPECT_EQ(Indices(list), (std::vector<std::int64_t>{0, 7, 8}));
}

TEST(ChainListTest, RemoveOfAGivenRecord) {
  CChainList list;
  for (std::int64_t i = 0; i < 4; ++i) AppendNumbered(list, i);
  list.Remove(list.GetFirst()->next);  // chain 1, not current
  EXPECT_EQ(Indices(list), (std::vector<std::int64_t>{0, 2, 3}));
  EXPECT_EQ(list.GetCurrent()->payload.chainIndex, 3);
  list.Remove(list.GetLast());  // the current record: the one before becomes current
  EXPECT_EQ(list.GetCurrent()->payload.chainIndex, 2);
  // Two of the four records are gone by now, so the count must stay at 2.
  list.Remove(list.GetSentinel());  // removes nothing
  EXPECT_EQ(list.GetCount(), 2);
}

TEST(ChainListTest, InsertBeforeKeepsTheCurrentRecord) {
  CChainList list;
  AppendNumbered(list, 0);
  AppendNumbered(list, 2);
  CChainList::Record* const current = list.GetCurrent();
  // The index array has to exist before the inserts; otherwise the null check at the end would
  // pass even if InsertBefore left a stale array behind.
  list.BuildIndex();
  list.InsertBefore(current).chainIndex = 1;
  list.InsertBefore(list.GetFirst()).chainIndex = -1;
  // Inserting before the sentinel places 3 at the end, as Append would, but the record holding 2
  // stays current.
  list.InsertBefore(list.GetSentinel()).chainIndex = 3;
  EXPECT_EQ(Indices(list), (std::vector<std::int64_t>{-1, 0, 1, 2, 3}));
  EXPECT_EQ(list.GetCount(), 5);
  EXPECT_EQ(list.GetCurrent(), current);
  EXPECT_EQ(list.GetIndexArray(), nullptr);
}

TEST(ChainListTest, ClearKeepsTheSentinel) {
  CChainList list;
  for (std::int64_t i = 0; i < 3; ++i) list.Append().points.SetSize(10);
  CChainList::Record* sentinel = list.GetSentinel();
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetSentinel(), sentinel);
  EXPECT_EQ(list.GetCurrent(), sentinel);
  EXPECT_EQ(list.begin(), list.end());
  // After Clear the sentinel is current, so this append starts the list afresh.
  AppendNumbered(list, 9);
  EXPECT_EQ(Indices(list), (std::vector<std::int64_t>{9}));
}

TEST(ChainListTest, EveryChangeDropsTheIndexArray) {
  CChainList list;
  list.BuildIndex();
  EXPECT_EQ(list.GetIndexArray(), nullptr);  // nothing to index
  for (std::int64_t i = 0; i < 3; ++i) AppendNumbered(list, i);
  EXPECT_EQ(list.GetIndexArray(), nullptr);
  list.BuildIndex();
  ASSERT_NE(list.GetIndexArray(), nullptr);
  for (std::int64_t i = 0; i < 3; ++i) EXPECT_EQ(list.GetIndexArray()[i]->chainIndex, i);

  // The unary plus turns each captureless lambda into a plain function pointer, giving the braced
  // list a single element type.
  const auto changes = {+[](CChainList& l) { l.Append(); }, +[](CChainList& l) { l.RemoveCurrent(); },
                        +[](CChainList& l) { l.Remove(l.GetFirst()); }, +[](CChainList& l) { l.Clear(); }};
  for (const auto change : changes) {
    list.BuildIndex();
    // An empty list gets no index array, which would fail the assertion below. In this order the
    // count runs 3, 4, 3, 2, 0, with Clear last.
    if (list.IsEmpty()) AppendNumbered(list, 0);
    list.BuildIndex();
    ASSERT_NE(list.GetIndexArray(), nullptr);
    change(list);
    EXPECT_EQ(list.GetIndexArray(), nullptr);
  }
  // Access by position rebuilds it.
  AppendNumbered(list, 4);
  AppendNumbered(list, 6);
  // The loop ended with Clear, so 4 is at position 0 and 6 at position 1.
  EXPECT_EQ(list.GetAt(1).chainIndex, 6);
  EXPECT_NE(list.GetIndexArray(), nullptr);
}

TEST(ChainListTest, SharedListLivesWhileAHandleHoldsIt) {
  CSharedChainList first(new CChainList);
  first->Append().chainIndex = 3;
  {
    CSharedChainList second(first);
    // The dot reaches the handle's own GetCount, the number of handles sharing the list; the arrow
    // reaches the list's record count.
    EXPECT_EQ(first.GetCount(), 2u);
    // Reset gives up only this handle's share, so the list with chain 3 lives on through second.
    first.Reset(new CChainList);
    EXPECT_EQ(second->GetCount(), 1);
    EXPECT_EQ(second->GetAt(0).chainIndex, 3);
  }
  EXPECT_EQ(first->GetCount(), 0);
}

}  // namespace
