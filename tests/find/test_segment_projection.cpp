// The projection kernels of the segment matcher: the SSE2 and AVX2 forms against their scalar twins,
// against each other and against the fixed-point form.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "find/segment_projection.h"
#include "support/code_paths.h"

namespace {

using namespace segment_projection;

// Compares several implementations of one projection, which turns target end points into grid
// coordinates in eighths of a pixel. Random end points are stored both as integers and as floats
// with equal values, a frame yields coefficients for either kind, and every kernel writes into a
// prefilled output. A vector kernel must equal its scalar twin in every element, including those
// it leaves alone. Different arithmetic may differ by one unit, except on inputs chosen to be
// exact. The last tests fix the handling of excluded segments and of values that do not fit 32
// bits.
struct Targets {
  std::vector<std::int64_t> fixed[4];  // x1, y1, x2, y2 times 8, truncated
  std::vector<float> floats[4];
  std::vector<std::uint8_t> excluded;
  std::int64_t Count() const { return static_cast<std::int64_t>(excluded.size()); }
  CEndPoints<std::int64_t> Fixed() const {
    return {fixed[0].data(), fixed[1].data(), fixed[2].data(), fixed[3].data()};
  }
  CEndPoints<float> Floats() const { return {floats[0].data(), floats[1].data(), floats[2].data(), floats[3].data()}; }
};

// The fill value marks elements a kernel did not write. Get hands out pointers into the vectors,
// so the Output has to live until the kernel returns.
struct Output {
  explicit Output(std::int64_t n, std::int64_t fill = -77) {
    for (auto& v : values) v.assign(static_cast<std::size_t>(n), fill);
  }
  std::vector<std::int64_t> values[4];
  CProjected Get() { return {values[0].data(), values[1].data(), values[2].data(), values[3].data()}; }
};

// Coordinates in eighths (so that the float and fixed tables agree), a few excluded.
Targets RandomTargets(std::int64_t n, std::uint32_t seed, double range, bool wholePixels = false) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> coordinate(0.0, range);
  Targets t;
  for (std::int64_t i = 0; i < n; ++i) {
    for (int c = 0; c < 4; ++c) {
      // Both branches give eighths: whole pixels are floored before the factor of 8, the others
      // after it. Values this small convert to float without loss.
      const double eighths = wholePixels ? 8.0 * std::floor(coordinate(random)) : std::floor(coordinate(random) * 8.0);
      t.fixed[c].push_back(static_cast<std::int64_t>(eighths));
      t.floats[c].push_back(static_cast<float>(eighths));
    }
    t.excluded.push_back(random() % 7 == 0 ? 1 : 0);
  }
  return t;
}

// The single-precision and fixed-point coefficients of one frame and grid mapping.
struct Frame {
  double ux, uy, c1, c2, su, sv, ou, ov;
  CFloatCoefficients Float() const {
    // The end points are already in eighths, so only the constant terms take the factor of 8 here.
    return {static_cast<float>(su * ux), static_cast<float>(su * uy), static_cast<float>(8.0 * (su * c1 + ou)),
            static_cast<float>(-sv * uy), static_cast<float>(sv * ux), static_cast<float>(8.0 * (sv * c2 + ov))};
  }
  CFixedCoefficients Fixed(std::int32_t shift) const {
    const double f = std::ldexp(1.0, shift);
    // The casts truncate toward zero. With a shift of 16 a coefficient of 0.25 becomes exactly
    // 16384, while a general one loses less than 1/65536. The constant terms stay in pixels,
    // unlike the float ones, so the two sets are not interchangeable.
    return {static_cast<std::int64_t>(su * ux * f),        static_cast<std::int64_t>(su * uy * f),
            static_cast<std::int64_t>((su * c1 + ou) * f), static_cast<std::int64_t>(-sv * uy * f),
            static_cast<std::int64_t>(sv * ux * f),        static_cast<std::int64_t>((sv * c2 + ov) * f),
            shift};
  }
};

Frame RandomFrame(std::mt19937& random) {
  std::uniform_real_distribution<double> angle(-3.14159, 3.14159);
  std::uniform_real_distribution<double> offset(-500.0, 500.0);
  std::uniform_real_distribution<double> scale(0.2, 0.6);
  const double a = angle(random);
  return {std::cos(a), std::sin(a), offset(random), offset(random), scale(random), scale(random), 300.0, 300.0};
}

