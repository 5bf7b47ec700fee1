// The definition of an edge-result model from an edge result: the model keeps its own copy of
// the result, made through a memory block, and a model buffer over the region.
#include <cmath>
#include <cstdint>
#include <vector>

#include "settings/warnings.h"
#include "foundation/typed_value.h"
#include "models/model_kinds.h"
#include "models/model_settings.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/edges.h"
#include "zor/imaging.h"
#include "zor/objects.h"
#include "zor/trace.h"
#include "zorkel/zorkel.h"

namespace {

constexpr std::int64_t kNotGiven = 268435456;  // Z_DEFAULT
constexpr double kDefaultVersion = 268435456.0;
// Combined with an item code to have the library write the value as a 64-bit integer, matching the
// variable in ReadWhole.
constexpr zor::ZorInt64 kInt = zor::edge::kElementInt64;

// The value starts at 0, so a query that writes nothing reads as 0; callers use that as "no
// image".
zor::ZorInt64 ReadWhole(zor::ZorId result, zor::ZorInt64 item) {
  zor::ZorInt64 value = 0;
  zor::edge::GetResult(result, zor::edge::kWholeResult, item | kInt, &value, nullptr);
  return value;
}

// An edge result copied through a memory block; 0 when the edge library refuses. The given
// result's coordinate units are set to pixels for the copy and restored after it.
zor::ZorId CopyEdgeResult(zor::ZorId given) {
  const double units = zor::edge::InquireControl(given, zor::edge::kControlUnits);
  zor::edge::Control(given, zor::edge::kControlUnits, zor::edge::kUnitsPixel);
  zor::ZorId copy = 0;
  zor::ZorInt64 size = 0;
  zor::ZorId source = given;
  // The first call passes no block and only asks for the size; writing and re-creating follow with
  // a block of that size.
  if (zor::edge::StreamResult(nullptr, zor::kDefaultSystem, zor::edge::kStreamSize, zor::edge::kStreamMemory,
                              kDefaultVersion, zor::kTypeEdgeResult, &source, &size) &&
      size > 0) {
    // Rounded up to whole 8-byte words: 20 bytes need (20 + 7) / 8 = 3 words, or 24 bytes.
    std::vector<std::uint64_t> block(static_cast<std::size_t>((size + 7) / 8));  // word-aligned
    zor::ZorInt64 held = size;
    if (zor::edge::StreamResult(block.data(), zor::kDefaultSystem, zor::edge::kStreamWrite, zor::edge::kStreamMemory,
                                kDefaultVersion, zor::kTypeEdgeResult, &source, &held)) {
      zor::ZorInt64 read = held;
      if (!zor::edge::StreamResult(block.data(), zor::kDefaultSystem, zor::edge::kStreamCreate,
                                   zor::edge::kStreamMemory, kDefaultVersion, zor::kTypeEdgeResult, &copy, &read))
        copy = 0;
    }
  }
  // No branch above returns early, so the units are put back whether or not the copy succeeded.
  zor::edge::ControlDouble(given, zor::edge::kControlUnits, units);
  return copy;
}

}  // namespace

