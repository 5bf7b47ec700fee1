// The calibration checks and the model checks of the geometric context: whether a target can be
// searched with the models, the common working resolution of calibrated models, the world origin
// of a calibrated target, and the models' sizes and emptiness.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/geo_context.h"
#include "foundation/target_size.h"
#include "models/geo_model.h"
#include "models/unit_calibration.h"
#include "zor/calibration.h"

namespace {

// Works out in which units the context's models and a target are compared. One walk over the
// models yields a state and two flags; the target check acts on these first and only then compares
// pixel sizes in world units. The update picks one common pixel scale and passes it on to the
// models' pixel size ranges and draw offsets. That scale is kept in the settings, where the target
// check and the world origin read it, so the update has to run before them if they are to use the
// models' present scale.
constexpr double kLargest = std::numeric_limits<double>::max();

// Samples of the target's pixel size: a 5 x 5 grid over the target, each sample two steps of one
// pixel (vertical, then horizontal) centred on the grid point.
constexpr int kPixelSizeSamples = 5;
constexpr double kPixelSizeGridStep = 0.25;
constexpr double kHalfPixel = 0.5;
// A model's pixel size fits the target when it lies in [minimum x 1/8, maximum x 8].
constexpr double kPixelSizeLowFactor = 0.125;
constexpr double kPixelSizeHighFactor = 8.0;
// The border of the target sampled for its world origin: ten points along each side.
constexpr int kBorderSteps = 9;

bool Converted(double x, double y) noexcept { return x != zor::kUnconvertible && y != zor::kUnconvertible; }

double Distance(double x0, double y0, double x1, double y1) {
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  return std::sqrt(dx * dx + dy * dy);
}

// The smallest and the largest world length of a pixel step over the target. A step with a point
// that does not convert counts as the smallest length so far (the largest double before any).
void MeasureTargetPixelSize(zor::ZorId target, const CTargetSize& size, double* minimum, double* maximum) {
  // The two extremes start reversed, so the first step that converts replaces the smallest length.
  double smallest = kLargest;
  double largest = 0.0;
  for (int j = 0; j < kPixelSizeSamples; ++j) {
    for (int i = 0; i < kPixelSizeSamples; ++i) {
      // Steps of a quarter include both edges: a width of 640 gives x = 0, 160, 320, 480 and 640.
      const double x = i * size.width * kPixelSizeGridStep;
      const double y = j * size.height * kPixelSizeGridStep;
      // Points 0 and 1 form the vertical step, 2 and 3 the horizontal one. Each pair lies half a
      // pixel to either side of the grid point, so its world distance is the length of exactly one
      // pixel.
      const double xs[4] = {x, x, x - kHalfPixel, x + kHalfPixel};
      const double ys[4] = {y - kHalfPixel, y + kHalfPixel, y, y};
      double wx[4];
      double wy[4];
      // A call that fails as a whole is treated like four points that do not convert, so both
      // steps fall back to the smallest length so far.
      if (!zor::ConvertPointArrays(target, zor::kPixelToWorld | zor::kConvertUnconvertibleMax, 4, xs, ys, wx, wy)) {
        std::fill(wx, wx + 4, zor::kUnconvertible);
        std::fill(wy, wy + 4, zor::kUnconvertible);
      }
      const double vertical =
          Converted(wx[0], wy[0]) && Converted(wx[1], wy[1]) ? Distance(wx[0], wy[0], wx[1], wy[1]) : smallest;
      const double horizontal =
          Converted(wx[2], wy[2]) && Converted(wx[3], wy[3]) ? Distance(wx[2], wy[2], wx[3], wy[3]) : smallest;
      const double shorter = std::min(vertical, horizontal);
      const double longer = std::max(vertical, horizontal);
      if (shorter <= smallest) smallest = shorter;
      if (longer > largest) largest = longer;
    }
  }
  *minimum = smallest;
  *maximum = largest;
}

}  // namespace

