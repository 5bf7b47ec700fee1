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

// Calibration services: inquiry of an item of a calibration; 0 for an unknown identifier. Item 4
// is AttachedCalibration of any identifier; item 19 asked of no object (0) is CalibrationsInUse.
ZorInt64 InquireCalibration(ZorId calibration, ZorInt64 item);  // host ordinal 1222

// The calibration to use for an object in place of the given one (the same one here, as this host
// never substitutes calibrations); 0 for an identifier that is not a calibration.
ZorId ResolveCalibration(ZorId calibration, ZorId* object);  // host ordinal 1222, operation 25

// Calibration attached to an object: a calibration that can convert answers itself; any other
// identifier answers the calibration attached to it (AttachCalibration) while that calibration
// lives; 0 otherwise.
ZorId AttachedCalibration(ZorId object);  // host ordinal 1222, query 4
// Attaches the calibration that `source` answers to AttachedCalibration (a calibration, or an
// object carrying one) to a live object; a source without one detaches the object. False for an
// unknown object (nothing changes then).
bool AttachCalibration(ZorId object, ZorId source);  // host ordinal 1222, query 3
// Whether calibrations are in use: a host switch, on by default.
bool CalibrationsInUse();  // host ordinal 1222, query 19 with no object
void SetCalibrationsInUse(bool on);

// Releases a calibration; false for an unknown identifier.
bool ReleaseCalibration(ZorId calibration);  // calibration library ordinal 103

}  // namespace zor
