/*
 * Keeps a model's host buffers, calibration and search settings consistent, and derives from them
 * the region of a target to search. Masks supplied by a caller are converted into private copies,
 * compared with the stored ones and swapped in only when they differ, which also drops the caches
 * built from them. Calibration travels on a carrier buffer, which may be the model image itself,
 * and every point conversion goes through that carrier. The search region combines the position
 * range, the scaled reference point and the box swept over the angle and scale ranges, so
 * UpdateSearchRange and UpdateScaledReference must have run after their inputs last changed.
 * Buffer identifiers are owned by the model, with 0 meaning none, and the destructor releases
 * them.
 */
#include "models/geo_model.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "foundation/typed_value.h"
#include "foundation/sentinel_values.h"
#include "settings/search_settings.h"
#include "numerics/geometry.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/imaging.h"
#include "zor/objects.h"

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
// lowest() is the most negative double, whereas min() would be the smallest positive one and would
// spoil a running maximum over negative coordinates.
constexpr double kLowest = std::numeric_limits<double>::lowest();
constexpr std::int64_t kAnyPolarity = 3;
constexpr std::int64_t kWarningGrowStep = 16;
// A converted mask marks its normal pixels with this value.
constexpr double kMaskNormal = 255.0;
// A weight buffer that holds this value everywhere weighs every pixel normally.
constexpr double kWeightNeutral = 127.0;

// An integer buffer side from a size in pixels, rounded half away from zero; 0 (refused by the
// host) for a size that is not a finite value in range.
zor::ZorInt64 RoundedSide(double size) {
  const double rounded = std::round(size);
  // The negated form also rejects NaN, because every comparison with NaN is false. A size of 2.5
  // gives 3, and anything that rounds above 2 to the power 30 gives 0.
  if (!(rounded >= 0.0 && rounded <= 1073741824.0)) return 0;
  return static_cast<zor::ZorInt64>(rounded);
}

// Clearing the identifier makes a second call harmless, so ReleaseBuffers can run explicitly and
// again from the destructor without freeing twice.
void FreeIfSet(zor::ZorId* id) {
  if (*id != 0) zor::FreeBuffer(*id);
  *id = 0;
}

double Distance(double x0, double y0, double x1, double y1) {
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  return std::sqrt(dx * dx + dy * dy);
}

// The bounds (minimum, maximum) of one axis of the search range.
void AxisRange(double position, double deltaNegative, double deltaPositive, double* minimum, double* maximum) {
  // An unrestricted position ignores both deltas. Otherwise each side is resolved separately:
  // position 100 with a negative delta of 10 and an unlimited positive delta gives 90 to
  // 2147483647.
  if (position == kSearchPositionAnywhere) {
    *minimum = -kUnlimitedRange;
    *maximum = kUnlimitedRange;
    return;
  }
  *minimum = deltaNegative == kPositionDeltaUnlimited ? -kUnlimitedRange : position - deltaNegative;
  *maximum = deltaPositive == kPositionDeltaUnlimited ? kUnlimitedRange : position + deltaPositive;
}

// Clips one axis of the search box to the target: the floored low and ceiled high edge against
// [offset, offset + size - 1]. False when nothing of the axis is left.
bool ClipAxis(double low, double high, std::int64_t offset, std::int64_t size, double* boxLow, double* boxHigh) {
  // Rounding outward keeps partly covered pixels in the box. With offset 5 and size 10 the valid
  // pixels are 5 to 14, so an axis from 3.7 to 20.2 becomes 3 to 21 and is then clipped to 5 to
  // 14.
  low = std::floor(low);
  const double first = static_cast<double>(offset);
  const double last = static_cast<double>(offset + size - 1);
  if (low > last) return false;
  *boxLow = std::max(first, low);
  const double ceiled = std::ceil(high);
  *boxHigh = std::min(ceiled, last);
  // The upper edge is tested before its clipping, against the clipped low edge. For valid pixels 5
  // to 14, a high edge of 3.2 rounds up to 4, which lies before 5, so the axis is empty. Both
  // outputs have been written by then, so they mean something only when the answer is true.
  return !(ceiled < *boxLow);
}

}  // namespace

int CModelSettingsBase::ExchangeValue(std::int64_t, double*, std::int32_t) { return kExchangeTypeNotHandled; }

