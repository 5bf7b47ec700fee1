// CScaleStepRange: the scale steps of one model in the segment matcher (the elements of the
// matcher's second object array). Step n stands for ratioSquared^n times the nominal scale.
#pragma once

#include <cstdint>

class CScaleStepRange {
 public:
  CScaleStepRange() noexcept = default;
  virtual ~CScaleStepRange() = default;
  CScaleStepRange(const CScaleStepRange&) noexcept = default;
  CScaleStepRange& operator=(const CScaleStepRange&) noexcept = default;

  double ratio = 0.0;  // set by the matcher before use
  double ratioSquared = 1.0;
  std::int64_t firstStep = 0;
  std::int64_t lastStep = 0;
};
