/*
 * Decides whether the edges kept from an earlier target can serve a new search. MakeTargetCacheKey
 * records the buffer stamp, settings and region behind the edges, CanReuseCachedTarget holds a new
 * query against that key, and RelativeCachedRegion restates the new region from the cached
 * region's origin.
 */
#include "engine/target_cache.h"

#include "foundation/sentinel_values.h"
#include "settings/search_settings.h"
#include "foundation/typed_value.h"
#include "zor/buffers.h"
#include "zor/calibration.h"

namespace {


}  // namespace

CTargetCacheKey MakeTargetCacheKey(const CGeoSearchSettings& settings, zor::ZorId target, bool imageTarget,
                                   bool edgeSetFlag, const double region[4]) {
  CTargetCacheKey key;
  // The stamp ties the key to the buffer's state at this moment; a different stamp later refuses
  // reuse.
  key.bufferStamp = zor::InquireBuffer(target, zor::kBufferModificationStamp);
  key.speed = settings.GetSpeed();
  key.smoothness = settings.GetSmoothness();
  key.detailLevel = static_cast<double>(settings.GetDetailLevel());
  key.aspectRatioMode = settings.GetAspectRatioMode();
  key.aspectRatio = settings.GetAspectRatio();
  key.targetKindFlag = imageTarget ? 1 : 0;
  key.edgeSetFlag = edgeSetFlag ? 1 : 0;
  for (int i = 0; i < 4; ++i) key.region[i] = region[i];
  return key;
}

bool CanReuseCachedTarget(const CGeoSearchSettings& settings, const CTargetReuseQuery& query,
                          const CTargetCacheKey& cached) {
  // A defineFromResult request counts even when caching is off or the search runs two levels, but
  // it still has to pass every check below.
  const bool requested = (settings.GetTargetCaching() &&
                          settings.GetWorkingFirstLevel() == settings.GetWorkingLastLevel()) ||
                         query.defineFromResult == kEnableSetting;
  if (!requested || !query.hasCachedEdges) return false;
  if (query.targetKind != kTargetKindImage) return false;
  if (zor::AttachedCalibration(query.target) != 0) return false;
  if (zor::InquireBuffer(query.target, zor::kBufferModificationStamp) != cached.bufferStamp) return false;
  const double* r = query.region;
  const double* c = cached.region;
  // The new region must lie inside the cached one, and shared borders pass. Against a cached 0, 0,
  // 100, 100, the region 10, 10, 50, 50 passes and 10, 10, 120, 50 fails.
  if (r[0] < c[0] || r[1] < c[1] || r[2] > c[2] || r[3] > c[3]) return false;
  return settings.GetSmoothness() == cached.smoothness && settings.GetSpeed() == cached.speed &&
         static_cast<double>(settings.GetDetailLevel()) == cached.detailLevel &&
         settings.GetAspectRatioMode() == cached.aspectRatioMode &&
         settings.GetAspectRatio() == cached.aspectRatio && cached.targetKindFlag == 1;
}

// Both corners are shifted by the cached first corner: with a cached origin of 10, 20, the region
// 30, 50, 110, 90 becomes 20, 30, 100, 70.
CIntRegion RelativeCachedRegion(const double region[4], const CTargetCacheKey& cached) noexcept {
  const double cx = cached.region[0];
  const double cy = cached.region[1];
  return CIntRegion{DoubleToInt64(region[0] - cx), DoubleToInt64(region[1] - cy), DoubleToInt64(region[2] - cx),
                    DoubleToInt64(region[3] - cy)};
}
