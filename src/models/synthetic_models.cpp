/*
 * Keeps the dimensions, extent, margins and box of the synthetic shape models and answers size,
 * unit and setting queries from them. Each Define stores its dimensions and ends in FinishDefine,
 * which has the shape write its extent round the origin and then derives margins, box and buffers
 * from it. Changes to the extent or a margin must be followed by RecomputeBox, or the box goes
 * stale. Setting queries search the table a shape builds in ShapeSettings. Clone copies the state
 * without a new set-up, so adjusted margins and scale survive.
 */
#include "models/synthetic_models.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "settings/warnings.h"
#include "zor/buffers.h"
#include "zor/calibration.h"

namespace {

constexpr std::int64_t kAnyPolarityMode = 3;
// Shapes larger than this many pixels are refused when the maximum is checked.
constexpr double kMaximumPixels = 1024.0;
// Shapes smaller than this many pixels are refused.
constexpr double kMinimumPixels = 3.0;
// Applied on both sides, so the box is 1.2 times the extent: a width of 100 gets margins of 10 and
// a box width of 120.
constexpr double kMarginFraction = 0.1;
constexpr double kPolarityDefault = 128.0;
// The defaults here are handed out by the settings tables beside the current value; Define doesn't
// apply them.
constexpr double kShapeSizeDefault = 100.0;
// Larger than the inner radius default of 100, so the default ring has a band 20 wide.
constexpr double kRingOuterDefault = 120.0;
constexpr double kCrossThicknessDefault = 10.0;
constexpr double kMaxEdgeDistance = 16.0;
// The images a synthetic model answers for: 8-bit, one band.
constexpr double kImageDepth = 8.0;

}  // namespace

// ---- CGeoSyntheticModel ------------------------------------------------------------------------------

bool CGeoSyntheticModel::IsSynthetic() const { return true; }
// False for a segment, whose constructor sets kShapePolarityAny; the other shapes start with a
// directed polarity.
bool CGeoSyntheticModel::HasKnownPolarity() const { return m_shapePolarity != kShapePolarityAny; }
// Measured on the box, so the margins count; ExtentInPixels measures the bare shape.
double CGeoSyntheticModel::GetScaledWidth() const { return m_boxWidth * m_pixelScale; }
double CGeoSyntheticModel::GetScaledHeight() const { return m_boxHeight * m_pixelScale; }
// The half unit is added before scaling, so it grows with the scale: a box width of 120 gives 121
// at scale 1 and 241 at scale 2.
double CGeoSyntheticModel::GetPixelWidth() const { return std::ceil((m_boxWidth + 0.5) * m_pixelScale); }
double CGeoSyntheticModel::GetPixelHeight() const { return std::ceil((m_boxHeight + 0.5) * m_pixelScale); }

void CGeoSyntheticModel::ExtentInPixels(double* width, double* height) const {
  // A calibrated model divides by the size of a pixel, and an uncalibrated one multiplies by its
  // pixel scale. An extent of 100 is 200 pixels with a pixel size of 0.5 or a pixel scale of 2, at
  // nominal scale 1. The pixel size must not be 0 when calibrated.
  const double s = m_calibrated ? 1.0 / m_calibrationPixelSize : m_pixelScale;
  *width = (m_extent[2] - m_extent[0]) * s * m_nominalScale;
  *height = (m_extent[3] - m_extent[1]) * s * m_nominalScale;
}

// The maximum is tested first, so a shape that is too wide and also too flat answers too large. A
// shape without a height is judged by its width alone.
int CGeoSyntheticModel::CheckSize(bool checkMaximum) const {
  double w = 0.0;
  double h = 0.0;
  ExtentInPixels(&w, &h);
  const bool height = HasHeight();
  // Exactly 1024 pixels still fits.
  if (checkMaximum && (w > kMaximumPixels || (height && h > kMaximumPixels))) {
    return m_calibrated ? kSizeTooLargeCalibrated : kSizeTooLarge;
  }
  // Written as a negated comparison so that a NaN size also counts as too small; NaN passes the
  // maximum test above. Exactly 3 pixels fits.
  if (!(w >= kMinimumPixels) || (height && !(h >= kMinimumPixels))) {
    return m_calibrated ? kSizeTooSmallCalibrated : kSizeTooSmall;
  }
  return kSizeFits;
}

