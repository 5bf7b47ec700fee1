// The weighting of the target's segment records per model after the local presearch's voting or
// the global presearch's chain correspondences, and the heaviest-first slot of every model.
//
// The grid weighting of one model runs in chunks of records on the host's task library from
// 2 x 64 records on; each chunk writes the weights, best models and drop counter of its own
// records only and reads the shared tables, which nobody writes while the chunks run.
#pragma once

#include <cstdint>

#include "find/candidate_stage.h"
#include "find/feature_pair_score.h"
#include "foundation/array_2d.h"
#include "foundation/grow_array.h"

class CBinGrid2D;
class CModelFeature;
class CModelPrepData;
class CValueBins;

// Records per unit of parallel grid weighting; fewer than two units run on the calling thread.
inline constexpr std::int64_t kRecordsPerWeightingUnit = 64;
// A model keeps at least this many positively weighted records when enough are enabled.
inline constexpr std::int64_t kRescuedRecordCount = 10;

// The length factor of a record whose cell weight decides: 1 - 0.5 / (exp(e) + 1) with
// e = (length - 4 / tan 8 degrees) / 4 limited above; 0.75 at 4 / tan 8 degrees.
double CellLengthFactor(double length) noexcept;
// The angle factor of such a record: the product of the two logistic weights of |angle|.
double CellAngleFactor(double angle) noexcept;

// Whether the segment pre-filter rejects a record for a model with largest feature length
// lengthBound and largest turn factor turnBound (kind 1: local presearch, kind 2: global).
bool PrefilterRejects(const CSegmentRecord& r, std::uint32_t kind, double fraction, double lengthBound,
                      double turnBound) noexcept;

// What the chunks of one model's grid weighting share.
struct CGridWeightingTask {
  CSegmentRecord* records = nullptr;
  std::int64_t recordCount = 0;
  std::int64_t chunkCount = 1;
  const CModelPrepData* prep = nullptr;
  const CBinGrid2D* grid = nullptr;
  const CValueBins* angles = nullptr;
  const CValueBins* lengths = nullptr;
  const CGrowArray<std::int64_t>* lengthWeights = nullptr;  // null: the model has no table
  const CGrowArray<std::int64_t>* angleWeights = nullptr;
  const CArray2D<std::int64_t>* cellWeights = nullptr;
  std::int64_t cellThreshold = 0;
  std::int64_t binThreshold = 0;
  std::int64_t unit = 0;
  std::int64_t* counters = nullptr;  // one per chunk: the records that ended with weight 0
};

// The kind-1 weights of the current model (the target's current model index). Answers the number
// of chunks that ran on the task library, 0 when the records were weighted on the calling thread.
std::int64_t WeightRecordsByGrid(CTargetEdgeSet& target, CModelSearchRecord& search, CStageModelList& models);
// The records of one chunk: [c floor(N / n), (c + 1) floor(N / n)), the last chunk to N.
void WeightRecordsByGridTask(CGridWeightingTask& task, std::int64_t chunk);
// The kind-2 weights of the current model from the chain correspondences: every enabled model
// feature of every model chain scored against every enabled record of every target chain, the
// scores gathered by their shift along the two chains, and each record weighted by its best
// score relative to the best of all (100 or 1000 for the best).
void WeightRecordsByChains(CTargetEdgeSet& target, CModelSearchRecord& search);
// What the pair score reads of a target record and of a model feature: the corner angle (present
// when the start has a neighbouring piece), the filter length, the turn factor as the weight, and
// no angle tolerance of its own (the score's widest angle tolerance, 16 degrees).
CScoredFeature ScoredFeatureOf(const CSegmentRecord& r) noexcept;
CScoredFeature ScoredFeatureOf(const CModelFeature& q) noexcept;
// Folds a shift histogram of a closed chain with the given period: bins base and base + 1 take in
// the bins one period above, then every bin from base - 1 down to base - period (not below 0) moves
// one period up.
void FoldShiftHistogram(double* histogram, std::int64_t base, std::int64_t period) noexcept;
// Every chain correspondence of the record recounts its enabled items.
void RecountModelChainItems(CModelSearchRecord& search) noexcept;
// The slot of a model: empty when its active count is 0, else its records of positive weight in
// record order, sorted heaviest first (ties keep record order).
void CollectWeightedRecords(CTargetEdgeSet& target, CSegmentRecord* records, std::int64_t count,
                            CGrowArray<CSegmentRecord*>& destination, std::int64_t model);
