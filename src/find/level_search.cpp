// The level search of the first search mode on the segment matcher: the level tables made at
// preprocessing, and the search of one pass, which offers the target record's segments one at a
// time, scores every model's segment groups for each through the models' cell grids and lets the
// candidate queue and the evaluator turn the best groups into occurrences.
//
// The scoring of a segment depends only on the segment, on which models are still open and on
// which target segments are excluded; the rest of the search depends on its scores in the order
// the segments are served. So with enough work and workers, the segments the cursor would serve
// next are predicted and scored in parallel rounds (each band on a job of its own), and each
// served segment takes its scores from its slot only while that state is the one it was scored
// on; everything else (the queue, the evaluator, the cursor) runs on the calling thread in the
// serial order, so the same candidates reach the evaluator in the same order. A round's bands go
// on while the calling thread evaluates what the slots before gave, so that the serial part of
// the search runs beside the matching instead of after it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>

#include "settings/search_settings.h"
#include "edges/chains/edge_chain.h"
#include "matching/model_edge_sets.h"
#include "find/candidate_evaluator.h"
#include "find/candidate_queue.h"
#include "matching/edge_segment.h"
#include "find/search_target_record.h"
#include "find/segment_matcher.h"
#include "matching/segment_record.h"
#include "find/target_segment_cursor.h"
#include "foundation/band_runner.h"
#include "foundation/code_path.h"
#include "foundation/task_group.h"
#include "models/geo_model.h"
#include "models/model_search_record.h"
#include "numerics/occurrence_record.h"

namespace {

constexpr double kTwoDegrees = 0.03490659;
// The polarity mode that matches both contrasts.
constexpr std::int64_t kSameOrReverse = 2;

CPoint2D OuterFirst(const CEdgeSegment& segment) noexcept { return segment.chain->points[segment.outerStart]; }
CPoint2D OuterLast(const CEdgeSegment& segment) noexcept { return segment.chain->points[segment.outerEnd]; }

}  // namespace

// ---- Tables ---------------------------------------------------------------------------------

void CSegmentMatcher::ClearTables() {
  cellGrids.SetSize(0);
  scaleSteps.SetSize(0);
  modelFlags.SetSize(0);
  enabledRecords.SetSize(0);
  visitedList.SetSize(0);
  coverageResetList.SetSize(0);
  markResetList.SetSize(0);
  firstStep = 0;
  lastStep = 0;
  currentStep = 0;
  ReleaseFindTables();
  if (models != nullptr) models->BuildIndexArray();
  if (searchList != nullptr) searchList->BuildIndexArray();
}

void CSegmentMatcher::ReleaseFindTables() {
  for (CGrowArray<std::int64_t>& table : targetTables) table.SetSize(0);
  for (CCountedFloatTable& table : floatTables) {
    table.values.SetSize(0);
    table.count = 0;
  }
  for (CObjArray<CGrowArray<std::int64_t>>& table : projectedTables) table.SetSize(0);
  targetSegments.SetSize(0);
  targetExcluded.SetSize(0);
  targetPolarity.SetSize(0);
  currentSegment = nullptr;
  boundRecord = nullptr;
  queue = nullptr;
  handedOut = 0;
  avx2Form = 0;
  vectorForm = 0;
}

bool CSegmentMatcher::IsAngleRestricted(bool angleSearch, double negativeDelta, double positiveDelta) noexcept {
  return !angleSearch || negativeDelta + kTwoDegrees < std::numbers::pi || positiveDelta + kTwoDegrees < std::numbers::pi;
}

std::int64_t CSegmentMatcher::SmallModelTolerance(double t) noexcept {
  const double v = (t * 1.1 + 2.0) * 8.0;
  return std::fabs(v) < 9.0e18 ? static_cast<std::int64_t>(v) : 0;
}

std::int64_t CSegmentMatcher::DerivedSearchCount(double t) noexcept {
  const double v = (t + 1.0) * 2.0;
  return std::fabs(v) < 9.0e18 ? static_cast<std::int64_t>(v) : 0;
}

