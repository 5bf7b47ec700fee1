/*
 * Exercises how calibrations are tied to image buffers: attaching, looking up, converting through
 * the buffer, detaching and releasing. Tests link objects by identifier, then check the answer of
 * the call and what a later lookup or conversion returns, with 0 standing for no calibration. The
 * in-use switch, the change brackets and the trace log are host state outside these objects, so
 * the tests on them go back to a known state through Reset or by taking the log.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/objects.h"
#include "zor/trace.h"

class CalibrationAttachmentTest : public zkeltest::HostTest {};

TEST_F(CalibrationAttachmentTest, ObjectsAnswerTheCalibrationAttachedToThem) {
  const zor::ZorId calibration = zor::AllocateCalibration(zor::kDefaultSystem, {});
  const zor::ZorId unusable = zor::AllocateCalibration(zor::kDefaultSystem, {false, 1});
  const zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, 4, 4, zor::kTypeUnsigned8, zor::kAttributeImage);
  const zor::ZorId carrier = zor::AllocateBuffer(zor::kDefaultSystem, 1, 1, zor::kTypeUnsigned8, zor::kAttributeImage);

  EXPECT_EQ(zor::AttachedCalibration(calibration), calibration) << "a calibration answers itself";
  EXPECT_EQ(zor::AttachedCalibration(unusable), 0) << "unless it cannot convert";
  EXPECT_EQ(zor::AttachedCalibration(image), 0);
  EXPECT_EQ(zor::AttachedCalibration(0), 0);

  EXPECT_TRUE(zor::AttachCalibration(image, calibration));
  EXPECT_EQ(zor::InquireCalibration(image, 4), calibration);
  EXPECT_TRUE(zor::AttachCalibration(carrier, image)) << "the source may be an object carrying one";
  EXPECT_EQ(zor::AttachedCalibration(carrier), calibration);
  EXPECT_FALSE(zor::AttachCalibration(123456, calibration)) << "unknown object";

  // Attaching still reports success here, although the effect is to remove the calibration that
  // carrier got from image.
  EXPECT_TRUE(zor::AttachCalibration(carrier, unusable));
  EXPECT_EQ(zor::AttachedCalibration(carrier), 0) << "a source without a calibration detaches";

  // image was never detached, so its lookup has to notice that the calibration is gone and not
  // answer the stale identifier.
  EXPECT_TRUE(zor::ReleaseCalibration(calibration));
  EXPECT_EQ(zor::AttachedCalibration(image), 0) << "a released calibration is attached to nothing";
  zor::FreeBuffer(image);
  zor::FreeBuffer(carrier);
  zor::ReleaseCalibration(unusable);
}

TEST_F(CalibrationAttachmentTest, CalibrationsInUseIsAHostSwitchOnByDefault) {
  EXPECT_EQ(zor::InquireCalibration(0, 19), 1);
  zor::SetCalibrationsInUse(false);
  EXPECT_FALSE(zor::CalibrationsInUse());
  EXPECT_EQ(zor::InquireCalibration(0, 19), 0);
  // Reset brings the switch back to on, so the change does not outlast this point.
  Reset();
  EXPECT_TRUE(zor::CalibrationsInUse());
}

TEST_F(CalibrationAttachmentTest, TraceRecordsKeepTheirOrder) {
  // Taking the log also empties it; this first call drops earlier records so that the count of 2
  // below is exact.
  zor::TakeTraceLog();
  zor::LogTraceRecord(1, 2, 3, 4);
  zor::LogTraceRecord(5, 6, 7, 8);
  const auto log = zor::TakeTraceLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].values[0], 1);
  EXPECT_EQ(log[1].values[3], 8);
  EXPECT_TRUE(zor::TakeTraceLog().empty());
}

TEST_F(CalibrationAttachmentTest, AssociationsByIdentifierCarryAnOffset) {
  zor::CalibrationInfo info;
  // Maps x to 2x + 1 and y to 2y + 3; the unequal constants show up swapped coordinates.
  info.pixelToWorld = zor::AffineMap{2, 0, 1, 0, 2, 3};
  const zor::ZorId calibration = zor::AllocateCalibration(zor::kDefaultSystem, info);
  const zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, 4, 4, zor::kTypeUnsigned8, zor::kAttributeImage);

  // Stricter than AttachCalibration, which takes a source without a calibration and detaches: here
  // the second argument must itself be a calibration, or 0 to clear.
  EXPECT_FALSE(zor::AssociateCalibrationById(image, image)) << "not a calibration";
  EXPECT_FALSE(zor::AssociateCalibrationById(calibration, calibration)) << "a calibration carries none";
  EXPECT_FALSE(zor::SetCalibrationOffset(image, 1, 1)) << "no association yet";
  EXPECT_TRUE(zor::AssociateCalibrationById(image, calibration));
  EXPECT_EQ(zor::AttachedCalibration(image), calibration);
  EXPECT_TRUE(zor::SetCalibrationOffset(image, 10, 20));
  double x = 0.0;
  double y = 0.0;
  // The offset is added to the pixel before the map: 2 * (0 + 10) + 1 = 21 and 2 * (0 + 20) + 3 =
  // 43. Added afterwards it would give 11 and 23.
  ASSERT_TRUE(zor::ConvertPoint(image, zor::kPixelToWorld, 0, 0, &x, &y));
  EXPECT_EQ(x, 21.0);
  EXPECT_EQ(y, 43.0);
  EXPECT_TRUE(zor::SetCalibrationOffset(image, 0, 0)) << "the offset is set, not added";
  ASSERT_TRUE(zor::ConvertPoint(image, zor::kPixelToWorld, 0, 0, &x, &y));
  EXPECT_EQ(x, 1.0);

  // The calibration comes first here and the object second, the reverse of
  // AssociateCalibrationById.
  EXPECT_FALSE(zor::AssociateCalibrationWith(calibration, image, 0)) << "the flag is Z_DEFAULT";
  EXPECT_TRUE(zor::AssociateCalibrationWith(0, image, zor::kDefault));
  EXPECT_EQ(zor::AttachedCalibration(image), 0);
  EXPECT_TRUE(zor::AssociateCalibrationWith(calibration, image, zor::kDefault));
  EXPECT_TRUE(zor::AssociateCalibrationById(image, 0));
  EXPECT_EQ(zor::AttachedCalibration(image), 0);
  zor::FreeBuffer(image);
  zor::ReleaseCalibration(calibration);
}

TEST_F(CalibrationAttachmentTest, ChangeBracketsNest) {
  EXPECT_FALSE(zor::EndCalibrationChange()) << "nothing is open";
  zor::BeginCalibrationChange();
  zor::BeginCalibrationChange();
  EXPECT_EQ(zor::CalibrationChangeDepth(), 2);
  EXPECT_TRUE(zor::EndCalibrationChange());
  // Closing the inner bracket completes nothing; the count moves only when the depth returns to
  // zero, so two nested brackets make one change.
  EXPECT_EQ(zor::CompletedCalibrationChanges(), 0);
  EXPECT_TRUE(zor::EndCalibrationChange());
  EXPECT_EQ(zor::CompletedCalibrationChanges(), 1);
  EXPECT_FALSE(zor::EndCalibrationChange());
  Reset();
  EXPECT_EQ(zor::CompletedCalibrationChanges(), 0);
}

TEST_F(CalibrationAttachmentTest, UniformCalibrationsBelongToTheirObjects) {
  // Taken before the buffers exist, so the comparison at the end also catches a calibration left
  // alive.
  const long objects = zor::LiveObjectCount();
  const zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, 8, 8, zor::kTypeUnsigned8, zor::kAttributeImage);
  const zor::ZorId copy = zor::AllocateBuffer(zor::kDefaultSystem, 8, 8, zor::kTypeUnsigned8, zor::kAttributeImage);
  EXPECT_EQ(zor::CalibrateUniform(image, 0, 0, 1, 1, 0, 0), 0) << "the flag is Z_DEFAULT";
  // The pixel is scaled first, then turned, then shifted: (2, 4) becomes (1, 1), (-1, 1) and
  // finally (4, 7). Turning before scaling would end at (3, 6.5).
  const zor::ZorId calibration = zor::CalibrateUniform(image, 5, 6, 0.5, 0.25, 90, zor::kDefault);
  ASSERT_NE(calibration, 0);
  EXPECT_EQ(zor::AttachedCalibration(image), calibration);
  double x = 0.0;
  double y = 0.0;
  ASSERT_TRUE(zor::ConvertPoint(image, zor::kPixelToWorld, 2, 4, &x, &y));
  EXPECT_DOUBLE_EQ(x, 5.0 - 1.0);  // R(90) (1, 1) = (-1, 1)
  EXPECT_DOUBLE_EQ(y, 6.0 + 1.0);
  // The size is reported without the rotation; at 90 degrees the x-from-x coefficient of the map
  // is about 0, not 0.5.
  EXPECT_DOUBLE_EQ(zor::InquireCalibrationItem(image, zor::kCalibrationPixelSizeX), 0.5);

  // The copy shares it; it goes when the last holder lets it go.
  EXPECT_TRUE(zor::AttachCalibration(copy, image));
  // Freeing the buffer that was calibrated first must not take the calibration along while copy
  // still holds it. No ReleaseCalibration is called in this test.
  zor::FreeBuffer(image);
  EXPECT_EQ(zor::AttachedCalibration(copy), calibration);
  EXPECT_TRUE(zor::AssociateCalibrationWith(0, copy, zor::kDefault));
  EXPECT_EQ(zor::InquireObjectType(calibration), 0) << "released with its last association";
  zor::FreeBuffer(copy);
  EXPECT_EQ(zor::LiveObjectCount(), objects);

  // This identifier can be inquired without allocating or attaching anything.
  EXPECT_EQ(zor::InquireCalibrationItem(zor::kDefaultUniformCalibration, zor::kCalibrationPixelSizeX), 1.0);
  EXPECT_EQ(zor::InquireCalibrationItem(zor::kDefaultUniformCalibration, zor::kCalibrationPixelSizeY), 1.0);
}

TEST_F(CalibrationAttachmentTest, AnglesTurnWithTheLinearPartOfTheMap) {
  const double c = std::cos(30 * 0.017453292519943295);
  const double s = std::sin(30 * 0.017453292519943295);
  zor::CalibrationInfo info;
  info.pixelToWorld = zor::AffineMap{c, -s, 4, s, c, 9};
  // Limits which pixels convert: (1, 1) lies inside, while x = 20 used further down lies outside.
  info.convertible = zor::PixelRectangle{0, 0, 10, 10};
  const zor::ZorId calibration = zor::AllocateCalibration(zor::kDefaultSystem, info);
  double angle = -1.0;
  // With y down, direction 20 is (cos 20, -sin 20), which the map turns into (cos 10, sin 10).
  // That is -10, reported as 350.
  ASSERT_TRUE(zor::ConvertAngle(calibration, zor::kPixelToWorld, zor::kAngleInDegrees, 1, 1, 20, &angle));
  EXPECT_NEAR(angle, 350.0, 1e-12) << "a turn by 30 degrees takes 30 from an angle";
  double world = 0.0;
  double worldY = 0.0;
  ASSERT_TRUE(zor::ConvertPoint(calibration, zor::kPixelToWorld, 1, 1, &world, &worldY));
  // The inverse adds the 30 degrees back, 10 + 30 = 40. The world point comes from pixel (1, 1),
  // so it leads back inside the convertible rectangle.
  ASSERT_TRUE(zor::ConvertAngle(calibration, zor::kWorldToPixel, zor::kAngleInDegrees, world, worldY, 10, &angle));
  EXPECT_NEAR(angle, 40.0, 1e-12);
  // A marker value: the three refused calls below must leave the output untouched, which the final
  // comparison with 7 checks.
  angle = 7.0;
  EXPECT_FALSE(zor::ConvertAngle(calibration, zor::kPixelToWorld, zor::kAngleInDegrees, 20, 1, 20, &angle))
      << "the point does not convert";
  // The point itself is convertible here; the interleaved flag added to the direction is what gets
  // the call refused.
  EXPECT_FALSE(zor::ConvertAngle(calibration, zor::kPixelToWorld | zor::kConvertInterleaved, zor::kAngleInDegrees, 1,
                                 1, 20, &angle));
  EXPECT_FALSE(zor::ConvertAngle(calibration, zor::kPixelToWorld, 0, 1, 1, 20, &angle)) << "degrees only";
  EXPECT_EQ(angle, 7.0);
  zor::ReleaseCalibration(calibration);
}