void ExpectWithin(const Output& a, const Output& b, const std::vector<std::uint8_t>& excluded, std::int64_t unit,
                  const char* what) {
  for (int c = 0; c < 4; ++c) {
    for (std::size_t i = 0; i < excluded.size(); ++i) {
      // Kernels differ in what they leave at excluded positions, since the fused ones write whole
      // blocks, so only included elements can be compared across forms.
      if (excluded[i] != 0) continue;
      ASSERT_LE(std::llabs(a.values[c][i] - b.values[c][i]), unit) << what << " array " << c << " element " << i;
    }
  }
}

bool RunsFusedAvx2() {
  __builtin_cpu_init();
  return zkeltest::ProcessorRuns(CCodePath::kAvx2) && __builtin_cpu_supports("fma");
}

TEST(SegmentProjection, Sse2MatchesItsTwinExactly) {
  ZKEL_SKIP_UNLESS_PROCESSOR_RUNS(CCodePath::kSse2);
  std::mt19937 random(5);
  // SSE2 handles four floats at a time, so the lengths cover no input, a tail alone, one full
  // block, and blocks followed by a tail.
  for (const std::int64_t n : {0, 1, 3, 4, 7, 33, 2000}) {
    const Targets t = RandomTargets(n, static_cast<std::uint32_t>(n) + 1, 2000.0);
    const CFloatCoefficients k = RandomFrame(random).Float();
    Output twin(n);
    Output sse2(n);
    ProjectFloatScalar(t.Floats(), t.excluded.data(), n, k, twin.Get());
    ProjectFloatSse2(t.Floats(), t.excluded.data(), n, k, sse2.Get());
    for (int c = 0; c < 4; ++c) EXPECT_EQ(twin.values[c], sse2.values[c]) << n;  // excluded ones untouched too
  }
}

TEST(SegmentProjection, Avx2MatchesItsTwinAndTheSse2FormWithinOneUnit) {
  if (!RunsFusedAvx2()) GTEST_SKIP() << "the processor has no AVX2 with FMA";
  std::mt19937 random(9);
  // With eight floats to a block, 5 is a tail alone, 8 and 64 have no tail, and 9 and 17 leave a
  // single element over.
  for (const std::int64_t n : {0, 5, 8, 9, 17, 64, 2000}) {
    const Targets t = RandomTargets(n, static_cast<std::uint32_t>(n) + 11, 2000.0);
    const CFloatCoefficients k = RandomFrame(random).Float();
    Output twin(n);
    Output avx2(n);
    Output sse2(n);
    ProjectFusedScalar(t.Floats(), t.excluded.data(), n, k, twin.Get());
    ProjectFusedAvx2(t.Floats(), t.excluded.data(), n, k, avx2.Get());
    // The scalar twin stands in for the SSE2 kernel, which the test above holds equal to it, so
    // this comparison needs no SSE2 run.
    ProjectFloatScalar(t.Floats(), t.excluded.data(), n, k, sse2.Get());
    for (int c = 0; c < 4; ++c) EXPECT_EQ(twin.values[c], avx2.values[c]) << n;
    // A fused multiply-add rounds once where separate operations round twice, so a result close to
    // a half can end on the neighbouring integer.
    ExpectWithin(avx2, sse2, t.excluded, 1, "fused against unfused");
  }
}

TEST(SegmentProjection, FloatFormsAgreeWithTheFixedFormWithinTheLastUnit) {
  std::mt19937 random(21);
  // Coordinates below 256 pixels: the shift stays at 16 and the truncated coefficients lose less
  // than one unit.
  const Targets t = RandomTargets(2000, 3, 250.0);
  for (int round = 0; round < 20; ++round) {
    const Frame frame = RandomFrame(random);
    Output fixed(t.Count());
    Output rounded(t.Count());
    // Coordinates stay below 2000 eighths, so two coefficients each short by less than 1/65536
    // shift a result by about 0.06 at most. That can still tip the final rounding, hence the
    // tolerance of one unit.
    ProjectFixed(t.Fixed(), t.excluded.data(), t.Count(), frame.Fixed(16), fixed.Get());
    ProjectFloatScalar(t.Floats(), t.excluded.data(), t.Count(), frame.Float(), rounded.Get());
    ExpectWithin(fixed, rounded, t.excluded, 1, "fixed against rounded");
  }
}

