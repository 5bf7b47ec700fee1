// The SSE2 and AVX2 kernels of the general edge-point extraction, against each other and against
// the scalar form.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "edge_point_images.h"
#include "support/code_paths.h"
#include "edges/points/edge_band_driver.h"
#include "edges/points/edge_point_tables.h"
#include "edges/points/edge_points_general_simd.h"

namespace {

using edgetest::EdgeImages;
using edgetest::EdgeTest;
using edgetest::Pixels;

using Form = CCodePath;

// Runs one form of the extraction with a fresh extractor, so no extractor state carries over
// between calls. All three branches pass the same images, thresholds and trailing arguments; the
// scalar form is a member of the extractor, while the vector forms are free functions that take it
// as their first argument. The results land in the images of `im` although it is a const
// reference.
std::int64_t Run(Form form, const EdgeImages& im, CEdgeSeedList& seeds, double low, double high) {
  CEdgePointExtractor extractor;
  switch (form) {
    case Form::kScalar:
      return extractor.ExtractEdgePoints(im.dx, im.dy, &im.magnitude, &im.angle, &im.mask, seeds, low, high, 1, 0, 0,
                                         1);
    case Form::kSse2:
      return ExtractEdgePointsSse2(extractor, im.dx, im.dy, &im.magnitude, &im.angle, &im.mask, seeds, low, high, 1, 0,
                                   0, 1);
    case Form::kAvx2:
      return ExtractEdgePointsAvx2(extractor, im.dx, im.dy, &im.magnitude, &im.angle, &im.mask, seeds, low, high, 1, 0,
                                   0, 1);
  }
  // Reached when `form` holds a value outside the three cases; a real count cannot be negative, so
  // -1 stands apart from every result.
  return -1;
}

// Everything one extraction produced.
struct Output {
  std::int64_t width = 0, height = 0;
  std::vector<std::uint16_t> magnitude;
  std::vector<std::uint8_t> angle, mask;
  std::vector<std::pair<std::int64_t, std::int64_t>> seeds;
  std::int64_t count = 0;
  // The three accessors index the row-major copies made by Extract and check no range: x must lie
  // in 0 .. width - 1 and y in 0 .. height - 1.
  std::uint16_t M(std::int64_t x, std::int64_t y) const { return magnitude[y * width + x]; }
  std::uint8_t A(std::int64_t x, std::int64_t y) const { return angle[y * width + x]; }
  std::uint8_t K(std::int64_t x, std::int64_t y) const { return mask[y * width + x]; }
};

// Runs one form and copies its results out of the shared images. The copy matters because tests
// call this several times on the same `im`, once per form, and each run writes to the same
// magnitude, angle and mask images; an Output stays valid after the next run.
Output Extract(Form form, const EdgeImages& im, double low, double high) {
  CEdgeSeedList seeds;
  Output out;
  out.count = Run(form, im, seeds, low, high);
  out.width = im.width;
  out.height = im.height;
  for (std::int64_t y = 0; y < im.height; ++y) {
    for (std::int64_t x = 0; x < im.width; ++x) {
      out.magnitude.push_back(im.Magnitude(x, y));
      out.angle.push_back(im.Angle(x, y));
      out.mask.push_back(im.Mask(x, y));
    }
  }
  out.seeds = im.SeedPositions(seeds);
  return out;
}

// A derivative pair for every magnitude up to kLargestMagnitude that has one ({-1, -1} otherwise).
constexpr int kLargestMagnitude = 2000;
// Inverts the magnitude formula by search, once, on the first call. Pairs are tried with 0 <= dy
// <= dx, which loses nothing because the sum of squares is symmetric, and the first hit is kept.
// Magnitude 1, for example, gets {6, 6}: 36 + 36 = 72, and 72 >> 6 = 1.
const std::vector<std::pair<int, int>>& MagnitudeDerivatives() {
  static const std::vector<std::pair<int, int>> table = [] {
    std::vector<std::pair<int, int>> t(kLargestMagnitude + 1, {-1, -1});
    // 360 is enough to reach every entry: at dx = 358 and dy = 0 the magnitude is already 128164
    // >> 6 = 2002, past the end of the table.
    for (int dx = 0; dx <= 360; ++dx) {
      for (int dy = 0; dy <= dx; ++dy) {
        const int m = (dx * dx + dy * dy) >> 6;
        if (m <= kLargestMagnitude && t[m].first < 0) t[m] = {dx, dy};
      }
    }
    return t;
  }();
  return table;
}

// The range test comes before the table access, so callers may pass any 64-bit value, such as a
// quotient from the search in the tie-break test.
bool HasDerivatives(std::int64_t m) {
  return m >= 0 && m <= kLargestMagnitude && MagnitudeDerivatives()[static_cast<std::size_t>(m)].first >= 0;
}

void SetMagnitude(const EdgeImages& im, std::int64_t x, std::int64_t y, int m) {
  // A fatal assertion returns from this helper alone; the calling test continues with the pixel
  // unset. It keeps the {-1, -1} placeholder from being written as a gradient.
  ASSERT_TRUE(HasDerivatives(m)) << m;
  const auto& [dx, dy] = MagnitudeDerivatives()[static_cast<std::size_t>(m)];
  im.SetGradient(x, y, dx, dy);
}

// Columns of the seeds of row y, in list order.
std::vector<std::int64_t> SeedColumns(const Output& out, std::int64_t y) {
  std::vector<std::int64_t> columns;
  for (const auto& [x, row] : out.seeds) {
    if (row == y) columns.push_back(x);
  }
  return columns;
}

// ---- Tables -------------------------------------------------------------------------------------

TEST(GeneralSimdTablesTest, WeightTableIsThePermutedScalarTable) {
  const CEdgeGeneralSimdTables& t = GetEdgeGeneralSimdTables();
  const auto entry = [&](int k) { return std::vector<int>(t.weights[k], t.weights[k] + 8); };
  // The four literal entries are the quarter points of the half turn. At k = 0, u = 1 and v = 0,
  // so the whole weight of 16384 falls on the horizontal neighbours; at k = 64 it falls on the
  // vertical ones.
  EXPECT_EQ(entry(0), (std::vector<int>{0, 0, 0, 0, 0, 16384, 16384, 0}));
  EXPECT_EQ(entry(32), (std::vector<int>{3393, 8192, 8192, 3393, 1406, 3393, 3393, 1406}));
  EXPECT_EQ(entry(64), (std::vector<int>{0, 16384, 16384, 0, 0, 0, 0, 0}));
  EXPECT_EQ(entry(96), (std::vector<int>{8192, 3393, 3393, 8192, 3393, 1406, 1406, 3393}));

  // Every entry from its own definition: t = k pi / 128, u = |cos t|, v = sin t.
  const auto q14 = [](double f) { return static_cast<int>(std::floor(16384.0 * f + 0.5)); };
  for (int k = 0; k < 128; ++k) {
    const double angle = k * std::numbers::pi / 128.0;
    const double u = std::fabs(std::cos(angle));
    const double v = std::sin(angle);
    // The bilinear weights of a point one pixel away along the direction: b for the diagonal
    // neighbour, a for the vertical one, d for the horizontal one and c for the centre. They add
    // up to 1 before rounding; at k = 32 the rounded values 3393 + 8192 + 3393 + 1406 also give
    // 16384.
    const double a = (1 - u) * v, b = u * v, c = (1 - u) * (1 - v), d = u * (1 - v);
    // From k = 64 on the cosine is no longer positive and the upper diagonal neighbour moves from
    // column x + 1 to x - 1. Swapping the weights within each pair keeps them in ascending column
    // order.
    const std::vector<int> expected = k < 64 ? std::vector<int>{q14(a), q14(b), q14(b), q14(a), q14(c), q14(d), q14(d), q14(c)}
                                             : std::vector<int>{q14(b), q14(a), q14(a), q14(b), q14(d), q14(c), q14(c), q14(d)};
    EXPECT_EQ(entry(k), expected) << "k " << k;
  }
  const CEdgePointTables& scalar = GetEdgePointTables();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t.reciprocal32[i], scalar.reciprocal[i]);
  for (int i = 0; i < 130; ++i) EXPECT_EQ(t.arctangent32[i], scalar.arctangent[i]);
}