void CSegmentMatcher::BuildSegmentGroups(CModelSearchRecord& record) {
  record.segmentGroups.SetSize(0);
  // The lines: the positively weighted match segments of positive length, the longest first
  // (equal lengths keep their order).
  CGrowArray<CEdgeSegment*> lines;
  for (CEdgeSegment* segment : record.matchSegments) {
    if (segment != nullptr && segment->chain != nullptr && segment->weight > 0 && segment->length > 0.0) {
      lines.Append(segment);
    }
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const CEdgeSegment* a, const CEdgeSegment* b) { return a->length > b->length; });
  const std::int64_t n = std::min(lines.GetSize(), kMostSegmentGroups);
  // Every group carries every match segment, so that its score measures the whole model seen
  // from its line; cell entries address a segment by 16 bits.
  CGrowArray<CEdgeSegment*> carried;
  for (CEdgeSegment* segment : record.matchSegments) {
    if (segment != nullptr && segment->chain != nullptr && carried.GetSize() < 0xffff) carried.Append(segment);
  }
  for (std::int64_t i = 0; i < n; ++i) {
    const CEdgeSegment& line = *lines[i];
    const CPoint2D p = OuterFirst(line);
    const CPoint2D q = OuterLast(line);
    const double length = std::hypot(q.x - p.x, q.y - p.y);
    if (!(length > 0.0)) continue;
    auto* group = new CModelSegmentGroup();
    record.segmentGroups.Append(group);
    group->owner = &record;
    group->ends[0] = p;
    group->ends[1] = q;
    group->length = length;
    group->angle = std::atan2(q.y - p.y, q.x - p.x);
    const double ux = (q.x - p.x) / length;
    const double uy = (q.y - p.y) / length;
    const double c1 = -(ux * p.x + uy * p.y);
    const double c2 = uy * p.x - ux * p.y;
    group->frame[0] = ux;
    group->frame[1] = uy;
    group->frame[2] = c1;
    group->frame[3] = c2;
    // The way back from the line's frame to the model: x = ux u - uy v + p.x, y = uy u + ux v + p.y.
    group->transformFrame[0] = ux;
    group->transformFrame[1] = -uy;
    group->transformFrame[2] = p.x;
    group->transformFrame[3] = p.y;
    group->segments.SetSize(0);
    group->segments.Reserve(carried.GetSize());
    for (CEdgeSegment* segment : carried) group->segments.Append(segment);
  }
}

bool CSegmentMatcher::PrepareLevelTables() {
  ClearTables();
  const std::int64_t n = GetModelCount();
  if (n == 0) return false;
  cellGrids.SetSize(n);
  scaleSteps.SetSize(n);
  const bool scaleSearch = settings != nullptr && settings->GetScaleRange();
  for (std::int64_t i = 0; i < n; ++i) {
    CGeoModel* model = ModelAt(i);
    CModelSearchRecord* record = RecordAt(i);
    if (model == nullptr || record == nullptr) return false;
    if (record->segmentGroups.GetSize() == 0) BuildSegmentGroups(*record);
    // The matching distances of the record: its tolerance for the orientation and the band.
    const double t = record->tolerance;
    record->orientationDistance = t;
    record->bandDistance = t;
    record->searchValues[0] = t;
    record->searchValues[1] = t;
    record->searchCount = DerivedSearchCount(t);
    const double r = ComputeScaleStepRatio(i);
    InitScaleSteps(scaleSteps[i], model->GetScaleMinFactor(), model->GetScaleMaxFactor(), r);
    TotalModelSegmentWeights(i, r);
    double lo = 1.0;
    double hi = 1.0;
    if (scaleSearch) {
      lo = std::max(1.0 / r, model->GetScaleMinFactor());
      hi = std::min(r, model->GetScaleMaxFactor());
    }
    cellGrids[i].Build(settings, model, record, lo, hi);
  }

  bool result = true;
  std::int64_t total = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    if (i == 0 || scaleSteps[i].firstStep < firstStep) firstStep = scaleSteps[i].firstStep;
    if (i == 0 || scaleSteps[i].lastStep > lastStep) lastStep = scaleSteps[i].lastStep;
    std::int64_t entries = 0;
    CArray2D<CModelGridCell>& cells = cellGrids[i].Cells();
    for (std::int64_t row = 0; row < cells.GetRows(); ++row) {
      for (std::int64_t column = 0; column < cells.GetColumns(); ++column) entries += cells.At(row, column)->count;
    }
    if (entries == 0) result = false;
    total += entries;
  }
  visitedList.SetSize(0);
  visitedList.Reserve(total);
  coverageResetList.SetSize(0);
  coverageResetList.Reserve(2 * total);
  markResetList.SetSize(0);
  markResetList.Reserve(2 * total);

  const bool angleSearch = settings != nullptr && settings->GetAngleRange();
  modelFlags.SetSize(n);
  enabledRecords.SetSize(n);
  for (std::int64_t i = 0; i < n; ++i) {
    const CGeoModel* model = ModelAt(i);
    modelFlags[i] =
        IsAngleRestricted(angleSearch, model->GetAngleDeltaNegative(), model->GetAngleDeltaPositive()) ? 1 : 0;
    CGrowArray<std::uint8_t>& enabled = enabledRecords[i];
    enabled.SetSize(RecordAt(i)->segmentGroups.GetSize());
    enabled.Fill(1);
  }
  return result;
}

// ---- Matching of one target segment ----------------------------------------------------------

