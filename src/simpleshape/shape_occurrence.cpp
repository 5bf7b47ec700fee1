/*
 * Turns a finder's candidate into the stored values of a found circle or ellipse, then serves them
 * for reading and drawing. Fill must run first: it sets the scores and the placement, and the
 * converting scale getters divide by the scale it stores. A read goes from GetResult through the
 * class's field table, either to a stored field by its offset or to a getter. The getters test
 * Converts on the call and, when it holds, put copies of the stored geometry through the owner's
 * calibration. Drawing passes the stored values unconverted, together with the calibrated object
 * and the units.
 */
#include "simpleshape/shape_occurrence.h"

#include <cmath>

#include "foundation/control_type_table.h"
#include "simpleshape/shape_class_tables.h"
#include "simpleshape/shape_result.h"
#include "zor/calibration.h"
#include "zor/graphics.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr std::int64_t kPolaritySame = -1;
constexpr std::int64_t kPolarityReverse = 4;
constexpr std::int64_t kPolarityAny = 0x11000000;
constexpr std::int64_t kForegroundReversing = 128;
constexpr std::int64_t kForegroundDefault = 256;

// Drawing.
constexpr std::int64_t kDrawOutline = 0x4;
constexpr std::int64_t kDrawBox = 0x20;
constexpr std::int64_t kDrawMarker = 0x40;
constexpr zor::ZorInt64 kUnitsPixel = 4096;
constexpr zor::ZorInt64 kUnitsWorld = 8192;
constexpr zor::ZorInt64 kModePixel = 1;
constexpr zor::ZorInt64 kModeWorld = 3;
constexpr zor::ZorInt64 kCalibrationOfObject = 4;
constexpr zor::ZorInt64 kRectangleAtCentre = 2;
constexpr zor::ZorInt64 kMarkerItem = 0x6F0;

double Distance(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

// The reverse of the rotation-scale transform [m11 m12 m13; m21 m22 m23] by its closed form:
// R11, R12, R13, R23.
void ReverseOf(double m11, double m12, double m13, double m21, double m22, double m23, double out[4]) {
  // For a rotation by a with scale s the determinant is s squared and the inverse is the transpose
  // divided by it, so the input must have m22 = m11 and m21 = -m12, and s must not be 0. The other
  // two coefficients follow as R21 = -R12 and R22 = R11. Example: s = 2, a = 0 and m13 = 10 give
  // det = 4, R11 = 0.5 and R13 = -(10 x 2) / 4 = -5.
  const double det = m11 * m22 - m21 * m12;
  const double r11 = m11 / det;
  const double r12 = m21 / det;
  out[0] = r11;
  out[1] = r12;
  out[2] = -(m13 * m11 + m23 * m21) / det;
  out[3] = -(m13 * m12 + m23 * m22) / det;
}

// The angle of an orientation given in degrees as the rotation angle of a transform, in radians.
double TransformAngle(double degrees) { return (degrees > 180.0 ? 360.0 - degrees : -degrees) * kRadiansPerDegree; }

}  // namespace

// ---- Fill ------------------------------------------------------------------------------------------

void CShapeOccurrence::Fill(const CShapeOccurrenceInput& in) {
  CShapeOccurrenceValues& v = m_values;
  v.fitError = in.residual * in.residual;
  v.userLabel = in.userLabel;
  v.modelCoverage = 100.0 * in.coverage;
  v.fitScore = 100.0 * in.sizeScore;
  const bool reversing = in.foreground == kForegroundReversing, plain = in.foreground == kForegroundDefault;
  // The contrast sign that counts as "same" depends on the foreground: negative for the reversing
  // one, positive for the default one. A sign of 0, or any other foreground value, ends in
  // kPolarityAny.
  if ((reversing && in.contrastSign < 0) || (plain && in.contrastSign > 0)) {
    v.polarity = kPolaritySame;
  } else if ((reversing && in.contrastSign > 0) || (plain && in.contrastSign < 0)) {
    v.polarity = kPolarityReverse;
  } else {
    v.polarity = kPolarityAny;
  }
  // A coverage maximum of 0 gives a score of 0 rather than 0 / 0.
  const double normaliser = std::fmin(1.0, in.coverageMax / 100.0);
  // The score is measured against the coverage the model can reach at most: a raw score of 0.6
  // with a maximum of 80 percent gives 100 x 0.6 / 0.8 = 75. A maximum above 100 counts as 100.
  v.score = normaliser > 0.0 ? 100.0 * in.rawScore / normaliser : 0.0;
}

