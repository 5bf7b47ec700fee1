/*
 * Checks how growable arrays choose their capacity and when they keep, replace or release their
 * storage. A size beyond the capacity is rounded up to a multiple of the current grow step, and a
 * capacity above that step then multiplies the step; releasing the storage puts the step back to
 * its initial value. Several tests compare data pointers from before and after a call to see
 * whether the block was exchanged. The aligned and attachable arrays are tested for what they add,
 * and overflowing sizes must end the process.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "foundation/grow_array.h"

namespace {

// One row of the growth table. The vectors run in parallel, one entry for each SetSize on the same
// array, so an entry depends on the growth before it.
struct GrowthCase {
  std::int64_t step;
  std::int64_t multiplier;
  std::vector<std::int64_t> sizes;
  std::vector<std::int64_t> capacities;  // after each SetSize
  std::vector<std::int64_t> steps;       // after each SetSize
};

// The first row traced: size 7 at step 5 rounds up to capacity 10, and since 10 exceeds 5 the step
// becomes 5 * 3 = 15. Size 11 then rounds up to 15, which equals the step and leaves it.
TEST(GrowArrayTest, GrowthFollowsStepAndMultiplier) {
  const GrowthCase cases[] = {
      {5, 3, {7, 11}, {10, 15}, {15, 15}},
      {32, 2, {1, 33, 65}, {32, 64, 128}, {32, 64, 128}},
      {1, 1, {3, 2, 9}, {3, 3, 9}, {1, 1, 1}},  // the defaults: capacity = largest size asked for
      {4, 2, {4, 5}, {4, 8}, {4, 8}},           // a capacity equal to the step leaves the step
  };
  for (const GrowthCase& c : cases) {
    CGrowArray<std::int32_t> array;
    array.SetGrowStep(c.step);
    array.SetGrowMultiplier(c.multiplier);
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      array.SetSize(c.sizes[i]);
      EXPECT_EQ(array.GetSize(), c.sizes[i]);
      EXPECT_EQ(array.GetCapacity(), c.capacities[i]) << "step " << c.step << " size " << c.sizes[i];
      EXPECT_EQ(array.GetGrowStep(), c.steps[i]) << "step " << c.step << " size " << c.sizes[i];
    }
    // Growth changes the current step only; the initial one must survive, because a release goes
    // back to it.
    EXPECT_EQ(array.GetInitialGrowStep(), c.step);
  }
}

TEST(GrowArrayTest, SizeZeroReleasesStorageUnlessAskedToKeepIt) {
  CGrowArray<std::int64_t> array;
  array.SetGrowStep(32);
  array.SetGrowMultiplier(2);
  array.SetSize(40);
  ASSERT_EQ(array.GetGrowStep(), 64);
  // With false as the last argument the block is kept: the size drops to 0 while the capacity
  // stays at 64.
  array.SetSize(0, true, false);
  EXPECT_EQ(array.GetSize(), 0);
  EXPECT_EQ(array.GetCapacity(), 64);
  EXPECT_NE(array.GetData(), nullptr);
  // The size is 0 already, yet the block must still be freed, so an unchanged size is no reason to
  // return early.
  array.SetSize(0);
  EXPECT_EQ(array.GetCapacity(), 0);
  EXPECT_EQ(array.GetData(), nullptr);
  EXPECT_EQ(array.GetGrowStep(), 32);
}

TEST(GrowArrayTest, ShrinkingKeepsStorageAndElements) {
  CGrowArray<std::int32_t> array(6);
  for (std::int32_t i = 0; i < 6; ++i) array[i] = i * 10;
  const std::int32_t* data = array.GetData();
  array.SetSize(2);
  EXPECT_EQ(array.GetData(), data);
  EXPECT_EQ(array.GetCapacity(), 6);
  // Growing back within the capacity of 6 neither moves nor clears the block, so elements 2 to 5
  // still hold 20 to 50.
  array.SetSize(6);
  EXPECT_EQ(array.GetData(), data);
  for (std::int32_t i = 0; i < 6; ++i) EXPECT_EQ(array[i], i * 10);
}

TEST(GrowArrayTest, SetCapacity) {
  CGrowArray<std::int32_t> array(5);
  for (std::int32_t i = 0; i < 5; ++i) array[i] = i + 1;
  array.SetSize(3);
  const std::int32_t* data = array.GetData();
  array.SetCapacity(5, false);  // the present capacity: only the size changes
  EXPECT_EQ(array.GetSize(), 5);
  EXPECT_EQ(array.GetData(), data);
  EXPECT_EQ(array[4], 5);
  array.SetCapacity(2, true);
  EXPECT_EQ(array.GetSize(), 2);
  EXPECT_EQ(array.GetCapacity(), 2);
  EXPECT_EQ(array[0], 1);
  EXPECT_EQ(array[1], 2);
  // With false the size follows the capacity, so it rises from 2 to 7.
  array.SetCapacity(7, false);
  EXPECT_EQ(array.GetSize(), 7);
  EXPECT_EQ(array.GetCapacity(), 7);
  array.SetCapacity(-3, true);  // below 1 releases
  EXPECT_EQ(array.GetData(), nullptr);
  EXPECT_EQ(array.GetSize(), 0);
}

TEST(GrowArrayTest, RemoveTail) {
  CGrowArray<std::int32_t> array;
  array.SetGrowStep(4);
  array.SetGrowMultiplier(2);
  array.SetSize(5);
  ASSERT_EQ(array.GetGrowStep(), 8);
  array.RemoveTail(2);
  EXPECT_EQ(array.GetSize(), 3);
  EXPECT_EQ(array.GetCapacity(), 8);
  // 3 + 7 = 10 elements at step 8 need capacity 16, and 16 exceeds 8, so the step doubles.
  array.RemoveTail(-7);  // a negative count grows with the growth rule
  EXPECT_EQ(array.GetSize(), 10);
  EXPECT_EQ(array.GetCapacity(), 16);
  EXPECT_EQ(array.GetGrowStep(), 16);
  // Removing exactly the whole size is a release: the step falls from 16 to its initial 4.
  array.RemoveTail(array.GetSize());
  EXPECT_EQ(array.GetData(), nullptr);
  EXPECT_EQ(array.GetGrowStep(), 4);
  array.SetSize(2);
  array.RemoveTail(5);  // more than the size empties the array
  EXPECT_EQ(array.GetSize(), 0);
  EXPECT_EQ(array.GetData(), nullptr);
}

TEST(GrowArrayTest, Assign) {
  CGrowArray<std::int64_t> source;
  source.SetGrowStep(8);
  source.SetGrowMultiplier(2);
  source.SetSize(9);  // capacity 16, grow step 16
  for (std::int64_t i = 0; i < 9; ++i) source[i] = i * i;

  CGrowArray<std::int64_t> copy(source);
  EXPECT_EQ(copy.GetSize(), 9);
  EXPECT_EQ(copy.GetInitialGrowStep(), 8);
  EXPECT_EQ(copy.GetGrowMultiplier(), 2);
  EXPECT_EQ(copy.GetCapacity(), 16);  // a multiple of the copied grow step 16
  EXPECT_EQ(copy.GetGrowStep(), 16);
  for (std::int64_t i = 0; i < 9; ++i) EXPECT_EQ(copy[i], i * i);

  CGrowArray<std::int64_t> smaller(3);
  smaller[0] = 7;
  copy.Assign(smaller);  // from a smaller array: the capacity stays
  EXPECT_EQ(copy.GetSize(), 3);
  EXPECT_EQ(copy.GetCapacity(), 16);
  EXPECT_EQ(copy[0], 7);
  // The step comes from the source, although the block of 16 stays.
  EXPECT_EQ(copy.GetGrowStep(), 1);

  const std::int64_t* data = copy.GetData();
  copy.Assign(copy);  // from itself: nothing changes
  EXPECT_EQ(copy.GetData(), data);
  EXPECT_EQ(copy.GetSize(), 3);

  CGrowArray<std::int64_t> empty;
  copy.Assign(empty);
  EXPECT_EQ(copy.GetData(), nullptr);
  EXPECT_EQ(copy.GetCapacity(), 0);
}

TEST(GrowArrayTest, ReserveAppendAndAppendArray) {
  CGrowArray<std::int32_t> array;
  array.SetGrowStep(4);
  array.SetGrowMultiplier(2);
  array.Append(1);
  array.Append(2);
  // Reserve takes a total, not an addition: 5 exceeds the capacity of 4 and rounds up to 8, while
  // the size stays at 2.
  array.Reserve(5);
  EXPECT_EQ(array.GetSize(), 2);
  EXPECT_EQ(array.GetCapacity(), 8);
  EXPECT_EQ(array.GetGrowStep(), 8);
  EXPECT_EQ(array[1], 2);
  array.Reserve(3);  // already enough room
  EXPECT_EQ(array.GetCapacity(), 8);

  CGrowArray<std::int32_t> other(3, 9);
  array.AppendArray(other);
  ASSERT_EQ(array.GetSize(), 5);
  EXPECT_EQ(array[2], 9);
  EXPECT_EQ(array[4], 9);
  // Ten elements do not fit in 8, so the block is replaced during the call. Source and target are
  // the same array, so the five old elements must be read from storage that is still valid.
  array.AppendArray(array);  // appending to itself doubles the contents
  ASSERT_EQ(array.GetSize(), 10);
  EXPECT_EQ(array.GetCapacity(), 16);
  const std::int32_t expected[] = {1, 2, 9, 9, 9, 1, 2, 9, 9, 9};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(array[i], expected[i]);
  array.Append(array[0]);  // an element of the array itself
  EXPECT_EQ(array[10], 1);

  CGrowArray<std::int32_t> none;
  CGrowArray<std::int32_t> alsoNone;
  none.AppendArray(alsoNone);
  EXPECT_EQ(none.GetData(), nullptr);
}

TEST(GrowArrayTest, CountingAndFillConstructors) {
  CGrowArray<double> filled(4, 2.5);
  EXPECT_EQ(filled.GetSize(), 4);
  EXPECT_EQ(filled.GetCapacity(), 4);
  EXPECT_EQ(filled.GetGrowStep(), 1);
  for (double v : filled) EXPECT_EQ(v, 2.5);
  CGrowArray<std::uint8_t> none(0);
  EXPECT_EQ(none.GetData(), nullptr);
  CGrowArray<std::uint8_t> negative(-4);
  EXPECT_EQ(negative.GetSize(), 0);
}

struct Pair {
  double x;
  double y;
};

TEST(GrowArrayTest, AlignedArrayDataIsAlignedAfterEveryReallocation) {
  CAlignedArray<std::int32_t> array;
  EXPECT_EQ(array.GetData(), nullptr);
  // The sizes run 1, 14, 27 and so on up to 196. Each round reads back the earlier elements before
  // writing new ones, so a growth that loses or shifts elements shows up.
  for (std::int64_t size = 1; size <= 200; size += 13) {
    const std::int64_t previous = array.GetSize();
    array.SetSize(size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.GetData()) % 32, 0u) << size;
    for (std::int64_t i = 0; i < previous; ++i) EXPECT_EQ(array[i], static_cast<std::int32_t>(i)) << size;
    for (std::int64_t i = previous; i < size; ++i) array[i] = static_cast<std::int32_t>(i);
  }
  CAlignedArray<double> copy(3, 1.5);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy.GetData()) % 32, 0u);
  CAlignedArray<double> other(copy);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(other.GetData()) % 32, 0u);
  EXPECT_EQ(other[2], 1.5);
  other.SetSize(0);
  EXPECT_EQ(other.GetData(), nullptr);
}

TEST(GrowArrayTest, AttachedBufferSurvivesAndGrowingMakesAPrivateCopy) {
  // The buffer is on the stack, so an array must not free it, and it is declared outside the inner
  // block to outlive the array.
  Pair buffer[3] = {{1, 2}, {3, 4}, {5, 6}};
  {
    CAttachableArray<Pair> array;
    array.SetGrowStep(4);
    array.Attach(buffer, 3);
    EXPECT_TRUE(array.IsBorrowed());
    EXPECT_EQ(array.GetData(), buffer);
    array.SetSize(5);  // grows: a private copy
    EXPECT_FALSE(array.IsBorrowed());
    EXPECT_NE(array.GetData(), buffer);
    EXPECT_EQ(array.GetCapacity(), 8);
    EXPECT_EQ(array[2].x, 5);
    array[0].x = 100;
    EXPECT_EQ(buffer[0].x, 1);

    array.Attach(buffer, 3);  // the private copy is released, the buffer used again
    array.SetCapacity(3, true);  // equal capacity with borrowed storage still copies
    EXPECT_NE(array.GetData(), buffer);
    EXPECT_EQ(array[1].y, 4);

    array.Attach(buffer, 2);
    // Size 0 on borrowed storage only forgets the pointer and the borrowed state.
    array.SetSize(0);
    EXPECT_EQ(array.GetData(), nullptr);
    EXPECT_FALSE(array.IsBorrowed());
    array.Attach(buffer, 3);
  }  // destroyed while borrowing: the buffer is left alone
  EXPECT_EQ(buffer[2].y, 6);
}

TEST(GrowArrayDeathTest, OverflowingSizesStopTheProcess) {
  // This style runs each statement in a child process started afresh from the test binary, so the
  // exit ends only that child and the parent checks its code.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The byte count of the elements does not fit in 64 bits.
  EXPECT_EXIT(
      {
        CGrowArray<std::int64_t> array;
        array.SetSize(std::numeric_limits<std::int64_t>::max() / 4);
      },
      ::testing::ExitedWithCode(1), "");
  // Rounding the count up to the grow step does not fit.
  EXPECT_EXIT(
      {
        CGrowArray<std::uint8_t> array;
        array.SetGrowStep(32);
        array.SetSize(std::numeric_limits<std::int64_t>::max());
      },
      ::testing::ExitedWithCode(1), "");
  // The count itself fits, but 2^63 - 9 elements of 4 bytes come to 2^65 - 36 bytes, more than 64
  // bits can hold.
  EXPECT_EXIT(
      {
        CAlignedArray<std::int32_t> array;
        array.SetSize(std::numeric_limits<std::int64_t>::max() - 8);
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
