// The second search mode's find job; its vote of the target is in find/target_vote.h.
#pragma once

#include <cstdint>

#include "find/target_vote.h"

// One chunk of the (model, chain) items of the vote: models [startModel, endModel), the chains
// from startChain of the first model up to endChain (exclusive) of the last one. (The vote itself
// is split into bands of accumulator rows, not into chunks of items.)
struct CVoteChunk {
  std::int64_t startModel;
  std::int64_t startChain;
  std::int64_t endModel;
  std::int64_t endChain;
};

// The chunk c of n over models x chains items ordered model-major, sizes differing by one at most.
CVoteChunk ComputeVoteChunk(std::int64_t chains, std::int64_t models, std::int64_t n, std::int64_t c) noexcept;