// The minimum test of CheckSize for a scaled search: 10 pixels at scale 0.25 are 2.5 and too
// small. The maximum plays no part here.
int CGeoSyntheticModel::CheckSizeAtScale(double scale) const {
  double w = 0.0;
  double h = 0.0;
  ExtentInPixels(&w, &h);
  if (!(w * scale >= kMinimumPixels) || (HasHeight() && !(h * scale >= kMinimumPixels))) {
    return m_calibrated ? kSizeTooSmallCalibrated : kSizeTooSmall;
  }
  return kSizeFits;
}

void CGeoSyntheticModel::SetYAxisFlipped(bool flipped) {
  CGeoModel::SetYAxisFlipped(flipped);
  RecomputeBox();
}

void CGeoSyntheticModel::ResetReferenceScale() { m_referenceScale = 1.0; }
void CGeoSyntheticModel::RenderImage(zor::ZorId, zor::ZorId, double, double) {}

// Both ends get the same value, so the range is a single size. A factor of 2 with a pixel size of
// 0.5 gives 1; without calibration the factor is ignored and the size is 1.
void CGeoSyntheticModel::UpdatePixelSizeRange(double factor) {
  const double size = m_calibrated ? factor * m_calibrationPixelSize : 1.0;
  m_pixelSizeMin = size;
  m_pixelSizeMax = size;
}

// Hands the point back unchanged, whatever conversion is asked for.
bool CGeoSyntheticModel::ConvertPoint(std::int64_t, double x, double y, double* outX, double* outY) const {
  *outX = x;
  *outY = y;
  return true;
}

bool CGeoSyntheticModel::ConvertPoints(std::int64_t, std::int64_t count, const double* x, const double* y,
                                       double* outX, double* outY) const {
  // A zero or negative count succeeds and touches none of the arrays.
  if (count <= 0) return true;
  // Converting in place is allowed and skips the copy. An output that starts inside the input
  // range is not, since std::copy forbids it.
  if (outX != x) std::copy(x, x + count, outX);
  if (outY != y) std::copy(y, y + count, outY);
  return true;
}

void CGeoSyntheticModel::UpdateWorldBox() {
  // Turns origin and size into two corners, in the order left, top, right, bottom. An origin of
  // -60 with a width of 120 gives -60 and 60, or -120 and 120 after a pixel scale of 2.
  double box[4] = {m_boxOriginX, m_boxOriginY, m_boxOriginX + m_boxWidth, m_boxOriginY + m_boxHeight};
  if (!m_calibrated && m_pixelScale != 1.0) {
    for (double& v : box) v *= m_pixelScale;
  }
  // This is a snapshot: RecomputeBox doesn't refresh it, so a later change of margin or pixel
  // scale needs another call.
  std::copy(box, box + 4, m_worldBox);
}

bool CGeoSyntheticModel::CheckCalibrationKind() const { return true; }

// Works in place and undoes the pixel scale: at scale 2, 10 pixels become 5 units. Calibrated
// values are left as they are. Either array may be null to convert the other axis only.
void CGeoSyntheticModel::PixelToModelUnits(std::int64_t count, double* x, double* y) const {
  const double k = m_calibrated ? 1.0 : 1.0 / m_pixelScale;
  for (std::int64_t i = 0; i < count; ++i) {
    if (x != nullptr) x[i] *= k;
    if (y != nullptr) y[i] *= k;
  }
}

