// The candidate stage of a first-mode find: the target's straight pieces become segment records,
// one per direction of each piece, which the candidate pipeline weights per model (bin-grid
// voting or chain correspondences, then weighting and sorting); the find's search target record
// receives the pieces, the box, the per-model slots and counts and the worker bins, the schedule
// by which the level search takes the heaviest records first.
//
// The records live in the target edge set's work-item array; their per-model weights and pair
// scores borrow one block each per stage, so that no record allocates on its own.
//
// Everything runs on the calling thread except the chain correspondences of the local presearch,
// which run in chunks on the host's task library when there are enough chains; each chunk writes
// only its own output and the records of its own chains, and the outputs are moved into the
// target's correspondence array in chunk order after the wait.
#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/grow_array.h"
#include "foundation/linked_list.h"
#include "foundation/obj_array.h"

class CChainCorrespondence;
class CGeoModel;
class CModelSearchRecord;
class CSearchTargetRecord;
class CSegmentRecord;
class CTargetEdgeSet;

using CModelSearchList = CLinkedList<CModelSearchRecord>;
using CStageModelList = CLinkedList<CGeoModel*>;

// Worker bins of a target edge set.
inline constexpr std::int64_t kDefaultWorkBinCount = 10;
// Matching chains per unit of parallel correspondence work; fewer than two units run serially.
// Measured (Release, 15 threads): a chain takes about 0.35 us serially; the 1 MP benchmark find's
// 312 chains took 0.11-0.17 ms on the calling thread and 0.79 ms in 4 parts under load 18 (136
// chains: 49 us serially, 67 us in 2 parts on a quieter machine). A round of parts costs 0.1 to
// 0.5 ms, so parts pay from about a thousand chains on.
inline constexpr std::int64_t kChainsPerCorrespondenceUnit = 512;

// The whole stage: records, the record's pieces, box and slots, the pipeline, the ready byte and
// the worker bins.
void CandidateStage(CTargetEdgeSet& target, CSearchTargetRecord& record, CModelSearchList& searchList,
                    CStageModelList& models);

// Two records per piece of positive length of every matching chain (none for a piece of length
// 0), with their length ratios (and, with a scale range, the ratio as vote length).
void PrepareTargetSegments(CTargetEdgeSet& target, CModelSearchList& searchList);

// Target segment records per band; fewer than two bands' worth stay on the calling thread.
// Measured (Release, 15 threads, load 8-10; bench_candidate_stage Records rows, warm): 482 records
// (640 x 480) 21 us on the caller, 24 us in 3 bands of 128; 1,954 records 107 us on the caller,
// 54 / 44 / 55 us in bands of 128 / 256 / 512; 7,622 records 466 us, 164 / 189 / 174 / 238 us in
// bands of 128 / 256 / 512 / 1,024. In the 1 MP find (5,098 records) the stage took 0.39-0.43 ms
// on all threads in bands of 1,024 and 0.26-0.29 ms in bands of 256.
inline constexpr std::int64_t kRecordsPerRecordBand = 256;

// The records of PrepareTargetSegments over a target whose segment table is built: in the
// slots, grid list and piece table order of one pass over the matching chains, also when bands
// of chains of about recordsPerBand records each (0: none) build them on the task library after
// a pass that counts each chain's records. Answers the bands that ran, 0 for the calling thread.
// With a kept-buffer store open on the thread, the records' array is kept there for the next
// find, which takes it again (records and block) when no result holds it.
std::int64_t BuildTargetSegmentRecords(CTargetEdgeSet& target, CModelSearchList& searchList,
                                       std::int64_t recordsPerBand);

// Whether hypot(dx, dy) > 0, without computing it: an infinite operand makes the length
// infinite, otherwise a NaN operand makes it NaN, and otherwise it is 0 only for two zeros.
inline bool HasPositiveLength(double dx, double dy) noexcept {
  if (std::isinf(dx) || std::isinf(dy)) return true;
  return (dx != 0.0 || dy != 0.0) && !std::isnan(dx) && !std::isnan(dy);
}

