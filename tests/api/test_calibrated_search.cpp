// Calibrated finds that narrow the search or restore the model: a position range in world units,
// a model from an offset region of a calibrated picture kept through save and restore, turned
// worlds, and pixel readings of a find whose search region is smaller than the target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "support/both_paths.h"
#include "support/calibrations.h"
#include "support/host_fixture.h"
#include "support/object_find.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/errors.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::CObjectCopy;

using CFound = zkeltest::CFoundObject;
using zkeltest::kPixelUnits;
using zkeltest::kWorldUnits;

// The model: the upright copy at the centre of a 160 x 100 region at (100, 90) of a 480 x 360
// picture; the targets are of that size.
const zkeltest::CObjectModelPicture kModelPicture{480, 360, 100.0, 90.0, 160.0, 100.0};

zor::AffineMap MapOf(double size, double degrees, double x0, double y0) {
  const double turn = degrees * std::numbers::pi / 180.0;
  return {size * std::cos(turn), -size * std::sin(turn), x0, size * std::sin(turn), size * std::cos(turn), y0};
}

void ToWorld(const zor::AffineMap& m, double x, double y, double* wx, double* wy) {
  *wx = m.xx * x + m.xy * y + m.x0;
  *wy = m.yx * x + m.yy * y + m.y0;
}

class CalibratedSearchTest : public zkeltest::HostTest {
 protected:
  // A context with the model from the calibrated picture's offset region, over the full turn
  // (the first search mode, or with angleSteps the controlled context's angle steps).
  static std::unique_ptr<zkeltest::CObjectFind> MakeContext(ZorId calibration, bool angleSteps = false) {
    auto model = std::make_unique<zkeltest::CObjectFind>(angleSteps ? Z_GEOMETRIC_CONTROLLED : Z_GEOMETRIC,
                                                         kModelPicture, calibration);
    if (angleSteps) ZkelControlInt64(model->Context(), Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, Z_ENABLE);
    model->DefineOverTheTurn();
    model->FreeModelPicture();
    return model;
  }
  // The occurrences of the copies in a target under the calibration (none when 0), in the units.
  std::vector<CFound> Find(ZorId context, ZorId calibration, const std::vector<CObjectCopy>& copies, ZorInt64 units) {
    const ZorId target = zkeltest::RenderObjectScene(kModelPicture.width, kModelPicture.height, copies);
    if (calibration != 0) {
      EXPECT_TRUE(zor::AssociateCalibrationById(target, calibration));
    }
    const ZorId result = ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, nullptr);
    ZkelPreprocess(context, Z_DEFAULT);
    ZkelFind(context, target, result);
    EXPECT_FALSE(zor::LastError().has_value());
    zor::ClearLastError();
    const std::vector<CFound> found = zkeltest::ReadFoundObjects(result, units);
    ZkelFree(result);
    zor::FreeBuffer(target);
    return found;
  }
  static void SetPositionRange(ZorId context, double x, double y, double delta) {
    ZkelControlDouble(context, 0, Z_POSITION_X, x);
    ZkelControlDouble(context, 0, Z_POSITION_Y, y);
    for (ZorInt64 t : {Z_POSITION_DELTA_NEG_X, Z_POSITION_DELTA_POS_X, Z_POSITION_DELTA_NEG_Y, Z_POSITION_DELTA_POS_Y}) {
      ZkelControlDouble(context, 0, t, delta);
    }
  }
  static void ReadWorldReference(ZorId context, double* x, double* y) {
    ZkelInquire(context, 0, Z_WORLD_REFERENCE_X, x);
    ZkelInquire(context, 0, Z_WORLD_REFERENCE_Y, y);
  }
  zkeltest::CalibrationSet calibrations_;
};

const std::vector<CObjectCopy> kCopies = {{150.3, 120.6, 0.0}, {330.7, 230.2, 37.5}};

double AngleApart(double a, double b) { return std::fabs(std::remainder(a - b, 360.0)); }

// The index of the occurrence within 2 px and 5 degrees of the copy, or the count when none is.
std::size_t Nearest(const std::vector<CFound>& found, const CObjectCopy& copy) {
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (std::hypot(found[i].x - copy.x, found[i].y - copy.y) < 2.0 && AngleApart(found[i].angle, copy.angleDegrees) < 5.0) {
      return i;
    }
  }
  return found.size();
}

TEST_F(CalibratedSearchTest, APositionRangeFindsItsCopyAndReadsInTargetPixelsAndWorldUnits) {
  // The position range is in target pixels (the search region is cut from the target's pixels);
  // ranges of 10 and of 3 pixels, the second leaving a search region smaller than the target.
  const zor::AffineMap map = MapOf(0.5, 0.0, 12.5, 4.0);
  const ZorId calibration = calibrations_.Make(map);
  const CObjectCopy& copy = kCopies[1];
  for (const double delta : {10.0, 3.0}) {
    SCOPED_TRACE(delta);
    zkeltest::OnBothPaths([&](zkeltest::Path) {
      const auto model = MakeContext(calibration);
      const ZorId context = model->Context();
      SetPositionRange(context, copy.x, copy.y, delta);
      const std::vector<CFound> pixels = Find(context, calibration, kCopies, kPixelUnits);
      const std::vector<CFound> world = Find(context, calibration, kCopies, kWorldUnits);
      ASSERT_EQ(pixels.size(), 1u);
      ASSERT_EQ(world.size(), 1u);
      EXPECT_NEAR(pixels[0].x, copy.x, 0.2);
      EXPECT_NEAR(pixels[0].y, copy.y, 0.2);
      EXPECT_LT(AngleApart(pixels[0].angle, copy.angleDegrees), 0.2);
      EXPECT_GT(pixels[0].score, 99.0);
      double wx = 0.0, wy = 0.0;
      ToWorld(map, pixels[0].x, pixels[0].y, &wx, &wy);
      EXPECT_NEAR(world[0].x, wx, 1e-9);
      EXPECT_NEAR(world[0].y, wy, 1e-9);
    });
  }
}

