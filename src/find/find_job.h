// The vote of the second search mode's find job: every edge point of the target votes, through
// the point template of its direction class in the model's first-level stage record, for the
// positions of the model's centre in that model's 16-bit accumulator. With enough (model, chain)
// items the vote is split into contiguous model-major chunks, one task each; a task votes into
// private accumulators and adds them into the shared ones once, under the job's mutex.
#pragma once

#include <cstdint>
#include <mutex>

#include "find/find_search.h"
#include "foundation/grow_array.h"
#include "foundation/image_view.h"

class CEdgeChain;
class CGeoSearchSettings;
class CTargetEdgeSet;

// One chunk of the vote: models [startModel, endModel), the chains from startChain of the first
// model up to endChain (exclusive) of the last one.
struct CVoteChunk {
  std::int64_t startModel;
  std::int64_t startChain;
  std::int64_t endModel;
  std::int64_t endChain;
};

// The chunk c of n over models x chains items ordered model-major, sizes differing by one at most.
CVoteChunk ComputeVoteChunk(std::int64_t chains, std::int64_t models, std::int64_t n, std::int64_t c) noexcept;

// Votes the chain for the stage's template into the cells, the template centre at the origin
// (ox, oy) of the accumulator: with calibrated the chain's working points rounded half away from
// zero, else its integer positions. A vote outside the cells is skipped; a cell saturates at the
// 16-bit limits.
void VoteChain(const CImageView<std::int16_t>& cells, const CFeatureStage& stage, const CEdgeChain& chain,
               std::int64_t ox, std::int64_t oy, bool calibrated) noexcept;

// What every task of the parallel vote reads: the target, the search, the stage records, the
// chunk bounds and the mutex of the merge.
class CKeptHostBuffers;

struct CFindWorkerState {
  const CTargetEdgeSet* target = nullptr;
  CFindSearch* search = nullptr;
  CModelPtrList* models = nullptr;
  CStageRecordList* stages = nullptr;
  CGeoSearchSettings* settings = nullptr;
  CGrowArray<std::int64_t> startModel;
  CGrowArray<std::int64_t> startChain;
  CGrowArray<std::int64_t> endModel;
  CGrowArray<std::int64_t> endChain;
  std::mutex* merge = nullptr;
  bool calibrated = false;
  CKeptHostBuffers* kept = nullptr;  // keeps the private accumulators between chunks and finds, or null
};

// The task of chunk c: private accumulators per model of the chunk, the chunk's chains voted, the
// accumulators added into the search's under the mutex. Answers 0.
std::int64_t VoteChunkTask(std::int64_t chunk, CFindWorkerState& state);

// The whole vote of the target for every model of the search into the models' accumulators:
// parallel from two units (64 items each) on when the host grants tasks, else serially.
void VoteTarget(CFindSearch& search, const CTargetEdgeSet& target, CModelPtrList* models, CStageRecordList* stages,
                CGeoSearchSettings* settings, bool calibrated);
