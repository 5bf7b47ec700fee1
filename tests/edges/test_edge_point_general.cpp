// The general edge-point extraction: its tables, angle and sub-pixel codes, and the scalar form.
#include <cmath>
#include <numbers>
#include <set>

#include <gtest/gtest.h>

#include "edge_point_images.h"
#include "edges/points/edge_point_tables.h"
#include "zor/testing.h"

namespace {

using edgetest::EdgeImages;
using edgetest::EdgeTest;

// Works upwards from the lookup tables to the angle and sub-pixel codes read from them, then to
// whole runs over small synthetic images. An image test sets derivatives, calls General with a low
// and a high threshold, and reads back magnitude, angle, mask and the seed list. The call returns
// the number of marked pixels, while the list holds just those above the high threshold. Magnitude
// is (gx^2 + gy^2) >> 6, and mask code 65 puts the peak at the pixel's centre.
TEST(EdgePointTablesTest, EntriesFollowTheirRules) {
  const CEdgePointTables& t = GetEdgePointTables();
  // Entry i is 65536 / i, rounded: 327.68 gives 328 at index 200. Index 1 would need 65536, which
  // 16 bits cannot hold, so it stops at 65535.
  EXPECT_EQ(t.reciprocal[0], 0);
  EXPECT_EQ(t.reciprocal[1], 65535);
  EXPECT_EQ(t.reciprocal[2], 32768);
  EXPECT_EQ(t.reciprocal[128], 512);
  EXPECT_EQ(t.reciprocal[200], 328);
  EXPECT_EQ(t.reciprocal[255], 257);

  EXPECT_EQ(t.arctangent[0], 0);
  // Up to index 64 the entry is the angle of the ratio i / 64, with 45 degrees as 32: 63 / 64
  // gives 31.68, cut to 31. From 65 on the table runs back as 64 minus the earlier half.
  EXPECT_EQ(t.arctangent[63], 31);
  EXPECT_EQ(t.arctangent[64], 32);
  EXPECT_EQ(t.arctangent[65], 64);
  EXPECT_EQ(t.arctangent[129], 32);
  for (int i = 1; i <= 64; ++i) {
    EXPECT_GE(t.arctangent[i], t.arctangent[i - 1]);
    EXPECT_EQ(t.arctangent[65 + i], 64 - t.arctangent[i]);
  }

  EXPECT_EQ(t.squareRoot[0], 0);
  EXPECT_EQ(t.squareRoot[1], 256);
  EXPECT_EQ(t.squareRoot[2], 362);
  EXPECT_EQ(t.squareRoot[200], 3620);
  EXPECT_EQ(t.squareRoot[32766], 46340);

  // The four weights are 14-bit fractions whose nominal sum is 16384, or 1.0. On the codes listed
  // here the rounded sum is one unit short or one over.
  const std::set<int> low = {5, 8, 24, 27, 37, 40, 56, 59};
  const std::set<int> high = {17, 19, 45, 47};
  for (int code = 0; code < 256; ++code) {
    const int k = code % 64;
    const int sum = t.weight0[code] + t.weight1[code] + t.weight2[code] + t.weight3[code];
    const int expected = low.count(k) != 0 ? 16383 : high.count(k) != 0 ? 16385 : 16384;
    EXPECT_EQ(sum, expected) << "code " << code;
    EXPECT_EQ(t.weight1[code], t.weight1[k]);
  }
  EXPECT_EQ(t.weight3[0], 16384);
  EXPECT_EQ(t.weight0[0] + t.weight1[0] + t.weight2[0], 0);
}

TEST(EdgePointCodesTest, AngleCodesOfTheAxesAndExtremes) {
  const CEdgePointTables& t = GetEdgePointTables();
  struct Case {
    int gx, gy, code;
  };
  // Rows grow downwards, so a negative gy points up and gives 64, a quarter turn. -32768 is
  // included because its negation does not fit in 16 bits.
  const Case cases[] = {{100, 0, 0},       {0, -100, 64},      {-100, 0, 128},      {0, 100, 192},
                        {100, 100, 224},   {0, 0, 0},          {-32768, 30000, 128}, {100, -32768, 64},
                        {-32768, -32768, 96}};
  for (const Case& c : cases) {
    EXPECT_EQ(EdgeAngleCode(t, static_cast<std::int16_t>(c.gx), static_cast<std::int16_t>(c.gy)), c.code)
        << c.gx << ", " << c.gy;
  }
}

// The reciprocal and arctangent tables place every direction within 1.5 codes of the exact one.
TEST(EdgePointCodesTest, AngleCodesFollowTheDirectionAllAround) {
  const CEdgePointTables& t = GetEdgePointTables();
  for (int i = 0; i < 720; ++i) {
    const double a = 2.0 * std::numbers::pi * i / 720.0;
    const int gx = static_cast<int>(std::lround(3000.0 * std::cos(a)));
    const int gy = static_cast<int>(std::lround(-3000.0 * std::sin(a)));
    const double exact = std::atan2(-gy, gx) * 128.0 / std::numbers::pi;
    const int code = EdgeAngleCode(t, static_cast<std::int16_t>(gx), static_cast<std::int16_t>(gy));
    // Wraps the difference into -128 .. 128 before judging it. Code 255 against an exact -0.7
    // differs by 255.7, which wraps to -0.3.
    double error = std::fmod(code - exact + 512.0, 256.0);
    if (error > 128.0) error -= 256.0;
    EXPECT_LT(std::fabs(error), 1.5) << "angle step " << i << " code " << code;
  }
}

TEST(EdgePointCodesTest, SubPixelCodesStayInRangeForSaturatedMagnitudes) {
  const CEdgePointTables& t = GetEdgePointTables();
  // Magnitudes beyond the square-root table read its last entry.
  EXPECT_EQ(EdgeSubPixelCode(t, 65535, 65535 * 16384, 65535 * 16384), 65);
  // The centre and the second neighbour both lie past the table, read the same root and tie, which
  // puts the peak half a pixel towards that neighbour: 65 + 64 = 129.
  EXPECT_EQ(EdgeSubPixelCode(t, 40000, 100 * 16384, 40000 * 16384), 129);
  const int code = EdgeSubPixelCode(t, 65535, 40000 * 16384, 100 * 16384);
  EXPECT_GE(code, 1);
  EXPECT_LE(code, 65);
}

class EdgePointGeneralTest : public EdgeTest {};

// Left, centre and right magnitudes along a gradient pointing right: the centre's mask code.
TEST_F(EdgePointGeneralTest, SubPixelCodesFromTheThreePointFit) {
  struct Case {
    int left, centre, right, code;
  };
  // The fit is a parabola through the square roots of the magnitudes, with 128 steps per pixel
  // around 65. For 100, 400, 200 the roots are 10, 20 and 14.14, the offset is 4.14 / (2 * 15.86)
  // = 0.131 pixel, and 65 + 16.7 rounds to 82.
  const Case cases[] = {{100, 400, 100, 65}, {100, 400, 400, 129}, {400, 400, 100, 1}, {100, 400, 200, 82}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << ", " << c.centre << ", " << c.right);
    EdgeImages images(5, 3);
    images.SetRightwardMagnitude(1, 1, c.left);
    images.SetRightwardMagnitude(2, 1, c.centre);
    if (c.right == 200) {
      // No horizontal gradient has magnitude 200: 113 gives 199 and 114 gives 203, so a small
      // vertical part is added.
      images.SetGradient(3, 1, 113, 8);  // (113^2 + 8^2) >> 6 = 200
    } else {
      images.SetRightwardMagnitude(3, 1, c.right);
    }
    CEdgeSeedList seeds;
    images.General(seeds, 1.0, 1.0);
    EXPECT_EQ(images.Magnitude(3, 1), c.right);
    EXPECT_EQ(images.Angle(2, 1), 0);
    EXPECT_EQ(images.Mask(2, 1), c.code);
  }
}

