// The gradient X+Y of an image and the general edge points of its two derivatives in one call, as
// an image model runs them for every image target: the recursive gradient filter's integer
// derivatives, the thresholds decided from them, then the edge-point extraction.
//
// On the band drivers the whole pipeline is one submission of three rounds of band tasks: the
// first passes of both gradient axes, their second passes, then the bands of the edge points. The
// X derivative is finished by column bands, so an edge-point band (which reads every column of
// its rows) can start only once the gradient's last round is done; the round barrier inside the
// batch takes the place of a wait and a new submission on the calling thread. The thresholds are
// decided between the two by the thread that returns the gradient's last band, while the other
// threads wait at the barrier for the edge-point round.
//
// The result is that of the three calls in turn (CRecursiveGradientFilter::DeriveXY, the
// thresholds, ExtractEdgePointsAvx2, ExtractEdgePointsSse2 or CEdgePointExtractor::ExtractEdgePoints
// by the form), whatever the number of threads; where a stage would not run in bands (a small
// image, the scalar path of either, one worker, tasks refused) the three calls are made instead.
#pragma once

#include <cstdint>

#include "edges/points/edge_band_points.h"
#include "foundation/code_path.h"
#include "zor/types.h"

class CEdgePointExtractor;
class CRecursiveGradientFilter;

// The thresholds of the edge points (m > low marks a candidate, m > high a seed).
struct CEdgeThresholds {
  double low = 0.0;
  double high = 0.0;
};

// The step between the gradient and the edge points: decide(context) reads the finished
// derivatives and answers the thresholds. It runs once, on the calling thread or on a worker
// while the calling thread waits, so it must touch nothing that another band touches.
struct CEdgeThresholdStep {
  CEdgeThresholds (*decide)(void* context) = nullptr;
  void* context = nullptr;
};

struct CGradientEdgePoints {
  bool derived = false;      // false: the gradient failed, and nothing after it ran
  std::int64_t marked = 0;   // candidates marked in the mask
};

// The filter derives `source` into the signed 16-bit images derivativeX and derivativeY; the
// edge points of the form (kAvx2, kSse2 or kScalar, as the general family's choice gives it) are
// extracted from them into the magnitude, angle and mask images and the seed list, with the modes
// of ExtractEdgePoints (subPixel 1, border 0 are the only behaviour there is).
CGradientEdgePoints DeriveXYAndExtractEdgePoints(CRecursiveGradientFilter& filter, zor::ZorId source,
                                                 zor::ZorId derivativeX, zor::ZorId derivativeY,
                                                 const CEdgeThresholdStep& thresholds, CCodePath form,
                                                 CEdgePointExtractor& extractor, const zor::ZorId* magnitude,
                                                 const zor::ZorId* angle, const zor::ZorId* mask,
                                                 CEdgeSeedList& seeds, std::uint8_t subPixel, std::int64_t border,
                                                 std::uint8_t clearMagnitude, std::uint8_t clearAngle);
