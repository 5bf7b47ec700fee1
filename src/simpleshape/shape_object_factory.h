// The creation of the simple-shape objects that the allocation makes: circle and ellipse contexts
// and the results of their finds.
#pragma once

#include <cstdint>

#include "zor/types.h"

class CShapeObjectBase;

// Object types and control flags of the simple-shape allocations.
inline constexpr std::int64_t kShapeCircle = 0x10000;
inline constexpr std::int64_t kShapeEllipse = 0x20000;
inline constexpr std::int64_t kShapeResultObject = 4096;

// Whether the value names one of the two shapes.
inline bool IsShapeKind(std::int64_t value) noexcept { return value == kShapeCircle || value == kShapeEllipse; }

// A new simple-shape object, owned by the caller: a circle context for object type 0x10000, an
// ellipse context for 0x20000, the result of that shape for object type 4096 with control flag
// 0x10000 or 0x20000. With the checking flag, an object type other than these raises
// "Invalid context type." and a control flag that does not suit the type raises
// "Invalid ControlFlag."; when no object is built it raises the no-memory error. The caller
// registers the object with the host and stores the identifier in it.
CShapeObjectBase* CreateShapeObject(zor::ZorId system, std::int64_t objectType, std::int64_t controlFlag,
                                    bool checking);
