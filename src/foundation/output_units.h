// The output-units check of result reading: which units a value is handed out in, and whether it
// has to be converted from the units in which the result holds it.
#pragma once

#include "zor/types.h"

inline constexpr zor::ZorInt64 kOutputUnitsPixel = 4096;
inline constexpr zor::ZorInt64 kOutputUnitsWorld = 8192;               // needs a calibration
inline constexpr zor::ZorInt64 kOutputUnitsFollowCalibration = 1301;  // world when calibrated

// Decides the units of a result read. `outputUnits` is the result's own output-units setting,
// `requestedUnits` what the caller asked for (any other value than the three unit codes follows the
// result's setting), `heldUnits` the units in which the result holds its values.
//
// Answers true when the values must be converted from the held units to the effective units, false
// when they are handed out as they are held. When world units are needed and the calibration
// cannot convert, the host is told "Cannot convert this result to requested output units because
// a calibration is not available." under `functionCode` (code 21002); the answer is returned all
// the same. The calibration's presence is asked of the host at most once per call.
bool ZkelResultCalibrationError(zor::ZorInt64 functionCode, zor::ZorId calibration,
                                zor::ZorInt64 outputUnits, zor::ZorInt64 requestedUnits,
                                zor::ZorInt64 heldUnits);