// Works in two phases. The copy, the region check and the new buffer come first and touch no
// member, so every false return leaves the earlier definition in place. Only then are the old
// objects released and the new ones stored. The given result is not read after its calibration has
// been taken over, and the caller keeps ownership of it.
bool CGeoEdgeResultModel::DefineFromEdgeResult(zor::ZorId edgeResult, std::int64_t offsetX, std::int64_t offsetY,
                                               std::int64_t sizeX, std::int64_t sizeY) {
  if (edgeResult == 0 || zor::InquireObjectType(edgeResult) != zor::kTypeEdgeResult) return false;
  const zor::ZorId copy = CopyEdgeResult(edgeResult);
  if (copy == 0) return false;
  zor::AttachCalibration(copy, edgeResult);

  // The region: offsets not given are 0, sizes not given reach the result's far edges.
  const zor::ZorInt64 resultWidth = ReadWhole(copy, zor::edge::kItemSourceSizeX);
  const zor::ZorInt64 resultHeight = ReadWhole(copy, zor::edge::kItemSourceSizeY);
  const zor::ZorId image = ReadWhole(copy, zor::edge::kItemSourceImage);  // the copy's own image
  if (offsetX == kNotGiven) offsetX = 0;
  if (offsetY == kNotGiven) offsetY = 0;
  // A result 640 wide with offset 100 and no size given yields a width of 540; an offset at or
  // beyond the far edge yields less than 1 and is refused below.
  const std::int64_t width = sizeX == kNotGiven ? resultWidth - offsetX : sizeX;
  const std::int64_t height = sizeY == kNotGiven ? resultHeight - offsetY : sizeY;
  const zor::ZorInt64 imageWidth = zor::InquireBuffer(image, zor::kBufferSizeX);
  const zor::ZorInt64 imageHeight = zor::InquireBuffer(image, zor::kBufferSizeY);
  // The limits are compared by subtraction, so a huge offset plus size cannot overflow. With an
  // image 640 wide, offset 600 and width 50 fail because 50 > 40.
  if (image == 0 || offsetX < 0 || offsetY < 0 || width < 1 || height < 1 || offsetX > imageWidth ||
      offsetY > imageHeight || width > imageWidth - offsetX || height > imageHeight - offsetY) {
    zor::edge::Free(copy);
    return false;
  }

  // The model buffer: the copy's image for the whole image, else a copy of the region.
  const zor::ZorInt64 bands = zor::InquireBuffer(image, zor::kBufferBands);
  // For the whole image the model shares the copy's own image rather than owning a separate
  // buffer, which matters when the definition is released later.
  zor::ZorId buffer = image;
  if (offsetX != 0 || offsetY != 0 || width != imageWidth || height != imageHeight) {
    buffer = zor::AllocateBandBuffer(zor::kDefaultSystem, bands, width, height, zor::kTypeUnsigned8,
                                     kModelBufferAttribute);
    // The child is a temporary window onto the region, needed for copying its pixels and
    // calibration; it is freed once both are taken.
    const zor::ZorId child = buffer == 0 ? 0 : zor::AllocateRegionChild(image, offsetX, offsetY, width, height);
    if (child == 0) {
      // A failed child allocation can leave a buffer behind, so both the buffer and the result
      // copy are given back here.
      if (buffer != 0) zor::FreeBuffer(buffer);
      zor::edge::Free(copy);
      return false;
    }
    zor::CopyBuffer(child, buffer);
    zor::LogTraceRecord(image, child, offsetX, offsetY);
    zor::AttachCalibration(buffer, child);
    zor::FreeBuffer(child);
  }

  // A model defined again keeps nothing of its earlier definition.
  const zor::ZorId oldImage = m_modelImage;
  const zor::ZorId oldResult = m_edgeResult;
  m_edgeResult = 0;
  m_modelImage = 0;
  zor::ZorInt64 oldResultImage = 0;
  // Has to be read before the old result is freed, since it decides whether the old model image
  // belongs to that result.
  if (oldResult != 0) oldResultImage = ReadWhole(oldResult, zor::edge::kItemSourceImage);
  // The carrier is normally the same buffer as the model image; it is freed on its own only when
  // it differs, or the buffer would be freed twice.
  if (m_calibrationCarrier != oldImage && m_calibrationCarrier != 0) zor::FreeBuffer(m_calibrationCarrier);
  // An image shared with the old result goes away with that result, so only a separate region copy
  // is freed here.
  if (oldImage != 0 && oldImage != oldResultImage) zor::FreeBuffer(oldImage);
  if (oldResult != 0) zor::edge::Free(oldResult);

  m_edgeResult = copy;
  const double x0 = static_cast<double>(offsetX);
  const double y0 = static_cast<double>(offsetY);
  // The box starts at 0 because model coordinates are relative to the region; where the region
  // lies in the source is kept apart as the source offset.
  SetBox(0.0, 0.0, static_cast<double>(width), static_cast<double>(height));  // origin pair 0
  zor::AttachCalibration(image, copy);
  m_multiBandSource = bands > 1;
  // The attributes of the result's image.
  SetImageAttributes(static_cast<double>(bands), static_cast<double>(zor::InquireBuffer(image, zor::kBufferTypeFlags)),
                     static_cast<double>(zor::InquireBuffer(image, zor::kBufferType)),
                     static_cast<double>(zor::InquireBuffer(image, zor::kBufferBitDepth)));
  SetSourceOffset(x0, y0);
  // The centre in pixel-centre coordinates: width 100 gives 49.5 and width 101 gives 50.
  SetReference(static_cast<double>(width - 1) / 2, static_cast<double>(height - 1) / 2, 0.0);
  m_referenceScale = m_nominalScale;
  m_explicitSettings.Add(kModelTypeInquiry);
  m_edgeKind = static_cast<double>(ReadWhole(copy, zor::edge::kItemKind));
  // The same reference point seen from the source image: 49.5 with an offset of 100 becomes 149.5.
  SetSourceReference(m_referenceX + x0, m_referenceY + y0);
  m_modelImage = buffer;
  m_calibrationCarrier = buffer;
  m_associatedCalibration = zor::AttachedCalibration(buffer);
  return true;
}

// ---- Settings, masks and points ------------------------------------------------------------------

