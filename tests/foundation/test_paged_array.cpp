// CPagedArray: pages of 2^k elements grown, shrunk and released; CRowArray2D row moves on resize.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/array_2d.h"
#include "foundation/paged_array.h"

namespace {

struct CTriple {
  std::int64_t a;
  std::int64_t b;
  std::int64_t c;
};

template <typename T>
std::vector<std::int64_t> PageSizes(CPagedArray<T>& array) {
  std::vector<std::int64_t> sizes;
  for (std::int64_t p = 0; p < array.GetPageCount(); ++p) sizes.push_back(array.GetPage(p).GetSize());
  return sizes;
}

TEST(PagedArrayTest, GrowShrinkAndReleaseFollowThePageRules) {
  CPagedArray<CTriple> array(5);
  EXPECT_EQ(array.PageSize(), 32);
  EXPECT_EQ(array.GetMask(), 31);

  array.Resize(33, false);
  EXPECT_EQ(array.GetSize(), 33);
  EXPECT_EQ(PageSizes(array), (std::vector<std::int64_t>{32, 1}));

  // Growing fills the held pages before it appends; the page storage is reused.
  CTriple* first = array.GetPage(0).GetData();
  array.GetPage(1)[0] = CTriple{7, 8, 9};
  array.Resize(70, false);
  EXPECT_EQ(PageSizes(array), (std::vector<std::int64_t>{32, 32, 6}));
  EXPECT_EQ(array.GetPage(0).GetData(), first);
  EXPECT_EQ(array.GetPage(1)[0].b, 8);

  // Shrinking keeps every page; only the leading pages are set.
  array.Resize(10, true);
  EXPECT_EQ(array.GetSize(), 10);
  EXPECT_EQ(PageSizes(array), (std::vector<std::int64_t>{10, 32, 6}));

  array.Resize(0, false);
  EXPECT_EQ(array.GetSize(), 0);
  EXPECT_EQ(array.GetPageCount(), 3);
  array.Resize(0, true);
  EXPECT_EQ(array.GetPageCount(), 0);

  // An exact multiple of the page size gives full pages only; back down to one page's worth.
  array.Resize(64, false);
  EXPECT_EQ(PageSizes(array), (std::vector<std::int64_t>{32, 32}));
  array.Resize(32, false);
  EXPECT_EQ(PageSizes(array), (std::vector<std::int64_t>{32, 32}));
  array.Resize(-5, true);
  EXPECT_EQ(array.GetSize(), 0);
  EXPECT_EQ(array.GetPageCount(), 0);
}

TEST(PagedArrayTest, ListsOfPointersAsElementsAndCopies) {
  using CList = CGrowArray<const int*>;
  CPagedArray<CList> lists;
  EXPECT_EQ(lists.GetPageShift(), 8);
  lists.SetPageShift(5);
  lists.Resize(3, false);
  static const int values[2] = {1, 2};
  lists.GetPage(0)[2].Append(&values[1]);

  CPagedArray<CList> copy(lists);
  EXPECT_EQ(copy.GetSize(), 3);
  EXPECT_EQ(copy.GetPageShift(), 5);
  ASSERT_EQ(copy.GetPageCount(), 1);
  ASSERT_EQ(copy.GetPage(0)[2].GetSize(), 1);
  EXPECT_EQ(copy.GetPage(0)[2][0], &values[1]);
  EXPECT_NE(copy.GetPage(0).GetData(), lists.GetPage(0).GetData());
}

// rows x columns with cell (r, c) = 10 r + c.
CRowArray2D<std::int32_t> Numbered(std::int64_t rows, std::int64_t columns) {
  CRowArray2D<std::int32_t> table(rows, columns);
  for (std::int64_t r = 0; r < rows; ++r)
    for (std::int64_t c = 0; c < columns; ++c) *table.At(r, c) = static_cast<std::int32_t>(10 * r + c);
  return table;
}

TEST(RowArray2DTest, KeepingResizeMovesRowsInBothDirections) {
  CRowArray2D<std::int32_t> table = Numbered(3, 4);
  table.SetDimensions(3, 2, true);
  ASSERT_EQ(table.GetColumns(), 2);
  for (std::int64_t r = 0; r < 3; ++r) {
    EXPECT_EQ(*table.At(r, 0), 10 * r);
    EXPECT_EQ(*table.At(r, 1), 10 * r + 1);
  }
  // Elements are contiguous: row r starts at element r x columns.
  EXPECT_EQ(table.Row(2), table.GetData() + 4);

  table.SetDimensions(3, 4, true);
  ASSERT_EQ(table.GetColumns(), 4);
  for (std::int64_t r = 0; r < 3; ++r) {
    EXPECT_EQ(*table.At(r, 0), 10 * r);
    EXPECT_EQ(*table.At(r, 1), 10 * r + 1);
  }
  EXPECT_EQ(table.Row(2), table.GetData() + 8);

  table.SetDimensions(0, 4, true);
  EXPECT_EQ(table.GetRowTableCapacity(), 0);
  EXPECT_EQ(table.GetSize(), 0);
}

}  // namespace