double CGeoSyntheticModel::GetWorldScale() const {
  if (!m_calibrated) return 1.0;
  // Read from the carrier buffer on each call, so a changed calibration shows at once. A pixel
  // size of 0.5 gives 2.
  return 1.0 / zor::InquireCalibrationItem(m_calibrationCarrier, zor::kCalibrationPixelSizeX);
}

// Needs m_extent filled in beforehand. Whatever was adjusted after an earlier definition, such as
// margins, pixel scale and corner radius, is reset here.
void CGeoSyntheticModel::SetupFromExtent() {
  const double width = m_extent[2] - m_extent[0];
  const double dx = kMarginFraction * width;
  // A segment's extent has no height, so its vertical margins come from the length: a length of
  // 100 gets 10 on all sides and a box of 120 by 20.
  const double dy = kMarginFraction * (m_type == kModelTypeSegment ? width : m_extent[3] - m_extent[1]);
  m_pixelScale = 1.0;
  m_cornerRadius = 0.0;
  m_marginTop = dy;
  m_marginBottom = dy;
  m_marginLeft = dx;
  m_marginRight = dx;
  // Has to follow the margins, which it adds to the extent.
  RecomputeBox();
  m_explicitSettings.Add(kModelTypeCornerRadius);
  SetImageAttributes(1.0, 0.0, kImageDepth, kImageDepth);
  SetSourceOffset(0.0, 0.0);
  SetReference(0.0, 0.0, 0.0);
  m_referenceScale = 1.0;
  // A model set up again keeps no buffer of its earlier set-up.
  const zor::ZorId image = m_modelImage;
  // The carrier and the image may be the same buffer. The carrier is freed here only when it
  // differs, so a shared buffer is freed once, by the next line.
  if (m_calibrationCarrier != 0 && m_calibrationCarrier != image) zor::FreeBuffer(m_calibrationCarrier);
  if (image != 0) zor::FreeBuffer(image);
  // Cleared so that the freed identifier can't be used or freed again.
  m_modelImage = 0;
  // One pixel is enough: GetWorldScale asks this buffer for its calibration, not for image data.
  m_calibrationCarrier =
      zor::AllocateBuffer(zor::kDefaultSystem, 1, 1, zor::kTypeUnsigned8, kModelBufferAttribute);
  m_associatedCalibration = 0;
}

// For an extent from -50 to 50 with margins of 10 the origin is -60 and the width 120. The margins
// are in model units, like the extent.
void CGeoSyntheticModel::RecomputeBox() {
  m_boxOriginX = m_extent[0] - m_marginLeft;
  m_boxOriginY = m_extent[1] - m_marginTop;
  m_boxWidth = (m_extent[2] - m_extent[0]) + m_marginLeft + m_marginRight;
  m_boxHeight = (m_extent[3] - m_extent[1]) + m_marginTop + m_marginBottom;
}

// Moves the origin as well as the width, so the right edge of the box stays where it was.
void CGeoSyntheticModel::SetBoxMarginLeft(double margin) {
  m_marginLeft = margin;
  RecomputeBox();
}

// Leaves the origin alone; the box grows or shrinks at its right edge.
void CGeoSyntheticModel::SetBoxMarginRight(double margin) {
  m_marginRight = margin;
  RecomputeBox();
}

// Moves the vertical origin along with the height, so the bottom edge stays in place.
void CGeoSyntheticModel::SetBoxMarginTop(double margin) {
  m_marginTop = margin;
  RecomputeBox();
}

void CGeoSyntheticModel::SetBoxMarginBottom(double margin) {
  m_marginBottom = margin;
  RecomputeBox();
}

// Copies the extent, margins, pixel scale and corner radius as they stand and leaves the rest to
// CopyModelData. Going through SetupFromExtent would reset these values.
void CGeoSyntheticModel::AssignBase(const CGeoSyntheticModel& source) {
  if (&source == this) return;
  m_calibrationPixelSize = source.m_calibrationPixelSize;
  std::copy(source.m_extent, source.m_extent + 4, m_extent);
  m_pixelScale = source.m_pixelScale;
  m_cornerRadius = source.m_cornerRadius;
  m_marginTop = source.m_marginTop;
  m_marginBottom = source.m_marginBottom;
  m_marginLeft = source.m_marginLeft;
  m_marginRight = source.m_marginRight;
  CopyModelData(source);
}