namespace {

// Calls visit(view, group, both) for every group of every model in order, where both says
// whether the model matches the reverse contrast too (the polarity mode its scores reset by).
template <typename Visit>
void ForEachGroupView(CSegmentMatcher& matcher, CSegmentMatchJob& job, Visit&& visit) {
  for (std::int64_t i = 0; i < matcher.GetModelCount() && i + 1 < job.viewStart.GetSize(); ++i) {
    CModelSearchRecord* record = matcher.RecordAt(i);
    const CGeoModel* model = matcher.ModelAt(i);
    if (record == nullptr || model == nullptr) continue;
    const bool both = model->GetPolarityMode() == kSameOrReverse;
    const std::int64_t first = job.viewStart[i];
    for (std::int64_t g = 0; g < record->segmentGroups.GetSize() && first + g < job.viewStart[i + 1]; ++g) {
      visit(job.views[first + g], *record->segmentGroups[g], both);
    }
  }
}

}  // namespace

void CSegmentMatcher::ResetModelVotes() {
  BindOwnJob();
  ResetModelVotes(ownJob);
}

void CSegmentMatcher::ResetModelVotes(CSegmentMatchJob& job) {
  const bool scaleSearch = settings != nullptr && settings->GetScaleRange();
  ForEachGroupView(*this, job, [scaleSearch](CGroupMatchView& view, const CModelSegmentGroup& group, bool both) {
    if (!scaleSearch) {
      *view.score[0] = 0;
      if (both) *view.score[1] = 0;
    } else {
      std::fill_n(view.stepScores[0], group.sameScores.GetSize(), 0);
      if (both) std::fill_n(view.stepScores[1], group.reverseScores.GetSize(), 0);
    }
  });
}

void CSegmentMatcher::MatchTargetSegment(CSegmentRecord* segment) {
  currentSegment = segment;
  BindOwnJob();
  MatchTargetSegment(ownJob, segment);
}

void CSegmentMatcher::MatchTargetSegment(CSegmentMatchJob& job, CSegmentRecord* segment) {
  const CPoint2D s = segment->StartPoint();
  const CPoint2D e = segment->EndPoint();
  SetFrame(job.frame, s.x, s.y, e.x, e.y, segment->GetSegmentLength(), segment->direction);
  ResetModelVotes(job);
  SelectSegmentsByOrientation(job);
  const std::int64_t n = GetModelCount();
  if (settings == nullptr || !settings->GetScaleRange()) {
    job.step = 0;
    ClearCoverageLists(job);
    ProjectCurrentSegment(job);
    for (std::int64_t i = 0; i < n; ++i) MatchModel(job, i, 0, 0);
    return;
  }
  for (std::int64_t step = firstStep; step <= lastStep; ++step) {
    job.step = step;
    ClearCoverageLists(job);
    ProjectCurrentSegment(job);
    for (std::int64_t i = 0; i < n && i < scaleSteps.GetSize(); ++i) {
      const CScaleStepRange& range = scaleSteps[i];
      if (range.firstStep <= step && step <= range.lastStep) MatchModel(job, i, 1, step - range.firstStep);
    }
  }
  job.step = 0;
}

void CSegmentMatcher::MatchModel(CSegmentMatchJob& job, std::int64_t model, std::int32_t stepFlag,
                                 std::int64_t relativeStep) {
  const CGeoModel* geoModel = ModelAt(model);
  if (geoModel == nullptr) return;
  const double w = std::trunc(geoModel->GetWidth());
  const double h = std::trunc(geoModel->GetHeight());
  if (w <= static_cast<double>(kLargestSmallModelSide) && h <= static_cast<double>(kLargestSmallModelSide)) {
    MatchSmallModel(job, model, stepFlag, relativeStep);
  } else {
    MatchLargeModel(job, model, stepFlag, relativeStep);
  }
}

void CSegmentMatcher::MatchSmallModel(CSegmentMatchJob& job, std::int64_t model, std::int32_t stepFlag,
                                      std::int64_t relativeStep) {
  const CModelSearchRecord* record = RecordAt(model);
  if (record == nullptr) return;
  MatchModelCells(job, model, stepFlag, relativeStep, SmallModelTolerance(record->tolerance), CParallelTest::kSquares);
}

// ---- Jobs ------------------------------------------------------------------------------------------

void CSegmentMatcher::BindOwnJob() {
  const std::int64_t n = GetModelCount();
  ownJob.open.SetSize(n, false, true);
  for (std::int64_t i = 0; i < n; ++i) ownJob.open[i] = IsModelOpen(i) ? 1 : 0;
  ownJob.viewStart.SetSize(n + 1, false, true);
  ownJob.views.SetSize(0, true, false);
  for (std::int64_t i = 0; i < n; ++i) {
    ownJob.viewStart[i] = ownJob.views.GetSize();
    CModelSearchRecord* record = RecordAt(i);
    if (record == nullptr) continue;
    for (CModelSegmentGroup* group : record->segmentGroups) {
      CGroupMatchView view;
      view.visited = group->visited.GetData();
      view.coverage[0] = group->sameCoverage.GetData();
      view.coverage[1] = group->reverseCoverage.GetData();
      view.touched[0] = group->sameTouched.GetData();
      view.touched[1] = group->reverseTouched.GetData();
      view.score[0] = &group->sameScore;
      view.score[1] = &group->reverseScore;
      view.stepScores[0] = group->sameScores.GetData();
      view.stepScores[1] = group->reverseScores.GetData();
      ownJob.views.Append(view);
    }
  }
  ownJob.viewStart[n] = ownJob.views.GetSize();
}

