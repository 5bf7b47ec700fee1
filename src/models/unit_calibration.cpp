/*
 * Asks for the mode first and for the pixel sizes only when the mode is uniform, so a calibration
 * of another mode is turned down after one inquiry.
 */
#include "models/unit_calibration.h"

#include <cmath>

#include "zor/calibration.h"

namespace {

constexpr double kUnitTolerance = 0.01;

// A NaN pixel size compares false here.
bool IsUnit(double pixelSize) { return std::fabs(pixelSize - 1.0) <= kUnitTolerance; }

}  // namespace

bool IsUnitCalibration(zor::ZorId calibration) {
  // Calibration library ordinal 105 for the three items.
  return zor::InquireCalibrationItem(calibration, zor::kCalibrationMode) ==
             static_cast<double>(zor::kCalibrationModeUniform) &&
         IsUnit(zor::InquireCalibrationItem(calibration, zor::kCalibrationPixelSizeX)) &&
         IsUnit(zor::InquireCalibrationItem(calibration, zor::kCalibrationPixelSizeY));
}