void CGeoSyntheticModel::StoreExtent(double minX, double minY, double maxX, double maxY,
                                     bool yAxisFlipped) noexcept {
  m_extent[0] = minX;
  m_extent[2] = maxX;
  // Negating y reverses the order, so the two ends also change places to keep the minimum first. A
  // triangle of height 90 spans -60 to 30, and flipped -30 to 60.
  if (yAxisFlipped) {
    m_extent[1] = -maxY;
    m_extent[3] = -minY;
  } else {
    m_extent[1] = minY;
    m_extent[3] = maxY;
  }
}

// ---- CGeoShapeModel --------------------------------------------------------------------------------------

CGeoShapeModel::CGeoShapeModel(std::int64_t type) {
  m_type = type;
  m_shapePolarity = kShapePolarityAwayFromCentre;
}

// Looks the type up among the shape's own settings first and passes an unknown one to the base
// class.
int CGeoShapeModel::ExchangeValue(std::int64_t type, double* value, std::int32_t mode) {
  // Five rows fit the largest table, the cross's. A shape with more settings needs a larger array
  // here and in GetShapeParameter.
  CShapeSetting rows[5];
  const int count = ShapeSettings(rows);
  for (int i = 0; i < count; ++i) {
    const CShapeSetting& row = rows[i];
    if (row.type != type) continue;
    // Read-only after the define: a control, and the check of one, answer so.
    if ((mode & (kExchangeControl | kExchangeValidate)) != 0) return kExchangeReadOnly;
    // The exchange works on a local copy, so nothing it writes there reaches the shape; the
    // dimensions change through Define.
    double current = row.value;
    return ExchangeDoubleSetting(this, &current, value, true, &m_explicitSettings, mode, type, row.defaultValue);
  }
  return CGeoSyntheticModel::ExchangeValue(type, value, mode);
}

// On an unknown type the answer is false and the caller's value stays untouched.
bool CGeoShapeModel::GetShapeParameter(std::int64_t type, double* value) const {
  CShapeSetting rows[5];
  const int count = ShapeSettings(rows);
  for (int i = 0; i < count; ++i) {
    if (rows[i].type != type) continue;
    *value = rows[i].value;
    return true;
  }
  return false;
}

// The common end of each Define. The dimensions must be stored before the call, because
// UpdateExtent reads them.
void CGeoShapeModel::FinishDefine(std::int64_t polarity, bool storePolarity,
                                  std::initializer_list<std::int64_t> markedTypes) {
  // The segment passes false and so keeps the kShapePolarityAny of its constructor.
  if (storePolarity) m_shapePolarity = polarity;
  m_centreX = 0.0;
  m_centreY = 0.0;
  for (std::int64_t type : markedTypes) m_explicitSettings.Add(type);
  // A virtual call into the concrete shape. It has to precede SetupFromExtent, which takes margins
  // and box from the new extent.
  UpdateExtent(m_yAxisFlipped);
  SetupFromExtent();
}

// A segment's clone passes false: its constructor has already set the polarity.
void CGeoShapeModel::AssignShape(const CGeoShapeModel& source, bool copyPolarity) {
  if (&source == this) return;
  if (copyPolarity) m_shapePolarity = source.m_shapePolarity;
  m_centreX = source.m_centreX;
  m_centreY = source.m_centreY;
  AssignBase(source);
}

// ---- Circle ------------------------------------------------------------------------------------------------

CGeoCircleModel::CGeoCircleModel() : CGeoShapeModel(kModelTypeCircle) {}

void CGeoCircleModel::Define(std::int64_t polarity, double radius) {
  m_radius = radius;
  FinishDefine(polarity, true, {kShapeTypePolarity, kShapeTypeRadius});
}

