// The colour gradient: the scalar and 128-bit kernels, their differences, the bands of the drivers,
// the floating-point guard, and the routing of the gradient operator's magnitude and angle step.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "edges/filters/colour_gradient.h"
#include "edges/filters/gradient_operator.h"
#include "edges/recursive/recursive_gradient_filter.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/tasks.h"
#include "zor/testing.h"

namespace {

using I64 = std::int64_t;
using zor::testing::Library;

// Distance of two orientation codes, 0 and 128 being the same orientation.
double OrientationDistance(double a, double b) {
  const double d = a - b;
  return std::fabs(d - 128.0 * std::nearbyint(d / 128.0));
}

// Six derivative bands of one size, one pitch for the X bands and one for the Y bands.
template <typename T>
struct Bands {
  Bands(I64 w, I64 h, I64 pitchSamples, I64 misalign = 0)
      : width(w), height(h), pitch(pitchSamples), storage(6, std::vector<T>(static_cast<std::size_t>(pitchSamples * h + 16))) {
    for (int k = 0; k < 6; ++k) {
      const auto address = reinterpret_cast<std::uintptr_t>(storage[k].data());
      band[k] = storage[k].data() + ((16 - address % 16) % 16) / sizeof(T) + misalign;
    }
  }
  // x and y in every band.
  void Fill(T x, T y) {
    for (I64 row = 0; row < height; ++row) {
      for (I64 c = 0; c < width; ++c) {
        for (int k = 0; k < 3; ++k) {
          band[k][row * pitch + c] = x;
          band[3 + k][row * pitch + c] = y;
        }
      }
    }
  }
  template <typename Distribution>
  void Random(std::mt19937& rng, Distribution distribution) {
    for (I64 row = 0; row < height; ++row) {
      for (I64 c = 0; c < width; ++c) {
        for (int k = 0; k < 6; ++k) band[k][row * pitch + c] = static_cast<T>(distribution(rng));
        // Every few pixels without Y (gxy = 0) or without X.
        if ((row * width + c) % 7 == 0) band[3][row * pitch + c] = band[4][row * pitch + c] = band[5][row * pitch + c] = 0;
        if ((row * width + c) % 11 == 0) band[0][row * pitch + c] = band[1][row * pitch + c] = band[2][row * pitch + c] = 0;
      }
    }
  }
  float Gxy(I64 c, I64 row) const {
    float sum = 0.0f;
    for (int k = 0; k < 3; ++k) sum += static_cast<float>(band[k][row * pitch + c]) * static_cast<float>(band[3 + k][row * pitch + c]);
    return sum;
  }
  I64 width;
  I64 height;
  I64 pitch;
  std::vector<std::vector<T>> storage;
  T* band[6];
};

// A one-band output with its pitch, every sample at `fill`.
template <typename T>
struct Output {
  Output(I64 w, I64 h, I64 pitchSamples, T fill) : pitch(pitchSamples), samples(static_cast<std::size_t>(pitchSamples * h), fill) {
    (void)w;
  }
  T At(I64 c, I64 row) const { return samples[static_cast<std::size_t>(row * pitch + c)]; }
  T* data() { return samples.data(); }
  I64 pitch;
  std::vector<T> samples;
};

class ColourGradientTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    zor::testing::ResetTaskLibrary();
  }
  void TearDown() override {
    zor::testing::ResetTaskLibrary();
    HostTest::TearDown();
  }

  void Scalar(const Bands<float>& d, Output<float>* magnitude, Output<float>* angle, std::int32_t mode) {
    ColourGradientScalar(op, d.band[0], d.band[1], d.band[2], d.band[3], d.band[4], d.band[5],
                         magnitude ? magnitude->data() : nullptr, angle ? angle->data() : nullptr, d.width, d.height,
                         d.pitch, d.pitch, magnitude ? magnitude->pitch : 0, angle ? angle->pitch : 0, mode);
  }
  void VectorFloat(const Bands<float>& d, Output<float>* magnitude, Output<float>* angle) {
    ColourGradientFloatSse2(d.band[0], d.band[1], d.band[2], d.band[3], d.band[4], d.band[5],
                            magnitude ? magnitude->data() : nullptr, angle ? angle->data() : nullptr, d.width,
                            d.height, d.pitch, d.pitch, magnitude ? magnitude->pitch : 0, angle ? angle->pitch : 0,
                            op.GetOptionWord());
  }
  void VectorS16(const Bands<std::int16_t>& d, Output<std::int16_t>* magnitude, Output<std::uint8_t>* angle) {
    ColourGradientS16Sse2(d.band[0], d.band[1], d.band[2], d.band[3], d.band[4], d.band[5],
                          magnitude ? magnitude->data() : nullptr, angle ? angle->data() : nullptr, d.width, d.height,
                          d.pitch, d.pitch, magnitude ? magnitude->pitch : 0, angle ? angle->pitch : 0,
                          op.GetOptionWord());
  }

  CGradientOperator op{zor::kDefaultSystem, 50, -1};
};

