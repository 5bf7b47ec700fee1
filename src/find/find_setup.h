// The set-up that the find job and the parallel find engine share before their level loops: the
// target's size against the first level, and the first model's position offset.
#pragma once

#include <cstdint>

#include "foundation/linked_list.h"

class CGeoModel;

// The smallest side, in pixels, that the target may have at the first level searched.
inline constexpr double kSmallestLevelSide = 3.0;

// Whether a width x height target is too small to be searched from level `first`.
bool TargetTooSmallAtLevel(std::int64_t width, std::int64_t height, std::int64_t first) noexcept;

// The position offset of the list's first model; (0, 0) when the list is empty or its first
// entry is null.
void FirstModelPositionOffset(CLinkedList<CGeoModel*>& models, double& x0, double& y0) noexcept;
