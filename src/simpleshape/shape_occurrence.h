// CShapeOccurrence: one circle or ellipse that a find found, owned by the result it was appended
// to. It holds its values in the units in which the find ran (world units when the target was
// calibrated); when the owning result's last read asked for pixel units of world values, every
// position, length, scale, angle and transform coefficient is converted through the result's
// calibration as it is read, and nothing stored changes. The result orders its occurrences by
// the score of the value block.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/grow_array.h"
#include "foundation/parameter.h"
#include "foundation/typed_value.h"
#include "zor/types.h"

class CControlTypeTable;
class CShapeResult;

// The values that every occurrence holds, in this order.
struct CShapeOccurrenceValues {
  double score = 0.0;          // percent
  double modelCoverage = 0.0;  // percent
  double fitScore = 0.0;       // percent
  double fitError = 0.0;       // the square of the fit residual
  std::int64_t polarity = 0;   // -1 same, 4 reverse, 0x11000000 any
  std::int64_t modelIndex = 0;
  std::int64_t userLabel = 0;
  double positionX = 0.0;
  double positionY = 0.0;
  double scale = 0.0;
  double angle = 0.0;  // degrees, counter-clockwise
  double forward[4] = {};  // transform coefficients A, B, C, D
  double reverse[4] = {};
  double referenceAngle = 0.0;  // degrees
  double boxMargins[4] = {};    // height, width, width, height
};

// The part of a saved target-edge chain that an occurrence lies on: chain index, first and last
// point index.
struct CShapeEdgeRange {
  std::int64_t chain = 0;
  std::int64_t firstPoint = 0;
  std::int64_t lastPoint = 0;
};

// What the finders hand the fill of an occurrence: the accepted candidate, its model and the
// finder's own values.
struct CShapeOccurrenceInput {
  // The candidate.
  double centreX = 0.0, centreY = 0.0;
  double radius = 0.0;        // the radius, or the semi-major axis of an ellipse
  double axisRatio = 1.0;     // semi-major over semi-minor (ellipses)
  double orientation = 0.0;   // radians in image axes (y downwards)
  double coverage = 0.0;      // fraction
  double residual = 0.0;      // fit residual
  double rawScore = 0.0;
  double sizeScore = 0.0;     // the fitter's size score of the residual
  double pointX = 0.0, pointY = 0.0;  // the reference point
  int contrastSign = 0;
  // The model.
  double modelRadius = 0.0;                        // circles
  double modelMajorAxis = 0.0, modelMinorAxis = 0.0;  // ellipses: full lengths
  double modelWidth = 0.0, modelHeight = 0.0;      // a circle's are twice its radius
  std::int64_t foreground = 256;
  std::int64_t userLabel = 0;
  double referenceAngle = 0.0;
  double coverageMax = 100.0;  // Z_COVERAGE_MAX of the model, percent
};

class CShapeOccurrence : public CParameterOwner {
 public:
  virtual ~CShapeOccurrence() = default;

  // Writes the value of one result type (with its flags) into the cursor through the class's
  // table; its refusals are thrown.
  virtual void GetResult(std::int64_t resultType, CTypedValueCursor* cursor);
  // 0x10000 for a circle, 0x20000 for an ellipse.
  virtual std::int64_t GetShapeType() const = 0;
  // Draws the occurrence (outline 0x4, box 0x20, marker 0x40).
  virtual void Draw(zor::ZorId graphicContext, zor::ZorId destination, std::int64_t operation,
                    std::int64_t controlFlag, bool check) = 0;
  virtual double GetOutputAngle();
  virtual double GetOutputScale() = 0;
  virtual std::shared_ptr<CControlTypeTable> GetResultTable() = 0;
  virtual double GetSemiMajorAxis() const = 0;
  virtual double GetSemiMinorAxis() const = 0;

  // The fill of every value from the finder's input (the size of the shape is the class's).
  virtual void Fill(const CShapeOccurrenceInput& input);

  CShapeOccurrenceValues& Values() noexcept { return m_values; }
  const CShapeOccurrenceValues& Values() const noexcept { return m_values; }
  double GetScore() const noexcept { return m_values.score; }
  CShapeResult* GetOwner() const noexcept { return m_owner; }
  // The edge ranges of the occurrence, filled when the find saves the target's edges.
  CGrowArray<CShapeEdgeRange>& EdgeRanges() noexcept { return m_edgeRanges; }
  double CentreX() const noexcept { return m_centreX; }
  double CentreY() const noexcept { return m_centreY; }

  // ---- The values of the common result types, converted where the result asks for it ----
  double PositionXValue();
  double PositionYValue();
  double GetResultAngleWorld();
  double ForwardA();
  double ForwardB();
  double ForwardC();
  double ForwardD();
  double ReverseA();
  double ReverseB();
  double ReverseC();
  double ReverseD();
  double CentreXValue();
  double CentreYValue();