// ---- Construction, destruction, copying ------------------------------------------------------------

CGeoModel::CGeoModel() {
  // The growth step is set before the first reservation, and the list then starts empty with room
  // for 16 codes.
  m_warnings.SetGrowStep(kWarningGrowStep);
  m_warnings.SetCapacity(kWarningGrowStep, true);
  m_warnings.SetSize(0, true, false);
  // The range members start at 0, which would confine the search to a single point. With the
  // initial positions set to anywhere, this call makes both axes unlimited.
  UpdateSearchRange();
}

// The warning list (a member of this class) then the explicitly-set list (of the base) go after
// the buffers, in that order.
CGeoModel::~CGeoModel() { ReleaseBuffers(); }

void CGeoModel::ReleaseBuffers() {
  // The image identifier is remembered because the next call zeroes the member, and the comparison
  // after it must still recognise a carrier that is the same buffer. Without the copy, a shared
  // buffer would be freed twice.
  const zor::ZorId image = m_modelImage;
  FreeIfSet(&m_modelImage);
  if (m_calibrationCarrier != image) FreeIfSet(&m_calibrationCarrier);
  m_calibrationCarrier = 0;
  FreeIfSet(&m_dontCareMask);
  FreeIfSet(&m_flatRegionMask);
  FreeIfSet(&m_combinedMask);
  FreeIfSet(&m_weightMask);
  FreeIfSet(&m_secondMaskCache);
}

// The identifiers of the target are cleared, not freed: the target is always a new object. Not
// copied (the target keeps its constructor values): the explicitly-set list, the polarity-known
// flag, the search range, the source reference, the preprocessing factor, setting 403, the
// restored calibration, the percentage settings and the world box.
CGeoModel& CGeoModel::CopyModelData(const CGeoModel& source) {
  if (&source == this) return *this;
  // The target must hold no buffers, since the assignments below overwrite its identifiers without
  // freeing what they named.
  assert(m_modelImage == 0 && m_calibrationCarrier == 0 && m_dontCareMask == 0 && m_flatRegionMask == 0 &&
         m_combinedMask == 0 && m_weightMask == 0 && m_secondMaskCache == 0);
  m_type = source.m_type;
  m_modelImage = 0;
  m_calibrationCarrier = 0;
  m_dontCareMask = 0;
  m_flatRegionMask = 0;
  m_combinedMask = 0;
  m_weightMask = 0;
  m_secondMaskCache = 0;
  m_sourceOffsetX = source.m_sourceOffsetX;
  m_sourceOffsetY = source.m_sourceOffsetY;
  m_boxOriginX = source.m_boxOriginX;
  m_boxOriginY = source.m_boxOriginY;
  m_boxWidth = source.m_boxWidth;
  m_boxHeight = source.m_boxHeight;
  std::copy(source.m_imageAttributes, source.m_imageAttributes + 4, m_imageAttributes);
  m_referenceX = source.m_referenceX;
  m_referenceY = source.m_referenceY;
  m_referenceAngle = source.m_referenceAngle;
  m_scaledReferenceX = source.m_scaledReferenceX;
  m_scaledReferenceY = source.m_scaledReferenceY;
  m_searchPositionX = source.m_searchPositionX;
  m_searchPositionY = source.m_searchPositionY;
  m_deltaNegativeX = source.m_deltaNegativeX;
  m_deltaPositiveX = source.m_deltaPositiveX;
  m_deltaNegativeY = source.m_deltaNegativeY;
  m_deltaPositiveY = source.m_deltaPositiveY;
  m_searchAngle = source.m_searchAngle;
  m_angleDeltaPositive = source.m_angleDeltaPositive;
  m_angleDeltaNegative = source.m_angleDeltaNegative;
  m_nominalScale = source.m_nominalScale;
  m_referenceScale = source.m_referenceScale;
  m_scaleMinFactor = source.m_scaleMinFactor;
  m_scaleMaxFactor = source.m_scaleMaxFactor;
  m_aspectRatio = source.m_aspectRatio;
  m_aspectRatioMinFactor = source.m_aspectRatioMinFactor;
  m_aspectRatioMaxFactor = source.m_aspectRatioMaxFactor;
  m_minSeparationX = source.m_minSeparationX;
  m_minSeparationY = source.m_minSeparationY;
  m_minSeparationAngle = source.m_minSeparationAngle;
  m_minSeparationScale = source.m_minSeparationScale;
  m_numberOfOccurrences = source.m_numberOfOccurrences;
  m_acceptance = source.m_acceptance;
  m_certainty = source.m_certainty;
  m_targetAcceptance = source.m_targetAcceptance;
  m_targetCertainty = source.m_targetCertainty;
  m_fitErrorWeighting = source.m_fitErrorWeighting;
  m_setting204 = source.m_setting204;
  m_setting205 = source.m_setting205;
  m_pixelScale = source.m_pixelScale;
  m_yAxisFlipped = source.m_yAxisFlipped;
  m_polarityMode = source.m_polarityMode;
  m_drawOriginX = source.m_drawOriginX;
  m_drawOriginY = source.m_drawOriginY;
  m_drawZoomX = source.m_drawZoomX;
  m_drawZoomY = source.m_drawZoomY;
  m_calibrated = source.m_calibrated;
  m_hostCalibrationLink = source.m_hostCalibrationLink;
  m_drawOffsetX = source.m_drawOffsetX;
  m_drawOffsetY = source.m_drawOffsetY;
  m_pixelSizeMin = source.m_pixelSizeMin;
  m_pixelSizeMax = source.m_pixelSizeMax;
  m_findValues = source.m_findValues;
  // This has to follow the clearing of the identifiers above. With neither an image nor a carrier,
  // the target gets a small carrier of its own, to which the source's calibration is attached. The
  // call also sets the calibrated flag again from the host, replacing the value copied earlier.
  AssociateCalibration(source.m_calibrationCarrier);
  m_warnings = source.m_warnings;
  // This identifier is shared with the source. ReleaseBuffers does not touch it, so neither model
  // frees it.
  m_associatedCalibration = source.m_associatedCalibration;
  m_userLabel = source.m_userLabel;
  return *this;
}