// ---- Kernel behaviour, for both vector forms ----------------------------------------------------

class GeneralKernelTest : public EdgeTest, public ::testing::WithParamInterface<Form> {
 protected:
  void SetUp() override {
    EdgeTest::SetUp();
    ZKEL_SKIP_UNLESS_PROCESSOR_RUNS(GetParam());
  }
};

INSTANTIATE_TEST_SUITE_P(Forms, GeneralKernelTest, ::testing::Values(Form::kSse2, Form::kAvx2),
                         [](const auto& info) { return zkeltest::CodePathName(info.param); });

TEST_P(GeneralKernelTest, AngleCodesAndSaturatedMagnitudes) {
  struct Case {
    int gx, gy, code, magnitude;
  };
  // Codes divide the turn into 256 steps with y pointing up, hence the sign change: (0, -100) is
  // 64 and (100, 3), just below the axis, is 255. Magnitudes are (gx * gx + gy * gy) >> 6, so 100
  // gives 156, while 1500 would give 35156 and saturates at 32767. The last case has a component
  // whose negation does not fit in 16 bits.
  const Case cases[] = {{100, 0, 0, 156},       {0, -100, 64, 156},   {-100, 0, 128, 156},
                        {0, 100, 192, 156},     {100, 100, 224, 312}, {-100, -100, 96, 312},
                        {100, -100, 32, 312},   {100, 3, 255, 156},   {1500, 0, 0, 32767},
                        {-32768, 30000, 158, 32767}};
  for (const Case& c : cases) {
    EdgeImages im(24, 3);
    im.SetGradient(10, 1, c.gx, c.gy);
    // With a low threshold of 1 and no other gradient in the image, the single pixel is a maximum
    // in its direction whatever its code, so the count must be 1.
    Output out = Extract(GetParam(), im, 1.0, 0.0);
    EXPECT_EQ(out.A(10, 1), c.code) << c.gx << ", " << c.gy;
    EXPECT_EQ(out.M(10, 1), c.magnitude) << c.gx << ", " << c.gy;
    EXPECT_EQ(out.count, 1);
  }
}

