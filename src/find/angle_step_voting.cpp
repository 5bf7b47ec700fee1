#include "find/angle_step_voting.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "matching/edge_segment.h"
#include "find/job_graph.h"
#include "foundation/host_id_holder.h"
#include "foundation/image_view.h"
#include "foundation/linked_list.h"
#include "foundation/memory.h"
#include "foundation/task_group.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/tasks.h"
#include "find/find_search.h"
#include "find/parallel_find_engine.h"
#include "find/vote_rounding.h"
#include "models/feature_stage.h"
#include "models/geo_model.h"
#include "models/preprocess_tables.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kStepsPerDegree = 0.17777777777777778;  // 64 / 360
constexpr std::int64_t kStepsPerTurn = 64;
constexpr int kLengthRatioPercent = 2;  // the model's derived value of setting 134

using vote_rounding::RoundAwayFromZero;
using vote_rounding::Saturate16;
using vote_rounding::TruncToInt;

}  // namespace

CAngleSteps ComputeAngleSteps(double d, double deltaNegative, double deltaPositive, bool selfTest) noexcept {
  if (d > kPi) d -= 2.0 * kPi;
  if (d < -kPi) d += 2.0 * kPi;
  CAngleSteps steps{};
  steps.negative = TruncToInt(deltaNegative * kDegreesPerRadian * kStepsPerDegree);
  steps.positive = TruncToInt(deltaPositive * kDegreesPerRadian * kStepsPerDegree);
  steps.count = steps.negative + steps.positive;
  steps.first = TruncToInt(static_cast<double>(TruncToInt(d * kDegreesPerRadian * kStepsPerDegree)) -
                           static_cast<double>(steps.negative));
  if (selfTest) {
    steps.first = 0;
    steps.count = 0;
  }
  // A whole turn searches each angle index once.
  steps.stepCount = steps.count >= kStepsPerTurn ? steps.count : steps.count + 1;
  if (steps.stepCount < 1) steps.stepCount = 1;
  return steps;
}

bool LengthsPair(std::int64_t lenM, std::int64_t lenT, std::int64_t threshold, double ratio) noexcept {
  const double m = static_cast<double>(lenM);
  const double t = static_cast<double>(lenT);
  return lenM >= threshold && m * ratio < t && t * ratio <= m;
}