// The size comes from virtual getters, so a derived class that overrides them also changes the
// size of the masks and scratch buffers made here. The caller owns the result.
zor::ZorId CGeoModel::AllocateSizedBuffer(std::int64_t type) const {
  return zor::AllocateBuffer(zor::kDefaultSystem, RoundedSide(GetPixelWidth()), RoundedSide(GetPixelHeight()), type,
                             kModelBufferAttribute);
}

// ---- Virtual operations of the image family -------------------------------------------------------

bool CGeoModel::IsSynthetic() const { return false; }
void CGeoModel::AddWarning(std::uint64_t code) {
  // A linear search keeps the codes unique and in the order of their first appearance.
  for (const std::uint64_t held : m_warnings) {
    if (held == code) return;
  }
  m_warnings.Append(code);
}

void CGeoModel::SetPolarityKnown(bool known) { m_polarityKnown = known; }
bool CGeoModel::HasKnownPolarity() const { return m_polarityKnown; }
void CGeoModel::SetModelImage(zor::ZorId image) { m_modelImage = image; }
void CGeoModel::SetCalibrationBuffer(zor::ZorId buffer) { m_calibrationCarrier = buffer; }
double CGeoModel::GetScaledWidth() const { return m_boxWidth; }
double CGeoModel::GetScaledHeight() const { return m_boxHeight; }
double CGeoModel::GetPixelWidth() const { return m_boxWidth; }
double CGeoModel::GetPixelHeight() const { return m_boxHeight; }
double CGeoModel::GetWidth() const { return m_boxWidth; }
double CGeoModel::GetHeight() const { return m_boxHeight; }
// The flag is asked through the virtual method, so an override of HasKnownPolarity also decides
// whether the stored mode is visible.
std::int64_t CGeoModel::GetPolarityMode() const { return HasKnownPolarity() ? m_polarityMode : kAnyPolarity; }
int CGeoModel::CheckSize(bool) const { return 0; }

// Both scaled sides must reach 8 pixels. A box of 20 by 10 at scale 0.5 becomes 10 by 5 and
// answers 3, while at scale 1 it answers 0.
int CGeoModel::CheckSizeAtScale(double scale) const {
  return m_boxWidth * scale >= 8.0 && m_boxHeight * scale >= 8.0 ? 0 : 3;
}

