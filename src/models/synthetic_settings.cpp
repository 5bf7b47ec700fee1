// The settings of the synthetic family (shapes and CAD models): sizes answered in pixels, the
// reference point and its defaults in model units, the corner radius, the box margins, the pixel
// and nominal scales, the calibration (which sets the calibration pixel size and the pixel scale
// that follows it) and the masks. Everything else is the model base's.
#include <cmath>

#include "foundation/identifier_value.h"
#include "foundation/typed_value.h"
#include "models/model_settings.h"
#include "models/synthetic_models.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

constexpr double kMarginFraction = 0.1;
// Margins from this value up are refused.
constexpr double kMarginLimit = 1073741813.0;
constexpr double kReferenceLimit = 1e150;
// A weight buffer's neutral value, given to the pixels that a smaller buffer does not cover.
constexpr double kWeightNeutral = 127.0;

constexpr CSettingRule kReferenceXRule{-kReferenceLimit, kReferenceLimit, kRuleLowOpen | kRuleHighOpen,
                                       CSettingConversion::kNone};
constexpr CSettingRule kReferenceYRule{-kReferenceLimit, kReferenceLimit,
                                       kRuleLowOpen | kRuleHighOpen | kRuleNegatedWhenFlipped,
                                       CSettingConversion::kNone};
constexpr CSettingRule kPositiveRule{0.0, kSettingUnbounded, kRuleLowOpen, CSettingConversion::kNone};
constexpr CSettingRule kNonNegativeRule{0.0, kSettingUnbounded, 0, CSettingConversion::kNone};
constexpr CSettingRule kMarginRule{0.0, kMarginLimit, kRuleHighOpen, CSettingConversion::kNone};

}  // namespace

int CGeoSyntheticModel::ExchangeValue(std::int64_t type, double* value, std::int32_t mode) {
  if (ChecksValue(mode) && !std::isfinite(*value)) return kExchangeInvalidValue;
  switch (type) {
    case Z_SIZE_VALID:
      if (ChecksValue(mode)) return kExchangeReadOnly;
      *value = CheckSize(true) == kSizeFits ? 1.0 : 0.0;
      return kExchangeDone;

    case Z_ALLOC_SIZE_X:
    case Z_ALLOC_SIZE_Y:
      if (ChecksValue(mode)) return kExchangeReadOnly;
      if ((mode & kExchangeInquire) != 0) *value = type == Z_ALLOC_SIZE_X ? GetPixelWidth() : GetPixelHeight();
      return kExchangeDone;

    case Z_REFERENCE_X: return ExchangeTracked(type, &m_referenceX, value, mode, kReferenceXRule, 0.0);
    case Z_REFERENCE_Y: return ExchangeTracked(type, &m_referenceY, value, mode, kReferenceYRule, 0.0);

    // The reference in model units: the model has no source image and no world of its own.
    case Z_MODEL_REFERENCE_X:
    case Z_WORLD_REFERENCE_X:
    case Z_MODEL_REFERENCE_Y:
    case Z_WORLD_REFERENCE_Y:
    case Z_WORLD_REFERENCE_ANGLE:
    case Z_MODEL_REFERENCE_ANGLE:
    case Z_SOURCE_REFERENCE_X:
    case Z_SOURCE_REFERENCE_Y:
    case Z_SOURCE_REFERENCE_ANGLE:
      if (ChecksValue(mode)) return kExchangeReadOnly;
      if (type == Z_MODEL_REFERENCE_X || type == Z_WORLD_REFERENCE_X) {
        *value = m_referenceX;
      } else if (type == Z_MODEL_REFERENCE_Y || type == Z_WORLD_REFERENCE_Y) {
        *value = m_referenceY;
      } else if (type == Z_WORLD_REFERENCE_ANGLE || type == Z_MODEL_REFERENCE_ANGLE) {
        *value = ReferenceAngleAnswer();
      } else {
        *value = 0.0;
      }
      return kExchangeDone;

    case Z_ASSOCIATED_CALIBRATION: return ExchangeSyntheticCalibration(value, mode);

    case Z_CORNER_RADIUS: {
      if (!AcceptsCornerRadius(0.0)) return kExchangeTypeNotHandled;  // a shape without corners
      const bool fits = !ChecksValue(mode) || *value == kSettingDefault || AcceptsCornerRadius(*value);
      return ExchangeTracked(type, &m_cornerRadius, value, mode, kNonNegativeRule, 0.0, fits);
    }

    case Z_BOX_MARGIN_LEFT:
    case Z_BOX_MARGIN_RIGHT:
    case Z_BOX_MARGIN_TOP:
    case Z_BOX_MARGIN_BOTTOM: return ExchangeMargin(type, value, mode);

    case Z_PIXEL_SCALE: {
      const double defaultValue =
          m_calibrated ? 1.0 / zor::InquireCalibrationItem(m_calibrationCarrier,
                                                           zor::kCalibrationPixelSizeX)
                       : 1.0;
      const int status = ExchangeTracked(type, &m_pixelScale, value, mode, kPositiveRule, defaultValue);
      return status == kExchangeChanged ? RemoveMasksAfterChange() : status;
    }

    case Z_SCALE: {
      const int status = ExchangeTracked(type, &m_nominalScale, value, mode, kPositiveRule, 1.0);
      if (status == kExchangeChanged) ResetReferenceScale();
      return status;
    }

    // Generated models take no don't-care or flat-region mask through the exchange.
    case Z_DONT_CARE:
    case Z_FLAT_REGIONS:
      if ((mode & kExchangeInquire) == 0) return kExchangeTypeNotHandled;
      *value = static_cast<double>(type == Z_DONT_CARE ? m_dontCareMask : m_flatRegionMask);
      return kExchangeDone;

    case Z_WEIGHT_REGIONS: return ExchangePaddedWeightMask(value, mode);

    default: return CGeoModel::ExchangeValue(type, value, mode);
  }
}