TEST_F(EdgePointGeneralTest, TooSmallImageEmptiesTheSeedsAndWritesNothing) {
  EdgeImages images(3, 2);
  zor::FillBuffer(images.mask, 7.0);
  images.SetRightwardMagnitude(1, 0, 100);
  CEdgeSeedList seeds(4);
  // Two rows leave no interior pixel, so the images stay as they were, even the magnitude that
  // would have become 100. The caller's list is still emptied and its storage released.
  EXPECT_EQ(images.General(seeds, 1.0, 1.0), 0);
  EXPECT_EQ(seeds.GetSize(), 0);
  EXPECT_EQ(seeds.GetCapacity(), 0);
  EXPECT_EQ(images.Mask(1, 1), 7);
  EXPECT_EQ(images.Magnitude(1, 0), 0);
}

TEST_F(EdgePointGeneralTest, ThresholdsAreRaisedAndTruncated) {
  // Isolated peaks pointing right with magnitudes 1, 2, 10 and 11.
  EdgeImages images(11, 3);
  const int magnitudes[] = {1, 2, 10, 11};
  for (int i = 0; i < 4; ++i) images.SetRightwardMagnitude(2 + 2 * i, 1, magnitudes[i]);
  CEdgeSeedList seeds;
  // The low threshold is raised to 1 and the high one cut to 10. Both comparisons are strict:
  // magnitude 1 is no candidate, 10 is one but no seed, and 11 becomes the single seed.
  EXPECT_EQ(images.General(seeds, 0.3, 10.9), 3);
  EXPECT_EQ(images.Mask(2, 1), 0);
  EXPECT_EQ(images.Angle(2, 1), 0);
  EXPECT_EQ(images.Mask(4, 1), 65);
  EXPECT_EQ(images.Mask(6, 1), 65);
  EXPECT_EQ(images.Mask(8, 1), 65);
  ASSERT_EQ(seeds.GetSize(), 1);
  EXPECT_EQ(images.SeedPosition(seeds[0]), std::make_pair(std::int64_t{8}, std::int64_t{1}));
  EXPECT_EQ(seeds.GetCapacity(), 1);  // trimmed to its size
}

