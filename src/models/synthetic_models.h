// The synthetic family of models: CGeoSyntheticModel and its nine shapes (circle, ellipse,
// rectangle, square, segment, ring, cross, diamond, triangle). A shape is defined from a polarity
// and up to four dimensions in model units; it keeps them, computes its extent around its centre
// (the reference point, at the origin of model coordinates) and sets up its box with margins, the
// pixel scale and a 1 x 1 calibration carrier of its own. Its edges are generated later from the
// parameters by the model sources; the CAD model (models/cad_model.h) belongs to this family too.
//
// The shape parameters are read-only through the value exchange: a control answers 5, every other
// request is answered from the parameter, with Z_DEFAULT for a parameter the define did not mark.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "models/geo_model.h"
#include "matching/model_source.h"

// Model type codes of the synthetic family.
inline constexpr std::int64_t kModelTypeCircle = 8;
inline constexpr std::int64_t kModelTypeEllipse = 16;
inline constexpr std::int64_t kModelTypeSquare = 32;
inline constexpr std::int64_t kModelTypeRectangle = 64;
inline constexpr std::int64_t kModelTypeSegment = 128;
inline constexpr std::int64_t kModelTypeRing = 256;
inline constexpr std::int64_t kModelTypeCad = 512;
inline constexpr std::int64_t kModelTypeCross = 8192;
inline constexpr std::int64_t kModelTypeDiamond = 32768;
inline constexpr std::int64_t kModelTypeTriangle = 0x10000;

// Control types of the shape parameters.
inline constexpr std::int64_t kShapeTypePolarity = 4;
inline constexpr std::int64_t kShapeTypeRadius = 64;
inline constexpr std::int64_t kShapeTypeInnerRadius = 234;
inline constexpr std::int64_t kShapeTypeOuterRadius = 235;
inline constexpr std::int64_t kShapeTypeWidth = 65536;
inline constexpr std::int64_t kShapeTypeHeight = 317;
inline constexpr std::int64_t kShapeTypeLength = 8192;
inline constexpr std::int64_t kShapeTypeHorizontalThickness = 233;
inline constexpr std::int64_t kShapeTypeVerticalThickness = 232;
// The corner radius, marked as set by every set-up from the extent.
inline constexpr std::int64_t kModelTypeCornerRadius = 239;

// Answers of the synthetic size checks.
inline constexpr int kSizeFits = 0;
inline constexpr int kSizeTooLarge = 1;
inline constexpr int kSizeTooSmall = 2;
inline constexpr int kSizeTooSmallCalibrated = 4;
inline constexpr int kSizeTooLargeCalibrated = 5;

class CGeoSyntheticModel : public CGeoModel {
 public:
  // ---- Virtual operations of the synthetic family ----------------------------------------------

  // The settings whose meaning differs for generated models (models/synthetic_settings.cpp);
  // every other type goes to the model base's exchange.
  int ExchangeValue(std::int64_t type, double* value, std::int32_t mode) override;
  bool IsSynthetic() const override;
  // True unless the shape polarity is any (0x11000000).
  bool HasKnownPolarity() const override;
  // Box size x pixel scale.
  double GetScaledWidth() const override;
  double GetScaledHeight() const override;
  // ceil((box size + 0.5) x pixel scale).
  double GetPixelWidth() const override;
  double GetPixelHeight() const override;
  // The extent in pixels (margins left out): 1 (5 calibrated) too large when the maximum is
  // checked, 2 (4 calibrated) too small, 0 fits.
  int CheckSize(bool checkMaximum) const override;
  // The extent in pixels at the scale: 2 (4 calibrated) too small, else 0.
  int CheckSizeAtScale(double scale) const override;
  // Stores the flag, recomputes the extent, then the box from the extent and the margins.
  void SetYAxisFlipped(bool flipped) override;
  // The reference scale becomes 1.0: the geometry is generated at the nominal scale.
  void ResetReferenceScale() override;
  // Generated models have no model image to render.
  void RenderImage(zor::ZorId graphicContext, zor::ZorId destination, double offsetX, double offsetY) override;
  // 1.0 uncalibrated, factor x calibration pixel size calibrated (both ends).
  void UpdatePixelSizeRange(double factor) override;
  // Model units are the conversion's units: the points are copied unchanged.
  bool ConvertPoint(std::int64_t direction, double x, double y, double* outX, double* outY) const override;
  bool ConvertPoints(std::int64_t direction, std::int64_t count, const double* x, const double* y, double* outX,
                     double* outY) const override;
  // The box, times the pixel scale when uncalibrated and the pixel scale is not exactly 1.
  void UpdateWorldBox() override;
  bool CheckCalibrationKind() const override;
  // Multiplies the first count entries of each array given by 1 (calibrated) or 1 / pixel scale.
  void PixelToModelUnits(std::int64_t count, double* x, double* y) const override;
  // 1.0 uncalibrated, else 1 / the pixel size X of the carrier's calibration.
  virtual double GetWorldScale() const;
  // Whether the shape takes rounded corners of the radius.
  virtual bool AcceptsCornerRadius(double radius) const = 0;