// The unique_ptr frees the copy should an assignment throw. After release the caller owns the
// returned model and must delete it.
CGeoModel* CGeoCircleModel::Clone() const {
  auto copy = std::make_unique<CGeoCircleModel>();
  copy->m_radius = m_radius;
  copy->AssignShape(*this, true);
  return copy.release();
}

void CGeoCircleModel::UpdateExtent(bool yAxisFlipped) {
  // The radius is half the extent: 50 gives a box from -50 to 50 on both axes before margins.
  StoreExtent(-m_radius, -m_radius, m_radius, m_radius, yAxisFlipped);
}

// A circle has no corner to round, so no radius is accepted, not even 0.
bool CGeoCircleModel::AcceptsCornerRadius(double) const { return false; }

// Returns the number of rows filled in; callers must not read past it.
int CGeoCircleModel::ShapeSettings(CShapeSetting rows[5]) const {
  rows[0] = {kShapeTypePolarity, static_cast<double>(m_shapePolarity), false, kPolarityDefault};
  rows[1] = {kShapeTypeRadius, m_radius, false, kShapeSizeDefault};
  return 2;
}

// ---- Ellipse -----------------------------------------------------------------------------------------------

CGeoEllipseModel::CGeoEllipseModel() : CGeoShapeModel(kModelTypeEllipse) {}

void CGeoEllipseModel::Define(std::int64_t polarity, double width, double height) {
  m_width = width;
  m_height = height;
  FinishDefine(polarity, true, {kShapeTypePolarity, kShapeTypeWidth, kShapeTypeHeight});
}

CGeoModel* CGeoEllipseModel::Clone() const {
  auto copy = std::make_unique<CGeoEllipseModel>();
  copy->m_width = m_width;
  copy->m_height = m_height;
  copy->AssignShape(*this, true);
  return copy.release();
}

void CGeoEllipseModel::UpdateExtent(bool yAxisFlipped) {
  // Width and height are full axis lengths: 100 by 40 spans -50 to 50 and -20 to 20.
  StoreExtent(-m_width / 2, -m_height / 2, m_width / 2, m_height / 2, yAxisFlipped);
}

bool CGeoEllipseModel::AcceptsCornerRadius(double) const { return false; }

int CGeoEllipseModel::ShapeSettings(CShapeSetting rows[5]) const {
  rows[0] = {kShapeTypePolarity, static_cast<double>(m_shapePolarity), false, kPolarityDefault};
  rows[1] = {kShapeTypeWidth, m_width, true, kShapeSizeDefault};
  rows[2] = {kShapeTypeHeight, m_height, true, kShapeSizeDefault};
  return 3;
}

// ---- Rectangle and square ----------------------------------------------------------------------------------

CGeoRectangleModel::CGeoRectangleModel() : CGeoShapeModel(kModelTypeRectangle) {}
// Lets the square reuse this class under its own type code.
CGeoRectangleModel::CGeoRectangleModel(std::int64_t type) : CGeoShapeModel(type) {}

void CGeoRectangleModel::Define(std::int64_t polarity, double width, double height) {
  m_width = width;
  m_height = height;
  FinishDefine(polarity, true, {kShapeTypePolarity, kShapeTypeWidth, kShapeTypeHeight});
}

// Shared with the square's Clone, which creates its own class first, so the copy remains a square.
void CGeoRectangleModel::AssignRectangle(const CGeoRectangleModel& source) {
  if (&source == this) return;
  m_width = source.m_width;
  m_height = source.m_height;
  AssignShape(source, true);
}

CGeoModel* CGeoRectangleModel::Clone() const {
  auto copy = std::make_unique<CGeoRectangleModel>();
  copy->AssignRectangle(*this);
  return copy.release();
}

