// Small services of the host's image buffers shared by the filters, the operators and their band
// drivers.
#pragma once

#include <cstdint>

#include "zor/buffers.h"
#include "zor/imaging.h"

namespace filter_images {

// Address of pixel (0, 0) of band 0, as samples of type T.
template <typename T>
T* Samples(zor::ZorId buffer) {
  return reinterpret_cast<T*>(
      static_cast<std::uintptr_t>(zor::InquireBuffer(buffer, zor::kBufferHostAddress)));  // host ordinal 129
}

// Samples between rows.
inline std::int64_t Pitch(zor::ZorId buffer) {
  return zor::InquireBuffer(buffer, zor::kBufferPitch);  // host ordinal 129
}

// destination := destination - source, by the host's image arithmetic.
inline void SubtractSource(zor::ZorId destination, zor::ZorId source) {
  zor::im::Arithmetic(static_cast<double>(destination), static_cast<double>(source), destination,
                      zor::im::kSubtract);  // image-processing ordinal 101
}

// Frees an image that an operator allocated, and the wider parent it may be a child of.
inline void FreeWithParent(zor::ZorId image) {
  const zor::ZorId parent = zor::InquireBuffer(image, zor::kBufferParent);  // host ordinal 129
  zor::FreeBuffer(image);                                                    // host ordinal 123
  if (parent != 0 && parent != image) zor::FreeBuffer(parent);
}

inline bool IsFloatImage(zor::ZorId image) {
  return image != 0 && zor::InquireBuffer(image, zor::kBufferType) == zor::kTypeFloat32;
}

}  // namespace filter_images
