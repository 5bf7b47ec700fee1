// The raster parts of a model drawing: resampling an image of model-image pixels into a
// destination through the drawing origin and zoom, and painting the masked pixels of a mask.
// Every host buffer made here is freed before returning; host results are not checked (the host
// reports its own errors).
#include <cmath>

#include "models/geo_model.h"
#include "zor/buffers.h"
#include "zor/graphics.h"
#include "zor/imaging.h"

namespace {

// The warp matrix: 3 columns by 2 rows of 32-bit floats.
constexpr zor::ZorInt64 kWarpMatrixAttribute = 64;

bool DrawableZoom(double zoom) { return zoom != 0.0 && std::isfinite(zoom); }

void FreeIfMade(zor::ZorId buffer) {
  if (buffer != 0) zor::FreeBuffer(buffer);
}

}  // namespace

void CGeoModel::RenderModelImage(zor::ZorId source, zor::ZorId destination, double offsetX, double offsetY) {
  // A zoom of 0 (which the settings accept) or one that is not finite has no finite matrix.
  if (!DrawableZoom(m_drawZoomX) || !DrawableZoom(m_drawZoomY)) return;
  const zor::ZorId system = zor::InquireBuffer(destination, zor::kBufferSystem);
  const double a = 1.0 / m_drawZoomX;
  const double tx = (m_drawOriginX - offsetX) - 0.5 + 0.5 * a;
  const double b = 1.0 / m_drawZoomY;
  const double ty = (m_drawOriginY - offsetY) - 0.5 + 0.5 * b;
  const zor::ZorId matrix = zor::AllocateBuffer(system, 3, 2, zor::kTypeFloat32, kWarpMatrixAttribute);
  const float values[6] = {static_cast<float>(a), 0.0F, static_cast<float>(tx),
                           0.0F, static_cast<float>(b), static_cast<float>(ty)};
  zor::WriteBufferValues(matrix, values);

  // The warp works on a processing buffer; another destination is warped through a copy.
  const zor::ZorInt64 attribute = zor::InquireBuffer(destination, zor::kBufferAttribute);
  zor::ZorId temporary = 0;
  if ((attribute & zor::kAttributeProcessing) == 0) {
    temporary = zor::AllocateBandBuffer(system, zor::InquireBuffer(destination, zor::kBufferBands),
                                        zor::InquireBuffer(destination, zor::kBufferSizeX),
                                        zor::InquireBuffer(destination, zor::kBufferSizeY),
                                        zor::InquireBuffer(destination, zor::kBufferType),
                                        attribute + zor::kAttributeProcessing);
    zor::CopyBuffer(destination, temporary);
  }
  zor::im::Warp(source, temporary != 0 ? temporary : destination, matrix, 0, zor::im::kWarpAffine,
                zor::im::kWarpNearest);
  if (temporary != 0) {
    zor::CopyBuffer(temporary, destination);
    zor::FreeBuffer(temporary);
  }
  FreeIfMade(matrix);
}

void CGeoModel::DrawMask(zor::ZorId graphicContext, std::int64_t mode, zor::ZorId mask, zor::ZorId destination) {
  if (!DrawableZoom(m_drawZoomX) || !DrawableZoom(m_drawZoomY)) return;  // nothing could be rendered
  const zor::ZorInt64 maskX = zor::InquireBuffer(mask, zor::kBufferSizeX);
  const zor::ZorInt64 maskY = zor::InquireBuffer(mask, zor::kBufferSizeY);
  const zor::ZorInt64 bands = zor::InquireBuffer(destination, zor::kBufferBands);
  const zor::ZorInt64 type = zor::InquireBuffer(destination, zor::kBufferType);
  const zor::ZorInt64 sizeX = zor::InquireBuffer(destination, zor::kBufferSizeX);
  const zor::ZorInt64 sizeY = zor::InquireBuffer(destination, zor::kBufferSizeY);

  const zor::ZorId colour =
      zor::AllocateBandBuffer(zor::kDefaultSystem, bands, sizeX, sizeY, type, kModelBufferAttribute);
  const zor::ZorId rendered =
      zor::AllocateBuffer(zor::kDefaultSystem, sizeX, sizeY, zor::kTypeUnsigned8, kModelBufferAttribute);
  zor::FillBuffer(rendered, 255.0);
  const zor::ZorId footprintSource =
      zor::AllocateBuffer(zor::kDefaultSystem, maskX, maskY, zor::kTypeUnsigned8, kModelBufferAttribute);
  zor::FillBuffer(footprintSource, 255.0);
  const zor::ZorId footprint =
      zor::AllocateBuffer(zor::kDefaultSystem, sizeX, sizeY, zor::kTypeUnsigned8, kModelBufferAttribute);

  const bool sourceFrame = mode == kDrawFrameSource;
  const double offsetX = sourceFrame ? m_sourceOffsetX : 0.0;
  const double offsetY = sourceFrame ? m_sourceOffsetY : 0.0;
  RenderModelImage(mask, rendered, offsetX, offsetY);
  RenderModelImage(footprintSource, footprint, offsetX, offsetY);
  // The mask's area becomes 0 in the footprint, the rest 255; the rest of the rendered mask is
  // made 255 (unmasked) through it.
  zor::im::Arithmetic(static_cast<double>(footprint), 0.0, footprint, zor::im::kComplement);
  zor::ConditionalCopy(footprint, rendered, footprint, zor::kConditionEqual, 255.0);
  FreeIfMade(footprint);
  FreeIfMade(footprintSource);

  const zor::ZorInt64 displayValue = zor::InquireBuffer(destination, zor::kBufferDisplayValue);
  if (displayValue != zor::kDefault) zor::ControlBuffer(colour, zor::kBufferDisplayValue, displayValue);
  if (colour != 0 && rendered != 0) {
    zor::ClearGraphic(graphicContext, colour);
    if (mode == kDrawFrameModel || sourceFrame)
      zor::ConditionalCopy(colour, destination, rendered, zor::kConditionEqual, 0.0);
  }
  FreeIfMade(colour);
  FreeIfMade(rendered);
}
