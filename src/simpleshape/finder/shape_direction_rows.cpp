/*
 * Builds three rows of nine values from a point and its edge direction, as the Kronecker product
 * of the homogeneous point with a scaled skew matrix.
 */
#include "simpleshape/finder/shape_direction_rows.h"

#include "simpleshape/finder/shape_algorithm.h"

void SkewMatrix(double vx, double vy, double vz, double scale, CMatrix& out) {
  // The diagonal is not written below, so its zeros have to be in place after this call.
  CShapeAlgorithm::ResizeSquare(out, 3, true);
  out.Row(0)[1] = -scale * vz;
  out.Row(0)[2] = scale * vy;
  out.Row(1)[0] = scale * vz;
  out.Row(1)[2] = -scale * vx;
  out.Row(2)[0] = -scale * vy;
  out.Row(2)[1] = scale * vx;
}

void KroneckerProduct(const CMatrix& a, const CMatrix& b, CMatrix& out) {
  const std::int64_t ar = a.Rows(), ac = a.Columns(), br = b.Rows(), bc = b.Columns();
  // out must be neither a nor b: it is resized before they are read.
  out.Resize(ar * br, ac * bc, false);
  for (std::int64_t i = 0; i < ar; ++i) {
    for (std::int64_t j = 0; j < ac; ++j) {
      const double s = a.Row(i)[j];
      for (std::int64_t k = 0; k < br; ++k) {
        double* row = out.Row(i * br + k) + j * bc;
        const double* from = b.Row(k);
        for (std::int64_t l = 0; l < bc; ++l) row[l] = s * from[l];
      }
    }
  }
}

// Appends 27 values, row after row. For the point (2, 3) and direction (1, 0) the line is (1, 0,
// -2), and the first row is 0, 0.04, 0, 0, 0.06, 0, 0, 0.02, 0.
void CShapeAlgorithm::AddDirectionRows(const CShapePoint& point, double gx, double gy, CGrowArray<double>& rows) {
  CMatrix skew(3);
  SkewMatrix(gx, gy, -(gx * point.x + gy * point.y), kDirectionRowScale, skew);
  CMatrix homogeneous(1, 3);
  homogeneous.Row(0)[0] = point.x;
  homogeneous.Row(0)[1] = point.y;
  homogeneous.Row(0)[2] = 1.0;
  CMatrix block;
  KroneckerProduct(homogeneous, skew, block);
  const std::int64_t at = rows.GetSize();
  rows.AddCount(27);
  for (std::int64_t r = 0; r < 3; ++r) {
    for (std::int64_t c = 0; c < 9; ++c) rows[at + r * 9 + c] = block.Row(r)[c];
  }
}
