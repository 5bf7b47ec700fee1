#include "find/candidate_stage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "matching/chain_correspondence.h"
#include "find/heaviest_first.h"
#include "find/search_target_record.h"
#include "matching/segment_record.h"
#include "foundation/band_runner.h"
#include "foundation/exceptions.h"
#include "foundation/kept_host_buffers.h"
#include "foundation/multi_processing_scope.h"
#include "models/model_prep_data.h"
#include "models/model_search_record.h"

namespace {


std::int64_t SearchRecordCount(const CModelSearchList& list) noexcept { return list.GetCount(); }

// Calls fn(record) for every model search record in list order.
template <typename Fn>
void ForEachSearchRecord(CModelSearchList& list, Fn&& fn) {
  CModelSearchList::Position position = list.MakePosition();
  for (bool more = list.MoveToFirst(position); more; more = list.MoveNext(position)) fn(list.PayloadAt(position));
}

// The target's work-item array (made when the set has none).
CFindModelRecordArray& WorkItems(CTargetEdgeSet& target) {
  if (target.modelRecords.Get() == nullptr) target.modelRecords.Reset(new CFindModelRecordArray);
  return *target.modelRecords;
}

// What the stage keeps in the context's store from one find to the next: the work-item array of
// the last find, whose records (and their block) the next find takes again when nothing else
// holds it any more.
struct CKeptWorkItems {
  CSharedFindModelRecords items;
};

// The work-item array for this find's records. With a store open on this thread, a set whose
// array is still unused takes the kept one when only the store holds it (no result kept it);
// otherwise the set's own array becomes the kept one for the next find.
CFindModelRecordArray& WorkItemsForRecords(CTargetEdgeSet& target) {
  CKeptHostBuffers* store = CKeptHostBuffers::Current();
  if (store == nullptr) return WorkItems(target);
  CSharedFindModelRecords& kept = store->KeptObject<CKeptWorkItems>().items;
  const CFindModelRecordArray* own = target.modelRecords.Get();
  const bool unused = own == nullptr || (own->GetCapacity() == 0 && target.modelRecords.GetCount() == 1);
  if (kept.Get() != nullptr && kept.Get() != own && kept.GetCount() == 1 && unused) {
    target.modelRecords = kept;
  } else {
    WorkItems(target);
    kept = target.modelRecords;
  }
  return *target.modelRecords;
}

// The per-chain pieces of a matching chain (null for a chain outside the lists).
const CGrowArray<CEdgeSegment*>* ChainPieces(const CTargetEdgeSet& target, const CEdgeChain* chain) noexcept {
  const std::int64_t index = chain->chainIndex;
  if (index < 0 || index >= target.chainSegments.GetSize()) return nullptr;
  return &target.chainSegments[index];
}

// The records of a piece, null for a piece outside the table or without records.
const CPieceRecords* PieceRecordsOf(const CTargetEdgeSet& target, const CEdgeSegment* piece) noexcept {
  const std::int64_t p = piece->index;
  if (p < 0 || p >= target.pieceRecords.GetSize()) return nullptr;
  const CPieceRecords& records = target.pieceRecords[p];
  return records.count >= 2 ? &records : nullptr;
}

// One record of a piece, from first to second, with its length ratio (and, with a scale range,
// the ratio as vote length). Every field is set: a record of a kept array still holds the values
// of the find before.
void BuildRecord(CSegmentRecord& r, const CSegmentEntry& first, const CSegmentEntry& second, double length,
                 std::int64_t* weights, std::int64_t models, const std::int64_t* currentModel, bool scaleRange) {
  r.ownerCorrespondence = nullptr;
  r.index = 0;
  r.enabled = 1;
  r.enabledForSomeModel = 1;
  r.tested = 0;
  r.firstFeature = &first;
  r.secondFeature = &second;
  r.reserved = 0;
  r.direction = std::atan2(second.junctionY - first.junctionY, second.junctionX - first.junctionX);
  r.length = length;
  r.filterLength = 0.0;
  r.filterExtent = 0.0;
  r.SetAngle(first.angle);
  if (r.pairScores.GetCapacity() != 0 || r.pairScores.IsBorrowed()) r.pairScores.SetSize(0);
  r.weights.Attach(weights, models);
  r.ResetWeights(models);
  r.currentModel = currentModel;
  r.ratioDeviation = 0.0;
  const double reference = first.neighbourLength;
  if (!(reference > 0.0)) {
    r.valid = 0;
    r.lengthRatio = 0.0;
  } else {
    r.valid = 1;
    r.SetLengthRatio(length / reference);
  }
  r.voteLength = scaleRange ? r.lengthRatio : length;
}

// The junction entries of piece p (start s, end e) when it gets records: both exist and lie apart.
bool RecordEnds(const CTargetEdgeSet& target, std::int64_t p, const CSegmentEntry*& s,
                const CSegmentEntry*& e) noexcept {
  if (p >= target.featureJunctions.GetSize()) return false;
  s = target.featureJunctions[p].entry[1];
  e = target.featureJunctions[p].entry[0];
  if (s == nullptr || e == nullptr) return false;
  return HasPositiveLength(e->junctionX - s->junctionX, e->junctionY - s->junctionY);
}

// What the record bands share.
struct CRecordBuild {
  CTargetEdgeSet* target = nullptr;
  CSegmentRecord* items = nullptr;
  CFindModelRecord** grid = nullptr;  // the grid list's storage, one entry a slot
  std::int64_t* weights = nullptr;    // the weight block, models a slot
  std::int64_t models = 0;
  std::int64_t pieceCount = 0;
  bool scaleRange = false;
  // Banded: per matching chain its first slot, then the total; the bands split the slots.
  const std::int64_t* firstSlots = nullptr;
  std::int64_t chainCount = 0;
  std::int64_t bands = 1;
};

// The two records of piece p into slots slot and slot + 1, with their grid entries and the piece's
// table entry.
void BuildPair(const CRecordBuild& b, std::int64_t p, const CSegmentEntry& s, const CSegmentEntry& e,
               std::int64_t slot) {
  CTargetEdgeSet& target = *b.target;
  const double len = std::hypot(e.junctionX - s.junctionX, e.junctionY - s.junctionY);
  CSegmentRecord& a = b.items[slot];
  CSegmentRecord& r = b.items[slot + 1];
  BuildRecord(a, s, e, len, b.weights + slot * b.models, b.models, &target.currentModel, b.scaleRange);
  BuildRecord(r, e, s, len, b.weights + (slot + 1) * b.models, b.models, &target.currentModel, b.scaleRange);
  b.grid[slot] = &a;
  b.grid[slot + 1] = &r;
  target.pieceRecords[p] = CPieceRecords{{&a, &r}, 2};
}

// The records in one pass on the calling thread; answers the records built.
std::int64_t BuildRecordsInOnePass(const CRecordBuild& b, std::int64_t slots) {
  CTargetEdgeSet& target = *b.target;
  std::int64_t built = 0;
  for (const CEdgeChain* chain : target.selectedChains) {
    const CGrowArray<CEdgeSegment*>* list = ChainPieces(target, chain);
    if (list == nullptr) continue;
    for (const CEdgeSegment* piece : *list) {
      const std::int64_t p = piece->index;
      if (p < 0 || p >= b.pieceCount) continue;
      target.pieceRecords[p] = CPieceRecords{{nullptr, nullptr}, 0};
      const CSegmentEntry* s = nullptr;
      const CSegmentEntry* e = nullptr;
      if (!RecordEnds(target, p, s, e) || built + 2 > slots) continue;
      BuildPair(b, p, *s, *e, built);
      built += 2;
    }
  }
  return built;
}

// The counting pass of the banded form: each matching chain's first slot (and the total at the
// end) into firstSlots, every piece's table entry emptied. Answers false when a piece is met
// twice (the bands would then share its entry): the one-pass form must run instead.
bool CountRecordsPerChain(CTargetEdgeSet& target, std::int64_t pieceCount, std::int64_t slots,
                          CGrowArray<std::int64_t>& firstSlots) {
  const std::int64_t chains = target.selectedChains.GetSize();
  firstSlots.SetSize(chains + 1, false, false);
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < chains; ++i) {
    firstSlots[i] = total;
    const CGrowArray<CEdgeSegment*>* list = ChainPieces(target, target.selectedChains[i]);
    if (list == nullptr) continue;
    for (const CEdgeSegment* piece : *list) {
      const std::int64_t p = piece->index;
      if (p < 0 || p >= pieceCount) continue;
      CPieceRecords& pair = target.pieceRecords[p];
      if (pair.count != kPieceOffChains) return false;
      pair = CPieceRecords{{nullptr, nullptr}, 0};
      const CSegmentEntry* s = nullptr;
      const CSegmentEntry* e = nullptr;
      if (!RecordEnds(target, p, s, e) || total + 2 > slots) continue;
      total += 2;
    }
  }
  firstSlots[chains] = total;
  return true;
}