// ---- Kernels -----------------------------------------------------------------------------------

// Identical bands with x = 3, y = 4: gxx 27, gyy 48, gxy 36, lambda 75. On 6 x 5 pixels, so that
// the vector kernels also cover a tail of two columns.
TEST_F(ColourGradientTest, GreyBandsGiveTheEigenvalueOfTheTensor) {
  const float rootMagnitude = static_cast<float>(std::sqrt(75.0) * 16.0);  // about 138.56
  for (const std::uint32_t option : {0u, 1u}) {
    SCOPED_TRACE(option);
    op.SetOptionWord(option);
    const float expected = option == 0 ? rootMagnitude : 75.0f / 128.0f;
    Bands<float> d(6, 5, 8);
    d.Fill(3.0f, 4.0f);
    Output<float> m(6, 5, 8, -1.0f);
    Output<float> a(6, 5, 8, -1.0f);
    Scalar(d, &m, &a, kColourGradientBoth);
    Output<float> mv(6, 5, 8, -1.0f);
    Output<float> av(6, 5, 8, -1.0f);
    VectorFloat(d, &mv, &av);
    Bands<std::int16_t> d16(6, 5, 8);
    d16.Fill(3, 4);
    Output<std::int16_t> m16(6, 5, 8, -1);
    Output<std::uint8_t> a16(6, 5, 8, 0xEE);
    VectorS16(d16, &m16, &a16);
    for (I64 row = 0; row < 5; ++row) {
      for (I64 c = 0; c < 6; ++c) {
        EXPECT_EQ(m.At(c, row), expected);
        EXPECT_NEAR(a.At(c, row), 90.2, 0.05);  // t = atan2(-48, -36)
        EXPECT_FLOAT_EQ(mv.At(c, row), expected);
        EXPECT_NEAR(av.At(c, row), a.At(c, row), 0.1);
        EXPECT_EQ(m16.At(c, row), option == 0 ? 139 : 1);
        EXPECT_EQ(a16.At(c, row), 90);
      }
    }
  }
}

// Zero derivatives: the scalar atan2(+0, -0) gives 128.0, the vector kernels 0; an X gradient
// alone (y = 0) the same; with x < 0 the scalar code is -0.0.
TEST_F(ColourGradientTest, DerivativesWithoutYGiveTheSameOrientationHalfATurnApart) {
  struct Case {
    float x;
    float scalarCode;
    float magnitude;
  };
  for (const Case& k : {Case{0.0f, 128.0f, 0.0f}, Case{2.0f, 128.0f, static_cast<float>(std::sqrt(12.0) * 16.0)},
                        Case{-2.0f, -0.0f, static_cast<float>(std::sqrt(12.0) * 16.0)}}) {
    SCOPED_TRACE(k.x);
    Bands<float> d(5, 4, 8);
    d.Fill(k.x, 0.0f);
    Output<float> m(5, 4, 8, -1.0f);
    Output<float> a(5, 4, 8, -1.0f);
    Scalar(d, &m, &a, kColourGradientBoth);
    Output<float> mv(5, 4, 8, -1.0f);
    Output<float> av(5, 4, 8, -1.0f);
    VectorFloat(d, &mv, &av);
    Bands<std::int16_t> d16(5, 4, 8);
    d16.Fill(static_cast<std::int16_t>(k.x), 0);
    Output<std::int16_t> m16(5, 4, 8, -1);
    Output<std::uint8_t> a16(5, 4, 8, 0xEE);
    VectorS16(d16, &m16, &a16);
    for (I64 row = 0; row < 4; ++row) {
      for (I64 c = 0; c < 5; ++c) {
        EXPECT_EQ(a.At(c, row), k.scalarCode);
        EXPECT_EQ(std::signbit(a.At(c, row)), std::signbit(k.scalarCode));
        EXPECT_EQ(m.At(c, row), k.magnitude);
        EXPECT_EQ(av.At(c, row), 0.0f);
        EXPECT_FLOAT_EQ(mv.At(c, row), k.magnitude);
        EXPECT_EQ(a16.At(c, row), 0);
        EXPECT_EQ(m16.At(c, row), static_cast<std::int16_t>(std::lround(k.magnitude)));
      }
    }
  }
}

