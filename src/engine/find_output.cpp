/*
 * Turns an occurrence found at a pyramid level into the values reported for the target, and
 * decides whether a search region and first-level edges are used. ConvertOccurrence finishes the
 * forward pose first, since the position and the reverse pose are computed from it. Pose, angle
 * and scale are read and overwritten in the same record, so each record may be converted only
 * once.
 */
#include "engine/find_output.h"

#include <numbers>

#include "numerics/occurrence_record.h"

namespace {

constexpr std::int64_t kLabelDefault = 0x10000000;  // Z_DEFAULT
constexpr std::int64_t kLabelOfDefault = 0x20000000;
constexpr double kPi = std::numbers::pi;
constexpr double kDegreesPerRadian = 57.29577951308232;

// Row-major 3 x 3.
struct CM3 {
  double m[9];
};

CM3 Multiply(const CM3& a, const CM3& b) noexcept {
  CM3 r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r.m[3 * i + j] = a.m[3 * i] * b.m[j] + a.m[3 * i + 1] * b.m[3 + j] + a.m[3 * i + 2] * b.m[6 + j];
    }
  }
  return r;
}

CM3 Affine(double sx, double tx, double sy, double ty) noexcept { return CM3{{sx, 0.0, tx, 0.0, sy, ty, 0.0, 0.0, 1.0}}; }

void Store(CPoseMatrix& matrix, const CM3& value) {
  for (int k = 0; k < 9; ++k) matrix.Data()[k] = value.m[k];
}

}  // namespace

std::int64_t OutputUserLabel(std::int64_t label) noexcept { return label == kLabelDefault ? kLabelOfDefault : label; }

void ConvertOccurrence(COccurrenceRecord& record, const CFindPassFrame& pass, const CFindModelFrame& model) {
  record.m_userLabel = OutputUserLabel(model.userLabel);
  CM3 p{};
  for (int k = 0; k < 9; ++k) p.m[k] = record.m_forward.Data()[k];
  const double k = pass.levelScale;
  // Scales about pixel centres: at k = 0.5 the offset is -0.25, so 3 becomes 1.25. The left factor
  // further down undoes this on the target side: 1.25 * 2 + 0.5 = 3.
  if (k != 1.0) p = Multiply(p, Affine(k, 0.5 * k - 0.5, k, 0.5 * k - 0.5));
  if (model.calibrated) {
    p = Multiply(p, Affine(pass.pixelSize, model.worldOffsetX, pass.pixelSize, model.worldOffsetY));
  }
  if (k != 1.0) p = Multiply(Affine(1.0 / k, 0.5 / k - 0.5, 1.0 / k, 0.5 / k - 0.5), p);
  if (pass.targetCalibrated) {
    const double s = pass.pixelSize;
    // Inverts pixel = s * world + o: with s = 2 and o = 10, pixel 30 gives 15 - 5 = 10.
    p = Multiply(Affine(1.0 / s, -pass.worldOffsetX / s, 1.0 / s, -pass.worldOffsetY / s), p);
  } else if (pass.imageTarget) {
    p.m[2] += pass.regionX;
    p.m[5] += pass.regionY;
  }
  const double q = model.scaleQuotient;
  p = Multiply(p, Affine(q, 0.0, q, 0.0));
  Store(record.m_forward, p);

  const double rx = model.referenceX;
  const double ry = model.referenceY;
  double x = p.m[0] * rx + p.m[1] * ry + p.m[2];
  const double y = p.m[3] * rx + p.m[4] * ry + p.m[5];
  // Only the reported X is stretched; the stored matrices stay without the aspect ratio.
  if (!pass.targetCalibrated && pass.aspectInX) {
    record.m_aspectRatio = pass.aspectRatio;
    x *= pass.aspectRatio;
  }
  record.m_positionX = x;
  record.m_positionY = y;

  double a = model.referenceAngle + record.m_angle;
  if (a > kPi) {
    a -= 2.0 * kPi;
  } else if (a < -kPi) {
    a += 2.0 * kPi;
  }
  // Flips the sense of rotation and keeps the result non-negative: a = pi/2 gives 270 degrees, a =
  // -pi/2 gives 90.
  record.m_angle = (a > 0.0 ? 2.0 * kPi - a : -a) * kDegreesPerRadian;
  record.m_scale *= q;

  const double d = 1.0 / (p.m[0] * p.m[4] - p.m[1] * p.m[3]);
  // This short form of the inverse needs m[4] = m[0] and m[1] = -m[3], a rotation with one scale.
  // The factors above scale X and Y alike and so preserve that; an unequal scale would make the
  // reverse pose wrong.
  const CM3 inverse{{d * p.m[0], d * p.m[3], -d * (p.m[2] * p.m[0] + p.m[5] * p.m[3]),
                     -d * p.m[3], d * p.m[0], -d * (p.m[5] * p.m[4] + p.m[2] * p.m[1]),
                     0.0, 0.0, 1.0}};
  Store(record.m_reverse, inverse);
  if (pass.edgeResultWithoutGeometry || model.anyPolarity) record.m_polarity = COccurrenceRecord::kPolarityAnyAlternate;
}

bool SearchRegionUsable(const double region[4], double offsetX, double offsetY, double sizeX, double sizeY,
                        double k) noexcept {
  double v[4];
  // At k = 0.25, a region from 10 to 18 becomes 2.125 to 4.125: exactly 2 wide, so it is refused.
  for (int i = 0; i < 4; ++i) v[i] = (region[i] + 0.5) * k - 0.5;
  return v[2] - v[0] > 2.0 && v[3] - v[1] > 2.0 && v[0] < (offsetX + sizeX - 3.0) * k &&
         v[1] < (offsetY + sizeY - 3.0) * k && v[2] > (offsetX + 2.0) * k && v[3] > (offsetY + 2.0) * k;
}

bool UseFirstLevelEdges(std::int64_t firstLevel, std::int64_t lastLevel) noexcept { return firstLevel != lastLevel; }
