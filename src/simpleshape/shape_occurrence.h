// CShapeOccurrence: one circle or ellipse that a find found, owned by the result it was appended
// to. Its values, reading and drawing are built with the simple-shape results.
#pragma once

class CShapeOccurrence {
 public:
  virtual ~CShapeOccurrence() = default;

 protected:
  CShapeOccurrence() noexcept = default;
  CShapeOccurrence(const CShapeOccurrence&) = delete;
  CShapeOccurrence& operator=(const CShapeOccurrence&) = delete;
};