void CSegmentMatcher::PrepareParallelJob(CSegmentMatchJob& job) {
  const std::int64_t n = GetModelCount();
  // The storage first (its size fixed before any view points into it), then the views.
  std::int64_t byteCount = 0;
  std::int64_t wordCount = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    const CModelSearchRecord* record = RecordAt(i);
    if (record == nullptr) continue;
    for (const CModelSegmentGroup* g : record->segmentGroups) {
      byteCount += g->visited.GetSize() + g->sameTouched.GetSize() + g->reverseTouched.GetSize();
      wordCount += 2 + g->sameCoverage.GetSize() + g->reverseCoverage.GetSize() + g->sameScores.GetSize() +
                   g->reverseScores.GetSize();
    }
  }
  job.bytes.SetSize(byteCount, false, false);
  job.bytes.Fill(0);
  job.words.SetSize(wordCount, false, false);
  job.words.Fill(0);
  job.viewStart.SetSize(n + 1, false, true);
  job.views.SetSize(0, true, false);
  std::uint8_t* byte = job.bytes.GetData();
  std::int64_t* word = job.words.GetData();
  const auto takeBytes = [&byte](std::int64_t count) {
    std::uint8_t* at = byte;
    byte += count;
    return at;
  };
  const auto takeWords = [&word](std::int64_t count) {
    std::int64_t* at = word;
    word += count;
    return at;
  };
  for (std::int64_t i = 0; i < n; ++i) {
    job.viewStart[i] = job.views.GetSize();
    const CModelSearchRecord* record = RecordAt(i);
    if (record == nullptr) continue;
    for (const CModelSegmentGroup* g : record->segmentGroups) {
      CGroupMatchView view;
      view.visited = takeBytes(g->visited.GetSize());
      view.touched[0] = takeBytes(g->sameTouched.GetSize());
      view.touched[1] = takeBytes(g->reverseTouched.GetSize());
      view.coverage[0] = takeWords(g->sameCoverage.GetSize());
      view.coverage[1] = takeWords(g->reverseCoverage.GetSize());
      view.score[0] = takeWords(1);
      view.score[1] = takeWords(1);
      view.stepScores[0] = takeWords(g->sameScores.GetSize());
      view.stepScores[1] = takeWords(g->reverseScores.GetSize());
      job.views.Append(view);
    }
  }
  job.viewStart[n] = job.views.GetSize();
  SizeProjectedTables(job);
  job.enabledRecords.SetSize(enabledRecords.GetSize());
  for (std::int64_t i = 0; i < enabledRecords.GetSize(); ++i) {
    job.enabledRecords[i].SetSize(enabledRecords[i].GetSize(), false, true);
    for (std::int64_t g = 0; g < enabledRecords[i].GetSize(); ++g) job.enabledRecords[i][g] = enabledRecords[i][g];
  }
  job.visitedList.SetSize(0, true, false);
  job.visitedList.Reserve(visitedList.GetCapacity());
  job.coverageResetList.SetSize(0, true, false);
  job.coverageResetList.Reserve(coverageResetList.GetCapacity());
  job.markResetList.SetSize(0, true, false);
  job.markResetList.Reserve(markResetList.GetCapacity());
}

std::int64_t CSegmentMatcher::ScoreStride() const {
  std::int64_t stride = 0;
  for (std::int64_t i = 0; i < GetModelCount(); ++i) {
    const CModelSearchRecord* record = RecordAt(i);
    if (record == nullptr) continue;
    for (const CModelSegmentGroup* g : record->segmentGroups) {
      stride += 2 + g->sameScores.GetSize() + g->reverseScores.GetSize();
    }
  }
  return stride;
}