// Modes and option words: the angle alone whatever the option word; the scalar kernel writes no
// magnitude, and in mode 4 nothing at all, for an option word other than 0 and 1, where the vector
// kernels take 16 sqrt(lambda).
TEST_F(ColourGradientTest, ModesAndOptionWords) {
  Bands<float> d(4, 4, 4);
  d.Fill(3.0f, 4.0f);
  const float rootMagnitude = static_cast<float>(std::sqrt(75.0) * 16.0);
  struct Case {
    std::uint32_t option;
    std::int32_t mode;
    bool magnitudeWritten;
    bool angleWritten;
  };
  for (const Case& k : {Case{0, kColourGradientMagnitude, true, false}, Case{0, kColourGradientAngle, false, true},
                        Case{1, kColourGradientBoth, true, true}, Case{2, kColourGradientMagnitude, false, false},
                        Case{2, kColourGradientBoth, false, false}, Case{2, kColourGradientAngle, false, true},
                        Case{0, 5, false, false}}) {
    SCOPED_TRACE(testing::Message() << "option " << k.option << " mode " << k.mode);
    op.SetOptionWord(k.option);
    Output<float> m(4, 4, 4, -1.0f);
    Output<float> a(4, 4, 4, -1.0f);
    Scalar(d, &m, &a, k.mode);
    EXPECT_EQ(m.At(3, 3) != -1.0f, k.magnitudeWritten);
    EXPECT_EQ(a.At(3, 3) != -1.0f, k.angleWritten);
  }
  op.SetOptionWord(2);
  Output<float> mv(4, 4, 4, -1.0f);
  VectorFloat(d, &mv, nullptr);  // the angle is computed, not stored
  EXPECT_FLOAT_EQ(mv.At(3, 3), rootMagnitude);
  Output<float> av(4, 4, 4, -1.0f);
  VectorFloat(d, nullptr, &av);
  EXPECT_NEAR(av.At(3, 3), 90.2, 0.1);
}

