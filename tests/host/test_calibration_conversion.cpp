// Pixel-to-world conversions of the calibration stand-in: the affine map, the rectangle of
// convertible pixels, the offsets that associations carry, and the calibration items.
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_fixture.h"
#include "support/calibrations.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/testing.h"

namespace {

using zor::ZorId;

// Tests of zor's point conversion, done through identifiers: a calibration built from an affine
// map converts pixels to world and back, and an image converts through the calibration attached to
// it. The cases go from single points to arrays and in-place records, then to regions of an image,
// and last to the items a calibration answers. Expected values come from the map's own arithmetic.
// Refused calls are checked for leaving their outputs alone. The fixture keeps the calibrations in
// one set and releases them before the base fixture tears down.
class CalibrationConversionTest : public zkeltest::BufferTest {
 protected:
  void TearDown() override {
    calibrations_.Release();
    BufferTest::TearDown();
  }
  // Leaving out the rectangle makes every finite point tried in these tests convertible. The set
  // holds the new calibration until TearDown, so a test need not release it.
  ZorId Calibrate(const zor::AffineMap& map, std::optional<zor::PixelRectangle> convertible = std::nullopt) {
    return calibrations_.Make(map, convertible);
  }
  zkeltest::CalibrationSet calibrations_;
};

// A rotation by 30 degrees with scale 0.25 and 0.4, a shear, and an offset.
constexpr zor::AffineMap kMap{0.2165, -0.2, 12.5, 0.125, 0.3464, -7.25};

TEST_F(CalibrationConversionTest, PointsGoToWorldAndBack) {
  const ZorId calibration = Calibrate(kMap);
  // The origin isolates the offset, and the others mix signs, fractions and large magnitudes.
  const double points[][2] = {{0, 0}, {10, 3}, {-4.5, 1000.25}, {1e5, -3e4}};
  for (const auto& p : points) {
    double wx = 0.0;
    double wy = 0.0;
    ASSERT_TRUE(zor::ConvertPoint(calibration, zor::kPixelToWorld, p[0], p[1], &wx, &wy));
    // For (10, 3) the map gives 2.165 - 0.6 + 12.5 = 14.065 in x and 1.25 + 1.0392 - 7.25 =
    // -4.9608 in y.
    EXPECT_DOUBLE_EQ(wx, kMap.xx * p[0] + kMap.xy * p[1] + kMap.x0);
    EXPECT_DOUBLE_EQ(wy, kMap.yx * p[0] + kMap.yy * p[1] + kMap.y0);
    double px = 0.0;
    double py = 0.0;
    ASSERT_TRUE(zor::ConvertPoint(calibration, zor::kWorldToPixel, wx, wy, &px, &py));
    // The tolerance is relative above magnitude 1 and absolute below it: 1e-4 for 1e5, but still
    // 1e-9 for 0, where a purely relative one would demand equality.
    EXPECT_NEAR(px, p[0], 1e-9 * std::max(1.0, std::fabs(p[0])));
    EXPECT_NEAR(py, p[1], 1e-9 * std::max(1.0, std::fabs(p[1])));
  }
  // Four points in two directions make 8 calls. The count is read before the refused calls below,
  // so they do not enter into it.
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorcal, 110), 8u);

  // These values must survive the three refused calls that follow.
  double x = 5.0;
  double y = 6.0;
  EXPECT_FALSE(zor::ConvertPoint(calibration, 3, 1.0, 1.0, &x, &y)) << "unknown direction";
  // A record layout flag has no place in a single-point call, so it is refused like an unknown
  // direction.
  EXPECT_FALSE(zor::ConvertPoint(calibration, zor::kPixelToWorld | zor::kConvertInterleaved, 1.0, 1.0, &x, &y));
  const ZorId plain = Make(2, 2, zor::kTypeUnsigned8);
  EXPECT_FALSE(zor::ConvertPoint(plain, zor::kPixelToWorld, 1.0, 1.0, &x, &y)) << "no calibration";
  EXPECT_EQ(x, 5.0);
  EXPECT_EQ(y, 6.0);

  zor::CalibrationInfo singular;
  // The determinant is 1 x 4 - 2 x 2 = 0, so the map has no inverse and world points could not go
  // back to pixels.
  singular.pixelToWorld = zor::AffineMap{1.0, 2.0, 0.0, 2.0, 4.0, 0.0};
  EXPECT_EQ(zor::AllocateCalibration(zor::kDefaultSystem, singular), 0);
}