// The part of the fill that both shapes share once they have worked out their scale. The width and
// height are the model's, so they are multiplied by the scale here.
void CShapeOccurrence::FillPlacement(const CShapeOccurrenceInput& in, double scale, double width, double height) {
  CShapeOccurrenceValues& v = m_values;
  v.scale = scale;
  // Each margin is a tenth of the found size: scale 2 and model height 50 give 10 for entries 0
  // and 3. DrawBox relies on this index order.
  v.boxMargins[0] = v.boxMargins[3] = 0.1 * scale * height;
  v.boxMargins[1] = v.boxMargins[2] = 0.1 * scale * width;
  m_centreX = in.centreX;
  m_centreY = in.centreY;
  v.positionX = in.pointX;
  v.positionY = in.pointY;
  v.referenceAngle = in.referenceAngle;
  const double a = in.orientation;
  // The transform takes model coordinates around the model's centre to the find's units. Four
  // coefficients are enough to store, because m21 = -m12 and m22 = m11.
  const double m11 = scale * std::cos(a), m12 = -scale * std::sin(a), m13 = in.centreX;
  const double m21 = scale * std::sin(a), m22 = scale * std::cos(a), m23 = in.centreY;
  v.forward[0] = m11;
  v.forward[1] = m12;
  v.forward[2] = m13;
  v.forward[3] = m23;
  // The orientation is in radians with y downwards, the stored angle in degrees counter-clockwise,
  // so the direction of turning flips: pi/2 becomes 270 and -pi/2 becomes 90. An orientation
  // within one turn of 0 gives a result from 0 to 360. TransformAngle goes the other way.
  v.angle = (a > 0.0 ? kTwoPi - a : -a) * kDegreesPerRadian;
  ReverseOf(m11, m12, m13, m21, m22, m23, v.reverse);
}

void CShapeCircleOccurrence::Fill(const CShapeOccurrenceInput& in) {
  CShapeOccurrence::Fill(in);
  m_radius = in.radius;
  // The base fill does not touch the placement, so it is done here, where the size is known. A
  // radius of 30 found for a model radius of 20 gives scale 1.5; the model radius must not be 0.
  FillPlacement(in, in.radius / in.modelRadius, in.modelWidth, in.modelHeight);
}

void CShapeEllipseOccurrence::Fill(const CShapeOccurrenceInput& in) {
  CShapeOccurrence::Fill(in);
  m_majorAxis = 2.0 * in.radius;
  m_minorAxis = 2.0 * in.radius / in.axisRatio;
  // The scale comes from the major axis alone; a minor axis that departs from it shows up in the
  // aspect ratio below.
  const double scale = 2.0 * in.radius / in.modelMajorAxis;
  FillPlacement(in, scale, in.modelWidth, in.modelHeight);
  // This equals the found major/minor ratio divided by the model's. Example: a semi-major axis of
  // 30 with axis ratio 2 gives axes 60 and 30; a model of 40 by 30 gives scale 1.5, an expected
  // minor axis of 45 and a factor of 45 / 30 = 1.5.
  m_aspectRatio = 1.0 / (m_minorAxis / (in.modelMinorAxis * scale));
}

// ---- Conversions -----------------------------------------------------------------------------------

double CShapeOccurrence::WrapAngle(double degrees) noexcept {
  // One turn is added or taken off, which is enough for the sum of two angles from 0 to 360: 350 +
  // 30 = 380 becomes 20. An input further out stays out of range, as 800 gives 440.
  if (degrees > 360.0) return degrees - 360.0;
  if (degrees < 0.0) return degrees + 360.0;
  return degrees;
}

