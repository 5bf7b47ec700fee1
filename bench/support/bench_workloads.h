// The operations that the benchmarks time, each set up once with its images so that a run does
// only the work itself. Both the benchmark programs and the side-by-side comparison use them, so
// that the two measure the same calls.
//
// Build a workload after bench::ForcePath: it reads the host's processor answers when it is made,
// as the module's own callers fill their operators' flags just before they use them.
#pragma once

#include <cstdint>
#include <string>

#include "edges/chains/chain_follower.h"
#include "edges/points/edge_band_points.h"
#include "edges/points/edge_point_extractor.h"
#include "edges/recursive/recursive_gradient_filter.h"
#include "edges/recursive/recursive_smoothing_filter.h"
#include "support/bench_hooks.h"
#include "support/bench_images.h"

namespace bench {

// Settings of the edge pipeline as a model defined from an image uses them: smoothness 50 on both
// axes (pole 0.5), scale 1.
inline constexpr double kSmoothness = 50.0;
// Thresholds of the edge-point extraction, in units of its magnitude (dX^2 + dY^2) / 64: a
// candidate needs a magnitude above kLowThreshold, a seed one above kHighThreshold.
inline constexpr double kLowThreshold = 64.0;
inline constexpr double kHighThreshold = 256.0;

// The recursive gradient filter: X and Y derivative of an 8-bit image into two signed 16-bit
// images, as a model defined from an image makes them.
class GradientWork {
 public:
  explicit GradientWork(const HostImage& source);
  void Run();
  zor::ZorId derivativeX() const { return m_x.id(); }
  zor::ZorId derivativeY() const { return m_y.id(); }
  std::int64_t width() const { return m_width; }
  std::int64_t height() const { return m_height; }

 private:
  zor::ZorId m_source;
  std::int64_t m_width;
  std::int64_t m_height;
  CRecursiveGradientFilter m_filter;
  HostImage m_x;
  HostImage m_y;
};

// The recursive smoothing filter: an 8-bit image into an 8-bit image.
class SmoothingWork {
 public:
  explicit SmoothingWork(const HostImage& source);
  void Run();

 private:
  zor::ZorId m_source;
  HostImage m_destination;
  CRecursiveSmoothingFilter m_filter;
};

// Edge-point extraction from the X and Y derivative images: magnitude, angle, mask and seeds.
enum class Family { General, UnitScale };
const char* FamilyName(Family family);  // "general", "unit-scale"

class EdgePointWork {
 public:
  // The form is chosen from the processor answers as the image model chooses it.
  EdgePointWork(Family family, zor::ZorId derivativeX, zor::ZorId derivativeY, std::int64_t width,
                std::int64_t height);
  // Answers the number of candidates marked.
  std::int64_t Run();
  // The general family only: the filter's gradient X+Y of the source into the derivative images
  // and the extraction from them, as one pipeline (the image model's), with the thresholds above.
  std::int64_t RunAfterGradient(CRecursiveGradientFilter& filter, zor::ZorId source);
  std::int64_t seeds() const { return m_seeds.GetSize(); }
  // "scalar", "SSE2" or "AVX2": the form that Run calls.
  const char* FormName() const;
  zor::ZorId mask() const { return m_mask.id(); }

 private:
  Family m_family;
  Path m_form = Path::kScalar;
  zor::ZorId m_dx;
  zor::ZorId m_dy;
  HostImage m_magnitude;
  HostImage m_angle;
  HostImage m_mask;
  CEdgePointExtractor m_extractor;
  CEdgeSeedList m_seeds;
};

// The sub-pixel chains of the scene image of the given size (recursive gradient, general
// edge-point extraction with the thresholds above, sub-pixel chain following), numbered.
void FollowSceneChains(std::int64_t width, std::int64_t height, CChainList& chains);

}  // namespace bench