  // One step into [0, 360]: 360 stays 360.
  static double WrapAngle(double degrees) noexcept;

 protected:
  CShapeOccurrence(std::int64_t modelIndex, CShapeResult* owner) noexcept : m_owner(owner) {
    m_values.modelIndex = modelIndex;
    m_edgeRanges.SetGrowStep(1);
  }
  CShapeOccurrence(const CShapeOccurrence&) = delete;
  CShapeOccurrence& operator=(const CShapeOccurrence&) = delete;

  // The scale, box margins, centre, position, reference angle, transform and angle of the fill.
  void FillPlacement(const CShapeOccurrenceInput& input, double scale, double width, double height);
  // Whether the values read are converted (world to pixel units), and the calibrated object.
  bool Converts() const noexcept;
  zor::ZorId CalibratedObject() const noexcept;
  // World to pixel units: a point, n points in place, a direction (degrees) at a point.
  void ConvertPoint(double* x, double* y) const;
  void ConvertPoints(std::int64_t n, double* x, double* y) const;
  double ConvertAngle(double degrees, double x, double y) const;
  // The host drawing units of the occurrence: world units when the result has a calibration.
  void DrawingUnits(std::int64_t* units, std::int64_t* mode) const;
  // The marker of the reference point, turned by the unconverted angle.
  void DrawMarker(zor::ZorId graphicContext, zor::ZorId destination, std::int64_t units) const;
  // The box of the shape's full width and height with the margins.
  void DrawBox(zor::ZorId graphicContext, zor::ZorId destination, double width, double height,
               std::int64_t units) const;

  double m_centreX = 0.0;
  double m_centreY = 0.0;

 private:
  // The converted transform: A, B, C, D forward (index 0 to 3) or reverse (4 to 7).
  double ConvertedCoefficient(int which);

  CShapeOccurrenceValues m_values;
  CGrowArray<CShapeEdgeRange> m_edgeRanges;
  CShapeResult* m_owner;  // not owned
};

// The two occurrence classes.
class CShapeCircleOccurrence final : public CShapeOccurrence {
 public:
  CShapeCircleOccurrence(std::int64_t modelIndex, CShapeResult* owner) noexcept
      : CShapeOccurrence(modelIndex, owner) {}

  std::int64_t GetShapeType() const override { return 0x10000; }
  void Draw(zor::ZorId graphicContext, zor::ZorId destination, std::int64_t operation, std::int64_t controlFlag,
            bool check) override;
  double GetOutputScale() override;
  std::shared_ptr<CControlTypeTable> GetResultTable() override;
  double GetSemiMajorAxis() const override { return m_radius; }
  double GetSemiMinorAxis() const override { return m_radius; }
  void Fill(const CShapeOccurrenceInput& input) override;

  double RadiusValue();
  double Radius() const noexcept { return m_radius; }

 private:
  double m_radius = 0.0;
};

class CShapeEllipseOccurrence final : public CShapeOccurrence {
 public:
  CShapeEllipseOccurrence(std::int64_t modelIndex, CShapeResult* owner) noexcept
      : CShapeOccurrence(modelIndex, owner) {}

  std::int64_t GetShapeType() const override { return 0x20000; }
  void Draw(zor::ZorId graphicContext, zor::ZorId destination, std::int64_t operation, std::int64_t controlFlag,
            bool check) override;
  double GetOutputScale() override;
  std::shared_ptr<CControlTypeTable> GetResultTable() override;
  double GetSemiMajorAxis() const override { return 0.5 * m_majorAxis; }
  double GetSemiMinorAxis() const override { return 0.5 * m_minorAxis; }
  void Fill(const CShapeOccurrenceInput& input) override;

  double WidthValue();
  double HeightValue();
  double AspectRatioValue();
  double MajorAxis() const noexcept { return m_majorAxis; }
  double MinorAxis() const noexcept { return m_minorAxis; }
  double AspectRatioFactor() const noexcept { return m_aspectRatio; }

 private:
  // The converted length of the axis of half-length h, along the orientation or across it.
  double ConvertedAxis(double h, bool across);
  // The converted lengths |P0P1| and |P2P3| of the model-sized cross.
  void ConvertedCross(double* p0p1, double* p2p3);

  double m_majorAxis = 0.0;
  double m_minorAxis = 0.0;
  double m_aspectRatio = 0.0;
};

// The result-field tables of the two classes: the 19 common fields, then the class's own.
void RegisterShapeResultFields(CControlTypeTable* table, CShapeOccurrence* layout);
void RegisterCircleResultFields(CControlTypeTable* table, CShapeCircleOccurrence* layout);
void RegisterEllipseResultFields(CControlTypeTable* table, CShapeEllipseOccurrence* layout);
std::shared_ptr<CControlTypeTable> CreateCircleResultTable(CShapeCircleOccurrence* layout);
std::shared_ptr<CControlTypeTable> CreateEllipseResultTable(CShapeEllipseOccurrence* layout);
