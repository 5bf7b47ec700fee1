// The edge chain: box, length and closed flag, straightness, polarity, direction codes, the
// polynomial arctangent and the Q12 tables.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

#include "edges/chains/edge_chain.h"

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kPi = 3.141592653589793;

// A chain through the points, its integer points rounded as the follower rounds them.
CEdgeChain MakeChain(std::initializer_list<std::pair<double, double>> points) {
  CEdgeChain chain;
  for (const auto& [x, y] : points) {
    chain.points.Append({x, y});
    chain.intPoints.Append({static_cast<std::int64_t>(std::trunc(x + 0.5)), static_cast<std::int64_t>(std::trunc(y + 0.5))});
  }
  return chain;
}

CEdgeChain HorizontalRun(int count) {
  CEdgeChain chain;
  for (int x = 0; x < count; ++x) {
    chain.points.Append({static_cast<double>(x), 5.0});
    chain.intPoints.Append({x, 5});
  }
  return chain;
}

std::vector<int> Codes(const CEdgeChain& chain) {
  return std::vector<int>(chain.directionCodes.begin(), chain.directionCodes.end());
}

double Polynomial(double u) {
  const double u2 = u * u;
  return ((((0.0208351 * u2 - 0.085133) * u2 + 0.180141) * u2 - 0.3302995) * u2 + 0.999866) * u;
}

TEST(EdgeChainTest, ANewChainHasItsConstructionValues) {
  const CEdgeChain chain;
  EXPECT_EQ(chain.GetPointCount(), 0);
  EXPECT_EQ(chain.closed, 255);
  EXPECT_EQ(chain.closedFixed, 0);
  EXPECT_EQ(chain.fitCached, 0);
  EXPECT_EQ(chain.length, -1.0);
  EXPECT_EQ(chain.weightFactor, 1.0);
  EXPECT_EQ(chain.nominalScale, 1.0);
  EXPECT_EQ(chain.chainIndex, -1);
  EXPECT_EQ(chain.boxDiagonal, 0.0);
  EXPECT_TRUE(chain.magnitudes.IsEmpty());
  EXPECT_TRUE(chain.pointWeights.IsEmpty());
  EXPECT_TRUE(chain.polarityFlips.IsEmpty());
}

TEST(EdgeChainTest, CopiesOwnTheirArrays) {
  CEdgeChain chain = HorizontalRun(3);
  chain.directionCodes.Append(7);
  chain.pointWeights.Append(-5);
  CEdgeChain copy(chain);
  chain.points[0].x = 100.0;
  chain.directionCodes[0] = 9;
  EXPECT_EQ(copy.points[0].x, 0.0);
  EXPECT_EQ(copy.directionCodes[0], 7);
  EXPECT_EQ(copy.pointWeights[0], -5);
  EXPECT_NE(copy.points.GetData(), chain.points.GetData());
}

TEST(EdgeChainTest, LengthCountsStraightAndDiagonalSteps) {
  CEdgeChain run = HorizontalRun(10);
  run.UpdateBoundingBox();
  EXPECT_EQ(run.length, 9.0);
  EXPECT_EQ(run.minX, 0.0);
  EXPECT_EQ(run.maxX, 9.0);
  EXPECT_EQ(run.minY, 5.0);
  EXPECT_EQ(run.boxDiagonal, 9.0);

  CEdgeChain diagonal;
  for (int i = 0; i < 10; ++i) {
    diagonal.points.Append({i + 0.25, 20.0 - i});
    diagonal.intPoints.Append({i, 20 - i});
  }
  diagonal.UpdateBoundingBox();
  EXPECT_EQ(diagonal.length, 9.0 * 1.4142135623730951);
  EXPECT_DOUBLE_EQ(diagonal.boxDiagonal, std::sqrt(81.0 + 81.0));
  EXPECT_EQ(diagonal.minX, 0.25);
  EXPECT_EQ(diagonal.maxY, 20.0);

  CEdgeChain single = MakeChain({{3.0, 4.0}});
  single.UpdateBoundingBox();
  EXPECT_EQ(single.length, 0.0);
  EXPECT_EQ(single.boxDiagonal, 0.0);

  // A repeated point counts as a straight step.
  CEdgeChain repeated = MakeChain({{1.0, 1.0}, {1.0, 1.0}, {2.0, 2.0}});
  repeated.UpdateBoundingBox();
  EXPECT_EQ(repeated.length, 1.0 + 1.4142135623730951);

  // Kinds in turn: straight, diagonal, straight, diagonal, repeated, straight.
  CEdgeChain mixed = MakeChain({{0.0, 0.0}, {1.0, 0.0}, {2.0, 1.0}, {2.0, 2.0}, {3.0, 3.0}, {3.0, 3.0}, {4.0, 3.0}});
  mixed.UpdateBoundingBox();
  EXPECT_EQ(mixed.length, 2.0 * 1.4142135623730951 + 4.0);
}