  // ---- Definition and copying ----------------------------------------------------------------------

  // After the extent is computed: margins of a tenth of the extent (the segment's height margin
  // from its length), pixel scale 1, corner radius 0 (marked as set), the box, the attributes of
  // an 8-bit image, the reference at the origin and a new 1 x 1 calibration carrier.
  void SetupFromExtent();
  // The box from the extent and the four margins.
  void RecomputeBox();
  // Store one margin, then RecomputeBox.
  void SetBoxMarginLeft(double margin);
  void SetBoxMarginRight(double margin);
  void SetBoxMarginTop(double margin);
  void SetBoxMarginBottom(double margin);
  // The assignment of the synthetic part (then of the model base) into a new model; nothing when
  // source is this model. The shape polarity is copied by the shapes themselves.
  void AssignBase(const CGeoSyntheticModel& source);

  // ---- Plain accessors -------------------------------------------------------------------------------

  double GetCalibrationPixelSize() const noexcept { return m_calibrationPixelSize; }
  void SetCalibrationPixelSize(double size) noexcept { m_calibrationPixelSize = size; }
  double GetCornerRadius() const noexcept { return m_cornerRadius; }
  void SetCornerRadius(double radius) noexcept { m_cornerRadius = radius; }
  double GetMarginTop() const noexcept { return m_marginTop; }
  double GetMarginBottom() const noexcept { return m_marginBottom; }
  double GetMarginLeft() const noexcept { return m_marginLeft; }
  double GetMarginRight() const noexcept { return m_marginRight; }
  std::int64_t GetShapePolarity() const noexcept { return m_shapePolarity; }
  // Minimum X, minimum Y, maximum X, maximum Y.
  const double* GetExtent() const noexcept { return m_extent; }

 protected:
  // The model base, then the members of the synthetic part (the margins start at 0 until the
  // set-up gives them their values).
  CGeoSyntheticModel() = default;

  // The handlers of the exchange, and the steps they share.
  int ExchangeMargin(std::int64_t type, double* value, std::int32_t mode);
  int ExchangeSyntheticCalibration(double* value, std::int32_t mode);
  int ExchangePaddedWeightMask(double* value, std::int32_t mode);
  void ApplySyntheticCalibration(zor::ZorId calibration);
  // The three masks removed after a change of the geometry or the calibration; answers 1.
  int RemoveMasksAfterChange();

  // The extent of (minX, minY, maxX, maxY) around the origin, mirrored in Y when the axis is flipped.
  void StoreExtent(double minX, double minY, double maxX, double maxY, bool yAxisFlipped) noexcept;
  // The sizes the checks measure: the extent in pixels at the nominal scale.
  void ExtentInPixels(double* width, double* height) const;
  // The segment is checked on its length alone: it has no height.
  virtual bool HasHeight() const { return true; }

