// Calibrations: the little of the calibration library that a module asks of a calibration.
#pragma once
#include "zor/types.h"

namespace zor {

struct CalibrationInfo {
  bool calibrated = true;      // item 4: the calibration can convert (present)
  ZorInt64 unitsFollow = 1;    // item 19: 1 when results follow the calibration into world units
  double pixelSizeX = 1.0;
  double pixelSizeY = 1.0;
};

// Allocates a calibration object (type kTypeCalibration) on a system.
ZorId AllocateCalibration(ZorId system, const CalibrationInfo& info);

// Calibration services: inquiry of an item of a calibration; 0 for an unknown identifier.
ZorInt64 InquireCalibration(ZorId calibration, ZorInt64 item);  // host ordinal 1222

// The calibration to use for an object in place of the given one (the same one here, as this host
// never substitutes calibrations); 0 for an identifier that is not a calibration.
ZorId ResolveCalibration(ZorId calibration, ZorId* object);  // host ordinal 1222, operation 25

// Releases a calibration; false for an unknown identifier.
bool ReleaseCalibration(ZorId calibration);  // calibration library ordinal 103

}  // namespace zor
