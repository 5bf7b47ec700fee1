// The operations of the edge-point models (image-source and automatic-definition models) that the
// context and the automatic definition call: their points and region, their work images, the
// exchange of the automatic model, its restore and its clearing; and the copy of a model's search
// settings that the automatic definition's trials use.
#include <cmath>

#include "models/model_kinds.h"
#include "models/model_owner.h"
#include "models/model_settings.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

// The id comes by value, so the caller must zero its own copy afterwards, or a later release would
// free the same buffer again.
void FreeIfSet(zor::ZorId id) {
  if (id != 0) zor::FreeBuffer(id);
}

template <typename T>
void AssignPoints(CGrowArray<T>& array, const T* values, std::int64_t count) {
  // A count of 0 empties the array and skips the copy, so values may then be null.
  array.SetSize(count);
  if (count > 0) CopyRange(array.GetData(), values, count);
}

// A copy of the buffer in a new buffer of its size and the depth on the system (attribute 20);
// 0 for no buffer or when the host refuses.
zor::ZorId CopyToNewBuffer(zor::ZorId system, zor::ZorId source, zor::ZorInt64 type) {
  // The caller owns the returned buffer. Because 0 gives 0, an absent image can be passed straight
  // on to the setters.
  if (source == 0) return 0;
  const zor::ZorId copy = zor::AllocateBuffer(system, zor::InquireBuffer(source, zor::kBufferSizeX),
                                              zor::InquireBuffer(source, zor::kBufferSizeY), type,
                                              kModelBufferAttribute);
  if (copy != 0) zor::CopyBuffer(source, copy);
  return copy;
}

}  // namespace

// ---- CGeoImageSourceModel ----------------------------------------------------------------------------------

CGeoImageSourceModel::~CGeoImageSourceModel() { FreeWorkImages(); }

// Zeroing the ids lets the destructor run this again after ClearDefinition without freeing a
// buffer twice.
void CGeoImageSourceModel::FreeWorkImages() {
  FreeIfSet(m_workBuffers[0]);
  FreeIfSet(m_workBuffers[1]);
  m_workBuffers[0] = 0;
  m_workBuffers[1] = 0;
}

void CGeoImageSourceModel::SetSourcePoints(std::int64_t count, const std::int64_t* labels, const double* x,
                                           const double* y, const std::uint8_t* codes, zor::ZorId calibrationSource,
                                           double offsetX, double offsetY, double sizeX, double sizeY,
                                           bool sourceFlag) {
  // The four arrays are taken together or not at all: one null pointer, or a count of 0 or less,
  // makes n 0 and empties them all, so an index refers to the same point in each.
  const std::int64_t n =
      count > 0 && labels != nullptr && x != nullptr && y != nullptr && codes != nullptr ? count : 0;
  AssignPoints(m_pointLabels, labels, n);
  AssignPoints(m_pointX, x, n);
  AssignPoints(m_pointY, y, n);
  AssignPoints(m_pointCodes, codes, n);

  SetImageAttributes(1.0, 0.0, 8.0, 8.0);
  // The present origin is passed back in, so only the size changes here.
  SetBox(m_boxOriginX, m_boxOriginY, sizeX, sizeY);
  SetSourceOffset(offsetX, offsetY);
  m_ownPolarityKnown = sourceFlag;
  // The reference is the centre in pixel-index coordinates, with the first pixel at 0: a width of
  // 101 gives 50, a width of 100 gives 49.5. The angle is kept.
  SetReference((sizeX - 1) / 2, (sizeY - 1) / 2, m_referenceAngle);

  // The placeholder that carries the points' calibration.
  if (m_calibrationCarrier != 0 && m_calibrationCarrier != m_modelImage) zor::FreeBuffer(m_calibrationCarrier);
  // A carrier that is also the model image is not freed above, since the model still holds that
  // buffer as its image. One pixel is enough here, as the buffer only has to hold a calibration.
  m_calibrationCarrier = zor::AllocateBuffer(zor::kDefaultSystem, 1, 1, zor::kTypeUnsigned8,
                                             kModelBufferAttribute);
  if (calibrationSource != 0 && m_calibrationCarrier != 0) {
    zor::AttachCalibration(m_calibrationCarrier, calibrationSource);
  }
  // Read from the carrier, not from calibrationSource, so this has to follow the attach.
  m_associatedCalibration = zor::AttachedCalibration(m_calibrationCarrier);
}

// Takes ownership of the buffer and frees the one held before. Setting the id already held changes
// nothing, and 0 just releases the old image.
void CGeoImageSourceModel::SetWorkImage16(zor::ZorId buffer) {
  if (m_workBuffers[0] != 0 && m_workBuffers[0] != buffer) zor::FreeBuffer(m_workBuffers[0]);
  m_workBuffers[0] = buffer;
}

