// CVector: the module's dense vector of doubles, a growable array of doubles with a few
// vector operations. It is also the element store of CMatrix (numerics/matrix.h).
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"

class CMatrix;

class CVector : public CGrowArray<double> {
 public:
  // An empty vector (grow step 1, multiplier 1, no storage).
  CVector() noexcept = default;

  // count elements, not initialised.
  explicit CVector(std::int64_t count) : CGrowArray<double>(count) {}

  // count elements, each set to fill.
  CVector(std::int64_t count, double fill) : CGrowArray<double>(count, fill) {}

  // count elements copied from a plain array.
  CVector(const double* values, std::int64_t count);

  // An empty vector that then takes the growth settings and the elements of other.
  CVector(const CVector& other) : CGrowArray<double>(other) {}

  CVector& operator=(const CVector& other) {
    Assign(other);
    return *this;
  }

  ~CVector() override = default;

  // The sum of x[k]·y[k] over this vector's size; 0.0 for an empty vector.
  double Dot(const CVector& y) const;

  // The cross product of two 3-vectors into z (z may be one of the operands).
  void Cross(const CVector& y, CVector& z) const;

  // M[i][j] = x[i]·y[j] for every element of M (M keeps its shape).
  void Outer(const CVector& y, CMatrix& m) const;

  // This vector taken as a row times a matrix: y zeroed over its size, then
  // y[j] = sum over i of x[i]·A[i][j] for i < A's rows and j < A's columns.
  void MultiplyMatrix(const CMatrix& a, CVector& y) const;
};