// The vector kernels against the scalar kernel on random derivatives: magnitudes within the
// rounding of a single-precision root, orientation codes within 0.7 of a code (the polynomial
// arctangent) where |gxy| >= 0.0001, and every code, 0 and 128 being one orientation. The 16-bit
// kernel against the scalar path through float images: within one unit and one code.
TEST_F(ColourGradientTest, VectorKernelsDifferFromTheScalarKernelOnlyByTheirApproximations) {
  std::mt19937 rng(2);
  for (const std::uint32_t option : {0u, 1u}) {
    op.SetOptionWord(option);
    for (const I64 width : {4, 7, 13, 64}) {
      SCOPED_TRACE(testing::Message() << "option " << option << " width " << width);
      const I64 height = 64;
      Bands<float> d(width, height, width + 3);
      d.Random(rng, std::uniform_real_distribution<float>(-60.0f, 60.0f));
      Output<float> m(width, height, width, 0.0f);
      Output<float> a(width, height, width, 0.0f);
      Output<float> mv(width, height, width + 1, 0.0f);
      Output<float> av(width, height, width + 1, 0.0f);
      Scalar(d, &m, &a, kColourGradientBoth);
      VectorFloat(d, &mv, &av);
      for (I64 row = 0; row < height; ++row) {
        for (I64 c = 0; c < width; ++c) {
          ASSERT_NEAR(mv.At(c, row), m.At(c, row), 5e-7 * std::max(1.0f, m.At(c, row)));
          if (std::fabs(d.Gxy(c, row)) >= 0.0001f) {
            ASSERT_LE(OrientationDistance(av.At(c, row), a.At(c, row)), 0.7);
          }
        }
      }

      Bands<std::int16_t> d16(width, height, width + 5);
      d16.Random(rng, std::uniform_int_distribution<int>(-300, 300));
      Bands<float> widened(width, height, width);
      for (I64 row = 0; row < height; ++row) {
        for (I64 c = 0; c < width; ++c) {
          for (int k = 0; k < 6; ++k) widened.band[k][row * width + c] = d16.band[k][row * d16.pitch + c];
        }
      }
      Scalar(widened, &m, &a, kColourGradientBoth);
      Output<std::int16_t> m16(width, height, width + 2, 0);
      Output<std::uint8_t> a16(width, height, width + 9, 0);
      VectorS16(d16, &m16, &a16);
      for (I64 row = 0; row < height; ++row) {
        for (I64 c = 0; c < width; ++c) {
          ASSERT_LE(std::fabs(m16.At(c, row) - std::nearbyint(m.At(c, row))), 1.0);
          ASSERT_LE(OrientationDistance(a16.At(c, row), std::round(a.At(c, row))), 1.0);
        }
      }
    }
  }
}

TEST_F(ColourGradientTest, FloatVectorKernelGivesTheSameResultAtAnyAlignment) {
  std::mt19937 rng(4);
  Bands<float> aligned(23, 9, 24);
  aligned.Random(rng, std::uniform_real_distribution<float>(-100.0f, 100.0f));
  Output<float> m(23, 9, 24, 0.0f);
  Output<float> a(23, 9, 24, 0.0f);
  VectorFloat(aligned, &m, &a);
  // Band starts off 16 bytes, and a pitch that moves the later rows off 16 bytes.
  for (const auto& [pitch, misalign] : {std::pair<I64, I64>{24, 1}, std::pair<I64, I64>{25, 0}}) {
    SCOPED_TRACE(pitch);
    Bands<float> other(23, 9, pitch, misalign);
    for (I64 row = 0; row < 9; ++row) {
      for (I64 c = 0; c < 23; ++c) {
        for (int k = 0; k < 6; ++k) other.band[k][row * pitch + c] = aligned.band[k][row * 24 + c];
      }
    }
    Output<float> mo(23, 9, pitch, 0.0f);
    Output<float> ao(23, 9, pitch, 0.0f);
    VectorFloat(other, &mo, &ao);
    for (I64 row = 0; row < 9; ++row) {
      for (I64 c = 0; c < 23; ++c) {
        EXPECT_EQ(mo.At(c, row), m.At(c, row));
        EXPECT_EQ(ao.At(c, row), a.At(c, row));
      }
    }
  }
}

// ---- Floating-point guard ----------------------------------------------------------------------

class MxcsrState {
 public:
  MxcsrState() : m_saved(_mm_getcsr()) {}
  ~MxcsrState() { _mm_setcsr(m_saved); }

 private:
  std::uint32_t m_saved;
};

TEST(ColourGradientGuardTest, MasksEverythingAndGivesTheMasksBack) {
  const MxcsrState restore;
  // Divide by zero and overflow unmasked, round towards zero, precision flag already raised.
  const std::uint32_t before = (0x1F80u & ~0x0200u & ~0x0400u) | 0x6000u | 0x20u;
  _mm_setcsr(before);
  std::uint32_t inside = 0;
  {
    const CMxcsrGuard guard;
    inside = _mm_getcsr();
    _mm_setcsr(inside | 0x3Fu);  // every status flag raised inside
  }
  const std::uint32_t after = _mm_getcsr();
  _mm_setcsr(0x1F80u);
  EXPECT_EQ(inside, before | 0x1F80u);
  // Invalid operation and divide by zero cleared; the other flags stay; masks and rounding back.
  EXPECT_EQ(after, before | 0x3Au);
}