void CGeoRectangleModel::UpdateExtent(bool yAxisFlipped) {
  StoreExtent(-m_width / 2, -m_height / 2, m_width / 2, m_height / 2, yAxisFlipped);
}

bool CGeoRectangleModel::AcceptsCornerRadius(double radius) const {
  // The arcs at both ends of a side take up one radius each and must leave a straight piece
  // between them. For 100 by 40, 19 is accepted and 20 is refused.
  return 2 * radius < m_height && 2 * radius < m_width;
}

int CGeoRectangleModel::ShapeSettings(CShapeSetting rows[5]) const {
  rows[0] = {kShapeTypePolarity, static_cast<double>(m_shapePolarity), false, kPolarityDefault};
  rows[1] = {kShapeTypeWidth, m_width, true, kShapeSizeDefault};
  rows[2] = {kShapeTypeHeight, m_height, true, kShapeSizeDefault};
  return 3;
}

CGeoSquareModel::CGeoSquareModel() : CGeoRectangleModel(kModelTypeSquare) {}

CGeoModel* CGeoSquareModel::Clone() const {
  auto copy = std::make_unique<CGeoSquareModel>();
  copy->AssignRectangle(*this);
  return copy.release();
}

// Tests the width alone, which relies on the square having been defined with equal sides.
bool CGeoSquareModel::AcceptsCornerRadius(double radius) const { return 2 * radius < m_width; }

// ---- Segment -------------------------------------------------------------------------------------------------

CGeoSegmentModel::CGeoSegmentModel() : CGeoShapeModel(kModelTypeSegment) { m_shapePolarity = kShapePolarityAny; }

// The polarity argument is ignored; a segment has no side that faces a centre.
void CGeoSegmentModel::Define(std::int64_t, double length) {
  m_length = length;
  FinishDefine(kShapePolarityAny, false, {kShapeTypeLength});
}

CGeoModel* CGeoSegmentModel::Clone() const {
  auto copy = std::make_unique<CGeoSegmentModel>();
  copy->m_length = m_length;
  copy->AssignShape(*this, false);
  return copy.release();
}

void CGeoSegmentModel::UpdateExtent(bool yAxisFlipped) {
  // Zero height is intended here; SetupFromExtent takes the vertical margins from the length
  // instead.
  StoreExtent(-m_length / 2, 0.0, m_length / 2, 0.0, yAxisFlipped);
}

bool CGeoSegmentModel::AcceptsCornerRadius(double) const { return false; }
std::int64_t CGeoSegmentModel::GetPolarityMode() const { return kAnyPolarityMode; }

int CGeoSegmentModel::ShapeSettings(CShapeSetting rows[5]) const {
  constexpr double kAny = static_cast<double>(kShapePolarityAny);
  // Reports kShapePolarityAny as both value and default, without reading m_shapePolarity.
  rows[0] = {kShapeTypePolarity, kAny, false, kAny};
  rows[1] = {kShapeTypeLength, m_length, true, kShapeSizeDefault};
  return 2;
}

// ---- Ring ------------------------------------------------------------------------------------------------------

CGeoRingModel::CGeoRingModel() : CGeoShapeModel(kModelTypeRing) {}

void CGeoRingModel::Define(std::int64_t polarity, double innerRadius, double outerRadius) {
  m_innerRadius = innerRadius;
  m_outerRadius = outerRadius;
  FinishDefine(polarity, true, {kShapeTypePolarity, kShapeTypeInnerRadius, kShapeTypeOuterRadius});
}

CGeoModel* CGeoRingModel::Clone() const {
  auto copy = std::make_unique<CGeoRingModel>();
  copy->m_innerRadius = m_innerRadius;
  copy->m_outerRadius = m_outerRadius;
  copy->AssignShape(*this, true);
  return copy.release();
}

void CGeoRingModel::UpdateExtent(bool yAxisFlipped) {
  // The inner radius has no effect on the extent, since the inner circle lies within the outer
  // one.
  StoreExtent(-m_outerRadius, -m_outerRadius, m_outerRadius, m_outerRadius, yAxisFlipped);
}

