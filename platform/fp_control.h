// Floating-point rounding control of the calling thread, in the encoding of the x86 control word:
// under the mask 0x300, 0 rounds to nearest, 0x100 down, 0x200 up and 0x300 toward zero.
#pragma once

namespace platform {

inline constexpr unsigned kRoundingMask = 0x300;
inline constexpr unsigned kRoundNearest = 0x000;
inline constexpr unsigned kRoundDown = 0x100;
inline constexpr unsigned kRoundUp = 0x200;
inline constexpr unsigned kRoundTowardZero = 0x300;

// The rounding-control field of the calling thread.
unsigned ReadRoundingControl();
// Sets only the rounding-control field (the x87 and SSE units alike); other fields stay.
void WriteRoundingControl(unsigned roundingControl);

}  // namespace platform
