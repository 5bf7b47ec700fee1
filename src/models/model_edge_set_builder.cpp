/*
 * Builds the edge set of one model: chains are extracted from a source made for it, weighted, and
 * converted to the coordinates the set uses. BuildModelEdgeSet resets the set first, and later
 * steps may replace the status; only kEdgeSetBuilt leads on to conversion. Without an attached
 * calibration the points are just scaled, and with one they go through world units, where chains
 * can be dropped. The chains belong to chainList, while the conversions walk allChains, so the
 * array is sized again after such a removal.
 */
#include "models/model_edge_set_builder.h"

#include "models/edge_source_factory.h"
#include "settings/search_settings.h"
#include "matching/model_edge_sets.h"
#include "matching/edge_result_model_source.h"
#include "models/geo_model.h"
#include "models/model_edge_set_ops.h"
#include "models/model_kinds.h"
#include "zor/calibration.h"

namespace {

// Pixel to world, (x, y) records converted in place.
constexpr std::int64_t kPixelToWorldInPlace = zor::kConvertInterleaved | 1;

void HoldSource(CModelEdgeSet& set, std::unique_ptr<CModelSource> source) {
  if (source.get() == set.chainSource.Get()) {
    // Without the release, the unique_ptr would delete the object that the set still holds.
    source.release();  // already held
    return;
  }
  set.chainSource.Reset(source.release());
}

// Edge-result models: the chains of fewer than 2 points leave the list, the others are numbered.
void KeepLinkedChains(CChainList& chains) {
  std::int64_t index = 0;
  for (CChainList::Record* record = chains.GetFirst(); record != chains.GetSentinel();) {
    // Read before the removal, after which the record can no longer be relied on.
    CChainList::Record* next = record->next;
    if (record->payload.intPoints.GetSize() < 2) {
      chains.Remove(record);
    } else {
      record->payload.chainIndex = index++;
    }
    record = next;
  }
}

// p -> a p + c for every coordinate.
void ScalePoints(CEdgeChain& chain, double a, double c) {
  for (CPoint2D& p : chain.points) {
    p.x = a * p.x + c;
    p.y = a * p.y + c;
  }
}

// Scales about pixel centres, which lie at whole coordinates: with s = 0.5, level point 0 becomes
// (0 + 0.5) / 0.5 - 0.5 = 0.5. FullToLevel is the exact inverse.
void LevelToFull(CEdgeChain& chain, double s) {
  for (CPoint2D& p : chain.points) {
    p.x = (p.x + 0.5) / s - 0.5;
    p.y = (p.y + 0.5) / s - 0.5;
  }
}

void FullToLevel(CEdgeChain& chain, double s) {
  for (CPoint2D& p : chain.points) {
    p.x = (p.x + 0.5) * s - 0.5;
    p.y = (p.y + 0.5) * s - 0.5;
  }
}

void ConvertUncalibrated(CModelEdgeSet& set, const CGeoModel& model, double s) {
  double r = model.GetNominalScale() / model.GetReferenceScale();
  if (model.IsSynthetic()) r *= model.GetPixelScale();
  // Folds three steps into one: level to full size, scaling by r, and back to the level. With s =
  // 0.5 and r = 2, c is 0.25, and point 0 goes to 0.5, then 1, then 0.25. When r is 1, c is 0, so
  // skipping the scaling below changes nothing.
  const double c = (s + r - s * r - 1.0) / 2.0;
  for (CEdgeChain* chain : set.allChains) {
    if (r != 1.0) ScalePoints(*chain, r, c);
    chain->UpdateBoundingBox();
  }
}

// Answers false when no chain is left.
bool ConvertCalibrated(CModelEdgeSet& set, CGeoModel& model, const CGeoSearchSettings& settings, double s) {
  if (model.GetType() == kModelTypeImage && !model.IsCalibrated()) model.AddWarning(kWarningDefinedUncalibrated);
  // The reference point in world units, where the find places a calibrated model's reference.
  double worldX = model.GetReferenceX();
  double worldY = model.GetReferenceY();
  model.ConvertPoint(zor::kPixelToWorld, worldX, worldY, &worldX, &worldY);
  set.referenceX = worldX;
  set.referenceY = worldY;
  const bool generated = model.IsSynthetic();
  const bool reversed = !generated && model.CheckCalibrationKind();
  const double ratio = model.GetNominalScale() / model.GetReferenceScale();
  const double factor = settings.GetCalibratedPixelScale();
  bool refused = false;
  for (CEdgeChain* chain : set.allChains) {
    if (!generated) chain->ComputePolarity(reversed);
    if (s != 1.0) LevelToFull(*chain, s);
    const std::int64_t n = chain->points.GetSize();
    // The n > 0 test guards points[0], which an empty chain does not have. The conversion reads x
    // and y as adjacent doubles, so it relies on the layout of CPoint2D.
    if (!generated && n > 0 &&
        !model.ConvertPoints(kPixelToWorldInPlace, n, &chain->points[0].x, nullptr, &chain->points[0].x, nullptr)) {
      // Only marked here, because the loop is still walking allChains; the records are removed
      // afterwards.
      chain->chainIndex = -2;  // refused: dropped below
      refused = true;
      continue;
    }
    for (CPoint2D& p : chain->points) {
      if (model.GetNominalScale() != model.GetReferenceScale()) {
        p.x *= ratio;
        p.y *= ratio;
      }
      // World units become a pixel-like frame: with factor 10 and offset 5, x = 3 gives 35.
      // CGeoModel::DrawEdges subtracts the same offset before it divides by its world scale, so
      // the two must change together.
      p.x = p.x * factor + model.GetDrawOffsetX();
      p.y = p.y * factor + model.GetDrawOffsetY();
    }
    if (s != 1.0) FullToLevel(*chain, s);
    chain->UpdateBoundingBox();
    if (!generated) chain->ComputeDirectionCodes();
  }
  if (refused) {
    CChainList& chains = *set.chainList;
    for (CChainList::Record* record = chains.GetFirst(); record != chains.GetSentinel();) {
      CChainList::Record* next = record->next;
      if (record->payload.chainIndex == -2) chains.Remove(record);
      record = next;
    }
    set.SizeChainArray();
  }
  return set.allChains.GetSize() > 0;
}

}  // namespace

