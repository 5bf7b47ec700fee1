// The level search of the first search mode on the segment matcher: the level tables made at
// preprocessing, and the search of one pass, which offers the target record's segments one at a
// time, scores every model's segment groups for each through the models' cell grids and lets the
// candidate queue and the evaluator turn the best groups into occurrences.
#include <algorithm>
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

void CSegmentMatcher::ResetModelVotes() {
  const bool scaleSearch = settings != nullptr && settings->GetScaleRange();
  for (std::int64_t i = 0; i < GetModelCount(); ++i) {
    CModelSearchRecord* record = RecordAt(i);
    const CGeoModel* model = ModelAt(i);
    if (record == nullptr || model == nullptr) continue;
    const bool both = model->GetPolarityMode() == kSameOrReverse;
    for (CModelSegmentGroup* group : record->segmentGroups) {
      if (!scaleSearch) {
        group->sameScore = 0;
        if (both) group->reverseScore = 0;
      } else {
        group->sameScores.Fill(0);
        if (both) group->reverseScores.Fill(0);
      }
    }
  }
}

void CSegmentMatcher::MatchTargetSegment(CSegmentRecord* segment) {
  currentSegment = segment;
  const CPoint2D s = segment->StartPoint();
  const CPoint2D e = segment->EndPoint();
  SetCurrentFrame(s.x, s.y, e.x, e.y, segment->GetSegmentLength(), segment->direction);
  ResetModelVotes();
  SelectSegmentsByOrientation();
  const std::int64_t n = GetModelCount();
  if (settings == nullptr || !settings->GetScaleRange()) {
    currentStep = 0;
    ResetCoverage();
    ProjectCurrentSegment();
    for (std::int64_t i = 0; i < n; ++i) MatchModel(i, 0, 0);
    return;
  }
  for (std::int64_t step = firstStep; step <= lastStep; ++step) {
    currentStep = step;
    ResetCoverage();
    ProjectCurrentSegment();
    for (std::int64_t i = 0; i < n && i < scaleSteps.GetSize(); ++i) {
      const CScaleStepRange& range = scaleSteps[i];
      if (range.firstStep <= step && step <= range.lastStep) MatchModel(i, 1, step - range.firstStep);
    }
  }
  currentStep = 0;
}

void CSegmentMatcher::MatchModel(std::int64_t model, std::int32_t stepFlag, std::int64_t relativeStep) {
  const CGeoModel* geoModel = ModelAt(model);
  if (geoModel == nullptr) return;
  const double w = std::trunc(geoModel->GetWidth());
  const double h = std::trunc(geoModel->GetHeight());
  if (w <= static_cast<double>(kLargestSmallModelSide) && h <= static_cast<double>(kLargestSmallModelSide)) {
    MatchSmallModel(model, stepFlag, relativeStep);
  } else {
    MatchLargeModel(model, stepFlag, relativeStep);
  }
}

void CSegmentMatcher::MatchSmallModel(std::int64_t model, std::int32_t stepFlag, std::int64_t relativeStep) {
  const CModelSearchRecord* record = RecordAt(model);
  if (record == nullptr) return;
  MatchModelCells(model, stepFlag, relativeStep, SmallModelTolerance(record->tolerance), CParallelTest::kSquares);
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
          MatchTargetSegment(segment);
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