  double m_calibrationPixelSize = 1.0;
  double m_cornerRadius = 0.0;
  double m_marginTop = 0.0;
  double m_marginBottom = 0.0;
  double m_marginLeft = 0.0;
  double m_marginRight = 0.0;
  std::int64_t m_shapePolarity = kShapePolarityAny;
  double m_extent[4] = {0.0, 0.0, 0.0, 0.0};
};

// One shape parameter as the exchange answers it.
struct CShapeSetting {
  std::int64_t type;
  double value;
  bool nonNegative;  // the value check of a define: v >= 0 (the exchange takes no control)
  double defaultValue;
};

// The base of the nine shapes: the centre and the exchange of the parameters.
class CGeoShapeModel : public CGeoSyntheticModel {
 public:
  // The shape's own types from the table; every other type goes to the synthetic family's exchange.
  int ExchangeValue(std::int64_t type, double* value, std::int32_t mode) override;

  double GetCentreX() const noexcept { return m_centreX; }
  double GetCentreY() const noexcept { return m_centreY; }
  // The current value of one of the shape's parameters, whether or not it is listed as explicitly
  // set; false when the shape has no such parameter.
  bool GetShapeParameter(std::int64_t type, double* value) const;

 protected:
  // Type code set, polarity 256 (towards the outside of the shape).
  explicit CGeoShapeModel(std::int64_t type);

  // The shape's parameters with their checks and defaults; answers the number of rows.
  virtual int ShapeSettings(CShapeSetting rows[5]) const = 0;
  // The common steps of every define: polarity (unless the shape keeps its own) and centre stored,
  // the types marked, the extent, the set-up.
  void FinishDefine(std::int64_t polarity, bool storePolarity, std::initializer_list<std::int64_t> markedTypes);
  // The parameters are copied by the caller; this copies polarity (when asked) and centre, then
  // the synthetic part and the model base.
  void AssignShape(const CGeoShapeModel& source, bool copyPolarity);

  double m_centreX = 0.0;
  double m_centreY = 0.0;
};

class CGeoCircleModel : public CGeoShapeModel {
 public:
  CGeoCircleModel();
  void Define(std::int64_t polarity, double radius);
  CGeoModel* Clone() const override;
  void UpdateExtent(bool yAxisFlipped) override;
  bool AcceptsCornerRadius(double radius) const override;
  double GetRadius() const noexcept { return m_radius; }

 protected:
  int ShapeSettings(CShapeSetting rows[5]) const override;

 private:
  double m_radius = 100.0;
};

class CGeoEllipseModel : public CGeoShapeModel {
 public:
  CGeoEllipseModel();
  void Define(std::int64_t polarity, double width, double height);
  CGeoModel* Clone() const override;
  void UpdateExtent(bool yAxisFlipped) override;
  bool AcceptsCornerRadius(double radius) const override;
  double GetShapeWidth() const noexcept { return m_width; }
  double GetShapeHeight() const noexcept { return m_height; }

 protected:
  int ShapeSettings(CShapeSetting rows[5]) const override;

 private:
  double m_width = 100.0;
  double m_height = 100.0;
};

class CGeoRectangleModel : public CGeoShapeModel {
 public:
  CGeoRectangleModel();
  // The square's define too, with its size as width and height.
  virtual void Define(std::int64_t polarity, double width, double height);
  CGeoModel* Clone() const override;
  void UpdateExtent(bool yAxisFlipped) override;
  // 2r below the height and below the width.
  bool AcceptsCornerRadius(double radius) const override;
  double GetShapeWidth() const noexcept { return m_width; }
  double GetShapeHeight() const noexcept { return m_height; }
  // The parameters, the polarity and the centre, then the synthetic part and the model base.
  void AssignRectangle(const CGeoRectangleModel& source);

 protected:
  explicit CGeoRectangleModel(std::int64_t type);
  int ShapeSettings(CShapeSetting rows[5]) const override;

  double m_width = 100.0;
  double m_height = 100.0;
};

class CGeoSquareModel : public CGeoRectangleModel {
 public:
  CGeoSquareModel();
  CGeoModel* Clone() const override;
  // 2r below the size.
  bool AcceptsCornerRadius(double radius) const override;
};

