// The image-processing calls that build model masks: the complement and the both-full merge of
// the arithmetic, the conditional clipping and the difference count; and the log of freed
// identifiers.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_fixture.h"
#include "zor/buffers.h"
#include "zor/imaging.h"
#include "zor/objects.h"
#include "zor/testing.h"

namespace {

using zor::ZorId;
using zor::ZorInt64;
using Bytes = std::vector<std::uint8_t>;

class MaskOperationsTest : public zkeltest::BufferTest {
 protected:
  // The buffer holds 4 x 1 samples, so callers pass exactly four values.
  ZorId Bytes4(const Bytes& values) {
    const ZorId id = Make(4, 1, zor::kTypeUnsigned8);
    Put(id, values);
    return id;
  }
  // The difference count of two buffers, or -1 when a call refuses.
  static ZorInt64 Count(ZorId a, ZorId b) {
    // Each count uses a result object of its own, so no count can carry over from an earlier
    // comparison.
    const ZorId result = zor::im::AllocateResult(zor::kDefaultSystem, 1, zor::im::kResultDifferenceCount, 0);
    if (result == 0) return -1;
    ZorInt64 count = 0;
    // The count is read only if the comparison succeeded. A refusal in either call leaves ok false
    // and gives -1, which keeps it apart from a true count of 0.
    const bool ok = zor::im::CountDifferences(a, b, result) == 1 &&
                    zor::im::GetResult(result, zor::im::kResultCount, &count) == 1;
    // Freed before the return, so that a refused comparison does not leave the result object
    // behind.
    EXPECT_EQ(zor::im::FreeResult(result), 1);
    return ok ? count : -1;
  }
};

// All calls write to the same destination d, so each result is checked before the next call
// replaces it. The sources a and b are never written.
TEST_F(MaskOperationsTest, ComplementBothFullAndConditionalClipping) {
  const ZorId a = Bytes4({0, 1, 254, 255});
  const ZorId b = Bytes4({255, 255, 255, 0});
  const ZorId d = Make(4, 1, zor::kTypeUnsigned8);

  EXPECT_EQ(zor::im::Arithmetic(static_cast<double>(a), 0.0, d, zor::im::kComplement), 1) << "second not read";
  EXPECT_EQ(Get<std::uint8_t>(d), (Bytes{255, 254, 1, 0}));
  const ZorId full = Bytes4({255, 255, 255, 255});
  EXPECT_EQ(zor::im::Arithmetic(static_cast<double>(full), static_cast<double>(b), d, zor::im::kBothFull), 1);
  EXPECT_EQ(Get<std::uint8_t>(d), (Bytes{255, 255, 255, 0}));
  // Only 255 counts as full. The third pair, 254 and 255, gives 0, where a bitwise and would give
  // 254; the last pair fails because its second sample is 0.
  EXPECT_EQ(zor::im::Arithmetic(static_cast<double>(a), static_cast<double>(b), d, zor::im::kBothFull), 1);
  EXPECT_EQ(Get<std::uint8_t>(d), (Bytes{0, 0, 0, 0}));

  struct Case {
    const char* name;
    ZorInt64 condition;
    double bound;
    double value;
    Bytes expected;
  };
  // Both comparisons are strict: a sample equal to the bound keeps its value. Above 1 leaves the 1
  // alone and replaces 254 and 255 by 7; below 254 leaves the 254 alone and replaces 0 and 1 by 9.
  const Case cases[] = {
      {"above 0 to 255", zor::im::kClipAbove, 0.0, 255.0, {0, 255, 255, 255}},
      {"above 1 to 7", zor::im::kClipAbove, 1.0, 7.0, {0, 1, 7, 7}},
      {"below 254 to 9", zor::im::kClipBelow, 254.0, 9.0, {9, 9, 254, 255}},
  };
  for (const Case& c : cases) {
    // The source is a in every case, so no case builds on the result of the one before.
    EXPECT_EQ(zor::im::ClipConditional(a, d, c.condition, c.bound, 0.0, c.value, 0.0), 1) << c.name;
    EXPECT_EQ(Get<std::uint8_t>(d), c.expected) << c.name;
  }

  // Refusals leave the destination as it was.
  Put(d, Bytes{1, 2, 3, 4});
  EXPECT_EQ(zor::im::ClipConditional(a, d, 4, 0.0, 0.0, 255.0, 0.0), 0) << "unknown condition";
  EXPECT_EQ(zor::im::ClipConditional(123456, d, zor::im::kClipAbove, 0.0, 0.0, 255.0, 0.0), 0) << "not a buffer";
  EXPECT_EQ(zor::im::Arithmetic(123456.0, 0.0, d, zor::im::kComplement), 0);
  EXPECT_EQ(Get<std::uint8_t>(d), (Bytes{1, 2, 3, 4}));
}

TEST_F(MaskOperationsTest, DifferenceCountCountsSamplesAndDifferentShapesDifferEverywhere) {
  const ZorId a = Bytes4({1, 2, 3, 4});
  EXPECT_EQ(Count(a, Bytes4({1, 2, 3, 4})), 0);
  EXPECT_EQ(Count(a, Bytes4({1, 0, 3, 0})), 2);
  const ZorId signedCopy = Make(4, 1, zor::kTypeSigned8);
  Put(signedCopy, std::vector<std::int8_t>{1, 2, 3, 4});
  EXPECT_EQ(Count(a, signedCopy), 0) << "values are compared, not pixel types";
  // When the shapes differ, the answer is the full sample count of the larger buffer, whatever the
  // samples hold: 4 x 2 = 8 here, and 4 x 1 in 3 bands = 12 below.
  EXPECT_EQ(Count(a, Make(4, 2, zor::kTypeUnsigned8)), 8) << "different sizes";
  EXPECT_EQ(Count(a, Make(4, 1, zor::kTypeUnsigned8, 3)), 12) << "different band counts";
  EXPECT_EQ(Count(a, 123456), -1) << "not a buffer";

  EXPECT_EQ(zor::im::AllocateResult(zor::kDefaultSystem, 1, 0x40000, 0), 0) << "unknown kind";
  EXPECT_EQ(zor::im::AllocateResult(123456, 1, zor::im::kResultDifferenceCount, 0), 0) << "unknown system";
  // The arguments of the next call are valid, so its 0 can only come from the forced failure.
  zor::testing::FailNextAllocation();
  EXPECT_EQ(zor::im::AllocateResult(zor::kDefaultSystem, 1, zor::im::kResultDifferenceCount, 0), 0);
  EXPECT_EQ(zor::im::FreeResult(a), 0) << "a buffer is not a result";
  // The refused free must leave the buffer alive, which a non-zero object type shows.
  EXPECT_NE(zor::InquireObjectType(a), 0);
}

// The log records requests in their order, not successes: the second free of the same buffer fails
// and is still listed. The result object was allocated before the log started, but its free comes
// after and counts.
TEST_F(MaskOperationsTest, FreeLogCountsEveryFreeRequest) {
  const ZorId buffer = zor::AllocateBuffer(zor::kDefaultSystem, 2, 2, zor::kTypeUnsigned8, zor::kAttributeImage);
  const ZorId result = zor::im::AllocateResult(zor::kDefaultSystem, 1, zor::im::kResultDifferenceCount, 0);
  zor::FreeBuffer(buffer);
  EXPECT_TRUE(zor::testing::TakeFreeLog().empty()) << "nothing is logged before the log starts";

  zor::testing::StartFreeLog();
  const ZorId second = zor::AllocateBuffer(zor::kDefaultSystem, 2, 2, zor::kTypeUnsigned8, zor::kAttributeImage);
  EXPECT_TRUE(zor::FreeBuffer(second));
  EXPECT_FALSE(zor::FreeBuffer(second));
  EXPECT_EQ(zor::im::FreeResult(result), 1);
  EXPECT_EQ(zor::testing::TakeFreeLog(), (std::vector<ZorId>{second, second, result}));
  // Taking the log also empties it.
  EXPECT_TRUE(zor::testing::TakeFreeLog().empty());
}

}  // namespace
