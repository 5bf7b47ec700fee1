// The vector form of the single-precision projection, written once over a lane-traits type: the
// SSE2 and AVX2 units instantiate it with their own traits and compile flags. The traits give the
// lane count, the loads, the projection of a vector (and of one value, for the tail, in the same
// order of operations), the store of a vector's integers as 64-bit values, and whether a block
// with some excluded segments is written whole or segment by segment. A block whose segments are
// all excluded is skipped either way. The kernel uses raw pointers and intrinsics only, so that
// nothing shared with other units is compiled with the vector flags.
#pragma once

#include <cstdint>

#include "find/segment_projection.h"

namespace segment_projection::detail {

// The lanes of the block from segment i on whose excluded byte is set, one bit per lane.
template <typename L>
inline std::uint32_t ExcludedLanes(const std::uint8_t* excluded, std::int64_t i) noexcept {
  std::uint32_t lanes = 0;
  for (std::int64_t j = 0; j < L::kLanes; ++j) {
    if (excluded[i + j] != 0) lanes |= 1u << j;
  }
  return lanes;
}

template <typename L>
inline void ProjectBlocks(const CEndPoints<float>& in, const std::uint8_t* excluded, std::int64_t count,
                          const CFloatCoefficients& k, const CProjected& out) noexcept {
  using V = typename L::Vector;
  constexpr std::int64_t n = L::kLanes;
  constexpr std::uint32_t kAllLanes = (1u << n) - 1u;
  const V au = L::Set1(k.au);
  const V bu = L::Set1(k.bu);
  const V cu = L::Set1(k.cu);
  const V av = L::Set1(k.av);
  const V bv = L::Set1(k.bv);
  const V cv = L::Set1(k.cv);
  std::int64_t i = 0;
  for (; i + n <= count; i += n) {
    const std::uint32_t lanes = ExcludedLanes<L>(excluded, i);
    if (lanes == kAllLanes) continue;
    const V x1 = L::Load(in.x1 + i);
    const V y1 = L::Load(in.y1 + i);
    const V x2 = L::Load(in.x2 + i);
    const V y2 = L::Load(in.y2 + i);
    const bool bySegment = lanes != 0 && !L::kWritesExcludedLanes;
    alignas(32) std::int64_t block[4][n];
    std::int64_t* targets[4] = {out.u1 + i, out.u2 + i, out.v1 + i, out.v2 + i};
    std::int64_t* dest[4];
    for (int r = 0; r < 4; ++r) dest[r] = bySegment ? block[r] : targets[r];
    L::Store(dest[0], L::Project(au, bu, cu, x1, y1));
    L::Store(dest[1], L::Project(au, bu, cu, x2, y2));
    L::Store(dest[2], L::Project(av, bv, cv, x1, y1));
    L::Store(dest[3], L::Project(av, bv, cv, x2, y2));
    if (bySegment) {
      // Excluded segments keep what their elements held.
      for (std::int64_t j = 0; j < n; ++j) {
        if (excluded[i + j] != 0) continue;
        for (int r = 0; r < 4; ++r) targets[r][j] = block[r][j];
      }
    }
  }
  for (; i < count; ++i) {
    if (excluded[i] != 0) continue;
    out.u1[i] = L::ProjectOne(k.au, k.bu, k.cu, in.x1[i], in.y1[i]);
    out.u2[i] = L::ProjectOne(k.au, k.bu, k.cu, in.x2[i], in.y2[i]);
    out.v1[i] = L::ProjectOne(k.av, k.bv, k.cv, in.x1[i], in.y1[i]);
    out.v2[i] = L::ProjectOne(k.av, k.bv, k.cv, in.x2[i], in.y2[i]);
  }
}

}  // namespace segment_projection::detail
