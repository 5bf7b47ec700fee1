/*
 * Finds, for each sample, the eigenvalue of larger magnitude of the symmetric matrix with diagonal
 * a, b and off-diagonal c, and the direction of its eigenvector as an 8-bit code. Measure does
 * this in integer steps wrapped to 16 bits, and the scalar band task applies it to one band of
 * rows. HessianEigenSse2 packs its arguments into a record and hands it with the chosen band body
 * to the row-band driver.
 */
#include "edges/filters/hessian_eigen_bands.h"

#include <cstdint>

#include "edges/filters/image_filter_operator.h"
#include "edges/filters/row_band_tasks.h"

namespace {

using I64 = std::int64_t;

// v reduced to a signed 16-bit value (two's complement wrap-around).
constexpr std::int32_t W(std::int32_t v) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) & 0xFFFFu));
}
constexpr std::int32_t SignOf(bool negative) { return negative ? -1 : 1; }

struct Sample {
  std::int16_t eigenvalue;
  std::uint8_t orientation;
};

// One sample as the 128-bit task computes it in one lane.
Sample Measure(std::int32_t a, std::int32_t b, std::int32_t c, bool energy) {
  const std::int32_t half = W(a - b) >> 1;
  // Everything is scaled by 32: 16 * (a + b) stands for 32 times the mean of a and b. With a =
  // 100, b = 20, c = 30 this is 1920.
  const std::int32_t trace = W(W(a + b) * 16);
  std::int32_t n = (c * c + half * half) >> 6;
  // The cap keeps the root r at 181 or less.
  if (n > 32767) n = 32767;
  std::int32_t r = 0;
  std::int32_t rest = n;
  // Integer square root, one binary digit at a time: trial is (r + digit)^2 - r^2. In the example
  // n = 2500 >> 6 = 39 and r = 6.
  for (int k = 7; k >= 0; --k) {
    const std::int32_t digit = 1 << k;
    const std::int32_t trial = (2 * r + digit) << k;
    if (rest >= trial) {
      rest -= trial;
      r += digit;
    }
  }
  // The shift by 6 divided the root by 8, so 256 * r restores the scale of 32. Giving it the sign
  // of the trace selects the larger magnitude: 1920 + 1536 = 3456, or 108 after >> 5, against an
  // exact 110.
  const std::int32_t scaled = W(trace + SignOf(trace < 0) * 256 * r);

  Sample out{};
  if (energy) {
    const std::int32_t q = ((scaled * scaled) >> 16) * 2;
    out.eigenvalue = static_cast<std::int16_t>(scaled >= 0 ? W(q) : W(-q));
  } else {
    out.eigenvalue = static_cast<std::int16_t>(scaled);
  }

  const std::int32_t l = scaled >> 5;
  const std::int32_t d1 = W(l - a);
  const std::int32_t d2 = W(l - b);
  const std::int32_t m1 = W(d1 < 0 ? -d1 : d1);
  const std::int32_t m2 = W(d2 < 0 ? -d2 : d2);
  // Both rows of the matrix give an eigenvector, (c, l - a) or (l - b, c); the one with the larger
  // difference is taken, as the other may be close to zero. The example uses (88, 30).
  const std::int32_t x = m1 > m2 ? c : d2;
  const std::int32_t y = m1 > m2 ? d1 : c;
  const std::int32_t varsigma = SignOf(y > 0);
  const std::int32_t p = W(-W(varsigma * W(y * 8)));
  const std::int32_t s0 = SignOf(p < 0);
  std::int32_t u = W(s0 * p);
  std::int32_t v = W(-s0 * W(varsigma * W(x * 8)));
  std::int32_t acc = s0 * 8192;
  static constexpr std::int32_t kAngles[7] = {4096, 2418, 1277, 648, 325, 162, 81};
  // Rotates (u, v) until v is near zero and sums the angles, where 4096 is 45 degrees. The example
  // starts at u = 240, v = 704 and ends with code 115. An all-zero sample adds every angle and
  // ends at 127.
  for (int k = 0; k < 7; ++k) {
    const std::int32_t sigma = SignOf(v < 0);
    acc = W(acc + sigma * kAngles[k]);
    const std::int32_t nextV = W(v - (W(sigma * u) >> k));
    const std::int32_t nextU = W((W(sigma * v) >> k) + u);
    v = nextV;
    u = nextU;
  }
  acc = W(acc + SignOf(v < 0) * 40);
  const std::int32_t code = W(acc + 64) >> 7;
  // Tested before the saturation, which would turn 128 into 127.
  if (code == 128) {
    out.orientation = 128;
  } else {
    const std::int32_t saturated = code > 127 ? 127 : (code < -128 ? -128 : code);
    out.orientation = static_cast<std::uint8_t>(saturated & 0xFF);
  }
  return out;
}

}  // namespace

void HessianEigenBandTaskTwin(const HessianEigenTaskRecord& r, std::int64_t band) {
  bool wantEigenvalue = false;
  bool wantOrientation = false;
  if (r.code == 5 || r.code == 8) {
    // Another option word leaves both outputs untouched for codes 5 and 8; code 6 does not check
    // it.
    if (r.optionWord != 0 && r.optionWord != 1) return;
    wantEigenvalue = true;
    wantOrientation = r.code == 8;
  } else if (r.code == 6) {
    wantOrientation = true;
  } else {
    return;
  }
  const I64 count = r.bandCount < 1 ? 1 : r.bandCount;
  const I64 perBand = r.sizeY / count;
  const I64 firstRow = band * perBand;
  // The last band takes the remainder: 100 rows in 3 bands give 33, 33 and 34.
  const I64 lastRow = band == count - 1 ? r.sizeY : firstRow + perBand;
  for (I64 row = firstRow; row < lastRow; ++row) {
    for (I64 x = 0; x < r.sizeX; ++x) {
      const Sample s = Measure(r.a[row * r.pitchA + x], r.b[row * r.pitchB + x], r.c[row * r.pitchC + x],
                               r.optionWord == 1);
      if (wantEigenvalue) r.eigenvalue[row * r.pitchEigenvalue + x] = s.eigenvalue;
      if (wantOrientation) r.orientation[row * r.pitchOrientation + x] = s.orientation;
    }
  }
}

void HessianEigenSse2(const CImageFilterOperator& op, const std::int16_t* a, const std::int16_t* b,
                      const std::int16_t* c, std::int16_t* eigenvalue, std::uint8_t* orientation, std::int64_t sizeX,
                      std::int64_t sizeY, std::int64_t pitchA, std::int64_t pitchB, std::int64_t pitchC,
                      std::int64_t pitchEigenvalue, std::int64_t pitchOrientation, std::int32_t code,
                      HessianEigenBandBody body) {
  // The record lives on this stack frame, so the driver must not return while a task still reads
  // it.
  HessianEigenTaskRecord record;
  record.bandCount = 1;
  record.a = a;
  record.b = b;
  record.c = c;
  record.eigenvalue = eigenvalue;
  record.orientation = orientation;
  record.sizeX = sizeX;
  record.sizeY = sizeY;
  record.pitchA = pitchA;
  record.pitchB = pitchB;
  record.pitchC = pitchC;
  record.pitchEigenvalue = pitchEigenvalue;
  record.pitchOrientation = pitchOrientation;
  record.optionWord = static_cast<std::int64_t>(op.GetOptionWord());
  record.code = code;

  RunRowBandTasks(record.bandCount, sizeX, sizeY, zor::mp::SecondDerivativeMinimumSide, body, record);
}
