// The unit-scale family of edge-point extraction: its sector codes, the task record that the
// bands of its SSE2 form share and the band driver (the SSE2 band kernel is in
// edges/points/edge_point_unit_scale_sse2.h, the family's forms are members of CEdgePointExtractor).
#pragma once

#include <cstdint>

#include "edges/points/edge_band_points.h"
#include "edges/points/edge_point_views.h"

// Angle byte (sector x 32) of the gradient (dx, dy), counter-clockwise with the y axis up in
// eight sectors of 45 degrees, sector 0 pointing right. The gradient (dx, -dy) is rotated by
// 22.5 degrees with the Q15 constants 30274 and 12540 into (A, B); the signs of A and B and the
// comparison of |A| with |B| give the sector. A derivative of -32768 counts as -32767, and A and
// B keep their full width, so the sector follows the gradient for every derivative value.
inline std::uint8_t UnitScaleSectorCode(std::int16_t dx, std::int16_t dy) {
  const std::int64_t gx = dx == -32768 ? -32767 : dx;
  const std::int64_t gy = -(dy == -32768 ? std::int64_t{-32767} : std::int64_t{dy});
  const std::int64_t a = (30274 * gx - 12540 * gy) >> 15;
  const std::int64_t b = (12540 * gx + 30274 * gy) >> 15;
  const std::int64_t absA = a < 0 ? -a : a;
  const std::int64_t absB = b < 0 ? -b : b;
  const bool aWins = absA > absB;
  int sector = 0;
  if (a >= 0 && b >= 0) {
    sector = aWins ? 0 : 1;
  } else if (a < 0 && b >= 0) {
    sector = aWins ? 3 : 2;
  } else if (a < 0) {
    sector = aWins ? 4 : 5;
  } else {
    sector = aWins ? 7 : 6;
  }
  return static_cast<std::uint8_t>(sector * 32);
}

// The record that the driver fills and every band kernel reads. While the bands run it is
// read-only, except that band b writes only entry b of the band counts and fills only the seed
// list of entry b.
class UnitScaleBandTask {
 public:
  UnitScaleBandTask() = default;
  UnitScaleBandTask(const UnitScaleBandTask&) = delete;
  UnitScaleBandTask& operator=(const UnitScaleBandTask&) = delete;

  std::int64_t bandCount = 1;
  std::uint8_t* anglePixels = nullptr;
  std::uint16_t* magnitudePixels = nullptr;
  const std::int16_t* derivativeXPixels = nullptr;
  const std::int16_t* derivativeYPixels = nullptr;
  std::uint8_t* maskPixels = nullptr;
  std::int64_t derivativeXPitch = 0;  // pitches in pixels
  std::int64_t derivativeYPitch = 0;
  std::int64_t magnitudePitch = 0;
  std::int64_t maskPitch = 0;
  std::int64_t anglePitch = 0;
  std::int64_t width = 0;   // the smallest size X of the five images
  std::int64_t height = 0;  // the smallest size Y of the five images
  std::int16_t lo16 = 0;
  std::int16_t hi16 = 0;
  CEdgeBandPointArrays arrays;  // band seed lists, band counts
};

// Rows of band b of n over an image of height H: h = H / n made even; band 0 starts at row 0
// with h rows (H rows when n is 1); band b > 0 starts at b * h - 2 with h + 2 rows, the last band
// with H - b * h + 2 rows. Each band processes the rows between its first and its last, so the
// bands together process rows 1 .. H - 2 once each.
struct UnitScaleBandRows {
  std::int64_t firstRow = 0;
  std::int64_t rowCount = 0;
};
UnitScaleBandRows GetUnitScaleBandRows(std::int64_t height, std::int64_t bandCount, std::int64_t band);

// Runs the bands of the SSE2 unit-scale extraction for the image model's flags (magnitude
// computed, sector codes written, candidates marked 65): in parallel on the host's task library
// when both sides exceed the library's minimum side and it grants bands, otherwise (and when the
// library refuses the submission) as one band on the calling thread, which then writes straight
// into the caller's seed list. The width must be at least 16. Answers the candidate count.
std::int64_t RunUnitScaleBandsSse2(const CEdgePointViews& images, std::int16_t lo16, std::int16_t hi16,
                                   CEdgeSeedList& seeds);