TEST_F(EdgePointGeneralTest, SeedsInRowMajorOrderAndTheFrameNeverMarked) {
  EdgeImages images(9, 7);
  // Peaks (the gradient pointing up, so the suppression runs along the column).
  const std::pair<int, int> peaks[] = {{6, 1}, {2, 3}, {5, 3}, {1, 5}, {7, 5}};
  for (const auto& [x, y] : peaks) images.SetGradient(x, y, 0, -400);
  images.SetGradient(0, 3, 0, -2000);  // the strongest pixel lies on the frame
  images.SetGradient(8, 6, 0, -2000);
  CEdgeSeedList seeds;
  // The frame pixel (8, 6) touches the peak (7, 5) diagonally and is far stronger, but an upward
  // gradient is compared with the pixels above and below, so (7, 5) survives.
  EXPECT_EQ(images.General(seeds, 1.0, 100.0), 5);
  EXPECT_EQ(images.Mask(0, 3), 0);
  EXPECT_EQ(images.Mask(8, 6), 0);
  EXPECT_EQ(images.Magnitude(0, 3), 62500);
  EXPECT_EQ(images.Magnitude(8, 6), 62500);
  EXPECT_EQ(images.Angle(6, 1), 64);
  const auto positions = images.SeedPositions(seeds);
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {{6, 1}, {2, 3}, {5, 3}, {1, 5}, {7, 5}};
  EXPECT_EQ(positions, expected);
}

TEST_F(EdgePointGeneralTest, MagnitudeSaturatesInsteadOfWrapping) {
  EdgeImages images(4, 3);
  images.SetGradient(0, 0, 2048, 0);  // 2048^2 >> 6 = 65536
  images.SetGradient(1, 0, -32768, -32768);
  images.SetGradient(2, 0, 2047, 0);
  images.SetGradient(1, 1, 2047, 0);
  CEdgeSeedList seeds;
  images.General(seeds, 1.0, 1.0);
  EXPECT_EQ(images.Magnitude(0, 0), 65535);
  EXPECT_EQ(images.Magnitude(1, 0), 65535);
  EXPECT_EQ(images.Magnitude(2, 0), 65472);
  EXPECT_EQ(images.Magnitude(3, 2), 0);  // every pixel's magnitude is stored
  EXPECT_NE(images.Mask(1, 1), 0);        // a strong edge beside saturated ones stays a candidate
}

// All nine magnitudes equal: the centre passes for every code except those whose weights sum to
// 16385 (k = 17, 19, 45, 47), where the lower point exceeds the centre.
TEST_F(EdgePointGeneralTest, PlateauPassesExceptWhereTheWeightsExceedOne) {
  const CEdgePointTables& t = GetEdgePointTables();
  std::set<int> codesSeen;
  for (int i = 0; i < 1024; ++i) {
    const double a = 2.0 * std::numbers::pi * i / 1024.0;
    const int gx = static_cast<int>(std::lround(1500.0 * std::cos(a)));
    const int gy = static_cast<int>(std::lround(-1500.0 * std::sin(a)));
    EdgeImages images(3, 3);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) images.SetGradient(x, y, gx, gy);
    }
    CEdgeSeedList seeds;
    const std::int64_t count = images.General(seeds, 1.0, 1.0);
    const int code = EdgeAngleCode(t, static_cast<std::int16_t>(gx), static_cast<std::int16_t>(gy));
    codesSeen.insert(code);
    const int k = code % 64;
    const bool excess = k == 17 || k == 19 || k == 45 || k == 47;
    EXPECT_EQ(images.Angle(1, 1), code);
    EXPECT_EQ(count, excess ? 0 : 1) << "code " << code;
    if (!excess) {
      EXPECT_EQ(images.Mask(1, 1), 65) << "code " << code;
    }
  }
  // Makes sure the circle of gradients really reached the failing codes; otherwise the loop could
  // pass without testing them.
  for (int k : {17, 19, 45, 47}) EXPECT_TRUE(codesSeen.count(k) + codesSeen.count(k + 128) > 0) << k;
}

TEST_F(EdgePointGeneralTest, RidgePassesAndItsSidesFail) {
  EdgeImages images(7, 5);
  for (int y = 0; y < 5; ++y) {
    images.SetRightwardMagnitude(2, y, 100);
    images.SetRightwardMagnitude(3, y, 400);
    images.SetRightwardMagnitude(4, y, 100);
  }
  CEdgeSeedList seeds;
  // The side columns pass the low threshold, 100 against 50, but lose to the 400 beside them. Rows
  // 0 and 4 belong to the frame, which leaves three marks.
  EXPECT_EQ(images.General(seeds, 50.0, 1000.0), 3);
  for (int y = 1; y <= 3; ++y) {
    EXPECT_EQ(images.Mask(3, y), 65);
    EXPECT_EQ(images.Mask(2, y), 0);
    EXPECT_EQ(images.Mask(4, y), 0);
  }
  EXPECT_EQ(seeds.GetSize(), 0);
  EXPECT_EQ(seeds.GetData(), nullptr);
}

}  // namespace
