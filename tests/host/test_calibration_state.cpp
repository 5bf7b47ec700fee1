// Packed buffer transfers, calibrations attached to objects and calibration-state blocks.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_fixture.h"
#include "zor/calibration.h"

namespace {

using zkeltest::BufferTest;
using zor::ZorId;
using zor::ZorInt64;

// Tests of buffer type flags, of packed transfers between buffers and host memory, and of
// calibrations as state. The first two tests need only the buffer fixture. The others use a
// fixture that collects the calibrations it allocates, attach them to images, and check the result
// by converting a point. The last test writes a calibration into a block of bytes, loads it into
// another calibration and compares what that one then converts; the block's layout depends on the
// version passed along.
TEST_F(BufferTest, TypeFlagsAreTheTypeWithoutItsBitCount) {
  // Unsigned integers answer 0 whatever their width and signed ones 0x8000000. The float adds
  // 0x40000000 to the signed value, which makes 0x48000000.
  const struct {
    ZorInt64 type;
    ZorInt64 flags;
  } cases[] = {{zor::kTypeUnsigned8, 0},          {zor::kTypeUnsigned32, 0},         {zor::kTypeSigned8, 0x8000000},
               {zor::kTypeSigned16, 0x8000000},   {zor::kTypeSigned32, 0x8000000},   {zor::kTypeFloat32, 0x48000000}};
  for (const auto& c : cases) EXPECT_EQ(zor::InquireBuffer(Make(2, 2, c.type), zor::kBufferTypeFlags), c.flags) << c.type;
}

TEST_F(BufferTest, PackedTransfersMoveAllBandsOrOne) {
  // 3 x 2 samples in 2 bands of 16 bits are 12 samples or 24 bytes in all, 6 samples or 12 bytes a
  // band.
  const ZorId image = Make(3, 2, zor::kTypeSigned16, 2);
  std::vector<std::int16_t> all(12);
  // The samples run from -500 to 600 and are all different, so a misplaced one shows. For i < 5
  // the subtraction wraps in std::size_t, and the narrowing cast brings the negative value back.
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::int16_t>(100 * i - 500);
  // Counting starts after the setup, so the figures below cover only the transfers of this test.
  zor::testing::ResetCallCounts();
  ASSERT_TRUE(zor::PutBufferData(image, zor::kTransferPacked, zor::kAllBands, all.data(), 24));
  EXPECT_EQ(Get<std::int16_t>(image), all) << "the PutBuffer/GetBuffer layout";
  std::vector<std::int16_t> band(6);
  ASSERT_TRUE(zor::GetBufferData(image, zor::kTransferPacked, 1, band.data(), 12));
  // Bands lie one after the other, so band 1 is samples 6 to 11 of the packed data.
  EXPECT_EQ(band, std::vector<std::int16_t>(all.begin() + 6, all.end()));
  const std::vector<std::int16_t> ones(6, 1);
  ASSERT_TRUE(zor::PutBufferData(image, zor::kTransferPacked, 0, ones.data(), 12));
  std::vector<std::int16_t> back(12);
  ASSERT_TRUE(zor::GetBufferData(image, zor::kTransferPacked, zor::kAllBands, back.data(), 24));
  EXPECT_EQ(std::vector<std::int16_t>(back.begin(), back.begin() + 6), ones);
  // Writing band 0 must leave band 1 as it was read before.
  EXPECT_EQ(std::vector<std::int16_t>(back.begin() + 6, back.end()), band);
  // Two puts and two gets have run by now; the refused calls come after the counts are read.
  EXPECT_EQ(zor::testing::CallCount(127), 2u);
  EXPECT_EQ(zor::testing::CallCount(134), 2u);

  // Wrong byte counts, bands, controls and identifiers are refused and change nothing.
  EXPECT_FALSE(zor::GetBufferData(image, zor::kTransferPacked, zor::kAllBands, back.data(), 23));
  // A single band takes 12 bytes, so the size of the whole image is wrong here.
  EXPECT_FALSE(zor::PutBufferData(image, zor::kTransferPacked, 0, all.data(), 24));
  // The bands are numbered 0 and 1, which makes 2 the first number out of range.
  EXPECT_FALSE(zor::PutBufferData(image, zor::kTransferPacked, 2, all.data(), 12));
  EXPECT_FALSE(zor::PutBufferData(image, 0, zor::kAllBands, all.data(), 24));
  EXPECT_FALSE(zor::PutBufferData(image, zor::kTransferPacked, zor::kAllBands, nullptr, 24));
  EXPECT_FALSE(zor::GetBufferData(0, zor::kTransferPacked, zor::kAllBands, back.data(), 24));
  ASSERT_TRUE(zor::GetBufferData(image, zor::kTransferPacked, zor::kAllBands, back.data(), 24));
  // The refused puts offered data starting with -500, so finding the ones again shows that none of
  // them wrote band 0.
  EXPECT_EQ(std::vector<std::int16_t>(back.begin(), back.begin() + 6), ones);
}

class CalibrationStateTest : public BufferTest {
 protected:
  // The calibrations go before the buffers' own teardown. A test may already have released one
  // itself, and the result is not looked at.
  void TearDown() override {
    for (ZorId id : calibrations_) zor::ReleaseCalibration(id);
    BufferTest::TearDown();
  }
  // The six values are in the order xx, xy, x0, yx, yy, y0. A refused map gives 0, which is
  // returned to the test but not kept for release.
  ZorId Calibration(const double (&map)[6]) {
    zor::CalibrationInfo info;
    info.pixelToWorld = zor::AffineMap{map[0], map[1], map[2], map[3], map[4], map[5]};
    const ZorId id = zor::AllocateCalibration(zor::kDefaultSystem, info);
    if (id != 0) calibrations_.push_back(id);
    return id;
  }
  std::vector<ZorId> calibrations_;
};

// All coefficients are exact binary fractions, so forward conversions of small integers can be
// compared with EXPECT_EQ.
constexpr double kMap[6] = {0.5, -0.25, 7.0, 0.125, 0.75, -2.0};

TEST_F(CalibrationStateTest, ObjectsTakeTheCalibrationOfTheirSource) {
  const ZorId calibration = Calibration(kMap);
  const ZorId a = Make(2, 2, zor::kTypeUnsigned8);
  const ZorId b = Make(2, 2, zor::kTypeUnsigned8);
  const ZorId plain = Make(2, 2, zor::kTypeUnsigned8);
  EXPECT_EQ(zor::AttachedCalibration(calibration), calibration) << "a calibration answers itself";
  EXPECT_EQ(zor::AttachedCalibration(a), 0);
  EXPECT_TRUE(zor::AttachCalibration(a, calibration));
  // An image can be the source as well; b gets the calibration of a, not a link to a.
  EXPECT_TRUE(zor::AttachCalibration(b, a));
  EXPECT_EQ(zor::AttachedCalibration(a), calibration);
  EXPECT_EQ(zor::AttachedCalibration(b), calibration);
  EXPECT_TRUE(zor::AttachCalibration(b, plain));
  EXPECT_EQ(zor::AttachedCalibration(b), 0) << "a source without one removes it";
  EXPECT_FALSE(zor::AttachCalibration(0x7FFFFFFFFFF, calibration));
  // A calibration cannot be the object that receives one, even though it can be asked for its
  // attached calibration.
  EXPECT_FALSE(zor::AttachCalibration(calibration, a));
  // Being attached does not keep a calibration alive: the release succeeds and the image then
  // answers 0.
  ASSERT_TRUE(zor::ReleaseCalibration(calibration));
  EXPECT_EQ(zor::AttachedCalibration(a), 0) << "a released calibration is gone";
}

TEST_F(CalibrationStateTest, PointsConvertBothWays) {
  const ZorId calibration = Calibration(kMap);
  const ZorId image = Make(2, 2, zor::kTypeUnsigned8);
  ASSERT_TRUE(zor::AttachCalibration(image, calibration));
  double x = 0, y = 0;
  ASSERT_TRUE(zor::ConvertPoint(image, zor::kPixelToWorld, 4.0, 8.0, &x, &y));
  // The expected point is (2 - 2 + 7, 0.5 + 6 - 2) = (7, 4.5).
  EXPECT_EQ(x, 0.5 * 4 - 0.25 * 8 + 7);
  EXPECT_EQ(y, 0.125 * 4 + 0.75 * 8 - 2);
  double px = 0, py = 0;
  // The image converted forwards and the calibration itself converts back, so both identifiers
  // must lead to the same map. The inverse divides by the determinant 0.40625, hence the
  // tolerance.
  ASSERT_TRUE(zor::ConvertPoint(calibration, zor::kWorldToPixel, x, y, &px, &py));
  EXPECT_NEAR(px, 4.0, 1e-9);
  EXPECT_NEAR(py, 8.0, 1e-9);
  EXPECT_FALSE(zor::ConvertPoint(image, 3, x, y, &px, &py));
  EXPECT_FALSE(zor::ConvertPoint(Make(1, 1, zor::kTypeUnsigned8), zor::kPixelToWorld, 1, 1, &px, &py));

  // The second row is twice the first, so the determinant is 0.
  const double singular[6] = {1.0, 2.0, 0.0, 2.0, 4.0, 0.0};
  const double infinite[6] = {std::numeric_limits<double>::infinity(), 0, 0, 0, 1, 0};
  EXPECT_EQ(Calibration(singular), 0);
  EXPECT_EQ(Calibration(infinite), 0);
}

TEST_F(CalibrationStateTest, BlocksCarryTheMapAndTheirLayout) {
  const double current = 10.2;
  const double old = 8.4;
  const ZorInt64 size = zor::CalibrationStateSize(&current);
  // One block size serves both versions, which lets the loop below share it.
  ASSERT_EQ(zor::CalibrationStateSize(&old), size);
  ASSERT_GE(size, 8);
  const ZorId source = Make(2, 2, zor::kTypeUnsigned8);
  const ZorId calibration = Calibration(kMap);
  ASSERT_TRUE(zor::AttachCalibration(source, calibration));

  // A null version behaves like the current one. The cast is needed because the braced list must
  // have a single element type.
  for (const double* version : {&current, &old, static_cast<const double*>(nullptr)}) {
    // The filler is neither layout number, so a layout field left unwritten would be noticed.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size), 0xEE);
    ASSERT_TRUE(zor::SaveCalibrationState(source, block.data(), version));
    std::uint32_t layout = 0;
    std::memcpy(&layout, block.data(), 4);
    // The block opens with its layout number. Addresses are compared here, so only the pass with
    // the old version expects 0.
    EXPECT_EQ(layout, version == &old ? 0u : 1u);
    // The target starts as the identity, which would give x = 4 for the point below; 7 proves that
    // the block's map replaced it.
    const double other[6] = {1, 0, 0, 0, 1, 0};
    const ZorId target = Calibration(other);
    const ZorId image = Make(2, 2, zor::kTypeUnsigned8);
    ASSERT_TRUE(zor::ApplyCalibrationState(target, block.data(), version));
    // The block is applied through an image this time, and the image ends up attached to the
    // target given.
    ASSERT_TRUE(zor::ApplyObjectCalibrationState(image, block.data(), version, target));
    EXPECT_EQ(zor::AttachedCalibration(image), target);
    double x = 0, y = 0;
    ASSERT_TRUE(zor::ConvertPoint(image, zor::kPixelToWorld, 4.0, 8.0, &x, &y));
    EXPECT_EQ(x, 0.5 * 4 - 0.25 * 8 + 7);
  }

  // Refusals: an unknown layout, a recorded map that cannot convert, a target that is no calibration.
  std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
  ASSERT_TRUE(zor::SaveCalibrationState(source, block.data(), &current));
  std::vector<std::uint8_t> unknown = block;
  // The layout becomes 2, which is neither of the two that saving produces.
  unknown[0] = 2;
  std::vector<std::uint8_t> singular = block;
  // The map's six doubles lie at bytes 8 to 55; as zeros they have determinant 0.
  std::memset(singular.data() + 8, 0, 48);
  const double other[6] = {2, 0, 0, 0, 2, 0};
  const ZorId kept = Calibration(other);
  EXPECT_FALSE(zor::ApplyCalibrationState(kept, unknown.data(), &current));
  EXPECT_FALSE(zor::ApplyCalibrationState(kept, singular.data(), &current));
  // An image does not stand in for its calibration here: the target must be the calibration
  // itself, also as the last argument of the next call.
  EXPECT_FALSE(zor::ApplyCalibrationState(source, block.data(), &current));
  EXPECT_FALSE(zor::ApplyObjectCalibrationState(source, block.data(), &current, source));
  EXPECT_FALSE(zor::SaveCalibrationState(0x7FFFFFFFFFF, block.data(), &current));
  double x = 0, y = 0;
  ASSERT_TRUE(zor::ConvertPoint(kept, zor::kPixelToWorld, 1.0, 1.0, &x, &y));
  // The kept map doubles the point to 2, while the block's map would give 0.5 - 0.25 + 7 = 7.25.
  EXPECT_EQ(x, 2.0) << "refused blocks change nothing";
}

}  // namespace
