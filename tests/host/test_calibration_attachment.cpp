#include <gtest/gtest.h>

#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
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

  EXPECT_TRUE(zor::AttachCalibration(carrier, unusable));
  EXPECT_EQ(zor::AttachedCalibration(carrier), 0) << "a source without a calibration detaches";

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
  Reset();
  EXPECT_TRUE(zor::CalibrationsInUse());
}

TEST_F(CalibrationAttachmentTest, TraceRecordsKeepTheirOrder) {
  zor::TakeTraceLog();
  zor::LogTraceRecord(1, 2, 3, 4);
  zor::LogTraceRecord(5, 6, 7, 8);
  const auto log = zor::TakeTraceLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].values[0], 1);
  EXPECT_EQ(log[1].values[3], 8);
  EXPECT_TRUE(zor::TakeTraceLog().empty());
}
