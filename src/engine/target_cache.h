// Reuse of a target's edges by the next find: the key that a find keeps with the edges, the
// conditions under which a later find may reuse them, and the region of the kept edges that the
// later find takes.
#pragma once

#include <cstdint>

#include "zor/types.h"

class CGeoSearchSettings;

// The key kept in the result with the target's edges.
struct CTargetCacheKey {
  std::int64_t bufferStamp = 0;  // host buffer item 5010 of the target
  std::int64_t speed = 0;
  double smoothness = 0.0;
  double detailLevel = 0.0;
  std::int64_t aspectRatioMode = 0;
  double aspectRatio = 0.0;
  std::uint8_t targetKindFlag = 0;  // 1 for an image target
  std::uint8_t edgeSetFlag = 0;
  double region[4] = {0.0, 0.0, 0.0, 0.0};  // x start, y start, x end, y end of the kept edges
};

// The key of a find with these settings on a target buffer over a region.
CTargetCacheKey MakeTargetCacheKey(const CGeoSearchSettings& settings, zor::ZorId target, bool imageTarget,
                                   bool edgeSetFlag, const double region[4]);

// What a find knows of the result and the target when it asks whether it may reuse.
struct CTargetReuseQuery {
  std::int64_t defineFromResult = 0;  // the result's setting 330
  bool hasCachedEdges = false;        // the result holds the kept edges
  zor::ZorId target = 0;
  std::int64_t targetKind = 0;        // object type of the target
  double region[4] = {0.0, 0.0, 0.0, 0.0};
};

// True when the kept edges serve the new find: caching is on with one search level (or the result
// is defined from its target), edges are kept, the target is an uncalibrated image buffer with the
// kept stamp, the region lies inside the kept one, the smoothness, speed, detail level and aspect
// settings are the kept ones, and the kept key is that of an image target.
bool CanReuseCachedTarget(const CGeoSearchSettings& settings, const CTargetReuseQuery& query,
                          const CTargetCacheKey& cached);

// An integer region.
struct CIntRegion {
  std::int64_t x1 = 0;
  std::int64_t y1 = 0;
  std::int64_t x2 = 0;
  std::int64_t y2 = 0;
};

// The region of the new find relative to the start of the kept region, each coordinate truncated.
CIntRegion RelativeCachedRegion(const double region[4], const CTargetCacheKey& cached) noexcept;