void VotePiecesForAngle(const CPieceVoteInput& input, std::int64_t a, std::int64_t first, std::int64_t end,
                        const CImageView<std::int32_t>& cells, CVoteBox& box) {
  if (input.pieces == nullptr || input.stage == nullptr || input.stage->rotationTable == nullptr) return;
  const CRotationTable& table = *input.stage->rotationTable;
  if (table.GetRows() < kStepsPerTurn || table.GetColumns() < kStepsPerTurn || cells.data == nullptr) return;
  const double s = input.scale;
  const std::int32_t ox = static_cast<std::int32_t>(input.originX);
  const std::int32_t oy = static_cast<std::int32_t>(input.originY);
  end = std::min(end, std::min(input.pieceCount, input.pieces->GetCount()));
  for (std::int64_t j = first; j < end; ++j) {
    const CEdgeSegment& piece = *(*input.pieces)[j];
    if (!(piece.length >= static_cast<double>(input.threshold))) continue;
    if (piece.firstEnd == nullptr || piece.secondEnd == nullptr) continue;
    const CPoint2D& p0 = *piece.firstEnd;
    const CPoint2D& p1 = *piece.secondEnd;
    const std::int64_t c = input.codes[j];
    const std::int64_t half = input.spreads[j] >> 1;
    const std::int16_t lenT = Saturate16(TruncToInt(piece.length));
    for (std::int64_t o = -half; o <= half; ++o) {
      std::int64_t bin = c + o;
      if (bin < 0) bin += kStepsPerTurn;
      if (bin >= kStepsPerTurn) bin -= kStepsPerTurn;
      if (bin < 0 || bin >= kStepsPerTurn) continue;
      const CGrowArray<CRotationTableEntry>& list = *table.At(a, bin);
      const CRotationTableEntry* e = list.GetData();
      for (std::int64_t i = 0, n = list.GetSize(); i < n; ++i) {
        const CStageSegmentRecord& segment = *e[i].segment;
        const std::int64_t lenM = segment.scaledLength;
        if (!LengthsPair(lenM, lenT, input.threshold, input.ratio)) continue;
        const CCellPosition start{RoundAwayFromZero((p0.x + e[i].secondX) * s), RoundAwayFromZero((p0.y + e[i].secondY) * s)};
        const CCellPosition stop{RoundAwayFromZero((p1.x + e[i].firstX) * s), RoundAwayFromZero((p1.y + e[i].firstY) * s)};
        std::int16_t firstLength = lenT;
        std::int16_t secondLength = static_cast<std::int16_t>(lenM);
        if (input.sharing) {
          firstLength = Saturate16(RoundAwayFromZero(static_cast<double>(lenM) * s));
          secondLength = Saturate16(RoundAwayFromZero(piece.length * s));
        }
        AccumulateSegmentVotes(start, stop, ox, oy, firstLength, secondLength, segment.weight, cells, input.width);
        const std::int64_t xs[2] = {start.x + input.originX, stop.x + input.originX};
        const std::int64_t ys[2] = {start.y + input.originY, stop.y + input.originY};
        for (int k = 0; k < 2; ++k) {
          box.minX = std::min(box.minX, xs[k]);
          box.maxX = std::max(box.maxX, xs[k]);
          box.minY = std::min(box.minY, ys[k]);
          box.maxY = std::max(box.maxY, ys[k]);
        }
      }
    }
  }
}