// One band: the chains whose first slot lies in the band's share of the slots.
void BuildRecordBand(CRecordBuild& b, std::int64_t band) {
  CTargetEdgeSet& target = *b.target;
  const std::int64_t* slotsOf = b.firstSlots;
  const std::int64_t total = slotsOf[b.chainCount];
  const std::int64_t low = total / b.bands * band + std::min(band, total % b.bands);
  const std::int64_t high = total / b.bands * (band + 1) + std::min(band + 1, total % b.bands);
  const std::int64_t first = std::lower_bound(slotsOf, slotsOf + b.chainCount, low) - slotsOf;
  const std::int64_t end = std::lower_bound(slotsOf, slotsOf + b.chainCount, high) - slotsOf;
  for (std::int64_t c = first; c < end; ++c) {
    std::int64_t slot = slotsOf[c];
    const std::int64_t chainEnd = slotsOf[c + 1];
    if (slot == chainEnd) continue;
    const CGrowArray<CEdgeSegment*>* list = ChainPieces(target, target.selectedChains[c]);
    if (list == nullptr) continue;
    for (const CEdgeSegment* piece : *list) {
      const std::int64_t p = piece->index;
      if (p < 0 || p >= b.pieceCount) continue;
      const CSegmentEntry* s = nullptr;
      const CSegmentEntry* e = nullptr;
      if (slot + 2 > chainEnd || !RecordEnds(target, p, s, e)) continue;
      BuildPair(b, p, *s, *e, slot);
      slot += 2;
    }
  }
}

