/*
 * Draws arcs, rectangles, markers and polylines through a graphic context into a square image and
 * reads the samples back to see which pixels were painted. The fixture gives each test a fresh
 * image and context and frees both afterwards. Circles are held to a distance of one pixel from
 * the ideal curve, whereas straight shapes must match an exact pixel list. Where several shapes
 * share the image, it is first filled with colour 0 and a visible colour is set again, because
 * painted pixels would otherwise pile up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "support/images.h"
#include "zor/errors.h"
#include "zor/graphics.h"

namespace {

// Serves as both width and height, so y * kSize + x finds a sample: pixel (20, 24) is index 24 *
// 64 + 20 = 1556.
constexpr zor::ZorInt64 kSize = 64;

class GraphicsShapesTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    // The base class is set up before image and context are allocated and torn down after they are
    // freed, so both live entirely within its setup.
    HostTest::SetUp();
    image = zkeltest::MakeImage(zor::kTypeUnsigned8, kSize, kSize);
    gc = zor::AllocateGraphicContext(zor::kDefaultSystem);
    // A fatal failure in SetUp keeps googletest from running the test body, so no test draws with
    // identifier 0. TearDown runs all the same.
    ASSERT_NE(gc, 0);
  }
  void TearDown() override {
    zor::FreeBuffer(image);
    zor::FreeGraphicContext(gc);
    HostTest::TearDown();
  }
  // The painted pixels of the image.
  std::vector<std::pair<int, int>> Painted() const {
    std::vector<std::pair<int, int>> painted;
    const std::vector<std::uint8_t> samples = zkeltest::ReadSamples<std::uint8_t>(image);
    // Goes row by row, so the result is ordered by y and then x. That differs from the natural
    // order of std::pair, which compares x first.
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        if (samples[static_cast<std::size_t>(y * kSize + x)] != 0) painted.emplace_back(x, y);
      }
    }
    return painted;
  }
  // Reads the whole image anew on each call, so it sees drawings made in between. Both coordinates
  // must lie in 0 to 63, as the index is not checked.
  bool IsPainted(int x, int y) const {
    return zkeltest::ReadSamples<std::uint8_t>(image)[static_cast<std::size_t>(y * kSize + x)] != 0;
  }

  zor::ZorId image = 0;
  zor::ZorId gc = 0;
};

double DistanceToCircle(double x, double y, double cx, double cy, double r) {
  // Measures how far a point is from the ring, inside or outside alike: (39, 36) is 9.22 from the
  // centre (32, 30), so it lies 0.78 from a circle of radius 10.
  return std::fabs(std::hypot(x - cx, y - cy) - r);
}

}  // namespace

TEST_F(GraphicsShapesTest, AnArcPaintsItsCircleAndNothingFartherThanAPixel) {
  // The destination is also passed as the source of the calibration; with pixel units the
  // coordinates are taken as they stand.
  ASSERT_TRUE(zor::DrawArc(gc, image, 32.0, 30.0, 10.0, 10.0, 0.0, 360.0, image, zor::kUnitsPixel, 1));
  const auto painted = Painted();
  ASSERT_FALSE(painted.empty());
  // This half of the check forbids pixels away from the circle. Alone it would accept an arc with
  // pieces left out, which the walk round the circle below rules out.
  for (const auto& [x, y] : painted) EXPECT_LE(DistanceToCircle(x, y, 32.0, 30.0, 10.0), 1.0) << x << "," << y;
  for (int degrees = 0; degrees < 360; degrees += 5) {
    const double a = degrees * 3.14159265358979323846 / 180.0;
    const int x = static_cast<int>(std::lround(32.0 + 10.0 * std::cos(a)));
    // The sine is subtracted because rows count downwards while angles turn upwards: 90 degrees is
    // the point (32, 20), above the centre.
    const int y = static_cast<int>(std::lround(30.0 - 10.0 * std::sin(a)));
    bool near = false;  // the circle has no gap: a pixel next to each of its points is painted
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) near = near || IsPainted(x + dx, y + dy);
    }
    EXPECT_TRUE(near) << degrees;
  }

  const zor::ZorId list = zor::AllocateGraphicList(zor::kDefaultSystem);
  ASSERT_TRUE(zor::DrawArc(gc, list, 32.0, 30.0, 10.0, 10.0, 0.0, 360.0, list, zor::kUnitsPixel, 1));
  const auto records = zor::GraphicListRecords(list);
  ASSERT_FALSE(records.empty());
  for (const zor::GraphicRecord& r : records) {
    EXPECT_LE(DistanceToCircle(static_cast<double>(r.x0), static_cast<double>(r.y0), 32.0, 30.0, 10.0), 1.0);
    // A record spans at most one pixel in either direction, so checking the distance of its start
    // point alone is enough to keep a long chord across the circle from passing.
    EXPECT_LE(std::llabs(r.x1 - r.x0), 1);
    EXPECT_LE(std::llabs(r.y1 - r.y0), 1);
  }
  const zor::ZorId copy = zkeltest::MakeImage(zor::kTypeUnsigned8, kSize, kSize);
  ASSERT_TRUE(zor::RenderGraphicList(list, copy));
  EXPECT_EQ(zkeltest::ReadSamples<std::uint8_t>(copy), zkeltest::ReadSamples<std::uint8_t>(image))
      << "the recorded arc renders as the drawn one";
  zor::FreeBuffer(copy);
  zor::FreeGraphicList(list);
}

TEST_F(GraphicsShapesTest, WorldUnitsGoThroughTheCalibrationPointByPoint) {
  zkeltest::CalibrationSet calibrations;
  zor::AffineMap map;  // pixel to world: w = (p - 10) / 2, so the pixel is 2w + 10
  map.xx = 0.5;
  map.x0 = -5.0;
  map.yy = 0.5;
  map.y0 = -5.0;
  const zor::ZorId calibration = calibrations.Make(map);
  const double x = 5.0, y = 7.0;
  // World (5, 7) is pixel (2 * 5 + 10, 2 * 7 + 10) = (20, 24). A polyline of a single point paints
  // that point.
  ASSERT_TRUE(zor::DrawPointList(gc, image, 1, &x, &y, 0, 0, zor::kPointListPolyline, calibration, zor::kUnitsWorld, 3));
  EXPECT_EQ(Painted(), (std::vector<std::pair<int, int>>{{20, 24}}));

  zor::SetGraphicColour(gc, 0.0);
  // Pixel centres lie on whole numbers, so -0.5 to 63.5 spans the full image. Filling with colour
  // 0 wipes it; without that the point at (20, 24) would stay and fail the distance check below.
  ASSERT_TRUE(zor::FillRectangle(gc, image, -0.5, -0.5, kSize - 0.5, kSize - 0.5));
  EXPECT_TRUE(Painted().empty());
  zor::SetGraphicColour(gc, 255.0);
  // Centre (11, 10) becomes pixel (32, 30), and the radius of 5 is doubled to 10 by the same map,
  // so this must give the circle of the pixel test.
  ASSERT_TRUE(zor::DrawArc(gc, image, 11.0, 10.0, 5.0, 5.0, 0.0, 360.0, calibration, zor::kUnitsWorld, 3));
  const auto painted = Painted();
  // Keeps the loop below from passing on few or no pixels. The circle is about 63 pixels long, so
  // 40 leaves room for how the steps fall.
  ASSERT_GT(painted.size(), 40u);
  for (const auto& [px, py] : painted) EXPECT_LE(DistanceToCircle(px, py, 32.0, 30.0, 10.0), 1.0) << px << "," << py;
}

TEST_F(GraphicsShapesTest, RectanglesMarkersAndPolylinesPaintTheirPixels) {
  using Pixels = std::vector<std::pair<int, int>>;
  struct Case {
    const char* what;
    // Takes the context and then the destination, which the cases that need a calibration source
    // pass for that as well.
    std::function<bool(zor::ZorId, zor::ZorId)> draw;
    Pixels expected;
  };
  // The lambdas below capture these values by reference, so they must stay alive until the loop
  // has run the cases.
  const double px[3] = {2.0, 6.0, 6.0}, py[3] = {2.0, 2.0, 4.0}, angle0 = 0.0, angle90 = 90.0;
  const double mx = 20.0, my = 20.0;
  const Case cases[] = {
      {"filled rectangle", [](zor::ZorId g, zor::ZorId d) { return zor::FillRectangle(g, d, 1.0, 2.0, 3.0, 3.0); },
       {{1, 2}, {2, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}},
      {"rotated rectangle at 90",
       [](zor::ZorId g, zor::ZorId d) {
         // Width 4 and height 2 change places when turned by 90 degrees: the outline spans x 9 to
         // 11 and y 8 to 12. The middle pixels (10, 9) to (10, 11) stay unpainted.
         return zor::DrawRotatedRectangle(g, d, 10.0, 10.0, 4.0, 2.0, 90.0, zor::kRectangleAtCentre, d,
                                          zor::kUnitsPixel, 1);
       },
       {{9, 8}, {10, 8}, {11, 8}, {9, 9}, {11, 9}, {9, 10}, {11, 10}, {9, 11}, {11, 11}, {9, 12}, {10, 12}, {11, 12}}},
      {"cross", [&](zor::ZorId g, zor::ZorId d) {
         // Size 4 is the full length of an arm pair, reaching 2 pixels to each side of (20, 20).
         return zor::DrawMarkers(g, d, 1, &mx, &my, &angle0, 4.0, zor::kMarkerCross, zor::kDefault, 0x6F0, d,
                                 zor::kUnitsPixel, 1);
       },
       {{20, 18}, {20, 19}, {18, 20}, {19, 20}, {20, 20}, {21, 20}, {22, 20}, {20, 21}, {20, 22}}},
      {"angle marker at 90", [&](zor::ZorId g, zor::ZorId d) {
         // Unlike the cross, this marker starts at its point and does not lie centred on it.
         // Length 3 at 90 degrees leads up from (20, 20) to (20, 17), four pixels with both ends.
         return zor::DrawMarkers(g, d, 1, &mx, &my, &angle90, 3.0, zor::kMarkerAngle, zor::kDefault, 0x6F0, d,
                                 zor::kUnitsPixel, 1);
       },
       {{20, 17}, {20, 18}, {20, 19}, {20, 20}}},
      {"open polyline", [&](zor::ZorId g, zor::ZorId d) {
         // Joins (2, 2), (6, 2) and (6, 4) and stops there; no line leads back from the last point
         // to the first.
         return zor::DrawPointList(g, d, 3, px, py, 0, 0, zor::kPointListPolyline, d, zor::kUnitsPixel, 1);
       },
       {{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {6, 3}, {6, 4}}},
      {"half an ellipse turned by 90",
       [](zor::ZorId g, zor::ZorId d) {
         return zor::DrawRotatedArc(g, d, 40.0, 40.0, 0.0, 3.0, 0.0, 180.0, 90.0, zor::kDefault, d, zor::kUnitsPixel,
                                    1);
       },
       {{37, 40}, {38, 40}, {39, 40}, {40, 40}}},  // up from the centre, turned to the left
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Erases the previous case's pixels before colour 200 is set. The order matters: filling with
    // 200 would paint the entire image.
    zor::SetGraphicColour(gc, 0.0);
    ASSERT_TRUE(zor::FillRectangle(gc, image, -0.5, -0.5, kSize - 0.5, kSize - 0.5));
    zor::SetGraphicColour(gc, 200.0);
    ASSERT_TRUE(c.draw(gc, image));
    Pixels painted = Painted();
    // Both lists are brought into the same order, so the expected pixels of a case may be written
    // in whichever order reads best.
    std::sort(painted.begin(), painted.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    Pixels expected = c.expected;
    std::sort(expected.begin(), expected.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
    EXPECT_EQ(painted, expected);
  }
}

TEST_F(GraphicsShapesTest, RefusedCallsReportAndDrawNothing) {
  const double x = 3.0, y = 3.0, a = 0.0;
  // Among the refused arguments are a units code of 1301, a NaN radius, marker kind 7, a null y
  // array, a count of -1 and a destination that is no object.
  const std::function<bool()> calls[] = {
      [&] { return zor::DrawArc(gc, image, 5, 5, 2, 2, 0, 360, image, 1301, 1); },
      [&] { return zor::DrawArc(gc, image, 5, 5, 2, 2, 0, 360, image, zor::kUnitsPixel, 2); },
      [&] { return zor::DrawArc(gc, image, 5, 5, NAN, 2, 0, 360, image, zor::kUnitsPixel, 1); },
      [&] { return zor::DrawMarkers(gc, image, 1, &x, &y, &a, 3, 7, 0, 0, image, zor::kUnitsPixel, 1); },
      [&] { return zor::DrawMarkers(gc, image, 1, &x, nullptr, &a, 3, zor::kMarkerCross, 0, 0, image, zor::kUnitsPixel, 1); },
      [&] { return zor::DrawPointList(gc, image, 1, &x, &y, 0, 0, 31, image, zor::kUnitsPixel, 1); },
      [&] { return zor::DrawPointList(gc, image, -1, &x, &y, 0, 0, 32, image, zor::kUnitsPixel, 1); },
      [&] { return zor::DrawRotatedRectangle(gc, image, 5, 5, 2, 2, 0, 1, image, zor::kUnitsPixel, 1); },
      [&] { return zor::DrawArc(gc, 12345, 5, 5, 2, 2, 0, 360, image, zor::kUnitsPixel, 1); },
  };
  for (const auto& call : calls) {
    // Cleared before each call, so a report left by an earlier refusal can't stand in for one that
    // was not made.
    zor::ClearLastError();
    EXPECT_FALSE(call());
    EXPECT_TRUE(zor::LastError());
  }
  // Looks at the image after the whole series: a call that painted something before it refused
  // would show here.
  EXPECT_TRUE(Painted().empty());
}
