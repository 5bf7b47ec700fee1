// The SSE2 form of the unit-scale extraction against its scalar twin, and its band-parallel
// driver.
#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "edge_point_images.h"
#include "edges/points/edge_point_tables.h"
#include "edges/points/edge_point_unit_scale_sse2.h"
#include "zor/testing.h"

namespace {

using edgetest::EdgeImages;
using edgetest::EdgeTest;
using edgetest::Pixels;
using Position = std::pair<std::int64_t, std::int64_t>;

// Derivatives drawn from -levels .. levels times step: few distinct magnitudes, so ties and
// plateaus are common.
void FillRandom(const EdgeImages& images, std::mt19937& rng, int levels, int step) {
  // A step of 8 cancels the shift in the magnitude: ((8a)^2 + (8b)^2) >> 6 is a^2 + b^2. With
  // three levels that leaves 0, 1, 2, 4, 5, 8, 9, 10, 13 and 18, so a low threshold of 4 is often
  // met exactly.
  std::uniform_int_distribution<int> value(-levels, levels);
  for (std::int64_t y = 0; y < images.height; ++y) {
    for (std::int64_t x = 0; x < images.width; ++x) images.SetGradient(x, y, value(rng) * step, value(rng) * step);
  }
}

// What one extraction left behind.
struct Outcome {
  std::int64_t count = 0;
  std::vector<std::uint16_t> magnitude;
  std::vector<std::uint8_t> angle;
  std::vector<std::uint8_t> mask;
  std::vector<Position> seeds;
};

// Copies the results out of the image buffers, because the next extraction on the same images
// overwrites them. Seeds are kept as column and row, so lists can be sorted and compared.
Outcome Capture(const EdgeImages& images, std::int64_t count, const CEdgeSeedList& seeds) {
  Outcome outcome;
  outcome.count = count;
  for (std::int64_t y = 0; y < images.height; ++y) {
    for (std::int64_t x = 0; x < images.width; ++x) {
      outcome.magnitude.push_back(images.Magnitude(x, y));
      outcome.angle.push_back(images.Angle(x, y));
      outcome.mask.push_back(images.Mask(x, y));
    }
  }
  outcome.seeds = images.SeedPositions(seeds);
  return outcome;
}

Outcome RunScalar(const EdgeImages& images, double low, double high) {
  CEdgeSeedList seeds;
  const std::int64_t count = images.UnitScale(seeds, low, high);
  return Capture(images, count, seeds);
}

Outcome RunSse2(const EdgeImages& images, double low, double high) {
  CEdgeSeedList seeds;
  const std::int64_t count = images.UnitScaleSse2(seeds, low, high);
  return Capture(images, count, seeds);
}

// Order of the seeds of the SSE2 form: band by band; in a band pair after pair of centre rows;
// in a pair group after group of eight columns; in a group the upper row, then the lower, each
// right to left.
std::vector<Position> SortInBandOrder(std::vector<Position> seeds, std::int64_t width, std::int64_t height,
                                      std::int64_t bands) {
  const auto key = [&](const Position& p) {
    const auto [x, y] = p;
    // Bands overlap by two rows, and a row belongs to the band in which it is a centre row. With
    // 100 rows in three bands the second starts at 30: y = 30 is still in the first, y = 31 in the
    // second.
    std::int64_t band = 0;
    while (band + 1 < bands && GetUnitScaleBandRows(height, bands, band + 1).firstRow + 1 <= y) ++band;
    const std::int64_t bandRow = y - GetUnitScaleBandRows(height, bands, band).firstRow;
    // Groups start at column 1, so columns 1 .. 8 are group 0 and 9 .. 16 group 1. In a 20-pixel
    // row the two left over, 17 and 18, form group 2.
    const std::int64_t group = std::min((x - 1) / 8, (width - 2) / 8);
    // Centre rows count from 1 inside a band, so rows 1 and 2 are pair 0 and the remainder tells
    // upper from lower. Negating x sorts right to left.
    return std::make_tuple(band, (bandRow - 1) / 2, group, (bandRow - 1) % 2, -x);
  };
  std::sort(seeds.begin(), seeds.end(), [&](const Position& a, const Position& b) { return key(a) < key(b); });
  return seeds;
}

// The SSE2 outcome equals the scalar one except that pixels whose magnitude equals lo16 are not
// candidates, and the seeds come in band order. Magnitudes must stay below 32768.
void ExpectMatchesScalar(const EdgeImages& images, double low, double high, std::int64_t bands = 1) {
  const Outcome scalar = RunScalar(images, low, high);
  const Outcome vector = RunSse2(images, low, high);
  // Brings the threshold to its 16-bit form to find the one magnitude on which the forms disagree:
  // the scalar one accepts m >= lo16, the SSE2 one needs m > lo16.
  const std::int16_t lo16 = ClampThreshold16(std::max(low, 1.0));
  ASSERT_EQ(vector.magnitude, scalar.magnitude);
  std::int64_t dropped = 0;
  std::vector<Position> expectedSeeds;
  const std::int64_t w = images.width;
  for (std::int64_t y = 0; y < images.height; ++y) {
    for (std::int64_t x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * w + x);
      // The scalar form stores the low 16 bits of a magnitude and the SSE2 form stops at 32767, so
      // from 32768 on the two could not agree.
      ASSERT_LT(scalar.magnitude[i], 32768);
      const bool atLow = scalar.magnitude[i] == lo16;
      if (atLow && scalar.mask[i] != 0) ++dropped;
      // A dropped pixel changes nothing around it: suppression compares magnitudes, not marks, so
      // its neighbours must still agree.
      EXPECT_EQ(vector.mask[i], atLow ? 0 : scalar.mask[i]) << x << ", " << y;
      EXPECT_EQ(vector.angle[i], atLow ? 0 : scalar.angle[i]) << x << ", " << y;
    }
  }
  // A dropped candidate is also a seed of the scalar form when both thresholds are equal, as with
  // 9.0 and 9.0, so it leaves the expected list too.
  for (const Position& p : scalar.seeds) {
    if (scalar.magnitude[static_cast<std::size_t>(p.second * w + p.first)] != lo16) expectedSeeds.push_back(p);
  }
  EXPECT_EQ(vector.count, scalar.count - dropped);
  EXPECT_EQ(vector.seeds, SortInBandOrder(expectedSeeds, w, images.height, bands));
}

