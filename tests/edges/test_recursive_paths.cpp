/*
 * Checks the two-dimensional recursive filter paths that work on zor buffers, and the gains that
 * scale their results. The gain tests are plain arithmetic; the others create images with
 * MakeImage, hand poles, source and destination to a path, fetch the result with Read and free
 * their buffers at the end. Expected values are hand-worked 4 x 4 images, transposes of them, or
 * the output of a float path, which the fixed-point one must match within a small tolerance. Paths
 * that also take a filter object need a work image, and the live buffer count shows whether it was
 * released.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "edges/filters/image_filter_operator.h"
#include "edges/response/recursive_coefficients.h"
#include "edges/recursive/recursive_paths.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/testing.h"

namespace {

// Stands in for a real filter where a path asks for one. The tests use it to switch aligned rows
// on and off; the poles reach the paths as a separate argument.
class CPathOperator : public CImageFilterOperator {
 public:
  CPathOperator() : CImageFilterOperator(zor::kDefaultSystem, 50.0, -1.0) {}
  bool ClassProperty() const override { return true; }
  std::int32_t KindCode() const override { return 3; }
};

// Gives both axes and the maximum the same pole, as a fraction and as a byte. Dividing by 128 is
// exact in float, so the two forms agree: 64 is 0.5 and 32 is 0.25.
CRecursivePoles EqualPoles(std::uint8_t byte) {
  CRecursivePoles p;
  p.poleX = p.poleY = p.poleMax = static_cast<float>(byte / 128.0);
  p.byteX = p.byteY = p.byteMax = byte;
  return p;
}

// T must be the sample type that the type argument names, since the upload is sized by sizeof(T)
// and nothing here compares the two. samples holds w * h values without padding. A failed upload
// is reported, but the id is still returned, and the caller has to free it.
template <typename T>
zor::ZorId MakeImage(std::int64_t w, std::int64_t h, std::int64_t type, const std::vector<T>& samples) {
  const zor::ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, w, h, type, zor::kAttributeImage);
  EXPECT_TRUE(zor::PutBuffer(id, samples.data(), samples.size() * sizeof(T)));
  return id;
}

// The element count is the buffer's data size divided by sizeof(T), so T has to match the type the
// image was created with.
template <typename T>
std::vector<T> Read(zor::ZorId id) {
  std::vector<T> samples(zor::BufferDataSize(id) / sizeof(T));
  EXPECT_TRUE(zor::GetBuffer(id, samples.data(), samples.size() * sizeof(T)));
  return samples;
}

// w and h describe the input; the result is h wide and w high. In a 4 x 4 image the sample at
// index 6, which is column 2 of row 1, moves to 2 * 4 + 1 = 9.
template <typename T>
std::vector<T> Transposed(const std::vector<T>& samples, std::int64_t w, std::int64_t h) {
  std::vector<T> t(samples.size());
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x) t[static_cast<std::size_t>(x * h + y)] = samples[static_cast<std::size_t>(y * w + x)];
  return t;
}

// Rows 0, 0, 255, 255 and a single 255 at row 2, column 2, as 4 x 4 images.
const std::vector<std::uint8_t> kStepRows = {0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
const std::vector<std::uint8_t> kImpulse = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0};

// Fixture for the tests that allocate buffers. The gain tests use plain TEST because they just
// compute numbers.
class RecursivePathsTest : public zkeltest::HostTest {};

TEST(RecursiveGainsTest, GradientScalarAndFloatGains) {
  struct Case {
    float poleMax;
    std::uint8_t byteMax;
    std::int64_t gain;
  };
  // gain / 2^shift is the float gain 4 / pole divided by the factor 128 that the byte derivative
  // carries: 65536 / 2^20 = 1 / 16 = 8 / 128. The fraction sets the gain, not the byte: 2^15 / 0.9
  // = 36408.9 is cut to 36408, while 115 / 128 in place of 0.9 would give 36472.
  for (const Case& c : {Case{0.5f, 64, 65536}, Case{0.25f, 32, 131072}, Case{0.9f, 115, 36408}}) {
    const CFixedScaling s = GradientScalarScaling(c.poleMax, c.byteMax);
    EXPECT_EQ(s.gain, c.gain) << c.poleMax;
    EXPECT_EQ(s.shift, 20u) << c.poleMax;
  }
  // Every pole of the filters has k = 15: the output shift is always 20.
  for (double scale : {1.0, 2.0}) {
    // The two settings add up to 100, so the loop covers both extremes and the balanced pair 50,
    // 50.
    for (int s = 0; s <= 100; ++s) {
      const CRecursivePoles p = CRecursivePoles::ForGradient(s, 100 - s, scale);
      EXPECT_EQ(GradientScalarScaling(p.poleMax, p.byteMax).shift, 20u) << s;
    }
  }
  EXPECT_EQ(GradientFloatGain(0.5f), 8.0f);
  // 0.9 is not exact in float, so the expected value starts from 0.9f, divides in double and
  // rounds once; anything else could differ in the last bit.
  EXPECT_EQ(GradientFloatGain(0.9f), static_cast<float>(4.0 / static_cast<double>(0.9f)));
}

TEST(RecursiveGainsTest, DerivativeScalarAndFloatGains) {
  const CRecursivePoles half = EqualPoles(64);
  // 98304 / 2^21 equals 6 / 128, and 6 is what DerivativeFloatGain gives for the same pole. For
  // mode 2, 49152 / 2^21 equals 3 / 128, in line with DerivativeMixedFloatGain.
  EXPECT_EQ(DerivativeMode0Scaling(half).gain, 98304);
  EXPECT_EQ(DerivativeMode0Scaling(half).shift, 21u);
  EXPECT_EQ(DerivativeMode1Scaling(half).gain, 98304);
  EXPECT_EQ(DerivativeMode1Scaling(half).shift, 21u);
  EXPECT_EQ(DerivativeMode2Scaling(half).gain, 49152);
  EXPECT_EQ(DerivativeMode2Scaling(half).shift, 21u);

  const CRecursivePoles quarter = EqualPoles(32);
  // A gain means nothing without its shift: 81920 / 2^20 here and 163840 / 2^21 for mode 2 are the
  // same factor, 10 / 128.
  EXPECT_EQ(DerivativeMode0Scaling(quarter).gain, 5 * 16384);
  EXPECT_EQ(DerivativeMode0Scaling(quarter).shift, 20u);
  EXPECT_EQ(DerivativeMode2Scaling(quarter).gain, 163840);
  EXPECT_EQ(DerivativeMode2Scaling(quarter).shift, 21u);

  // k0 and k1 are 14 or 15 and k2 is 15 for every pair of pole bytes.
  for (int bx = 17; bx <= 127; bx += 5) {
    for (int by = 17; by <= 127; by += 5) {
      CRecursivePoles q;
      q.byteX = static_cast<std::uint8_t>(bx);
      q.byteY = static_cast<std::uint8_t>(by);
      q.byteMax = static_cast<std::uint8_t>(bx > by ? bx : by);
      q.poleX = static_cast<float>(bx / 128.0);
      q.poleY = static_cast<float>(by / 128.0);
      q.poleMax = static_cast<float>(q.byteMax / 128.0);
      const std::uint32_t s0 = DerivativeMode0Scaling(q).shift;
      const std::uint32_t s1 = DerivativeMode1Scaling(q).shift;
      EXPECT_TRUE(s0 == 20u || s0 == 21u) << bx << ", " << by;
      EXPECT_TRUE(s1 == 20u || s1 == 21u) << bx << ", " << by;
      EXPECT_EQ(DerivativeMode2Scaling(q).shift, 21u) << bx << ", " << by;
    }
  }

  EXPECT_EQ(DerivativeFloatGain(0.5f), 6.0f);
  EXPECT_EQ(DerivativeMixedFloatGain(0.5f), 3.0f);
  // The 0.25 is a constant and not 1 - pole, though the two coincide at 0.75. Pole 0.5 tells them
  // apart: 0.25 / 0.5 * 2 * 3 is the 3 expected above, while 1 - pole would give 6. The quotient
  // is rounded to float before the rest is computed in double, and the comparison for equality
  // depends on that.
  EXPECT_EQ(DerivativeMixedFloatGain(0.75f),
            static_cast<float>(static_cast<double>(static_cast<float>(0.25 / 0.75)) * 2.0 * (1.0 / 0.75 + 1.0)));
}

TEST_F(RecursivePathsTest, GradientScalarPathsOnTheWorkedImages) {
  const CRecursivePoles poles = EqualPoles(64);
  struct Case {
    const std::vector<std::uint8_t>* source;
    std::vector<std::int16_t> x;
  };
  // Each row of the step derives to 255 times 32, 64, 64, 32, smoothing down equal rows changes
  // nothing, and the gain of 1 / 16 gives 510 and 1020. For the impulse the column smoothing
  // weights the rows by 0.09375, 0.1875, 0.375 and 0.25. In the last row 8160 * 0.25 / 16 = 127.5
  // rounds up to 128 and -127.5 rounds up to -127, hence the uneven pair.
  const Case cases[] = {
      {&kStepRows, {510, 1020, 1020, 510, 510, 1020, 1020, 510, 510, 1020, 1020, 510, 510, 1020, 1020, 510}},
      {&kImpulse, {24, 48, 0, -48, 48, 96, 0, -96, 96, 191, 0, -191, 64, 128, 0, -127}},
  };
  for (const Case& c : cases) {
    const zor::ZorId source = MakeImage(4, 4, zor::kTypeUnsigned8, *c.source);
    // 99 occurs in none of the expected results, so a sample the path failed to write shows up.
    const zor::ZorId dx = MakeImage(4, 4, zor::kTypeSigned16, std::vector<std::int16_t>(16, 99));
    const zor::ZorId dy = MakeImage(4, 4, zor::kTypeSigned16, std::vector<std::int16_t>(16, 99));
    EXPECT_TRUE(CRecursiveGradientPaths::DeriveXScalar(poles, source, dx));
    EXPECT_TRUE(CRecursiveGradientPaths::DeriveYScalar(poles, source, dy));
    EXPECT_EQ(Read<std::int16_t>(dx), c.x);
    // The impulse is symmetric: its Y result is the transpose of its X result.
    const std::vector<std::int16_t> y =
        c.source == &kImpulse ? Transposed(c.x, 4, 4) : std::vector<std::int16_t>(16, 0);
    EXPECT_EQ(Read<std::int16_t>(dy), y);

    // The transposed source gives the transposed results.
    const zor::ZorId transposed = MakeImage(4, 4, zor::kTypeUnsigned8, Transposed(*c.source, 4, 4));
    EXPECT_TRUE(CRecursiveGradientPaths::DeriveYScalar(poles, transposed, dy));
    EXPECT_EQ(Read<std::int16_t>(dy), Transposed(c.x, 4, 4));
    for (zor::ZorId id : {source, dx, dy, transposed}) zor::FreeBuffer(id);
  }
}

TEST_F(RecursivePathsTest, GradientFloatPathsGiveTheScaledFilteredDerivative) {
  // These settings give pole 0.5, which the expected values confirm. Next to the step the result
  // is 255 * a * 4 / a = 1020 for any pole a, but the outer samples are 1020 * a, and 510 fixes a
  // at 0.5.
  const CRecursivePoles poles = CRecursivePoles::ForGradient(50, 50, 1.0);
  const std::vector<float> expectedStep = {510, 1020, 1020, 510, 510, 1020, 1020, 510,
                                           510, 1020, 1020, 510, 510, 1020, 1020, 510};
  std::vector<float> stepFloats(kStepRows.begin(), kStepRows.end());
  const zor::ZorId bytes = MakeImage(4, 4, zor::kTypeUnsigned8, kStepRows);
  const zor::ZorId floats = MakeImage(4, 4, zor::kTypeFloat32, stepFloats);
  const zor::ZorId bytesT = MakeImage(4, 4, zor::kTypeUnsigned8, Transposed(kStepRows, 4, 4));
  const zor::ZorId floatsT = MakeImage(4, 4, zor::kTypeFloat32, Transposed(stepFloats, 4, 4));
  const zor::ZorId out = MakeImage(4, 4, zor::kTypeFloat32, std::vector<float>(16, 0.0f));
  // One destination serves all four paths, so each result has to be read before the next path
  // overwrites it.
  EXPECT_TRUE(CRecursiveGradientPaths::DeriveByteToFloatX(poles, bytes, out));
  EXPECT_EQ(Read<float>(out), expectedStep);
  EXPECT_TRUE(CRecursiveGradientPaths::DeriveFloatX(poles, floats, out));
  EXPECT_EQ(Read<float>(out), expectedStep);
  EXPECT_TRUE(CRecursiveGradientPaths::DeriveByteToFloatY(poles, bytesT, out));
  EXPECT_EQ(Read<float>(out), Transposed(expectedStep, 4, 4));
  EXPECT_TRUE(CRecursiveGradientPaths::DeriveFloatY(poles, floatsT, out));
  EXPECT_EQ(Read<float>(out), Transposed(expectedStep, 4, 4));

  // The fixed-point result is the float one rounded, to within one unit.
  const zor::ZorId impulse = MakeImage(4, 4, zor::kTypeUnsigned8, kImpulse);
  const zor::ZorId fixed = MakeImage(4, 4, zor::kTypeSigned16, std::vector<std::int16_t>(16, 0));
  EXPECT_TRUE(CRecursiveGradientPaths::DeriveByteToFloatX(poles, impulse, out));
  EXPECT_TRUE(CRecursiveGradientPaths::DeriveXScalar(poles, impulse, fixed));
  const std::vector<float> f = Read<float>(out);
  const std::vector<std::int16_t> s = Read<std::int16_t>(fixed);
  for (std::size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(s[i], f[i], 1.0) << i;
  for (zor::ZorId id : {bytes, floats, bytesT, floatsT, out, impulse, fixed}) zor::FreeBuffer(id);
}

TEST_F(RecursivePathsTest, DerivativeMixedScalarPathOnTheImpulse) {
  CPathOperator filter;
  const CRecursivePoles poles = EqualPoles(64);
  const zor::ZorId source = MakeImage(4, 4, zor::kTypeUnsigned8, kImpulse);
  const zor::ZorId out = MakeImage(4, 4, zor::kTypeSigned16, std::vector<std::int16_t>(16, 99));
  // Along either axis the derivative of the impulse has the weights 0.125, 0.25, 0, -0.25. With
  // the gain of 3 a sample is 765 times the product of its two weights, floored: 765 / 64 = 11.95
  // gives 11, 765 / 32 = 23.9 gives 23 and its negative -24, 765 / 16 = 47.8 gives 47 and its
  // negative -48.
  const std::vector<std::int16_t> expected = {11, 23, 0, -24, 23, 47, 0, -48, 0, 0, 0, 0, -24, -48, 0, 47};
  for (std::uint8_t aligned : {0, 1}) {
    filter.SetAlignedRows(aligned);
    // The live count and the call counters are taken afresh on each turn, so they cover one run of
    // the path with one row layout.
    const long live = zor::LiveBufferCount();
    zor::testing::ResetCallCounts();
    EXPECT_TRUE(CRecursiveDerivativePaths::DeriveMode2Scalar(filter, poles, source, out));
    EXPECT_EQ(Read<std::int16_t>(out), expected);
    EXPECT_EQ(zor::LiveBufferCount(), live);  // work image (and its parent) freed
    // With aligned rows the path issues call 123 twice instead of once.
    EXPECT_EQ(zor::testing::CallCount(123), aligned ? 2u : 1u);
  }

  // The float mixed derivative gives about the same values.
  const zor::ZorId floatOut = MakeImage(4, 4, zor::kTypeFloat32, std::vector<float>(16, 0.0f));
  EXPECT_TRUE(CRecursiveDerivativePaths::DeriveByteToFloatMode2(filter, poles, source, floatOut));
  const std::vector<float> f = Read<float>(floatOut);
  // The fixed-point values are floored, so they can lie almost a whole unit below the float ones,
  // as 11 does against 11.95.
  for (std::size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(expected[i], f[i], 1.0) << i;
  const zor::ZorId floatSource = MakeImage(4, 4, zor::kTypeFloat32, std::vector<float>(kImpulse.begin(), kImpulse.end()));
  const zor::ZorId floatOut2 = MakeImage(4, 4, zor::kTypeFloat32, std::vector<float>(16, 0.0f));
  EXPECT_TRUE(CRecursiveDerivativePaths::DeriveFloatMode2(filter, poles, floatSource, floatOut2));
  EXPECT_EQ(Read<float>(floatOut2), f);
  for (zor::ZorId id : {source, out, floatOut, floatSource, floatOut2}) zor::FreeBuffer(id);
}

TEST_F(RecursivePathsTest, SecondDerivativePathsAgreeAcrossArithmetic) {
  // A 6 x 5 image with an off-centre bright spot; the scalar paths take it x 128 as signed 16 bits.
  const std::int64_t w = 6, h = 5;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(w * h), 10);
  image[2 * 6 + 3] = 250;
  image[1 * 6 + 3] = 120;
  std::vector<std::int16_t> scaled(image.size());
  // The brightest sample becomes 250 * 128 = 32000, which still fits a signed 16-bit value; even
  // 255 would, at 32640.
  for (std::size_t i = 0; i < image.size(); ++i) scaled[i] = static_cast<std::int16_t>(image[i] * 128);
  const CRecursivePoles poles = CRecursivePoles::ForDerivative(50, 30);
  const zor::ZorId bytes = MakeImage(w, h, zor::kTypeUnsigned8, image);
  const zor::ZorId floats = MakeImage(w, h, zor::kTypeFloat32, std::vector<float>(image.begin(), image.end()));
  const zor::ZorId s16 = MakeImage(w, h, zor::kTypeSigned16, scaled);
  const zor::ZorId fixedOut = MakeImage(w, h, zor::kTypeSigned16, std::vector<std::int16_t>(image.size(), 0));
  const zor::ZorId floatOut = MakeImage(w, h, zor::kTypeFloat32, std::vector<float>(image.size(), 0.0f));
  const zor::ZorId byteOut = MakeImage(w, h, zor::kTypeFloat32, std::vector<float>(image.size(), 0.0f));

  using Fixed = bool (*)(const CRecursivePoles&, zor::ZorId, zor::ZorId);
  // Modes 0 and 1 share one signature and fit into a table. The mode 2 paths also take a filter,
  // so they have a test of their own.
  struct Mode {
    Fixed scalar;
    Fixed floatPath;
    Fixed bytePath;
  };
  const Mode modes[] = {
      {&CRecursiveDerivativePaths::DeriveMode0Scalar, &CRecursiveDerivativePaths::DeriveFloatMode0,
       &CRecursiveDerivativePaths::DeriveByteToFloatMode0},
      {&CRecursiveDerivativePaths::DeriveMode1Scalar, &CRecursiveDerivativePaths::DeriveFloatMode1,
       &CRecursiveDerivativePaths::DeriveByteToFloatMode1},
  };
  for (const Mode& m : modes) {
    // The fixed-point gains divide out the factor 128 in s16, so all three results are in the same
    // units and can be compared directly.
    EXPECT_TRUE(m.scalar(poles, s16, fixedOut));
    EXPECT_TRUE(m.floatPath(poles, floats, floatOut));
    EXPECT_TRUE(m.bytePath(poles, bytes, byteOut));
    const std::vector<float> f = Read<float>(floatOut);
    EXPECT_EQ(Read<float>(byteOut), f);  // 8-bit samples convert exactly
    const std::vector<std::int16_t> s = Read<std::int16_t>(fixedOut);
    double largest = 0.0;
    for (std::size_t i = 0; i < f.size(); ++i) {
      // The tolerance is wider than one unit because rounding inside the recursions comes on top
      // of the rounding of the output.
      EXPECT_NEAR(s[i], f[i], 1.5) << i;
      largest = std::fmax(largest, std::fabs(f[i]));
    }
    EXPECT_GT(largest, 100.0);  // the comparison is not between zeros
  }
  for (zor::ZorId id : {bytes, floats, s16, fixedOut, floatOut, byteOut}) zor::FreeBuffer(id);
}

TEST_F(RecursivePathsTest, ConstantSourcesGiveZeroDerivativesAndThemselvesSmoothed) {
  CPathOperator filter;
  const CRecursivePoles poles = CRecursivePoles::ForDerivative(20, 70);
  const std::vector<std::uint8_t> constant(35, 100);
  const zor::ZorId bytes = MakeImage(7, 5, zor::kTypeUnsigned8, constant);
  const zor::ZorId s16 = MakeImage(7, 5, zor::kTypeSigned16, std::vector<std::int16_t>(35, 100 * 128));
  const zor::ZorId out = MakeImage(7, 5, zor::kTypeSigned16, std::vector<std::int16_t>(35, 99));
  const std::vector<std::int16_t> zeros(35, 0);
  EXPECT_TRUE(CRecursiveGradientPaths::DeriveXScalar(poles, bytes, out));
  EXPECT_EQ(Read<std::int16_t>(out), zeros);
  // Refilled before each path, so the zeros must come from the path under test and cannot be left
  // over from the one before.
  zor::FillBuffer(out, 99);
  EXPECT_TRUE(CRecursiveGradientPaths::DeriveYScalar(poles, bytes, out));
  EXPECT_EQ(Read<std::int16_t>(out), zeros);
  zor::FillBuffer(out, 99);
  EXPECT_TRUE(CRecursiveDerivativePaths::DeriveMode0Scalar(poles, s16, out));
  EXPECT_EQ(Read<std::int16_t>(out), zeros);
  zor::FillBuffer(out, 99);
  EXPECT_TRUE(CRecursiveDerivativePaths::DeriveMode1Scalar(poles, s16, out));
  EXPECT_EQ(Read<std::int16_t>(out), zeros);
  zor::FillBuffer(out, 99);
  EXPECT_TRUE(CRecursiveDerivativePaths::DeriveMode2Scalar(filter, poles, bytes, out));
  EXPECT_EQ(Read<std::int16_t>(out), zeros);

  const zor::ZorId smoothed = MakeImage(7, 5, zor::kTypeUnsigned8, std::vector<std::uint8_t>(35, 0));
  // The 8-bit destination receives the result at the scale of the source, so 100 comes back as
  // 100. The next test gives the same path a 16-bit destination.
  EXPECT_TRUE(CRecursiveSmoothingPaths::SmoothScalar(filter, poles, bytes, smoothed));
  EXPECT_EQ(Read<std::uint8_t>(smoothed), constant);
  const zor::ZorId floatOut = MakeImage(7, 5, zor::kTypeFloat32, std::vector<float>(35, 0.0f));
  EXPECT_TRUE(CRecursiveSmoothingPaths::SmoothByteToFloat(poles, bytes, floatOut));
  // The float recursion adds two rounded products per sample, so a constant comes back close to
  // its value but not necessarily bit for bit.
  for (float v : Read<float>(floatOut)) EXPECT_NEAR(v, 100.0f, 1e-3f);
  const zor::ZorId floats = MakeImage(7, 5, zor::kTypeFloat32, std::vector<float>(35, 100.0f));
  EXPECT_TRUE(CRecursiveSmoothingPaths::SmoothFloat(poles, floats, floatOut));
  for (float v : Read<float>(floatOut)) EXPECT_NEAR(v, 100.0f, 1e-3f);
  for (zor::ZorId id : {bytes, s16, out, smoothed, floatOut, floats}) zor::FreeBuffer(id);
}

TEST_F(RecursivePathsTest, SmoothingUsesTheXPoleAlongRowsAndTheYPoleAlongColumns) {
  CPathOperator filter;
  filter.SetAlignedRows(1);  // 9 wide: a padded parent and its child, both freed
  const CRecursivePoles poles = CRecursivePoles::ForSmoothing(0, 100);  // bytes 17 and 115
  std::vector<std::uint8_t> impulse(81, 0);
  // The spot sits in the centre, with four samples to each side along both axes.
  impulse[4 * 9 + 4] = 255;
  const zor::ZorId source = MakeImage(9, 9, zor::kTypeUnsigned8, impulse);
  const zor::ZorId out = MakeImage(9, 9, zor::kTypeUnsigned16, std::vector<std::uint16_t>(81, 0));
  const long live = zor::LiveBufferCount();
  EXPECT_TRUE(CRecursiveSmoothingPaths::SmoothScalar(filter, poles, source, out));
  EXPECT_EQ(zor::LiveBufferCount(), live);
  const std::vector<std::uint16_t> s = Read<std::uint16_t>(out);
  const auto at = [&](int x, int y) { return s[static_cast<std::size_t>(y * 9 + x)]; };
  // Away from the spot the response falls by roughly the pole per sample: 17 / 128 = 0.13 along a
  // row but 115 / 128 = 0.9 down a column. Swapped poles would turn the comparison below round.
  EXPECT_GT(at(4, 4), 0);
  EXPECT_LT(at(5, 4), at(4, 5));  // narrow along the rows, wide along the columns
  // A symmetric response, up to the rounding of the fixed-point recursions.
  EXPECT_NEAR(at(5, 4), at(3, 4), 1);
  EXPECT_NEAR(at(4, 6), at(4, 2), 1);
  zor::FreeBuffer(source);
  zor::FreeBuffer(out);
}

TEST_F(RecursivePathsTest, RefusedWorkImageLeavesTheDestinationUntouched) {
  CPathOperator filter;
  const CRecursivePoles poles = EqualPoles(64);
  // On a constant source a path that did run would write 200 or 0. Both differ from the 33 in the
  // destinations, so any write is noticed.
  const zor::ZorId bytes = MakeImage(20, 4, zor::kTypeUnsigned8, std::vector<std::uint8_t>(80, 200));
  const zor::ZorId floats = MakeImage(20, 4, zor::kTypeFloat32, std::vector<float>(80, 200.0f));
  const zor::ZorId intOut = MakeImage(20, 4, zor::kTypeSigned16, std::vector<std::int16_t>(80, 33));
  const zor::ZorId floatOut = MakeImage(20, 4, zor::kTypeFloat32, std::vector<float>(80, 33.0f));
  const zor::ZorId byteOut = MakeImage(20, 4, zor::kTypeUnsigned8, std::vector<std::uint8_t>(80, 33));
  for (std::uint8_t aligned : {0, 1}) {
    filter.SetAlignedRows(aligned);
    const long live = zor::LiveBufferCount();
    // Armed again before each call, since it refuses a single allocation. The images are created
    // before the loop so that the refusal hits the work image of the path.
    zor::testing::FailNextAllocation();
    EXPECT_FALSE(CRecursiveSmoothingPaths::SmoothScalar(filter, poles, bytes, byteOut));
    zor::testing::FailNextAllocation();
    EXPECT_FALSE(CRecursiveDerivativePaths::DeriveMode2Scalar(filter, poles, bytes, intOut));
    zor::testing::FailNextAllocation();
    EXPECT_FALSE(CRecursiveDerivativePaths::DeriveFloatMode2(filter, poles, floats, floatOut));
    zor::testing::FailNextAllocation();
    EXPECT_FALSE(CRecursiveDerivativePaths::DeriveByteToFloatMode2(filter, poles, bytes, floatOut));
    // A refused path must not leave a buffer behind, with either row layout.
    EXPECT_EQ(zor::LiveBufferCount(), live);
    EXPECT_EQ(Read<std::uint8_t>(byteOut), std::vector<std::uint8_t>(80, 33));
    EXPECT_EQ(Read<std::int16_t>(intOut), std::vector<std::int16_t>(80, 33));
    EXPECT_EQ(Read<float>(floatOut), std::vector<float>(80, 33.0f));
  }
  for (zor::ZorId id : {bytes, floats, intOut, floatOut, byteOut}) zor::FreeBuffer(id);
}

}  // namespace
