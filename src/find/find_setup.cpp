#include "find/find_setup.h"

#include <algorithm>
#include <cmath>

#include "models/geo_model.h"

bool TargetTooSmallAtLevel(std::int64_t width, std::int64_t height, std::int64_t first) noexcept {
  return static_cast<double>(std::min(width, height)) / std::ldexp(1.0, static_cast<int>(first)) < kSmallestLevelSide;
}

void FirstModelPositionOffset(CLinkedList<CGeoModel*>& models, double& x0, double& y0) noexcept {
  x0 = 0.0;
  y0 = 0.0;
  if (models.GetFirst() != models.GetSentinel() && models.GetFirst()->payload != nullptr) {
    const CModelFindValues& values = models.GetFirst()->payload->FindValues();
    x0 = values.positionOffsetX;
    y0 = values.positionOffsetY;
  }
}