class UnitScaleSse2Test : public EdgeTest {};

TEST_F(UnitScaleSse2Test, MagnitudeRowsSaturateAt32767) {
  // Each derivative row takes 96 bytes, a multiple of 16, so the second row is aligned as well as
  // the first.
  alignas(16) std::int16_t dx[2][48];
  alignas(16) std::int16_t dy[2][48];
  std::uint16_t magnitude[2][50];
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> value(-32768, 32767);
  for (int r = 0; r < 2; ++r) {
    for (int x = 0; x < 48; ++x) {
      dx[r][x] = static_cast<std::int16_t>(value(rng) >> (x % 5 == 0 ? 0 : 4));
      dy[r][x] = static_cast<std::int16_t>(value(rng) >> (x % 3 == 0 ? 0 : 5));
    }
  }
  // Two squares of 2^30 add up to 2^31, one more than a signed 32-bit integer holds, which is why
  // the expected value is summed unsigned.
  dx[0][3] = dy[0][3] = -32768;
  dx[1][5] = 1500;
  dy[1][5] = 1500;
  const auto expected = [&](int r, int x) {
    const std::uint32_t s =
        static_cast<std::uint32_t>(dx[r][x] * dx[r][x]) + static_cast<std::uint32_t>(dy[r][x] * dy[r][x]);
    return std::min<std::uint32_t>(s >> 6, 32767);
  };
  for (const bool aligned : {true, false}) {
    SCOPED_TRACE(aligned ? "aligned" : "unaligned");
    // The fill shows any write outside the requested columns. It lies above 32767, so no computed
    // magnitude can be mistaken for it.
    std::fill(&magnitude[0][0], &magnitude[0][0] + 100, 0xABCD);
    if (aligned) {
      ComputeMagnitudeRowsAlignedSse2(dx[0], dy[0], magnitude[0], 16, 48, 48, 48, 50);
    } else {
      // Unaligned rows: columns 1 .. 32 of the derivatives.
      ComputeMagnitudeRowsSse2(dx[0] + 1, dy[0] + 1, magnitude[0] + 1, 16, 32, 48, 48, 50);
    }
    const int first = aligned ? 0 : 1;
    const int last = aligned ? 48 : 33;
    for (int r = 0; r < 2; ++r) {
      for (int x = 0; x < 50; ++x) {
        if (x >= first && x < last) {
          EXPECT_EQ(magnitude[r][x], expected(r, x)) << r << ", " << x;
        } else {
          EXPECT_EQ(magnitude[r][x], 0xABCD) << r << ", " << x;
        }
      }
    }
  }
  EXPECT_EQ(expected(0, 3), 32767u);
  EXPECT_EQ(expected(1, 5), 32767u);
}

