// The merge of two masks into one (the complement of either), beside the complement of one.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_fixture.h"
#include "zor/buffers.h"
#include "zor/imaging.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class MaskMergeTest : public zkeltest::BufferTest {};

// The last sample tells the rule apart from a bitwise one: 10 and 20 give 235, which is 255 less
// the greater value, while the complement of their bitwise or (30) would be 225.
TEST_F(MaskMergeTest, TwoMasksGiveWhatTheComplementGivesForOne) {
  const zor::ZorId a = Make(4, 1, zor::kTypeUnsigned8);
  const zor::ZorId b = Make(4, 1, zor::kTypeUnsigned8);
  const zor::ZorId empty = Make(4, 1, zor::kTypeUnsigned8);
  const zor::ZorId d = Make(4, 1, zor::kTypeUnsigned8);
  Put(a, Bytes{0, 255, 0, 10});
  Put(b, Bytes{0, 0, 255, 20});
  Put(empty, Bytes{0, 0, 0, 0});
  // The operands are doubles, so buffer identifiers are converted before they are passed.
  EXPECT_EQ(zor::im::Arithmetic(static_cast<double>(a), static_cast<double>(b), d, zor::im::kComplementOfEither), 1);
  EXPECT_EQ(Get<std::uint8_t>(d), (Bytes{255, 0, 0, 235}));
  EXPECT_EQ(zor::im::Arithmetic(static_cast<double>(a), static_cast<double>(empty), d, zor::im::kComplementOfEither),
            1);
  // The result is copied out here because the next call writes to the same destination. Both calls
  // should give 255, 0, 255, 245.
  const Bytes withEmpty = Get<std::uint8_t>(d);
  EXPECT_EQ(zor::im::Arithmetic(static_cast<double>(a), 0.0, d, zor::im::kComplement), 1);
  EXPECT_EQ(Get<std::uint8_t>(d), withEmpty) << "an empty second mask changes nothing";
  EXPECT_EQ(zor::im::Arithmetic(static_cast<double>(a), 12345.0, d, zor::im::kComplementOfEither), 0)
      << "the second operand is a buffer";
}

}  // namespace
