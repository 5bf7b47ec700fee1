// Whether a calibration maps one pixel to one world unit.
#pragma once

#include "zor/types.h"

// True when the calibration (or the one an identifier carries) is of the uniform mode (item 1376
// answers 1) and both pixel sizes (items 139 and 140) lie within 0.01 of 1.0.
bool IsUnitCalibration(zor::ZorId calibration);