TEST_F(CalibrationConversionTest, UnconvertiblePointsFailOrComeBackAsTheLargestDouble) {
  // The rectangle's last column and row are 99 and 49 and belong to it: (99, 49) converts further
  // down, while column 100 does not.
  const ZorId calibration = Calibrate(zor::AffineMap{0.5, 0, 0, 0, 0.5, 0}, zor::PixelRectangle{0, 0, 99, 49});
  double x = 1.0;
  double y = 2.0;
  EXPECT_FALSE(zor::ConvertPoint(calibration, zor::kPixelToWorld, 100.0, 10.0, &x, &y));
  EXPECT_EQ(x, 1.0);
  // The flag turns the refusal into a success that marks the point, and both outputs get the mark
  // although only the column is out of range.
  ASSERT_TRUE(zor::ConvertPoint(calibration, zor::kPixelToWorld | zor::kConvertUnconvertibleMax, 100.0, 10.0, &x, &y));
  EXPECT_EQ(x, std::numeric_limits<double>::max());
  EXPECT_EQ(y, std::numeric_limits<double>::max());
  // In this direction the rectangle is applied to the pixel that results, 30 / 0.5 = 60 in y, not
  // to the world point given.
  EXPECT_FALSE(zor::ConvertPoint(calibration, zor::kWorldToPixel, 10.0, 30.0, &x, &y)) << "pixel (20, 60) is outside";
  // NaN compares false with every bound, so a range test has to be written to reject it.
  EXPECT_FALSE(zor::ConvertPoint(calibration, zor::kPixelToWorld, std::nan(""), 1.0, &x, &y));

  // Arrays: all or nothing, in place allowed.
  double xs[3] = {0.0, 99.0, 120.0};
  // The points are the first corner, the last convertible corner and one whose column 120 is
  // outside.
  double ys[3] = {0.0, 49.0, 1.0};
  // Input and output are the same arrays. The second point converts, so storing results one by one
  // would already have turned its 99 into 49.5 when the third one fails.
  EXPECT_FALSE(zor::ConvertPointArrays(calibration, zor::kPixelToWorld, 3, xs, ys, xs, ys));
  EXPECT_EQ(xs[1], 99.0) << "no output changes on failure";
  ASSERT_TRUE(zor::ConvertPointArrays(calibration, zor::kPixelToWorld | zor::kConvertUnconvertibleMax, 3, xs, ys, xs,
                                      ys));
  EXPECT_EQ(xs[1], 49.5);
  EXPECT_EQ(ys[1], 24.5);
  EXPECT_EQ(xs[2], std::numeric_limits<double>::max());
}

TEST_F(CalibrationConversionTest, RecordsConvertInPlaceWithTheirAngles) {
  // The map is x' = -2y, y' = 2x, so pixel (1, 0) goes to (0, 2) and (0, 3) goes to (-6, 0).
  const ZorId calibration = Calibrate(zor::AffineMap{0, -2.0, 0, 2.0, 0, 0});  // a quarter turn, scale 2
  double pairs[4] = {1.0, 0.0, 0.0, 3.0};
  // The count is in points, not in doubles: two points fill the four values.
  ASSERT_TRUE(zor::ConvertPointRecords(calibration, zor::kPixelToWorld | zor::kConvertInterleaved, 2, pairs));
  EXPECT_EQ(pairs[0], 0.0);
  EXPECT_EQ(pairs[1], 2.0);
  EXPECT_EQ(pairs[2], -6.0);
  EXPECT_EQ(pairs[3], 0.0);

  // Each record is x, y and an angle in degrees.
  double records[6] = {1.0, 0.0, 45.0, 0.0, 1.0, 300.0};
  ASSERT_TRUE(zor::ConvertPointRecords(calibration, zor::kPixelToWorld | zor::kConvertWithAngle, 2, records));
  // The quarter turn takes 90 degrees off the angle and the result is brought into 0 to 360: 45 -
  // 90 = -45 becomes 315, and 300 - 90 gives 210.
  EXPECT_NEAR(records[2], 315.0, 1e-9);
  EXPECT_NEAR(records[5], 210.0, 1e-9);
  // The way back adds the 90 degrees again: 315 + 90 = 405 becomes 45.
  ASSERT_TRUE(zor::ConvertPointRecords(calibration, zor::kWorldToPixel | zor::kConvertWithAngle, 2, records));
  EXPECT_NEAR(records[0], 1.0, 1e-12);
  EXPECT_NEAR(records[2], 45.0, 1e-9);
  EXPECT_NEAR(records[5], 300.0, 1e-9);

  // One layout flag is required: neither none nor both together is accepted.
  EXPECT_FALSE(zor::ConvertPointRecords(calibration, zor::kPixelToWorld, 1, records)) << "no record layout";
  EXPECT_FALSE(zor::ConvertPointRecords(
      calibration, zor::kPixelToWorld | zor::kConvertInterleaved | zor::kConvertWithAngle, 1, records));
}

