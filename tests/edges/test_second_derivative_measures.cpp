// The second-derivative measures: sum, direction, eigenvalue and orientation, in single precision
// and in fixed point with the square-root table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "edges/filters/derivative_operator.h"
#include "edges/filters/second_derivative_measures.h"
#include "support/host_fixture.h"

namespace {

// A derivative operator whose kernel sizes the test sets.
class SizedOperator : public CDerivativeOperator {
 public:
  SizedOperator() : CDerivativeOperator(zor::kDefaultSystem, 50, -1) {}
  void SetSizes(std::uint64_t k0, std::uint64_t k1, std::uint64_t k2) {
    m_kernelSizes[0] = k0;
    m_kernelSizes[1] = k1;
    m_kernelSizes[2] = k2;
  }
};

class SecondDerivativeMeasuresTest : public zkeltest::HostTest {};

struct EigenS16Case {
  std::int16_t a, b, c;
  std::uint32_t option;
  std::int16_t eigenvalue;
  std::uint8_t orientation;
};

TEST_F(SecondDerivativeMeasuresTest, EigenS16Table) {
  const EigenS16Case cases[] = {
      {100, 0, 0, 0, 3199, 128},   // S 1600, i 39, T 1599; t = 0 gives 128
      {0, 100, 0, 0, 3199, 64},    // t = +pi/2
      {0, -100, 0, 0, -3199, 63},  // t = -pi/2: just below 64, truncated
      {30, -30, 0, 0, -958, 63},   // zero trace takes the negative root (L = -30, t = -pi/2)
      {100, 0, 0, 1, 312, 128},    // 3199^2 >> 15
      {0, 0, 0, 0, 0, 128},
  };
  SizedOperator op;
  for (const EigenS16Case& k : cases) {
    op.SetOptionWord(k.option);
    std::int16_t eigenvalue = 7;
    std::uint8_t orientation = 7;
    HessianEigenS16(op, &k.a, &k.b, &k.c, &eigenvalue, &orientation, 1, 1, 1, 1, 1, 1, 1,
                    CDerivativeOperator::kCodeEigenOrientation);
    EXPECT_EQ(eigenvalue, k.eigenvalue) << k.a << " " << k.b << " " << k.c;
    EXPECT_EQ(orientation, k.orientation) << k.a << " " << k.b << " " << k.c;
  }
}

TEST_F(SecondDerivativeMeasuresTest, EigenS16CodesAndOptionWords) {
  SizedOperator op;
  const std::int16_t a = 100, b = 0, c = 0;
  std::int16_t eigenvalue = 7;
  std::uint8_t orientation = 7;
  // Code 5 writes only the eigenvalue, code 6 only the orientation.
  HessianEigenS16(op, &a, &b, &c, &eigenvalue, nullptr, 1, 1, 1, 1, 1, 1, 1, CDerivativeOperator::kCodeEigenvalue);
  EXPECT_EQ(eigenvalue, 3199);
  HessianEigenS16(op, &a, &b, &c, nullptr, &orientation, 1, 1, 1, 1, 1, 1, 1, CDerivativeOperator::kCodeOrientation);
  EXPECT_EQ(orientation, 128);
  // Option word 2: code 8 writes nothing, code 6 still writes the orientation.
  op.SetOptionWord(2);
  eigenvalue = 7;
  orientation = 7;
  HessianEigenS16(op, &a, &b, &c, &eigenvalue, &orientation, 1, 1, 1, 1, 1, 1, 1,
                  CDerivativeOperator::kCodeEigenOrientation);
  EXPECT_EQ(eigenvalue, 7);
  EXPECT_EQ(orientation, 7);
  HessianEigenS16(op, &a, &b, &c, nullptr, &orientation, 1, 1, 1, 1, 1, 1, 1, CDerivativeOperator::kCodeOrientation);
  EXPECT_EQ(orientation, 128);
  // A code of the other kernel writes nothing.
  op.SetOptionWord(0);
  HessianEigenS16(op, &a, &b, &c, &eigenvalue, &orientation, 1, 1, 1, 1, 1, 1, 1, CDerivativeOperator::kCodeSum);
  EXPECT_EQ(eigenvalue, 7);
}

TEST_F(SecondDerivativeMeasuresTest, EigenS16BeyondTheTableAndWrapping) {
  SizedOperator op;
  // (C^2 + a^2) >> 6 far beyond the last index: clamped to it, T = 46340.
  const std::int16_t a = 30000, b = -30000, c = 30000;
  std::int16_t eigenvalue = 0;
  std::uint8_t orientation = 0;
  HessianEigenS16(op, &a, &b, &c, &eigenvalue, &orientation, 1, 1, 1, 1, 1, 1, 1,
                  CDerivativeOperator::kCodeEigenOrientation);
  EXPECT_EQ(eigenvalue, static_cast<std::int16_t>(-46340 + 65536));
  EXPECT_LE(orientation, 128);
  // A large positive trace wraps in 16 bits: 16 x 4000 + 0 = 64000.
  const std::int16_t big = 2000;
  const std::int16_t zero = 0;
  HessianEigenS16(op, &big, &big, &zero, &eigenvalue, nullptr, 1, 1, 1, 1, 1, 1, 1,
                  CDerivativeOperator::kCodeEigenvalue);
  EXPECT_EQ(eigenvalue, static_cast<std::int16_t>(64000 - 65536));
}

TEST_F(SecondDerivativeMeasuresTest, SqrtTable) {
  const std::uint16_t* table = SqrtTable256();
  const std::int64_t index[] = {0, 1, 2, 3, 16384, 32766};
  const std::uint16_t value[] = {0, 256, 362, 443, 32768, 46340};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(table[index[i]], value[i]) << index[i];
  for (std::int64_t i = 0; i < kSqrtTable256Size; ++i) {
    ASSERT_EQ(table[i], static_cast<std::uint16_t>(std::lround(256.0 * std::sqrt(static_cast<double>(i))))) << i;
  }
}

TEST_F(SecondDerivativeMeasuresTest, EigenFloat) {
  SizedOperator op;
  struct Case {
    float a, b, c;
    std::uint32_t option;
    float eigenvalue;
  };
  const Case cases[] = {
      {100, 0, 0, 0, 3200.0f},
      {0, 0, 0, 0, 0.0f},
      {30, -30, 0, 0, -960.0f},  // the negative root for a zero trace
      {100, 0, 0, 1, 312.5f},    // lambda^2 / 32
      {-100, 0, 0, 1, -312.5f},
  };
  for (const Case& k : cases) {
    op.SetOptionWord(k.option);
    float eigenvalue = 7;
    float orientation = 7;
    HessianEigenFloat(op, &k.a, &k.b, &k.c, &eigenvalue, &orientation, 1, 1, 1, 1, 1, 1, 1,
                      CDerivativeOperator::kCodeEigenOrientation);
    EXPECT_EQ(eigenvalue, k.eigenvalue) << k.a << " " << k.b;
  }
  // A = 100 and all zero: t = 0 gives -0.0.
  op.SetOptionWord(0);
  for (const float a : {100.0f, 0.0f}) {
    const float zero = 0.0f;
    float orientation = 7;
    HessianEigenFloat(op, &a, &zero, &zero, nullptr, &orientation, 1, 1, 1, 1, 1, 1, 1,
                      CDerivativeOperator::kCodeOrientation);
    EXPECT_EQ(orientation, 0.0f);
    EXPECT_TRUE(std::signbit(orientation)) << a;
  }
  // A = 0, B = 100: t = pi/2 in single precision gives 128 - 64.
  const float a = 0.0f, b = 100.0f, c = 0.0f;
  float orientation = 0;
  HessianEigenFloat(op, &a, &b, &c, nullptr, &orientation, 1, 1, 1, 1, 1, 1, 1, CDerivativeOperator::kCodeOrientation);
  EXPECT_FLOAT_EQ(orientation, 64.0f);
  // Option word 2 with code 8: nothing written.
  op.SetOptionWord(2);
  float eigenvalue = 7;
  orientation = 7;
  HessianEigenFloat(op, &a, &b, &c, &eigenvalue, &orientation, 1, 1, 1, 1, 1, 1, 1,
                    CDerivativeOperator::kCodeEigenOrientation);
  EXPECT_EQ(eigenvalue, 7.0f);
  EXPECT_EQ(orientation, 7.0f);
}

TEST_F(SecondDerivativeMeasuresTest, SumAndDirectionFloat) {
  SizedOperator op;
  struct Case {
    float a, b;
    float direction;
  };
  const Case cases[] = {{1, 0, 0.0f}, {-1, 0, 128.0f}, {0, -1, 192.0f}, {0, 1, 64.0f}};
  for (const Case& k : cases) {
    float sum = 7;
    float direction = 7;
    HessianSumDirectionFloat(op, &k.a, &k.b, &sum, &direction, 1, 1, 1, 1, 1, 1,
                             CDerivativeOperator::kCodeSumDirection);
    EXPECT_EQ(sum, k.a + k.b);
    EXPECT_FLOAT_EQ(direction, k.direction) << k.a << " " << k.b;
  }
  // Code 3 writes only the sum, code 4 only the direction, a code of the other kernel nothing.
  const float a = 2, b = 3;
  float sum = 7, direction = 7;
  HessianSumDirectionFloat(op, &a, &b, &sum, nullptr, 1, 1, 1, 1, 1, 1, CDerivativeOperator::kCodeSum);
  EXPECT_EQ(sum, 5.0f);
  HessianSumDirectionFloat(op, &a, &b, nullptr, &direction, 1, 1, 1, 1, 1, 1, CDerivativeOperator::kCodeDirection);
  EXPECT_NE(direction, 7.0f);
  sum = 7;
  HessianSumDirectionFloat(op, &a, &b, &sum, &direction, 1, 1, 1, 1, 1, 1, CDerivativeOperator::kCodeEigenvalue);
  EXPECT_EQ(sum, 7.0f);
}

// Which samples of a 10 x 8 image a float kernel writes, for a border mode and kernel size.
std::vector<bool> WrittenSamples(std::int64_t borderMode, std::uint64_t k, bool eigen) {
  SizedOperator op;
  op.SetBorderMode(borderMode);
  op.SetSizes(0, k, 1);
  const std::int64_t w = 10, h = 8, pitch = 12;
  std::vector<float> in(static_cast<std::size_t>(pitch * h), 1.0f);
  std::vector<float> out(in.size(), -5.0f);
  if (eigen) {
    HessianEigenFloat(op, in.data(), in.data(), in.data(), out.data(), nullptr, w, h, pitch, pitch, pitch, pitch, 0,
                      CDerivativeOperator::kCodeEigenvalue);
  } else {
    HessianSumDirectionFloat(op, in.data(), in.data(), out.data(), nullptr, w, h, pitch, pitch, pitch, 0,
                             CDerivativeOperator::kCodeSum);
  }
  std::vector<bool> written;
  for (std::int64_t y = 0; y < h; ++y) {
    for (std::int64_t x = 0; x < pitch; ++x) written.push_back(out[static_cast<std::size_t>(y * pitch + x)] != -5.0f);
  }
  return written;
}

TEST_F(SecondDerivativeMeasuresTest, FloatRegionFollowsBorderMode) {
  struct Case {
    std::int64_t mode;
    std::uint64_t k;
    std::int64_t x0, x1, y0, y1;  // written columns and rows, inclusive; x1 < x0: none
  };
  const Case cases[] = {
      {CImageFilterOperator::kBorderModeFrame, 3, 3, 6, 3, 4},
      {CImageFilterOperator::kBorderModeWhole, 3, 0, 3, 0, 1},
      {CImageFilterOperator::kBorderModeFrame, 5, 0, -1, 0, -1},
      {CImageFilterOperator::kBorderModeFrame, 4, 0, -1, 0, -1},  // height 8 - 8 = 0
      {0, 3, 0, 9, 0, 7},  // any other mode: the whole image
  };
  for (const Case& k : cases) {
    for (const bool eigen : {false, true}) {
      const std::vector<bool> written = WrittenSamples(k.mode, k.k, eigen);
      for (std::int64_t y = 0; y < 8; ++y) {
        for (std::int64_t x = 0; x < 12; ++x) {
          const bool inside = x >= k.x0 && x <= k.x1 && y >= k.y0 && y <= k.y1;
          EXPECT_EQ(written[static_cast<std::size_t>(y * 12 + x)], inside)
              << "mode " << k.mode << " K " << k.k << " at " << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