// A record's pair scores, borrowed from the stage's block (its slot by the record's position in
// the work-item array) and zeroed.
void ResetPairScoresInBlock(CTargetEdgeSet& target, CSegmentRecord& r, std::int64_t models) {
  CFindModelRecordArray& items = *target.modelRecords;
  const std::int64_t slot = &r - items.GetData();
  r.pairScores.Attach(target.recordPairScoreBlock.GetData() + slot * models, models);
  r.ResetPairScores(models);
}

// The pair-score block for every record of the work-item array.
void SizePairScoreBlock(CTargetEdgeSet& target, std::int64_t models) {
  const std::int64_t records = target.modelRecords.Get() != nullptr ? target.modelRecords->GetSize() : 0;
  target.recordPairScoreBlock.SetSize(grow_array_detail::CheckedMul(records, models), false, true);
}

// The largest item count over the record's chain correspondences.
std::int64_t LargestItemCount(const CModelSearchRecord& record) noexcept {
  std::int64_t largest = 0;
  for (const CChainCorrespondence* c : record.chainCorrespondences) {
    if (c != nullptr && c->recordCount > largest) largest = c->recordCount;
  }
  return largest;
}

// The forward and reverse lists of one chain: its pieces' first records into F, second into R,
// owners and pair scores set. Answers the chain's pieces (null when none).
void FillChainLists(CTargetEdgeSet& target, const CGrowArray<CEdgeSegment*>& pieces, CChainCorrespondence& f,
                    CChainCorrespondence& r, std::int64_t models, bool filterLengths) {
  for (const CEdgeSegment* piece : pieces) {
    const CPieceRecords* records = PieceRecordsOf(target, piece);
    if (records == nullptr) continue;
    CSegmentRecord& a = *records->records[0];
    CSegmentRecord& b = *records->records[1];
    a.ownerCorrespondence = &f;
    b.ownerCorrespondence = &r;
    if (filterLengths) {
      a.filterLength = a.length;
      a.filterExtent = a.length * a.turnFactor;
      b.filterLength = a.length;
      b.filterExtent = a.length * b.turnFactor;
    }
    ResetPairScoresInBlock(target, a, models);
    ResetPairScoresInBlock(target, b, models);
    f.AddRecord(&a);
    r.AddRecord(&b);
  }
}

}  // namespace

