/*
 * Turns the five image identifiers into typed views and reduces their sizes to one common extent,
 * so a loop bounded by it stays inside each view.
 */
#include "edges/points/edge_point_views.h"

CEdgePointViews ViewEdgePointImages(zor::ZorId derivativeX, zor::ZorId derivativeY, zor::ZorId magnitude,
                                    zor::ZorId angle, zor::ZorId mask) {
  CEdgePointViews v;
  v.derivativeX = ViewImage<const std::int16_t>(derivativeX);
  v.derivativeY = ViewImage<const std::int16_t>(derivativeY);
  v.magnitude = ViewImage<std::uint16_t>(magnitude);
  v.angle = ViewImage<std::uint8_t>(angle);
  v.mask = ViewImage<std::uint8_t>(mask);
  const std::int64_t widths[5] = {v.derivativeX.width, v.derivativeY.width, v.magnitude.width, v.angle.width,
                                  v.mask.width};
  const std::int64_t heights[5] = {v.derivativeX.height, v.derivativeY.height, v.magnitude.height, v.angle.height,
                                   v.mask.height};
  v.width = widths[0];
  v.height = heights[0];
  // Width and height shrink independently, so the result may match no single image: 640 x 480 with
  // 600 x 500 gives 600 x 480.
  for (int i = 1; i < 5; ++i) {
    if (widths[i] < v.width) v.width = widths[i];
    if (heights[i] < v.height) v.height = heights[i];
  }
  return v;
}