zor::ZorId CGeoModel::GetCombinedMask() {
  if (m_dontCareMask == 0 && m_flatRegionMask == 0) return 0;
  // The cache can be trusted here because ReplaceMask frees it whenever either source mask
  // changes.
  if (m_combinedMask != 0) return m_combinedMask;
  // A lone mask is returned as it is, without a copy. The result therefore belongs to the model in
  // every case, and a caller must not free it.
  if (m_dontCareMask == 0 || m_flatRegionMask == 0) return m_dontCareMask != 0 ? m_dontCareMask : m_flatRegionMask;
  const zor::ZorId merged = AllocateSizedBuffer(zor::kTypeUnsigned8);
  if (merged == 0) return 0;
  // The operands are passed as doubles, a form that carries buffer identifiers as well as
  // constants; ConvertUserMask passes a plain 0.0 in the same place.
  if (zor::im::Arithmetic(static_cast<double>(m_dontCareMask), static_cast<double>(m_flatRegionMask), merged,
                          zor::im::kBothFull) == 0) {
    // After a refusal nothing is cached, so the next call tries the merge again. The 0 answered
    // here looks the same as having no mask at all.
    zor::FreeBuffer(merged);
    return 0;
  }
  m_combinedMask = merged;
  return merged;
}

zor::ZorId CGeoModel::GetWeightMask() const { return m_weightMask; }

void CGeoModel::SetYAxisFlipped(bool flipped) {
  m_yAxisFlipped = flipped;
  // The flag is stored first, then the virtual UpdateExtent runs. It does nothing at this level
  // but lets a derived class adjust its geometry.
  UpdateExtent(flipped);
}

// Afterwards the ratio of nominal to reference scale is 1 until the nominal scale changes. The
// scaled reference point is not recomputed here; UpdateScaledReference does that.
void CGeoModel::ResetReferenceScale() { m_referenceScale = m_nominalScale; }
double CGeoModel::GetMaxEdgeDistance() const { return 16.0; }
void CGeoModel::RenderImage(zor::ZorId, zor::ZorId, double, double) {}

// Samples a 5 by 5 grid over the box, since the size of a pixel in world units can vary from place
// to place. At each grid point it measures one pixel vertically and one horizontally and averages
// the two lengths, and the extremes over the grid are kept.
void CGeoModel::UpdatePixelSizeRange(double factor) {
  double minimum = kLargest;
  double maximum = 0.0;
  bool converted = false;
  if (m_calibrated) {
    for (int i = 0; i <= 4; ++i) {
      for (int j = 0; j <= 4; ++j) {
        const double x = j * m_boxWidth / 4;
        const double y = i * m_boxHeight / 4;
        const double xs[4] = {x, x, x - 0.5, x + 0.5};
        const double ys[4] = {y - 0.5, y + 0.5, y, y};
        double wx[4];
        double wy[4];
        // One refused conversion drops only this grid point, and the range is built from the
        // others.
        if (!ConvertPoints(zor::kPixelToWorld, 4, xs, ys, wx, wy)) continue;  // not convertible here
        // The first pair of points spans one pixel in y and the second pair one pixel in x. World
        // lengths of 0.3 and 0.2 give a size of 0.25.
        const double size = (Distance(wx[0], wy[0], wx[1], wy[1]) + Distance(wx[2], wy[2], wx[3], wy[3])) / 2;
        minimum = std::min(minimum, size);
        maximum = std::max(maximum, size);
        converted = true;
      }
    }
  }
  // Covers both an uncalibrated model and one where no grid point converted. The factor is
  // deliberately left out of this result, and the extreme start values never reach the members.
  if (!converted) {
    m_pixelSizeMin = m_pixelSizeMax = 1.0;
    return;
  }
  m_pixelSizeMin = minimum * factor;
  m_pixelSizeMax = maximum * factor;
}

bool CGeoModel::ConvertPoint(std::int64_t direction, double x, double y, double* outX, double* outY) const {
  return zor::ConvertPoint(m_calibrationCarrier, direction, x, y, outX, outY);
}