std::int32_t BuildModelEdgeSet(CModelEdgeSet& set, CGeoModel& model, CGeoSearchSettings& settings) {
  set.ResetForModel();
  set.model = &model;
  set.settings = &settings;
  const zor::ZorId mask = model.GetCombinedMask();
  const zor::ZorId weights = model.GetWeightMask();
  HoldSource(set, CreateEdgeModelSource(settings, model));
  std::int32_t status = set.ExtractChains(mask);
  const double s = settings.GetWorkingScale();
  if (model.CheckSizeAtScale(s) != 0) status = kEdgeSetTooSmall;
  if (set.chainSource.Get() != nullptr) set.buffer = set.chainSource->sourceId;
  AssignPointWeights(set, weights);
  if (model.GetType() == kModelTypeEdgeResult && set.chainSource.Get() != nullptr) {
    auto* source = static_cast<CEdgeResultModelSource*>(set.chainSource.Get());
    if (!source->UpdateBox(s, *set.chainList, mask)) status = kEdgeSetNoEdges;
    // Done before SizeChainArray, so that the array is sized from the list without the short
    // chains.
    KeepLinkedChains(*set.chainList);
    if (set.chainList->IsEmpty()) status = kEdgeSetNoEdges;
  }
  if (status != kEdgeSetOutOfMemory) set.SizeChainArray();
  if (status == kEdgeSetBuilt) {
    if (zor::AttachedCalibration(model.GetCalibrationBuffer()) == 0) {
      ConvertUncalibrated(set, model, s);
    } else if (!ConvertCalibrated(set, model, settings, s)) {
      status = kEdgeSetNoChain;
    }
  }
  // A set can count as built and still be unusable: a model too small at this scale gives built 1
  // with status kEdgeSetTooSmall, so the status must be read too.
  set.built = status != kEdgeSetOutOfMemory ? 1 : 0;
  set.status = status;
  return status;
}