// ---- The stage --------------------------------------------------------------------------------

void CandidateStage(CTargetEdgeSet& target, CSearchTargetRecord& record, CModelSearchList& searchList,
                    CStageModelList& models) {
  PrepareTargetSegments(target, searchList);
  record.Reset();

  // The pieces of every matching chain, chain by chain.
  CGrowArray<CEdgeSegment*>& pieces = record.Pieces();
  pieces.Reserve(target.featureList.Get() != nullptr ? target.featureList->GetCount() : 0);
  for (const CEdgeChain* chain : target.selectedChains) {
    const CGrowArray<CEdgeSegment*>* list = ChainPieces(target, chain);
    if (list == nullptr) continue;
    for (CEdgeSegment* piece : *list) pieces.Append(piece);
  }

  // The box of the set, outwards to whole pixels.
  target.ComputeBounds(target.allChains);
  std::int64_t* box = record.TargetBox();
  box[0] = static_cast<std::int64_t>(std::floor(target.minX));
  box[1] = static_cast<std::int64_t>(std::floor(target.minY));
  box[2] = static_cast<std::int64_t>(std::ceil(target.maxX));
  box[3] = static_cast<std::int64_t>(std::ceil(target.maxY));

  record.ModelSlots().SetSize(SearchRecordCount(searchList));
  CandidatePipeline(target, searchList, models, record);
  record.Validate();

  // The worker bins that the pipeline sized.
  CFindModelRecordArray& items = WorkItems(target);
  DivideIntoWorkerBins(items.GetData(), items.GetSize(), record.GetBinCount() > 0 ? &record.Bin(0) : nullptr,
                       record.GetBinCount());
}

void PrepareTargetSegments(CTargetEdgeSet& target, CModelSearchList& searchList) {
  target.recordLists.SetSize(1);
  target.RebuildSegments();
  BuildTargetSegmentRecords(target, searchList, kRecordsPerRecordBand);
}

