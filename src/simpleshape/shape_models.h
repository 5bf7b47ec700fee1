// The two model kinds: a circle of a radius (model type 8) and an ellipse of a width along X and
// a height along Y (model type 16), each with the common settings and its own.
#pragma once

#include "simpleshape/shape_model.h"

class CShapeCircleModel final : public CShapeModel {
 public:
  CShapeCircleModel() noexcept : CShapeModel(kShapeModelCircle) {}

  // Foreground, radius and three values that must be Z_DEFAULT (with the check flag).
  void Define(CShapeContextBase* owner, double foreground, double radius, double second, double third, double fourth,
              bool check) override;
  double GetWidth() override { return 2.0 * m_radius; }
  double GetHeight() override { return 2.0 * m_radius; }
  std::shared_ptr<CControlTypeTable> GetParameterTable() override;

  double Radius() const noexcept { return m_radius; }

 private:
  static void RegisterOwnParameters(CShapeModel* model, CControlTypeTable* table);

  double m_radius = 0.0;
};

class CShapeEllipseModel final : public CShapeModel {
 public:
  CShapeEllipseModel() noexcept : CShapeModel(kShapeModelEllipse) {}

  // Foreground, width, height and two values that must be Z_DEFAULT (with the check flag); the
  // height may not exceed the width.
  void Define(CShapeContextBase* owner, double foreground, double width, double height, double third, double fourth,
              bool check) override;
  double GetWidth() override { return m_width; }
  double GetHeight() override { return m_height; }
  std::shared_ptr<CControlTypeTable> GetParameterTable() override;

  // The value slots that the ellipse search reads.
  double SeparationFactor() const noexcept { return m_separationFactor.value; }
  double MinSeparationAngle() const noexcept { return m_minSeparationAngle.value; }
  double Angle() const noexcept { return m_angle.value; }
  double AngleDeltaNeg() const noexcept { return m_angleDeltaNeg.value; }
  double AngleDeltaPos() const noexcept { return m_angleDeltaPos.value; }
  double AspectRatio() const noexcept { return m_aspectRatio.value; }
  double AspectRatioMinFactor() const noexcept { return m_aspectRatioMinFactor.value; }
  double AspectRatioMaxFactor() const noexcept { return m_aspectRatioMaxFactor.value; }
  std::int64_t AspectRatioConstraint() const noexcept { return m_aspectRatioConstraint.value; }

 private:
  static void RegisterOwnParameters(CShapeModel* model, CControlTypeTable* table);

  double m_width = 0.0;
  double m_height = 0.0;
  CSettingValue<double> m_separationFactor;  // 2016
  CSettingValue<double> m_minSeparationAngle;
  CSettingValue<double> m_angle;
  CSettingValue<double> m_angleDeltaNeg;
  CSettingValue<double> m_angleDeltaPos;
  CSettingValue<double> m_aspectRatio;
  CSettingValue<double> m_aspectRatioMinFactor;
  CSettingValue<double> m_aspectRatioMaxFactor;
  CSettingValue<std::int64_t> m_aspectRatioConstraint;
};
