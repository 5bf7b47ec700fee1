// The size of a find target: an image buffer's from the host's buffer inquiry, an edge result's
// from the edge library's inquiry.
#pragma once

#include <cstdint>

#include "zor/types.h"

// Items of the edge library's inquiry of an edge result: the size of the image it was made from.
inline constexpr std::int64_t kEdgeResultSizeX = 0x8000000600;
inline constexpr std::int64_t kEdgeResultSizeY = 0x8000000601;

struct CTargetSize {
  double width = 0.0;
  double height = 0.0;
};

// One item of the whole edge result (edge library ordinal 108, index Z_DEFAULT), as integers for
// the integer element codes, else as a double; 0 when the result or the item is refused.
double InquireEdgeResultItem(zor::ZorId edgeResult, std::int64_t item);

// The width and height of the target: an edge result (target type 0x28000004) through
// InquireEdgeResultItem, any other target through the buffer inquiry (0 for an unknown buffer).
CTargetSize InquireTargetSize(zor::ZorId target, std::int64_t targetType);