int CGeoSyntheticModel::RemoveMasksAfterChange() {
  SetDontCareMask(0);
  SetFlatRegionMask(0);
  SetWeightMask(0);
  return kExchangeChanged;
}

int CGeoSyntheticModel::ExchangeMargin(std::int64_t type, double* value, std::int32_t mode) {
  const bool horizontal = type == Z_BOX_MARGIN_LEFT || type == Z_BOX_MARGIN_RIGHT;
  double* member = type == Z_BOX_MARGIN_LEFT    ? &m_marginLeft
                   : type == Z_BOX_MARGIN_RIGHT ? &m_marginRight
                   : type == Z_BOX_MARGIN_TOP   ? &m_marginTop
                                                : &m_marginBottom;
  const double defaultValue =
      kMarginFraction * (horizontal ? m_extent[2] - m_extent[0] : m_extent[3] - m_extent[1]);
  double working = *member;
  const int status = ExchangeTracked(type, &working, value, mode, kMarginRule, defaultValue);
  if (status != kExchangeChanged) return status;
  switch (type) {
    case Z_BOX_MARGIN_LEFT: SetBoxMarginLeft(working); break;
    case Z_BOX_MARGIN_RIGHT: SetBoxMarginRight(working); break;
    case Z_BOX_MARGIN_TOP: SetBoxMarginTop(working); break;
    default: SetBoxMarginBottom(working); break;
  }
  return RemoveMasksAfterChange();
}

int CGeoSyntheticModel::ExchangeSyntheticCalibration(double* value, std::int32_t mode) {
  int status = kExchangeDone;
  zor::ZorId calibration = 0;
  if (!TrackCalibration(value, mode, &status, &calibration)) return status;
  ApplySyntheticCalibration(calibration);
  return RemoveMasksAfterChange();
}

void CGeoSyntheticModel::ApplySyntheticCalibration(zor::ZorId n) {
  zor::BeginCalibrationChange();
  if (n == zor::kDefaultUniformCalibration) {
    zor::CalibrateUniform(m_calibrationCarrier, 0.0, 0.0, 1.0, 1.0, 0.0, zor::kDefault);
  } else {
    zor::AssociateCalibrationWith(n, m_calibrationCarrier, zor::kDefault);
  }
  // Calibrated only when the host now reports a calibration for the carrier.
  const zor::ZorId attached = n != 0 ? zor::AttachedCalibration(m_calibrationCarrier) : 0;  // operation 4
  m_calibrated = attached != 0;
  m_calibrationPixelSize =
      m_calibrated ? (zor::InquireCalibrationItem(n, zor::kCalibrationPixelSizeX) +
                      zor::InquireCalibrationItem(n, zor::kCalibrationPixelSizeY)) /
                         2
                   : 1.0;
  // The pixel scale follows the calibration unless it was set.
  if (!m_explicitSettings.Contains(Z_PIXEL_SCALE)) {
    m_pixelScale = m_calibrated ? 1.0 / zor::InquireCalibrationItem(attached, zor::kCalibrationPixelSizeX) : 1.0;
  }
  zor::EndCalibrationChange();
}

// A weight buffer smaller than the model is handed on padded to the model's pixel size, the
// uncovered pixels neutral; the padded copy is freed once the model base has taken its own.
int CGeoSyntheticModel::ExchangePaddedWeightMask(double* value, std::int32_t mode) {
  const double given = *value;
  zor::ZorId padded = 0;
  if (mode == kExchangeControl && std::isfinite(given)) {
    const zor::ZorId buffer = IdentifierFromDouble(given);
    if (buffer != 0 && zor::InquireObjectType(buffer) == zor::kTypeImageBuffer) {
      const zor::ZorInt64 sizeX = zor::InquireBuffer(buffer, zor::kBufferSizeX);
      const zor::ZorInt64 sizeY = zor::InquireBuffer(buffer, zor::kBufferSizeY);
      if (sizeX < DoubleToInt64(GetPixelWidth()) || sizeY < DoubleToInt64(GetPixelHeight())) {
        padded = AllocateSizedBuffer(zor::kTypeSigned8);
        if (padded != 0 && zor::FillBuffer(padded, kWeightNeutral) &&
            zor::CopyBuffer(buffer, padded)) {
          *value = static_cast<double>(padded);
        }
      }
    }
  }
  const int status = CGeoModel::ExchangeValue(Z_WEIGHT_REGIONS, value, mode);
  if (padded != 0) {
    zor::FreeBuffer(padded);
    *value = given;           // the caller keeps its own buffer, not the freed one
  }
  return status;
}
