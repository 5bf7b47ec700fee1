/*
 * Turns a target, a search region and a list of models into one search state per model, then
 * merges what those states report. Construction runs in a fixed order: the target is measured
 * first, because the region may be taken from its size, and the states are made last.
 * ComputeUnionBox joins the states' boxes into one box on the target, and on the uncalibrated path
 * with several levels it also rewrites m_region. TakeNext subtracts the corner of that same
 * m_region from candidates, so a call of ComputeUnionBox changes the positions of candidates taken
 * after it.
 */
#include "find/find_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "settings/search_settings.h"
#include "find/level_arithmetic.h"
#include "models/feature_stage.h"
#include "models/geo_model.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/edges.h"
#include "zor/objects.h"

namespace {

// The edge library's items of an edge result: whether it keeps its source image (then it knows
// the size of that image), and that size, as 64-bit integers.
constexpr zor::ZorInt64 kKnowsSourceSize =
    zor::edge::kAvailable | zor::edge::kElementIdentifier | zor::edge::kItemSourceImage;
constexpr zor::ZorInt64 kSourceSizeX = zor::edge::kElementIdentifier | zor::edge::kItemSourceSizeX;
constexpr zor::ZorInt64 kSourceSizeY = zor::edge::kElementIdentifier | zor::edge::kItemSourceSizeY;
// A search box holds at least this many cells of the last level on its shorter side.
constexpr double kLeastUnionSide = 4.0;

}  // namespace

CFindSearch::CFindSearch(zor::ZorId target, const double region[4], CGeoSearchSettings* settingsIn,
                         CModelPtrList* modelsIn, CStageRecordList* stages)
    : CModelObjectTable(settingsIn, modelsIn), m_target(target) {
  const std::int64_t type = zor::InquireObjectType(target);
  MeasureTarget(type);
  // The region is inclusive, so its last column and row are size - 1. The caller's region is
  // ignored for m_region here, though the states below still receive it.
  if (type == zor::kTypeEdgeResult || (settings != nullptr && settings->GetCalibrationCarrier() != 0)) {
    m_region[0] = 0;
    m_region[1] = 0;
    m_region[2] = m_sizeX - 1;
    m_region[3] = m_sizeY - 1;
  } else if (settings != nullptr) {
    // The factor goes from the working level to the last level: with working level 0 and last
    // level 2 it is 2^-2, a quarter. The low corner is truncated and the high corner is rounded up
    // first, so that the region doesn't lose a partly covered cell.
    const double s = PowerOfTwo(settings->GetWorkingLevel() - settings->GetWorkingLastLevel());
    m_region[0] = TruncToCell(ScaleToLevel(region[0], s));
    m_region[1] = TruncToCell(ScaleToLevel(region[1], s));
    m_region[2] = TruncToCell(std::ceil(ScaleToLevel(region[2], s)));
    m_region[3] = TruncToCell(std::ceil(ScaleToLevel(region[3], s)));
  }
  const std::int64_t count = models != nullptr ? models->GetCount() : 0;
  objects.SetSize(count);
  // Every slot is null before the first state is made, so none is left undefined while the states
  // are being constructed.
  for (std::int64_t i = 0; i < count; ++i) objects[i] = nullptr;
  for (std::int64_t i = 0; i < count; ++i) {
    CGeoModel* model = models->PayloadAtIndex(i);
    // The stage list may be shorter than the model list or absent; a model without a record gets a
    // null stage.
    CFeatureStage* stage = stages != nullptr && i < stages->GetCount() ? &stages->PayloadAtIndex(i) : nullptr;
    objects[i] = new CModelSearchState(region, settings, model, stage);
  }
}

void CFindSearch::MeasureTarget(std::int64_t targetType) {
  if (targetType == zor::kTypeEdgeResult) {
    // Starts at zero, so the source size is asked for only once the edge library has reported that
    // it has one.
    zor::ZorInt64 knows = 0;
    zor::edge::GetResult(m_target, zor::edge::kWholeResult, kKnowsSourceSize, &knows, nullptr);
    if (knows != 0) {
      zor::edge::GetResult(m_target, zor::edge::kWholeResult, kSourceSizeX, &m_sizeX, nullptr);
      zor::edge::GetResult(m_target, zor::edge::kWholeResult, kSourceSizeY, &m_sizeY, nullptr);
    } else if (settings != nullptr) {
      // The size the find driver stored from the edge result's box.
      m_sizeX = settings->GetSearchBox()[2];
      m_sizeY = settings->GetSearchBox()[3];
    }
    return;
  }
  m_sizeX = zor::InquireBuffer(m_target, zor::kBufferSizeX);
  m_sizeY = zor::InquireBuffer(m_target, zor::kBufferSizeY);
}

void CFindSearch::SetDrainMode(bool flag) {
  drainMode = flag;
  for (CCandidateSource* source : objects) {
    if (source != nullptr) source->SetDrainMode(flag);
  }
}

bool CFindSearch::TakeNext(CCandidateRecord** candidate, CCandidateRecord** record) {
  // On false nothing is adjusted and *candidate is not read.
  if (!TakeNextRoundRobin(candidate, record)) return false;
  if (settings != nullptr && settings->GetSearchMode() != kSearchModeControlledAngle) {
    CCandidateRecord* c = *candidate;
    const double dx = static_cast<double>(m_region[0]);
    const double dy = static_cast<double>(m_region[1]);
    // The position and the translation column of the forward pose describe the same place, so both
    // must move by the same amount or they would disagree.
    c->m_positionX -= dx;
    c->m_positionY -= dy;
    c->m_forward.Row(0)[2] -= dx;
    c->m_forward.Row(1)[2] -= dy;
  }
  return true;
}