// An occurrence without an owner is read in its stored units, and its calibrated object is 0.
bool CShapeOccurrence::Converts() const noexcept { return m_owner != nullptr && m_owner->ConvertsUnits(); }
zor::ZorId CShapeOccurrence::CalibratedObject() const noexcept {
  return m_owner != nullptr ? m_owner->GetObjectId() : 0;
}

void CShapeOccurrence::ConvertPoint(double* x, double* y) const {
  zor::ConvertPoint(CalibratedObject(), zor::kWorldToPixel, *x, *y, x, y);
}
void CShapeOccurrence::ConvertPoints(std::int64_t n, double* x, double* y) const {
  zor::ConvertPointArrays(CalibratedObject(), zor::kWorldToPixel, n, x, y, x, y);
}
double CShapeOccurrence::ConvertAngle(double degrees, double x, double y) const {
  // Starts as the input, so the unconverted angle is returned if the call writes nothing.
  double out = degrees;
  zor::ConvertAngle(CalibratedObject(), zor::kWorldToPixel, zor::kAngleInDegrees, x, y, degrees, &out);
  return out;
}

double CShapeOccurrence::PositionXValue() {
  // Both coordinates are needed even though one is returned, since a pixel x can depend on the
  // world y as well. The conversion works on local copies, so repeated reads do not convert twice.
  double x = m_values.positionX, y = m_values.positionY;
  if (Converts()) ConvertPoint(&x, &y);
  return x;
}
double CShapeOccurrence::PositionYValue() {
  double x = m_values.positionX, y = m_values.positionY;
  if (Converts()) ConvertPoint(&x, &y);
  return y;
}
double CShapeOccurrence::CentreXValue() {
  double x = m_centreX, y = m_centreY;
  if (Converts()) ConvertPoint(&x, &y);
  return x;
}
double CShapeOccurrence::CentreYValue() {
  double x = m_centreX, y = m_centreY;
  if (Converts()) ConvertPoint(&x, &y);
  return y;
}

double CShapeOccurrence::GetResultAngleWorld() {
  const double t = WrapAngle(m_values.referenceAngle + m_values.angle);
  // The angle is converted at the reference point, because under a calibration the same direction
  // can turn by different amounts at different places.
  return Converts() ? ConvertAngle(t, m_values.positionX, m_values.positionY) : t;
}

double CShapeOccurrence::GetOutputAngle() {
  const double theta = WrapAngle(m_values.angle);
  if (!Converts()) return theta;
  // The result is the angle relative to the converted zero direction at the world origin. The
  // difference is not wrapped and may be negative: a0 = 20 and a1 = 5 give -15.
  // ConvertedCoefficient can use it as it is, since it goes into sine and cosine, where a whole
  // turn makes no difference.
  const double a0 = ConvertAngle(0.0, 0.0, 0.0);
  const double a1 = ConvertAngle(theta, m_centreX, m_centreY);
  return a1 - a0;
}

// Rebuilds the transform from the converted angle, scale and centre instead of converting the
// stored coefficients. The matrix thus stays a pure rotation with one scale, which ReverseOf
// requires. The whole transform is worked out again on each call, and index 6, for example,
// returns reverse[2], the coefficient C.
double CShapeOccurrence::ConvertedCoefficient(int which) {
  const double phi = TransformAngle(GetOutputAngle());
  const double s = GetOutputScale();
  double x = m_values.forward[2], y = m_values.forward[3];
  ConvertPoint(&x, &y);
  const double m11 = s * std::cos(phi), m12 = -s * std::sin(phi);
  const double m21 = s * std::sin(phi), m22 = s * std::cos(phi);
  if (which < 4) {
    const double forward[4] = {m11, m12, x, y};
    return forward[which];
  }
  double reverse[4];
  ReverseOf(m11, m12, x, m21, m22, y, reverse);
  return reverse[which - 4];
}