// ---- The gradient operator's magnitude and angle step ------------------------------------------

zor::ZorId MakeImage(I64 bands, I64 type, I64 width, I64 height) {
  const zor::ZorId image = zor::AllocateBandBuffer(zor::kDefaultSystem, bands, width, height, type, zor::kAttributeImage);
  EXPECT_NE(image, 0);
  return image;
}

// A derivative image with value v in every sample of every band.
zor::ZorId MakeDerivative(I64 bands, I64 type, I64 width, I64 height, double v) {
  const zor::ZorId image = MakeImage(bands, type, width, height);
  zor::FillBuffer(image, v);
  return image;
}

template <typename T>
std::vector<T> Read(zor::ZorId image) {
  std::vector<T> samples(zor::BufferDataSize(image) / sizeof(T));
  EXPECT_TRUE(zor::GetBuffer(image, samples.data(), samples.size() * sizeof(T)));
  return samples;
}

class ColourGradientOperatorTest : public ColourGradientTest {
 protected:
  void SetUp() override {
    ColourGradientTest::SetUp();
    UseSse2(false);
  }
  static void UseSse2(bool on) { zor::testing::ForceSystemAnswer(zor::kSystemHasSse2, on ? zor::kEnable : zor::kDisable); }
};

// One-band derivatives, or a three-band magnitude output: only the host's gradient operation, the
// magnitude as 16 sqrt(lambda) (control word 0x38001) or lambda / 128 (0x39001).
TEST_F(ColourGradientOperatorTest, HostGradientServesOneBandDerivativesAndThreeBandOutputs) {
  struct Case {
    I64 derivativeBands;
    I64 outputBands;
  };
  for (const Case& k : {Case{1, 1}, Case{3, 3}}) {
    for (const std::uint32_t option : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << k.derivativeBands << " bands, option " << option);
      UseSse2(true);
      op.SetOptionWord(option);
      const zor::ZorId dx = MakeDerivative(k.derivativeBands, zor::kTypeFloat32, 8, 8, 3.0);
      const zor::ZorId dy = MakeDerivative(k.derivativeBands, zor::kTypeFloat32, 8, 8, 4.0);
      const zor::ZorId magnitude = MakeImage(k.outputBands, zor::kTypeFloat32, 8, 8);
      zor::testing::ResetCallCounts();
      EXPECT_TRUE(op.ComputeMagnitudeAngle(dx, dy, magnitude, 0));
      EXPECT_EQ(zor::testing::CallCount(Library::Zorim, 358), 1u);
      EXPECT_EQ(zor::testing::CallCount(926), 0u);
      EXPECT_EQ(zor::testing::CallCount(109), 0u);
      EXPECT_EQ(zor::testing::CallCount(276), 0u);  // the processor flags are not even refreshed
      // Per band: gxx 9, gyy 16, gxy 12, lambda 25.
      const float expected = option == 0 ? 80.0f : 25.0f / 128.0f;
      EXPECT_EQ(Read<float>(magnitude), std::vector<float>(static_cast<std::size_t>(64 * k.outputBands), expected));
      for (const zor::ZorId id : {dx, dy, magnitude}) zor::FreeBuffer(id);
    }
  }
}