TEST_P(GeneralKernelTest, SubPixelCodeHasNoRoundingTerm) {
  // Code 128 (gradient pointing left): Sl is the left neighbour, Su the right one.
  struct Case {
    int left, right, code, scalarCode;
  };
  // Equal neighbours put the maximum at the centre, code 65, where both forms agree. Unequal ones
  // expose the rounding: the vector forms give 81 where the scalar form gives 82. The SSE2
  // differential test allows for the same difference of one.
  for (const Case& c : {Case{100, 200, 81, 82}, Case{100, 100, 65, 65}}) {
    EdgeImages im(24, 3);
    im.SetGradient(10, 1, -160, 0);  // magnitude 400, code 128
    const auto& [lx, ly] = MagnitudeDerivatives()[static_cast<std::size_t>(c.left)];
    const auto& [rx, ry] = MagnitudeDerivatives()[static_cast<std::size_t>(c.right)];
    // The signs do not change the squares, so the neighbours keep the magnitudes asked for while
    // roughly following the centre's direction to the left.
    im.SetGradient(9, 1, -lx, ly);
    im.SetGradient(11, 1, -rx, ry);
    const Output out = Extract(GetParam(), im, 1.0, 0.0);
    EXPECT_EQ(out.K(10, 1), c.code);
    EXPECT_EQ(Extract(Form::kScalar, im, 1.0, 0.0).K(10, 1), c.scalarCode);
  }
}

TEST_P(GeneralKernelTest, PlateauPassesAndHighThresholdChoosesSeeds) {
  EdgeImages im(24, 5);
  for (std::int64_t y = 0; y < 5; ++y) {
    for (std::int64_t x = 0; x < 24; ++x) im.SetGradient(x, y, 160, 0);  // 400, code 0
  }
  // The outermost rows and columns are never marked, which leaves 22 of 24 columns and 3 of 5
  // rows.
  const std::int64_t interior = 22 * 3;
  const Output seeded = Extract(GetParam(), im, 1.0, 399.0);
  EXPECT_EQ(seeded.count, interior);
  EXPECT_EQ(static_cast<std::int64_t>(seeded.seeds.size()), interior);
  EXPECT_EQ(seeded.K(5, 2), 65);
  EXPECT_EQ(seeded.K(0, 2), 0);
  // Both thresholds compare strictly: a magnitude of 400 is above 399 but not above 400.
  EXPECT_EQ(Extract(GetParam(), im, 1.0, 400.0).seeds.size(), 0u);
  // 40000 lies beyond the signed 16-bit range. Wrapped around it would be -25536 and every marked
  // pixel would become a seed, so the empty list shows that the threshold is limited instead.
  EXPECT_EQ(Extract(GetParam(), im, 1.0, 40000.0).seeds.size(), 0u);
  EXPECT_EQ(Extract(GetParam(), im, 1.0, -5.0).seeds.size(), static_cast<std::size_t>(interior));
  EXPECT_EQ(Extract(GetParam(), im, 400.0, 0.0).count, 0);
}