bool CGeoModel::ConvertPoints(std::int64_t direction, std::int64_t count, const double* x, const double* y,
                              double* outX, double* outY) const {
  // Records of (x, y) or (x, y, angle) travel in the x arrays, without y arrays.
  const bool withAngle = (direction & zor::kConvertWithAngle) != 0;
  if (withAngle || (direction & zor::kConvertInterleaved) != 0) {
    if (count > 0 && (x == nullptr || outX == nullptr)) return false;
    // The number of doubles to copy: 10 records hold 30 values with angles and 20 without.
    const std::int64_t values = count * (withAngle ? 3 : 2);
    // The record conversion works in place on the output, so the input is copied there first
    // unless the caller passed the same array for both.
    if (outX != x) std::copy(x, x + values, outX);
    return zor::ConvertPointRecords(m_calibrationCarrier, direction, count, outX);
  }
  return zor::ConvertPointArrays(m_calibrationCarrier, direction, count, x, y, outX, outY);
}

// Walks along all four sides instead of converting just the corners, because a straight side can
// become curved in world units and bulge beyond its corners. Ten steps per side give 40 sample
// points.
void CGeoModel::UpdateWorldBox() {
  // The box starts inverted, so the first converted point sets all four limits.
  double box[4] = {kLargest, kLargest, kLowest, kLowest};
  bool converted = false;
  if (m_calibrated) {
    for (int i = 0; i <= 9; ++i) {
      const double u = i * m_boxWidth / 9;
      const double v = i * m_boxHeight / 9;
      const double points[4][2] = {{u, 0.0}, {u, m_boxHeight - 1}, {0.0, v}, {m_boxWidth - 1, v}};
      for (const auto& p : points) {
        double wx = 0.0;
        double wy = 0.0;
        if (!ConvertPoint(zor::kPixelToWorld, p[0], p[1], &wx, &wy)) continue;  // not convertible here
        box[0] = std::min(box[0], wx);
        box[1] = std::min(box[1], wy);
        box[2] = std::max(box[2], wx);
        box[3] = std::max(box[3], wy);
        converted = true;
      }
    }
  }
  // Without a converted point the box would still be inverted, so it falls back to pixel limits; a
  // width of 100 gives 0 to 99.
  if (!converted) {
    box[0] = 0.0;
    box[1] = 0.0;
    box[2] = m_boxWidth - 1;
    box[3] = m_boxHeight - 1;
  }
  std::copy(box, box + 4, m_worldBox);
}

bool CGeoModel::CheckCalibrationKind() const {
  return zor::InquireCalibrationItem(m_calibrationCarrier, zor::kCalibrationHandedness) ==
         static_cast<double>(zor::kHandednessReversed);
}

bool CGeoModel::IsUniformBuffer(zor::ZorId buffer, double value) {
  bool failed = false;
  const bool uniform = TestUniform(buffer, value, &failed);
  // A host refusal is reported as not uniform, so a caller that must tell the two apart needs
  // TestUniform.
  return uniform && !failed;
}

void CGeoModel::PixelToModelUnits(std::int64_t, double*, double*) const {}
void CGeoModel::UpdateExtent(bool) {}

// ---- Masks -------------------------------------------------------------------------------------------

bool CGeoModel::CompareBuffers(zor::ZorId first, zor::ZorId second, bool* failed) const {
  const zor::ZorId result =
      zor::im::AllocateResult(zor::kDefaultSystem, 1, zor::im::kResultDifferenceCount, 0);
  if (result == 0) {
    *failed = true;
    return true;
  }
  zor::ZorInt64 count = 0;
  const bool counted = zor::im::CountDifferences(first, second, result) != 0 &&
                       zor::im::GetResult(result, zor::im::kResultCount, &count) != 0;
  // The result object is released before the outcome is examined, so it does not leak when
  // counting was refused.
  zor::im::FreeResult(result);
  if (!counted) *failed = true;
  return !counted || count > 0;
}

// Fills a scratch buffer of the model's size with the value and counts the differences from it.
// The flag must be false on entry, because the final answer depends on it.
bool CGeoModel::TestUniform(zor::ZorId buffer, double value, bool* failed) {
  const zor::ZorId filled = AllocateSizedBuffer(zor::kTypeUnsigned8);
  if (filled == 0) {
    *failed = true;
    return false;
  }
  bool differ = true;
  if (zor::FillBuffer(filled, value)) {
    differ = CompareBuffers(buffer, filled, failed);
  } else {
    *failed = true;
  }
  zor::FreeBuffer(filled);
  return !*failed && !differ;
}