double CShapeOccurrence::ForwardA() { return Converts() ? ConvertedCoefficient(0) : m_values.forward[0]; }
double CShapeOccurrence::ForwardB() { return Converts() ? ConvertedCoefficient(1) : m_values.forward[1]; }
double CShapeOccurrence::ForwardC() { return Converts() ? ConvertedCoefficient(2) : m_values.forward[2]; }
double CShapeOccurrence::ForwardD() { return Converts() ? ConvertedCoefficient(3) : m_values.forward[3]; }
double CShapeOccurrence::ReverseA() { return Converts() ? ConvertedCoefficient(4) : m_values.reverse[0]; }
double CShapeOccurrence::ReverseB() { return Converts() ? ConvertedCoefficient(5) : m_values.reverse[1]; }
double CShapeOccurrence::ReverseC() { return Converts() ? ConvertedCoefficient(6) : m_values.reverse[2]; }
double CShapeOccurrence::ReverseD() { return Converts() ? ConvertedCoefficient(7) : m_values.reverse[3]; }

double CShapeCircleOccurrence::RadiusValue() {
  if (!Converts()) return m_radius;
  const double r = m_radius;
  // The ends of the horizontal and the vertical diameter, in pairs. The calibration may stretch
  // the two directions differently, so both are measured; their sum divided by 4 is the mean
  // radius, as diameters of 40 and 44 give 84 / 4 = 21.
  double x[4] = {m_centreX - r, m_centreX + r, m_centreX, m_centreX};
  double y[4] = {m_centreY, m_centreY, m_centreY - r, m_centreY + r};
  ConvertPoints(4, x, y);
  return (Distance(x[0], y[0], x[1], y[1]) + Distance(x[2], y[2], x[3], y[3])) / 4.0;
}

double CShapeCircleOccurrence::GetOutputScale() {
  const double scale = Values().scale;
  if (!Converts()) return scale;
  // Dividing by the scale gives back the model's radius. Points 0 to 3 are a cross of that size at
  // the world origin, points 4 to 7 a cross of the found size at the found centre.
  const double a = GetSemiMajorAxis() / scale, b = GetSemiMinorAxis() / scale, r = m_radius;
  double x[8] = {-a, a, 0.0, 0.0, m_centreX - r, m_centreX + r, m_centreX, m_centreX};
  double y[8] = {0.0, 0.0, -b, b, m_centreY, m_centreY, m_centreY - r, m_centreY + r};
  ConvertPoints(8, x, y);
  const double p0p1 = Distance(x[0], y[0], x[1], y[1]), p2p3 = Distance(x[2], y[2], x[3], y[3]);
  const double p4p5 = Distance(x[4], y[4], x[5], y[5]), p6p7 = Distance(x[6], y[6], x[7], y[7]);
  // The mean of the vertical and the horizontal ratio of found to model length, both measured
  // after conversion: 63 / 42 and 60 / 40 give 1.5.
  return (p6p7 / p2p3 + p4p5 / p0p1) / 2.0;
}

double CShapeEllipseOccurrence::ConvertedAxis(double h, bool across) {
  // The stored degrees are turned back into the rotation of the image axes, so that (c, s) points
  // along the major axis and (-s, c) across it.
  const double phi = TransformAngle(WrapAngle(Values().angle));
  const double c = std::cos(phi), s = std::sin(phi);
  double x[2], y[2];
  if (across) {
    x[0] = m_centreX + h * s;
    y[0] = m_centreY - h * c;
    x[1] = m_centreX - h * s;
    y[1] = m_centreY + h * c;
  } else {
    x[0] = m_centreX - h * c;
    y[0] = m_centreY - h * s;
    x[1] = m_centreX + h * c;
    y[1] = m_centreY + h * s;
  }
  // Converting the two ends and measuring between them gives the full length, not the half-length
  // passed in: h = 30 spans 60 before conversion.
  ConvertPoints(2, x, y);
  return Distance(x[0], y[0], x[1], y[1]);
}