// Three-band float derivatives into one-band outputs: six band children, freed again, the scalar
// kernel without the SSE2 flag or below 4 x 4 pixels (all-zero derivatives: code 128), the 128-bit
// kernel with it (code 0).
TEST_F(ColourGradientOperatorTest, ThreeBandFloatDerivativesUseTheStructureTensor) {
  struct Case {
    bool sse2;
    I64 width;
    I64 height;
    float zeroCode;
  };
  for (const Case& k : {Case{false, 8, 8, 128.0f}, Case{true, 8, 8, 0.0f}, Case{true, 5, 3, 128.0f}}) {
    SCOPED_TRACE(testing::Message() << k.sse2 << " " << k.width << " x " << k.height);
    UseSse2(k.sse2);
    const zor::ZorId dx = MakeDerivative(3, zor::kTypeFloat32, k.width, k.height, 0.0);
    const zor::ZorId dy = MakeDerivative(3, zor::kTypeFloat32, k.width, k.height, 0.0);
    const zor::ZorId magnitude = MakeDerivative(1, zor::kTypeFloat32, k.width, k.height, -1.0);
    const zor::ZorId angle = MakeDerivative(1, zor::kTypeFloat32, k.width, k.height, -1.0);
    const long live = zor::LiveBufferCount();
    zor::testing::ResetCallCounts();
    EXPECT_TRUE(op.ComputeMagnitudeAngle(dx, dy, magnitude, angle));
    EXPECT_EQ(zor::testing::CallCount(Library::Zorim, 358), 0u);
    EXPECT_EQ(zor::testing::CallCount(926), 6u);
    EXPECT_EQ(zor::testing::CallCount(109), 0u);
    EXPECT_EQ(zor::LiveBufferCount(), live);
    const auto size = static_cast<std::size_t>(k.width * k.height);
    EXPECT_EQ(Read<float>(magnitude), std::vector<float>(size, 0.0f));
    EXPECT_EQ(Read<float>(angle), std::vector<float>(size, k.zeroCode));
    for (const zor::ZorId id : {dx, dy, magnitude, angle}) zor::FreeBuffer(id);
  }
}

// Three-band signed 16-bit derivatives: the 128-bit kernel writes a 16-bit magnitude and an 8-bit
// angle directly; without the SSE2 flag, or into outputs of other types, the scalar kernel runs on
// eight float images and the host's copy converts (saturating an 8-bit magnitude).
TEST_F(ColourGradientOperatorTest, ThreeBandS16DerivativesDirectOrThroughFloatImages) {
  struct Case {
    bool sse2;
    I64 magnitudeType;
    std::uint64_t workImages;
    std::uint16_t magnitude;  // of x = 30, y = 40 in all bands: 16 sqrt(7500) = 1385.6
  };
  for (const Case& k : {Case{true, zor::kTypeUnsigned16, 0, 1386}, Case{false, zor::kTypeUnsigned16, 8, 1386},
                        Case{true, zor::kTypeUnsigned8, 8, 255}}) {
    SCOPED_TRACE(testing::Message() << k.sse2 << " " << k.magnitudeType);
    UseSse2(k.sse2);
    const zor::ZorId dx = MakeDerivative(3, zor::kTypeSigned16, 9, 6, 30.0);
    const zor::ZorId dy = MakeDerivative(3, zor::kTypeSigned16, 9, 6, 40.0);
    const zor::ZorId magnitude = MakeImage(1, k.magnitudeType, 9, 6);
    const zor::ZorId angle = MakeImage(1, zor::kTypeUnsigned8, 9, 6);
    const long live = zor::LiveBufferCount();
    zor::testing::ResetCallCounts();
    EXPECT_TRUE(op.ComputeMagnitudeAngle(dx, dy, magnitude, angle));
    EXPECT_EQ(zor::testing::CallCount(109), k.workImages);
    EXPECT_EQ(zor::testing::CallCount(116), k.workImages);  // six bands in, two results out
    EXPECT_EQ(zor::LiveBufferCount(), live);
    if (k.magnitudeType == zor::kTypeUnsigned8) {
      EXPECT_EQ(Read<std::uint8_t>(magnitude), std::vector<std::uint8_t>(54, 255));
    } else {
      EXPECT_EQ(Read<std::uint16_t>(magnitude), std::vector<std::uint16_t>(54, k.magnitude));
    }
    EXPECT_EQ(Read<std::uint8_t>(angle), std::vector<std::uint8_t>(54, 90));
    for (const zor::ZorId id : {dx, dy, magnitude, angle}) zor::FreeBuffer(id);
  }
}

