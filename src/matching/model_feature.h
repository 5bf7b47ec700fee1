// The model features of the first search mode: an oriented straight piece of a model's edges seen
// from its start vertex, with the corner its edge makes there, its length, direction and the
// score the corner selection ranks it by. CModelFeature is the base kind (5), CCornerFeature the
// feature of a search without a scale range (6) and CExtendedCornerFeature the feature of a search
// with one (7), which carries three more arrays. The leading fields follow the order and meaning
// of the target's segment records.
#pragma once

#include <cstdint>

#include "edges/segment_entry.h"
#include "foundation/grow_array.h"

class CModelSearchRecord;

// A record of a feature's first member array; the later preprocessing stages fill it.
struct CFeatureMemberRecord {
  std::int64_t first;
  std::int64_t second;
};

class CModelFeature {
 public:
  CModelFeature() = default;
  CModelFeature(const CModelFeature&) = delete;
  CModelFeature& operator=(const CModelFeature&) = delete;
  virtual ~CModelFeature() = default;

  virtual std::int64_t KindCode() const noexcept { return 5; }

  // Fields, in order.
  const CSegmentEntry* startVertex = nullptr;
  const CSegmentEntry* endVertex = nullptr;
  std::int32_t reserved = 0;
  double cornerAngle = 0.0;      // turn angle of the start vertex, radians in (-pi, pi]
  double direction = 0.0;        // atan2 of end - start
  double length = 0.0;
  double filterLength = 0.0;     // set by the later stages
  double voteLength = 0.0;       // the length, or the length ratio with a scale range
  double turnFactor = 0.0;
  double filterExtent = 0.0;     // set by the later stages
  double lengthRatio = 0.0;      // length / the start vertex's neighbour length, 0 without one
  double ratioDeviation = 0.0;
  std::uint8_t valid = 0;        // the start vertex has a positive neighbour length
  double ux = 0.0;               // unit direction
  double uy = 0.0;
  double alongOffset = 0.0;      // -(ux x start x + uy x start y)
  double acrossOffset = 0.0;     // uy x start x - ux x start y
  std::int64_t ownerCorrespondence = 0;
  std::uint8_t enabledForModel = 1;
  std::uint8_t enabledForSomeModel = 1;
  std::uint8_t initialised = 0;
  CModelSearchRecord* owner = nullptr;
  double score = 0.0;            // signed; the selection compares its magnitude
  double flippedX = 0.0;         // ux
  double flippedY = 0.0;         // -uy
  double startX = 0.0;
  double startY = 0.0;
  std::uint8_t openStart = 0;    // the start vertex has no neighbouring piece
  std::int32_t state = 0;        // 0 candidate, 2 selected by score, 1 selected for coverage
  std::int64_t partnerIndex = -1;
  CGrowArray<CFeatureMemberRecord> records;
  CGrowArray<std::uint8_t> bytes1;
  CGrowArray<std::int64_t> values1;
  CGrowArray<std::uint8_t> bytes2;
  CGrowArray<std::int64_t> values2;
  CGrowArray<std::uint8_t> bytes3;
};

class CCornerFeature : public CModelFeature {
 public:
  CCornerFeature() = default;
  ~CCornerFeature() override = default;
  std::int64_t KindCode() const noexcept override { return 6; }
};

class CExtendedCornerFeature : public CModelFeature {
 public:
  CExtendedCornerFeature() = default;
  ~CExtendedCornerFeature() override = default;
  std::int64_t KindCode() const noexcept override { return 7; }

  CGrowArray<std::int64_t> extraValues1;
  CGrowArray<std::int64_t> extraValues2;
  CGrowArray<std::uint8_t> extraBytes;
};