TEST_F(CalibratedSearchTest, AModelFromAnOffsetRegionKeepsItsWorldPlaceThroughSaveAndRestore) {
  const zor::AffineMap map = MapOf(0.5, 20.0, 12.5, 4.0);
  const ZorId calibration = calibrations_.Make(map);
  double wx = 0.0, wy = 0.0;
  ToWorld(map, kModelPicture.ReferenceX(), kModelPicture.ReferenceY(), &wx, &wy);
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    const auto model = MakeContext(calibration);
    ZorId context = model->Context();
    double x = 0.0, y = 0.0;
    ReadWorldReference(context, &x, &y);
    EXPECT_NEAR(x, wx, 1e-9) << "defined";
    EXPECT_NEAR(y, wy, 1e-9) << "defined";
    const std::vector<CFound> before = Find(context, calibration, kCopies, kWorldUnits);

    constexpr ZorInt64 kWithCalibrations = 0x20000;
    ZorInt64 size = 0;
    ZkelStreamA(nullptr, zor::kDefaultSystem, Z_INQUIRE_SIZE_BYTE, Z_MEMORY, Z_DEFAULT, kWithCalibrations, &context,
                &size);
    ASSERT_GT(size, 0);
    std::vector<char> block(static_cast<std::size_t>(size));
    ZkelStreamA(block.data(), zor::kDefaultSystem, Z_SAVE, Z_MEMORY, Z_DEFAULT, kWithCalibrations, &context, nullptr);
    ZorId restored = 0;
    ZkelStreamA(block.data(), zor::kDefaultSystem, Z_RESTORE, Z_MEMORY, Z_DEFAULT, kWithCalibrations, &restored,
                nullptr);
    ASSERT_NE(restored, 0);
    EXPECT_FALSE(zor::LastError().has_value());
    ReadWorldReference(restored, &x, &y);
    EXPECT_NEAR(x, wx, 1e-9) << "restored";
    EXPECT_NEAR(y, wy, 1e-9) << "restored";
    const std::vector<CFound> after = Find(restored, calibration, kCopies, kWorldUnits);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_NEAR(after[i].x, before[i].x, 1e-9);
      EXPECT_NEAR(after[i].y, before[i].y, 1e-9);
      EXPECT_NEAR(after[i].angle, before[i].angle, 1e-9);
    }
    ZkelFree(restored);
  });
}

TEST_F(CalibratedSearchTest, CalibratedAnglesAreTheSearchOfTheWorldFrame) {
  // A calibration that does not turn the axes gives the uncalibrated poses; a turned world gives
  // the angles of the search in its own frame (the target's edges and their directions are taken
  // into world units before the search), so they differ from the uncalibrated ones by the edge
  // localisation seen from that frame, not by a conversion: the model turns with the world, and
  // the angle reads the same in pixels and in world units. Every calibration finds the copies and
  // nothing else: an occurrence's target window lies over its copy wherever the model's region
  // lay in its picture, so that a twin turned half a turn on a copy loses the edges the copy
  // claims (with the window placed from the region's corner the two windows missed each other
  // and the twin stayed at about 70).
  const std::vector<CObjectCopy> turned = {{150.3, 120.6, 12.0}, {330.7, 230.2, 37.5}, {330.2, 110.4, 201.3}};
  struct CCase {
    double size, degrees;
    bool angleSteps;
  };
  for (const CCase& c : {CCase{0.75, 0.0, false}, CCase{0.75, 30.0, false}, CCase{1.0, 0.0, false},
                         CCase{1.5, 0.0, false}, CCase{1.0, 0.0, true}, CCase{0.75, 30.0, true}}) {
    SCOPED_TRACE(testing::Message() << c.size << " " << c.degrees << (c.angleSteps ? " angle steps" : ""));
    const std::vector<CFound> plain = Find(MakeContext(0, c.angleSteps)->Context(), 0, turned, kPixelUnits);
    ASSERT_EQ(plain.size(), turned.size());
    const ZorId calibration = calibrations_.Make(MapOf(c.size, c.degrees, 40.0, -15.0));
    const auto calibrated = MakeContext(calibration, c.angleSteps);
    const std::vector<CFound> pixels = Find(calibrated->Context(), calibration, turned, kPixelUnits);
    const std::vector<CFound> world = Find(calibrated->Context(), calibration, turned, kWorldUnits);
    ASSERT_EQ(pixels.size(), plain.size());
    ASSERT_EQ(world.size(), pixels.size());
    for (const CObjectCopy& copy : turned) {
      const std::size_t p = Nearest(plain, copy);
      const std::size_t i = Nearest(pixels, copy);
      ASSERT_LT(p, plain.size());
      ASSERT_LT(i, pixels.size());
      EXPECT_LT(AngleApart(pixels[i].angle, copy.angleDegrees), 0.25);
      EXPECT_LT(AngleApart(world[i].angle, pixels[i].angle), 1e-9);
      if (c.degrees == 0.0) {
        EXPECT_LT(AngleApart(pixels[i].angle, plain[p].angle), 1e-3);
        EXPECT_NEAR(pixels[i].x, plain[p].x, 1e-3);
        EXPECT_NEAR(pixels[i].y, plain[p].y, 1e-3);
      }
    }
  }
}

}  // namespace