TEST_F(UnitScaleSse2Test, MatchesTheScalarFormOnRandomImages) {
  std::mt19937 rng(12345);
  struct Case {
    int width, height, levels, step;
    double low, high;
  };
  // The sizes cover the narrowest width the SSE2 loop takes, odd and even numbers of centre rows,
  // and rows with and without leftover columns. The high thresholds include one that no magnitude
  // reaches and one far below zero. With 1000 levels of step 1 the magnitude stays in range: 2 *
  // 1000^2 >> 6 = 31250.
  const Case cases[] = {
      {16, 3, 3, 8, 2.0, 5.0},     {16, 4, 3, 8, 4.0, 8.0},     {20, 9, 2, 16, 4.0, 9.0},
      {26, 7, 3, 8, 5.0, 13.0},    {33, 12, 4, 8, 0.3, 2.0},    {41, 10, 1000, 1, 500.0, 8000.0},
      {64, 17, 3, 8, 9.0, 9.0},    {23, 6, 2, 8, 1.0, 40000.0}, {17, 5, 1, 8, 2.0, -1e9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " low " << c.low);
    for (int repeat = 0; repeat < 3; ++repeat) {
      EdgeImages images(c.width, c.height);
      FillRandom(images, rng, c.levels, c.step);
      ExpectMatchesScalar(images, c.low, c.high);
    }
  }
}

// Derivative rows that are not 16-byte aligned (children one column into their parents).
TEST_F(UnitScaleSse2Test, UnalignedDerivativeRowsGiveTheSameResult) {
  EdgeImages parents(37, 9);
  std::mt19937 rng(99);
  FillRandom(parents, rng, 3, 8);
  EdgeImages images(36, 9);
  for (zor::ZorId id : {images.dx, images.dy}) zor::FreeBuffer(id);
  images.dx = zor::AllocateRegionChild(parents.dx, 1, 0, 36, 9);
  images.dy = zor::AllocateRegionChild(parents.dy, 1, 0, 36, 9);
  // A child that starts one 16-bit column in lies 2 bytes past its parent's row. Without this
  // check the test could quietly run on aligned rows.
  ASSERT_NE(zor::InquireBuffer(images.dx, zor::kBufferHostAddress) % 16, 0);
  ExpectMatchesScalar(images, 3.0, 8.0);
}

TEST_F(UnitScaleSse2Test, LowThresholdIsStrictAndHighInclusive) {
  EdgeImages images(20, 3);
  images.SetGradient(2, 1, 80, 0);    // m = 100 = lo16: not a candidate here
  images.SetGradient(5, 1, 81, 0);    // m = 102
  images.SetGradient(8, 1, 85, 0);    // m = 112 = hi16: a seed
  images.SetGradient(17, 1, 86, 0);   // m = 115, in the last group
  CEdgeSeedList seeds;
  EXPECT_EQ(images.UnitScaleSse2(seeds, 100.0, 112.0), 3);
  EXPECT_EQ(images.Mask(2, 1), 0);
  EXPECT_EQ(images.Mask(5, 1), 65);
  EXPECT_EQ(images.Mask(8, 1), 65);
  EXPECT_EQ(images.Mask(17, 1), 65);
  EXPECT_EQ(images.Angle(5, 1), 0);
  EXPECT_EQ(images.SeedPositions(seeds), (std::vector<Position>{{8, 1}, {17, 1}}));
}