TEST(EdgeChainTest, ClosedWhenMoreThanThreePointsEndNextToTheirStart) {
  CEdgeChain four = MakeChain({{0, 0}, {1, 0}, {2, 1}, {1, 1}});  // last is the diagonal neighbour of the first
  four.fitCached = 1;
  four.UpdateBoundingBox();
  EXPECT_EQ(four.closed, 1);
  EXPECT_EQ(four.fitCached, 0);

  CEdgeChain three = MakeChain({{0, 0}, {1, 0}, {1, 1}});
  three.UpdateBoundingBox();
  EXPECT_EQ(three.closed, 0);

  CEdgeChain far = MakeChain({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}});
  far.UpdateBoundingBox();
  EXPECT_EQ(far.closed, 0);

  CEdgeChain fixed = MakeChain({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}});
  fixed.closed = 1;
  fixed.closedFixed = 1;
  fixed.UpdateBoundingBox();
  EXPECT_EQ(fixed.closed, 1);
}

TEST(EdgeChainTest, StraightnessRatioOfTheScatter) {
  CPointArray points;
  EXPECT_EQ(CEdgeChain::StraightnessRatio(points), kLargest);
  points.Append({0, 0});
  points.Append({5, 1});
  EXPECT_EQ(CEdgeChain::StraightnessRatio(points), kLargest);  // fewer than 3 points

  CPointArray line;
  for (int i = 0; i < 12; ++i) line.Append({2.0 * i, 3.0 * i});
  EXPECT_EQ(CEdgeChain::StraightnessRatio(line), kLargest);

  // Corners of a 2 x 1 rectangle: eigenvalues 1 and 0.25.
  CPointArray box;
  for (const CPoint2D p : {CPoint2D{0, 0}, CPoint2D{2, 0}, CPoint2D{0, 1}, CPoint2D{2, 1}}) box.Append(p);
  EXPECT_DOUBLE_EQ(CEdgeChain::StraightnessRatio(box), 4.0);

  // From 21 points on only the even indices count: here they lie on a line, the odd ones do not.
  CPointArray zigzag;
  for (int i = 0; i < 21; ++i) zigzag.Append({static_cast<double>(i), i % 2 == 0 ? 0.0 : 5.0});
  EXPECT_EQ(CEdgeChain::StraightnessRatio(zigzag), kLargest);
  zigzag.SetSize(20);  // now every point counts
  EXPECT_LT(CEdgeChain::StraightnessRatio(zigzag), 100.0);
}

TEST(EdgeChainTest, CacheStraightnessComputesOnce) {
  CEdgeChain chain = MakeChain({{0, 0}, {2, 0}, {0, 1}, {2, 1}});
  chain.CacheStraightness(3.5);
  EXPECT_EQ(chain.fitCached, 1);
  EXPECT_EQ(chain.fitParameter, 3.5);
  EXPECT_DOUBLE_EQ(chain.straightness, 4.0);
  chain.points[1].x = 20.0;
  chain.CacheStraightness(9.0);
  EXPECT_EQ(chain.fitParameter, 3.5);
  EXPECT_DOUBLE_EQ(chain.straightness, 4.0);
}