TEST_F(CalibrationConversionTest, AssociationsCarryTheOffsetOfTheRegionTheyCameFrom) {
  const ZorId calibration = Calibrate(kMap);
  const ZorId image = Make(64, 48, zor::kTypeUnsigned8);
  // The calibration goes on before the regions are allocated, so they take it from their parent.
  ASSERT_TRUE(zor::AttachCalibration(image, calibration));
  const ZorId child = Own(zor::AllocateRegionChild(image, 10, 7, 20, 20));
  const ZorId grandChild = Own(zor::AllocateRegionChild(child, 3, 4, 5, 5));
  EXPECT_EQ(zor::AttachedCalibration(child), calibration);

  double expectedX = 0.0;
  double expectedY = 0.0;
  // The region's origin is the parent's pixel (10, 7), so the parent supplies the reference value,
  // 13.265 in x.
  ASSERT_TRUE(zor::ConvertPoint(image, zor::kPixelToWorld, 10.0, 7.0, &expectedX, &expectedY));
  double x = 0.0;
  double y = 0.0;
  ASSERT_TRUE(zor::ConvertPoint(child, zor::kPixelToWorld, 0.0, 0.0, &x, &y));
  // Exact equality holds when the offset is added to the pixel before mapping; adding a mapped
  // offset afterwards could round differently.
  EXPECT_EQ(x, expectedX);
  EXPECT_EQ(y, expectedY);

  // A model image that takes the child's calibration converts like the region.
  const ZorId modelImage = Make(20, 20, zor::kTypeUnsigned8);
  // The source is the region, not the calibration, so its offset (10, 7) comes along to an image
  // that is no region at all.
  ASSERT_TRUE(zor::AttachCalibration(modelImage, child));
  ASSERT_TRUE(zor::ConvertPoint(modelImage, zor::kPixelToWorld, 0.0, 0.0, &x, &y));
  EXPECT_EQ(x, expectedX);
  // Going back, the offset is subtracted: the world point belongs to the parent's pixel (10, 7),
  // which is (0, 0) here.
  ASSERT_TRUE(zor::ConvertPoint(modelImage, zor::kWorldToPixel, expectedX, expectedY, &x, &y));
  EXPECT_NEAR(x, 0.0, 1e-9);
  EXPECT_NEAR(y, 0.0, 1e-9);

  // The nested offsets give 10 + 3 = 13 and 7 + 4 = 11 in the outermost image.
  ASSERT_TRUE(zor::ConvertPoint(image, zor::kPixelToWorld, 13.0, 11.0, &expectedX, &expectedY));
  ASSERT_TRUE(zor::ConvertPoint(grandChild, zor::kPixelToWorld, 0.0, 0.0, &x, &y));
  EXPECT_EQ(x, expectedX) << "offsets add up";
  EXPECT_EQ(y, expectedY);

  // Taken from the calibration itself, the association has no offset.
  ASSERT_TRUE(zor::AttachCalibration(modelImage, calibration));
  ASSERT_TRUE(zor::ConvertPoint(modelImage, zor::kPixelToWorld, 0.0, 0.0, &x, &y));
  // The earlier offset (10, 7) was replaced along with the association, otherwise x would still be
  // 13.265 instead of 12.5.
  EXPECT_EQ(x, kMap.x0);
  EXPECT_EQ(y, kMap.y0);
}

