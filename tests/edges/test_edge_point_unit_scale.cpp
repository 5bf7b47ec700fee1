// The unit-scale edge-point extraction: sectors, the eight-pattern test and the scalar form.
#include <gtest/gtest.h>

#include "edge_point_images.h"
#include "edges/points/edge_point_unit_scale.h"

namespace {

using edgetest::EdgeImages;
using edgetest::EdgeTest;

// Exercises the unit-scale extraction, which sorts gradients into eight sectors of 45 degrees and
// marks pixels no weaker than their neighbours along the sector. The first test covers the sector
// function alone; the others set derivatives, run UnitScale and read back the images and the seed
// list. A run replaces the results of the one before, so the same images can be tried again with
// other thresholds.
TEST(UnitScaleSectorTest, SectorsOfTheAxesDiagonalsAndExtremes) {
  struct Case {
    int gx, gy, angle;
  };
  // The boundary between codes 0 and 32 lies at 22.5 degrees, whose tangent is 0.414: 40 / 100
  // stays at 0 and 42 / 100 moves to 32.
  const Case cases[] = {
      {100, 0, 0},       {0, -100, 64},       {-100, 0, 128},       {0, 100, 192},       {100, -100, 32},
      {-100, -100, 96},  {-100, 100, 160},    {100, 100, 224},      {100, -40, 0},       {100, -42, 32},
      // A derivative of -32768 counts as -32767; strong gradients keep their direction.
      {0, -32768, 64},   {-32768, 0, 128},    {32767, -32767, 32},  {-32768, -32768, 96},
      {32767, 32767, 224}, {32767, -20000, 32}, {-32768, 30000, 160},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnitScaleSectorCode(static_cast<std::int16_t>(c.gx), static_cast<std::int16_t>(c.gy)), c.angle)
        << c.gx << ", " << c.gy;
  }
}

class UnitScaleScalarTest : public EdgeTest {};

TEST_F(UnitScaleScalarTest, SinglePeakIsMarkedOnceWithItsSector) {
  EdgeImages images(5, 5);
  images.SetGradient(2, 2, 100, -100);
  images.SetGradient(1, 1, 10, 0);  // a neighbour below the low threshold
  CEdgeSeedList seeds;
  EXPECT_EQ(images.UnitScale(seeds, 2.0, 1.0), 1);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool peak = x == 2 && y == 2;
      EXPECT_EQ(images.Mask(x, y), peak ? 65 : 0) << x << ", " << y;
      EXPECT_EQ(images.Angle(x, y), peak ? 32 : 0) << x << ", " << y;
    }
  }
  // 20000 / 64 = 312.5 is cut to 312. The neighbour's 100 / 64 is stored as 1 although it fails
  // the low threshold of 2.
  EXPECT_EQ(images.Magnitude(2, 2), 312);
  EXPECT_EQ(images.Magnitude(1, 1), 1);
  ASSERT_EQ(seeds.GetSize(), 1);
  EXPECT_EQ(images.SeedPosition(seeds[0]), std::make_pair(std::int64_t{2}, std::int64_t{2}));
  EXPECT_EQ(seeds.GetCapacity(), 25);  // sized for every pixel, never trimmed
}

TEST_F(UnitScaleScalarTest, PlateauMarksEveryPixelAndRidgeOnlyItsCrest) {
  EdgeImages plateau(6, 5);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) plateau.SetGradient(x, y, 0, 80);
  }
  CEdgeSeedList seeds;
  // Equal neighbours do not suppress each other, so all 4 * 3 interior pixels pass. Their
  // magnitude, 80^2 >> 6 = 100, meets the high threshold exactly, which makes each one a seed.
  EXPECT_EQ(plateau.UnitScale(seeds, 0.5, 100.0), 12);
  for (int y = 1; y <= 3; ++y) {
    for (int x = 1; x <= 4; ++x) {
      EXPECT_EQ(plateau.Mask(x, y), 65);
      EXPECT_EQ(plateau.Angle(x, y), 192);
    }
  }
  ASSERT_EQ(seeds.GetSize(), 12);
  EXPECT_EQ(plateau.SeedPosition(seeds[0]), std::make_pair(std::int64_t{1}, std::int64_t{1}));
  EXPECT_EQ(plateau.SeedPosition(seeds[11]), std::make_pair(std::int64_t{4}, std::int64_t{3}));

  EdgeImages ridge(7, 5);
  for (int y = 0; y < 5; ++y) {
    ridge.SetGradient(2, y, 40, 0);
    ridge.SetGradient(3, y, 80, 0);
    ridge.SetGradient(4, y, 40, 0);
  }
  // The sides have 40^2 >> 6 = 25 and lose to the crest's 100.
  EXPECT_EQ(ridge.UnitScale(seeds, 1.0, 1.0), 3);
  for (int y = 1; y <= 3; ++y) {
    EXPECT_EQ(ridge.Mask(3, y), 65);
    EXPECT_EQ(ridge.Mask(2, y), 0);
    EXPECT_EQ(ridge.Mask(4, y), 0);
  }
}

