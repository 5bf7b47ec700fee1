// Basic types and special values of the host library stand-in.
#pragma once
#include <cstdint>

namespace zor {

// Host identifiers are 64-bit integers. Identifiers travel through doubles, so the host hands out
// values below 2^53 only, and never reuses one while the process lives.
using ZorId = std::int64_t;
using ZorInt64 = std::int64_t;

// A call record handle (the error owner of a recorded call); 0 on the direct path.
using ZorRecord = std::int64_t;

inline constexpr ZorInt64 kDefault = 0x10000000;  // restores a setting's default
inline constexpr ZorInt64 kEnable = -9997;
inline constexpr ZorInt64 kDisable = -9999;

inline constexpr ZorId kDefaultGraphicContext = 0x7F000002;
inline constexpr ZorId kDefaultSystem = 0x7F000003;

// Object types kept by the host for every identifier.
inline constexpr ZorInt64 kTypeImageBuffer = 4;
inline constexpr ZorInt64 kTypeSystem = 0x800000;
inline constexpr ZorInt64 kTypeGraphicContext = 0x1000000;
inline constexpr ZorInt64 kTypeCalibration = 0x20400001;
inline constexpr ZorInt64 kTypeEdgeResult = 0x28000004;
inline constexpr ZorInt64 kTypeGraphicList = 0x200000000;

}  // namespace zor
