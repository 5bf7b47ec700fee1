// The vector row kernel of the local-maximum scan, written once over a lane-traits type: the SSE2
// and AVX2 units instantiate it with their own traits and compile flags. Cells are compared as
// signed 16-bit values after flipping their top bit, which orders them as unsigned values. The
// kernel uses raw pointers and intrinsics only, so that nothing shared with other units is
// compiled with the vector flags.
#pragma once

#include <cstdint>

namespace accumulator_scan_detail {

// The peak bits of the lanes of the block whose first centre cell is column x of the middle row:
// two bits per lane (the byte mask of the 16-bit lanes); 0 when the block's centre cells are all 0.
template <typename L>
inline std::uint32_t FindPeakLanes(const std::uint16_t* up, const std::uint16_t* mid, const std::uint16_t* down,
                                   std::int64_t x) noexcept {
  using V = typename L::Vector;
  // No test of the centre for 0 first: a cell of 0 is below no neighbour and so never a peak, and
  // in the vote images blocks of 0 and others alternate too irregularly for a branch to pay.
  const V c = L::Flip(L::Load(mid + x));
  const V left = L::And(L::And(L::Greater(c, L::Flip(L::Load(up + x - 1))), L::Greater(c, L::Flip(L::Load(mid + x - 1)))),
                        L::And(L::Greater(c, L::Flip(L::Load(down + x - 1))), L::Greater(c, L::Flip(L::Load(down + x)))));
  const V right = L::Or(L::Or(L::Greater(L::Flip(L::Load(up + x)), c), L::Greater(L::Flip(L::Load(up + x + 1)), c)),
                        L::Or(L::Greater(L::Flip(L::Load(mid + x + 1)), c), L::Greater(L::Flip(L::Load(down + x + 1)), c)));
  return L::ByteMask(L::AndNot(right, left));
}

// Blocks of L::kLanes centre cells from column 1 on while the block and its right neighbours lie in
// the row; their peaks go to xs in ascending order. Answers their number.
template <typename L>
inline std::int64_t FindRowPeaks(const std::uint16_t* up, const std::uint16_t* mid, const std::uint16_t* down,
                                 std::int64_t width, std::int64_t* xs, std::int64_t* nextX) noexcept {
  std::int64_t count = 0;
  std::int64_t x = 1;
  for (; x + L::kLanes <= width - 1; x += L::kLanes) {
    std::uint32_t bits = FindPeakLanes<L>(up, mid, down, x);
    while (bits != 0) {
      const int lane = __builtin_ctz(bits) >> 1;
      bits &= ~(3u << (2 * lane));
      xs[count++] = x + lane;
    }
  }
  *nextX = x;
  return count;
}

}  // namespace accumulator_scan_detail