std::int64_t BuildTargetSegmentRecords(CTargetEdgeSet& target, CModelSearchList& searchList,
                                       std::int64_t recordsPerBand) {
  if (target.recordLists.GetSize() < 1) target.recordLists.SetSize(1);
  const std::int64_t pieceCount = target.featureList.Get() != nullptr ? target.featureList->GetCount() : 0;
  const std::int64_t models = SearchRecordCount(searchList);
  CFindModelRecordArray& items = WorkItemsForRecords(target);
  target.pieceRecords.SetSize(pieceCount);
  for (CPieceRecords& pair : target.pieceRecords) pair = CPieceRecords{{nullptr, nullptr}, kPieceOffChains};
  const std::int64_t slots = grow_array_detail::CheckedMul(2, pieceCount);
  // A kept array's records are all set again: nothing of them is carried into a new block.
  items.SetSize(slots, false);
  target.recordWeightBlock.SetSize(grow_array_detail::CheckedMul(slots, models), false, true);
  CGrowArray<CFindModelRecord*>& gridList = target.recordLists[0];
  gridList.SetSize(0, true, false);
  gridList.Reserve(slots);

  CRecordBuild build;
  build.target = &target;
  build.items = items.GetData();
  build.grid = gridList.GetData();
  build.weights = target.recordWeightBlock.GetData();
  build.models = models;
  build.pieceCount = pieceCount;
  build.scaleRange = target.settings != nullptr && target.settings->GetWorkingScaleRange();

  std::int64_t built = -1;
  std::int64_t ran = 0;
  if (recordsPerBand > 0 && slots / recordsPerBand >= 2) {
    CBandRunner<CRecordBuild> runner(CRefusedSubmission::kLeaveToCaller);
    // The chains' first slots, kept by the thread across calls.
    thread_local CGrowArray<std::int64_t> firstSlots;
    if (runner.GetWorkerCount() >= 2 && CountRecordsPerChain(target, pieceCount, slots, firstSlots)) {
      build.firstSlots = firstSlots.GetData();
      build.chainCount = target.selectedChains.GetSize();
      built = firstSlots[build.chainCount];
      CMultiProcessingScope multiProcessing;
      const std::int64_t n = built / recordsPerBand >= 2 ? runner.Start(built / recordsPerBand) : 0;
      if (n >= 1) {
        build.bands = n;
        if (runner.Run(&BuildRecordBand, build)) ran = n;
      }
      if (ran == 0) {
        build.bands = 1;
        BuildRecordBand(build, 0);
      }
    }
  }
  if (built < 0) built = BuildRecordsInOnePass(build, slots);
  // Shrinking keeps the block: the records' addresses stay valid.
  items.SetSize(built, true, false);
  gridList.SetSize(built, true, false);
  return ran;
}

void CandidatePipeline(CTargetEdgeSet& target, CModelSearchList& searchList, CStageModelList& models,
                       CSearchTargetRecord& record) {
  record.SetModelCount(SearchRecordCount(searchList));
  record.SetSegmentRecordCount(WorkItems(target).GetSize());
  record.SetBinCount(target.workBinCount);

  if (target.contextData != nullptr) {
    const std::uint32_t kind = target.contextData->GetKind();
    if (kind == CModelPrepData::kKindLocal) {
      VoteIntoBinGrid(target, searchList, models);
      if (target.settings == nullptr || target.settings->GetCorrespondenceSwitch()) {
        (void)BuildChainCorrespondencesParallel(target, searchList);
      }
    } else if (kind == CModelPrepData::kKindGlobal) {
      BuildChainCorrespondences(target, searchList);
    }
  }
  WeightAndSortVotes(target, searchList, models, record);

  target.voteGrids.SetSize(0);
  target.angleHistograms.SetSize(0);
  target.lengthHistograms.SetSize(0);
  target.lengthWeights.SetDimensions(0, 0, false);
  target.angleWeights.SetDimensions(0, 0, false);
  target.cellWeights.SetDimensions(0, 0, false);

  ForEachSearchRecord(searchList, [&](CModelSearchRecord& r) {
    const std::int64_t m = r.modelIndex;
    const std::int64_t count =
        m >= 0 && m < target.activeRecordCounts.GetSize() ? target.activeRecordCounts[m] : 0;
    record.SetActiveCount(m, count);
  });
}

// ---- Chain correspondences --------------------------------------------------------------------

std::int64_t CorrespondenceBudget(std::int64_t count, std::int64_t c, bool correspondenceSwitch) noexcept {
  if (!correspondenceSwitch) return count;
  const std::int64_t quotient = c > 0 ? count / c : 0;
  return std::max<std::int64_t>(1, quotient * 2 + 2);
}