void CSegmentMatcher::StoreScores(const CSegmentMatchJob& job, std::int64_t* scores) const {
  for (std::int64_t i = 0; i < GetModelCount() && i + 1 < job.viewStart.GetSize(); ++i) {
    const CModelSearchRecord* record = RecordAt(i);
    if (record == nullptr) continue;
    const std::int64_t first = job.viewStart[i];
    for (std::int64_t g = 0; g < record->segmentGroups.GetSize(); ++g) {
      const CModelSegmentGroup& group = *record->segmentGroups[g];
      const std::int64_t same = group.sameScores.GetSize();
      const std::int64_t reverse = group.reverseScores.GetSize();
      if (first + g < job.viewStart[i + 1]) {
        const CGroupMatchView& view = job.views[first + g];
        scores[0] = *view.score[0];
        scores[1] = *view.score[1];
        std::copy_n(view.stepScores[0], same, scores + 2);
        std::copy_n(view.stepScores[1], reverse, scores + 2 + same);
      }
      scores += 2 + same + reverse;
    }
  }
}

void CSegmentMatcher::ApplyScores(const std::int64_t* scores) {
  const bool scaleSearch = settings != nullptr && settings->GetScaleRange();
  for (std::int64_t i = 0; i < GetModelCount(); ++i) {
    CModelSearchRecord* record = RecordAt(i);
    if (record == nullptr) continue;
    const CGeoModel* model = ModelAt(i);
    // What the own job resets it writes; the rest of the groups stay as they are.
    const bool reset = model != nullptr;
    const bool both = reset && model->GetPolarityMode() == kSameOrReverse;
    for (CModelSegmentGroup* group : record->segmentGroups) {
      const std::int64_t same = group->sameScores.GetSize();
      const std::int64_t reverse = group->reverseScores.GetSize();
      if (reset && !scaleSearch) {
        group->sameScore = scores[0];
        if (both) group->reverseScore = scores[1];
      } else if (reset) {
        std::copy_n(scores + 2, same, group->sameScores.GetData());
        if (both) std::copy_n(scores + 2 + same, reverse, group->reverseScores.GetData());
      }
      scores += 2 + same + reverse;
    }
  }
}

// ---- Parallel matching -----------------------------------------------------------------------------

namespace {

// Whether the cursor would serve the segment for the model now: neither taken nor consumed, within
// its allowance, and not among the segments served or predicted since (slots 0 .. count - 1).
bool PredictedUsable(const CSegmentRecord* segment, std::int64_t model, const CSegmentRecord* const* slots,
                     std::int64_t count) noexcept {
  if (segment == nullptr || segment->IsConsumed() || segment->IsTaken() ||
      segment->UseCountFor(model) > segment->AllowanceFor(model)) {
    return false;
  }
  for (std::int64_t i = 0; i < count; ++i) {
    if (slots[i] == segment) return false;
  }
  return true;
}

// The segments the cursor would serve after first on the present state of the record and of the
// mask, as its Next chooses them (first at slot 0), at most limit; answers the count. A model
// given up for a weight of 0 is passed over as Next passes it over.
std::int64_t PredictSegments(const CSearchTargetRecord& record, const CTargetSegmentCursor& cursor,
                             const CActiveModelMask& active, CSegmentRecord* first, std::int64_t limit,
                             CGrowArray<CSegmentRecord*>& slots, CGrowArray<std::int64_t>& position) {
  slots.SetSize(limit, false, false);
  slots[0] = first;
  std::int64_t count = 1;
  const std::int64_t models = record.ServedModelCount();
  position.SetSize(models, false, false);
  for (std::int64_t m = 0; m < models; ++m) position[m] = cursor.GetPosition(m);
  const auto isActive = [&](std::int64_t m) {
    return m < cursor.position.GetSize() && m < active.GetSize() && active[m] != 0;
  };
  while (count < limit) {
    for (std::int64_t m = 0; m < models; ++m) {
      if (!isActive(m)) continue;
      const std::int64_t n = record.ServedSegmentCount(m);
      while (position[m] < n && !PredictedUsable(record.ServedSegment(m, position[m]), m, slots.GetData(), count)) {
        position[m] += 1;
      }
    }
    std::int64_t best = 0;
    std::int64_t chosen = -1;
    for (std::int64_t m = 0; m < models; ++m) {
      if (!isActive(m) || position[m] >= record.ServedSegmentCount(m)) continue;
      if (chosen < 0) chosen = m;
      const CSegmentRecord* next = record.ServedSegment(m, position[m]);
      const std::int64_t w = next != nullptr ? next->WeightForModel(m) : 0;
      if (w >= best) {
        best = w;
        chosen = m;
      }
    }
    if (chosen < 0) break;
    if (best <= 0) {
      position[chosen] = record.ServedSegmentCount(chosen);
      continue;
    }
    slots[count++] = record.ServedSegment(chosen, position[chosen]);
    position[chosen] += 1;
  }
  return count;
}

}  // namespace

std::atomic<std::int64_t> CSegmentMatcher::leastParallelMatchWork{CSegmentMatcher::kLeastParallelMatchWork};
std::atomic<std::int64_t> CSegmentMatcher::serialLeadSegments{CSegmentMatcher::kSerialLeadSegments};
std::atomic<std::int64_t> CSegmentMatcher::parallelSlotsUsed{0};
std::atomic<bool> CSegmentMatcher::checkSlots{false};
std::atomic<std::int64_t> CSegmentMatcher::slotMismatches{0};
std::atomic<std::int64_t> CSegmentMatcher::slotWaitLimit{-1};