TEST_F(UnitScaleSse2Test, SaturatedPlateauPassesAndSeedsAt32767) {
  for (const int d : {1500, -32768}) {
    EdgeImages images(20, 5);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 20; ++x) images.SetGradient(x, y, d, d);
    }
    CEdgeSeedList seeds;
    // The magnitudes and the high threshold are both held at 32767, so they meet, and each of the
    // 18 * 3 interior pixels is a seed.
    EXPECT_EQ(images.UnitScaleSse2(seeds, 1.0, 40000.0), 18 * 3);
    EXPECT_EQ(images.Magnitude(0, 0), 32767);
    EXPECT_EQ(images.Magnitude(19, 4), 32767);
    EXPECT_EQ(seeds.GetSize(), 18 * 3);
    EXPECT_EQ(images.Angle(1, 1), d > 0 ? 224 : 96);
  }
  // The scalar form keeps the low 16 bits: 70312 is stored as 4776.
  EdgeImages images(20, 3);
  images.SetGradient(5, 1, 1500, 1500);
  CEdgeSeedList seeds;
  images.UnitScale(seeds, 1.0, 1.0);
  EXPECT_EQ(images.Magnitude(5, 1), 4776);
}

// Every interior pixel is handled once, also in the last, overlapping group of a row.
TEST_F(UnitScaleSse2Test, EveryColumnOnceWithAndWithoutALastGroup) {
  // The interior columns number 14, 18 and 24. After the groups of eight the first two leave 6 and
  // 2 over, the third none.
  for (const int width : {16, 20, 26}) {
    SCOPED_TRACE(width);
    EdgeImages images(width, 6);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < width; ++x) images.SetGradient(x, y, 0, -80);
    }
    CEdgeSeedList seeds;
    EXPECT_EQ(images.UnitScaleSse2(seeds, 1.0, 1.0), (width - 2) * 4);
    const auto positions = images.SeedPositions(seeds);
    EXPECT_EQ(std::set<Position>(positions.begin(), positions.end()).size(), positions.size());
    EXPECT_EQ(positions.size(), static_cast<std::size_t>((width - 2) * 4));
    for (int y = 1; y <= 4; ++y) {
      for (int x = 1; x < width - 1; ++x) {
        EXPECT_EQ(images.Mask(x, y), 65);
        EXPECT_EQ(images.Angle(x, y), 64);
      }
    }
    EXPECT_EQ(images.Mask(0, 1), 0);
    EXPECT_EQ(images.Mask(width - 1, 1), 0);
  }
}

TEST_F(UnitScaleSse2Test, SeedOrderInsideAGroup) {
  EdgeImages images(16, 4);
  // Rows 1 and 2 form one pair and columns 1 .. 8 one group. (7, 2) and (8, 2) are equal
  // neighbours along the gradient, and both pass.
  const Position seeds[] = {{1, 1}, {4, 1}, {7, 1}, {2, 2}, {5, 2}, {7, 2}, {8, 2}};
  for (const auto& [x, y] : seeds) images.SetGradient(x, y, 80, 0);
  CEdgeSeedList list;
  EXPECT_EQ(images.UnitScaleSse2(list, 1.0, 1.0), 7);
  const std::vector<Position> expected = {{7, 1}, {4, 1}, {1, 1}, {8, 2}, {7, 2}, {5, 2}, {2, 2}};
  EXPECT_EQ(images.SeedPositions(list), expected);
  EXPECT_EQ(list.GetCapacity(), 7);  // trimmed to the seeds
}