TEST(EdgeChainTest, FastAtanIsThePolynomial) {
  EXPECT_EQ(FastAtan(1.0), Polynomial(1.0));
  EXPECT_NEAR(FastAtan(1.0) - kPi / 4.0, 1.1e-5, 1e-6);
  EXPECT_EQ(FastAtan(-3.0), -kPi / 2.0 - Polynomial(-1.0 / 3.0));
  EXPECT_NEAR(FastAtan(-3.0), std::atan(-3.0), 2e-5);
  EXPECT_EQ(FastAtan(4.0), kPi / 2.0 - Polynomial(0.25));
  EXPECT_EQ(FastAtan(0.0), 0.0);
}

TEST(EdgeChainTest, Q12TablesTruncateTowardZero) {
  const std::int16_t* sinQ12 = SinQ12Table();
  const std::int16_t* cosQ12 = CosQ12Table();
  EXPECT_EQ(sinQ12[1], 100);
  EXPECT_EQ(sinQ12[64], 4096);
  EXPECT_EQ(sinQ12[128], 0);
  EXPECT_EQ(sinQ12[192], -4096);
  EXPECT_EQ(cosQ12[0], 4096);
  EXPECT_EQ(cosQ12[64], 0);
  EXPECT_EQ(cosQ12[128], -4096);
  EXPECT_EQ(cosQ12[255], 4094);  // 4096 cos(2 pi / 256) = 4094.77
  EXPECT_EQ(sinQ12[255], -100);
}

TEST(EdgeChainTest, PolarityOfSteps) {
  // All steps zero: nothing decides, polarity 1 and only the end mark.
  CEdgeChain still = MakeChain({{4, 4}, {4, 4}, {4, 4}});
  still.directionCodes.SetSize(3);
  still.directionCodes.Fill(64);
  still.ComputePolarity(false);
  EXPECT_EQ(still.polarity, 1);
  ASSERT_EQ(still.polarityFlips.GetSize(), 1);
  EXPECT_EQ(still.polarityFlips[0], kPolarityFlipsEnd);

  // Running right with code 64 (normal up): v = -4096 dx < 0, so polarity 1; reversed 0.
  CEdgeChain run = HorizontalRun(6);
  run.directionCodes.SetSize(6);
  run.directionCodes.Fill(64);
  run.ComputePolarity(false);
  EXPECT_EQ(run.polarity, 1);
  run.ComputePolarity(true);
  EXPECT_EQ(run.polarity, 0);
  EXPECT_EQ(run.polarityFlips.GetSize(), 1);
  EXPECT_EQ(run.polarityFlips.GetCapacity(), 1);

  // Codes turning to 192 from point 2 and back to 64 from point 4: flips at 2 and 4.
  const int codes[6] = {64, 64, 192, 192, 64, 64};
  for (int i = 0; i < 6; ++i) run.directionCodes[i] = static_cast<std::uint8_t>(codes[i]);
  run.ComputePolarity(false);
  EXPECT_EQ(run.polarity, 1);
  ASSERT_EQ(run.polarityFlips.GetSize(), 3);
  EXPECT_EQ(run.polarityFlips[0], 2);
  EXPECT_EQ(run.polarityFlips[1], 4);
  EXPECT_EQ(run.polarityFlips[2], kPolarityFlipsEnd);

  // An undecided first step is skipped: the first non-zero step decides, without a flip.
  CEdgeChain late = MakeChain({{0, 0}, {0, 0}, {1, 0}, {2, 0}});
  late.directionCodes.SetSize(4);
  late.directionCodes.Fill(192);
  late.ComputePolarity(false);
  EXPECT_EQ(late.polarity, 0);
  EXPECT_EQ(late.polarityFlips.GetSize(), 1);
}

