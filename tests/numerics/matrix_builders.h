// Small helpers for the numerics tests: matrices and vectors from literal values.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "numerics/matrix.h"

// Turns nested or flat literal lists into the matrices and vectors the numerics tests work on, and
// reads single elements back.
inline CMatrix MakeMatrix(std::initializer_list<std::initializer_list<double>> rows) {
  const auto r = static_cast<std::int64_t>(rows.size());
  // The first row fixes the column count, so no later row may be longer.
  const auto c = r > 0 ? static_cast<std::int64_t>(rows.begin()->size()) : 0;
  CMatrix m(r, c);
  std::int64_t i = 0;
  for (const auto& row : rows) {
    std::int64_t j = 0;
    for (double v : row) m.Row(i)[j++] = v;
    ++i;
  }
  return m;
}

// Writes the diagonal only and relies on the constructor for zeros elsewhere.
inline CMatrix MakeDiagonal(std::initializer_list<double> values) {
  const auto n = static_cast<std::int64_t>(values.size());
  CMatrix m(n);
  std::int64_t i = 0;
  for (double v : values) {
    m.Row(i)[i] = v;
    ++i;
  }
  return m;
}

inline CVector MakeVector(std::initializer_list<double> values) {
  return CVector(values.begin(), static_cast<std::int64_t>(values.size()));
}

inline double At(const CMatrix& m, std::int64_t i, std::int64_t j) { return m.Row(i)[j]; }
