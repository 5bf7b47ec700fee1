/*
 * Checks the test canvas against plain geometry: painted shapes must cover their mathematical
 * areas, and noise and blur must be repeatable. PaintedArea turns an image back into an area,
 * which both tests compare with multiples of pi. Single pixel reads then pin the levels, which a
 * sum over the image could hide.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "support/shapes.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The painted amount of a shape: the sum over the image of the departure from the background.
double PaintedArea(const zkeltest::ShapeCanvas& canvas, double level) {
  double sum = 0.0;
  for (std::int64_t y = 0; y < canvas.Height(); ++y) {
    for (std::int64_t x = 0; x < canvas.Width(); ++x) sum += canvas.At(x, y) - canvas.Background();
  }
  // A fully painted pixel counts 1 and a partly covered one its fraction, so level must differ
  // from the background.
  return sum / (level - canvas.Background());
}

TEST(ShapeScenesTest, AntiAliasedShapesHaveTheirAreas) {
  struct Case {
    const char* what;
    double expected;
  };
  zkeltest::ShapeCanvas disc(128, 128, 200.0);
  disc.Disc(60.3, 64.7, 30.0, 40.0);
  EXPECT_NEAR(PaintedArea(disc, 40.0), kPi * 900.0, 0.002 * kPi * 900.0);
  zkeltest::ShapeCanvas ring(128, 128, 200.0);
  ring.Ring(64.0, 64.0, 20.0, 30.0, 40.0);
  // 30 x 30 - 20 x 20 = 500.
  EXPECT_NEAR(PaintedArea(ring, 40.0), kPi * 500.0, 0.004 * kPi * 500.0);
  zkeltest::ShapeCanvas ellipse(128, 128, 200.0);
  ellipse.Ellipse(64.0, 64.0, 40.0, 20.0, 0.5, 40.0);
  EXPECT_NEAR(PaintedArea(ellipse, 40.0), kPi * 800.0, 0.003 * kPi * 800.0);
  ASSERT_EQ(ellipse.Truth().size(), 1u);
  EXPECT_EQ(ellipse.Truth()[0].a, 40.0);
  EXPECT_EQ(ellipse.Truth()[0].angle, 0.5);
  // Pixels wholly inside and outside take the levels; an edge pixel lies between them.
  EXPECT_EQ(disc.At(60, 64), 40.0);
  EXPECT_EQ(disc.At(5, 5), 200.0);
  const double edge = disc.At(90, 64);
  EXPECT_GT(edge, 40.0);
  EXPECT_LT(edge, 200.0);
}

TEST(ShapeScenesTest, OcclusionNoiseAndBlurAreRepeatable) {
  zkeltest::ShapeCanvas a(96, 96, 200.0);
  a.Disc(48.0, 48.0, 30.0, 40.0);
  a.Occlude(48.0, 0.0, 96.0, 96.0);
  EXPECT_NEAR(PaintedArea(a, 40.0), kPi * 450.0, 0.003 * kPi * 450.0) << "half the disc";
  EXPECT_EQ(a.At(70, 48), 200.0);
  // Copied before the noise, so equal arguments must turn equal pixels into equal bytes.
  zkeltest::ShapeCanvas b = a;
  a.Noise(10.0, 3);
  b.Noise(10.0, 3);
  a.Blur(1.5);
  b.Blur(1.5);
  EXPECT_EQ(a.Bytes(), b.Bytes());
  zkeltest::ShapeCanvas c(16, 16, 100.0);
  c.Blur(1.5);
  EXPECT_NEAR(c.At(0, 0), 100.0, 1e-9) << "a flat image stays flat";
  c.Disc(8.0, 8.0, 4.0, 0.0);
  // Halves the distance to the background: 100 + (0 - 100) x 0.5 = 50.
  c.Contrast(0.5);
  EXPECT_EQ(c.At(8, 8), 50.0);
}

}  // namespace