TEST_F(ColourGradientOperatorTest, ImagesThatDoNotFitAreRefusedUntouched) {
  UseSse2(true);
  const zor::ZorId dx = MakeDerivative(3, zor::kTypeFloat32, 8, 8, 3.0);
  const zor::ZorId dy = MakeDerivative(3, zor::kTypeFloat32, 8, 8, 4.0);
  const zor::ZorId narrowY = MakeDerivative(3, zor::kTypeFloat32, 7, 8, 4.0);
  const zor::ZorId s16Y = MakeDerivative(3, zor::kTypeSigned16, 8, 8, 4.0);
  const zor::ZorId small = MakeDerivative(1, zor::kTypeFloat32, 8, 7, -1.0);
  const zor::ZorId magnitude = MakeDerivative(1, zor::kTypeFloat32, 8, 8, -1.0);
  EXPECT_FALSE(op.ComputeMagnitudeAngle(0, dy, magnitude, 0));
  EXPECT_FALSE(op.ComputeMagnitudeAngle(dx, narrowY, magnitude, 0));
  EXPECT_FALSE(op.ComputeMagnitudeAngle(dx, s16Y, magnitude, 0));
  EXPECT_FALSE(op.ComputeMagnitudeAngle(dx, dy, magnitude, small));
  EXPECT_EQ(Read<float>(magnitude), std::vector<float>(64, -1.0f));
  for (const zor::ZorId id : {dx, dy, narrowY, s16Y, small, magnitude}) zor::FreeBuffer(id);
}

// MXCSR is the same before and after the 128-bit drivers, also when they raise the invalid
// operation flag (all-zero derivatives) and with exceptions unmasked by the caller.
TEST_F(ColourGradientOperatorTest, ControlRegisterIsTheSameAfterTheVectorDrivers) {
  UseSse2(true);
  const MxcsrState restore;
  for (const I64 type : {zor::kTypeFloat32, zor::kTypeSigned16}) {
    for (const double x : {0.0, 3.0}) {
      SCOPED_TRACE(testing::Message() << type << " " << x);
      const zor::ZorId dx = MakeDerivative(3, type, 8, 8, x);
      const zor::ZorId dy = MakeDerivative(3, type, 8, 8, 4.0 * x / 3.0);
      const I64 outputType = type == zor::kTypeFloat32 ? zor::kTypeFloat32 : zor::kTypeUnsigned8;
      const zor::ZorId angle = MakeImage(1, outputType, 8, 8);
      // Invalid operation unmasked, the precision flag already raised.
      const std::uint32_t before = (0x1F80u & ~0x0080u) | 0x20u;
      _mm_setcsr(before);
      const bool done = op.ComputeMagnitudeAngle(dx, dy, 0, angle);
      const std::uint32_t after = _mm_getcsr();
      _mm_setcsr(0x1F80u);
      EXPECT_TRUE(done);
      EXPECT_EQ(after, before);
      for (const zor::ZorId id : {dx, dy, angle}) zor::FreeBuffer(id);
    }
  }
}

// A grey image in three bands through the recursive gradient filter: the tensor of three equal
// bands is three times that of one band, so the magnitude grows by sqrt(3) and the orientation is
// the one-band orientation of the host's gradient (within the polynomial's 0.7 with SSE2).
TEST_F(ColourGradientOperatorTest, GreySourceInThreeBandsThroughTheGradientFilter) {
  const I64 w = 24;
  const I64 h = 20;
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(w * h));
  for (I64 y = 0; y < h; ++y) {
    for (I64 x = 0; x < w; ++x) grey[static_cast<std::size_t>(y * w + x)] = 2 * x + 3 * y > 50 ? 200 : 40;
  }
  const zor::ZorId single = MakeImage(1, zor::kTypeUnsigned8, w, h);
  const zor::ZorId colour = MakeImage(3, zor::kTypeUnsigned8, w, h);
  std::vector<std::uint8_t> three;
  for (int k = 0; k < 3; ++k) three.insert(three.end(), grey.begin(), grey.end());
  ASSERT_TRUE(zor::PutBuffer(single, grey.data(), grey.size()));
  ASSERT_TRUE(zor::PutBuffer(colour, three.data(), three.size()));
  for (const bool sse2 : {false, true}) {
    SCOPED_TRACE(sse2);
    UseSse2(sse2);
    const zor::ZorId m1 = MakeImage(1, zor::kTypeFloat32, w, h);
    const zor::ZorId a1 = MakeImage(1, zor::kTypeFloat32, w, h);
    const zor::ZorId m3 = MakeImage(1, zor::kTypeFloat32, w, h);
    const zor::ZorId a3 = MakeImage(1, zor::kTypeFloat32, w, h);
    CRecursiveGradientFilter filter(zor::kDefaultSystem, 50, -1);
    filter.SetBorderMode(0);  // no border clearing
    const long live = zor::LiveBufferCount();
    ASSERT_TRUE(filter.ComputeGradient(single, 0, 0, m1, a1, nullptr, 0));
    zor::testing::ResetCallCounts();
    ASSERT_TRUE(filter.ComputeGradient(colour, 0, 0, m3, a3, nullptr, 0));
    EXPECT_EQ(zor::testing::CallCount(Library::Zorim, 358), 0u);
    EXPECT_EQ(zor::LiveBufferCount(), live);
    const auto mag1 = Read<float>(m1);
    const auto mag3 = Read<float>(m3);
    const auto ang1 = Read<float>(a1);
    const auto ang3 = Read<float>(a3);
    int strong = 0;
    for (std::size_t k = 0; k < mag1.size(); ++k) {
      if (mag1[k] < 16.0f) continue;
      ++strong;
      EXPECT_NEAR(mag3[k] / mag1[k], std::sqrt(3.0), 1e-5) << k;
      EXPECT_LE(OrientationDistance(ang3[k], ang1[k]), sse2 ? 0.7 : 1e-3) << k;
    }
    EXPECT_GT(strong, 40);
    for (const zor::ZorId id : {m1, a1, m3, a3}) zor::FreeBuffer(id);
  }
  zor::FreeBuffer(single);
  zor::FreeBuffer(colour);
}