TEST_P(GeneralKernelTest, LowThresholdOfOneNeedsMagnitudeTwo) {
  EdgeImages im(24, 3);
  im.SetGradient(5, 1, 8, 0);   // magnitude 1
  im.SetGradient(15, 1, 12, 0);  // magnitude 2
  // A low threshold below 1 is raised to 1, and the comparison is strict, so magnitude 1 (64 >> 6)
  // fails and magnitude 2 (144 >> 6) passes.
  const Output out = Extract(GetParam(), im, 0.3, 0.0);
  EXPECT_EQ(out.K(5, 1), 0);
  EXPECT_NE(out.K(15, 1), 0);
  EXPECT_EQ(out.count, 1);
}

TEST_P(GeneralKernelTest, SeedsOfARowComeInGroupsOfFourFromTheRight) {
  // Groups are counted from column 1, so the incomplete group is the rightmost and comes first.
  // Width 12 has the inner columns 1 .. 10, which form 1 .. 4, 5 .. 8 and 9 .. 10.
  const std::map<std::int64_t, std::vector<std::int64_t>> orders = {
      {12, {9, 10, 5, 6, 7, 8, 1, 2, 3, 4}},
      {14, {9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}},
      {24, {21, 22, 17, 18, 19, 20, 13, 14, 15, 16, 9, 10, 11, 12, 5, 6, 7, 8, 1, 2, 3, 4}},
      {34, {29, 30, 31, 32, 25, 26, 27, 28, 21, 22, 23, 24, 17, 18, 19, 20, 13, 14, 15, 16, 9, 10, 11, 12, 5, 6, 7,
            8, 1, 2, 3, 4}}};
  for (const auto& [width, order] : orders) {
    // Below its minimum width the AVX2 entry point runs the scalar form, to which this group order
    // does not apply.
    if (GetParam() == Form::kAvx2 && width < kEdgeBandMinimumWidthAvx2) continue;
    EdgeImages im(width, 4);
    for (std::int64_t y = 0; y < 4; ++y) {
      for (std::int64_t x = 0; x < width; ++x) im.SetGradient(x, y, 160, 0);
    }
    const Output out = Extract(GetParam(), im, 1.0, 0.0);
    EXPECT_EQ(SeedColumns(out, 1), order) << "W " << width;
    EXPECT_EQ(SeedColumns(out, 2), order) << "W " << width;
    // Fatal, because front() and back() below need a list that is not empty.
    ASSERT_EQ(out.seeds.size(), 2 * order.size());
    EXPECT_EQ(out.seeds.front().second, 1);  // rows top to bottom
    EXPECT_EQ(out.seeds.back().second, 2);
  }
}

