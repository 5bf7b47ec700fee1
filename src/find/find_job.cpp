#include "find/find_job.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "edges/chains/edge_chain.h"
#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "find/candidate_evaluator.h"
#include "find/candidate_tracker.h"
#include "find/find_engine.h"
#include "find/find_setup.h"
#include "models/geo_model.h"
#include "matching/model_source.h"
#include "numerics/occurrence_record.h"
#include "foundation/band_runner.h"
#include "foundation/memory.h"
#include "models/feature_stage.h"
#include "foundation/kept_host_buffers.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/types.h"

namespace {

// Items of one unit of parallel work; the vote runs in parallel from two units on.
constexpr std::int64_t kItemsPerUnit = 64;
constexpr std::int64_t kClassShift = 2;

// Half away from zero, as the integer of a cell.
std::int64_t RoundAway(double v) noexcept {
  const double r = v >= 0.0 ? std::trunc(v + 0.5) : std::trunc(v - 0.5);
  if (!(r > -9.0e15 && r < 9.0e15)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

inline void AddVote(const CImageView<std::int16_t>& cells, std::int64_t x, std::int64_t y, std::int16_t w) noexcept {
  if (x < 0 || y < 0 || x >= cells.width || y >= cells.height) return;
  std::int16_t& cell = cells.data[y * cells.pitch + x];
  const std::int32_t sum = std::int32_t{cell} + std::int32_t{w};
  cell = static_cast<std::int16_t>(std::clamp<std::int32_t>(sum, -32768, 32767));
}

// The template row of a direction code.
inline const CGrowArray<CPointBinEntry>& RowOf(const CFeatureStage& stage, std::uint8_t code) noexcept {
  return *stage.pointBins.At(code >> kClassShift, 0);
}

CImageView<std::int16_t> CellsOf(zor::ZorId buffer) {
  auto* address = reinterpret_cast<std::int16_t*>(
      static_cast<std::uintptr_t>(zor::InquireBuffer(buffer, zor::kBufferHostAddress)));
  if (address == nullptr) return {};
  return {address, zor::InquireBuffer(buffer, zor::kBufferSizeX), zor::InquireBuffer(buffer, zor::kBufferSizeY),
          zor::InquireBuffer(buffer, zor::kBufferPitch)};
}

// A cleared buffer shaped like the accumulator (kept by the store from an earlier chunk or find,
// when there is a store), in a holder that frees it.
void AllocatePartial(CHostBufferInfoHolder& holder, zor::ZorId accumulator, CKeptHostBuffers* kept) {
  const zor::ZorId system = zor::InquireBuffer(accumulator, zor::kBufferSystem);
  const zor::ZorInt64 bands = zor::InquireBuffer(accumulator, zor::kBufferBands);
  const zor::ZorInt64 sizeX = zor::InquireBuffer(accumulator, zor::kBufferSizeX);
  const zor::ZorInt64 sizeY = zor::InquireBuffer(accumulator, zor::kBufferSizeY);
  const zor::ZorInt64 type = zor::InquireBuffer(accumulator, zor::kBufferType);
  const zor::ZorInt64 attribute = zor::InquireBuffer(accumulator, zor::kBufferAttribute);
  const zor::ZorId id = kept != nullptr ? kept->TakeShared(system, bands, sizeX, sizeY, type, attribute)
                                        : zor::AllocateBandBuffer(system, bands, sizeX, sizeY, type, attribute);
  if (id == 0) FatalBufferMemoryExit();
  holder.Reset(static_cast<std::uint64_t>(id), 0);
  zor::FillBuffer(id, 0.0);
}

void VoteModelChains(const CImageView<std::int16_t>& cells, const CModelSearchState& state,
                     const CTargetEdgeSet& target, std::int64_t first, std::int64_t last, bool calibrated) {
  const CFeatureStage* stage = state.GetSearchData();
  if (stage == nullptr || stage->pointBins.GetRows() < 64 || cells.data == nullptr) return;
  for (std::int64_t j = first; j < last; ++j) {
    VoteChain(cells, *stage, *target.allChains[j], state.GetOriginX(), state.GetOriginY(), calibrated);
  }
}

// The band body of the parallel vote.
void VoteChunkBand(CFindWorkerState& state, std::int64_t chunk) { VoteChunkTask(chunk, state); }

}  // namespace

CVoteChunk ComputeVoteChunk(std::int64_t chains, std::int64_t models, std::int64_t n, std::int64_t c) noexcept {
  const std::int64_t work = chains * models;
  const std::int64_t q = work / n;
  const std::int64_t r = work - n * q;
  const std::int64_t len = c < r ? q + 1 : q;
  const std::int64_t s = c * q + std::min(c, r);
  const std::int64_t a = s / chains;
  const std::int64_t b = s - chains * a;
  const std::int64_t rest = (b + len) % chains;
  return {a, b, a + 1 + (b + len - 1) / chains, rest == 0 ? chains : rest};
}

void VoteChain(const CImageView<std::int16_t>& cells, const CFeatureStage& stage, const CEdgeChain& chain,
               std::int64_t ox, std::int64_t oy, bool calibrated) noexcept {
  const std::uint8_t* codes = chain.directionCodes.GetData();
  if (!calibrated) {
    const std::int64_t count = std::min(chain.intPoints.GetSize(), chain.directionCodes.GetSize());
    for (std::int64_t k = 0; k < count; ++k) {
      const CGrowArray<CPointBinEntry>& row = RowOf(stage, codes[k]);
      const std::int64_t px = chain.intPoints[k].x + ox;
      const std::int64_t py = chain.intPoints[k].y + oy;
      const CPointBinEntry* e = row.GetData();
      for (std::int64_t i = 0, n = row.GetSize(); i < n; ++i) AddVote(cells, px + e[i].x, py + e[i].y, e[i].weight);
    }
    return;
  }
  const std::int64_t count = std::min(chain.points.GetSize(), chain.directionCodes.GetSize());
  for (std::int64_t k = 0; k < count; ++k) {
    const CGrowArray<CPointBinEntry>& row = RowOf(stage, codes[k]);
    const double px = chain.points[k].x + static_cast<double>(ox);
    const double py = chain.points[k].y + static_cast<double>(oy);
    const CPointBinEntry* e = row.GetData();
    for (std::int64_t i = 0, n = row.GetSize(); i < n; ++i) {
      AddVote(cells, RoundAway(px + e[i].x), RoundAway(py + e[i].y), e[i].weight);
    }
  }
}

std::int64_t VoteChunkTask(std::int64_t chunk, CFindWorkerState& state) {
  const std::int64_t chains = state.target->allChains.GetSize();
  const std::int64_t first = state.startModel[chunk];
  const std::int64_t last = state.endModel[chunk];
  CPartialAccumulatorList holders;
  for (std::int64_t m = first; m < last; ++m) {
    CHostBufferInfoHolder& holder = holders.InsertAfterCursor()->payload;
    CModelSearchState* model = state.search->GetState(m);
    if (model == nullptr) continue;
    const zor::ZorId accumulator = static_cast<zor::ZorId>(model->Votes().GetAccumulator());
    if (accumulator == 0) continue;
    AllocatePartial(holder, accumulator, state.kept);
    const std::int64_t from = m == first ? state.startChain[chunk] : 0;
    const std::int64_t to = m == last - 1 ? state.endChain[chunk] : chains;
    VoteModelChains(CellsOf(static_cast<zor::ZorId>(holder.GetId())), *model, *state.target, from, to,
                    state.calibrated);
  }
  {
    const std::lock_guard<std::mutex> lock(*state.merge);
    state.search->MergePartialAccumulators(holders, first, last);
  }
  if (state.kept != nullptr) {
    for (auto* node = holders.GetFirst(); node != holders.GetSentinel(); node = node->next) {
      CHostBufferInfoHolder& holder = node->payload;
      const auto id = static_cast<zor::ZorId>(holder.GetId());
      if (id == 0) continue;
      holder.Reset(holder.GetId(), 1);  // the store's from here on
      holder.Release();
      state.kept->KeepShared(id);
    }
  }
  return 0;
}

void VoteTarget(CFindSearch& search, const CTargetEdgeSet& target, CModelPtrList* models, CStageRecordList* stages,
                CGeoSearchSettings* settings, bool calibrated) {
  const std::int64_t chains = target.allChains.GetSize();
  const std::int64_t modelCount = search.GetObjectCount();
  const std::int64_t work = chains * modelCount;
  const std::int64_t units = work / kItemsPerUnit;
  if (units >= 2) {
    if (zor::InquireHostControl(zor::kControlMultiProcessing) != zor::kEnable) {
      zor::SetHostControl(zor::kControlMultiProcessing, zor::kEnable);
    }
    CBandRunner<CFindWorkerState> runner(CRefusedSubmission::kRunBandsHere);
    const std::int64_t n = runner.Start(units);
    if (n >= 1) {
      std::mutex merge;
      CFindWorkerState state;
      state.target = &target;
      state.search = &search;
      state.models = models;
      state.stages = stages;
      state.settings = settings;
      state.merge = &merge;
      state.calibrated = calibrated;
      state.kept = CKeptHostBuffers::Current();
      for (std::int64_t c = 0; c < n; ++c) {
        const CVoteChunk chunk = ComputeVoteChunk(chains, modelCount, n, c);
        state.startModel.Append(chunk.startModel);
        state.startChain.Append(chunk.startChain);
        state.endModel.Append(chunk.endModel);
        state.endChain.Append(chunk.endChain);
      }
      runner.Run(&VoteChunkBand, state);
      return;
    }
  }
  for (std::int64_t m = 0; m < modelCount; ++m) {
    CModelSearchState* state = search.GetState(m);
    if (state == nullptr) continue;
    const zor::ZorId accumulator = static_cast<zor::ZorId>(state->Votes().GetAccumulator());
    if (accumulator == 0) continue;
    VoteModelChains(CellsOf(accumulator), *state, target, 0, chains, calibrated);
  }
}

// ---- The find job ---------------------------------------------------------------------------------

namespace {

constexpr double kUnsetPercent = 268435456.0;  // Z_DEFAULT
constexpr int kFirstPercentSetting = 0;        // model control type 131

// The models' region offsets set to one value.
void SetRegionOffsets(CFindJob::CModelList& models, double x, double y) {
  for (auto* node = models.GetFirst(); node != models.GetSentinel(); node = node->next) {
    if (node->payload != nullptr) node->payload->SetRegionOffset(x, y);
  }
}

// The smallest high threshold the point collection recorded over the level list.
std::int64_t SmallestCollectionThreshold(CFindJob::CEdgeSetList& list) {
  std::int64_t m = 2147483647;
  for (auto* node = list.GetFirst(); node != list.GetSentinel(); node = node->next) {
    m = std::min(m, node->payload.collectionThresholds[1]);
  }
  return m;
}

void SetSourceLimits(CTargetEdgeSet& set, std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
  set.sourceSettings[0] = a;
  set.sourceSettings[1] = b;
  set.sourceSettings[2] = c;
  set.sourceSettings[3] = d;
}

// Frees a child buffer when the find made one.
class CChildBuffer {
 public:
  CChildBuffer() = default;
  ~CChildBuffer() { Free(); }
  CChildBuffer(const CChildBuffer&) = delete;
  CChildBuffer& operator=(const CChildBuffer&) = delete;
  void Set(zor::ZorId id) noexcept { m_id = id; }
  zor::ZorId Get() const noexcept { return m_id; }
  void Free() noexcept {
    if (m_id != 0) zor::FreeBuffer(m_id);  // host ordinal 123
    m_id = 0;
  }

 private:
  zor::ZorId m_id = 0;
};

}  // namespace

bool AnyModelReady(const CFindSearch& search) {
  for (std::int64_t m = 0; m < search.GetObjectCount(); ++m) {
    const CModelSearchState* state = search.GetState(m);
    if (state != nullptr && state->HasMoreCandidates()) return true;
  }
  return false;
}

CFindJob::~CFindJob() = default;

bool CFindJob::Initialise() { return true; }
void CFindJob::BeginFind() {}

void CFindJob::ResolveModelDefaults(CGeoSearchSettings& settings, CModelList& models) {
  settings.ResolveAutoFactor();
  const std::int64_t speed = settings.GetSpeed();
  for (auto* node = models.GetFirst(); node != models.GetSentinel(); node = node->next) {
    CGeoModel* model = node->payload;
    if (model == nullptr) continue;
    model->ResolvePercentSettings();
    if (model->GetPercentSettings()[2 * kFirstPercentSetting] == kUnsetPercent) {
      if (speed == 3 || speed == 4) model->SetPercentDerived(kFirstPercentSetting, 90.0);
      if (speed == 1 || speed == 2) model->SetPercentDerived(kFirstPercentSetting, 60.0);
    }
  }
}

void CFindJob::PrepareTarget(CTargetEdgeSet& target) {
  if (m_search == nullptr) return;
  VoteTarget(*m_search, target, m_models, m_stages, m_settings, m_settings->GetCalibrationCarrier() != 0);
  for (std::int64_t m = 0; m < m_search->GetObjectCount(); ++m) {
    CModelSearchState* state = m_search->GetState(m);
    if (state != nullptr) state->ExtractPeaks();
  }
}

bool CFindJob::Find(zor::ZorId buffer, CTargetEdgeSet* target, CObjArray<COccurrenceRecord>& records,
                    double region[4]) {
  if (m_settings == nullptr || m_models == nullptr || m_levelList == nullptr || m_stages == nullptr ||
      target == nullptr) {
    return false;
  }
  CGeoSearchSettings& settings = *m_settings;
  CTargetEdgeSet& edges = *target;
  const bool edgeResult = settings.GetTargetKind() == kTargetKindEdgeResult;
  // 1. to 4.: the defaults, the target's size against the first level, the model offset.
  ResolveModelDefaults(settings, *m_models);
  CFindFrame frame;
  if (!BeginFindFrame(buffer, settings, *m_models, frame)) return false;
  const std::int64_t width = frame.width;
  const std::int64_t height = frame.height;
  const std::int64_t first = frame.first;
  const std::int64_t last = frame.last;
  const double x0 = frame.offsetX;
  const double y0 = frame.offsetY;
  const zor::ZorId carrier = frame.carrier;
  CChildBuffer child;
  bool usedChild = false;
  bool result = false;
  std::int64_t box[4] = {0, 0, width, height};
  {
    // 5., 6.
    const std::int64_t threshold = SmallestCollectionThreshold(*m_levelList);
    settings.SetWorkingLevel(first);
    edges.Bind(&settings, m_models, nullptr);
    SetSourceLimits(edges, -1, threshold, -1, -1);
    bool ok = edges.Prepare(buffer, true) == 0;
    if (ok) {
      // 7., 8.
      const CModelSource* source = edges.chainSource.Get();
      const std::int64_t t1 = source != nullptr ? source->lowThreshold : -1;
      const std::int64_t t2 = source != nullptr ? source->highThreshold : -1;
      const double bounds[4] = {edges.minX, edges.minY, edges.maxX, edges.maxY};
      m_search.reset();  // its buffers serve the new search
      m_search = std::make_unique<CFindSearch>(buffer, bounds, &settings, m_models, m_stages);
      PrepareTarget(edges);
      // 9.
      if (!AnyModelReady(*m_search)) {
        if (first == last) {
          result = true;
        } else {
          settings.SetWorkingLevel(last);
          edges.Bind(&settings, m_models, nullptr);
        }
        ok = false;
      }
      // 10. The part of the target searched at the last level.
      if (ok && first != last) {
        zor::ZorId source = buffer;
        if (!edgeResult) {
          if (!m_search->ComputeUnionBox(&box[0], &box[1], &box[2], &box[3])) {
            ok = false;  // a union box too small ends the find
          } else {
            child.Set(zor::AllocateRegionChild(buffer, box[0], box[1], box[2], box[3]));
            if (child.Get() == 0) FatalBufferMemoryExit();
            settings.ReportHostTrace(child.Get(), buffer, box[0], box[1]);
            if (carrier != 0) settings.SetCalibrationCarrier(child.Get());
            usedChild = true;
            source = child.Get();
          }
        }
        if (ok) {
          settings.SetWorkingLevel(last);
          edges.Bind(&settings, m_models, nullptr);
          SetSourceLimits(edges, -1, -1, t1, t2);
          ok = edges.Prepare(source, true) == 0;
          if (!ok) {
            child.Free();
            settings.SetWorkingLevel(last);
            m_search.reset();
            if (carrier != 0 && usedChild) settings.SetCalibrationCarrier(buffer);
            return false;
          }
        }
      } else if (ok) {
        m_search->SetRegion(0, 0, width, height);
      }
      if (ok) {
        // 11., 12.
        SetRegionOffsets(*m_models, static_cast<double>(box[0]) + x0, static_cast<double>(box[1]) + y0);
        CCandidateEvaluator evaluator(&settings, m_models, m_levelList, &edges, m_search.get());
        CPosePtrArray results;
        while (evaluator.foundTotal < evaluator.totalLimit) {
          if (!AnyModelReady(*m_search)) break;
          if (settings.IsTimedOut()) break;
          settings.CheckDeadline();
          evaluator.EvaluatePendingCandidates(0, 0);
          if (!settings.IsTimedOut()) {
            m_search->SetDrainMode(true);
            evaluator.EvaluatePendingCandidates(0, 0);
          }
          evaluator.CollectResults(results);
          if (evaluator.foundTotal >= evaluator.totalLimit) break;
        }
        // 13.
        region[0] = static_cast<double>(box[0]);
        region[1] = static_cast<double>(box[1]);
        region[2] = static_cast<double>(box[0] + box[2] - 1);
        region[3] = static_cast<double>(box[1] + box[3] - 1);
        records.SetSize(results.GetSize());
        for (std::int64_t i = 0; i < results.GetSize(); ++i) records[i] = *results[i];
        child.Free();
        result = true;
      }
    }
  }
  // 14.
  settings.SetWorkingLevel(last);
  m_search.reset();
  SetRegionOffsets(*m_models, x0, y0);
  // The carrier took the child's calibration: it gets the search buffer's back.
  if (carrier != 0 && usedChild) settings.SetCalibrationCarrier(buffer);
  return result;
}