bool CSegmentMatcher::WorthMatchingInParallel() const {
  const std::int64_t steps = settings != nullptr && settings->GetScaleRange() ? lastStep - firstStep + 1 : 1;
  return targetSegments.GetSize() * steps * GetModelCount() >= leastParallelMatchWork.load(std::memory_order_relaxed);
}

namespace {

// A band of a round: claims the next slot until none is left (or the caller has stopped the
// round), matches its segment with the band's job and marks the slot ready. The earliest slots,
// the likeliest to be used, go first, and a band that starts late takes what is left.
zor::ZorInt64 MatchRoundSlots(zor::ZorInt64, std::int32_t band, void* record, zor::ZorInt64) {
  CSegmentMatcher& m = *static_cast<CSegmentMatcher*>(record);
  CMatchSpeculation& s = m.speculation;
  CSegmentMatchJob& job = s.jobs[band];
  for (std::int64_t slot = s.claimed.fetch_add(1, std::memory_order_relaxed); slot < s.count;
       slot = s.claimed.fetch_add(1, std::memory_order_relaxed)) {
    m.MatchTargetSegment(job, s.segments[slot]);
    m.StoreScores(job, s.scores.GetData() + slot * s.stride);
    std::atomic_ref<std::int64_t>(s.ready[slot]).store(1, std::memory_order_release);
  }
  return 0;
}

// Waits for the band that claimed the slot to mark it ready, spinning for at most the budget
// (steady-clock nanoseconds): false when the band is still at it then (preempted, or slower than
// the caller would be). No yield: on a loaded machine a yield gives the caller's processor away
// for a whole time slice, far longer than a segment's matching.
bool WaitUntilReady(std::int64_t& flag, std::int64_t budget) {
  std::atomic_ref<std::int64_t> ready(flag);
  const auto start = std::chrono::steady_clock::now();
  for (std::int64_t spin = 0; ready.load(std::memory_order_acquire) == 0; ++spin) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if ((spin & 15) == 15 && (std::chrono::steady_clock::now() - start).count() >= budget) return false;
  }
  return true;
}

}  // namespace

void CSegmentMatcher::FinishRound() {
  CMatchSpeculation& sp = speculation;
  if (sp.out) {
    // No band claims a slot after this; the ones in flight end with their segment.
    sp.claimed.store(sp.count, std::memory_order_relaxed);
    zor::mp::WaitTasks(sp.group->GetGroupHandle(), zor::mp::kWaitForever);
    sp.out = false;
  }
  if (sp.group != nullptr) sp.group->EndRun();
  sp.count = 0;
  sp.next = 0;
}

bool CSegmentMatcher::SpeculateFrom(CSegmentRecord* first, const CTargetSegmentCursor& cursor,
                                    const CActiveModelMask& active) {
  FinishRound();
  CMatchSpeculation& sp = speculation;
  if (boundRecord == nullptr || sp.group == nullptr) return false;
  const std::int64_t workers = sp.group->GetWorkerCount();
  if (workers < 2 || zor::InquireTaskRefusal() > 0) return false;
  // The look-ahead grows while whole rounds are used and shrinks when the state moves under
  // the slots (an occurrence accepted, a model closed).
  if (sp.depth < workers) sp.depth = workers;
  if (sp.depth > kMostSlotsPerWorker * workers) sp.depth = kMostSlotsPerWorker * workers;
  const std::int64_t predicted =
      PredictSegments(*boundRecord, cursor, active, first, sp.depth, sp.segments, sp.position);
  if (predicted < 2) return false;
  // Slot 0 is the caller's: the bands match the slots after it. One part a slot: the library
  // wakes workers for all parts but one, which it leaves to the submitting thread's wait; this
  // caller does not wait until the round is finished, when that part finds no slot left.
  const std::int64_t bands = sp.group->Start(predicted, kBandTaskLimit);
  if (bands < 1) return false;
  if (sp.jobs.GetSize() < bands) {
    // Moved jobs are prepared again: their views must point into their present storage.
    sp.jobs.SetSize(bands);
    sp.preparedJobs = 0;
  }
  for (; sp.preparedJobs < bands; ++sp.preparedJobs) PrepareParallelJob(sp.jobs[sp.preparedJobs]);
  // The state the slots are matched on, checked again when each is used.
  const std::int64_t n = GetModelCount();
  sp.open.SetSize(n, false, false);
  for (std::int64_t i = 0; i < n; ++i) sp.open[i] = IsModelOpen(i) ? 1 : 0;
  const std::int64_t pieces = targetSegments.GetSize();
  sp.excluded.SetSize(pieces, false, false);
  for (std::int64_t k = 0; k < pieces; ++k) sp.excluded[k] = targetSegments[k]->excluded;
  for (std::int64_t b = 0; b < bands; ++b) {
    CSegmentMatchJob& job = sp.jobs[b];
    job.open.SetSize(n, false, false);
    for (std::int64_t i = 0; i < n; ++i) job.open[i] = sp.open[i];
    job.excluded = sp.excluded.GetData();
  }
  sp.stride = ScoreStride();
  sp.scores.SetSize(predicted * sp.stride, false, false);
  sp.ready.SetSize(predicted, false, false);
  sp.ready.Fill(0);
  sp.count = predicted;
  sp.next = 1;
  sp.bands = bands;
  sp.claimed.store(1, std::memory_order_relaxed);
  if (zor::mp::SubmitTask(sp.group->GetGroupHandle(), &MatchRoundSlots, this) == 0) {
    // Refused: the caller claims every slot itself as it is served.
    sp.group->EndRun();
    return false;
  }
  sp.out = true;
  sp.matched += predicted - 1;
  return true;
}

