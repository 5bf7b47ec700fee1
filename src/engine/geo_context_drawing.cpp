// The context's drawing of one model: its edge chains, its image (or the filled box of a model
// without one) and the parts the model draws itself, under the model's draw transform.
#include <cstdint>

#include "engine/draw_objects.h"
#include "engine/geo_context.h"
#include "matching/model_edge_sets.h"
#include "models/geo_model.h"
#include "zor/calibration.h"
#include "zor/graphics.h"

namespace {

// Draws one model onto a destination. The draw transform is resolved first, the graphic context is
// then shifted for one kind until the call ends, and the operation bits choose the parts. Edge
// chains and image are drawn by the context, which removes their bits and hands the rest to the
// model's own drawing. The chains come from search data prepared on demand, and the image step
// falls back to them for a model without an image.
constexpr std::int64_t kOperationImage = 0x2;
constexpr std::int64_t kOperationEdges = 0x4;
constexpr std::int64_t kOperationModelEdges = 0x10000;
constexpr std::int64_t kOperationTargetEdges = 0x80000;
constexpr std::int64_t kKindSourcePlace = 409;
constexpr std::int64_t kStatusTransformOnBoth = 7;

// The caller's graphic context moved by the model's place in its source image, for kind 409.
class CSourcePlaceFrame {
 public:
  CSourcePlaceFrame(CGraphicContextHolder& holder, const CGeoModel& model, std::int64_t kind)
      : m_holder(holder), m_active(kind == kKindSourcePlace) {
    if (!m_active) return;
    // Made private before the transform is read and changed, so the values saved are those of the
    // context that is then altered.
    holder.MakePrivate();
    m_saved = holder.ReadTransform();
    // The place in the source image is subtracted: an offset of 10 with a source offset of 30
    // becomes -20.
    holder.SetItem(zor::kGraphicOffsetX, m_saved.offsetX - model.GetSourceOffsetX());
    holder.SetItem(zor::kGraphicOffsetY, m_saved.offsetY - model.GetSourceOffsetY());
    holder.SetItem(zor::kGraphicScaleX, m_saved.scaleX);
    holder.SetItem(zor::kGraphicScaleY, m_saved.scaleY);
  }
  // Puts the transform back on every way out of the drawing, early returns and exceptions
  // included.
  ~CSourcePlaceFrame() {
    if (!m_active) return;
    m_holder.SetItem(zor::kGraphicOffsetX, m_saved.offsetX);
    m_holder.SetItem(zor::kGraphicOffsetY, m_saved.offsetY);
    m_holder.SetItem(zor::kGraphicScaleX, m_saved.scaleX);
    m_holder.SetItem(zor::kGraphicScaleY, m_saved.scaleY);
  }
  // A copy would restore the transform a second time, at the end of its own life.
  CSourcePlaceFrame(const CSourcePlaceFrame&) = delete;
  CSourcePlaceFrame& operator=(const CSourcePlaceFrame&) = delete;

 private:
  // Held by reference, so the holder must outlive the frame.
  CGraphicContextHolder& m_holder;
  bool m_active;
  CDrawTransform m_saved;
};

}  // namespace

// The index must name an existing model; the result of the lookup is used unchecked, and both
// callers test it first.
void CGeoContext::DrawModelEdgeChains(CGraphicContextHolder& graphicContext, const CDrawDestination& destination,
                                      std::int64_t index) {
  PrepareModelSearchData(index);
  CModelEdgeSet& set = FirstLevelEdgeSet(index);
  if (set.chainList.Get() == nullptr) return;
  CGeoModel* model = GetModel(index);
  // Read after the preparation, which may have set a new scale.
  const double pixelSize = model->IsCalibrated() ? m_settings.GetCalibratedPixelScale() : 1.0;
  model->DrawEdges(static_cast<zor::ZorId>(graphicContext.GetId()), destination.GetId(), m_settings.GetWorkingScale(),
                   pixelSize, *set.chainList);
}