CAccumulatorWindow WindowOfVoteBox(const CVoteBox& box, std::int64_t w, std::int64_t sizeX, std::int64_t sizeY) noexcept {
  const std::int64_t loX = std::min(box.minX, box.maxX);
  const std::int64_t hiX = std::max(box.minX, box.maxX);
  const std::int64_t loY = std::min(box.minY, box.maxY);
  const std::int64_t hiY = std::max(box.minY, box.maxY);
  const std::int64_t margin = (w >> 1) + 1;
  std::int64_t x0 = loX - margin;
  std::int64_t y0 = loY - margin;
  std::int64_t x1 = hiX + margin;
  std::int64_t y1 = hiY + margin;
  const std::int64_t rem = (x1 - x0 + 1) % 16;
  if (rem != 2) x1 += 18 - rem;
  x0 = std::max<std::int64_t>(x0, 0);
  y0 = std::max<std::int64_t>(y0, 0);
  x1 = std::min(x1, sizeX - 1);
  y1 = std::min(y1, sizeY - 1);
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// ---- The parallel way ------------------------------------------------------------------------------

namespace {

constexpr std::int64_t kStepsPerTask = 5;
constexpr std::int64_t kAccumulatorsPerSlot = 2;

}  // namespace

// The slot's task record: what its vote or peak job reads, its job record and the vote inputs
// of a peak job.
struct CStageTaskParams {
  const CPieceVoteInput* input = nullptr;
  CModelSearchState* state = nullptr;
  std::int64_t firstStep = 0;
  std::int64_t model = 0;
  std::int64_t level = 0;
  std::int64_t threshold = 0;
  CJobRecord* record = nullptr;
  CGrowArray<const CJobRecord*> inputs;
  bool timeIsUp = false;  // the vote job votes nothing
};

namespace {

// The vote job: the record's pieces voted for its angle step into its private accumulator.
std::int64_t VoteAngleStepTask(CStageTaskParams& p) {
  CJobRecord& r = *p.record;
  const zor::ZorId buffer = static_cast<zor::ZorId>(r.accumulator);
  zor::FillBuffer(buffer, 0.0);  // host ordinal 1980
  const CImageView<std::int32_t> cells = ViewImage<std::int32_t>(buffer);
  CVoteBox box{cells.width, cells.height, 0, 0};
  if (!p.timeIsUp) {
    VotePiecesForAngle(*p.input, AngleIndexOfStep(static_cast<std::int32_t>(r.angleStep)), r.firstPiece, r.endPiece,
                       cells, box);
  }
  r.maxX = box.maxX;
  r.maxY = box.maxY;
  r.minX = box.minX;
  r.minY = box.minY;
  return 0;
}

// The peak job: its vote inputs added into the state's accumulator, the window of their box,
// the peaks of the step.
std::int64_t ExtractAngleStepPeaksTask(CStageTaskParams& p) {
  CModelSearchState& state = *p.state;
  const CImageView<std::int32_t> cells = state.Votes().AccumulatorCells();
  state.MoveAccumulatorViews(0, 0, cells.width, cells.height);
  state.ClearAccumulator();
  CVoteBox box{cells.width, cells.height, 0, 0};
  bool first = true;
  for (std::int64_t i = 0; i < p.inputs.GetSize(); ++i) {
    const CJobRecord& in = *p.inputs[i];
    state.AddToAccumulator(in.accumulator);
    box.maxX = first ? in.maxX : std::min(box.maxX, in.maxX);
    box.maxY = first ? in.maxY : std::min(box.maxY, in.maxY);
    box.minX = first ? in.minX : std::max(box.minX, in.minX);
    box.minY = first ? in.minY : std::max(box.minY, in.minY);
    first = false;
  }
  const CAccumulatorWindow window = WindowOfVoteBox(box, p.input->width, cells.width, cells.height);
  state.MoveAccumulatorViews(window.x, window.y, window.width, window.height);
  state.PrepareVoteImage();
  state.ComputeSearchBox();
  state.ExtractPeaksForLevel(static_cast<std::int16_t>(AngleIndexOfStep(static_cast<std::int32_t>(p.record->angleStep))),
                             nullptr);
  return 0;
}

zor::ZorInt64 VoteEntry(zor::ZorInt64, std::int32_t, void* record, zor::ZorInt64) {
  return VoteAngleStepTask(*static_cast<CStageTaskParams*>(record));
}
zor::ZorInt64 PeaksEntry(zor::ZorInt64, std::int32_t, void* record, zor::ZorInt64) {
  return ExtractAngleStepPeaksTask(*static_cast<CStageTaskParams*>(record));
}

}  // namespace

namespace {

// Whether the find's time is up (tested now); never without settings.
bool TimeIsUp(CGeoSearchSettings* settings) {
  if (settings == nullptr) return false;
  settings->CheckDeadline();
  return settings->IsTimedOut();
}

}  // namespace

bool RunAngleStepsInParallel(const CPieceVoteInput& input, CModelSearchState& state, const CAngleSteps& steps,
                             std::int64_t tasks, std::int64_t model, std::int64_t level, CGeoSearchSettings* deadline) {
  // The host's thread setting, left at -9997 once set.
  if (zor::InquireHostControl(zor::kControlMultiProcessing) != zor::kEnable) {
    zor::SetHostControl(zor::kControlMultiProcessing, zor::kEnable);
  }
  CZorMPTaskGroup group;
  if (group.GetWorkerCount() < 2 || zor::InquireTaskRefusal() >= 1) return false;
  const std::int64_t slots = group.Start(tasks, tasks);
  if (slots <= 0) return false;
  const zor::ZorId shared = static_cast<zor::ZorId>(state.Votes().GetAccumulator());
  if (shared == 0) return false;
  // The pool of private accumulators, two per slot.
  CLinkedList<CHostBufferInfoHolder> holders;
  CGrowArray<std::uint64_t> pool;
  // The shape of the shared accumulator (system, bands, size, type, attribute), inquired once.
  constexpr zor::ZorInt64 kShapeItems[6] = {zor::kBufferSystem, zor::kBufferBands, zor::kBufferSizeX,
                                            zor::kBufferSizeY,  zor::kBufferType,  zor::kBufferAttribute};
  zor::ZorInt64 shape[6];
  for (int k = 0; k < 6; ++k) shape[k] = zor::InquireBuffer(shared, kShapeItems[k]);
  for (std::int64_t i = 0; i < kAccumulatorsPerSlot * slots; ++i) {
    const zor::ZorId id =
        zor::AllocateBandBuffer(shape[0], shape[1], shape[2], shape[3], shape[4], shape[5]);  // host ordinal 110
    if (id == 0) FatalBufferMemoryExit();
    zor::FillBuffer(id, 0.0);
    holders.InsertAfterCursor()->payload.Reset(static_cast<std::uint64_t>(id), 0);
    pool.Append(static_cast<std::uint64_t>(id));
  }
  // The jobs: V(k) and P(k), P(k) after V(k) and P(k - 1).
  CJobGraph graph(slots);
  for (std::int64_t i = 0; i < steps.stepCount; ++i) {
    const std::int64_t k = steps.first + i;
    CJobRecord vote;
    vote.kind = CJobRecord::kVote;
    vote.identifier = 10 * k;
    vote.angleStep = static_cast<std::uint32_t>(k);
    vote.firstPiece = 0;
    vote.endPiece = static_cast<std::uint32_t>(input.pieceCount);
    vote.cost = 1;
    graph.AddJob(vote, nullptr, 0);
    CJobRecord peaks;
    peaks.kind = CJobRecord::kPeaks;
    peaks.identifier = 100 * k;
    peaks.angleStep = static_cast<std::uint32_t>(k);
    peaks.cost = 10;
    CJobRecord previous;
    previous.kind = CJobRecord::kPeaks;
    previous.identifier = 100 * (k - 1);
    previous.cost = 10;
    const CJobRecord deps[2] = {vote, previous};
    graph.AddJob(peaks, deps, i == 0 ? 1 : 2);
  }
  graph.SortReadyJobs();
  CGrowArray<CJobRecord> records(slots, CJobRecord());
  CObjArray<CStageTaskParams> params(slots);
  CGrowArray<std::uint8_t> busy(slots, 0);
  for (std::int64_t s = 0; s < slots; ++s) {
    params[s].input = &input;
    params[s].state = &state;
    params[s].firstStep = steps.first;
    params[s].model = model;
    params[s].level = level;
    params[s].threshold = input.threshold;
    params[s].record = &records[s];
  }
  void* g = group.GetGroupHandle();
  // A slot whose task has ended: its job finished, a peak job's accumulators back in the pool.
  auto settle = [&](std::int64_t s) {
    busy[s] = 0;
    CJobRecord& r = records[s];
    if (r.kind == CJobRecord::kPeaks) {
      for (std::int64_t i = 0; i < params[s].inputs.GetSize(); ++i) pool.Append(params[s].inputs[i]->accumulator);
    }
    if (r.kind != CJobRecord::kIdle) graph.FinishJob(s, r);
    r.kind = CJobRecord::kIdle;
  };
  auto highestBusy = [&](std::uint32_t kind) {
    for (std::int64_t s = slots - 1; s >= 0; --s) {
      if (busy[s] != 0 && (kind == CJobRecord::kIdle || records[s].kind == kind)) return s;
    }
    return std::int64_t{-1};
  };
  while (!graph.IsIdle()) {
    const std::int64_t slot = zor::mp::WaitFreeSlot(g);  // ordinal 220
    if (slot >= 0 && slot < slots && busy[slot] != 0) {
      zor::mp::WaitSlotTask(g, slot);  // ordinal 221: the task of the slot has ended
      settle(slot);
    }
    if (slot >= 0 && slot < slots && graph.TakeReadyJob(slot, records[slot])) {
      CJobRecord& r = records[slot];
      if (r.kind == CJobRecord::kVote) {
        if (pool.IsEmpty()) {
          graph.ReturnJob(slot, r);
          r.kind = CJobRecord::kIdle;
          const std::int64_t peak = highestBusy(CJobRecord::kPeaks);
          const std::int64_t wait = peak >= 0 ? peak : highestBusy(CJobRecord::kVote);
          if (wait < 0) break;  // nothing runs that could free an accumulator
          zor::mp::WaitSlotTask(g, wait);  // ordinal 221
          settle(wait);
          continue;
        }
        r.accumulator = pool[pool.GetSize() - 1];
        pool.SetSize(pool.GetSize() - 1, true, false);
        busy[slot] = 1;
        params[slot].timeIsUp = TimeIsUp(deadline);
        if (zor::mp::StartSlotTask(g, slot, &VoteEntry, &params[slot]) == 0) VoteAngleStepTask(params[slot]);
      } else {
        graph.CollectInputs(slot, params[slot].inputs);
        std::int64_t kept = 0;
        for (std::int64_t i = 0; i < params[slot].inputs.GetSize(); ++i) {
          if (params[slot].inputs[i]->kind == CJobRecord::kVote) params[slot].inputs[kept++] = params[slot].inputs[i];
        }
        params[slot].inputs.SetSize(kept, true, false);
        busy[slot] = 1;
        if (zor::mp::StartSlotTask(g, slot, &PeaksEntry, &params[slot]) == 0) ExtractAngleStepPeaksTask(params[slot]);
      }
      continue;
    }
    // Nothing to start in a free slot: wait for the highest busy slot.
    const std::int64_t wait = highestBusy(CJobRecord::kIdle);
    if (wait < 0) break;
    zor::mp::WaitSlotTask(g, wait);  // ordinal 221
    settle(wait);
  }
  for (std::int64_t s = 0; s < slots; ++s) {
    if (busy[s] != 0) {
      zor::mp::WaitSlotTask(g, s);
      settle(s);
    }
  }
  state.ComputeSearchBox();
  return true;
}

// ---- The stage -------------------------------------------------------------------------------------

void CParallelFindEngine::RunParallelStage(const CEdgeSet& target, std::int64_t model, std::int64_t level,
                                           bool selfTest) {
  if (model < 0 || model >= m_models->GetCount()) return;
  CGeoModel* geoModel = m_models->PayloadAtIndex(model);
  if (geoModel == nullptr) return;
  // 1.
  if (geoModel->GetNumberOfOccurrences() == 0 && !selfTest) return;
  // 2.
  CFindSearch* search = m_levels->GetSearch(level);
  CModelSearchState* state = search != nullptr ? search->GetState(model) : nullptr;
  if (state == nullptr) return;
  const CImageView<std::int32_t> cells = state->Votes().AccumulatorCells();
  state->MoveAccumulatorViews(0, 0, cells.width, cells.height);
  const CFeatureStage* stage = m_tables->FindIndex(model, MapPreprocessStage(*m_tables, level));
  // 3. The values of the call.
  CGeoSearchSettings& settings = *m_settings;
  const std::int64_t last = settings.GetWorkingLastLevel();
  const bool sharing = m_levels->SharesRecords();
  const double g = geoModel->GetPreprocessScale();
  const double levelScale = std::ldexp(1.0, -static_cast<int>(level - last));
  const double span = settings.GetSizeStatistics().matchingSpan;
  const std::int64_t minimum = stage != nullptr ? stage->minimumLength : 0;
  CPieceVoteInput input;
  input.pieces = target.featureList.Get();
  input.pieceCount = input.pieces != nullptr ? input.pieces->GetCount() : 0;
  const CGrowArray<std::uint8_t>* codes = m_levels->GetDirectionCodes(level);
  const CGrowArray<std::uint8_t>* spreads = m_levels->GetAngularSpreads(level);
  if (codes == nullptr || spreads == nullptr) return;
  input.pieceCount = std::min({input.pieceCount, codes->GetSize(), spreads->GetSize()});
  input.codes = codes->GetData();
  input.spreads = spreads->GetData();
  input.stage = stage;
  input.threshold = sharing ? minimum : std::max<std::int64_t>(1, minimum >> (level - last));
  input.ratio = geoModel->GetPercentSettings()[2 * kLengthRatioPercent + 1];
  input.scale = std::min(g, levelScale);
  input.width = TruncToInt(g * span * 2.0 + 1.0);
  input.sharing = sharing;
  input.originX = state->GetOriginX();
  input.originY = state->GetOriginY();
  const std::int64_t n = input.pieceCount;
  m_lineA.SetSize(n, true, false);
  m_lineB.SetSize(n, true, false);
  m_lineC.SetSize(n, true, false);
  for (std::int64_t j = 0; j < n; ++j) {
    const CEdgeSegment& piece = *(*input.pieces)[j];
    if (piece.firstEnd == nullptr || piece.secondEnd == nullptr || piece.length == 0.0) {
      m_lineA[j] = m_lineB[j] = m_lineC[j] = 0.0;
      continue;
    }
    const CPoint2D& p0 = *piece.firstEnd;
    const CPoint2D& p1 = *piece.secondEnd;
    m_lineA[j] = (p1.y - p0.y) / piece.length;
    m_lineB[j] = -(p1.x - p0.x) / piece.length;
    m_lineC[j] = -(m_lineA[j] * p0.x + m_lineB[j] * p0.y);
  }
  if (stage == nullptr) return;
  const CAngleSteps steps = ComputeAngleSteps(geoModel->NormalizedAngle(), geoModel->GetAngleDeltaNegative(),
                                              geoModel->GetAngleDeltaPositive(), selfTest);
  // A find stops voting when its time is up; the preprocess's own vote has no deadline.
  CGeoSearchSettings* deadline = selfTest ? nullptr : &settings;
  // 4. In parallel when the work is large enough and the host grants slots.
  const std::int64_t tasks = std::max<std::int64_t>(1, std::llabs(steps.count) / kStepsPerTask);
  if (tasks > 1 && n > 0) {
    std::int64_t longEnough = 0;
    for (std::int64_t j = 0; j < n; ++j) {
      if ((*input.pieces)[j]->length >= static_cast<double>(input.threshold)) ++longEnough;
    }
    const double q = static_cast<double>(longEnough) / static_cast<double>(n);
    const double work = static_cast<double>(settings.GetAccuracy()) * static_cast<double>(n) * q * q /
                        static_cast<double>(settings.GetSpeed());
    if (work > static_cast<double>(zor::mp::VotingMinimumWork) &&
        RunAngleStepsInParallel(input, *state, steps, tasks, model, level, deadline)) {
      state->SortCandidatesByScore();
      state->ComputeSearchBox();
      return;
    }
  }
  // 5. The steps one after the other in this thread, until the find's time is up.
  for (std::int64_t k = steps.first; k < steps.first + steps.stepCount; ++k) {
    if (TimeIsUp(deadline)) break;
    const std::int64_t a = AngleIndexOfStep(k);
    state->ClearAccumulator();
    CVoteBox box{cells.width, cells.height, 0, 0};
    VotePiecesForAngle(input, a, 0, n, cells, box);
    const CAccumulatorWindow window = WindowOfVoteBox(box, input.width, cells.width, cells.height);
    state->MoveAccumulatorViews(window.x, window.y, window.width, window.height);
    state->PrepareVoteImage();
    state->ExtractPeaksForLevel(static_cast<std::int16_t>(a), nullptr);
  }
  // 7.
  state->SortCandidatesByScore();
  state->ComputeSearchBox();
}