// The record's counts and slots, the weighting of the bound presearch kind, the emptying of the
// voting tables and the active counts copied into the record.
void CandidatePipeline(CTargetEdgeSet& target, CModelSearchList& searchList, CStageModelList& models,
                       CSearchTargetRecord& record);

// The budget of a chain direction of count records for a model whose largest chain holds c items:
// without the correspondence switch the count itself, with it max(1, (count / c) 2 + 2); a model
// without chain items (c <= 0) counts the quotient as 0.
std::int64_t CorrespondenceBudget(std::int64_t count, std::int64_t c, bool correspondenceSwitch) noexcept;

// Global presearch: a forward and a reverse correspondence per matching chain with records (the
// reverse one running backwards), budgets per model, the largest record count kept.
void BuildChainCorrespondences(CTargetEdgeSet& target, CModelSearchList& searchList);

// One model of the parallel correspondence table: its index and its largest chain item count.
struct CModelChainItems {
  std::int64_t model;
  std::int64_t largestItemCount;
};

// The record that the correspondence chunks share.
struct CCorrespondenceTask {
  CTargetEdgeSet* target = nullptr;
  const CGrowArray<CModelChainItems>* models = nullptr;
  std::int64_t chunkCount = 0;  // 0: one run over every chain, into the target's array
  // One output per chunk (chunkCount of them), moved into the target's array afterwards.
  CObjArray<CGrowArray<CChainCorrespondence*>>* outputs = nullptr;
};

// Local presearch with the correspondence switch: the same records as the global path, without
// chain positions, closed bytes, filter lengths or the largest record count, and with the reverse
// lists in chain order; parallel from 2 x 64 matching chains. Answers the number of chunks that
// ran on the task library, 0 when the body ran once on the calling thread.
std::int64_t BuildChainCorrespondencesParallel(CTargetEdgeSet& target, CModelSearchList& searchList);
// The chains of chunk c of n (n = 0: all): [c floor(N / n), (c + 1) floor(N / n)), the last chunk
// to N.
void BuildChainCorrespondencesTask(CCorrespondenceTask& task, std::int64_t chunk);
// The chain range of chunk c of n over N chains (n = 0: the whole range).
void CorrespondenceChunkRange(std::int64_t chunk, std::int64_t chunks, std::int64_t total, std::int64_t& first,
                              std::int64_t& end) noexcept;

// The worker bins: bins counts of the heaviest-first records (by their best model's weight), a
// bin closing once its run passes total / bins; the record that crosses opens the next bin without
// its weight being carried. The bins are zeroed first; with fewer than 2 records nothing is sorted.
void DivideIntoWorkerBins(const CSegmentRecord* records, std::int64_t count, std::uint64_t* bins, std::int64_t binCount);

// Heaviest first: -1 when a's weight is larger, 1 when smaller, 0 when equal; by each record's
// best model, or by the model its current-model pointer names.
int CompareRecordsByBestWeight(const CSegmentRecord* a, const CSegmentRecord* b) noexcept;
int CompareRecordsForCurrentModel(const CSegmentRecord* a, const CSegmentRecord* b) noexcept;

// Local presearch: the target records voted into the (angle, vote length) grid and its two
// histograms, the similarity ratio of every scored model and the weight tables per bin and cell
// (bin_grid_voting.cpp).
void VoteIntoBinGrid(CTargetEdgeSet& target, CModelSearchList& searchList, CStageModelList& models);
// Per model of the search list, in order: the records weighted by the bound presearch kind (from
// the voting tables, or from the chain correspondences), then the model's slot of the record
// filled with its positively weighted records, heaviest first (vote_weighting.cpp).
void WeightAndSortVotes(CTargetEdgeSet& target, CModelSearchList& searchList, CStageModelList& models,
                        CSearchTargetRecord& record);