void CFindSearch::MergePartialAccumulators(const CPartialAccumulatorList& list, std::int64_t first,
                                           std::int64_t last) {
  auto* node = list.GetFirst();
  for (std::int64_t i = first; i < last; ++i) {
    // A list shorter than the model range ends the merge early; the remaining models keep their
    // accumulators as they are.
    if (node == list.GetSentinel()) return;
    CModelSearchState* state = GetState(i);
    if (state != nullptr) state->AddToAccumulator(node->payload.GetId());
    // The node advances even when the model has no state, which keeps buffer and model paired by
    // position.
    node = node->next;
  }
}

bool CFindSearch::ComputeUnionBox(std::int64_t* x, std::int64_t* y, std::int64_t* width, std::int64_t* height) {
  const std::int64_t last = settings != nullptr ? settings->GetWorkingLastLevel() : 0;
  const std::int64_t first = settings != nullptr ? settings->GetWorkingFirstLevel() : 0;
  std::int64_t box[4] = {m_region[0], m_region[1], m_region[2], m_region[3]};
  // With a single level the stored region is the answer as it stands, and neither the states'
  // boxes nor the target's size are consulted.
  if (last != first) {
    // The extremes make the first box replace all four values; without any state they are reset to
    // 0 below, before they can be scaled.
    std::int64_t u[4] = {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(),
                         std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()};
    bool any = false;
    for (CCandidateSource* source : objects) {
      if (source == nullptr) continue;
      const std::int64_t* b = static_cast<CModelSearchState*>(source)->SearchBox();
      u[0] = std::min(u[0], b[0]);
      u[1] = std::min(u[1], b[1]);
      u[2] = std::max(u[2], b[2]);
      u[3] = std::max(u[3], b[3]);
      any = true;
    }
    if (!any) u[0] = u[1] = u[2] = u[3] = 0;
    const double k = PowerOfTwo(last);
    double mapped[4];
    for (int i = 0; i < 4; ++i) mapped[i] = ScaleToLevel(static_cast<double>(u[i]), k);
    if (settings->GetCalibrationCarrier() != 0) {
      CalibratedUnionBox(mapped, box);
    } else {
      for (int i = 0; i < 4; ++i) box[i] = RoundToCell(mapped[i]);
      // The high corner is limited first and the low corner then to it, so width and height are at
      // least 1. For a target 100 wide, a box from 120 to 130 becomes 99 to 99.
      box[2] = std::min(box[2], m_sizeX - 1);
      box[3] = std::min(box[3], m_sizeY - 1);
      box[0] = std::min(std::max<std::int64_t>(box[0], 0), box[2]);
      box[1] = std::min(std::max<std::int64_t>(box[1], 0), box[3]);
      // The stored region follows the answer, at the level.
      for (int i = 0; i < 4; ++i) m_region[i] = RoundToCell(ScaleToLevel(static_cast<double>(box[i]), 1.0 / k));
    }
  }
  *x = box[0];
  *y = box[1];
  *width = box[2] - box[0] + 1;
  *height = box[3] - box[1] + 1;
  const double shorter = static_cast<double>(std::min(*width, *height));
  // With last level 3 a cell spans 8 pixels: a shorter side of 31 gives 3 and fails, 32 gives 4
  // and passes. The box is written in either case.
  return std::trunc(shorter / PowerOfTwo(last)) >= kLeastUnionSide;
}

void CFindSearch::CalibratedUnionBox(const double mapped[4], std::int64_t out[4]) const {
  const zor::ZorId calibration = settings->GetCalibrationCarrier();
  const double scale = settings->GetCalibratedPixelScale();
  const double ox = settings->GetWorldOriginX();
  const double oy = settings->GetWorldOriginY();
  // All four corners are converted, since a rotated or distorted calibration can put the extreme
  // pixel at any of them; two opposite corners would not bound the box.
  const double xs[2] = {mapped[0], mapped[2]};
  const double ys[2] = {mapped[1], mapped[3]};
  double lo[2] = {HUGE_VAL, HUGE_VAL};
  double hi[2] = {-HUGE_VAL, -HUGE_VAL};
  bool any = false;
  for (const double cx : xs) {
    for (const double cy : ys) {
      double px = 0.0;
      // Undoes the origin and scale before converting: with origin 50 and scale 2, a coordinate of
      // 250 becomes (250 - 50) / 2 = 100 in world units.
      double py = 0.0;
      // A corner the calibration cannot take to the target is left out.
      if (!zor::ConvertPoint(calibration, zor::kWorldToPixel, (cx - ox) / scale, (cy - oy) / scale, &px, &py)) {
        continue;
      }
      lo[0] = std::min(lo[0], px);
      lo[1] = std::min(lo[1], py);
      hi[0] = std::max(hi[0], px);
      hi[1] = std::max(hi[1], py);
      any = true;
    }
  }
  if (!any) {
    // No corner converts: the whole target.
    out[0] = 0;
    out[1] = 0;
    out[2] = m_sizeX - 1;
    out[3] = m_sizeY - 1;
    return;
  }
  // Rounding goes outwards before the limits apply: a span from 12.7 to 40.2 becomes 12 to 41.
  out[0] = std::max<std::int64_t>(TruncToCell(lo[0]), 0);
  out[1] = std::max<std::int64_t>(TruncToCell(lo[1]), 0);
  out[2] = std::min(TruncToCell(std::ceil(hi[0])), m_sizeX - 1);
  out[3] = std::min(TruncToCell(std::ceil(hi[1])), m_sizeY - 1);
}
