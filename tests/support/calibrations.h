// Calibrations with a given pixel-to-world map, released when their holder goes.
#pragma once
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "zor/calibration.h"

namespace zkeltest {

class CalibrationSet {
 public:
  CalibrationSet() = default;
  CalibrationSet(const CalibrationSet&) = delete;
  CalibrationSet& operator=(const CalibrationSet&) = delete;
  ~CalibrationSet() { Release(); }

  // A calibration of the map, convertible over the rectangle (everywhere without one).
  zor::ZorId Make(const zor::AffineMap& map, std::optional<zor::PixelRectangle> convertible = std::nullopt) {
    zor::CalibrationInfo info;
    info.pixelToWorld = map;
    info.convertible = convertible;
    const zor::ZorId id = zor::AllocateCalibration(zor::kDefaultSystem, info);
    EXPECT_NE(id, 0);
    held_.push_back(id);
    return id;
  }
  // Keeps a calibration made elsewhere, to release it with the others.
  zor::ZorId Hold(zor::ZorId id) {
    held_.push_back(id);
    return id;
  }
  void Release() {
    for (zor::ZorId id : held_) zor::ReleaseCalibration(id);
    held_.clear();
  }

 private:
  std::vector<zor::ZorId> held_;
};

}  // namespace zkeltest