// Takes ownership of the replacement: it is either stored in the slot or freed. Two empty
// identifiers, or two masks with equal content, count as no change, so the caches stay valid.
bool CGeoModel::ReplaceMask(zor::ZorId* slot, zor::ZorId replacement, bool dropCaches) {
  const zor::ZorId old = *slot;
  if (old == 0 && replacement == 0) return false;
  if (old != 0 && replacement != 0) {
    bool failed = false;
    // A refused comparison answers true with the flag set, and the second test catches it. The old
    // mask then stays in place, just as it does when the contents are equal.
    if (!CompareBuffers(old, replacement, &failed) || failed) {
      zor::FreeBuffer(replacement);
      return false;
    }
  }
  if (old != 0) zor::FreeBuffer(old);
  *slot = replacement;
  // The combined mask is built from the don't-care and flat-region masks alone, so the weight mask
  // setter asks to keep the caches.
  if (dropCaches) {
    FreeIfSet(&m_combinedMask);
    FreeIfSet(&m_secondMaskCache);
  }
  return true;
}

// Builds the model's own mask from a user buffer, which is left unchanged. On success the caller
// owns *converted, which may be 0.
bool CGeoModel::ConvertUserMask(zor::ZorId userBuffer, zor::ZorId* converted) {
  if (zor::InquireObjectType(userBuffer) != zor::kTypeImageBuffer) return false;
  zor::ZorId mask = AllocateSizedBuffer(zor::kTypeUnsigned8);
  if (mask == 0) return false;
  // Non-zero user pixels become 255, then everything is complemented: 255 marks a normal pixel.
  const bool made =
      zor::im::ClipConditional(userBuffer, mask, zor::im::kClipAbove, 0.0, 0.0, kMaskNormal, 0.0) != 0 &&
      zor::im::Arithmetic(static_cast<double>(mask), 0.0, mask, zor::im::kComplement) != 0;
  bool failed = !made;
  // A mask that marks every pixel as normal has no influence, so it is dropped and 0 is handed
  // back with success. A user buffer full of zeros therefore removes the stored mask, the same as
  // passing 0.
  const bool noEffect = made && TestUniform(mask, kMaskNormal, &failed);
  if (failed || noEffect) {
    zor::FreeBuffer(mask);
    mask = 0;
  }
  *converted = mask;
  return !failed;
}

bool CGeoModel::SetBinaryMask(zor::ZorId* slot, zor::ZorId userBuffer) {
  zor::ZorId replacement = 0;
  // A refused conversion returns before ReplaceMask, so the stored mask and the caches survive a
  // failure.
  if (userBuffer != 0 && !ConvertUserMask(userBuffer, &replacement)) return false;
  return ReplaceMask(slot, replacement, true);
}

bool CGeoModel::SetDontCareMask(zor::ZorId userBuffer) { return SetBinaryMask(&m_dontCareMask, userBuffer); }
bool CGeoModel::SetFlatRegionMask(zor::ZorId userBuffer) { return SetBinaryMask(&m_flatRegionMask, userBuffer); }

bool CGeoModel::SetWeightMask(zor::ZorId userBuffer) {
  zor::ZorId replacement = 0;
  if (userBuffer != 0) {
    if (zor::InquireObjectType(userBuffer) != zor::kTypeImageBuffer) return false;
    bool failed = false;
    const bool neutral = TestUniform(userBuffer, kWeightNeutral, &failed);
    if (failed) return false;
    // A neutral buffer leaves the replacement at 0, which removes an existing weight mask. The
    // answer is then true only if there was one to remove.
    if (!neutral) {
      replacement = AllocateSizedBuffer(zor::kTypeSigned8);
      if (replacement == 0) return false;
      if (!zor::CopyBuffer(userBuffer, replacement)) {
        zor::FreeBuffer(replacement);
        return false;
      }
    }
  }
  return ReplaceMask(&m_weightMask, replacement, false);
}

// ---- Calibration -------------------------------------------------------------------------------------