void BuildChainCorrespondences(CTargetEdgeSet& target, CModelSearchList& searchList) {
  const std::int64_t models = SearchRecordCount(searchList);
  ForEachSearchRecord(searchList, [](CModelSearchRecord& r) { r.largestChainItemCount = LargestItemCount(r); });

  const std::int64_t recordCount = WorkItems(target).GetSize();
  target.activeRecordCounts.SetSize(models);
  target.activeRecordCounts.Fill(0);
  ForEachSearchRecord(searchList, [&](CModelSearchRecord& r) {
    if (r.modelIndex >= 0 && r.modelIndex < models) target.activeRecordCounts[r.modelIndex] = recordCount;
  });

  SizePairScoreBlock(target, models);
  target.largestChainRecordCount = 0;
  target.correspondences.SetSize(0);
  target.correspondences.Reserve(grow_array_detail::CheckedMul(2, target.selectedChains.GetSize()));
  const bool correspondenceSwitch = target.settings == nullptr || target.settings->GetCorrespondenceSwitch();

  for (std::int64_t i = 0; i < target.selectedChains.GetSize(); ++i) {
    const CEdgeChain* chain = target.selectedChains[i];
    const CGrowArray<CEdgeSegment*>* pieces = ChainPieces(target, chain);
    if (pieces == nullptr || pieces->IsEmpty()) continue;
    auto* f = new CChainCorrespondence;
    auto* r = new CChainCorrespondence;
    f->records.Reserve(pieces->GetSize());
    r->records.Reserve(pieces->GetSize());
    FillChainLists(target, *pieces, *f, *r, models, true);
    if (f->records.IsEmpty()) {
      delete f;
      delete r;
      continue;
    }
    target.largestChainRecordCount = std::max(target.largestChainRecordCount, f->recordCount);
    const std::uint8_t closed = chain->closed == 1 ? 1 : 0;
    for (CChainCorrespondence* c : {f, r}) {
      c->modelIndex = 0;
      c->chainPosition = i;
      c->closed = closed;
      c->SetModelCount(models);
    }
    ForEachSearchRecord(searchList, [&](CModelSearchRecord& m) {
      const std::int64_t budget =
          CorrespondenceBudget(f->recordCount, m.largestChainItemCount, correspondenceSwitch);
      f->SetBudget(m.modelIndex, budget);
      r->SetBudget(m.modelIndex, budget);
    });
    r->records.Reverse();
    target.correspondences.Append(f);
    target.correspondences.Append(r);
  }
}

void CorrespondenceChunkRange(std::int64_t chunk, std::int64_t chunks, std::int64_t total, std::int64_t& first,
                              std::int64_t& end) noexcept {
  if (chunks <= 0) {
    first = 0;
    end = total;
    return;
  }
  const std::int64_t step = total / chunks;
  first = chunk * step;
  end = chunk == chunks - 1 ? total : (chunk + 1) * step;
}

void BuildChainCorrespondencesTask(CCorrespondenceTask& task, std::int64_t chunk) {
  CTargetEdgeSet& target = *task.target;
  const CGrowArray<CModelChainItems>& models = *task.models;
  const std::int64_t modelCount = models.GetSize();
  CGrowArray<CChainCorrespondence*>& output =
      task.chunkCount > 0 ? (*task.outputs)[chunk] : static_cast<CGrowArray<CChainCorrespondence*>&>(target.correspondences);
  std::int64_t first = 0;
  std::int64_t end = 0;
  CorrespondenceChunkRange(chunk, task.chunkCount, target.selectedChains.GetSize(), first, end);
  for (std::int64_t i = first; i < end; ++i) {
    const CGrowArray<CEdgeSegment*>* pieces = ChainPieces(target, target.selectedChains[i]);
    if (pieces == nullptr || pieces->IsEmpty()) continue;
    auto* f = new CChainCorrespondence;
    auto* r = new CChainCorrespondence;
    f->records.Reserve(pieces->GetSize());
    r->records.Reserve(pieces->GetSize());
    FillChainLists(target, *pieces, *f, *r, modelCount, false);
    if (f->records.IsEmpty()) {
      delete f;
      delete r;
      continue;
    }
    f->SetModelCount(modelCount);
    r->SetModelCount(modelCount);
    for (const CModelChainItems& m : models) {
      const std::int64_t budget = CorrespondenceBudget(f->recordCount, m.largestItemCount, true);
      f->SetBudget(m.model, budget);
      r->SetBudget(m.model, budget);
    }
    output.Append(f);
    output.Append(r);
  }
}