TEST_F(UnitScaleSse2Test, OddHeightAndTheWorkingSize) {
  // Nine rows: pairs (1, 2), (3, 4), (5, 6), then row 7 alone; the larger magnitude image is
  // not written below the working size.
  EdgeImages images(24, 9, 30, 12, 24, 9);
  zor::FillBuffer(images.magnitude, 777.0);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 24; ++x) images.SetGradient(x, y, 80, 0);
  }
  CEdgeSeedList seeds;
  EXPECT_EQ(images.UnitScaleSse2(seeds, 1.0, 1.0), 22 * 7);
  EXPECT_EQ(images.Magnitude(23, 8), 100);
  EXPECT_EQ(images.Magnitude(24, 8), 777);
  EXPECT_EQ(images.Magnitude(0, 9), 777);
  EXPECT_EQ(images.Mask(5, 7), 65);
  EXPECT_EQ(images.SeedPosition(seeds[seeds.GetSize() - 1]), Position(17, 7));  // the last group's leftmost
}

TEST_F(UnitScaleSse2Test, SeedListIsReplacedAndFreedWithoutSeeds) {
  EdgeImages images(16, 5);
  images.SetGradient(3, 2, 80, 0);
  CEdgeSeedList seeds(10);
  EXPECT_EQ(images.UnitScaleSse2(seeds, 1.0, 32767.0), 1);
  // The one candidate has magnitude 100, below the high threshold, so nothing is seeded and the
  // caller's old storage is released rather than kept for reuse.
  EXPECT_EQ(seeds.GetSize(), 0);
  EXPECT_EQ(seeds.GetCapacity(), 0);
  EXPECT_EQ(seeds.GetData(), nullptr);

  // Puts three entries in the list beforehand; a run that appended to it would return four
  // positions instead of one.
  seeds.SetSize(3, true, false);
  EXPECT_EQ(images.UnitScaleSse2(seeds, 1.0, 1.0), 1);
  EXPECT_EQ(images.SeedPositions(seeds), (std::vector<Position>{{3, 2}}));
}

TEST_F(UnitScaleSse2Test, SmallAndNarrowImages) {
  {
    EdgeImages images(20, 2);
    zor::FillBuffer(images.mask, 3.0);
    CEdgeSeedList seeds(4);
    EXPECT_EQ(images.UnitScaleSse2(seeds, 1.0, 1.0), 0);
    EXPECT_EQ(seeds.GetCapacity(), 0);
    EXPECT_EQ(images.Mask(1, 1), 3);
  }
  // Narrower than 16: the scalar form runs, so a magnitude equal to the low threshold passes.
  EdgeImages images(12, 4);
  images.SetGradient(4, 1, 80, 0);
  CEdgeSeedList seeds;
  EXPECT_EQ(images.UnitScaleSse2(seeds, 100.0, 100.0), 1);
  EXPECT_EQ(images.Mask(4, 1), 65);
  // 12 * 4: the scalar form makes room for every pixel and does not trim, which confirms that it
  // was the one that ran.
  EXPECT_EQ(seeds.GetCapacity(), 48);
}

// ---- Bands ----------------------------------------------------------------------------------

class ParallelBandUnitScaleTest : public EdgeTest {
 protected:
  // The base set-up goes first so that it cannot override these values. The low minimum side lets
  // images only 40 pixels wide be split into bands.
  void SetUp() override {
    EdgeTest::SetUp();
    zor::mp::EdgePointsMinimumSide = 8;
    zor::testing::SetWorkerCount(4);
  }
};

TEST_F(ParallelBandUnitScaleTest, BandRows) {
  // The 98 centre rows are dealt out as 30, 32 and 36, and each band adds the row above and the
  // row below them. Even starts keep the pairs of centre rows the same as in a single band.
  const std::int64_t starts[] = {0, 30, 62};
  const std::int64_t rows[] = {32, 34, 38};
  for (int b = 0; b < 3; ++b) {
    const UnitScaleBandRows band = GetUnitScaleBandRows(100, 3, b);
    EXPECT_EQ(band.firstRow, starts[b]);
    EXPECT_EQ(band.rowCount, rows[b]);
  }
  EXPECT_EQ(GetUnitScaleBandRows(100, 1, 0).rowCount, 100);
  EXPECT_EQ(GetUnitScaleBandRows(64, 4, 3).firstRow, 46);
  EXPECT_EQ(GetUnitScaleBandRows(64, 4, 3).rowCount, 18);
}

