// The pixel-to-world maps of the host stand-in's calibrations, for the host's calibration services.
// Not part of the public interface.
#pragma once
#include "zor/types.h"

namespace zor::detail {

// The pixel-to-world map of a calibration that can convert, as six coefficients (xx, xy, x0, yx, yy,
// y0); false for any other identifier.
bool ReadCalibrationMap(ZorId calibration, double map[6]);
// Replaces the map; false for a non-calibration or a map that is not finite and invertible.
bool WriteCalibrationMap(ZorId calibration, const double map[6]);
// The calibration attached to an identifier, without counting a host call (see AttachedCalibration).
ZorId AttachedCalibrationOf(ZorId object);
// Attaches a calibration to an object at offset (0, 0) (0 detaches it); false for an unknown object
// or a calibration.
bool SetAttachment(ZorId object, ZorId calibration);
// Whether a map is finite and invertible.
bool IsUsableMap(const double map[6]);

}  // namespace zor::detail