// Either output pointer may be null. An empty list gives both flags true and the compatible state.
int CGeoContext::GetModelsCalibrationState(bool* allUnitScale, bool* allCalibrated) {
  bool unitScale = true;
  bool calibrated = true;
  bool anyCalibrated = false;
  for (auto* node = m_models.GetFirst(); node != m_models.GetSentinel(); node = node->next) {
    const CGeoModel* model = node->payload;
    // A model still waiting for its image has no calibration to compare and must not make the
    // others look mixed.
    if (model->IsEmptyAutoDefineModel()) continue;
    const zor::ZorId calibration = zor::AttachedCalibration(model->GetCalibrationBuffer());
    // The attached calibration has to agree with the flag the model recorded, in both directions.
    // This exit leaves the outputs unwritten, so callers must set them beforehand.
    if ((calibration != 0) != model->IsCalibrated()) return kCalibrationModelChanged;
    if (calibration != 0) {
      anyCalibrated = true;
      if (!IsUnitCalibration(calibration)) unitScale = false;
    } else {
      calibrated = false;
    }
  }
  if (allUnitScale != nullptr) *allUnitScale = unitScale;
  if (allCalibrated != nullptr) *allCalibrated = calibrated;
  // Models with and without calibration may stand together as long as the calibrated ones are all
  // of unit scale. One other calibration beside one uncalibrated model makes the list mixed.
  return anyCalibrated && !calibrated && !unitScale ? kCalibrationMixedModels : kCalibrationCompatible;
}

int CGeoContext::CheckTargetCalibration(zor::ZorId target, std::int64_t targetType) {
  // Set before the first return, so that an early exit leaves the neutral range of 1 to 1 and not
  // the range of the target before.
  m_settings.SetTargetPixelSizeMin(1.0);
  m_settings.SetTargetPixelSizeMax(1.0);
  bool unitScale = true;
  bool allCalibrated = true;
  const int state = GetModelsCalibrationState(&unitScale, &allCalibrated);
  if (state != kCalibrationCompatible) return state;
  if (target == 0) return kCalibrationCompatible;

  const zor::ZorId targetCalibration = zor::AttachedCalibration(target);
  if (!allCalibrated && targetCalibration != 0 && !IsUnitCalibration(targetCalibration)) {
    return kCalibrationUncalibratedModels;
  }
  // Without a target calibration there are no world lengths to measure; the flag is also true when
  // no model is calibrated.
  if (targetCalibration == 0) return unitScale ? kCalibrationCompatible : kCalibrationUncalibratedTarget;

  double minimum = 0.0;
  double maximum = 0.0;
  MeasureTargetPixelSize(target, InquireTargetSize(target, targetType), &minimum, &maximum);
  const double scale = m_settings.GetCalibratedPixelScale();
  // Turns world lengths into lengths at the common scale: 0.5 world units per pixel at scale 2
  // gives 1.
  m_settings.SetTargetPixelSizeMin(minimum * scale);
  m_settings.SetTargetPixelSizeMax(maximum * scale);

  const double low = m_settings.GetTargetPixelSizeMin() * kPixelSizeLowFactor;
  const double high = m_settings.GetTargetPixelSizeMax() * kPixelSizeHighFactor;
  const auto outside = [low, high](double size) { return size < low || size > high; };
  for (auto* node = m_models.GetFirst(); node != m_models.GetSentinel(); node = node->next) {
    const CGeoModel* model = node->payload;
    // A model fails only when both ends of its range lie outside. For a target range of 1 to 1 the
    // limits are 0.125 and 8: a model of 4 to 20 passes by its lower end, one of 9 to 20 does not.
    if (model->IsCalibrated() && outside(model->GetPixelSizeMin()) && outside(model->GetPixelSizeMax())) {
      return kCalibrationPixelSizeMismatch;
    }
  }
  return kCalibrationCompatible;
}

zor::ZorId CGeoContext::PrepareTargetCalibration(zor::ZorId target, std::int64_t targetType,
                                                 const CTargetSize* knownSize) {
  const zor::ZorId calibration = zor::AttachedCalibration(target);
  // Cleared first, so an uncalibrated target does not leave the previous carrier in the settings.
  // The world origin is not touched in that case.
  m_settings.SetCalibrationCarrier(0);
  if (calibration == 0) return 0;

  const CTargetSize size = knownSize != nullptr ? *knownSize : InquireTargetSize(target, targetType);
  double smallestX = kLargest;
  double smallestY = kLargest;
  for (int k = 0; k <= kBorderSteps; ++k) {
    const double x = k * size.width / kBorderSteps;
    const double y = k * size.height / kBorderSteps;
    const double border[4][2] = {{x, 0.0}, {x, size.height - 1}, {0.0, y}, {size.width - 1, y}};
    for (const auto& point : border) {
      double worldX = 0.0;
      double worldY = 0.0;
      // Points that do not convert are left out. The minima of x and y are taken separately, so
      // the origin can be a corner that no border point has.
      if (!zor::ConvertPoint(target, zor::kPixelToWorld, point[0], point[1], &worldX, &worldY)) continue;
      smallestX = std::min(smallestX, worldX);
      smallestY = std::min(smallestY, worldY);
    }
  }
  // A target none of whose border points converts keeps the origin at the world's.
  if (smallestX == kLargest) smallestX = 0.0;
  if (smallestY == kLargest) smallestY = 0.0;
  const double scale = m_settings.GetCalibratedPixelScale();
  // Negated so that the smallest scaled coordinate plus the origin is zero: a smallest point of
  // (10, 20) at scale 2 gives (-20, -40).
  m_settings.SetWorldOrigin(-(scale * smallestX), -(scale * smallestY));
  m_settings.SetCalibrationCarrier(target);
  return calibration;
}