TEST_F(ParallelBandUnitScaleTest, OneTwoAndThreeBandsAgree) {
  EdgeImages images(40, 100);
  std::mt19937 rng(2024);
  FillRandom(images, rng, 3, 8);
  std::vector<Outcome> outcomes;
  for (const std::int64_t bands : {1, 2, 3}) {
    SCOPED_TRACE(bands);
    zor::testing::CapPartsGranted(bands);
    zor::testing::ResetCallCounts();
    ExpectMatchesScalar(images, 4.0, 8.0, bands);
    // One run makes one submission, even when a single band is granted. This check has to precede
    // the extra RunSse2 below, which submits again.
    EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::ZorMP, 223), 1u);
    outcomes.push_back(RunSse2(images, 4.0, 8.0));
  }
  for (std::size_t i = 1; i < outcomes.size(); ++i) {
    EXPECT_EQ(outcomes[i].count, outcomes[0].count);
    EXPECT_EQ(outcomes[i].magnitude, outcomes[0].magnitude);
    EXPECT_EQ(outcomes[i].mask, outcomes[0].mask);
    EXPECT_EQ(outcomes[i].angle, outcomes[0].angle);
    // Compared as sets, because the order of the seeds depends on the bands while the choice of
    // pixels must not.
    EXPECT_EQ(std::set<Position>(outcomes[i].seeds.begin(), outcomes[i].seeds.end()),
              std::set<Position>(outcomes[0].seeds.begin(), outcomes[0].seeds.end()));
  }
  EXPECT_GT(outcomes[0].seeds.size(), 100u);

  // What the caller's list held before is gone after a parallel run.
  std::uint8_t stale = 0;
  CEdgeSeedList seeds;
  // 5000 entries exceed the 40 * 100 pixels, so a run could not overwrite them all by chance. The
  // cap of three bands still holds, hence outcomes[2].
  for (int i = 0; i < 5000; ++i) seeds.Append(&stale);
  images.UnitScaleSse2(seeds, 4.0, 8.0);
  EXPECT_EQ(images.SeedPositions(seeds), outcomes[2].seeds);
}

TEST_F(ParallelBandUnitScaleTest, ManyBandsOnALargerImage) {
  EdgeImages images(130, 257);
  std::mt19937 rng(5);
  FillRandom(images, rng, 600, 1);
  zor::testing::CapPartsGranted(0);
  zor::testing::SetWorkerCount(16);
  // With the cap at 0 the 16 workers give 16 bands, among which the 255 centre rows do not divide
  // evenly.
  ExpectMatchesScalar(images, 300.0, 6000.0, 16);
}

// The library declines: one band on the calling thread, straight into the caller's list.
TEST_F(ParallelBandUnitScaleTest, DeclinedRunsOneBandOnTheCallingThread) {
  EdgeImages images(40, 64);
  std::mt19937 rng(8);
  FillRandom(images, rng, 3, 8);
  struct Decline {
    std::function<void()> apply;
    std::uint64_t submissions;  // a refused submission runs nothing
  };
  // With a minimum side of 64 the image is declined for its width of 40. Only the last case gets
  // as far as a submission, hence its count of 1.
  const Decline declines[] = {
      {[] { zor::testing::SetWorkerCount(1); }, 0},
      {[] { zor::testing::ForceTaskRefusal(1); }, 0},
      {[] { zor::mp::EdgePointsMinimumSide = 64; }, 0},
      {[] { zor::testing::FailNextGroupInit(); }, 0},
      {[] { zor::testing::FailNextSubmit(); }, 1},
  };
  for (std::size_t i = 0; i < std::size(declines); ++i) {
    SCOPED_TRACE(i);
    // Clears what the previous case left, then restores the usual settings, and applies the
    // decline last so that nothing overrides it. The counters are reset after that to cover the
    // extraction alone.
    zor::testing::ResetTaskLibrary();
    zor::mp::EdgePointsMinimumSide = 8;
    zor::testing::SetWorkerCount(4);
    declines[i].apply();
    zor::testing::ResetCallCounts();
    ExpectMatchesScalar(images, 4.0, 8.0, 1);
    EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::ZorMP, 223), declines[i].submissions);
  }
}

}  // namespace
