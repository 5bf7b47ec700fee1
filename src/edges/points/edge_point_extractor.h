// CEdgePointExtractor: edge-point extraction from the X and Y derivative images of a model image.
//
// From two signed 16-bit derivative images the extraction fills three images and a seed list:
//   magnitude  unsigned 16-bit, (dX * dX + dY * dY) >> 6 per pixel;
//   angle      8-bit direction code, 256 codes per turn counter-clockwise with the y axis up
//              (0 right, 64 up, 128 left, 192 down), for pixels above the low threshold;
//   mask       8-bit, 0 = not a candidate, 1 .. 129 = candidate whose sub-pixel offset along the
//              gradient line is (code - 65) / 128 pixel, positive towards the upper side;
//   seeds      the addresses of the mask bytes of the candidates above the high threshold.
// Every image is reached directly through the host address of its pixel (0, 0) and its own pitch;
// the working size is the smallest size over the five images. The images and the seed list stay
// the caller's; the seed addresses point into the caller's mask.
//
// Two families exist. ExtractEdgePoints suppresses non-maxima against two magnitudes interpolated
// along the exact gradient direction and writes sub-pixel codes. ExtractEdgePointsUnitScale uses
// an eight-pattern local-maximum test and eight direction sectors, and marks every candidate 65;
// its SSE2 form runs bands of rows in parallel. No error is reported: identifiers that are not
// image buffers (or have no host access) count as images of size 0, and allocation failure stops
// the process.
//
// The mode arguments are supported for the values the image model passes (ExtractEdgePoints:
// sub-pixel codes 1 and border 0, which are the only behaviour there is; the unit-scale family:
// sector suppression 0). The clear flags are honoured; the unit-scale family also honours "write
// sector codes" and "compute the magnitude" (0 = the magnitude image is taken as given).
#pragma once

#include <cstdint>
#include <memory>

#include "edges/points/edge_band_points.h"
#include "zor/types.h"

class CEdgeBandWork;

class CEdgePointExtractor {
 public:
  CEdgePointExtractor();
  virtual ~CEdgePointExtractor();
  CEdgePointExtractor(const CEdgePointExtractor&) = delete;
  CEdgePointExtractor& operator=(const CEdgePointExtractor&) = delete;

  // The work of the general family's band drivers, kept from one call to the next (made on the
  // first call). One extractor serves one call at a time.
  CEdgeBandWork& GetBandWork();

  // The general family's scalar form. Returns the number of candidates marked in the mask.
  //   low, high: thresholds; a low threshold below 1.0 (or not a number) becomes 1.0, and both
  //   are truncated to 64-bit integers: a candidate needs m > low, a seed m > high.
  //   subPixel, border: 1 and 0 (see above); clearMagnitude, clearAngle: clear those images
  //   first (the mask is always cleared).
  // Images smaller than 3 x 3: the seed list is emptied and nothing is cleared or written.
  std::int64_t ExtractEdgePoints(zor::ZorId derivativeX, zor::ZorId derivativeY, const zor::ZorId* magnitude,
                                 const zor::ZorId* angle, const zor::ZorId* mask, CEdgeSeedList& seeds,
                                 double low, double high, std::uint8_t subPixel, std::int64_t border,
                                 std::uint8_t clearMagnitude, std::uint8_t clearAngle);

  // The unit-scale family's scalar form. Returns the number of candidates (mask 65): pixels with
  // m >= lo16 that are local maxima against at least one of eight four-neighbour patterns; seeds
  // are the candidates with m >= hi16 (both thresholds clamped to 16 bits). The seed list keeps
  // the capacity W x H. Images smaller than 3 x 3: the seed list is emptied, nothing is written.
  std::int64_t ExtractEdgePointsUnitScale(zor::ZorId derivativeX, zor::ZorId derivativeY,
                                          const zor::ZorId* magnitude, const zor::ZorId* angle,
                                          const zor::ZorId* mask, CEdgeSeedList& seeds, double low, double high,
                                          std::int32_t sectorSuppression, std::int32_t writeSectors,
                                          std::int32_t computeMagnitude, std::uint8_t clearMagnitude,
                                          std::uint8_t clearAngle);

  // The unit-scale family's SSE2 form: the same arguments and outputs, computed in bands of rows
  // that run in parallel on the host's task library when the image is large enough. It differs
  // from the scalar form only in that a candidate needs m > lo16 (not >=), the magnitude
  // saturates at 32767 instead of keeping its low 16 bits, the seeds come band by band (in
  // each band pairs of rows, groups of eight columns, right to left inside a group), and each
  // band's seed list is trimmed to its seeds. Images narrower than 16 pixels, and mode values
  // other than the image model's (0, 1, 1), run the scalar form.
  std::int64_t ExtractEdgePointsUnitScaleSse2(zor::ZorId derivativeX, zor::ZorId derivativeY,
                                              const zor::ZorId* magnitude, const zor::ZorId* angle,
                                              const zor::ZorId* mask, CEdgeSeedList& seeds, double low,
                                              double high, std::int32_t sectorSuppression,
                                              std::int32_t writeSectors, std::int32_t computeMagnitude,
                                              std::uint8_t clearMagnitude, std::uint8_t clearAngle);

 private:
  std::unique_ptr<CEdgeBandWork> m_bandWork;
};