void CGeoContext::UpdateCalibrationState() {
  if (m_models.GetCount() <= 0) return;
  // Starts false because the walk writes nothing when a model's calibration has changed; the scale
  // is then derived from the resolutions.
  bool unitScale = false;
  GetModelsCalibrationState(&unitScale, nullptr);
  if (unitScale) {
    m_settings.SetCalibratedPixelScale(1.0);
  } else {
    double resolutionX = kLargest;
    double resolutionY = kLargest;
    for (auto* node = m_models.GetFirst(); node != m_models.GetSentinel(); node = node->next) {
      CGeoModel* model = node->payload;
      model->UpdateWorldBox();
      double x = 0.0;
      double y = 0.0;
      if (model->IsSynthetic()) {
        const double pixelSize = zor::InquireCalibrationItem(model->GetCalibrationBuffer(),
                                                             zor::kCalibrationPixelSizeX);
        x = y = pixelSize > 0.0 ? 1.0 / pixelSize : 1.0;
      } else {
        const double* box = model->GetWorldBox();
        // Pixels per world unit: 200 pixels over a box 50 units wide give 4. The smallest value
        // over the models is kept, so the coarsest model sets the common scale.
        x = model->GetPixelWidth() / (box[2] - box[0]);
        y = model->GetPixelHeight() / (box[3] - box[1]);
      }
      // A box without world extent gives no resolution.
      if (std::isfinite(x) && x > 0.0) resolutionX = std::min(resolutionX, x);
      if (std::isfinite(y) && y > 0.0) resolutionY = std::min(resolutionY, y);
    }
    // With no usable resolution on either axis the previous scale stays. Resolutions of 4 and 2 at
    // a working scale of 0.5 give min(2, 1) = 1.
    if (resolutionX != kLargest || resolutionY != kLargest) {
      const double workingScale = m_settings.GetWorkingScale();
      m_settings.SetCalibratedPixelScale(std::min(resolutionX * workingScale, resolutionY * workingScale));
    }
  }
  const double scale = m_settings.GetCalibratedPixelScale();
  for (auto* node = m_models.GetFirst(); node != m_models.GetSentinel(); node = node->next) {
    CGeoModel* model = node->payload;
    // Needed here as well, since the unit scale branch has not updated the boxes.
    model->UpdateWorldBox();
    model->UpdatePixelSizeRange(scale);
    if (model->IsCalibrated()) {
      const double* box = model->GetWorldBox();
      model->SetDrawOffset(-(box[0] * scale), -(box[1] * scale));
    }
  }
}

// For all models the first code other than 0 in list order is returned. An index without a model
// gives 0, the same as a model that passes.
int CGeoContext::CheckModelSize(std::int64_t index, bool checkMaximum) {
  if (index != kAllModels) {
    const CGeoModel* model = GetModel(index);
    return model != nullptr ? model->CheckSize(checkMaximum) : 0;
  }
  for (auto* node = m_models.GetFirst(); node != m_models.GetSentinel(); node = node->next) {
    const int code = node->payload->CheckSize(checkMaximum);
    if (code != 0) return code;
  }
  return 0;
}

// For all models, one empty model is enough for true; an index without a model gives false.
bool CGeoContext::IsEmptyAutoDefineModel(std::int64_t index) {
  if (index != kAllModels) {
    const CGeoModel* model = GetModel(index);
    return model != nullptr && model->IsEmptyAutoDefineModel();
  }
  for (auto* node = m_models.GetFirst(); node != m_models.GetSentinel(); node = node->next) {
    if (node->payload->IsEmptyAutoDefineModel()) return true;
  }
  return false;
}
