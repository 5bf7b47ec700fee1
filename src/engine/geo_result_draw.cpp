// The drawing of one occurrence of a result, or of the result as a whole: its edges as segments,
// then the parts its model draws at the occurrence's pose.
#include <cstdint>

#include "engine/draw_objects.h"
#include "engine/geo_result.h"
#include "edges/chains/chain_list.h"
#include "models/geo_model.h"
#include "models/unit_calibration.h"
#include "numerics/matrix.h"
#include "numerics/occurrence_record.h"
#include "zor/calibration.h"
#include "zor/graphics.h"

namespace {

// The operation word is a set of bits. Of these, 0x4 asks for the edge step, while 0x80000 and
// 0x100000 choose what that step draws in place of the model's edges.
constexpr std::int64_t kOperationEdges = 0x4;
constexpr std::int64_t kOperationModelEdges = 0x10000;
constexpr std::int64_t kOperationTargetEdges = 0x80000;
constexpr std::int64_t kOperationTargetSegments = 0x100000;
constexpr std::int64_t kStatusTransformOnBoth = 7;
constexpr std::int64_t kStatusCalibrationGone = 8;
constexpr std::int64_t kKindSourcePlace = 409;
constexpr std::int64_t kAspectRatioOnResult = 0x80000;
constexpr zor::ZorInt64 kUnitsPixel = 4096;
constexpr zor::ZorInt64 kUnitsWorld = 8192;
constexpr zor::ZorInt64 kDefaultControl = 0x10000000;  // Z_DEFAULT

// Keeps the segments whose two ends both lie in the occurrence's box.
void KeepSegmentsInBox(CGeoResult& result, std::int64_t index, CGrowArray<double>& x1s, CGrowArray<double>& y1s,
                       CGrowArray<double>& x2s, CGrowArray<double>& y2s) {
  // Both masks are taken before anything moves, because the loop then compacts the coordinate
  // arrays in place. That is safe for unread entries since kept never passes i. With start flags 1
  // 1 0 1 and end flags 1 0 1 1, segments 0 and 3 survive and the size becomes 2. A segment that
  // crosses the box with an end outside is dropped whole, not clipped.
  CGrowArray<std::uint8_t> starts, ends;
  result.SelectEdgelsInOccurrenceBox(index, x1s, y1s, starts);
  result.SelectEdgelsInOccurrenceBox(index, x2s, y2s, ends);
  std::int64_t kept = 0;
  for (std::int64_t i = 0; i < x1s.GetSize(); ++i) {
    if (starts[i] == 0 || ends[i] == 0) continue;
    x1s[kept] = x1s[i];
    y1s[kept] = y1s[i];
    x2s[kept] = x2s[i];
    y2s[kept] = y2s[i];
    ++kept;
  }
  for (CGrowArray<double>* array : {&x1s, &y1s, &x2s, &y2s}) array->SetSize(kept, true, false);
}

}  // namespace

// Returns false only when a needed calibration is missing, which makes Draw stop before the
// model's parts. Having nothing to draw counts as success.
bool CGeoResult::DrawEdgeSegments(CGraphicContextHolder& graphicContext, const CDrawDestination& destination,
                                  zor::ZorId calibrationSource, zor::ZorId resultId, std::int64_t operation,
                                  std::int64_t index, const COccurrenceRecord* record) {
  const bool segments = (operation & kOperationTargetSegments) != 0;
  const bool target = segments || (operation & kOperationTargetEdges) != 0;
  if (!target && record == nullptr) return true;  // model edges need an occurrence

  CEdgelMapping mapping;
  zor::ZorId calibrationHolder = 0;
  const CGeoModel* model = record != nullptr ? ModelCopyOf(*record) : nullptr;
  if (target) {
    mapping = TargetMapping();
    calibrationHolder = m_targetReference;
  } else {
    if (model == nullptr) return true;
    mapping.calibrated = model->IsCalibrated();
    if (mapping.calibrated) {
      mapping.offsetX = model->GetDrawOffsetX();
      mapping.offsetY = model->GetDrawOffsetY();
    }
    // The mapping keeps a pointer into the record, so it must not outlive it. Target edges get no
    // pose here because they are not in a model's frame.
    mapping.pose = &record->m_forward;
    calibrationHolder = model->GetAssociatedCalibration();
  }

  CGrowArray<double> x1s, y1s, x2s, y2s;
  if (segments) {
    BuildRunSegments(m_segmentRecords, mapping, x1s, y1s, x2s, y2s);
  } else {
    // Passing the target bit makes EdgeSourceOf ignore the index; passing 0 lets the index pick
    // the occurrence's model.
    const CSharedChainList source = EdgeSourceOf(index, target ? kOperationTargetEdges : 0);
    if (source.Get() == nullptr) return true;
    BuildEdgelSegments(*source, mapping, x1s, y1s, x2s, y2s);
  }
  // The box test must precede the aspect factor below, since it applies the reverse pose to
  // coordinates that do not carry that factor.
  if (target && record != nullptr) KeepSegmentsInBox(*this, index, x1s, y1s, x2s, y2s);

  // Only x is stretched: a factor of 1.25 moves x from 40 to 50 and leaves y alone. An occurrence
  // brings its own factor; the whole result uses the cached ratio only when it is uncalibrated and
  // the mode asks for it.
  double f = 1.0;
  if (record != nullptr) {
    f = record->m_secondAspectFactor;
  } else if (m_cacheKey.aspectRatioMode == kAspectRatioOnResult && !mapping.calibrated) {
    f = m_cacheKey.aspectRatio;
  }
  const std::int64_t n = x1s.GetSize();
  if (f != 1.0) {
    for (std::int64_t i = 0; i < n; ++i) {
      x1s[i] *= f;
      x2s[i] *= f;
    }
  }

  zor::ZorInt64 units = kUnitsPixel;
  // Calibrated points leave the mapping in world units. They are drawn as such when a calibration
  // source is given; without one, pixel units stand only if IsUnitCalibration accepts the attached
  // calibration.
  if (mapping.calibrated) {
    const zor::ZorId calibration = zor::AttachedCalibration(calibrationHolder);
    if (calibration == 0 || (calibrationSource == 0 && !IsUnitCalibration(calibration))) {
      m_statusWord = kStatusCalibrationGone;
      return false;
    }
    if (calibrationSource != 0) units = kUnitsWorld;
  }
  zor::DrawSegmentsInUnits(static_cast<zor::ZorId>(graphicContext.GetId()), destination.GetId(), n, x1s.GetData(),
                           y1s.GetData(), x2s.GetData(), y2s.GetData(), kDefaultControl, resultId, units,
                           1);
  return true;
}