TEST(EdgeChainTest, DirectionCodesAreTheNormalsOnThePolaritySide) {
  struct Case {
    const char* name;
    std::int32_t polarity;
    std::vector<std::int64_t> flips;
    std::vector<int> expected;
  };
  const Case cases[] = {
      {"sigma plus", 0, {}, {64, 64, 64, 64, 64, 64, 64, 64}},
      {"sigma minus", 1, {}, {192, 192, 192, 192, 192, 192, 192, 192}},
      // Flips at 3 and 5: points 3 and 4 turn over, from 5 on back; the last follows point 6.
      {"two flips", 0, {3, 5}, {64, 64, 64, 192, 192, 64, 64, 64}},
      // A flip at 0 leaves point 0 on the first side; a flip at the last interior point carries
      // over to the last point.
      {"flip at the ends", 0, {0, 6}, {64, 192, 192, 192, 192, 192, 64, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CEdgeChain run = HorizontalRun(8);
    run.closed = 0;
    run.polarity = c.polarity;
    for (const std::int64_t f : c.flips) run.polarityFlips.Append(f);
    run.polarityFlips.Append(kPolarityFlipsEnd);
    run.ComputeDirectionCodes();
    EXPECT_EQ(Codes(run), c.expected);
  }
}

TEST(EdgeChainTest, DirectionCodesAtTheEnds) {
  // Two points: the one code, copied.
  CEdgeChain two = MakeChain({{0, 0}, {3, 3}});
  two.closed = 0;
  two.polarity = 0;
  two.polarityFlips.Append(kPolarityFlipsEnd);
  two.ComputeDirectionCodes();
  ASSERT_EQ(two.directionCodes.GetSize(), 2);
  EXPECT_EQ(two.directionCodes[0], two.directionCodes[1]);
  EXPECT_EQ(two.directionCodes[0], 32);  // down-right travel, normal up-right: 45 degrees

  // One point: the codes stay.
  CEdgeChain one = MakeChain({{0, 0}});
  one.directionCodes.Append(77);
  one.polarityFlips.Append(kPolarityFlipsEnd);
  one.ComputeDirectionCodes();
  one.ComputeDirectionCodesUnsigned();
  EXPECT_EQ(Codes(one), std::vector<int>{77});

  // A closed chain's end points use their neighbours across the ends.
  CEdgeChain square = MakeChain({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
  square.polarity = 0;
  square.polarityFlips.Append(kPolarityFlipsEnd);
  square.closed = 1;
  square.ComputeDirectionCodes();
  // point[1] - point[3] = (2, -2): 3 pi / 4 less the polynomial's excess at 1, just below code 96.
  EXPECT_EQ(square.directionCodes[0], 95);
  EXPECT_EQ(square.directionCodes[3], 160);  // point[0] - point[2] = (-2, -2)
  square.closed = 0;
  square.ComputeDirectionCodes();
  EXPECT_EQ(square.directionCodes[0], 64);
  EXPECT_EQ(square.directionCodes[3], 192);

  // Unsigned codes ignore a polarity of 1.
  CEdgeChain run = HorizontalRun(4);
  run.closed = 0;
  run.polarity = 1;
  run.ComputeDirectionCodesUnsigned();
  EXPECT_EQ(Codes(run), (std::vector<int>{64, 64, 64, 64}));
}

TEST(EdgeChainTest, ACodeOfAFullTurnWrapsToZero) {
  // The normal lies a hair below a full turn: 2 pi times 256 / (2 pi) is 256.0, kept as its low byte.
  CEdgeChain chain = MakeChain({{0, 0}, {-1e-300, 1}});
  chain.closed = 0;
  chain.ComputeDirectionCodesUnsigned();
  EXPECT_EQ(Codes(chain), (std::vector<int>{0, 0}));
  // A zero difference: a = +0 takes the sign of b = -0.0, which counts as negative (-pi/2).
  CEdgeChain still = MakeChain({{3, 3}, {3, 3}});
  still.closed = 0;
  still.ComputeDirectionCodesUnsigned();
  EXPECT_EQ(Codes(still), (std::vector<int>{64, 64}));
}

TEST(EdgeChainTest, ScaleXScalesOnlyTheSubpixelX) {
  CEdgeChain chain = MakeChain({{2, 3}, {4, 5}});
  chain.UpdateBoundingBox();
  chain.ScaleX(0.5);
  EXPECT_EQ(chain.points[0].x, 1.0);
  EXPECT_EQ(chain.points[1].x, 2.0);
  EXPECT_EQ(chain.points[1].y, 5.0);
  EXPECT_EQ(chain.intPoints[1].x, 4);
  EXPECT_EQ(chain.maxX, 4.0);
}

}  // namespace