TEST_P(GeneralKernelTest, TieBreakAllowsOneUnitOnTheLowerSideOnly) {
  // A centre pixel with code 8 and magnitude m, and neighbour magnitudes that put Su or Sl at
  // T + delta exactly (T = 16384 m), found by search.
  const CEdgePointTables& tables = GetEdgePointTables();
  int cx = 0, cy = 0;
  // The break below leaves just the inner loop; the test of cx in this condition ends the outer
  // one. cx = 0 means nothing found yet, which is unambiguous since gx starts at 200.
  for (int gx = 200; gx < 400 && cx == 0; ++gx) {
    for (int gy = -1; gy > -100; --gy) {
      if (EdgeAngleCode(tables, static_cast<std::int16_t>(gx), static_cast<std::int16_t>(gy)) == 8) {
        cx = gx;
        cy = gy;
        break;
      }
    }
  }
  ASSERT_NE(cx, 0);
  const int m = (cx * cx + cy * cy) >> 6;
  const std::int16_t* w = GetEdgeGeneralSimdTables().weights[8];
  // Three neighbour magnitudes (a, b, e) with wa a + wb b + we e = target.
  const auto solve = [&](int wa, int wb, int we, std::int64_t target, int out[3]) {
    for (int a = 0; a <= kLargestMagnitude; ++a) {
      if (!HasDerivatives(a)) continue;
      for (int b = 0; b <= kLargestMagnitude; ++b) {
        const std::int64_t rest = target - static_cast<std::int64_t>(wa) * a - static_cast<std::int64_t>(wb) * b;
        // The remainder shrinks as b grows, so once it is negative no larger b can help.
        if (rest < 0) break;
        if (!HasDerivatives(b) || rest % we != 0 || !HasDerivatives(rest / we)) continue;
        out[0] = a;
        out[1] = b;
        out[2] = static_cast<int>(rest / we);
        return true;
      }
    }
    return false;
  };
  const std::int64_t t = 16384 * static_cast<std::int64_t>(m);
  struct Case {
    bool upper;
    int delta;
    bool vectorPasses, scalarPasses;
  };
  // The two forms put the tolerance of one unit on opposite sides. The vector forms accept Su up
  // to T and Sl up to T + 1; the scalar form accepts Su up to T + 1 and Sl up to T. The cases at T
  // + 1 therefore give opposite answers.
  for (const Case& c : {Case{true, 1, false, true}, Case{true, 0, true, true}, Case{false, 1, true, false},
                        Case{false, 2, false, false}}) {
    EdgeImages im(24, 3);
    im.SetGradient(10, 1, cx, cy);
    int n[3] = {0, 0, 0};
    if (c.upper) {
      // Su = w0 U(c) + w1 U(c + 1) + w4 m + w5 M(c + 1)
      ASSERT_TRUE(solve(w[0], w[1], w[5], t + c.delta - w[4] * m, n));
      // The pixels of the other side stay at zero, so its sum is just the centre's small share,
      // well below T, and the side under test alone decides.
      SetMagnitude(im, 10, 0, n[0]);
      SetMagnitude(im, 11, 0, n[1]);
      SetMagnitude(im, 11, 1, n[2]);
    } else {
      // Sl = w2 D(c - 1) + w3 D(c) + w6 M(c - 1) + w7 m
      ASSERT_TRUE(solve(w[2], w[3], w[6], t + c.delta - w[7] * m, n));
      SetMagnitude(im, 9, 2, n[0]);
      SetMagnitude(im, 10, 2, n[1]);
      SetMagnitude(im, 9, 1, n[2]);
    }
    EXPECT_EQ(Extract(GetParam(), im, 1.0, 0.0).K(10, 1) != 0, c.vectorPasses) << c.upper << " " << c.delta;
    EXPECT_EQ(Extract(Form::kScalar, im, 1.0, 0.0).K(10, 1) != 0, c.scalarPasses) << c.upper << " " << c.delta;
  }
}

TEST_P(GeneralKernelTest, AngleImageOfTheWindowsWithACandidate) {
  // W = 30: the AVX2 windows are columns 1 .. 16 and 13 .. 28. Every pixel has a direction but
  // magnitude 0, except column 20.
  EdgeImages im(30, 3);
  for (std::int64_t x = 0; x < 30; ++x) im.SetGradient(x, 1, 0, 5);  // magnitude 0, code 192
  im.SetGradient(20, 1, 100, 0);
  const Output out = Extract(GetParam(), im, 1.0, 0.0);
  for (std::int64_t x = 1; x <= 28; ++x) {
    int expected = 0;
    if (x == 20) {
      // Column 20 points right, which is code 0, so its angle cannot be told from an unwritten
      // one; the count below confirms that it was marked.
      expected = 0;
    } else if (GetParam() == Form::kAvx2 && x >= 13) {
      // The AVX2 form writes the codes of a whole window once it holds a candidate. Columns 13 ..
      // 16 belong to both windows and get their code from the second; columns 1 .. 12 lie in the
      // first alone, which has no candidate, and stay 0.
      expected = 192;
    }
    EXPECT_EQ(out.A(x, 1), expected) << "column " << x;
  }
  EXPECT_EQ(out.count, 1);
}