bool CGeoRingModel::AcceptsCornerRadius(double) const { return false; }

double CGeoRingModel::GetMaxEdgeDistance() const {
  // Half the band, so that the distance from one circle doesn't reach past the middle towards the
  // other. Radii 100 and 120 give 10; radii 100 and 200 would give 50 and are capped at 16. The
  // outer radius must be the larger one for a positive result.
  return std::min((m_outerRadius - m_innerRadius) / 2, kMaxEdgeDistance);
}

int CGeoRingModel::ShapeSettings(CShapeSetting rows[5]) const {
  rows[0] = {kShapeTypePolarity, static_cast<double>(m_shapePolarity), false, kPolarityDefault};
  rows[1] = {kShapeTypeInnerRadius, m_innerRadius, true, kShapeSizeDefault};
  rows[2] = {kShapeTypeOuterRadius, m_outerRadius, true, kRingOuterDefault};
  return 3;
}

// ---- Cross -------------------------------------------------------------------------------------------------------

CGeoCrossModel::CGeoCrossModel() : CGeoShapeModel(kModelTypeCross) {}

// The horizontal thickness comes first and is the x extent of the vertical bar. Both are plain
// doubles, so swapped arguments go unnoticed.
void CGeoCrossModel::Define(std::int64_t polarity, double width, double height, double horizontalThickness,
                            double verticalThickness) {
  m_width = width;
  m_height = height;
  m_horizontalThickness = horizontalThickness;
  m_verticalThickness = verticalThickness;
  FinishDefine(polarity, true,
               {kShapeTypePolarity, kShapeTypeHeight, kShapeTypeWidth, kShapeTypeHorizontalThickness,
                kShapeTypeVerticalThickness});
}

void CGeoCrossModel::AssignCross(const CGeoCrossModel& source) {
  if (&source == this) return;
  m_width = source.m_width;
  m_height = source.m_height;
  m_horizontalThickness = source.m_horizontalThickness;
  m_verticalThickness = source.m_verticalThickness;
  AssignShape(source, true);
}

CGeoModel* CGeoCrossModel::Clone() const {
  auto copy = std::make_unique<CGeoCrossModel>();
  copy->AssignCross(*this);
  return copy.release();
}

void CGeoCrossModel::UpdateExtent(bool yAxisFlipped) {
  StoreExtent(-m_width / 2, -m_height / 2, m_width / 2, m_height / 2, yAxisFlipped);
}

// Each bar end holds two arcs, so 2r must stay below the thickness. Along each arm an outer and an
// inner corner take r each, so (width - thickness) / 2 must exceed 2r, hence the 4r. With a size
// of 100 and thicknesses of 10, 4 is accepted and 5 is refused.
bool CGeoCrossModel::AcceptsCornerRadius(double radius) const {
  return 2 * radius < m_horizontalThickness && 2 * radius < m_verticalThickness &&
         m_width - m_horizontalThickness > 4 * radius && m_height - m_verticalThickness > 4 * radius;
}

// Fills the whole array. Lookups go by type, so the order of the rows doesn't matter to them.
int CGeoCrossModel::ShapeSettings(CShapeSetting rows[5]) const {
  rows[0] = {kShapeTypePolarity, static_cast<double>(m_shapePolarity), false, kPolarityDefault};
  rows[1] = {kShapeTypeWidth, m_width, true, kShapeSizeDefault};
  rows[2] = {kShapeTypeHeight, m_height, true, kShapeSizeDefault};
  rows[3] = {kShapeTypeHorizontalThickness, m_horizontalThickness, true, kCrossThicknessDefault};
  rows[4] = {kShapeTypeVerticalThickness, m_verticalThickness, true, kCrossThicknessDefault};
  return 5;
}

// ---- Diamond -------------------------------------------------------------------------------------------------------

CGeoDiamondModel::CGeoDiamondModel() : CGeoShapeModel(kModelTypeDiamond) {}