// ---- Bands -------------------------------------------------------------------------------------

class ColourGradientParallelBandTest : public ColourGradientTest {};

TEST_F(ColourGradientParallelBandTest, BandsGiveTheSingleBandResult) {
  std::mt19937 rng(9);
  Bands<float> d(37, 50, 40);
  d.Random(rng, std::uniform_real_distribution<float>(-80.0f, 80.0f));
  Bands<std::int16_t> d16(37, 50, 40);
  d16.Random(rng, std::uniform_int_distribution<int>(-500, 500));
  // 37 x 50 is not above the minimum side of 64: one band on the calling thread.
  Output<float> m(37, 50, 37, 0.0f);
  Output<float> a(37, 50, 37, 0.0f);
  VectorFloat(d, &m, &a);
  Output<std::int16_t> m16(37, 50, 37, 0);
  Output<std::uint8_t> a16(37, 50, 37, 0);
  VectorS16(d16, &m16, &a16);
  EXPECT_EQ(zor::testing::CallCount(Library::ZorMP, 210), 0u);

  zor::mp::ColourGradientMinimumSide = 8;
  zor::testing::SetWorkerCount(4);
  for (const zor::ZorInt64 cap : {1, 2, 3}) {
    SCOPED_TRACE(cap);
    zor::testing::CapPartsGranted(cap);
    zor::testing::ResetCallCounts();
    Output<float> mb(37, 50, 37, 0.0f);
    Output<float> ab(37, 50, 37, 0.0f);
    VectorFloat(d, &mb, &ab);
    Output<std::int16_t> m16b(37, 50, 37, 0);
    Output<std::uint8_t> a16b(37, 50, 37, 0);
    VectorS16(d16, &m16b, &a16b);
    EXPECT_EQ(mb.samples, m.samples);
    EXPECT_EQ(ab.samples, a.samples);
    EXPECT_EQ(m16b.samples, m16.samples);
    EXPECT_EQ(a16b.samples, a16.samples);
    EXPECT_EQ(zor::testing::CallCount(Library::ZorMP, 216), 2u);  // 50 / 16 = 3 parts asked, each call
    EXPECT_EQ(zor::testing::CallCount(Library::ZorMP, 223), 2u);
  }

  // A refusal of the host keeps the work on the calling thread.
  zor::testing::ForceTaskRefusal(1);
  zor::testing::ResetCallCounts();
  Output<float> mr(37, 50, 37, 0.0f);
  VectorFloat(d, &mr, nullptr);
  EXPECT_EQ(mr.samples, m.samples);
  EXPECT_EQ(zor::testing::CallCount(Library::ZorMP, 216), 0u);
}

}  // namespace
