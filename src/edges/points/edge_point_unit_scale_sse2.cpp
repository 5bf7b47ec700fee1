// SSE2 band kernel of the unit-scale edge-point extraction and its magnitude rows.
#include <emmintrin.h>

#include <bit>
#include <cstdint>

#include "edges/points/edge_point_unit_scale_sse2.h"

namespace {

// Magnitudes of eight pixels: dX * dX + dY * dY per pixel (pairwise multiply-add), shifted right
// by 6 as unsigned 32-bit values and saturated to 0 .. 32767.
inline __m128i MagnitudeOfEight(__m128i dx, __m128i dy) {
  const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi16(dx, dy), _mm_unpacklo_epi16(dx, dy));
  const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi16(dx, dy), _mm_unpackhi_epi16(dx, dy));
  return _mm_packs_epi32(_mm_srli_epi32(low, 6), _mm_srli_epi32(high, 6));
}

template <bool kAligned>
inline __m128i LoadDerivatives(const std::int16_t* p) {
  if constexpr (kAligned) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  } else {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
}

// One row: 16 columns per step for the columns 0, step, 2 step, ... below `columns`.
template <bool kAligned>
void MagnitudeRow(const std::int16_t* dx, const std::int16_t* dy, std::uint16_t* magnitude, std::int64_t step,
                  std::int64_t columns) {
  for (std::int64_t x = 0; x < columns; x += step) {
    const __m128i first = MagnitudeOfEight(LoadDerivatives<kAligned>(dx + x), LoadDerivatives<kAligned>(dy + x));
    const __m128i second =
        MagnitudeOfEight(LoadDerivatives<kAligned>(dx + x + 8), LoadDerivatives<kAligned>(dy + x + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(magnitude + x), first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(magnitude + x + 8), second);
  }
}

bool IsAligned16(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15) == 0; }

// The pixels of one band, as its kernel sees them.
struct BandView {
  const UnitScaleBandTask* task = nullptr;
  std::int64_t firstRow = 0;  // image row of band row 0
  std::int64_t rowCount = 0;
  std::int64_t width = 0;
  // Band rows 0 and 1 of a band below another live in storage of the band's own: the band
  // above owns those rows of the magnitude image.
  std::uint16_t* privateRows = nullptr;
  bool alignedDerivatives = false;

  const std::int16_t* DerivativeX(std::int64_t row) const {
    return task->derivativeXPixels + (firstRow + row) * task->derivativeXPitch;
  }
  const std::int16_t* DerivativeY(std::int64_t row) const {
    return task->derivativeYPixels + (firstRow + row) * task->derivativeYPitch;
  }
  std::uint16_t* Magnitude(std::int64_t row) const {
    if (privateRows != nullptr && row < 2) return privateRows + row * width;
    return task->magnitudePixels + (firstRow + row) * task->magnitudePitch;
  }
  std::int64_t MagnitudePitch(std::int64_t row) const {
    return privateRows != nullptr && row < 2 ? width : task->magnitudePitch;
  }
  std::uint8_t* Mask(std::int64_t row) const { return task->maskPixels + (firstRow + row) * task->maskPitch; }
  std::uint8_t* Angle(std::int64_t row) const { return task->anglePixels + (firstRow + row) * task->anglePitch; }

  // Magnitudes of band rows `row` and `row + 1`, every column.
  void ComputeTwoRows(std::int64_t row) const {
    const std::int64_t w16 = width & ~std::int64_t{15};
    const std::int64_t dxPitch = task->derivativeXPitch;
    const std::int64_t dyPitch = task->derivativeYPitch;
    const std::int64_t magnitudePitch = MagnitudePitch(row);
    if (alignedDerivatives) {
      ComputeMagnitudeRowsAlignedSse2(DerivativeX(row), DerivativeY(row), Magnitude(row), 16, w16, dxPitch, dyPitch,
                                      magnitudePitch);
    } else {
      ComputeMagnitudeRowsSse2(DerivativeX(row), DerivativeY(row), Magnitude(row), 16, w16, dxPitch, dyPitch,
                               magnitudePitch);
    }
    ComputeMagnitudeRowsSse2(DerivativeX(row) + width - 16, DerivativeY(row) + width - 16,
                             Magnitude(row) + width - 16, 16, 16, dxPitch, dyPitch, magnitudePitch);
  }

  // Magnitudes of band row `row` alone, every column.
  void ComputeOneRow(std::int64_t row) const {
    const std::int64_t w16 = width & ~std::int64_t{15};
    if (alignedDerivatives) {
      MagnitudeRow<true>(DerivativeX(row), DerivativeY(row), Magnitude(row), 16, w16);
    } else {
      MagnitudeRow<false>(DerivativeX(row), DerivativeY(row), Magnitude(row), 16, w16);
    }
    MagnitudeRow<false>(DerivativeX(row) + width - 16, DerivativeY(row) + width - 16, Magnitude(row) + width - 16,
                        16, 16);
  }
};

