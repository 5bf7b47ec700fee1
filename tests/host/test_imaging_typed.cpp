// The typed paths of the image operations against the generic path in doubles: random images of
// every integer pixel type (children with a wider pitch, one band or three, operands in place),
// random sizes and parameters; every destination sample and every answer must be the same.
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_fixture.h"
#include "zor/buffers.h"
#include "zor/imaging.h"

namespace {

using zor::ZorId;
using zor::ZorInt64;

constexpr ZorInt64 kIntegerTypes[] = {zor::kTypeUnsigned8,  zor::kTypeSigned8,  zor::kTypeUnsigned16,
                                      zor::kTypeSigned16,   zor::kTypeUnsigned32, zor::kTypeSigned32};

class TypedImagingTest : public zkeltest::BufferTest {
 protected:
  void TearDown() override {
    zor::testing::UseTypedImagePaths(true);
    BufferTest::TearDown();
  }

  ZorInt64 AnyType() { return kIntegerTypes[Pick(0, 5)]; }
  ZorInt64 Pick(ZorInt64 low, ZorInt64 high) { return std::uniform_int_distribution<ZorInt64>(low, high)(random_); }

  // An image of random samples over the whole range of its type: a buffer of its own, or a child
  // of a wider parent (its rows then lie apart by more than its width).
  ZorId RandomImage(ZorInt64 sizeX, ZorInt64 sizeY, ZorInt64 type, ZorInt64 bands) {
    ZorId image = 0;
    if (Pick(0, 1) == 0) {
      image = Make(sizeX, sizeY, type, bands);
    } else {
      const ZorId parent = Make(sizeX + Pick(1, 9), sizeY + Pick(0, 5), type, bands);
      image = Own(zor::AllocateRegionChild(parent, Pick(0, 1), 0, sizeX, sizeY));
    }
    Randomize(image);
    return image;
  }
  void Randomize(ZorId image) {
    std::vector<unsigned char> bytes(zor::BufferDataSize(image));
    // Mostly small values, so that sums and shifts land inside a range as often as they saturate.
    const bool small = Pick(0, 2) != 0;
    for (auto& b : bytes) b = static_cast<unsigned char>(small && Pick(0, 3) != 0 ? Pick(0, 3) : Pick(0, 255));
    ASSERT_TRUE(zor::PutBuffer(image, bytes.data(), bytes.size()));
  }
  static std::vector<unsigned char> Samples(ZorId image) {
    std::vector<unsigned char> bytes(zor::BufferDataSize(image));
    EXPECT_TRUE(zor::GetBuffer(image, bytes.data(), bytes.size()));
    return bytes;
  }

  // Runs the operation on the destination as it is now with the typed paths and then, from the
  // same start, with the generic path alone; the answers and the destinations must agree.
  void ExpectSameOnBothPaths(ZorId destination, const std::function<ZorInt64()>& operation, const std::string& what) {
    const std::vector<unsigned char> start = Samples(destination);
    zor::testing::UseTypedImagePaths(true);
    const ZorInt64 typedAnswer = operation();
    const std::vector<unsigned char> typed = Samples(destination);
    ASSERT_TRUE(zor::PutBuffer(destination, start.data(), start.size()));
    zor::testing::UseTypedImagePaths(false);
    const ZorInt64 genericAnswer = operation();
    zor::testing::UseTypedImagePaths(true);
    EXPECT_EQ(typedAnswer, genericAnswer) << what;
    EXPECT_EQ(typed, Samples(destination)) << what;
  }

