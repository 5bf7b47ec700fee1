// The search setup of the ellipse context: the circle setup with the radius range always taken
// from the scale factors, the limits of a model extended by its axis-ratio and orientation ranges,
// and the graph's turn and length limits loosened for elongated ellipses.
#pragma once

#include <cstdint>

#include "simpleshape/shape_search_setup.h"

// The shape kind of the ellipse setup.
inline constexpr std::int64_t kShapeKindEllipse = 16;

// An angle in degrees (counter-clockwise, as the settings hold it) in radians in the image's axes.
double ImageAngleOf(double degrees) noexcept;

class CShapeEllipseSearchSetup : public CShapeSearchSetup {
 public:
  CShapeEllipseSearchSetup() noexcept = default;
  ~CShapeEllipseSearchSetup() override = default;

  // The circle setup's types, and the orientation and aspect-ratio settings.
  bool IsInvalidatedBy(std::int64_t controlType, double oldValue, double newValue) override;
  // The scale-range switch is always on.
  void ReadContextSwitches(CShapeContextBase* context) override;
  void ComputeTolerances(double largestSagitta, double radiusMin, double radiusMax) override;
  // The circle's position box, the semi-major axis range, the ratio range, the limits flag and the
  // orientation range of an ellipse model.
  void FillModelLimits(CShapeModel& model, CShapeModelLimits* limits) const override;
};