TEST_P(GeneralKernelTest, WritesStayInsideTheCommonWindow) {
  // Derivatives of 25 x 4 inside larger magnitude, angle and mask images.
  EdgeImages im(25, 4, 40, 6, 40, 6);
  for (std::int64_t y = 0; y < 4; ++y) {
    for (std::int64_t x = 0; x < 25; ++x) im.SetGradient(x, y, 160, 0);
  }
  // A value the kernels would not produce here, since every pixel of the window has magnitude 400,
  // so a write outside the window or a pixel skipped inside it shows up.
  zor::FillBuffer(im.magnitude, 9.0);
  CEdgeSeedList seeds;
  CEdgePointExtractor extractor;
  const auto instance = GetParam() == Form::kSse2 ? ExtractEdgePointsSse2 : ExtractEdgePointsAvx2;
  EXPECT_EQ(instance(extractor, im.dx, im.dy, &im.magnitude, &im.angle, &im.mask, seeds, 1.0, 0.0, 1, 0, 0, 1),
            23 * 2);
  for (std::int64_t y = 0; y < 6; ++y) {
    for (std::int64_t x = 0; x < 40; ++x) {
      const bool window = x < 25 && y < 4;
      EXPECT_EQ(im.Magnitude(x, y), window ? 400 : 9) << x << "," << y;
      // Magnitudes are written for the border of the window too, but marks are confined to its
      // inner 23 x 2 pixels.
      EXPECT_EQ(im.Mask(x, y) != 0, window && x >= 1 && x <= 23 && y >= 1 && y <= 2) << x << "," << y;
      if (!window) {
        EXPECT_EQ(im.Angle(x, y), 0) << x << "," << y;
      }
    }
  }
}

TEST_P(GeneralKernelTest, NarrowWindowsRunTheScalarForm) {
  const std::int64_t width = GetParam() == Form::kSse2 ? kEdgeBandMinimumWidthSse2 - 1 : kEdgeBandMinimumWidthAvx2 - 1;
  EdgeImages im(width, 4);
  for (std::int64_t y = 0; y < 4; ++y) {
    for (std::int64_t x = 0; x < width; ++x) im.SetGradient(x, y, 160, 0);
  }
  im.SetGradient(2, 1, -160, 0);  // code 128 between 100 and 200: the scalar form's 82
  im.SetGradient(1, 1, -80, 0);
  im.SetGradient(3, 1, -112, 16);
  const Output vector = Extract(GetParam(), im, 1.0, 0.0);
  const Output scalar = Extract(Form::kScalar, im, 1.0, 0.0);
  // 82 identifies the form that ran: the vector kernels would give 81 for the same neighbours.
  EXPECT_EQ(vector.K(2, 1), 82);
  EXPECT_EQ(vector.mask, scalar.mask);
  EXPECT_EQ(vector.angle, scalar.angle);
  EXPECT_EQ(vector.seeds, scalar.seeds);
  EXPECT_EQ(vector.count, scalar.count);
}

// ---- Differential tests over random derivative images ------------------------------------------

struct RandomCase {
  std::int64_t width, height;
  double low, high;
};

// Derivatives of a few soft ring and line edges plus noise, or plain noise; all within
// +-limit (limit 32768: the full range, with some -32768 values).
void FillRandom(const EdgeImages& im, std::mt19937& rng, int limit) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const Pixels<std::int16_t> px(im.dx);
  const Pixels<std::int16_t> py(im.dy);
  // About three images in ten are pure noise, where neighbouring directions are unrelated; the
  // others have coherent edges.
  const bool noise = unit(rng) < 0.3;
  struct Ring {
    double cx, cy, r, a;
  };
  std::vector<Ring> rings;
  for (int i = 0; i < 3; ++i) {
    rings.push_back({unit(rng) * im.width, unit(rng) * im.height, 2 + unit(rng) * 12, (unit(rng) - 0.5) * limit});
  }
  for (std::int64_t y = 0; y < im.height; ++y) {
    for (std::int64_t x = 0; x < im.width; ++x) {
      double gx = 0, gy = 0;
      if (noise) {
        gx = (unit(rng) * 2 - 1) * limit;
        gy = (unit(rng) * 2 - 1) * limit;
      } else {
        for (const Ring& ring : rings) {
          const double dx = x - ring.cx, dy = y - ring.cy;
          // The small term keeps the divisions by r finite at a pixel that falls exactly on the
          // ring's centre.
          const double r = std::sqrt(dx * dx + dy * dy) + 1e-9;
          // The gradient points along the radius and peaks at distance ring.r, falling off as the
          // square of this value over a few pixels.
          const double s = 1.0 / std::cosh((r - ring.r) / 1.5);
          gx += ring.a * s * s * dx / r;
          gy += ring.a * s * s * dy / r;
        }
        gx += (unit(rng) - 0.5) * limit * 0.05;
        gy += (unit(rng) - 0.5) * limit * 0.05;
      }
      const auto clamp = [&](double v) {
        // Three overlapping rings of up to limit / 2 each can exceed the limit, so the sum is
        // clamped before narrowing. With limit 32768 the bounds are exactly the 16-bit range,
        // -32768 .. 32767.
        return static_cast<std::int16_t>(std::clamp(std::lround(v), -static_cast<long>(limit), static_cast<long>(limit) - 1));
      };
      px(x, y) = clamp(gx);
      py(x, y) = clamp(gy);
    }
  }
  if (limit >= 32768) {
    for (int i = 0; i < 6; ++i) {
      const auto x = static_cast<std::int64_t>(unit(rng) * im.width);
      const auto y = static_cast<std::int64_t>(unit(rng) * im.height);
      (i % 2 == 0 ? px(x, y) : py(x, y)) = -32768;
    }
  }
}