bool CSegmentMatcher::TakeSpeculated(CSegmentRecord* segment) {
  CMatchSpeculation& sp = speculation;
  if (sp.next >= sp.count) return false;
  // The served segment among the slots left (the prediction may have counted on segments that
  // have been consumed since); the slots before it are passed over.
  std::int64_t slot = sp.next;
  while (slot < sp.count && sp.segments[slot] != segment) ++slot;
  bool holds = slot < sp.count;
  const std::int64_t n = GetModelCount();
  for (std::int64_t i = 0; holds && i < n; ++i) holds = (IsModelOpen(i) ? 1 : 0) == sp.open[i];
  const std::int64_t pieces = targetSegments.GetSize();
  for (std::int64_t k = 0; holds && k < pieces; ++k) holds = targetSegments[k]->excluded == sp.excluded[k];
  if (!holds) {
    FinishRound();
    sp.depth /= 2;
    return false;
  }
  sp.next = slot + 1;
  if (sp.next == sp.count) sp.depth *= 2;
  // A slot no band has claimed yet is the caller's: every slot up to it is taken from the bands.
  std::int64_t claimed = sp.claimed.load(std::memory_order_relaxed);
  while (claimed <= slot &&
         !sp.claimed.compare_exchange_weak(claimed, slot + 1, std::memory_order_relaxed, std::memory_order_relaxed)) {
  }
  // A band slower than the caller's own matching of a segment is not waited for further: the
  // caller matches the segment itself (the same scores; the band's are left unread).
  const std::int64_t waitLimit = slotWaitLimit.load(std::memory_order_relaxed);
  if (claimed <= slot || !WaitUntilReady(sp.ready[slot], waitLimit < 0 ? sp.ownMatchNanoseconds : waitLimit)) {
    MatchTargetSegment(segment);
    return true;
  }
  ApplyScores(sp.scores.GetData() + slot * sp.stride);
  if (checkSlots.load(std::memory_order_relaxed)) {
    // The groups as the slot left them against the groups as the own job leaves them.
    BindOwnJob();
    for (CGrowArray<std::int64_t>& scores : sp.checked) scores.SetSize(sp.stride, false, false);
    StoreScores(ownJob, sp.checked[0].GetData());
    MatchTargetSegment(segment);
    StoreScores(ownJob, sp.checked[1].GetData());
    if (!std::equal(sp.checked[0].begin(), sp.checked[0].end(), sp.checked[1].begin())) {
      slotMismatches.fetch_add(1, std::memory_order_relaxed);
    }
  }
  // What the own job leaves behind after a match: the segment and its frame, at step 0.
  currentSegment = segment;
  const CPoint2D s = segment->StartPoint();
  const CPoint2D e = segment->EndPoint();
  SetCurrentFrame(s.x, s.y, e.x, e.y, segment->GetSegmentLength(), segment->direction);
  currentStep = 0;
  sp.used += 1;
  parallelSlotsUsed.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// ---- The search of a pass ----------------------------------------------------------------------

namespace {

// One byte per model: set while the model's queue has accepted fewer occurrences than its limit.
void RefreshActiveModels(const CCandidateQueue& queue, std::int64_t models, CActiveModelMask& active) {
  active.SetSize(models, false, true);
  for (std::int64_t i = 0; i < models; ++i) {
    const CModelCandidateQueue* modelQueue = queue.GetModelQueue(i);
    active[i] = modelQueue != nullptr && modelQueue->acceptedCount < modelQueue->limit ? 1 : 0;
  }
}

}  // namespace

void CSegmentMatcher::Run(CTargetEdgeSet& target, CSearchTargetRecord& record, CModelPrepData* prepData,
                          CObjArray<COccurrenceRecord>& records) {
  // 1. to 3. The forms, the record's pieces and the tables of the find.
  ChooseProjectionForms(settings != nullptr ? settings->GetOwnerSystem() : 0);
  const std::uint8_t avx2 = avx2Form;
  const std::uint8_t vector = vectorForm;
  boundRecord = &record;
  currentSegment = nullptr;
  queue = nullptr;
  handedOut = 0;
  const CGrowArray<CEdgeSegment*>& pieces = record.Pieces();
  targetSegments.SetSize(pieces.GetSize(), false, true);
  for (std::int64_t k = 0; k < pieces.GetSize(); ++k) targetSegments[k] = pieces[k];
  record.Counters()[2] = 0;  // the schedule from its first step
  AllocateTablesForForms();
  FinishRound();
  speculation.preparedJobs = 0;
  speculation.depth = 0;
  // The processor's answer before any band asks for it.
  (void)ProcessorRunsFusedAvx2();
  const bool parallel = WorthMatchingInParallel();
  const std::int64_t serialLead = serialLeadSegments.load(std::memory_order_relaxed);

  // 4. The cursor, the candidate queue and the evaluator.
  const std::int64_t n = GetModelCount();
  CPosePtrArray results;
  {
    CTargetSegmentCursor cursor(&record, settings);
    CCandidateQueue candidates(settings, models, searchList, &record, &cursor, scaleSteps.GetData(),
                               scaleSteps.GetSize(), prepData);
    queue = &candidates;
    CCandidateEvaluator evaluator(settings, models, levelList, &target, &candidates);
    CActiveModelMask active;
    RefreshActiveModels(candidates, n, active);
    // The rounds' task group, and the guard that leaves no band running past the search (also
    // when it ends by an exception): declared after everything the bands read.
    CZorMPTaskGroup roundGroup;
    struct CRoundGuard {
      CSegmentMatcher& matcher;
      ~CRoundGuard() {
        matcher.FinishRound();
        matcher.speculation.group = nullptr;
      }
    } roundGuard{*this};
    speculation.group = &roundGroup;

    // 6. Cycles of the step schedule until the occurrences are complete, the segments run out or
    // the time is up.
    const auto timedOut = [this] { return settings != nullptr && settings->IsTimedOut(); };
    while (evaluator.foundTotal < evaluator.totalLimit) {
      if (cursor.AtEnd(active) || timedOut()) break;
      candidates.SetDrainMode(false);
      const std::int64_t step = record.GetCurrentBin();
      while (evaluator.foundTotal < evaluator.totalLimit) {
        if (cursor.AtEnd(active) || timedOut()) break;
        if (settings != nullptr) settings->CheckDeadline();
        if (timedOut()) break;
        CSegmentRecord* segment = nullptr;
        if (cursor.Next(&segment, active)) {
          ++handedOut;
          // The scores of the segment: from its slot, or matched here, after starting a new
          // parallel round on the segments predicted to follow it (not for the first segments
          // of a find: a find that needs only a few must not pay for a round).
          if (!TakeSpeculated(segment)) {
            const bool started = parallel && handedOut > serialLead && SpeculateFrom(segment, cursor, active);
            const auto start = std::chrono::steady_clock::now();
            MatchTargetSegment(segment);
            // How long the caller takes for a segment: the longest it waits for a band.
            if (started) speculation.ownMatchNanoseconds = (std::chrono::steady_clock::now() - start).count();
          }
          candidates.AddSegmentCandidates(segment);
          evaluator.EvaluatePendingCandidates(cursor.GetCallCount(), cursor.GetRunLength());
        }
        evaluator.FlushModelOccurrences(kEveryModel);
        RefreshActiveModels(candidates, n, active);
        // A step of the schedule is complete when the record has moved to its next bin.
        if (record.GetCurrentBin() != step) break;
      }
      if (!timedOut()) candidates.SetDrainMode(true);
      evaluator.EvaluatePendingCandidates(cursor.GetCallCount(), 0);
      evaluator.CollectResults(results);
      RefreshActiveModels(candidates, n, active);
      if (evaluator.foundTotal >= evaluator.totalLimit) break;
      evaluator.PruneAndSortOccurrences();
    }

    // 7. The occurrences, each with the number of segments handed out.
    records.SetSize(results.GetSize());
    for (std::int64_t i = 0; i < results.GetSize(); ++i) {
      records[i] = *results[i];
      records[i].m_secondCounter = cursor.GetCallCount();
    }
    queue = nullptr;
  }

  // 8. The code path; the scalar form gives its tables back.
  if (settings != nullptr && avx2 != 0) {
    settings->SetKindFlag(3);
  } else if (settings != nullptr && vector != 0) {
    settings->SetKindFlag(2);
  } else {
    ReleaseFindTables();
  }
  currentSegment = nullptr;
  boundRecord = nullptr;
}
