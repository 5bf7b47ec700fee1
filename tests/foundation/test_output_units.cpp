/*
 * Checks how a result decides whether its values need conversion to the requested output units,
 * and when it reports a missing calibration. A table of cases creates a calibration for each row,
 * asks ZkelResultCalibrationError, and compares the returned flag and the error record. Last error
 * and call counts belong to the host and outlive a call, so they are cleared before each case. The
 * counts also limit how often the calibration may be queried.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "foundation/output_units.h"
#include "support/host_fixture.h"
#include "zor/calibration.h"
#include "zor/errors.h"
#include "zor/testing.h"

namespace {

// Identifies the calling function; the error report must return it as its owner.
constexpr zor::ZorInt64 kFunctionCode = 0x40088E08;
constexpr zor::ZorInt64 kOtherRequest = 1302;  // any value but the three unit codes

enum class Calibration { None, NotCalibrated, Calibrated };

// A requested unit code overrides the result's own setting, which matters only when the request is
// kOtherRequest. The field convert is the expected return value, and reported tells whether an
// error must be recorded.
struct UnitsCase {
  const char* name;
  Calibration calibration;
  zor::ZorInt64 unitsFollow;  // item 19 of the calibration
  zor::ZorInt64 setting;      // the result's own output units
  zor::ZorInt64 requested;
  bool convert;
  bool reported;
};

class OutputUnitsTest : public zkeltest::HostTest {
 protected:
  zor::ZorId MakeCalibration(Calibration kind, zor::ZorInt64 unitsFollow) {
    // The identifier 0 stands for no calibration object at all, so nothing is allocated and
    // nothing is released later.
    if (kind == Calibration::None) return 0;
    zor::CalibrationInfo info;
    info.calibrated = kind == Calibration::Calibrated;
    info.unitsFollow = unitsFollow;
    const zor::ZorId id = zor::AllocateCalibration(zor::kDefaultSystem, info);
    EXPECT_NE(id, 0);
    return id;
  }
};

TEST_F(OutputUnitsTest, EffectiveUnitsDecideConversionAndReport) {
  // The values are held in world units, 8192, in every case. Pixel units, 4096, therefore need
  // conversion if calibrated, while world units need none but are reported without a calibration.
  // A setting of 1301 means world if item 19 is 1 and pixel for 0 or 2.
  const UnitsCase cases[] = {
      {"pixel from world with calibration", Calibration::Calibrated, 1, 4096, 4096, true, false},
      {"world with calibration", Calibration::Calibrated, 1, 4096, 8192, false, false},
      {"world without calibration", Calibration::NotCalibrated, 1, 4096, 8192, false, true},
      {"world without any calibration object", Calibration::None, 1, 4096, 8192, false, true},
      {"pixel without calibration", Calibration::NotCalibrated, 1, 8192, 4096, false, false},
      {"follow calibration, calibrated", Calibration::Calibrated, 0, 4096, 1301, false, false},
      {"follow calibration, not calibrated", Calibration::NotCalibrated, 1, 8192, 1301, false, false},
      {"setting follows, item 19 is 1", Calibration::Calibrated, 1, 1301, kOtherRequest, false, false},
      {"setting follows, item 19 is 0", Calibration::Calibrated, 0, 1301, kOtherRequest, true, false},
      {"setting follows, item 19 is 2", Calibration::Calibrated, 2, 1301, kOtherRequest, true, false},
      {"setting follows, item 19 is 1, not calibrated", Calibration::NotCalibrated, 1, 1301,
       kOtherRequest, false, true},
      {"setting world, not calibrated", Calibration::NotCalibrated, 1, 8192, kOtherRequest, false, true},
      {"setting pixel, calibrated", Calibration::Calibrated, 1, 4096, kOtherRequest, true, false},
      {"unknown setting, calibrated", Calibration::Calibrated, 1, 5, kOtherRequest, true, false},
      {"unknown setting, not calibrated", Calibration::NotCalibrated, 1, 5, kOtherRequest, false, true},
  };
  for (const UnitsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const zor::ZorId calibration = MakeCalibration(c.calibration, c.unitsFollow);
    zor::ClearLastError();
    // The counts must restart for each case, or the limit below would add up the calls of earlier
    // rows.
    zor::testing::ResetCallCounts();

    EXPECT_EQ(ZkelResultCalibrationError(kFunctionCode, calibration, c.setting, c.requested, 8192),
              c.convert);
    // Presence (item 4) is asked once at most, item 19 once at most.
    EXPECT_LE(zor::testing::CallCount(1222), 2u);

    if (c.reported) {
      ASSERT_EQ(zor::ErrorCount(), 1);
      const zor::ErrorReport report = *zor::LastError();
      EXPECT_EQ(report.owner, kFunctionCode);
      EXPECT_EQ(report.code, 21002);
      EXPECT_EQ(report.category, u"Invalid operation.");
      EXPECT_EQ(report.message,
                u"Cannot convert this result to requested output units because a calibration is "
                u"not available.");
      EXPECT_EQ(report.extra1, 0);
      EXPECT_EQ(report.extra2, 0);
    } else {
      EXPECT_EQ(zor::ErrorCount(), 0);
    }
    if (calibration != 0) zor::ReleaseCalibration(calibration);
  }
}

TEST_F(OutputUnitsTest, PresenceIsAskedOncePerCall) {
  // The request 1301 yields world units with this calibration, but the values are held as 4096,
  // pixel, so a conversion is due.
  const zor::ZorId calibration = MakeCalibration(Calibration::Calibrated, 1);
  zor::testing::ResetCallCounts();
  // Effective units, the missing-calibration mark, the held units and the conversion all need the
  // presence; the host is asked once.
  EXPECT_TRUE(ZkelResultCalibrationError(kFunctionCode, calibration, 4096, 1301, 4096));
  EXPECT_EQ(zor::testing::CallCount(1222), 1u);
  zor::ReleaseCalibration(calibration);
}

}  // namespace
