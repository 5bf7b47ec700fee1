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

#include "edges/segment_entry.h"
#include "matching/chain_correspondence.h"
#include "foundation/grow_array.h"
#include "numerics/geometry.h"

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

// The double nearest pi / 2, just below it: cos is positive from 0 up to it and negative from the
// next double up to the double nearest pi (also just below pi).
inline constexpr double kTurnHalfPi = 1.5707963267948966;
inline constexpr double kTurnPi = 3.141592653589793;

// The factor by which a corner of angle x weighs a piece: 1 when the corner turns by less than a
// quarter (cos x > 0) and is not straight, else |sin x| (0 for a straight continuation). Within
// [-pi, pi] (every corner angle) the sign of cos x is read from |x| without computing it.
inline double SegmentTurnFactor(double x) noexcept {
  const double a = std::fabs(x);
  if (a <= kTurnPi) return x != 0.0 && a <= kTurnHalfPi ? 1.0 : std::fabs(std::sin(x));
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

  // ---- The record as the level search's target segment (read and written by the target-segment
  // cursor, the candidate queue and the evaluator's coverage marks). The two flags are the taken
  // flag (set by the cursor) and the consumed flag (set when an accepted occurrence claims the
  // segment). The optional per-model counters are those of the owner correspondence: its first
  // per-model array counts the uses, its second holds the allowances; the pair scores are the
  // per-model marks. Every model index is checked: an index beyond an array reads as absent.

  // The end points of this direction (the positions of its first and second feature; the origin
  // for a missing feature) and its length.
  CPoint2D StartPoint() const noexcept { return FeaturePoint(firstFeature); }
  CPoint2D EndPoint() const noexcept { return FeaturePoint(secondFeature); }
  double GetSegmentLength() const noexcept { return length; }
  bool IsTaken() const noexcept { return flags[0] != 0; }
  void SetTaken() noexcept { flags[0] = 1; }
  bool IsConsumed() const noexcept { return flags[1] != 0; }
  void SetConsumed(bool consumed) noexcept { flags[1] = consumed ? 1 : 0; }
  // The per-model counters, or null when the segment has none.
  CChainCorrespondence* GetCounters() const noexcept { return ownerCorrespondence; }
  // The use count and the allowance for a model (0 without counters).
  std::int64_t UseCountFor(std::int64_t model) const noexcept {
    const CChainCorrespondence* counters = GetCounters();
    return counters != nullptr && model >= 0 && model < counters->firstValues.GetSize() ? counters->firstValues[model]
                                                                                          : 0;
  }
  std::int64_t AllowanceFor(std::int64_t model) const noexcept {
    const CChainCorrespondence* counters = GetCounters();
    return counters != nullptr && model >= 0 && model < counters->secondValues.GetSize()
               ? counters->secondValues[model]
               : 0;
  }
  // The mark for a model: 1 when the segment has no counters for it.
  std::int64_t MarkFor(std::int64_t model) const noexcept {
    return HasCountersFor(model) ? pairScores[model] : 1;
  }
  // Raises the use count and the mark for a model, once: only while the mark is 0.
  void MarkUsedBy(std::int64_t model) noexcept {
    if (!HasCountersFor(model) || pairScores[model] != 0) return;
    GetCounters()->firstValues[model] += 1;
    pairScores[model] += 1;
  }
  bool HasCountersFor(std::int64_t model) const noexcept {
    const CChainCorrespondence* counters = GetCounters();
    return counters != nullptr && model >= 0 && model < counters->firstValues.GetSize() &&
           model < counters->secondValues.GetSize() && model < pairScores.GetSize();
  }

 private:
  static CPoint2D FeaturePoint(const CSegmentEntry* feature) noexcept {
    return feature != nullptr ? CPoint2D{feature->junctionX, feature->junctionY} : CPoint2D{0.0, 0.0};
  }
};

// The records of one piece: its forward and its reverse record (count 0 for a piece of a matching
// chain without records, kPieceOffChains for a piece on none).
inline constexpr std::int64_t kPieceOffChains = -1;
struct CPieceRecords {
  CSegmentRecord* records[2];
  std::int64_t count;
};

using CFeatureSetRecord = CSegmentRecord;
using CFindModelRecord = CSegmentRecord;

// The record as the level search offers it.
using CTargetSegment = CSegmentRecord;