class CGeoSegmentModel : public CGeoShapeModel {
 public:
  // The polarity stays any: a segment has no inside.
  CGeoSegmentModel();
  // The polarity is ignored.
  void Define(std::int64_t polarity, double length);
  CGeoModel* Clone() const override;
  void UpdateExtent(bool yAxisFlipped) override;
  bool AcceptsCornerRadius(double radius) const override;
  // Always any (3).
  std::int64_t GetPolarityMode() const override;
  double GetLength() const noexcept { return m_length; }

 protected:
  int ShapeSettings(CShapeSetting rows[5]) const override;
  bool HasHeight() const override { return false; }

 private:
  double m_length = 100.0;
};

class CGeoRingModel : public CGeoShapeModel {
 public:
  CGeoRingModel();
  void Define(std::int64_t polarity, double innerRadius, double outerRadius);
  CGeoModel* Clone() const override;
  void UpdateExtent(bool yAxisFlipped) override;
  bool AcceptsCornerRadius(double radius) const override;
  // Half the ring's width, at most 16.
  double GetMaxEdgeDistance() const override;
  double GetInnerRadius() const noexcept { return m_innerRadius; }
  double GetOuterRadius() const noexcept { return m_outerRadius; }

 protected:
  int ShapeSettings(CShapeSetting rows[5]) const override;

 private:
  double m_innerRadius = 100.0;
  double m_outerRadius = 100.0;
};

// The horizontal thickness is the width along X of the bar that spans the whole height; the
// vertical thickness the height along Y of the bar that spans the whole width.
class CGeoCrossModel : public CGeoShapeModel {
 public:
  CGeoCrossModel();
  virtual void Define(std::int64_t polarity, double width, double height, double horizontalThickness,
                      double verticalThickness);
  CGeoModel* Clone() const override;
  void UpdateExtent(bool yAxisFlipped) override;
  // Both bars thicker than 2r, and the arms longer than 4r.
  bool AcceptsCornerRadius(double radius) const override;
  void AssignCross(const CGeoCrossModel& source);
  double GetShapeWidth() const noexcept { return m_width; }
  double GetShapeHeight() const noexcept { return m_height; }
  double GetHorizontalThickness() const noexcept { return m_horizontalThickness; }
  double GetVerticalThickness() const noexcept { return m_verticalThickness; }

 protected:
  int ShapeSettings(CShapeSetting rows[5]) const override;

 private:
  double m_width = 100.0;
  double m_height = 100.0;
  double m_horizontalThickness = 100.0;
  double m_verticalThickness = 100.0;
};

class CGeoDiamondModel : public CGeoShapeModel {
 public:
  CGeoDiamondModel();
  virtual void Define(std::int64_t polarity, double width, double height);
  CGeoModel* Clone() const override;
  void UpdateExtent(bool yAxisFlipped) override;
  // The inscribed circle's squared diameter w^2 h^2 / (w^2 + h^2) above 4 r^2.
  bool AcceptsCornerRadius(double radius) const override;
  double GetShapeWidth() const noexcept { return m_width; }
  double GetShapeHeight() const noexcept { return m_height; }

 protected:
  int ShapeSettings(CShapeSetting rows[5]) const override;

 private:
  double m_width = 100.0;
  double m_height = 100.0;
};

// An isosceles triangle of the base width and height, its apex up (towards negative Y) and its
// centroid at the centre.
class CGeoTriangleModel : public CGeoShapeModel {
 public:
  CGeoTriangleModel();
  virtual void Define(std::int64_t polarity, double width, double height);
  CGeoModel* Clone() const override;
  void UpdateExtent(bool yAxisFlipped) override;
  bool AcceptsCornerRadius(double radius) const override;
  double GetShapeWidth() const noexcept { return m_width; }
  double GetShapeHeight() const noexcept { return m_height; }

 protected:
  int ShapeSettings(CShapeSetting rows[5]) const override;

 private:
  double m_width = 100.0;
  double m_height = 100.0;
};
