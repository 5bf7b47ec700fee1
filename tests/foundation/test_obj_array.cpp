/*
 * Checks growable, fixed and two-dimensional arrays for what survives a change of size or
 * capacity, what is destroyed, and where pointers lead afterwards. Tracked and Owned elements log
 * their lives in static members, so a test reads an array's effect on its elements from counters
 * and lists. Those statics are shared between tests and must be cleared before use: the
 * ObjArrayTest fixture does it for Tracked, while the owning tests do it themselves for Owned.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "matching/vote_grids.h"
#include "foundation/array_2d.h"
#include "foundation/obj_array.h"
#include "numerics/vector.h"

namespace {

// An element that records its constructions, destructions and assignments.
struct Tracked {
  // Both constructors add one and the destructor takes one away, so this counts living objects
  // across all arrays together.
  static inline int live = 0;
  static inline std::vector<int> destroyed;
  // The value -1 marks an element that was default-constructed and not written since.
  int value = -1;
  Tracked() { ++live; }
  Tracked(const Tracked& other) : value(other.value) { ++live; }
  // Assignment overwrites an object that is already alive, so the live count must not change here.
  Tracked& operator=(const Tracked& other) {
    value = other.value;
    return *this;
  }
  ~Tracked() {
    --live;
    destroyed.push_back(value);
  }
};

// The test body's local arrays are gone by the time TearDown runs, so a live count other than 0
// means constructions and destructions did not balance.
class ObjArrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Tracked::live = 0;
    Tracked::destroyed.clear();
  }
  void TearDown() override { EXPECT_EQ(Tracked::live, 0); }
};

TEST_F(ObjArrayTest, EveryCapacityElementIsLiveAndGrowthCarriesValuesOver) {
  {
    CObjArray<Tracked> array;
    array.SetGrowStep(4);
    array.SetSize(3);
    // The capacity is rounded up to the grow step of 4: size 3 gives 4 here, and size 6 gives 8
    // below.
    EXPECT_EQ(array.GetCapacity(), 4);
    EXPECT_EQ(Tracked::live, 4);  // the element beyond the size is live too
    for (int i = 0; i < 3; ++i) array[i].value = i;
    array.SetSize(6);  // capacity 8: a new block, the three values assigned over
    EXPECT_EQ(array.GetCapacity(), 8);
    EXPECT_EQ(Tracked::live, 8);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(array[i].value, i);
    EXPECT_EQ(array[3].value, -1);
    // The old block was destroyed in reverse order.
    const std::vector<int> oldBlock(Tracked::destroyed.begin(), Tracked::destroyed.end());
    // The old block held 0, 1, 2 and the untouched fourth element, so read backwards it gives -1,
    // 2, 1, 0.
    EXPECT_EQ(oldBlock, (std::vector<int>{-1, 2, 1, 0}));

    const Tracked* data = array.GetData();
    array.SetCapacity(8, false);  // the present capacity: only the size changes
    EXPECT_EQ(array.GetData(), data);
    EXPECT_EQ(array.GetSize(), 8);
    EXPECT_EQ(array[2].value, 2);

    // Shrinking reallocates as well: two values are assigned into a block of two, and the live
    // count falls from 8 to 2.
    array.SetCapacity(2, true);
    EXPECT_EQ(Tracked::live, 2);
    EXPECT_EQ(array[1].value, 1);

    CObjArray<Tracked> copy(array);
    EXPECT_EQ(copy.GetSize(), 2);
    EXPECT_EQ(copy[1].value, 1);
    copy.FreeStorage();
    EXPECT_EQ(copy.GetData(), nullptr);
    EXPECT_EQ(copy.GetCapacity(), 0);
    // The two elements still alive belong to the source array, since the copy had a block of its
    // own.
    EXPECT_EQ(Tracked::live, 2);
  }
}

TEST_F(ObjArrayTest, ArraysOfArraysKeepTheirElementsThroughReallocation) {
  CObjArray<CGrowArray<std::int64_t>> arrays;
  arrays.SetSize(2);
  arrays[0].SetGrowStep(8);
  arrays[0].SetSize(3);
  arrays[0][2] = 42;
  arrays[1].SetSize(1);
  arrays[1][0] = 7;
  // Growing from 2 to 5 moves the inner arrays to a new block, so their sizes, contents and grow
  // steps must be carried over with them.
  arrays.SetSize(5);
  EXPECT_EQ(arrays[0].GetSize(), 3);
  EXPECT_EQ(arrays[0][2], 42);
  EXPECT_EQ(arrays[0].GetInitialGrowStep(), 8);
  EXPECT_EQ(arrays[1][0], 7);
  EXPECT_EQ(arrays[4].GetData(), nullptr);

  CObjArray<CArray2D<double>> grids;
  grids.SetSize(1);
  grids[0].SetDimensions(2, 3, false);
  grids[0].Fill(1.5);
  *grids[0].At(1, 2) = 9.0;
  grids.SetSize(3);
  ASSERT_EQ(grids[0].GetRows(), 2);
  EXPECT_EQ(grids[0].GetColumns(), 3);
  EXPECT_EQ(*grids[0].At(1, 2), 9.0);
  // With 3 columns, row 1 starts 3 cells into the data. A row table copied as it stood would still
  // point into the released cells.
  EXPECT_EQ(grids[0].Row(1), grids[0].GetData() + 3);  // the row table points into the new cells
}

// Logs its id when deleted, so a test can see which objects an owning array deleted and in what
// order.
struct Owned {
  static inline std::vector<int> deleted;
  explicit Owned(int id) : id(id) {}
  virtual ~Owned() { deleted.push_back(id); }
  int id;
};

TEST(OwnedPtrArrayTest, OwnsTheObjectsOfItsFirstSizePointers) {
  Owned::deleted.clear();
  Owned* beyond = new Owned(4);
  {
    COwnedPtrArray<Owned> array(5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(array[i], nullptr);
    array[0] = new Owned(0);
    array[2] = new Owned(2);
    array[4] = beyond;
    // With false as the third argument the dropped object is not deleted. Ownership of object 4
    // returns to the test, which deletes it after the array is gone.
    array.SetSize(3, true, false);  // element 4 is beyond the size now
  }
  EXPECT_EQ(Owned::deleted, (std::vector<int>{0, 2}));  // null pointers skipped
  delete beyond;

  Owned::deleted.clear();
  COwnedPtrArray<Owned> array;
  array.SetGrowStep(8);
  array.SetSize(5);
  for (int i = 0; i < 5; ++i) array[i] = new Owned(i);
  // Capacity 2 keeps the pointers at 0 and 1; the objects 2, 3 and 4 are deleted in ascending
  // order.
  array.SetCapacity(2, true);  // the objects of the pointers not kept are deleted
  EXPECT_EQ(Owned::deleted, (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(array[1]->id, 1);

  COwnedPtrArray<Owned> five(5);
  for (int i = 0; i < 5; ++i) five[i] = new Owned(10 + i);
  // Growing hands the five pointers over without deleting their objects, and the new places 5 to 7
  // must be null.
  five.SetCapacity(8, true);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(five[i]->id, 10 + i);
  for (int i = 5; i < 8; ++i) EXPECT_EQ(five[i], nullptr);
  Owned::deleted.clear();
  // With the default arguments, dropping pointers from the size does delete their objects, unlike
  // the call with false above.
  five.SetSize(0);
  EXPECT_EQ(Owned::deleted.size(), 5u);
}

TEST_F(ObjArrayTest, FixedObjArrayReset) {
  CFixedObjArray<Tracked> fixed(3);
  EXPECT_EQ(fixed.GetCount(), 3);
  EXPECT_EQ(Tracked::live, 3);
  fixed[0].value = 5;
  fixed.Reset(2);  // the old block goes before the new one is made
  EXPECT_EQ(Tracked::live, 2);
  EXPECT_EQ(fixed[0].value, -1);
  // A reset to no elements still holds a block, so the data pointer is not null until FreeStorage
  // is called.
  fixed.Reset(0);
  EXPECT_EQ(fixed.GetCount(), 0);
  EXPECT_NE(fixed.GetData(), nullptr);
  fixed.FreeStorage();
  EXPECT_EQ(fixed.GetData(), nullptr);
}

// 3 x 4 cells holding 0..11 in row-major order.
CArray2D<std::int32_t> Counting3x4() {
  CArray2D<std::int32_t> grid(3, 4);
  for (std::int32_t i = 0; i < 12; ++i) grid.GetData()[i] = i;
  return grid;
}

TEST(Array2DTest, KeptShapeChangesKeepTheRemainingCells) {
  CArray2D<std::int32_t> grid = Counting3x4();
  ASSERT_EQ(grid.GetRowTableCapacity(), 3);
  // Widening the rows shifts their starts: row 2 moves from cell 8 to cell 12, and its four values
  // must move along.
  grid.SetDimensions(3, 6, true);
  EXPECT_EQ(grid.GetSize(), 18);
  for (std::int32_t r = 0; r < 3; ++r) {
    for (std::int32_t c = 0; c < 4; ++c) EXPECT_EQ(*grid.At(r, c), r * 4 + c) << r << "," << c;
  }
  EXPECT_EQ(grid.Row(2), grid.GetData() + 12);

  for (std::int32_t r = 0; r < 3; ++r) {
    for (std::int32_t c = 0; c < 6; ++c) *grid.At(r, c) = r * 6 + c;
  }
  const std::int64_t capacity = grid.GetCapacity();
  grid.SetDimensions(2, 3, true);
  EXPECT_EQ(grid.GetSize(), 6);
  EXPECT_EQ(grid.GetCapacity(), capacity);
  EXPECT_EQ(grid.GetRowTableCapacity(), 3);  // the row table never shrinks
  // Rows 0 and 1 of the 6-column grid start with 0, 1, 2 and 6, 7, 8; packed into 3 columns they
  // follow one another directly.
  const std::int32_t expected[] = {0, 1, 2, 6, 7, 8};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(grid.GetData()[i], expected[i]);

  // More rows and more columns at once.
  grid.SetDimensions(4, 5, true);
  EXPECT_EQ(*grid.At(1, 2), 8);
  EXPECT_EQ(*grid.At(0, 1), 1);
  EXPECT_EQ(grid.GetRowTableCapacity(), 4);
}

TEST(Array2DTest, ShapeChangesWithoutKeepAndToZeroRows) {
  CArray2D<std::int32_t> grid = Counting3x4();
  grid.SetDimensions(6, 2, false);  // same cell count: nothing moves
  EXPECT_EQ(grid.GetSize(), 12);
  for (std::int32_t i = 0; i < 12; ++i) EXPECT_EQ(grid.GetData()[i], i);
  // Only the row table changes: with 2 columns, row 5 column 1 is cell 5 * 2 + 1 = 11.
  EXPECT_EQ(*grid.At(5, 1), 11);

  // Zero rows release both the cells and the row table, even though keeping was requested.
  grid.SetDimensions(0, 4, true);
  EXPECT_EQ(grid.GetData(), nullptr);
  EXPECT_EQ(grid.GetSize(), 0);
  EXPECT_EQ(grid.GetRowTable(), nullptr);
  EXPECT_EQ(grid.GetRowTableCapacity(), 0);

  CArray2D<std::int32_t> empty;
  EXPECT_EQ(empty.GetRowTable(), nullptr);
  empty.SetDimensions(2, 2, true);
  EXPECT_EQ(empty.GetSize(), 4);
}

TEST(Array2DTest, ObjectCellsAndCopies) {
  CArray2D<CGrowArray<std::int64_t>> cells(2, 3);
  for (std::int64_t r = 0; r < 2; ++r) {
    // The size encodes the cell's origin: (1, 0) gets 1 + 3 = 4 and (1, 1) gets 5, so a cell
    // carried to the wrong place shows up.
    for (std::int64_t c = 0; c < 3; ++c) cells.At(r, c)->SetSize(1 + r * 3 + c);
  }
  cells.SetDimensions(2, 2, true);
  EXPECT_EQ(cells.At(1, 0)->GetSize(), 4);
  EXPECT_EQ(cells.At(1, 1)->GetSize(), 5);
  cells.SetDimensions(3, 4, true);
  EXPECT_EQ(cells.At(1, 1)->GetSize(), 5);
  EXPECT_EQ(cells.At(0, 1)->GetSize(), 2);

  CArray2D<double> filled(2, 2, 0.25);
  CArray2D<double> copy(filled);
  EXPECT_EQ(copy.GetRows(), 2);
  EXPECT_EQ(*copy.At(1, 1), 0.25);
  EXPECT_NE(copy.Row(0), filled.Row(0));
  CGrowArray2D<double> other;
  other = copy;
  EXPECT_EQ(other.Row(1), other.GetData() + 2);
}

}  // namespace

// ---- Arrays whose reallocation carries nothing over ---------------------------------------------

TEST_F(ObjArrayTest, FreshObjArrayGivesFreshElementsWhateverKeepContentsSays) {
  {
    CFreshObjArray<Tracked> array;
    array.SetSize(3);
    for (int i = 0; i < 3; ++i) array[i].value = i;
    for (const bool keep : {true, false}) {
      // The two passes ask for 5 and then 2 elements, so a reallocation is checked in both
      // directions, one with each value of keep.
      array.SetCapacity(keep ? 5 : 2, keep);
      EXPECT_EQ(array.GetSize(), array.GetCapacity());
      EXPECT_EQ(Tracked::live, array.GetCapacity());
      for (const Tracked& element : array) EXPECT_EQ(element.value, -1);
      // The mark has to vanish in the next reallocation, and the one left by the last pass proves
      // below that an unchanged capacity keeps the elements.
      array[0].value = 7;
    }
    const Tracked* data = array.GetData();
    array.SetCapacity(2, true);  // the present capacity: only the size changes
    EXPECT_EQ(array.GetData(), data);
    EXPECT_EQ(array[0].value, 7);
    // Size 0 releases the block at once, so all elements are destroyed before the array itself
    // goes.
    array.SetSize(0);
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(array.GetData(), nullptr);
  }
}

TEST(FreshObjArrayTest, ValueBinsArraysLoseTheirBinsOnReallocation) {
  CValueBinsArray bins;
  bins.SetSize(2);
  bins[0].SetBinCount(16);
  bins[0].Counts()[3] = 9;
  bins[1].SetTrackOccupancy(true);
  for (const bool keep : {true, false}) {
    // Each pass sets a bin count again, as the reallocation of the previous pass left the row
    // without bins.
    bins[0].SetBinCount(4);
    // One more than the present capacity always forces a new block.
    bins.SetCapacity(bins.GetCapacity() + 1, keep);
    for (CValueBins& row : bins) {
      EXPECT_EQ(row.GetBinCount(), 0);
      EXPECT_FALSE(row.TracksOccupancy());
      EXPECT_EQ(row.GetTotal(), 0u);
    }
  }
  CVoteGridArray grids(2);
  EXPECT_FALSE(grids[1].IsPeriodicX());
  EXPECT_FALSE(grids[1].IsPeriodicY());
  EXPECT_EQ(grids[1].GetBinsX(), 0);
}

// Vectors and arrays of arrays carry every element over as Assign gives it: grow step, initial
// grow step, multiplier, size and elements.
TEST(ObjArrayAssignTest, VectorsAndArrayRowsAreAssignedOverOnReallocation) {
  CObjArray<CVector> vectors;
  vectors.SetSize(2);
  vectors[0].SetGrowStep(3);
  vectors[0].SetGrowMultiplier(2);
  vectors[0].SetSize(4);
  for (std::int64_t i = 0; i < 4; ++i) vectors[0][i] = 0.5 * static_cast<double>(i);
  CVector expected;
  // The carried-over vector is compared with the result of a direct Assign, because the current
  // grow step after Assign need not be the 3 set above.
  expected.Assign(vectors[0]);
  vectors.SetCapacity(3, true);
  ASSERT_EQ(vectors[0].GetSize(), 4);
  EXPECT_EQ(vectors[0].GetGrowStep(), expected.GetGrowStep());
  EXPECT_EQ(vectors[0].GetInitialGrowStep(), 3);
  EXPECT_EQ(vectors[0].GetGrowMultiplier(), 2);
  for (std::int64_t i = 0; i < 4; ++i) EXPECT_EQ(vectors[0][i], expected[i]);
  EXPECT_EQ(vectors[1].GetData(), nullptr);
  // The added third vector has the default grow step, not one taken from its neighbours.
  EXPECT_EQ(vectors[2].GetGrowStep(), 1);
}

TEST(OwnedPtrArrayTest, CapacityUnchangedOnlySetsTheSizeEvenWithoutKeepingContents) {
  Owned::deleted.clear();
  COwnedPtrArray<Owned> array;
  array.SetGrowStep(8);
  array.SetSize(5);
  for (int i = 0; i < 5; ++i) array[i] = new Owned(i);
  Owned** data = array.GetData();
  // Size 5 with grow step 8 already gave capacity 8, so no block is replaced and no object
  // deleted, although keeping is off.
  array.SetCapacity(8, false);
  EXPECT_EQ(array.GetSize(), 8);
  EXPECT_EQ(array.GetData(), data);
  EXPECT_TRUE(Owned::deleted.empty());
  EXPECT_EQ(array[4]->id, 4);
  // Brings the size back to the five pointers stored here; the array deletes the objects within
  // its size when it is destroyed.
  array.SetSize(5, true, false);
}

TEST_F(ObjArrayTest, OwnedRecordBlockFreeStorageDestroysItsRecords) {
  COwnedRecordBlock<Tracked> block(3);
  EXPECT_EQ(Tracked::live, 3);
  block.FreeStorage();
  EXPECT_EQ(Tracked::live, 0);
  EXPECT_EQ(block.GetData(), nullptr);
  EXPECT_EQ(block.GetCount(), 0);
  block.FreeStorage();  // a released block: nothing more happens

  COwnedRecordBlock<Tracked> empty(0);  // storage without records
  empty.FreeStorage();
  EXPECT_EQ(empty.GetData(), nullptr);
}

TEST(Array2DTest, RowPointersReuseTheirTableForFewerRowsAndFreeItForNone) {
  CArray2D<std::int64_t> grid(4, 2);
  std::int64_t* const* table = grid.GetRowTable();
  grid.SetDimensions(2, 2, false);
  EXPECT_EQ(grid.GetRowTable(), table);
  EXPECT_EQ(grid.GetRowTableCapacity(), 4);
  EXPECT_EQ(grid.Row(1), grid.GetData() + 2);
  // Two rows reused the table made for four; zero rows must release it, and building the row
  // pointers again must leave it null.
  grid.SetDimensions(0, 2, false);
  grid.BuildRowPointers();
  EXPECT_EQ(grid.GetRowTable(), nullptr);
  EXPECT_EQ(grid.GetRowTableCapacity(), 0);
}
