// Small services of the host's image buffers shared by the filters, the operators and their band
// drivers.
#pragma once

#include <cstdint>

#include "zor/buffers.h"
#include "zor/imaging.h"

namespace filter_images {

// The samples of an image are reached through one view per call (foundation/image_view.h).

// destination := destination - source, by the host's image arithmetic.
inline void SubtractSource(zor::ZorId destination, zor::ZorId source) {
  zor::im::Arithmetic(static_cast<double>(destination), static_cast<double>(source), destination,
                      zor::im::kSubtract);
}

// Frees an image that an operator allocated, and the wider parent it may be a child of.
inline void FreeWithParent(zor::ZorId image) {
  const zor::ZorId parent = zor::InquireBuffer(image, zor::kBufferParent);
  zor::FreeBuffer(image);
  if (parent != 0 && parent != image) zor::FreeBuffer(parent);
}

inline bool IsFloatImage(zor::ZorId image) {
  return image != 0 && zor::InquireBuffer(image, zor::kBufferType) == zor::kTypeFloat32;
}

}  // namespace filter_images