std::int64_t BuildChainCorrespondencesParallel(CTargetEdgeSet& target, CModelSearchList& searchList) {
  CGrowArray<CModelChainItems> models;
  models.Reserve(SearchRecordCount(searchList));
  ForEachSearchRecord(searchList,
                      [&](CModelSearchRecord& r) { models.Append(CModelChainItems{r.modelIndex, r.largestChainItemCount}); });
  SizePairScoreBlock(target, models.GetSize());
  const std::int64_t chains = target.selectedChains.GetSize();

  CCorrespondenceTask task;
  task.target = &target;
  task.models = &models;
  if (chains / kChainsPerCorrespondenceUnit >= 2) {
    CMultiProcessingScope multiProcessing;
    CBandRunner<CCorrespondenceTask> runner(CRefusedSubmission::kLeaveToCaller);
    std::int64_t n = runner.Start(chains / kChainsPerCorrespondenceUnit);
    if (n > chains) n = chains;
    if (n >= 1) {
      CObjArray<CGrowArray<CChainCorrespondence*>> outputs(n);
      const std::int64_t room = grow_array_detail::CheckedMul(2, chains) / n;
      const std::int64_t step = std::max<std::int64_t>(1, (chains / n) / 4);
      for (CGrowArray<CChainCorrespondence*>& output : outputs) {
        output.SetGrowStep(step);
        output.Reserve(room);
      }
      task.chunkCount = n;
      task.outputs = &outputs;
      if (runner.Run(&BuildChainCorrespondencesTask, task)) {
        for (CGrowArray<CChainCorrespondence*>& output : outputs) {
          target.correspondences.InsertMove(output, target.correspondences.GetSize());
        }
        return n;
      }
      // A refused submission ran nothing: the body runs once, here.
    }
  }
  task.chunkCount = 0;
  task.outputs = nullptr;
  target.correspondences.Reserve(grow_array_detail::CheckedMul(2, chains));
  BuildChainCorrespondencesTask(task, 0);
  return 0;
}

// ---- Worker bins and comparators ----------------------------------------------------------------

int CompareRecordsByBestWeight(const CSegmentRecord* a, const CSegmentRecord* b) noexcept {
  const std::int64_t wa = a->WeightForBestModel();
  const std::int64_t wb = b->WeightForBestModel();
  return wa > wb ? -1 : (wa < wb ? 1 : 0);
}

int CompareRecordsForCurrentModel(const CSegmentRecord* a, const CSegmentRecord* b) noexcept {
  const std::int64_t wa = a->WeightForCurrentModel();
  const std::int64_t wb = b->WeightForCurrentModel();
  return wa > wb ? -1 : (wa < wb ? 1 : 0);
}

void DivideIntoWorkerBins(const CSegmentRecord* records, std::int64_t count, std::uint64_t* bins, std::int64_t binCount) {
  if (binCount < 1 || bins == nullptr) return;
  // The bins depend on the weights in heaviest-first order only, not on which record bears which:
  // sorting the weights themselves gives the counts of sorting the records by them (the scratch
  // is the thread's, kept across calls).
  thread_local std::vector<CWeightedItem<std::int64_t>> weights;
  thread_local std::vector<CWeightedItem<std::int64_t>> scratch;
  weights.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  double total = 0.0;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t w = records[i].WeightForBestModel();
    weights[static_cast<std::size_t>(i)] = {static_cast<std::uint64_t>(w), w};
    total += static_cast<double>(w);
  }
  if (count >= 2) SortHeaviestFirst(weights, scratch);
  for (std::int64_t b = 0; b < binCount; ++b) bins[b] = 0;
  const double limit = total / static_cast<double>(binCount);
  std::int64_t bin = 0;
  double run = 0.0;
  for (std::int64_t i = 0; i < count; ++i) {
    run += static_cast<double>(weights[static_cast<std::size_t>(i)].payload);
    if (run > limit) {
      bin = std::min(binCount - 1, bin + 1);
      run = 0.0;
    }
    ++bins[bin];
  }
}

// The bin-grid voting and the weighting live in bin_grid_voting.cpp and vote_weighting.cpp.
