/*
 * Settles, before any level is searched, whether the target is large enough and which values the
 * level loop will work from.
 */
#include "find/find_setup.h"

#include <algorithm>
#include <cmath>

#include "find/level_table.h"
#include "matching/model_edge_sets.h"
#include "models/geo_model.h"
#include "settings/search_settings.h"

bool TargetTooSmallAtLevel(std::int64_t width, std::int64_t height, std::int64_t first) noexcept {
  // The shorter side decides: with first level 2, a 20 x 11 target gives 11 / 4 = 2.75 and is too
  // small, while 20 x 12 gives exactly 3 and passes.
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

bool BeginFindFrame(zor::ZorId target, const CGeoSearchSettings& settings, CLinkedList<CGeoModel*>& models,
                    CFindFrame& frame) {
  CLevelTable::QueryTargetSize(target, settings, frame.width, frame.height);
  frame.first = settings.GetWorkingFirstLevel();
  frame.last = settings.GetWorkingLastLevel();
  // On this early return the frame already holds size and levels, but its offsets and carrier are
  // untouched.
  if (TargetTooSmallAtLevel(frame.width, frame.height, frame.first)) return false;
  FirstModelPositionOffset(models, frame.offsetX, frame.offsetY);
  frame.carrier = settings.GetCalibrationCarrier();
  return true;
}
