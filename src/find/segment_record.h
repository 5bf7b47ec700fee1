// The kind records of the target's straight pieces: CFeatureRecord (kind 4), the base, and
// CSegmentRecord (kind 8), one straight piece of a matching chain seen in one direction, the
// element of a target edge set's shared work-item array.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"

class CFeatureRecord {
 public:
  CFeatureRecord() noexcept = default;
  virtual ~CFeatureRecord() = default;
  virtual std::int64_t Kind() const noexcept { return 4; }

  const void* ownerCorrespondence = nullptr;
  std::int64_t index = 0;
  std::uint8_t enabled = 1;
  std::uint8_t enabledForSomeModel = 1;
  std::uint8_t tested = 0;

 protected:
  CFeatureRecord(const CFeatureRecord&) noexcept = default;
  CFeatureRecord& operator=(const CFeatureRecord&) noexcept = default;
};

class CSegmentRecord : public CFeatureRecord {
 public:
  CSegmentRecord() {
    pairScores.SetGrowStep(1);
    weights.SetGrowStep(1);
  }
  // The weights, then the pair scores, then the base part.
  ~CSegmentRecord() override = default;
  std::int64_t Kind() const noexcept override { return 8; }

  const std::int64_t* currentModel = nullptr;
  std::uint8_t flags[2] = {0, 0};
  CGrowArray<std::int64_t> pairScores;
  CGrowArray<std::int64_t> weights;
  std::int64_t bestModel = 0;
};

using CFeatureSetRecord = CSegmentRecord;
using CFindModelRecord = CSegmentRecord;
