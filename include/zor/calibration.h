// Calibrations: the little of the calibration library that a module asks of a calibration.
#pragma once
#include "zor/types.h"

namespace zor {

struct CalibrationInfo {
  bool calibrated = true;      // item 4: the calibration can convert (present)
  ZorInt64 unitsFollow = 1;    // item 19: 1 when results follow the calibration into world units
  double pixelSizeX = 1.0;
  double pixelSizeY = 1.0;
  // The pixel-to-world map, affine and invertible: world x = m[0] x + m[1] y + m[2],
  // world y = m[3] x + m[4] y + m[5].
  double pixelToWorld[6] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0};
};

// Allocates a calibration object (type kTypeCalibration) on a system; 0 when its map is not finite
// and invertible.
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

// ---- Calibrations of objects and calibration states (host/calibration_state.cpp) --------------

// Point conversion through a calibration, or through the calibration attached to an identifier.
// False when there is none.
inline constexpr ZorInt64 kConvertPixelToWorld = 1;
inline constexpr ZorInt64 kConvertWorldToPixel = 2;
bool ConvertPoint(ZorId calibration, ZorInt64 code, double x, double y, double* outX,
                  double* outY);  // calibration library ordinal 110

// Calibration states: a block that records how an object's pixels map to world coordinates, so
// that another object can be given the same map. Its first 4 bytes are a layout word; a block
// whose layout word is 0 (what streams of versions below 9.0 hand back) is read as the old layout.
// The size of the block for an exchange version (null: the current one).
ZorInt64 CalibrationStateSize(const double* version);  // host ordinal 1222, item 0
// Fills a block of that size from the object's calibration (none: a block that says so).
bool SaveCalibrationState(ZorId object, void* block, const double* version);  // host ordinal 1222, item 1
// The calibration takes the block's map (a block without one leaves it as it is).
bool ApplyCalibrationState(ZorId calibration, const void* block,
                           const double* version);  // host ordinal 1222, item 6
// The object takes `calibration` when the block records one, and loses its own when the block
// records none. False for an unknown object, a bad block, or a non-calibration.
bool ApplyObjectCalibrationState(ZorId object, const void* block, const double* version,
                                 ZorId calibration);  // host ordinal 1222, item 2

}  // namespace zor
