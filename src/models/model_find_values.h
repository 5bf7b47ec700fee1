// CModelFindValues: the values of a model that the candidate evaluation reads besides the model's
// search settings: how a pose is described (kind word), how far scores may differ and still be
// equal, where the position box and the position settings are measured from, and how a
// calibrated model maps its reference point.
#pragma once

#include <cstdint>

#include "zor/types.h"

struct CModelFindValues {
  std::int64_t kindWord = zor::kDefault;  // the pose's model kind; Z_DEFAULT reads as 0x20000000
  double scoreTolerance = 0.0;            // relative: scores within it count as equal
  double targetScoreTolerance = 0.0;
  double positionBoxOffsetX = 0.0;        // subtracted from the position box's bounds
  double positionBoxOffsetY = 0.0;
  double positionOffsetX = 0.0;           // subtracted from the position settings of a seed
  double positionOffsetY = 0.0;
  double calibrationOffsetX = 0.0;        // a calibrated model maps v to p v + offset
  double calibrationOffsetY = 0.0;
  bool referenceCalibrated = false;       // the reference point is given in calibrated units
  double referenceOffsetX = 0.0;          // added after the reference point's conversion
  double referenceOffsetY = 0.0;
};
