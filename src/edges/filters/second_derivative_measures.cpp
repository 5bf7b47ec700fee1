/*
 * Computes per-pixel measures from second-derivative images: the sum and direction of two of them,
 * and the dominant eigenvalue and its orientation for the symmetric 2 x 2 matrix that all three
 * form. Each kernel turns its code into want flags and returns before the pixel loop when nothing
 * is asked for. The float kernels take their rectangle from FloatRegion and share the eigenvalue
 * helpers; the 16-bit kernel covers the whole image in fixed point and reads roots from
 * SqrtTable256.
 */
#include "edges/filters/second_derivative_measures.h"

#include <array>
#include <cmath>

#include "edges/filters/derivative_operator.h"

namespace {

// The rectangle a float kernel processes.
struct Region {
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// Both border modes shrink the region by the kernel size on each side and differ only in its
// origin: 100 x 80 with k = 3 gives 94 x 74, at (3, 3) in frame mode and at (0, 0) in whole mode.
Region FloatRegion(const CDerivativeOperator& op, std::int64_t sizeX, std::int64_t sizeY) {
  const std::int64_t mode = op.GetBorderMode();
  if (mode != CImageFilterOperator::kBorderModeFrame && mode != CImageFilterOperator::kBorderModeWhole) {
    return {0, 0, sizeX, sizeY};
  }
  const std::uint64_t k = op.GetMaxKernelSize();
  // A frame wider than any image leaves nothing to process.
  if (k > (static_cast<std::uint64_t>(1) << 40)) return {};
  // The check above keeps the cast and the doubling below within 64 bits: 2 * frame is at most
  // 2^41.
  const auto frame = static_cast<std::int64_t>(k);
  const std::int64_t width = sizeX - 2 * frame;
  const std::int64_t height = sizeY - 2 * frame;
  if (width < 1 || height < 1) return {};
  const std::int64_t origin = mode == CImageFilterOperator::kBorderModeFrame ? frame : 0;
  return {origin, origin, width, height};
}

// Largest r with r * r <= v.
std::uint64_t IntegerSquareRoot(std::uint64_t v) {
  // The floating-point root is only a first guess, which the two loops correct in exact integers.
  // The table's arguments stay below 2^31, so the squares cannot overflow.
  std::uint64_t r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return r;
}

struct SqrtTable {
  std::array<std::uint16_t, kSqrtTable256Size> entries{};
  SqrtTable() {
    for (std::int64_t i = 0; i < kSqrtTable256Size; ++i) {
      // 256 sqrt(i) = sqrt(65536 i); it is never exactly halfway between two integers, so it rounds
      // up exactly when 65536 i - r^2 exceeds r.
      const auto scaled = static_cast<std::uint64_t>(i) * 65536u;
      const std::uint64_t r = IntegerSquareRoot(scaled);
      // For i = 10, scaled is 655360 and r is 809; the remainder 879 exceeds 809, so the entry is
      // 810. The last entry is 46340, which still fits 16 bits.
      entries[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(scaled - r * r > r ? r + 1 : r);
    }
  }
};

// The eigenvalue of larger magnitude of [[a, c], [c, b]] in double precision, the sign of the
// trace (the negative root for a zero trace).
double FloatEigenvalue(float a, float b, float c) {
  // The sum, the difference and c * c are formed in single precision and widened afterwards;
  // casting the operands first would change the low digits of the results.
  const float s = a + b;
  const float d = a - b;
  const double half = static_cast<double>(s) * 0.5;
  const double halfDifference = static_cast<double>(d) * 0.5;
  const auto q = static_cast<double>(c * c);
  const double r = std::sqrt(q + halfDifference * halfDifference);
  // Adding the root on the side of the trace picks the larger magnitude: a = 3, b = 1, c = 0 gives
  // 2 + 1 = 3, and a = -3, b = -1 gives -2 - 1 = -3.
  return half > 0.0 ? half + r : half - r;
}

// The angle of the eigenvector of lambda, from its larger-varying form (c, lambda - a) or
// (lambda - b, c), rounded to single precision.
float EigenvectorAngle(double lambda, double a, double b, double c) {
  const double d1 = lambda - a;
  const double d2 = lambda - b;
  // One form can vanish while the other does not: a = 4, b = c = 0 gives lambda = 4, d1 = 0 and d2
  // = 4, so atan2(0, 4) yields the X direction where the first form would be the null vector.
  const double t = std::fabs(d1) > std::fabs(d2) ? std::atan2(d1, c) : std::atan2(c, d2);
  return static_cast<float>(t);
}

}  // namespace

const std::uint16_t* SqrtTable256() {
  // The table is filled on the first call, once even when several threads arrive together.
  static const SqrtTable table;
  return table.entries.data();
}

void HessianSumDirectionFloat(const CDerivativeOperator& op, const float* a, const float* b, float* sum,
                              float* direction, std::int64_t sizeX, std::int64_t sizeY, std::int64_t pitchA,
                              std::int64_t pitchB, std::int64_t pitchSum, std::int64_t pitchDirection,
                              std::int32_t code) {
  const bool wantSum = code == CDerivativeOperator::kCodeSum || code == CDerivativeOperator::kCodeSumDirection;
  const bool wantDirection =
      code == CDerivativeOperator::kCodeDirection || code == CDerivativeOperator::kCodeSumDirection;
  if (!wantSum && !wantDirection) return;
  const Region region = FloatRegion(op, sizeX, sizeY);
  for (std::int64_t y = region.y0; y < region.y0 + region.height; ++y) {
    const float* rowA = a + y * pitchA;
    const float* rowB = b + y * pitchB;
    for (std::int64_t x = region.x0; x < region.x0 + region.width; ++x) {
      if (wantSum) sum[y * pitchSum + x] = rowA[x] + rowB[x];
      if (wantDirection) {
        const auto t = static_cast<float>(std::atan2(static_cast<double>(rowB[x]), static_cast<double>(rowA[x])));
        double value = static_cast<double>(t) * kCodeFactor;
        // Negative angles move up a full turn: A = 0, B = -1 gives -pi/2, code -64, stored as 192.
        // An angle just below 0 can round to 256 itself.
        if (!(t >= 0.0f)) value += 256.0;
        direction[y * pitchDirection + x] = static_cast<float>(value);
      }
    }
  }
}

void HessianEigenFloat(const CDerivativeOperator& op, const float* a, const float* b, const float* c,
                       float* eigenvalue, float* orientation, std::int64_t sizeX, std::int64_t sizeY,
                       std::int64_t pitchA, std::int64_t pitchB, std::int64_t pitchC, std::int64_t pitchEigenvalue,
                       std::int64_t pitchOrientation, std::int32_t code) {
  const bool wantEigenvalue = code == CDerivativeOperator::kCodeEigenvalue ||
                        code == CDerivativeOperator::kCodeEigenOrientation;
  const bool wantOrientation = code == CDerivativeOperator::kCodeOrientation ||
                         code == CDerivativeOperator::kCodeEigenOrientation;
  const std::uint32_t option = op.GetOptionWord();
  // An unknown scaling makes the eigenvalue codes write nothing at all, the orientation too.
  if (wantEigenvalue && option != 0 && option != 1) return;
  if (!wantEigenvalue && !wantOrientation) return;
  const Region region = FloatRegion(op, sizeX, sizeY);
  for (std::int64_t y = region.y0; y < region.y0 + region.height; ++y) {
    const float* rowA = a + y * pitchA;
    const float* rowB = b + y * pitchB;
    const float* rowC = c + y * pitchC;
    for (std::int64_t x = region.x0; x < region.x0 + region.width; ++x) {
      const double lambda = FloatEigenvalue(rowA[x], rowB[x], rowC[x]);
      if (wantEigenvalue) {
        double value = lambda * 32.0;
        if (option == 1) {
          const double sign = lambda > 0.0 ? 1.0 : -1.0;
          // sign * lambda is the magnitude, so the product keeps the sign: lambda = -8 gives 8 *
          // -8 / 32 = -2.
          value = ((sign * lambda) * lambda) * 0.03125;
        }
        eigenvalue[y * pitchEigenvalue + x] = static_cast<float>(value);
      }
      if (wantOrientation) {
        const float t = EigenvectorAngle(lambda, rowA[x], rowB[x], rowC[x]);
        const double scaled = static_cast<double>(t) * kCodeFactor;
        // Opposite eigenvectors describe one axis and get one code: pi/4 gives 128 - 32 = 96, and
        // -3pi/4 gives 96 as well.
        const double value = t > 0.0f ? 128.0 - scaled : -scaled;
        orientation[y * pitchOrientation + x] = static_cast<float>(value);
      }
    }
  }
}

void HessianEigenS16(const CDerivativeOperator& op, const std::int16_t* a, const std::int16_t* b,
                     const std::int16_t* c, std::int16_t* eigenvalue, std::uint8_t* orientation, std::int64_t sizeX,
                     std::int64_t sizeY, std::int64_t pitchA, std::int64_t pitchB, std::int64_t pitchC,
                     std::int64_t pitchEigenvalue, std::int64_t pitchOrientation, std::int32_t code) {
  const bool wantEigenvalue = code == CDerivativeOperator::kCodeEigenvalue ||
                              code == CDerivativeOperator::kCodeEigenOrientation;
  const bool wantOrientation = code == CDerivativeOperator::kCodeOrientation ||
                               code == CDerivativeOperator::kCodeEigenOrientation;
  const std::uint32_t option = op.GetOptionWord();
  if (wantEigenvalue && option != 0 && option != 1) return;
  if (!wantEigenvalue && !wantOrientation) return;
  const std::uint16_t* table = SqrtTable256();
  for (std::int64_t y = 0; y < sizeY; ++y) {
    for (std::int64_t x = 0; x < sizeX; ++x) {
      const std::int64_t va = a[y * pitchA + x];
      const std::int64_t vb = b[y * pitchB + x];
      const std::int64_t vc = c[y * pitchC + x];
      const std::int64_t s = 16 * (va + vb);
      const std::int64_t half = (va - vb) >> 1;
      // The shift by 6 divides the squared root by 64, so the table's 256 sqrt(index) equals 32
      // times the root, the scale of s. For A = 100, B = 20, C = 30: s = 1920, half = 40, index =
      // 2500 >> 6 = 39, root = 1599 and lambda32 = 3519, against an exact 3520.
      std::int64_t index = (vc * vc + half * half) >> 6;
      if (index > kSqrtTable256Size - 1) index = kSqrtTable256Size - 1;
      const std::int64_t root = table[index];
      const std::int64_t lambda32 = s > 0 ? s + root : s - root;  // about 32 lambda
      if (wantEigenvalue) {
        std::int64_t value = lambda32;
        if (option == 1) {
          // Squaring 32 lambda and dividing by 2^15 leaves lambda^2 / 32: 3519 gives 377. The
          // square can pass 32 bits, hence the 64-bit type. The sign is applied after the shift,
          // so both signs round towards zero.
          const std::int64_t q = (lambda32 * lambda32) >> 15;
          value = lambda32 > 0 ? q : -q;
        }
        // The low 16 bits, wrapping.
        eigenvalue[y * pitchEigenvalue + x] = static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
      }
      if (wantOrientation) {
        // Back to whole units, rounding down: 3519 becomes 109, so the angle comes from a coarser
        // lambda than the eigenvalue output.
        const std::int64_t lambda = lambda32 >> 5;
        const double d1 = static_cast<double>(lambda - va);
        const double d2 = static_cast<double>(lambda - vb);
        const auto cd = static_cast<double>(vc);
        const double t = std::fabs(d1) > std::fabs(d2) ? std::atan2(d1, cd) : std::atan2(cd, d2);
        const auto tf = static_cast<float>(t);
        const double scaled = static_cast<double>(tf) * kCodeFactor;
        // A zero angle counts as positive here and gives 128, where the float kernel gives 0.
        const double value = tf >= 0.0f ? 128.0 - scaled : -scaled;
        // The cast drops the fraction: the example above has d1 = 9 and d2 = 89, an angle near
        // 0.325, value 114.75 and byte 114.
        orientation[y * pitchOrientation + x] = static_cast<std::uint8_t>(static_cast<std::int32_t>(value));
      }
    }
  }
}