void CGeoModel::AssociateCalibration(zor::ZorId sourceBuffer) {
  // The image doubles as the carrier, so two members hold one identifier; ReleaseBuffers relies on
  // comparing them. An existing carrier is kept in either case.
  if (m_modelImage != 0 && m_calibrationCarrier == 0) {
    m_calibrationCarrier = m_modelImage;
  } else if (m_modelImage == 0 && m_calibrationCarrier == 0) {
    // With no image to attach to, a single-pixel buffer is enough, as it exists only to hold the
    // calibration.
    m_calibrationCarrier =
        zor::AllocateBuffer(zor::kDefaultSystem, 1, 1, zor::kTypeUnsigned8, kModelBufferAttribute);
  }
  zor::AttachCalibration(m_calibrationCarrier, sourceBuffer);
  RefreshCalibratedFlag();
}

void CGeoModel::PlaceCalibrationAtSource() {
  if (m_calibrationCarrier == 0) return;
  zor::SetCalibrationOffset(m_calibrationCarrier, DoubleToInt64(m_sourceOffsetX), DoubleToInt64(m_sourceOffsetY));
}

void CGeoModel::RefreshCalibratedFlag() {
  // The flag is read back from the host, so it reflects what is really attached even if the
  // attachment did not succeed.
  m_calibrated = zor::AttachedCalibration(m_calibrationCarrier) != 0;
}

// ---- Search region and derived settings --------------------------------------------------------------

void CGeoModel::UpdateSearchRange() {
  // Has to run after a position or a delta changes; SetSearchPosition and SetPositionDeltas both
  // call it.
  AxisRange(m_searchPositionY, m_deltaNegativeY, m_deltaPositiveY, &m_searchMinY, &m_searchMaxY);
  AxisRange(m_searchPositionX, m_deltaNegativeX, m_deltaPositiveX, &m_searchMinX, &m_searchMaxX);
}

void CGeoModel::UpdateScaledReference() {
  // A calibrated model's reference point is taken over unchanged, without the pixel scale or the
  // scale ratio.
  if (m_calibrated) {
    m_scaledReferenceX = m_referenceX;
    m_scaledReferenceY = m_referenceY;
    return;
  }
  // Pixel scale 0.25, reference 40, nominal scale 2 and reference scale 1 give 0.25 x 40 x 2 = 20.
  // The reference scale must not be 0.
  m_scaledReferenceX = m_pixelScale * m_referenceX * (m_nominalScale / m_referenceScale);
  m_scaledReferenceY = m_pixelScale * m_referenceY * (m_nominalScale / m_referenceScale);
}

