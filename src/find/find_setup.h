// The set-up that the find job and the parallel find engine share before their level loops: the
// target's size against the first level, and the first model's position offset.
#pragma once

#include <cstdint>

#include "foundation/linked_list.h"
#include "zor/types.h"

class CGeoModel;
class CGeoSearchSettings;

// The smallest side, in pixels, that the target may have at the first level searched.
inline constexpr double kSmallestLevelSide = 3.0;

// Whether a width x height target is too small to be searched from level `first`.
bool TargetTooSmallAtLevel(std::int64_t width, std::int64_t height, std::int64_t first) noexcept;

// The position offset of the list's first model; (0, 0) when the list is empty or its first
// entry is null.
void FirstModelPositionOffset(CLinkedList<CGeoModel*>& models, double& x0, double& y0) noexcept;

// What a find fixes before its level loop, once the model defaults are resolved.
struct CFindFrame {
  std::int64_t width = 0;   // the target's size
  std::int64_t height = 0;
  std::int64_t first = 0;   // the working levels, first and last searched
  std::int64_t last = 0;
  double offsetX = 0.0;     // the first model's position offset
  double offsetY = 0.0;
  zor::ZorId carrier = 0;   // the calibration carrier at the start, which the find gives back
};

// The frame of a find of the target; false when the target is too small to be searched from the
// first level.
bool BeginFindFrame(zor::ZorId target, const CGeoSearchSettings& settings, CLinkedList<CGeoModel*>& models,
                    CFindFrame& frame);
