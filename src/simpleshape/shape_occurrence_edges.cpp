/*
 * Draws stretches of edge chains that are stored in an edge result, one polyline per stretch. The
 * units, the calibration source and the outline mode are settled once from the edge result, and
 * the loop then reads each chain whole, cuts it down to its range in two buffers and passes them
 * to the draw call. The edge result stays the caller's: it is read here and not freed.
 */
#include "simpleshape/shape_occurrence_edges.h"

#include <algorithm>

#include "zor/calibration.h"
#include "zor/edges.h"
#include "zor/graphics.h"

namespace {

// The calibration inquiry that answers whether an object carries a calibration.
constexpr zor::ZorInt64 kCalibrationOfObject = 4;

}  // namespace

void DrawOccurrenceEdges(const CGrowArray<CShapeEdgeRange>& ranges, zor::ZorId edgeResult,
                         zor::ZorId savedCalibration, zor::ZorId graphicContext, zor::ZorId destination,
                         CPointListDraw draw) {
  if (draw == nullptr) draw = &zor::DrawPointList;
  // 1. The units the edge result answers its points in.
  auto units = static_cast<zor::ZorInt64>(
      zor::edge::InquireControl(edgeResult, zor::edge::kControlUnits | zor::edge::kElementInt64));
  zor::ZorId calibration = savedCalibration;
  // 2. Units by calibration.
  if (units == zor::edge::kUnitsByCalibration) {
    calibration = edgeResult;
    units = zor::InquireCalibration(edgeResult, kCalibrationOfObject) != 0 ? zor::kUnitsWorld
                                                                            : zor::kUnitsPixel;
  }
  const zor::ZorInt64 mode = calibration != 0 ? zor::kOutlineModeWorld : zor::kOutlineModePixel;
  CGrowArray<double> xs, ys;
  xs.SetGrowStep(1);
  ys.SetGrowStep(1);
  // 3. Each range.
  for (const CShapeEdgeRange& range : ranges) {
    const zor::ZorInt64 chain = zor::edge::kChainIndex + range.chain;
    zor::ZorInt64 n = 0;
    zor::edge::GetResult(edgeResult, chain, zor::edge::kItemPointCount | zor::edge::kElementInt64, &n, nullptr);
    const std::int64_t first = range.firstPoint;
    // The last point is inclusive, so a range 3 to 20 on a chain of 10 points ends at 9 and draws
    // 7 points.
    const std::int64_t last = std::min<std::int64_t>(range.lastPoint, n - 1);
    if (n <= 0 || first < 0 || first > last) continue;  // nothing of the chain in the range
    // The reads fill whole chains, so both buffers need room for n values before the cut.
    xs.SetSize(n);
    ys.SetSize(n);
    zor::edge::GetResult(edgeResult, chain, zor::edge::kItemX | zor::edge::kElementDouble, xs.GetData(), nullptr);
    zor::edge::GetResult(edgeResult, chain, zor::edge::kItemY | zor::edge::kElementDouble, ys.GetData(), nullptr);
    if (first > 0) {
      // Copying forward is valid on the overlapping range because the destination starts before
      // the source.
      std::copy(xs.begin() + first, xs.end(), xs.begin());
      std::copy(ys.begin() + first, ys.end(), ys.begin());
      xs.SetSize(n - first);
      ys.SetSize(n - first);
    }
    const std::int64_t m = last - first + 1;
    xs.SetSize(m);
    ys.SetSize(m);
    draw(graphicContext, destination, m, xs.GetData(), ys.GetData(), 0, 0, zor::kPointListPolyline, calibration, units,
         mode);
    xs.SetSize(0);
    ys.SetSize(0);
  }
}