bool CGeoModel::ComputeSearchRegion(double box[4], const CGeoSearchSettings& settings, std::int64_t offsetX,
                                    std::int64_t offsetY, std::int64_t sizeX, std::int64_t sizeY) const {
  // The whole target when the position range covers it.
  if (m_searchMinX <= 0.0 && m_searchMinY <= 0.0 && m_searchMaxX >= static_cast<double>(sizeX - 1) &&
      m_searchMaxY >= static_cast<double>(sizeY - 1)) {
    // The limits are inclusive: offset 10 and size 100 give 10 to 109. Taking this path also saves
    // the corner sweep.
    box[0] = static_cast<double>(offsetX);
    box[1] = static_cast<double>(offsetY);
    box[2] = static_cast<double>(offsetX + sizeX - 1);
    box[3] = static_cast<double>(offsetY + sizeY - 1);
    return true;
  }

  // The model box around its reference point.
  const double ox = m_pixelScale * m_boxOriginX;
  const double oy = m_pixelScale * m_boxOriginY;
  const double w = GetScaledWidth();
  const double h = GetScaledHeight();
  double rx = m_scaledReferenceX;
  double ry = m_scaledReferenceY;
  if (m_calibrated && IsSynthetic()) {
    rx *= settings.GetCalibratedPixelScale();
    ry *= settings.GetCalibratedPixelScale();
  }
  // The box is expressed relative to the reference point, which becomes the centre of rotation and
  // scaling, and is widened by half a pixel on each side. Origin 0, width 20 and reference 10 give
  // -10.5 to 10.5.
  const double x0 = ox - 0.5 - rx;
  const double x1 = w + ox + 0.5 - rx;
  const double y0 = oy - 0.5 - ry;
  const double y1 = h + oy + 0.5 - ry;

  // The angle and scale ranges searched: clockwise by the positive delta, counter-clockwise by the
  // negative one.
  const bool angles = settings.GetWorkingAngleRange();
  // With the angle range switched off, both deltas are 0 and the sweep stays at the nominal angle.
  // The scale range below likewise shrinks to the nominal scale alone.
  const double clockwise = angles ? m_angleDeltaPositive : 0.0;
  const double counterClockwise = angles ? m_angleDeltaNegative : 0.0;
  const bool scales = settings.GetWorkingScaleRange();
  const double s0 = scales ? m_nominalScale * m_scaleMinFactor : m_nominalScale;
  const double s1 = scales ? m_nominalScale * m_scaleMaxFactor : m_nominalScale;

  // The sweep of the four corners.
  double minX = kLargest;
  double minY = kLargest;
  double maxX = kLowest;
  double maxY = kLowest;
  const double theta = NormalizedAngle();
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  const CPoint2D corners[4] = {{x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  for (const CPoint2D& corner : corners) {
    // The corner is first turned to the nominal angle. The arc around it must then be bounded as a
    // whole, since a swinging corner can reach further out at mid-swing than at either end.
    const CPoint2D p{c * corner.x - s * corner.y, s * corner.x + c * corner.y};
    CPoint2D lo{};
    CPoint2D hi{};
    ArcBoundingBox(p, clockwise, counterClockwise, s0, s1, lo, hi);
    minX = std::min(minX, lo.x);
    minY = std::min(minY, lo.y);
    maxX = std::max(maxX, hi.x);
    maxY = std::max(maxY, hi.y);
  }

  // The edges of the region, in this order of evaluation.
  const double qx = m_scaledReferenceX;
  const double qy = m_scaledReferenceY;
  // The reference cancels out in exact arithmetic, leaving the swept extent plus the search limit
  // and one pixel of margin. With minX -10.5, reference 10 and search minimum 100 this is -1.5 +
  // 90 = 88.5, which ClipAxis lowers to 88.
  const double left = (minX + qx - 1) + (m_searchMinX - qx);
  const double right = (maxX + qx + 1) + (m_searchMaxX - qx);
  const double top = (minY + qy - 1) + (m_searchMinY - qy);
  const double bottom = (maxY + qy + 1) + (m_searchMaxY - qy);

  // If the x axis is empty, the y axis is not evaluated and its two box entries stay unwritten, so
  // the box may be read only after a true answer.
  return ClipAxis(left, right, offsetX, sizeX, &box[0], &box[2]) &&
         ClipAxis(top, bottom, offsetY, sizeY, &box[1], &box[3]);
}

// Search angle 3.0 and reference angle -3.0 differ by 6.0, which one step of a full turn brings to
// about -0.283.
double CGeoModel::NormalizedAngle() const { return WrapAngleOnce(m_searchAngle - m_referenceAngle); }

void CGeoModel::ResolvePercentSettings() {
  // Settings sit at even indexes with their derived value right after them. This first pair stays
  // a percentage, so its default is 99.0 and not 0.99.
  m_percentSettings[1] = m_percentSettings[0] == kDefaultValue ? 99.0 : m_percentSettings[0];
  const double defaults[3] = {0.7, 0.2, 0.8};
  for (int i = 0; i < 3; ++i) {
    const double setting = m_percentSettings[2 + 2 * i];
    // The other three pairs become fractions: a setting of 35 gives 0.35, and the default or
    // automatic value selects the entry from the table above.
    m_percentSettings[3 + 2 * i] = setting == kDefaultValue || setting == kAutoValue ? defaults[i] : setting * 0.01;
  }
}

double CGeoModel::GetPreprocessScale() const {
  const double f = m_preprocessFactor;
  // Squaring removes the sign, so factors of 2 and -2 both give 0.5. A factor of 0 gives infinity.
  return std::sqrt(2.0) / std::sqrt(2.0 * (f * f));
}

bool CGeoModel::IsEmptyAutoDefineModel() const noexcept {
  return m_type == kModelTypeAutoDefine && m_modelImage == 0;
}