// Position of a column in the vector forms' seed order of a row: groups of four counted from
// column 1, the rightmost first, each from left to right.
std::pair<std::int64_t, std::int64_t> VectorOrderKey(std::int64_t column) { return {-((column - 1) / 4), column}; }

TEST_F(EdgeTest, GeneralSimdDifferentialSse2AgainstScalar) {
  const CEdgePointTables& tables = GetEdgePointTables();
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> widths(6, 70), heights(3, 40);
  std::uniform_real_distribution<double> lows(0.0, 300.0), spans(0.0, 2000.0);
  int marked = 0;
  for (int run = 0; run < 40; ++run) {
    const RandomCase c{widths(rng), heights(rng), lows(rng), 0.0};
    const double high = c.low + spans(rng);
    EdgeImages im(c.width, c.height);
    // The largest possible magnitude is (1000 * 1000 + 1000 * 1000) >> 6 = 31250, so saturation
    // plays no part in this comparison.
    FillRandom(im, rng, 1000);  // every magnitude below 32767
    const Output s = Extract(Form::kScalar, im, c.low, high);
    const Output v = Extract(Form::kSse2, im, c.low, high);
    SCOPED_TRACE(::testing::Message() << "run " << run << ": " << c.width << " x " << c.height);
    ASSERT_EQ(v.magnitude, s.magnitude);
    ASSERT_EQ(v.angle, s.angle);

    const std::int64_t lowInteger = static_cast<std::int64_t>(std::max(c.low, 1.0));
    std::int64_t tieDifferences = 0;
    std::set<std::pair<std::int64_t, std::int64_t>> expectedSeeds;
    for (std::int64_t y = 1; y < c.height - 1; ++y) {
      for (std::int64_t x = 1; x < c.width - 1; ++x) {
        const int sk = s.K(x, y), vk = v.K(x, y);
        // Built from the vector mask, not the scalar one, because a tie may mark a pixel in one
        // form and not in the other.
        if (vk != 0 && s.M(x, y) > static_cast<std::int64_t>(high)) expectedSeeds.insert({x, y});
        if ((sk != 0) == (vk != 0)) {
          if (sk != 0) {
            EXPECT_TRUE(vk == sk || vk == sk - 1) << x << "," << y << ": " << vk << " vs " << sk;
            ++marked;
          }
          continue;
        }
        // A different decision only where Su or Sl is exactly T + 1.
        ASSERT_GT(s.M(x, y), lowInteger);
        const int code = s.A(x, y);
        const std::int32_t w0 = tables.weight0[code], w1 = tables.weight1[code], w2 = tables.weight2[code],
                           w3 = tables.weight3[code];
        const std::int32_t m = s.M(x, y);
        std::int32_t su = 0, sl = 0;
        // Bit 6 of the code tells which diagonal the direction follows: clear for the upper right
        // and lower left neighbours, set for the upper left and lower right. The sums stay near
        // 16384 * 31250 = 512000000 at most, which fits in 32 bits.
        if (((code >> 6) & 1) == 0) {
          su = w0 * s.M(x, y - 1) + w3 * s.M(x + 1, y) + w1 * s.M(x + 1, y - 1) + w2 * m;
          sl = w0 * s.M(x, y + 1) + w3 * s.M(x - 1, y) + w1 * s.M(x - 1, y + 1) + w2 * m;
        } else {
          su = w3 * s.M(x, y - 1) + w0 * s.M(x - 1, y) + w1 * s.M(x - 1, y - 1) + w2 * m;
          sl = w3 * s.M(x, y + 1) + w0 * s.M(x + 1, y) + w1 * s.M(x + 1, y + 1) + w2 * m;
        }
        EXPECT_TRUE(su == 16384 * m + 1 || sl == 16384 * m + 1) << x << "," << y;
        ++tieDifferences;
      }
    }
    // The counts differ by the tie decisions only; the seeds are the marked pixels above the
    // high threshold, rows top to bottom, each row in the vector order.
    EXPECT_LE(std::abs(v.count - s.count), tieDifferences);
    EXPECT_EQ(std::set(v.seeds.begin(), v.seeds.end()), expectedSeeds);
    for (std::size_t i = 1; i < v.seeds.size(); ++i) {
      const auto& [px, py] = v.seeds[i - 1];
      const auto& [x, y] = v.seeds[i];
      // The strict comparison also rules out a seed that is listed twice.
      EXPECT_TRUE(py < y || (py == y && VectorOrderKey(px) < VectorOrderKey(x)));
    }
    // Without ties both masks mark the same pixels, so the scalar seeds must form the same set;
    // their order is not compared.
    if (tieDifferences == 0) {
      EXPECT_EQ(v.count, s.count);
      std::vector<std::pair<std::int64_t, std::int64_t>> scalarSeeds = s.seeds;
      EXPECT_EQ(std::set(scalarSeeds.begin(), scalarSeeds.end()), expectedSeeds);
    }
  }
  EXPECT_GT(marked, 1000);  // the images exercise the marking
}