void CGeoResult::Draw(CGraphicContextHolder& graphicContext, const CDrawDestination& destination,
                      zor::ZorId calibrationSource, zor::ZorId resultId, std::int64_t operation, std::int64_t kind,
                      std::int64_t index) {
  m_statusWord = 0;
  CDrawTransform resolved;
  const CDrawTransform own{m_drawOffsetX, m_drawOffsetY, m_drawScaleX, m_drawScaleY};
  // A failure here is only recorded and drawing goes on, so a later status 8 can replace the 7.
  if (!ResolveBufferTransform(&resolved, own, graphicContext, destination, 0)) m_statusWord = kStatusTransformOnBoth;

  const bool general = index == kResultGeneralIndex;
  const COccurrenceRecord* record =
      !general && index >= 0 && index < GetOccurrenceCount() ? GetOccurrences()[index] : nullptr;
  if (!general && record == nullptr) return;

  // The bit 0x80000 does not open this step by itself: 0x80004 draws target edges, 0x4 the model's
  // edges, 0x100000 alone the selected runs, and 0x80000 alone no edges.
  if ((operation & (kOperationEdges | kOperationTargetSegments)) != 0) {
    if (!DrawEdgeSegments(graphicContext, destination, calibrationSource, resultId, operation, index, record)) return;
  }
  if (general) return;

  CGeoModel* model = m_modelCopies.GetSize() > record->m_modelIndex && record->m_modelIndex >= 0
                         ? m_modelCopies[record->m_modelIndex]
                         : nullptr;
  if (model == nullptr) return;
  // The factor goes into a local matrix, leaving the record's pose unchanged. Scaling the whole
  // row, translation included, scales the resulting x: with row 2, 0, 10 and factor 1.5, x = 4
  // gives 27 instead of 18.
  CMatrix pose = record->m_forward.ToMatrix();
  if (!model->IsCalibrated()) {
    double* r0 = pose.Row(0);
    for (int c = 0; c < 3; ++c) r0[c] *= record->m_secondAspectFactor;
  }
  CDrawTransform saved;
  if (kind == kKindSourcePlace) {
    // The offsets are moved by the model's reference point for this one draw, for example from 100
    // to 70 with a reference of 30, and put back afterwards so that later drawing in this context
    // is not shifted.
    graphicContext.MakePrivate();
    saved = graphicContext.ReadTransform();
    graphicContext.SetItem(zor::kGraphicOffsetX, saved.offsetX - model->GetReferenceX());
    graphicContext.SetItem(zor::kGraphicOffsetY, saved.offsetY - model->GetReferenceY());
  }
  // Cleared first so that the state read after the draw cannot be left over from an earlier call.
  model->SetStateWord(0);
  // The edge bits are removed because the edge step has already dealt with them; 0x80005 reaches
  // the model as 0x1.
  model->Draw(static_cast<zor::ZorId>(graphicContext.GetId()), destination.GetId(), calibrationSource, resultId,
              operation & ~(kOperationEdges | kOperationModelEdges | kOperationTargetEdges), kind, &pose);
  if (kind == kKindSourcePlace) {
    graphicContext.SetItem(zor::kGraphicOffsetX, saved.offsetX);
    graphicContext.SetItem(zor::kGraphicOffsetY, saved.offsetY);
  }
  if (model->GetStateWord() == kModelStateCalibrationGone) m_statusWord = kStatusCalibrationGone;
}
