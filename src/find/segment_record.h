// The kind records of the target's straight pieces: CFeatureRecord (kind 4), the base, and
// CSegmentRecord (kind 8), one straight piece of a matching chain seen in one direction, the
// element of a target edge set's shared work-item array.
//
// A record's per-model weights and pair scores are growable arrays that may borrow their storage
// from a block that the candidate stage makes once for all records (Attach); sizing them beyond
// the borrowed room gives the record a private copy, so the operations below behave the same
// either way.
#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/grow_array.h"

class CChainCorrespondence;
class CSegmentEntry;

class CFeatureRecord {
 public:
  CFeatureRecord() noexcept = default;
  virtual ~CFeatureRecord() = default;
  virtual std::int64_t Kind() const noexcept { return 4; }

  CChainCorrespondence* ownerCorrespondence = nullptr;  // the list that holds the record, not owned
  std::int64_t index = 0;
  std::uint8_t enabled = 1;
  std::uint8_t enabledForSomeModel = 1;
  std::uint8_t tested = 0;

 protected:
  CFeatureRecord(const CFeatureRecord&) noexcept = default;
  CFeatureRecord& operator=(const CFeatureRecord&) noexcept = default;
};

// The factor by which a corner of angle x weighs a piece: 1 when the corner turns by less than a
// quarter (cos x > 0) and is not straight, else |sin x| (0 for a straight continuation).
inline double SegmentTurnFactor(double x) noexcept {
  return (std::cos(x) > 0.0 && x != 0.0) ? 1.0 : std::fabs(std::sin(x));
}

class CSegmentRecord : public CFeatureRecord {
 public:
  CSegmentRecord() {
    pairScores.SetGrowStep(1);
    weights.SetGrowStep(1);
  }
  CSegmentRecord(const CSegmentRecord& other) = default;
  CSegmentRecord& operator=(const CSegmentRecord& other) = default;
  // The weights, then the pair scores, then the base part.
  ~CSegmentRecord() override = default;
  std::int64_t Kind() const noexcept override { return 8; }

  // ---- Rules ------------------------------------------------------------------------------------

  // The angle, and the turn factor that follows from it.
  void SetAngle(double x) noexcept {
    angle = x;
    turnFactor = SegmentTurnFactor(x);
  }
  // The length ratio; a non-zero ratio also sets the deviation (r - 1 from 1 up, 1 - 1/r below).
  void SetLengthRatio(double r) noexcept {
    lengthRatio = r;
    if (r != 0.0) ratioDeviation = r >= 1.0 ? r - 1.0 : 1.0 - 1.0 / r;
  }
  void SetFilterLength(double v) noexcept {
    filterLength = v;
    filterExtent = v * turnFactor;
  }
  void UpdateFilterExtent() noexcept { filterExtent = turnFactor * filterLength; }
  // The first call clears "enabled for some model" and marks the record tested; every call sets
  // the enabled byte and raises "enabled for some model" when the flag is set.
  void SetEnabled(std::uint8_t flag) noexcept {
    if (tested == 0) {
      enabledForSomeModel = 0;
      tested = 1;
    }
    enabled = flag;
    enabledForSomeModel = (flag != 0 || enabledForSomeModel == 1) ? 1 : 0;
  }
  // The weight under the current model; the current model becomes the best one when the weight is
  // larger than the best model's. A record without a current model or with a model beyond its
  // weights stores nothing.
  void StoreWeight(std::int64_t w) noexcept {
    const std::int64_t model = CurrentModelIndex();
    if (model < 0 || model >= weights.GetSize()) return;
    if (w > WeightForBestModel()) bestModel = model;
    weights[model] = w;
  }
  std::int64_t WeightForModel(std::int64_t model) const noexcept {
    return model >= 0 && model < weights.GetSize() ? weights[model] : 0;
  }
  std::int64_t WeightForCurrentModel() const noexcept { return WeightForModel(CurrentModelIndex()); }
  std::int64_t WeightForBestModel() const noexcept { return WeightForModel(bestModel); }
  // n zero weights; best model 0 and both flags cleared.
  void ResetWeights(std::int64_t n) {
    weights.SetSize(n, false, true);
    weights.Fill(0);
    bestModel = 0;
    flags[0] = flags[1] = 0;
  }
  // n zero pair scores.
  void ResetPairScores(std::int64_t n) {
    pairScores.SetSize(n, false, true);
    pairScores.Fill(0);
  }
  // The model index the current-model pointer names, -1 without one.
  std::int64_t CurrentModelIndex() const noexcept { return currentModel != nullptr ? *currentModel : -1; }

  // ---- Fields, in order ------------------------------------------------------------------------

  const CSegmentEntry* firstFeature = nullptr;   // the end where this direction starts
  const CSegmentEntry* secondFeature = nullptr;  // the end where it ends
  std::int32_t reserved = 0;
  double angle = 0.0;          // corner angle at the first feature
  double direction = 0.0;      // atan2 of second - first
  double length = 0.0;
  double filterLength = 0.0;
  double voteLength = 0.0;     // the length, or the length ratio with a scale range
  double turnFactor = 0.0;
  double filterExtent = 0.0;
  double lengthRatio = 0.0;    // length / the first feature's neighbour length, 0 without one
  double ratioDeviation = 0.0;
  std::uint8_t valid = 0;      // the first feature has a positive neighbour length
  const std::int64_t* currentModel = nullptr;  // the target edge set's current-model index
  std::uint8_t flags[2] = {0, 0};
  CAttachableArray<std::int64_t> pairScores;  // per model search record
  CAttachableArray<std::int64_t> weights;     // per model index
  std::int64_t bestModel = 0;
};

// The records of one piece: its forward and its reverse record (count 0 for a piece without
// records).
struct CPieceRecords {
  CSegmentRecord* records[2];
  std::int64_t count;
};

using CFeatureSetRecord = CSegmentRecord;
using CFindModelRecord = CSegmentRecord;