void CGeoImageSourceModel::SetWorkImage8(zor::ZorId buffer) {
  if (m_workBuffers[1] != 0 && m_workBuffers[1] != buffer) zor::FreeBuffer(m_workBuffers[1]);
  m_workBuffers[1] = buffer;
}

// ---- CGeoAutoDefineModel -------------------------------------------------------------------------------------

int CGeoAutoDefineModel::ExchangeValue(std::int64_t type, double* value, std::int32_t mode) {
  if (type == kDisplacementX || type == kDisplacementY) {
    if (ChecksValue(mode)) return kExchangeReadOnly;
    // The exchange works on a local copy, so a value it writes there does not reach m_setting237
    // or m_setting238.
    double working = type == kDisplacementX ? m_setting237 : m_setting238;
    return ExchangeDoubleSetting(this, &working, value, true, &m_explicitSettings, mode, type, 0.0);
  }
  if (type != Z_AUTO_DEFINE) return CGeoImageSourceModel::ExchangeValue(type, value, mode);

  const double v = *value;
  // The range tests must come before the cast, because converting a NaN, an infinity or a value
  // too large for the integer type is undefined. The bound 9.2e18 lies just under 2^63, about
  // 9.223e18.
  const bool image = std::isfinite(v) && v > 0.0 && v < 9.2e18 &&
                     zor::InquireObjectType(static_cast<zor::ZorId>(v)) == zor::kTypeImageBuffer;
  // Validation is answered first, so a mode with both bits set checks the image and starts no
  // definition.
  if ((mode & kExchangeValidate) != 0) return image ? kExchangeDone : kExchangeInvalidValue;
  if ((mode & kExchangeControl) == 0) return kExchangeDone;  // an inquiry answers nothing
  if (!image) return kExchangeInvalidValue;
  if (m_owner == nullptr) return kExchangeDone;
  // The owner runs the definition with the model's current displacements; a model without an owner
  // has already returned, with nothing defined.
  m_owner->DefineModelAutomatically(this, static_cast<zor::ZorId>(v), m_setting237, m_setting238);
  return kExchangeDone;
}

void CGeoAutoDefineModel::RestoreImageSource(zor::ZorId image, double displacementX, double displacementY,
                                             zor::ZorId image16, zor::ZorId image8, std::int64_t count,
                                             const std::int64_t* labels, const double* x, const double* y,
                                             const std::uint8_t* codes, double firstValue, double secondValue,
                                             bool sourceFlag) {
  double sizeX = 0.0;
  double sizeY = 0.0;
  // Without an image this block is skipped: the sizes stay 0, and the images and stage results are
  // not touched here.
  if (image != 0) {
    // Work images only for the companions that exist.
    SetWorkImage16(CopyToNewBuffer(m_hostSystem, image16, zor::kTypeUnsigned16));
    SetWorkImage8(CopyToNewBuffer(m_hostSystem, image8, zor::kTypeUnsigned8));
    SetModelImage(CopyToNewBuffer(m_hostSystem, image, zor::kTypeUnsigned8));
    m_stageResults[0] = firstValue;
    m_stageResults[1] = secondValue;
    sizeX = static_cast<double>(zor::InquireBuffer(image, zor::kBufferSizeX));
    sizeY = static_cast<double>(zor::InquireBuffer(image, zor::kBufferSizeY));
  }
  m_explicitSettings.Add(kDisplacementX);
  m_explicitSettings.Add(kDisplacementY);
  m_setting237 = displacementX;
  m_setting238 = displacementY;
  // The image also serves as the calibration source, and its size becomes the box size.
  SetSourcePoints(count, labels, x, y, codes, image, 0.0, 0.0, sizeX, sizeY, sourceFlag);
  // SetSourcePoints carries the old box origin and reference angle over, so both can be zeroed
  // only after it.
  SetBox(0.0, 0.0, m_boxWidth, m_boxHeight);
  m_referenceAngle = 0.0;
}