TEST_F(EdgeTest, GeneralSimdDifferentialAvx2AgainstSse2) {
  ZKEL_SKIP_UNLESS_PROCESSOR_RUNS(CCodePath::kAvx2);
  const CEdgePointTables& tables = GetEdgePointTables();
  std::mt19937 rng(98765);
  // 18 columns are the two border columns plus a single 16-column AVX2 window; larger widths add
  // further and overlapping windows.
  std::uniform_int_distribution<int> widths(18, 90), heights(3, 40);
  std::uniform_real_distribution<double> lows(-100.0, 400.0), spans(-200.0, 3000.0);
  std::int64_t marked = 0;
  for (int run = 0; run < 40; ++run) {
    EdgeImages im(widths(rng), heights(rng));
    const int limit = run % 3 == 0 ? 32768 : 1000;
    FillRandom(im, rng, limit);
    // Every seventh run sets the low threshold above the largest magnitude, 32767, so nothing may
    // be marked. A high threshold of 32767 on the next line likewise allows no seeds. The random
    // ranges also produce negative thresholds and a high one below the low one.
    const double low = run % 7 == 3 ? 40000.0 : lows(rng);
    const double high = run % 5 == 4 ? 32767.0 : low + spans(rng);
    const Output v = Extract(Form::kSse2, im, low, high);
    const Output a = Extract(Form::kAvx2, im, low, high);
    SCOPED_TRACE(::testing::Message() << "run " << run << ": " << im.width << " x " << im.height);
    ASSERT_EQ(a.magnitude, v.magnitude);
    ASSERT_EQ(a.mask, v.mask);
    // Compares order as well as content: both vector forms must list the seeds identically.
    ASSERT_EQ(a.seeds, v.seeds);
    ASSERT_EQ(a.count, v.count);
    marked += a.count;
    // Angle codes: the same where the SSE2 kernel wrote one; elsewhere 0 or the pixel's code.
    const Pixels<std::int16_t> px(im.dx);
    const Pixels<std::int16_t> py(im.dy);
    for (std::int64_t y = 0; y < im.height; ++y) {
      for (std::int64_t x = 0; x < im.width; ++x) {
        // The expected code is that of the gradient with -32768 raised to -32767, which has a
        // 16-bit negation.
        const auto gx = static_cast<std::int16_t>(std::max<int>(px(x, y), -32767));
        const auto gy = static_cast<std::int16_t>(std::max<int>(py(x, y), -32767));
        const int code = EdgeAngleCode(tables, gx, gy);
        // A zero here means either that SSE2 wrote nothing or that the code itself is 0. The other
        // branch covers both, and lets AVX2 hold the pixel's code where it filled a whole window.
        if (v.A(x, y) != 0) {
          EXPECT_EQ(a.A(x, y), v.A(x, y));
          EXPECT_EQ(v.A(x, y), code);
        } else {
          EXPECT_TRUE(a.A(x, y) == 0 || a.A(x, y) == code) << x << "," << y;
        }
      }
    }
  }
  // Guards against a run in which the images mark almost nothing and the comparisons above pass
  // without testing much.
  EXPECT_GT(marked, 1000);
}

}  // namespace