TEST(SegmentProjection, ExactInputsGiveEqualResultsInEveryForm) {
  // Axis-parallel frames, dyadic scales of at least 1/8, whole-pixel coordinates (in eighths) and
  // offsets: every result is an exact integer.
  const Targets t = RandomTargets(203, 77, 1000.0, true);
  // In the first frame x = 100 pixels is 800 eighths, times 0.5 is 400, plus 8 * (0.5 * -12 + 16)
  // = 80 gives 480. Even at the smallest scale, 1/8, a whole pixel still maps to a whole unit.
  const Frame frames[] = {{1.0, 0.0, -12.0, 40.0, 0.5, 0.25, 16.0, 8.0}, {0.0, 1.0, 8.0, -4.0, 0.25, 0.5, 2.0, 64.0},
                          {-1.0, 0.0, 256.0, 2.0, 0.125, 0.125, 0.0, 0.0}};
  for (const Frame& frame : frames) {
    Output fixed(t.Count());
    Output scalar(t.Count());
    ProjectFixed(t.Fixed(), t.excluded.data(), t.Count(), frame.Fixed(16), fixed.Get());
    ProjectFloatScalar(t.Floats(), t.excluded.data(), t.Count(), frame.Float(), scalar.Get());
    ExpectWithin(fixed, scalar, t.excluded, 0, "fixed against float");
    // A plain condition instead of a test skip, so the scalar comparison still counts on
    // processors without the vector forms.
    if (zkeltest::ProcessorRuns(CCodePath::kSse2)) {
      Output sse2(t.Count());
      ProjectFloatSse2(t.Floats(), t.excluded.data(), t.Count(), frame.Float(), sse2.Get());
      ExpectWithin(fixed, sse2, t.excluded, 0, "fixed against SSE2");
    }
    if (RunsFusedAvx2()) {
      Output avx2(t.Count());
      ProjectFusedAvx2(t.Floats(), t.excluded.data(), t.Count(), frame.Float(), avx2.Get());
      ExpectWithin(fixed, avx2, t.excluded, 0, "fixed against AVX2");
    }
  }
}

TEST(SegmentProjection, Avx2WritesBlocksWithAnIncludedSegmentWhole) {
  if (!RunsFusedAvx2()) GTEST_SKIP() << "the processor has no AVX2 with FMA";
  Targets t = RandomTargets(19, 4, 100.0);
  // Block 0: one excluded; block 1: all excluded; the tail of three: one excluded.
  for (std::int64_t i = 0; i < 19; ++i) t.excluded[static_cast<std::size_t>(i)] = (i == 2 || (i >= 8 && i < 16) || i == 17) ? 1 : 0;
  const Frame frame{1.0, 0.0, 0.0, 0.0, 0.5, 0.5, 4.0, 4.0};
  // The scalar twin has to reproduce the block behaviour as well, otherwise the exact comparison
  // of kernel and twin would fail at excluded elements.
  for (auto project : {&ProjectFusedAvx2, &ProjectFusedScalar}) {
    Output out(19);
    project(t.Floats(), t.excluded.data(), 19, frame.Float(), out.Get());
    // The coordinates are not negative and the offset adds 8 * 4 = 32, so a written value is at
    // least 32 and cannot be mistaken for the fill.
    EXPECT_NE(out.values[0][2], -77) << "written with its block";
    for (std::int64_t i = 8; i < 16; ++i) EXPECT_EQ(out.values[0][static_cast<std::size_t>(i)], -77) << "skipped block";
    // Nineteen elements make two blocks of eight and a tail of 16 to 18, where exclusion is
    // decided per element.
    EXPECT_EQ(out.values[3][17], -77) << "tail: skipped one by one";
    EXPECT_NE(out.values[3][18], -77);
  }
}

TEST(SegmentProjection, OutOfRangeValuesBecomeTheLowestValue) {
  EXPECT_EQ(RoundToInt32(3.5f), 4);
  EXPECT_EQ(RoundToInt32(2.5f), 2) << "to even, as the vector conversion";
  EXPECT_EQ(RoundToInt32(-2.6f), -3);
  // 3.0e9 exceeds the largest 32-bit value, 2147483647. It and NaN both give INT32_MIN, as the
  // vector conversion does, and a plain cast would be undefined for them.
  EXPECT_EQ(RoundToInt32(3.0e9f), INT32_MIN);
  EXPECT_EQ(RoundToInt32(std::nanf("")), INT32_MIN);
}

}  // namespace
