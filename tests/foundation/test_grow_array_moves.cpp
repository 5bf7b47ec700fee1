// Moving elements between growable arrays: the insertion that empties its source, reversal of an
// array or a range, and exchanges of elements and of whole arrays.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/grow_array.h"
#include "foundation/obj_array.h"

namespace {

// Copies the pointers out so that a whole order can be compared in one expectation. The addresses
// are compared, not the integers behind them.
std::vector<int*> Values(const CGrowArray<int*>& a) { return std::vector<int*>(a.begin(), a.end()); }

TEST(GrowArrayMoves, InsertMoveIntoEmptyArrayTakesTheSourceBlock) {
  int x[3] = {1, 2, 3};
  CGrowArray<int*> source;
  source.SetGrowStep(4);
  source.SetGrowMultiplier(2);
  for (int& v : x) source.Append(&v);
  // Block and capacity are noted before the move, since the source has lost both afterwards.
  int* const* block = source.GetData();
  const std::int64_t capacity = source.GetCapacity();
  CGrowArray<int*> destination;
  // Position 5 lies beyond the empty destination's size of 0 and must not matter.
  destination.InsertMove(source, 5);
  EXPECT_EQ(destination.GetData(), block) << "the blocks are exchanged, not copied";
  EXPECT_EQ(destination.GetCapacity(), capacity);
  EXPECT_EQ(Values(destination), (std::vector<int*>{&x[0], &x[1], &x[2]}));
  EXPECT_EQ(source.GetSize(), 0);
  EXPECT_EQ(source.GetCapacity(), 0);
  EXPECT_EQ(source.GetGrowStep(), 4) << "the source's grow step is its initial one again";
}

TEST(GrowArrayMoves, InsertMoveAtPositions) {
  int v[7] = {0, 1, 2, 3, 4, 5, 6};
  struct Case {
    std::int64_t position;
    std::int64_t reserve;  // destination capacity before (0: as grown)
    // Indexes into v after the move: 0 to 3 start in the destination, 4 to 6 come from the source.
    std::vector<int> order;
  };
  const Case cases[] = {
      {0, 0, {4, 5, 6, 0, 1, 2, 3}},
      {2, 0, {0, 1, 4, 5, 6, 2, 3}},
      {4, 0, {0, 1, 2, 3, 4, 5, 6}},
      {99, 0, {0, 1, 2, 3, 4, 5, 6}},  // beyond the size: at the end
      {1, 16, {0, 4, 5, 6, 1, 2, 3}},  // room enough: in place
  };
  for (const Case& c : cases) {
    CGrowArray<int*> destination;
    destination.SetGrowStep(3);
    for (int i = 0; i < 4; ++i) destination.Append(&v[i]);
    if (c.reserve > 0) destination.Reserve(c.reserve);
    CGrowArray<int*> source;
    for (int i = 4; i < 7; ++i) source.Append(&v[i]);
    destination.InsertMove(source, c.position);
    std::vector<int*> expected;
    for (const int i : c.order) expected.push_back(&v[i]);
    EXPECT_EQ(Values(destination), expected) << c.position;
    // Without a reserve, 4 + 3 = 7 elements round up to 9 at step 3. Reserve(16) has already made
    // 18, and 7 elements fit there, so that capacity stays.
    EXPECT_EQ(destination.GetCapacity(), c.reserve > 0 ? 18 : 9) << "a new block of a multiple of the grow step";
    for (std::int64_t i = destination.GetSize(); i < destination.GetCapacity() && c.reserve == 0; ++i) {
      EXPECT_EQ(destination.GetData()[i], nullptr) << "the unused capacity is zeroed";
    }
    EXPECT_EQ(source.GetSize(), 0);
    EXPECT_EQ(source.GetCapacity(), 0);
  }
}

TEST(GrowArrayMoves, InsertMoveIntoAnOwningArrayDeletesNothing) {
  struct Node {
    virtual ~Node() = default;
  };
  COwnedPtrArray<Node> owner;
  owner.Append(new Node);
  CGrowArray<Node*> source;
  // The source is a plain array of pointers and deletes nothing itself, so after the move each
  // node has exactly one owner.
  source.Append(new Node);
  source.Append(new Node);
  owner.InsertMove(source, owner.GetSize());
  EXPECT_EQ(owner.GetSize(), 3);  // the owner deletes all three (the sanitizer builds check it)
}

TEST(GrowArrayMoves, ReversalAndExchanges) {
  int v[5] = {0, 1, 2, 3, 4};
  // The lengths 0 to 5 cover the empty array, a single element, and both even lengths and odd ones
  // with a middle element that stays.
  for (std::int64_t n = 0; n <= 5; ++n) {
    CGrowArray<int*> a;
    for (std::int64_t i = 0; i < n; ++i) a.Append(&v[i]);
    a.Reverse();
    for (std::int64_t i = 0; i < n; ++i) EXPECT_EQ(a[i], &v[n - 1 - i]) << n;
  }
  int* range[5] = {&v[0], &v[1], &v[2], &v[3], &v[4]};
  // The end is exclusive: elements 1 and 3 trade places around 2, and the outer two are untouched.
  ReverseRange(range + 1, range + 4);
  EXPECT_EQ(range[0], &v[0]);
  EXPECT_EQ(range[1], &v[3]);
  EXPECT_EQ(range[3], &v[1]);
  EXPECT_EQ(range[4], &v[4]);
  ExchangeElements(range[0], range[4]);
  EXPECT_EQ(range[0], &v[4]);
  EXPECT_EQ(range[4], &v[0]);

  CGrowArray<int*> a;
  a.SetGrowStep(2);
  a.Append(&v[0]);
  CGrowArray<int*> b;
  b.SetGrowStep(5);
  b.Append(&v[1]);
  b.Append(&v[2]);
  // With false only the contents are exchanged and each array keeps its own grow step. With true
  // the steps go along, so a gets its one element back but takes b's step of 5.
  a.Swap(b, false);
  EXPECT_EQ(a.GetSize(), 2);
  EXPECT_EQ(a.GetGrowStep(), 2);
  a.Swap(b, true);
  EXPECT_EQ(a.GetSize(), 1);
  EXPECT_EQ(a.GetGrowStep(), 5);
}

}  // namespace