void CGeoContext::DrawModel(CGraphicContextHolder& graphicContext, const CDrawDestination& destination,
                            std::int64_t operation, std::int64_t kind, std::int64_t index) {
  CGeoModel* model = GetModel(index);
  if (model == nullptr) return;
  CDrawTransform resolved;
  const CDrawTransform own{model->GetDrawOriginX(), model->GetDrawOriginY(), model->GetDrawZoomX(),
                           model->GetDrawZoomY()};
  // The conflict is only recorded in the status; drawing goes on.
  if (!ResolveBufferTransform(&resolved, own, graphicContext, destination, 0)) SetStatus(kStatusTransformOnBoth);

  // Lives to the end of the method, so the edges, the image and the model's own parts are all
  // shifted alike.
  CSourcePlaceFrame place(graphicContext, *model, kind);
  if (destination.GetId() == 0) return;
  if ((operation & kOperationEdges) != 0) DrawModelEdgeChains(graphicContext, destination, index);
  // The model must not receive bits handled here: 0x10006 draws the edges, becomes 0x2, draws the
  // image and reaches the model as 0.
  operation &= ~(kOperationEdges | kOperationModelEdges | kOperationTargetEdges);
  if ((operation & kOperationImage) != 0) {
    operation &= ~kOperationImage;
    DrawModelImage(graphicContext, destination, index, kind);
  }
  model->Draw(static_cast<zor::ZorId>(graphicContext.GetId()), destination.GetId(), 0, 0, operation, kind, nullptr);
}

void CGeoContext::DrawModelImage(CGraphicContextHolder& graphicContext, const CDrawDestination& destination,
                                 std::int64_t index, std::int64_t kind) {
  CGeoModel* model = GetModel(index);
  if (model == nullptr) return;
  const bool atSource = (kind & kDrawFrameSource) != 0;
  const double offsetX = atSource ? model->GetSourceOffsetX() : 0.0;
  const double offsetY = atSource ? model->GetSourceOffsetY() : 0.0;

  if (model->IsSynthetic() || model->GetModelImage() == 0) {
    PrepareModelSearchData(index);
    double x1 = model->GetBoxOriginX();
    double y1 = model->GetBoxOriginY();
    double x2 = x1 + model->GetBoxWidth();
    double y2 = y1 + model->GetBoxHeight();
    if (destination.IsImage()) {
      // The colour is set on a clone, so the edges drawn afterwards keep the caller's colour.
      CHostObjectHolder background(
          static_cast<std::uint64_t>(zor::CloneGraphicContext(static_cast<zor::ZorId>(graphicContext.GetId()))),
          0);
      const auto context = static_cast<zor::ZorId>(background.GetId());
      zor::SetGraphicColour(context, 0.0);
      if (model->IsSynthetic()) {
        // The box moves to the origin and keeps its size: (5, 5) to (25, 15) becomes (0, 0) to
        // (20, 10), and with pixel units and a factor of 2, (0, 0) to (40, 20).
        x2 -= x1;
        y2 -= y1;
        x1 = 0.0;
        y1 = 0.0;
        const double factor = model->GetPixelScale();
        if (zor::InquireGraphicItem(context, zor::kGraphicUnits) == static_cast<double>(zor::kUnitsPixel) &&
            factor != 1.0) {
          x2 *= factor;
          y2 *= factor;
        }
      }
      zor::FillRectangle(context, destination.GetId(), x1, y1, x2, y2);
    }
    // Comes after the fill, which would otherwise cover the edges.
    DrawModelEdgeChains(graphicContext, destination, index);
    return;
  }
  if (destination.IsImage()) {
    model->RenderImage(static_cast<zor::ZorId>(graphicContext.GetId()), destination.GetId(), offsetX, offsetY);
  }
  if (zor::CalibrationsInUse()) {
    // Reached only by a model with an image, since the filled box has returned above.
    zor::AttachCalibration(destination.GetId(), model->GetCalibrationBuffer());
  }
}
