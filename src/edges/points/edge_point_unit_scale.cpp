// The band driver of the unit-scale family's SSE2 form.
#include "edges/points/edge_point_unit_scale.h"

#include <cstdint>

#include "edges/points/edge_point_unit_scale_sse2.h"
#include "foundation/band_runner.h"
#include "zor/tasks.h"

namespace {

constexpr std::int64_t kUnitScaleRowsPerBand = 16;  // rows of image per band wanted

}  // namespace

UnitScaleBandRows GetUnitScaleBandRows(std::int64_t height, std::int64_t bandCount, std::int64_t band) {
  UnitScaleBandRows rows;
  if (bandCount <= 1) {
    rows.rowCount = height;
    return rows;
  }
  std::int64_t h = height / bandCount;
  if ((h & 1) != 0) --h;
  if (band == 0) {
    rows.rowCount = h;
  } else {
    rows.firstRow = band * h - 2;
    rows.rowCount = band == bandCount - 1 ? height - band * h + 2 : h + 2;
  }
  return rows;
}

std::int64_t RunUnitScaleBandsSse2(const CEdgePointViews& images, std::int16_t lo16, std::int16_t hi16,
                                   CEdgeSeedList& seeds) {

  UnitScaleBandTask task;
  task.bandCount = 1;
  task.maskPixels = images.mask.data;
  task.anglePixels = images.angle.data;
  task.magnitudePixels = images.magnitude.data;
  task.derivativeXPixels = images.derivativeX.data;
  task.derivativeYPixels = images.derivativeY.data;
  task.maskPitch = images.mask.pitch;
  task.anglePitch = images.angle.pitch;
  task.magnitudePitch = images.magnitude.pitch;
  task.derivativeXPitch = images.derivativeX.pitch;
  task.derivativeYPitch = images.derivativeY.pitch;
  task.width = images.width;
  task.height = images.height;
  task.lo16 = lo16;
  task.hi16 = hi16;

  // Band seed lists of a parallel run, owned here until the merge.
  CEdgeBandSeedLists bandLists;
  bool ranInParallel = false;
  const std::int64_t minimumSide = zor::mp::EdgePointsMinimumSide;
  if (task.width > minimumSide && task.height > minimumSide) {
    // A refused submission runs one band here, straight into the caller's seed list.
    CBandRunner<UnitScaleBandTask> runner(CRefusedSubmission::kLeaveToCaller);
    const std::int64_t bands = runner.Start(task.height / kUnitScaleRowsPerBand);
    if (bands >= 1) {
      task.bandCount = bands;
      bandLists.CreateFor(task.arrays, bands);
      ranInParallel = runner.Run(UnitScaleBandKernelSse2, task);
    }
  }

  if (ranInParallel) {
    std::int64_t count = 0;
    for (std::int64_t b = 0; b < task.bandCount; ++b) count += task.arrays.bandCounts[b];
    bandLists.MergeInto(seeds);
    return count;
  }

  // One band on the calling thread, straight into the caller's seed list.
  bandLists.Destroy();
  task.bandCount = 1;
  task.arrays.UseOneList(seeds);
  UnitScaleBandKernelSse2(task, 0);
  return task.arrays.bandCounts[0];
}