void CShapeEllipseOccurrence::ConvertedCross(double* p0p1, double* p2p3) {
  const double scale = Values().scale;
  // Both found half axes are divided by the one scale: axes 60 and 30 with scale 1.5 give a = 20
  // and b = 10. The cross lies at the world origin and is not turned.
  const double a = GetSemiMajorAxis() / scale, b = GetSemiMinorAxis() / scale;
  double x[4] = {-a, a, 0.0, 0.0};
  double y[4] = {0.0, 0.0, -b, b};
  ConvertPoints(4, x, y);
  *p0p1 = Distance(x[0], y[0], x[1], y[1]);
  *p2p3 = Distance(x[2], y[2], x[3], y[3]);
}

double CShapeEllipseOccurrence::WidthValue() {
  return Converts() ? ConvertedAxis(GetSemiMajorAxis(), false) : m_majorAxis;
}
double CShapeEllipseOccurrence::HeightValue() {
  return Converts() ? ConvertedAxis(GetSemiMinorAxis(), true) : m_minorAxis;
}

double CShapeEllipseOccurrence::GetOutputScale() {
  if (!Converts()) return Values().scale;
  double p0p1 = 0.0, p2p3 = 0.0;
  ConvertedCross(&p0p1, &p2p3);
  // The mean of the scales along the two axes: a width of 90 over 60 and a height of 48 over 30
  // give (1.5 + 1.6) / 2 = 1.55.
  return (WidthValue() / p0p1 + HeightValue() / p2p3) / 2.0;
}

double CShapeEllipseOccurrence::AspectRatioValue() {
  if (!Converts()) return m_aspectRatio;
  double p0p1 = 0.0, p2p3 = 0.0;
  ConvertedCross(&p0p1, &p2p3);
  return (WidthValue() * p2p3) / (HeightValue() * p0p1);
}

// ---- Reading ---------------------------------------------------------------------------------------

void CShapeOccurrence::GetResult(std::int64_t resultType, CTypedValueCursor* cursor) {
  GetResultTable()->InquireOrThrow(this, resultType, cursor);
}

// ---- Drawing ---------------------------------------------------------------------------------------

void CShapeOccurrence::DrawingUnits(std::int64_t* units, std::int64_t* mode) const {
  // This asks whether a calibration exists, not whether reads are converted: the drawing calls
  // receive the stored values, which are in world units for a calibrated target.
  const bool calibrated = zor::InquireCalibration(CalibratedObject(), kCalibrationOfObject) != 0;
  *units = calibrated ? kUnitsWorld : kUnitsPixel;
  *mode = calibrated ? kModeWorld : kModePixel;
}

void CShapeOccurrence::DrawBox(zor::ZorId graphicContext, zor::ZorId destination, double width, double height,
                               std::int64_t units) const {
  const double* margins = m_values.boxMargins;
  // Opposite margins are equal, so the enlarged box keeps the shape's centre and can be given by
  // it. A width of 100 with margins of 10 is drawn 120 wide.
  zor::DrawRotatedRectangle(graphicContext, destination, m_centreX, m_centreY, width + margins[1] + margins[2],
                            height + margins[0] + margins[3], WrapAngle(m_values.angle), kRectangleAtCentre,
                            CalibratedObject(), units, kModePixel);
}

void CShapeOccurrence::DrawMarker(zor::ZorId graphicContext, zor::ZorId destination, std::int64_t units) const {
  // In the stored units: the angle is not converted.
  const double t = WrapAngle(m_values.referenceAngle + m_values.angle);
  // Two markers share the reference point and the angle: a cross of size 10 and an angle marker of
  // size 25.
  for (const auto& [size, kind] : {std::pair{10.0, zor::kMarkerCross}, std::pair{25.0, zor::kMarkerAngle}}) {
    zor::DrawMarkers(graphicContext, destination, 1, &m_values.positionX, &m_values.positionY, &t, size, kind,
                     zor::kDefault, kMarkerItem, CalibratedObject(), units, kModePixel);
  }
}

