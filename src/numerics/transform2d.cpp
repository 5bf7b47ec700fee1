// Builders of 2-D homogeneous transforms on CMatrix.
#include <cmath>

#include "numerics/matrix.h"

void CMatrix::SetTransform2D(std::int32_t kind, bool compose, double p, double q) {
  Resize(3, 3, false);
  CMatrix previous;
  if (compose) previous = *this;
  double* t = Data();
  auto set = [t](double a, double b, double c, double d, double e, double f) {
    t[0] = a;
    t[1] = b;
    t[2] = c;
    t[3] = d;
    t[4] = e;
    t[5] = f;
  };
  switch (kind) {
    case 0:
      set(1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
      break;
    case 1: {
      // Kind 1 takes p in degrees. With p = 90, s is 1 and c almost 0, so the column vector (1, 0)
      // goes to (0, -1).
      const double a = p * 0.017453292519943295;
      const double c = std::cos(a);
      const double s = std::sin(a);
      set(c, s, 0.0, -s, c, 0.0);
      break;
    }
    case 2:
      set(p, 0.0, 0.0, 0.0, q, 0.0);
      break;
    case 3:
      set(1.0, -p, 0.0, 0.0, 1.0, 0.0);
      break;
    case 4:
      set(1.0, 0.0, 0.0, -p, 1.0, 0.0);
      break;
    case 5:
      set(1.0, 0.0, p, 0.0, 1.0, q);
      break;
    default:
      break;  // only the last row below
  }
  t[6] = 0.0;
  t[7] = 0.0;
  t[8] = 1.0;
  if (compose) previous.Multiply(*this, *this);
}

// Finds the 2x2 matrix and the translation that carry four corners onto an axis-parallel rectangle
// with the least squared error. corners holds twelve values: the four points, then two opposite
// rectangle points. The array stays shifted by the centre of the four, even when the fit fails,
// and the centre is handed back only if both cx and cy are given.
int CMatrix::FitQuadToRectangle(double* corners, CVector& translation, double* cx, double* cy) {
  double localCx = 0.0;
  double localCy = 0.0;
  double& centreX = (cx != nullptr && cy != nullptr) ? *cx : localCx;
  double& centreY = (cx != nullptr && cy != nullptr) ? *cy : localCy;

  centreX = (corners[0] + corners[2] + corners[4] + corners[6]) * 0.25;
  centreY = (corners[1] + corners[3] + corners[5] + corners[7]) * 0.25;
  for (int k = 0; k < 6; ++k) {
    corners[2 * k] -= centreX;
    corners[2 * k + 1] -= centreY;
  }

  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (int k = 0; k < 4; ++k) {
    const double x = corners[2 * k];
    const double y = corners[2 * k + 1];
    sxx += x * x;
    syy += y * y;
    sxy += x * y;
  }
  // Zero when the centred corners lie on one line, which leaves no unique fit; matrix and
  // translation are then untouched.
  const double det = sxx * syy - sxy * sxy;
  if (det == 0.0 || std::isnan(det)) return kMatrixDegenerate;

  const double x0 = corners[8], y0 = corners[9], x1 = corners[10], y1 = corners[11];
  // The targets run (x0, y0), (x1, y0), (x1, y1), (x0, y1), so the four corners must be listed in
  // the matching order.
  const double us[4] = {x0, x1, x1, x0};
  const double vs[4] = {y0, y0, y1, y1};
  double sxu = 0.0, syu = 0.0, sxv = 0.0, syv = 0.0;
  for (int k = 0; k < 4; ++k) {
    const double x = corners[2 * k];
    const double y = corners[2 * k + 1];
    sxu += x * us[k];
    syu += y * us[k];
    sxv += x * vs[k];
    syv += y * vs[k];
  }
  Resize(2, 2, false);
  double* m = Data();
  m[0] = (sxu * syy - syu * sxy) / det;
  m[1] = (syu * sxx - sxu * sxy) / det;
  m[2] = (sxv * syy - syv * sxy) / det;
  m[3] = (syv * sxx - sxv * sxy) / det;
  // Takes the centring back out. Fitting the unit square to the square from 0 to 2 gives m[0] = 2,
  // and the shift is 0.5 - 2 * 0.5 + 0.5 = 0.
  translation[0] = (x0 + x1) / 2.0 - (m[0] * centreX + m[1] * centreY) + centreX;
  translation[1] = (y0 + y1) / 2.0 - (m[2] * centreX + m[3] * centreY) + centreY;
  return kMatrixOk;
}