inline __m128i Load8(const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The eight-pattern test of eight centre pixels against the rows above and below: in each lane a
// neighbour code (NW 1, N 2, NE 4, E 8, SE 16, S 32, SW 64, W -128, each added when the centre
// is at least that neighbour), and the lane passes when code AND P equals P for a pattern word P.
inline __m128i PatternPass(const std::uint16_t* above, const std::uint16_t* centre, const std::uint16_t* below,
                           std::int64_t x0) {
  const __m128i m = Load8(centre + x0);
  const auto bit = [&m](const std::uint16_t* p, std::int16_t weight) {
    return _mm_andnot_si128(_mm_cmpgt_epi16(Load8(p), m), _mm_set1_epi16(weight));
  };
  __m128i code = bit(above + x0 - 1, 1);
  code = _mm_or_si128(code, bit(above + x0, 2));
  code = _mm_or_si128(code, bit(above + x0 + 1, 4));
  code = _mm_or_si128(code, bit(centre + x0 + 1, 8));
  code = _mm_or_si128(code, bit(below + x0 + 1, 16));
  code = _mm_or_si128(code, bit(below + x0, 32));
  code = _mm_or_si128(code, bit(below + x0 - 1, 64));
  code = _mm_or_si128(code, bit(centre + x0 - 1, -128));
  static constexpr std::int16_t kPatternWords[8] = {-55, -28, 114, 57, -100, 78, 39, -109};
  __m128i pass = _mm_setzero_si128();
  for (std::int16_t word : kPatternWords) {
    const __m128i p = _mm_set1_epi16(word);
    pass = _mm_or_si128(pass, _mm_cmpeq_epi16(_mm_and_si128(code, p), p));
  }
  return pass;
}

// One bit per lane (bit i = lane i) of a vector of 16-bit lane masks.
inline unsigned LaneBits(__m128i lanes) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lanes, _mm_setzero_si128()))) & 0xFFu;
}

struct BandScan {
  const BandView* view = nullptr;
  __m128i lo;
  __m128i hi;
  std::uint8_t** seedSlots = nullptr;
  std::int64_t seedCount = 0;
  std::int64_t count = 0;

  // Candidates and seed-eligible lanes of one centre row of a group.
  struct RowResult {
    __m128i candidates;
    unsigned candidateBits;
    unsigned seedBits;
  };

  RowResult TestRow(const std::uint16_t* above, const std::uint16_t* centre, const std::uint16_t* below,
                    std::int64_t x0) const {
    const __m128i m = Load8(centre + x0);
    const __m128i pass = PatternPass(above, centre, below, x0);
    RowResult result;
    result.candidates = _mm_and_si128(pass, _mm_cmpgt_epi16(m, lo));
    result.candidateBits = LaneBits(result.candidates);
    result.seedBits = LaneBits(_mm_andnot_si128(_mm_cmpgt_epi16(hi, m), pass));
    return result;
  }

  // Sector codes and seeds of the candidate lanes (right to left), then the row's eight mask
  // bytes. Lanes outside laneMask were handled by an earlier group; their mask bytes come out
  // the same as before.
  void FinishRow(std::int64_t row, std::int64_t x0, const RowResult& result, unsigned laneMask) {
    const std::int16_t* dx = view->DerivativeX(row);
    const std::int16_t* dy = view->DerivativeY(row);
    std::uint8_t* angle = view->Angle(row);
    std::uint8_t* mask = view->Mask(row);
    unsigned lanes = result.candidateBits & laneMask;
    while (lanes != 0) {
      const int lane = 31 - std::countl_zero(lanes);
      lanes &= ~(1u << lane);
      const std::int64_t x = x0 + lane;
      angle[x] = UnitScaleSectorCode(dx[x], dy[x]);
      if ((result.seedBits >> lane) & 1u) seedSlots[seedCount++] = mask + x;
    }
    const __m128i bytes = _mm_and_si128(_mm_packs_epi16(result.candidates, result.candidates), _mm_set1_epi8(65));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(mask + x0), bytes);
  }

  // Centre rows y and y + 1 (band rows), one group of eight columns from x0.
  void PairGroup(std::int64_t y, std::int64_t x0, unsigned laneMask) {
    const std::uint16_t* r0 = view->Magnitude(y - 1);
    const std::uint16_t* r1 = view->Magnitude(y);
    const std::uint16_t* r2 = view->Magnitude(y + 1);
    const std::uint16_t* r3 = view->Magnitude(y + 2);
    const __m128i above = _mm_or_si128(_mm_cmpgt_epi16(Load8(r1 + x0), lo), _mm_cmpgt_epi16(Load8(r2 + x0), lo));
    if ((LaneBits(above) & laneMask) == 0) return;
    const RowResult upper = TestRow(r0, r1, r2, x0);
    const RowResult lower = TestRow(r1, r2, r3, x0);
    count += std::popcount(upper.candidateBits & laneMask) + std::popcount(lower.candidateBits & laneMask);
    if (((upper.candidateBits | lower.candidateBits) & laneMask) == 0) return;
    FinishRow(y, x0, upper, laneMask);
    FinishRow(y + 1, x0, lower, laneMask);
  }

  // Centre row y alone, one group of eight columns from x0.
  void SingleGroup(std::int64_t y, std::int64_t x0, unsigned laneMask) {
    const std::uint16_t* r0 = view->Magnitude(y - 1);
    const std::uint16_t* r1 = view->Magnitude(y);
    const std::uint16_t* r2 = view->Magnitude(y + 1);
    if ((LaneBits(_mm_cmpgt_epi16(Load8(r1 + x0), lo)) & laneMask) == 0) return;
    const RowResult result = TestRow(r0, r1, r2, x0);
    count += std::popcount(result.candidateBits & laneMask);
    if ((result.candidateBits & laneMask) == 0) return;
    FinishRow(y, x0, result, laneMask);
  }

  // Every group of a pair (or of the single row): full groups from column 1, then a last group
  // at W - 9 whose last t lanes hold the remaining columns.
  template <typename Group>
  void Groups(std::int64_t width, Group group) {
    std::int64_t x0 = 1;
    for (; x0 < width - 8; x0 += 8) group(x0, 0xFFu);
    const std::int64_t t = (width - 2) % 8;
    if (t != 0) group(width - 9, (0xFFu << (8 - t)) & 0xFFu);
  }
};

}  // namespace