int CGeoEdgeResultModel::ExchangeValue(std::int64_t type, double* value, std::int32_t mode) {
  if (type == Z_MODEL_EDGE_RESULT_ID) {
    // The result id can be inquired but not set, because the model owns the result it made in
    // DefineFromEdgeResult.
    if ((mode & kExchangeControl) != 0) return kExchangeReadOnly;
    if ((mode & kExchangeInquire) != 0) *value = static_cast<double>(m_edgeResult);
    return kExchangeDone;
  }
  if (type != Z_ASSOCIATED_CALIBRATION) return CGeoModel::ExchangeValue(type, value, mode);
  int status = kExchangeDone;
  zor::ZorId calibration = 0;
  // When this returns false there is nothing to apply, and its status is the answer to the caller.
  if (!TrackCalibration(value, mode, &status, &calibration)) return status;
  zor::BeginCalibrationChange();
  // The model buffer and the edge result both receive the calibration, so that they stay
  // consistent with each other.
  for (const zor::ZorId object : {m_calibrationCarrier, m_edgeResult}) {
    if (object == 0) continue;
    if (m_hostCalibrationLink) {
      zor::AssociateCalibrationById(object, calibration);
    } else if (calibration == zor::kDefaultUniformCalibration) {
      zor::CalibrateUniform(object, 0.0, 0.0, 1.0, 1.0, 0.0, zor::kDefault);
    } else {
      zor::AssociateCalibrationWith(calibration, object, zor::kDefault);
    }
  }
  if (!m_hostCalibrationLink) {
    // The carrier may hold only the region, so its pixel (0, 0) corresponds to the source pixel at
    // the offset; the offset is truncated or converted to whole pixels to say so.
    zor::SetCalibrationOffset(m_calibrationCarrier, DoubleToInt64(m_sourceOffsetX),
                              DoubleToInt64(m_sourceOffsetY));
  }
  zor::EndCalibrationChange();
  // The result processed again in place with its new calibration.
  zor::edge::Calculate(0, 0, 0, 0, 0, m_edgeResult, zor::kDefault);
  m_calibrated = calibration != 0;
  return kExchangeChanged;
}

// Builds the mask on first use and keeps it in m_combinedMask, so the model holds the returned
// buffer. A return of 0 means either that there is no mask or that a step failed; a failed attempt
// stores nothing and is tried again on the next call.
zor::ZorId CGeoEdgeResultModel::GetCombinedMask() {
  const zor::ZorId first = m_dontCareMask;
  const zor::ZorId second = m_flatRegionMask;
  if (first == 0 && second == 0) return 0;
  // Returned without comparing it with the two masks, so code that changes either mask has to drop
  // the stored one.
  if (m_combinedMask != 0) return m_combinedMask;
  // The mask is laid out in source coordinates, from the source origin to the region's far edge: a
  // region 200 wide at offset 50 needs 250 columns.
  const std::int64_t width = DoubleToInt64(std::round(GetWidth() + m_sourceOffsetX));
  const std::int64_t height = DoubleToInt64(std::round(GetHeight() + m_sourceOffsetY));
  const std::int64_t offsetX = DoubleToInt64(m_sourceOffsetX);
  const std::int64_t offsetY = DoubleToInt64(m_sourceOffsetY);
  const zor::ZorId combined = zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8,
                                                  kModelBufferAttribute);
  if (combined == 0) return 0;
  // With a single mask no merging is needed, and that mask is copied to the offsets directly.
  zor::ZorId placed = first != 0 ? first : second;
  zor::ZorId merged = 0;
  if (first != 0 && second != 0) {
    // Both masks merge into a buffer of their own size first, which then goes to the offsets.
    merged = zor::AllocateBuffer(zor::kDefaultSystem, zor::InquireBuffer(first, zor::kBufferSizeX),
                                 zor::InquireBuffer(first, zor::kBufferSizeY), zor::kTypeUnsigned8,
                                 kModelBufferAttribute);
    if (merged == 0 || zor::im::Arithmetic(static_cast<double>(first), static_cast<double>(second), merged,
                                           zor::im::kBothFull) == 0) {
      if (merged != 0) zor::FreeBuffer(merged);
      zor::FreeBuffer(combined);
      return 0;
    }
    placed = merged;
  }
  zor::CopyBufferAt(placed, combined, offsetX, offsetY);
  // Only the temporary is freed; placed may be one of the model's own masks, which must survive.
  if (merged != 0) zor::FreeBuffer(merged);
  m_combinedMask = combined;
  return combined;
}

// Fills a buffer of the same size with the value and compares the two. A failed allocation or
// comparison answers false, so true means the comparison ran and found no difference.
bool CGeoEdgeResultModel::IsUniformBuffer(zor::ZorId buffer, double value) {
  const zor::ZorId filled =
      zor::AllocateBuffer(zor::kDefaultSystem, zor::InquireBuffer(buffer, zor::kBufferSizeX),
                          zor::InquireBuffer(buffer, zor::kBufferSizeY), zor::kTypeUnsigned8,
                          kModelBufferAttribute);
  if (filled == 0) return false;
  zor::FillBuffer(filled, value);
  bool failed = false;
  const bool differ = CompareBuffers(filled, buffer, &failed);
  zor::FreeBuffer(filled);
  return !differ && !failed;
}

// Shifts the coordinates in place by the box origin, without scaling: with an origin of 10, x =
// 12.5 becomes 2.5. Either array may be null to convert just the other axis.
void CGeoEdgeResultModel::PixelToModelUnits(std::int64_t count, double* x, double* y) const {
  for (std::int64_t i = 0; i < count; ++i) {
    if (x != nullptr) x[i] -= m_boxOriginX;
    if (y != nullptr) y[i] -= m_boxOriginY;
  }
}