  std::mt19937_64 random_{20261228};
};

constexpr int kTrials = 400;

TEST_F(TypedImagingTest, AdditionAndSubtractionOfTwoImagesOrAConstant) {
  for (int trial = 0; trial < kTrials; ++trial) {
    const ZorInt64 w = Pick(1, 40), h = Pick(1, 12), bands = Pick(0, 3) == 0 ? 3 : 1;
    const ZorInt64 sourceType = AnyType();
    const ZorId a = RandomImage(w + Pick(0, 2), h, sourceType, Pick(0, 1) == 0 ? bands : 1);
    // The second operand mostly of the first one's type (the typed path), now and then another.
    const ZorId b = RandomImage(w, h + Pick(0, 2), Pick(0, 4) == 0 ? AnyType() : sourceType, bands);
    const ZorInt64 op = Pick(0, 1) == 0 ? zor::im::kAdd : zor::im::kSubtract;
    const ZorInt64 form = Pick(0, 3);  // 0 and 1: two images, into a third or in place; 2 and 3: a constant
    double constant = static_cast<double>(Pick(-(ZorInt64{1} << 33), ZorInt64{1} << 33));
    if (Pick(0, 3) == 0) constant = static_cast<double>(Pick(-300, 300));
    if (Pick(0, 9) == 0) constant += 0.5;            // not an integer: the generic path
    if (Pick(0, 19) == 0) constant = 1.0e15;         // beyond the exact range: the generic path
    const ZorId into = form == 1 ? b : RandomImage(w + Pick(-1, 1) + 1, h, AnyType(), bands);
    const std::string what = "trial " + std::to_string(trial) + ", form " + std::to_string(form);
    if (form < 2) {
      ExpectSameOnBothPaths(into, [&] { return zor::im::Arithmetic(double(a), double(b), into, op); }, what);
    } else {
      const ZorInt64 withConstant = op | zor::im::kConstantOperand;
      const ZorId target = form == 3 ? a : into;
      ExpectSameOnBothPaths(target, [&] { return zor::im::Arithmetic(double(a), constant, target, withConstant); }, what);
    }
  }
}

TEST_F(TypedImagingTest, ShiftedCopiesLeftAndRight) {
  for (int trial = 0; trial < kTrials; ++trial) {
    const ZorInt64 w = Pick(1, 40), h = Pick(1, 12), bands = Pick(0, 3) == 0 ? 3 : 1;
    const ZorId source = RandomImage(w, h, AnyType(), bands);
    const ZorInt64 n = Pick(0, 4) == 0 ? Pick(-1100, 1100) : Pick(-40, 40);
    const ZorId destination = Pick(0, 3) == 0 ? source : RandomImage(w + Pick(-1, 2) + 1, h + Pick(0, 1), AnyType(), bands);
    ExpectSameOnBothPaths(destination, [&] { return zor::im::ShiftedCopy(source, destination, n); },
                          "trial " + std::to_string(trial) + ", n " + std::to_string(n));
  }
}

TEST_F(TypedImagingTest, ClippingAboveAndBelowALimit) {
  for (int trial = 0; trial < kTrials; ++trial) {
    const ZorInt64 w = Pick(1, 40), h = Pick(1, 12), bands = Pick(0, 3) == 0 ? 3 : 1;
    const ZorId source = RandomImage(w, h, AnyType(), bands);
    const ZorId destination = Pick(0, 3) == 0 ? source : RandomImage(w + Pick(-1, 2) + 1, h, AnyType(), bands);
    const ZorInt64 condition = Pick(0, 1) == 0 ? zor::im::kClipAbove : zor::im::kClipBelow;
    const double limits[] = {0.0, 0.5, -1.0, 200.0, 70000.5, -3.0e9, 5.0e9};
    const double values[] = {0.0, 1.0, -7.5, 2.5, 255.0, 1.0e12, -1.0e12, std::nan("")};
    const double limit = limits[Pick(0, 6)];
    const double value = values[Pick(0, 7)];
    ExpectSameOnBothPaths(
        destination,
        [&] { return zor::im::ClipConditional(source, destination, condition, limit, 0.0, value, 0.0); },
        "trial " + std::to_string(trial) + ", limit " + std::to_string(limit) + ", value " + std::to_string(value));
  }
}

TEST_F(TypedImagingTest, CopiesWithAndWithoutAnOffset) {
  for (int trial = 0; trial < kTrials; ++trial) {
    const ZorInt64 w = Pick(1, 40), h = Pick(1, 12);
    const ZorId source = RandomImage(w, h, AnyType(), Pick(0, 3) == 0 ? 3 : 1);
    const ZorId destination = RandomImage(Pick(1, 40), Pick(1, 12), AnyType(), Pick(0, 3) == 0 ? 3 : 1);
    const ZorInt64 dx = Pick(-10, 10), dy = Pick(-5, 5);
    const std::string what = "trial " + std::to_string(trial);
    if (Pick(0, 1) == 0) {
      ExpectSameOnBothPaths(destination, [&] { return ZorInt64{zor::CopyBuffer(source, destination)}; }, what);
    } else {
      ExpectSameOnBothPaths(destination, [&] { return ZorInt64{zor::CopyBufferAt(source, destination, dx, dy)}; }, what);
    }
  }
}

TEST_F(TypedImagingTest, NearestAndReplicatingResizes) {
  for (int trial = 0; trial < kTrials; ++trial) {
    const ZorId source = RandomImage(Pick(1, 30), Pick(1, 12), AnyType(), Pick(0, 3) == 0 ? 3 : 1);
    const ZorId destination = RandomImage(Pick(1, 40), Pick(1, 16), AnyType(), Pick(0, 3) == 0 ? 3 : 1);
    const double fx = 0.2 + 0.01 * static_cast<double>(Pick(0, 300));
    const double fy = 0.2 + 0.01 * static_cast<double>(Pick(0, 300));
    const ZorInt64 mode = Pick(0, 1) == 0 ? zor::im::kResizeNearest : zor::im::kResizeReplicate;
    ExpectSameOnBothPaths(destination, [&] { return zor::im::Resize(source, destination, fx, fy, mode); },
                          "trial " + std::to_string(trial));
  }
}

TEST_F(TypedImagingTest, TheLargestSample) {
  const ZorId result = zor::im::AllocateResult(zor::kDefaultSystem, 1, zor::im::kResultStatistics, 0);
  ASSERT_NE(result, 0);
  for (int trial = 0; trial < kTrials; ++trial) {
    const ZorId source = RandomImage(Pick(1, 40), Pick(1, 12), AnyType(), Pick(0, 3) == 0 ? 3 : 1);
    ZorInt64 largest[2] = {-1, -1};
    for (const bool typed : {true, false}) {
      zor::testing::UseTypedImagePaths(typed);
      ASSERT_EQ(zor::im::ComputeStatistics(source, result, zor::im::kStatisticMaximum, 0, 0), 1);
      ASSERT_EQ(zor::im::GetResult(result, zor::im::kResultMaximum, &largest[typed ? 0 : 1]), 1);
    }
    EXPECT_EQ(largest[0], largest[1]) << "trial " << trial;
  }
  zor::testing::UseTypedImagePaths(true);
  zor::im::FreeResult(result);
}

}  // namespace
