// CShapeEdgeSource: the prepared target edges of a simple-shape context, which the context alone
// owns and deletes through the virtual destructor.
#pragma once

#include <cstdint>

class CShapeEdgeSource {
 public:
  virtual ~CShapeEdgeSource() = default;
  // Whether the prepared target depends on the control type, so that a change of it makes the
  // preparation stale; the two values are not looked at.
  virtual bool IsControlSupported(std::int64_t controlType, double oldValue, double newValue) = 0;

 protected:
  CShapeEdgeSource() noexcept = default;
  CShapeEdgeSource(const CShapeEdgeSource&) = delete;
  CShapeEdgeSource& operator=(const CShapeEdgeSource&) = delete;
};