void CGeoDiamondModel::Define(std::int64_t polarity, double width, double height) {
  m_width = width;
  m_height = height;
  FinishDefine(polarity, true, {kShapeTypePolarity, kShapeTypeWidth, kShapeTypeHeight});
}

CGeoModel* CGeoDiamondModel::Clone() const {
  auto copy = std::make_unique<CGeoDiamondModel>();
  copy->m_width = m_width;
  copy->m_height = m_height;
  copy->AssignShape(*this, true);
  return copy.release();
}

void CGeoDiamondModel::UpdateExtent(bool yAxisFlipped) {
  StoreExtent(-m_width / 2, -m_height / 2, m_width / 2, m_height / 2, yAxisFlipped);
}

// The left side is the squared distance between opposite sides, which must exceed the squared
// diameter. For 30 by 40 that distance is 24: radius 11 passes with 576 against 484, and 13 fails
// against 676. A zero width or height makes the left side 0 and is refused.
bool CGeoDiamondModel::AcceptsCornerRadius(double radius) const {
  return 1.0 / (1.0 / (m_height * m_height) + 1.0 / (m_width * m_width)) > 4 * radius * radius;
}

int CGeoDiamondModel::ShapeSettings(CShapeSetting rows[5]) const {
  rows[0] = {kShapeTypePolarity, static_cast<double>(m_shapePolarity), false, kPolarityDefault};
  rows[1] = {kShapeTypeWidth, m_width, true, kShapeSizeDefault};
  rows[2] = {kShapeTypeHeight, m_height, true, kShapeSizeDefault};
  return 3;
}

// ---- Triangle -------------------------------------------------------------------------------------------------------

CGeoTriangleModel::CGeoTriangleModel() : CGeoShapeModel(kModelTypeTriangle) {}

void CGeoTriangleModel::Define(std::int64_t polarity, double width, double height) {
  m_width = width;
  m_height = height;
  FinishDefine(polarity, true, {kShapeTypePolarity, kShapeTypeWidth, kShapeTypeHeight});
}

CGeoModel* CGeoTriangleModel::Clone() const {
  auto copy = std::make_unique<CGeoTriangleModel>();
  copy->m_width = m_width;
  copy->m_height = m_height;
  copy->AssignShape(*this, true);
  return copy.release();
}

void CGeoTriangleModel::UpdateExtent(bool yAxisFlipped) {
  // Puts the centroid at the origin, so the extent is not symmetric in y and a flip really changes
  // it: height 90 spans -60 to 30, flipped -30 to 60.
  StoreExtent(-m_width / 2, -2 * m_height / 3, m_width / 2, m_height / 3, yAxisFlipped);
}

// With b half the base, s the length of a side and k = h / (s - b): k r < b and s > (h / b + k) r.
bool CGeoTriangleModel::AcceptsCornerRadius(double radius) const {
  const double b = m_width / 2;
  const double s = std::sqrt(m_height * m_height + b * b);
  // k times the radius is the length a rounded base corner takes from each of its two sides. A
  // zero height makes this 0 / 0, and the comparisons below then refuse the radius.
  const double k = m_height / (s - b);
  // The first test fits two base corners on the base, the second a base corner and the apex on a
  // slanted side. For width 60 and height 40, b is 30, s is 50 and k is 2, so radius 14 passes
  // with 28 < 30 and about 46.7 < 50, while 16 fails with 32.
  return k * radius < b && s > (m_height / b + k) * radius;
}

int CGeoTriangleModel::ShapeSettings(CShapeSetting rows[5]) const {
  rows[0] = {kShapeTypePolarity, static_cast<double>(m_shapePolarity), false, kPolarityDefault};
  rows[1] = {kShapeTypeWidth, m_width, true, kShapeSizeDefault};
  rows[2] = {kShapeTypeHeight, m_height, true, kShapeSizeDefault};
  return 3;
}
