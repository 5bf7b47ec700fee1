/*
 * Translates the calling thread's rounding mode between the C floating-point environment and the
 * control-word encoding.
 */
#include "platform/fp_control.h"

#include <cfenv>

namespace platform {

unsigned ReadRoundingControl() {
  switch (std::fegetround()) {
    case FE_DOWNWARD: return kRoundDown;
    case FE_UPWARD: return kRoundUp;
    case FE_TOWARDZERO: return kRoundTowardZero;
    default: return kRoundNearest;
  }
}

void WriteRoundingControl(unsigned roundingControl) {
  // Bits outside the mask are ignored, so 0x27F selects rounding up.
  switch (roundingControl & kRoundingMask) {
    case kRoundDown: std::fesetround(FE_DOWNWARD); break;
    case kRoundUp: std::fesetround(FE_UPWARD); break;
    case kRoundTowardZero: std::fesetround(FE_TOWARDZERO); break;
    default: std::fesetround(FE_TONEAREST); break;
  }
}

}  // namespace platform