// Leaves m_setting237 and m_setting238 alone, so a later Z_AUTO_DEFINE uses the same
// displacements.
void CGeoAutoDefineModel::ClearDefinition() {
  if (IsEmptyAutoDefineModel()) return;
  SetModelImage(0);
  SetCalibrationBuffer(0);
  FreeWorkImages();
  m_stageResults[0] = -1.0;
  m_stageResults[1] = -1.0;
  GetPointLabels().SetSize(0);
  GetPointX().SetSize(0);
  GetPointY().SetSize(0);
  GetPointCodes().SetSize(0);
  for (zor::ZorId* mask : {&m_dontCareMask, &m_flatRegionMask, &m_combinedMask, &m_weightMask, &m_secondMaskCache}) {
    FreeIfSet(*mask);
    *mask = 0;
  }
  SetBox(0.0, 0.0, 0.0, 0.0);
  SetSourceOffset(0.0, 0.0);
  SetImageAttributes(0.0, 0.0, 0.0, 0.0);
  SetReference(0.0, 0.0, 0.0);
  m_associatedCalibration = 0;
  // The positions derived from the definition.
  m_sourceReferenceX = 0.0;
  m_sourceReferenceY = 0.0;
  m_scaledReferenceX = 0.0;
  m_scaledReferenceY = 0.0;
  // The scales derived from the definition and its calibration.
  m_referenceScale = 1.0;
  // The scales go back to 1, the neutral factor, and not to 0 like the positions.
  m_pixelScale = 1.0;
  m_pixelSizeMin = 1.0;
  m_pixelSizeMax = 1.0;
  m_calibrated = false;
  m_hostCalibrationLink = false;
  m_warnings.SetSize(0);
  m_warnings.SetGrowStep(16);
}

// ---- CGeoModel::CopySearchSettings -------------------------------------------------------------------------

namespace {

// The control types copied, with the types that share their member.
constexpr std::int64_t kCopiedSettings[] = {
    Z_NUMBER,           Z_ACCEPTANCE,           Z_CERTAINTY,          Z_ACCEPTANCE_TARGET,
    Z_CERTAINTY_TARGET, Z_FIT_ERROR_WEIGHTING_FACTOR, Z_ANGLE,       Z_ANGLE_DELTA_POS,
    Z_ANGLE_DELTA_NEG,  Z_SCALE,                Z_SCALE_MIN_FACTOR,   Z_SCALE_MAX_FACTOR,
    Z_MIN_SEPARATION_ANGLE, Z_MIN_SEPARATION_SCALE, Z_MIN_SEPARATION_X, Z_MIN_SEPARATION_Y,
    Z_POSITION_X,       Z_POSITION_Y,           Z_POSITION_START_X,   Z_POSITION_START_Y,
    Z_POSITION_DELTA_NEG_X, Z_POSITION_RANGE_X, Z_POSITION_DELTA_POS_X, Z_POSITION_DELTA_NEG_Y,
    Z_POSITION_RANGE_Y, Z_POSITION_DELTA_POS_Y,
};

}  // namespace

void CGeoModel::CopySearchSettings(const CGeoModel& source) {
  if (&source == this) return;
  m_numberOfOccurrences = source.m_numberOfOccurrences;
  m_acceptance = source.m_acceptance;
  m_certainty = source.m_certainty;
  m_targetAcceptance = source.m_targetAcceptance;
  m_targetCertainty = source.m_targetCertainty;
  m_fitErrorWeighting = source.m_fitErrorWeighting;
  m_searchAngle = source.m_searchAngle;
  m_angleDeltaPositive = source.m_angleDeltaPositive;
  m_angleDeltaNegative = source.m_angleDeltaNegative;
  m_nominalScale = source.m_nominalScale;
  // Runs once the new nominal scale is in place; the source's reference scale is not copied.
  ResetReferenceScale();
  m_scaleMinFactor = source.m_scaleMinFactor;
  m_scaleMaxFactor = source.m_scaleMaxFactor;
  m_minSeparationAngle = source.m_minSeparationAngle;
  m_minSeparationScale = source.m_minSeparationScale;
  m_minSeparationX = source.m_minSeparationX;
  m_minSeparationY = source.m_minSeparationY;
  m_searchPositionX = source.m_searchPositionX;
  m_searchPositionY = source.m_searchPositionY;
  m_deltaNegativeX = source.m_deltaNegativeX;
  m_deltaPositiveX = source.m_deltaPositiveX;
  m_deltaNegativeY = source.m_deltaNegativeY;
  m_deltaPositiveY = source.m_deltaPositiveY;
  // Must follow the position and delta assignments, or the range would be worked out from a mix of
  // old and new values.
  UpdateSearchRange();
  // The marks are made equal to the source's in both directions. If only Z_ANGLE is explicit in
  // the source and only Z_SCALE here, Z_ANGLE is added and Z_SCALE removed; types outside the list
  // keep their marks.
  for (const std::int64_t type : kCopiedSettings) {
    if (source.m_explicitSettings.Contains(type)) {
      m_explicitSettings.Add(type);
    } else {
      m_explicitSettings.Remove(type);
    }
  }
}