void CShapeCircleOccurrence::Draw(zor::ZorId graphicContext, zor::ZorId destination, std::int64_t operation,
                                  std::int64_t, bool) {
  std::int64_t units = 0, mode = 0;
  DrawingUnits(&units, &mode);
  // The operation is a set of bits tested one by one, so 0x44 draws the outline and the marker,
  // and a value with none of the three bits draws nothing.
  if ((operation & kDrawOutline) != 0) {
    zor::DrawArc(graphicContext, destination, m_centreX, m_centreY, m_radius, m_radius, 0.0, 360.0,
                 CalibratedObject(), units, mode);
  }
  if ((operation & kDrawBox) != 0) DrawBox(graphicContext, destination, 2.0 * m_radius, 2.0 * m_radius, units);
  if ((operation & kDrawMarker) != 0) DrawMarker(graphicContext, destination, units);
}

void CShapeEllipseOccurrence::Draw(zor::ZorId graphicContext, zor::ZorId destination, std::int64_t operation,
                                   std::int64_t, bool) {
  std::int64_t units = 0, mode = 0;
  DrawingUnits(&units, &mode);
  if ((operation & kDrawOutline) != 0) {
    // The members hold full axis lengths while the arc takes radii, hence the halves.
    zor::DrawRotatedArc(graphicContext, destination, m_centreX, m_centreY, 0.5 * m_majorAxis, 0.5 * m_minorAxis, 0.0,
                        360.0, WrapAngle(Values().angle), zor::kDefault, CalibratedObject(), units, mode);
  }
  if ((operation & kDrawBox) != 0) DrawBox(graphicContext, destination, m_majorAxis, m_minorAxis, units);
  if ((operation & kDrawMarker) != 0) DrawMarker(graphicContext, destination, units);
}

// ---- Result fields ---------------------------------------------------------------------------------

namespace {

constexpr std::uint64_t kReadOnly = kParamReadable;

template <class Occurrence, double (Occurrence::*Getter)()>
void WriteValue(Occurrence* occurrence, std::int64_t, CTypedValueCursor* cursor) {
  // The getter is a template argument, so each field gets its own plain function and needs no
  // stored pointer. The call through ->* still dispatches virtually.
  cursor->WriteDouble((occurrence->*Getter)());
}

template <class Occurrence, double (Occurrence::*Getter)()>
CParameter* Function() {
  // A computed field has no setter and is not saved. Its value reaches the reader as a double
  // through WriteValue, although the parameter class is the integer one.
  return new CInt64AccessorParameter(kNotSaved, kReadOnly, CAccessCall::None(), nullptr, 0,
                                     CGetterCall::FullFunction<&WriteValue<Occurrence, Getter>>(),
                                     CSetterCall::Absent(), CResetCall::None());
}

}  // namespace

