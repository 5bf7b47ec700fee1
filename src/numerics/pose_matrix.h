// CPoseMatrix: a 3 × 3 homogeneous transform of doubles held in place (row-major, no heap block),
// for the poses that every occurrence record and candidate carries. It reads like a 3 × 3 CMatrix
// (rows, row pointers, flat data) and converts to and from one by copying the nine values, so a
// pose passes through either unchanged to the bit.
#pragma once

#include <cstdint>

#include "numerics/matrix.h"

class CPoseMatrix {
 public:
  // The identity.
  CPoseMatrix() noexcept { SetIdentity(); }
  // The top-left 3 × 3 block of the matrix; elements it lacks are the identity's.
  CPoseMatrix(const CMatrix& matrix) noexcept {  // NOLINT(google-explicit-constructor): a pose read from a matrix
    SetIdentity();
    const std::int64_t rows = matrix.Rows() < 3 ? matrix.Rows() : 3;
    const std::int64_t columns = matrix.Columns() < 3 ? matrix.Columns() : 3;
    for (std::int64_t i = 0; i < rows; ++i) {
      for (std::int64_t j = 0; j < columns; ++j) m_values[3 * i + j] = *matrix.ElementAddress(i, j);
    }
  }

  static constexpr std::int64_t Rows() noexcept { return 3; }
  static constexpr std::int64_t Columns() noexcept { return 3; }
  static constexpr std::int64_t Size() noexcept { return 9; }
  double* Data() noexcept { return m_values; }
  const double* Data() const noexcept { return m_values; }
  double* Row(std::int64_t i) noexcept { return m_values + 3 * i; }
  const double* Row(std::int64_t i) const noexcept { return m_values + 3 * i; }

  void SetIdentity() noexcept {
    for (int k = 0; k < 9; ++k) m_values[k] = k % 4 == 0 ? 1.0 : 0.0;
  }
  void Fill(double value) noexcept {
    for (double& v : m_values) v = value;
  }

  // The nine values into a matrix, made 3 × 3 first when it is not (its storage then grows once).
  void CopyTo(CMatrix& matrix) const {
    if (matrix.Rows() != 3 || matrix.Columns() != 3) matrix.Resize(3, 3, false);
    for (std::int64_t i = 0; i < 3; ++i) {
      for (std::int64_t j = 0; j < 3; ++j) *matrix.ElementAddress(i, j) = m_values[3 * i + j];
    }
  }
  // The same into a new matrix.
  CMatrix ToMatrix() const {
    CMatrix matrix(3, 3);
    CopyTo(matrix);
    return matrix;
  }

  bool operator==(const CPoseMatrix&) const noexcept = default;

 private:
  double m_values[9];
};
