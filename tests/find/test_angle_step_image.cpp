// The rows of an angle step's vote image: the vector form against the scalar form on rows of
// every length around the vector widths, with cells at the extremes of 32 bits, around the
// shift and around 65535; and the vote image of a view as the vote buffers would make it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "find/angle_step_image.h"
#include "find/angle_step_voting.h"
#include "support/code_paths.h"

namespace {

std::vector<std::int32_t> Cells(std::int64_t n, std::int32_t shift, std::mt19937& random) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const auto upTo = [&](std::int64_t v) { return static_cast<std::int32_t>(std::min<std::int64_t>(v, kMax)); };
  const std::int32_t special[] = {kMin, kMin + 1, -1, 0, 1, 65535, 65536, kMax, kMax - 1, upTo(shift - 1), shift,
                                  upTo(shift + 1LL), upTo(shift + 65535LL), upTo(shift + 65536LL)};
  std::uniform_int_distribution<std::int64_t> pick(0, 2 * static_cast<std::int64_t>(std::size(special)) - 1);
  std::uniform_int_distribution<std::int32_t> any(kMin, kMax);
  std::uniform_int_distribution<std::int32_t> near(-70000, upTo(shift + 140000LL));
  std::vector<std::int32_t> cells(static_cast<std::size_t>(n));
  for (auto& c : cells) {
    const std::int64_t k = pick(random);
    c = k < static_cast<std::int64_t>(std::size(special)) ? special[k] : (k % 2 == 0 ? any(random) : near(random));
  }
  return cells;
}

TEST(AngleStepImage, VectorRowsEqualScalarRows) {
  if (!zkeltest::ProcessorRuns(CCodePath::kAvx2)) GTEST_SKIP() << "the processor has no Avx2";
  std::mt19937 random(7);
  for (const std::int32_t shift : {0, 1, 1000, 65535, 3 * 32768, std::numeric_limits<std::int32_t>::max() - 65535}) {
    for (std::int64_t n = 0; n <= 67; ++n) {
      const std::vector<std::int32_t> cells = Cells(n, shift, random);
      std::vector<std::uint16_t> scalar(static_cast<std::size_t>(n) + 1, 7);
      std::vector<std::uint16_t> vector(static_cast<std::size_t>(n) + 1, 7);
      ShiftedRowCountsScalar(cells.data(), scalar.data(), n, shift);
      ShiftedRowCountsAvx2(cells.data(), vector.data(), n, shift);
      EXPECT_EQ(vector, scalar) << shift << " " << n;
      EXPECT_EQ(vector[static_cast<std::size_t>(n)], 7) << "written past the row";
      for (const std::int32_t m : {std::numeric_limits<std::int32_t>::min(), 0, 70000}) {
        EXPECT_EQ(LargestRowCellAvx2(cells.data(), n, m), LargestRowCellScalar(cells.data(), n, m)) << n;
        // The one-pass copy with its largest cell: the copy with shift 0 and the largest cell.
        std::vector<std::uint16_t> copied(static_cast<std::size_t>(n) + 1, 7);
        std::vector<std::uint16_t> copiedVector(static_cast<std::size_t>(n) + 1, 7);
        std::vector<std::uint16_t> shiftless(static_cast<std::size_t>(n) + 1, 7);
        ShiftedRowCountsScalar(cells.data(), shiftless.data(), n, 0);
        const std::int32_t largest = LargestRowCellScalar(cells.data(), n, m);
        EXPECT_EQ(CountedRowLargestScalar(cells.data(), copied.data(), n, m), largest) << n;
        EXPECT_EQ(CountedRowLargestAvx2(cells.data(), copiedVector.data(), n, m), largest) << n;
        EXPECT_EQ(copied, shiftless) << n;
        EXPECT_EQ(copiedVector, shiftless) << n;
      }
    }
  }
}

// Cleared at m = 0, a saturating copy below 65536, less the count shift above it.
// The one-pass form against the largest count and the vote image made apart, for the view of each
// stage of VoteImageOfAView's cells.
void ExpectOnePassImage(const std::vector<std::int32_t>& cells, std::int64_t width, bool voted) {
  const CImageView<const std::int32_t> view(cells.data(), width, 3, width);
  std::vector<std::uint16_t> apart(cells.size(), 9);
  std::vector<std::uint16_t> once(cells.size(), 9);
  const std::int64_t m = voted ? LargestVoteCount(view) : 0;
  const std::int64_t shift = PrepareStepVoteImage(view, m, CImageView<std::uint16_t>(apart.data(), width, 3, width));
  std::int64_t largest = -1;
  EXPECT_EQ(PrepareStepVoteImageOnce(view, voted, CImageView<std::uint16_t>(once.data(), width, 3, width), largest),
            shift);
  EXPECT_EQ(largest, m);
  EXPECT_EQ(once, apart);
}

TEST(AngleStepImage, VoteImageOfAView) {
  constexpr std::int64_t kWidth = 21;
  std::vector<std::int32_t> cells(kWidth * 3, 0);
  std::vector<std::uint16_t> votes(kWidth * 3, 9);
  const CImageView<const std::int32_t> view(cells.data(), kWidth, 3, kWidth);
  const CImageView<std::uint16_t> out(votes.data(), kWidth, 3, kWidth);
  EXPECT_EQ(LargestVoteCount(view), 0);
  ExpectOnePassImage(cells, kWidth, true);
  EXPECT_EQ(PrepareStepVoteImage(view, 0, out), 0);
  EXPECT_EQ(votes, std::vector<std::uint16_t>(kWidth * 3, 0));
  cells[0] = -5;
  cells[kWidth + 20] = 40000;
  EXPECT_EQ(LargestVoteCount(view), 40000);
  ExpectOnePassImage(cells, kWidth, true);
  ExpectOnePassImage(cells, kWidth, false);  // nothing voted: cleared whatever the cells
  EXPECT_EQ(PrepareStepVoteImage(view, 40000, out), 0);
  EXPECT_EQ(votes[0], 0);
  EXPECT_EQ(votes[kWidth + 20], 40000);
  cells[2 * kWidth + 3] = 100000;
  cells[5] = 34465;
  cells[6] = 34464;
  EXPECT_EQ(LargestVoteCount(view), 100000);
  ExpectOnePassImage(cells, kWidth, true);
  EXPECT_EQ(PrepareStepVoteImage(view, 100000, out), 100000 - 65535);
  EXPECT_EQ(votes[2 * kWidth + 3], 65535);
  EXPECT_EQ(votes[kWidth + 20], 40000 - 34465);
  EXPECT_EQ(votes[5], 0);
  EXPECT_EQ(votes[6], 0);
  EXPECT_EQ(votes[0], 0);
}

}  // namespace
