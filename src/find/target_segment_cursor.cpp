#include "find/target_segment_cursor.h"

#include "settings/search_settings.h"
#include "find/search_target_record.h"

namespace {

// Neither taken nor consumed, and used by the model at most as often as it allows.
bool IsUsable(const CTargetSegment* segment, std::int64_t model) noexcept {
  return segment != nullptr && !segment->IsConsumed() && !segment->IsTaken() &&
         segment->UseCountFor(model) <= segment->AllowanceFor(model);
}

// The weight for a model of a listed segment (0 for an empty entry).
std::int64_t WeightOf(const CTargetSegment* segment, std::int64_t model) noexcept {
  return segment != nullptr ? segment->WeightForModel(model) : 0;
}

}  // namespace

CTargetSegmentCursor::CTargetSegmentCursor(CSearchTargetRecord* targetRecordIn, CGeoSearchSettings* settingsIn)
    : targetRecord(targetRecordIn), settings(settingsIn) {
  position.SetGrowStep(1);
  const std::int64_t models = targetRecord != nullptr ? targetRecord->ServedModelCount() : 0;
  position.SetSize(models);
  position.Fill(0);
}

std::int64_t CTargetSegmentCursor::CountOf(std::int64_t model) const noexcept {
  return targetRecord != nullptr ? targetRecord->ServedSegmentCount(model) : 0;
}

bool CTargetSegmentCursor::IsActive(std::int64_t model, const CActiveModelMask& active) const noexcept {
  return model >= 0 && model < position.GetSize() && model < active.GetSize() && active[model] != 0;
}

bool CTargetSegmentCursor::HasSegmentLeft(std::int64_t model, const CActiveModelMask& active) const noexcept {
  return IsActive(model, active) && position[model] < CountOf(model);
}

bool CTargetSegmentCursor::Next(CTargetSegment** segment, const CActiveModelMask& active) {
  *segment = nullptr;
  callCount += 1;
  runLength = 0;
  if (targetRecord == nullptr) return false;
  if (lastModel >= 0) {
    CTargetSegment* last = targetRecord->ServedSegment(lastModel, lastPosition);
    if (last != nullptr) last->SetTaken();
  }

  const std::int64_t models = targetRecord->ServedModelCount();
  for (std::int64_t m = 0; m < models; ++m) {
    if (!IsActive(m, active)) continue;
    const std::int64_t count = CountOf(m);
    while (position[m] < count && !IsUsable(targetRecord->ServedSegment(m, position[m]), m)) position[m] += 1;
  }

  // The heaviest next segment, the later model on equal weights. The search starts at the first
  // model with a segment left, so a call always serves a segment or gives a model up, and a model
  // without segments or outside the mask is never touched.
  std::int64_t best = 0;
  std::int64_t chosen = -1;
  for (std::int64_t m = 0; m < models; ++m) {
    if (!HasSegmentLeft(m, active)) continue;
    if (chosen < 0) chosen = m;
    const std::int64_t w = WeightOf(targetRecord->ServedSegment(m, position[m]), m);
    if (w >= best) {
      best = w;
      chosen = m;
    }
  }
  if (chosen < 0) return false;

  const std::int64_t count = CountOf(chosen);
  const std::int64_t at = position[chosen];
  if (settings != nullptr && settings->GetRunMeasurement()) {
    const double floor = static_cast<double>(best) * settings->GetRunFraction();
    for (std::int64_t j = 1; j < count - at; ++j) {
      if (static_cast<double>(WeightOf(targetRecord->ServedSegment(chosen, at + j), chosen)) >= floor) {
        runLength = j;
      } else {
        break;
      }
    }
  }

  if (best <= 0) {
    position[chosen] = count;
    return false;
  }
  *segment = targetRecord->ServedSegment(chosen, at);
  lastModel = chosen;
  lastPosition = at;
  position[chosen] = at + 1;
  deliveredInStep += 1;
  if (targetRecord->GetBinCount() > 0 && deliveredInStep >= targetRecord->CurrentStepEntry()) {
    targetRecord->AdvanceBin();
    deliveredInStep = 0;
  }
  return true;
}

bool CTargetSegmentCursor::AtEnd(const CActiveModelMask& active) const {
  const std::int64_t models = targetRecord != nullptr ? targetRecord->ServedModelCount() : 0;
  for (std::int64_t m = 0; m < models; ++m) {
    if (HasSegmentLeft(m, active)) return false;
  }
  return true;
}

void CTargetSegmentCursor::Rewind(std::int64_t model) noexcept {
  if (model < 0) {
    position.Fill(0);
  } else if (model < position.GetSize()) {
    position[model] = 0;
  }
}