// The layout object serves to work out member offsets; its values are not read here.
void RegisterShapeResultFields(CControlTypeTable* table, CShapeOccurrence* layout) {
  CShapeOccurrenceValues& v = layout->Values();
  auto real = [&](std::int64_t type, double* field) {
    table->Register(type, new CDoubleFieldParameter(kNotSaved, kReadOnly, CAccessCall::None(), nullptr, 0.0,
                                                    MemberOffset(layout, field), CChangeCall<double>::None()));
  };
  auto integer = [&](std::int64_t type, std::int64_t* field) {
    table->Register(type, new CInt64FieldParameter(kNotSaved, kReadOnly, CAccessCall::None(), nullptr, 0,
                                                   MemberOffset(layout, field), CChangeCall<std::int64_t>::None()));
  };
  using O = CShapeOccurrence;
  // These seven fields are read straight from the value block and are never converted, whatever
  // units the result asks for.
  real(0x1400, &v.score);
  real(0x99D, &v.fitScore);
  real(0x1600, &v.modelCoverage);
  real(0x1700, &v.fitError);
  integer(0xD9, &v.modelIndex);
  integer(0x4000, &v.polarity);
  integer(0xE4, &v.userLabel);
  // From here on the fields go through getters, which decide about conversion at each read.
  table->Register(0x3400, Function<O, &O::PositionXValue>());
  table->Register(0x4400, Function<O, &O::PositionYValue>());
  // GetOutputScale is pure virtual in the base; the member pointer reaches the override of the
  // circle or ellipse being read.
  table->Register(0x8010, Function<O, &O::GetOutputScale>());
  table->Register(0x4001, Function<O, &O::ForwardA>());
  table->Register(0x4011, Function<O, &O::ReverseA>());
  table->Register(0x4002, Function<O, &O::ForwardB>());
  table->Register(0x4012, Function<O, &O::ReverseB>());
  table->Register(0x4003, Function<O, &O::ForwardC>());
  table->Register(0x4013, Function<O, &O::ReverseC>());
  table->Register(0x4004, Function<O, &O::ForwardD>());
  table->Register(0x4014, Function<O, &O::ReverseD>());
  table->Register(0x800, Function<O, &O::GetResultAngleWorld>());
}

void RegisterCircleResultFields(CControlTypeTable* table, CShapeCircleOccurrence* layout) {
  using O = CShapeCircleOccurrence;
  RegisterShapeResultFields(table, layout);
  table->Register(0x40, Function<O, &O::RadiusValue>());
  // The base class is named because these getters are its members, and a template argument does
  // not allow the conversion to a member pointer of the derived class.
  table->Register(4, Function<CShapeOccurrence, &CShapeOccurrence::CentreXValue>());
  table->Register(5, Function<CShapeOccurrence, &CShapeOccurrence::CentreYValue>());
}

void RegisterEllipseResultFields(CControlTypeTable* table, CShapeEllipseOccurrence* layout) {
  using O = CShapeEllipseOccurrence;
  RegisterShapeResultFields(table, layout);
  table->Register(0x10000, Function<O, &O::WidthValue>());
  table->Register(0x13D, Function<O, &O::HeightValue>());
  table->Register(4, Function<CShapeOccurrence, &CShapeOccurrence::CentreXValue>());
  table->Register(5, Function<CShapeOccurrence, &CShapeOccurrence::CentreYValue>());
  table->Register(0x1771, Function<O, &O::AspectRatioValue>());
}

namespace {

template <class Occurrence>
std::shared_ptr<CControlTypeTable> ResultTable(ShapeTable which, Occurrence* layout,
                                               void (*registration)(CControlTypeTable*, Occurrence*)) {
  CShapeTableRecipe recipe;
  recipe.kind = CControlTypeTable::kKindResult;
  recipe.queryType = kTypeDouble;
  // The function keeps a copy of the layout pointer, not of the occurrence, so it must not run
  // after the occurrence is destroyed.
  recipe.registerParameters = [layout, registration](CControlTypeTable* table) { registration(table, layout); };
  return CShapeClassTables::Acquire(which, recipe);
}

}  // namespace

std::shared_ptr<CControlTypeTable> CreateCircleResultTable(CShapeCircleOccurrence* layout) {
  // The compiler checks that layout and registration function belong to the same class, but not
  // that the table key matches them; keep the three in step.
  return ResultTable(ShapeTable::kCircleOccurrence, layout, &RegisterCircleResultFields);
}
std::shared_ptr<CControlTypeTable> CreateEllipseResultTable(CShapeEllipseOccurrence* layout) {
  return ResultTable(ShapeTable::kEllipseOccurrence, layout, &RegisterEllipseResultFields);
}

// The occurrence being read passes itself as the layout, so no separate sample object is needed.
std::shared_ptr<CControlTypeTable> CShapeCircleOccurrence::GetResultTable() { return CreateCircleResultTable(this); }
std::shared_ptr<CControlTypeTable> CShapeEllipseOccurrence::GetResultTable() { return CreateEllipseResultTable(this); }