TEST_F(CalibrationConversionTest, ItemsAnswerPixelSizesAndHandedness) {
  struct Case {
    const char* name;
    zor::AffineMap map;
    double sizeX;
    double sizeY;
    double handedness;
  };
  // A pixel size is the length of a column of the map: "swap" has hypot(0, 4) = 4 in x and
  // hypot(3, 0) = 3 in y, where rows would give them exchanged. Handedness is 32 where the
  // determinant is negative, as in "mirror" with 0.5 x -0.5, and 0 otherwise.
  const Case cases[] = {
      {"scale", {0.5, 0, 0, 0, 0.25, 0}, 0.5, 0.25, 0.0},
      {"mirror", {0.5, 0, 0, 0, -0.5, 0}, 0.5, 0.5, 32.0},
      {"rotation", {0.6, -0.8, 1, 0.8, 0.6, 2}, 1.0, 1.0, 0.0},
      {"swap", {0, 3.0, 0, 4.0, 0, 0}, 4.0, 3.0, 32.0},
  };
  const ZorId carrier = Make(1, 1, zor::kTypeUnsigned8);
  for (const Case& c : cases) {
    const ZorId calibration = Calibrate(c.map);
    EXPECT_DOUBLE_EQ(zor::InquireCalibrationItem(calibration, zor::kCalibrationPixelSizeX), c.sizeX) << c.name;
    EXPECT_DOUBLE_EQ(zor::InquireCalibrationItem(calibration, zor::kCalibrationPixelSizeY), c.sizeY) << c.name;
    // Attaching replaces the calibration of the previous round, so one carrier serves all cases.
    ASSERT_TRUE(zor::AttachCalibration(carrier, calibration));
    double out = -1.0;
    EXPECT_EQ(zor::InquireCalibrationItem(carrier, zor::kCalibrationHandedness, &out), c.handedness) << c.name;
    EXPECT_EQ(out, c.handedness) << c.name;
  }
  // The carrier still has the last case's calibration, so the 0 comes from the item and not from a
  // lack of calibration.
  EXPECT_EQ(zor::InquireCalibrationItem(carrier, 12345), 0.0) << "unknown item";
  EXPECT_EQ(zor::InquireCalibrationItem(carrier, zor::kCalibrationMode), 1.0) << "the uniform mode by default";
  double untouched = -1.0;
  EXPECT_EQ(zor::InquireCalibrationItem(Make(1, 1, zor::kTypeUnsigned8), zor::kCalibrationPixelSizeX, &untouched),
            0.0);
  EXPECT_EQ(zor::InquireCalibrationItem(0, zor::kCalibrationMode, &untouched), 0.0);
  EXPECT_EQ(untouched, -1.0) << "an identifier without a calibration writes nothing";
  zor::CalibrationInfo otherMode;
  otherMode.mode = 3;
  // Only the mode is set, so the default map must itself be one that allocation accepts.
  const ZorId moded = calibrations_.Hold(zor::AllocateCalibration(zor::kDefaultSystem, otherMode));
  ASSERT_TRUE(zor::AttachCalibration(carrier, moded));
  EXPECT_EQ(zor::InquireCalibrationItem(carrier, zor::kCalibrationMode, &untouched), 3.0) << "the mode given";
  EXPECT_EQ(untouched, 3.0);
  zor::CalibrationInfo pixelSizes;
  pixelSizes.pixelSizeX = 0.5;
  pixelSizes.pixelSizeY = 2.0;
  // No map is given here; it is derived from the two pixel sizes.
  const ZorId scaled = zor::AllocateCalibration(zor::kDefaultSystem, pixelSizes);
  calibrations_.Hold(scaled);
  EXPECT_EQ(zor::InquireCalibrationItem(scaled, zor::kCalibrationPixelSizeY), 2.0) << "the map of the pixel sizes";
}

}  // namespace
