// CShapeModel: the base of the circle and ellipse models that a simple-shape context owns.
#pragma once

class CShapeModel {
 public:
  virtual ~CShapeModel() = default;

 protected:
  CShapeModel() noexcept = default;
  CShapeModel(const CShapeModel&) = delete;
  CShapeModel& operator=(const CShapeModel&) = delete;
};