void ComputeMagnitudeRowsAlignedSse2(const std::int16_t* derivativeX, const std::int16_t* derivativeY,
                                     std::uint16_t* magnitude, std::int64_t step, std::int64_t columns,
                                     std::int64_t derivativeXPitch, std::int64_t derivativeYPitch,
                                     std::int64_t magnitudePitch) {
  MagnitudeRow<true>(derivativeX, derivativeY, magnitude, step, columns);
  MagnitudeRow<true>(derivativeX + derivativeXPitch, derivativeY + derivativeYPitch, magnitude + magnitudePitch, step,
                     columns);
}

void ComputeMagnitudeRowsSse2(const std::int16_t* derivativeX, const std::int16_t* derivativeY,
                              std::uint16_t* magnitude, std::int64_t step, std::int64_t columns,
                              std::int64_t derivativeXPitch, std::int64_t derivativeYPitch,
                              std::int64_t magnitudePitch) {
  MagnitudeRow<false>(derivativeX, derivativeY, magnitude, step, columns);
  MagnitudeRow<false>(derivativeX + derivativeXPitch, derivativeY + derivativeYPitch, magnitude + magnitudePitch,
                      step, columns);
}

void UnitScaleBandKernelSse2(UnitScaleBandTask& task, std::int64_t band) {
  const std::int64_t b = band;
  const UnitScaleBandRows rows = GetUnitScaleBandRows(task.height, task.bandCount, b);
  const std::int64_t width = task.width;
  const std::int64_t rowCount = rows.rowCount;

  CEdgeSeedList& seeds = *task.arrays.bandSeedLists[b];
  seeds.SetCapacity(rowCount * width, true);
  seeds.SetSize(0, true, false);
  seeds.SetGrowStep(static_cast<std::int64_t>(static_cast<double>(rowCount * width) * 0.16666666666666666));

  CGrowArray<std::uint16_t> privateRows;
  BandView view;
  view.task = &task;
  view.firstRow = rows.firstRow;
  view.rowCount = rowCount;
  view.width = width;
  if (b > 0) {
    privateRows.SetSize(2 * width, false, false);
    view.privateRows = privateRows.GetData();
  }
  view.alignedDerivatives = IsAligned16(task.derivativeXPixels) && IsAligned16(task.derivativeYPixels) &&
                            (task.derivativeXPitch % 8) == 0 && (task.derivativeYPitch % 8) == 0;

  BandScan scan;
  scan.view = &view;
  scan.lo = _mm_set1_epi16(task.lo16);
  scan.hi = _mm_set1_epi16(task.hi16);
  scan.seedSlots = seeds.GetData();

  view.ComputeTwoRows(0);
  std::int64_t y = 1;
  for (; y + 1 <= rowCount - 2; y += 2) {
    view.ComputeTwoRows(y + 1);
    scan.Groups(width, [&](std::int64_t x0, unsigned laneMask) { scan.PairGroup(y, x0, laneMask); });
  }
  if (y == rowCount - 2) {
    view.ComputeOneRow(y + 1);
    scan.Groups(width, [&](std::int64_t x0, unsigned laneMask) { scan.SingleGroup(y, x0, laneMask); });
  }

  task.arrays.bandCounts[b] = scan.count;
  seeds.SetSize(scan.seedCount, true, false);
  seeds.SetCapacity(scan.seedCount, true);
}