TEST_F(UnitScaleScalarTest, ThresholdsAreInclusiveAndClampedTo16Bits) {
  EdgeImages images(9, 3);
  images.SetGradient(1, 1, 8, 0);       // m = 1
  images.SetGradient(3, 1, 1448, 18);   // m = 32766
  images.SetGradient(5, 1, 1448, 20);   // m = 32767
  images.SetGradient(7, 1, 80, 0);      // m = 100
  CEdgeSeedList seeds;
  // The high threshold of 40000 is held at 32767, the largest signed 16-bit value, so m = 32767
  // reaches it and 32766 does not. The low one of 0.5 still lets m = 1 through.
  EXPECT_EQ(images.UnitScale(seeds, 0.5, 40000.0), 4);
  EXPECT_EQ(images.Magnitude(3, 1), 32766);
  EXPECT_EQ(images.Magnitude(5, 1), 32767);
  EXPECT_EQ(images.Mask(1, 1), 65);
  ASSERT_EQ(seeds.GetSize(), 1);
  EXPECT_EQ(images.SeedPosition(seeds[0]), std::make_pair(std::int64_t{5}, std::int64_t{1}));

  // A candidate needs m >= lo16 and a seed m >= hi16.
  EXPECT_EQ(images.UnitScale(seeds, 100.0, 100.0), 3);
  // The second run has to clear the mark that the first one left here.
  EXPECT_EQ(images.Mask(1, 1), 0);
  EXPECT_EQ(seeds.GetSize(), 3);
}

TEST_F(UnitScaleScalarTest, SmallImagesAndTheSeedCapacity) {
  {
    EdgeImages images(2, 5);
    zor::FillBuffer(images.mask, 3.0);
    CEdgeSeedList seeds(6);
    // Two columns leave no interior pixel, so the list is emptied and the mask keeps its 3s.
    EXPECT_EQ(images.UnitScale(seeds, 1.0, 1.0), 0);
    EXPECT_EQ(seeds.GetSize(), 0);
    EXPECT_EQ(seeds.GetCapacity(), 0);
    EXPECT_EQ(images.Mask(1, 1), 3);
  }
  EdgeImages images(3, 3);
  images.SetGradient(1, 1, 80, 0);
  images.SetGradient(0, 0, 800, 0);  // frame pixels are never tested
  CEdgeSeedList seeds;
  EXPECT_EQ(images.UnitScale(seeds, 1.0, 1.0), 1);
  EXPECT_EQ(images.Mask(0, 0), 0);
  EXPECT_EQ(seeds.GetCapacity(), 9);
  EXPECT_EQ(seeds.GetSize(), 1);
  EXPECT_EQ(images.Magnitude(0, 0), 10000);
}

// Images of different sizes: the magnitude pass and the scan keep to the smallest size.
TEST_F(UnitScaleScalarTest, DifferentImageSizesKeepToTheWorkingSize) {
  EdgeImages images(8, 8, 10, 10, 6, 5);
  zor::FillBuffer(images.magnitude, 777.0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) images.SetGradient(x, y, 80, 0);
  }
  CEdgeSeedList seeds;
  // The three sizes share an area of 6 x 5, which gives 4 * 3 interior pixels and room for 30
  // seeds. The magnitude image is larger, and outside that area it must keep 777.
  EXPECT_EQ(images.UnitScale(seeds, 1.0, 1.0), 4 * 3);
  EXPECT_EQ(images.Magnitude(5, 4), 100);
  EXPECT_EQ(images.Magnitude(6, 4), 777);
  EXPECT_EQ(images.Magnitude(5, 5), 777);
  EXPECT_EQ(seeds.GetCapacity(), 30);
}

}  // namespace
