// What the SSE2 and AVX2 band kernels of the general edge-point extraction share: the band
// sweep's frame (its rows, the magnitude rows with the private leading rows of a band below
// another, the row pointers) and the marking of a pixel with its sub-pixel code. The pixel work
// itself differs by design between the widths (four pixels per step against sixteen with
// gathered tables) and stays in each unit.
//
// Everything here is a template over the unit's own sweep class, which each unit defines in an
// unnamed namespace: no code compiled for one instruction set can stand in for the other's.
#pragma once

#include <cstdint>

#include "edges/points/edge_band_driver.h"
#include "edges/points/edge_points_general_simd.h"

namespace edge_points_general {

// `Sweep` derives from CBandSweepFrame<Sweep> and gives
//   static void SweepMagnitudeRow(const std::int16_t* dx, const std::int16_t* dy, std::uint16_t* out,
//                                 std::int64_t width);
template <typename Sweep>
class CBandSweepFrame {
 protected:
  CBandSweepFrame(std::int32_t band, const CEdgeBandTaskRecord& record, std::uint8_t** seedStorage,
                  std::int64_t* markedCount, std::int64_t* seedCount, std::uint16_t* leadingRows)
      : m_record(record),
        m_tables(GetEdgeGeneralSimdTables()),
        m_scalar(*m_tables.scalar),
        m_band(band),
        m_rows(GetEdgeBandRows(record.height, record.bandCount, band)),
        m_width(record.width),
        m_seedStorage(seedStorage),
        m_markedCount(markedCount),
        m_seedCount(seedCount),
        m_leadingRows(leadingRows) {}

  // Magnitude row of band row j: the private copy for the two leading rows of a band below
  // another, the magnitude image otherwise.
  std::uint16_t* MagnitudeRow(std::int64_t j) const {
    if (m_band > 0 && j < 2) return m_leadingRows + j * m_width;
    return m_record.magnitudePixels + (m_rows.firstRow + j) * m_record.magnitudePitch;
  }

  void ComputeMagnitudes(std::int64_t j) const {
    const std::int64_t row = m_rows.firstRow + j;
    Sweep::SweepMagnitudeRow(m_record.derivativeXPixels + row * m_record.derivativeXPitch,
                             m_record.derivativeYPixels + row * m_record.derivativeYPitch, MagnitudeRow(j), m_width);
  }

  void SetRow(std::int64_t j) {
    const std::int64_t row = m_rows.firstRow + j;
    m_up = MagnitudeRow(j - 1);
    m_centre = MagnitudeRow(j);
    m_down = MagnitudeRow(j + 1);
    m_dx = m_record.derivativeXPixels + row * m_record.derivativeXPitch;
    m_dy = m_record.derivativeYPixels + row * m_record.derivativeYPitch;
    m_angle = m_record.anglePixels + row * m_record.anglePitch;
    m_mask = m_record.maskPixels + row * m_record.maskPitch;
  }

  std::int32_t SquareRoot(std::uint32_t index) const {
    constexpr std::uint32_t kLast = CEdgePointTables::kSquareRootEntries - 1;
    return m_scalar.squareRoot[index > kLast ? kLast : index];
  }

  // Mask code of a marked pixel: 1 + (128 d) / s, 65 when s is 0.
  std::uint8_t SubPixelCode(std::uint32_t m, std::uint32_t upper, std::uint32_t lower) const {
    const std::int32_t t0 = SquareRoot(m);
    const std::int32_t tu = SquareRoot(upper >> 14);
    const std::int32_t tl = SquareRoot(lower >> 14);
    const std::int32_t d = t0 - tl;
    const std::int32_t s = 2 * t0 - tl - tu;
    if (s == 0) return 65;
    return static_cast<std::uint8_t>(1 + (128 * d) / s);
  }

  // Marks column c of the current row with its sub-pixel code, and notes it as a seed.
  void Mark(std::int64_t c, bool seed, std::uint32_t m, std::uint32_t upper, std::uint32_t lower) {
    std::uint8_t* maskByte = m_mask + c;
    if (seed) m_seedStorage[(*m_seedCount)++] = maskByte;
    ++*m_markedCount;
    *maskByte = SubPixelCode(m, upper, lower);
  }

  const CEdgeBandTaskRecord& m_record;
  const CEdgeGeneralSimdTables& m_tables;
  const CEdgePointTables& m_scalar;
  const std::int32_t m_band;
  const CEdgeBandRows m_rows;
  const std::int64_t m_width;
  std::uint8_t** const m_seedStorage;
  std::int64_t* const m_markedCount;
  std::int64_t* const m_seedCount;
  std::uint16_t* const m_leadingRows;

  const std::uint16_t* m_up = nullptr;
  const std::uint16_t* m_centre = nullptr;
  const std::uint16_t* m_down = nullptr;
  const std::int16_t* m_dx = nullptr;
  const std::int16_t* m_dy = nullptr;
  std::uint8_t* m_angle = nullptr;
  std::uint8_t* m_mask = nullptr;
};

}  // namespace edge_points_general
