// The image-processing calls of the host stand-in: arithmetic, shifted copy, resize, gradient and
// the kernel filter.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_fixture.h"
#include "zor/buffers.h"
#include "zor/imaging.h"
#include "zor/testing.h"

namespace {

using zor::ZorId;
using zor::ZorInt64;

class ImagingTest : public zkeltest::BufferTest {
 protected:
  static double AsDouble(ZorId id) { return static_cast<double>(id); }
};

TEST_F(ImagingTest, ArithmeticSubtractsAddsAndScalesWithSaturation) {
  // D = D - S in place, as the derivative passes use it.
  const ZorId d = Make(3, 1, zor::kTypeSigned16);
  const ZorId s = Make(3, 1, zor::kTypeSigned16);
  Put(d, std::vector<std::int16_t>{10, -5, 32767});
  Put(s, std::vector<std::int16_t>{3, 7, -1});
  EXPECT_EQ(zor::im::Arithmetic(AsDouble(d), AsDouble(s), d, zor::im::kSubtract), 1);
  EXPECT_EQ(Get<std::int16_t>(d), (std::vector<std::int16_t>{7, -12, 32767}));
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorim, 101), 1u);

  const ZorId a = Make(2, 1, 8);
  const ZorId b = Make(2, 1, 8);
  const ZorId sum = Make(2, 1, 8, 3);  // every band of the destination takes the one-band sources
  Put(a, std::vector<std::uint8_t>{200, 3});
  Put(b, std::vector<std::uint8_t>{100, 5});
  EXPECT_EQ(zor::im::Arithmetic(AsDouble(a), AsDouble(b), sum, zor::im::kAdd), 1);
  EXPECT_EQ(Get<std::uint8_t>(sum), (std::vector<std::uint8_t>{255, 8, 255, 8, 255, 8}));
  // Multiplication by a constant: products rounded half away from zero.
  const ZorId half = Make(2, 1, 8);
  EXPECT_EQ(zor::im::Arithmetic(AsDouble(a), 0.5, half, 0x8100), 1);
  EXPECT_EQ(Get<std::uint8_t>(half), (std::vector<std::uint8_t>{100, 2}));
  const ZorId negative = Make(2, 1, zor::kTypeSigned16);
  EXPECT_EQ(zor::im::Arithmetic(AsDouble(a), -1.0, negative, zor::im::kAdd | zor::im::kConstantOperand), 1);
  EXPECT_EQ(Get<std::int16_t>(negative), (std::vector<std::int16_t>{199, 2}));

  // Refusals leave the destination alone.
  EXPECT_EQ(zor::im::Arithmetic(AsDouble(a), AsDouble(b), half, 21), 0);  // an unknown operation
  EXPECT_EQ(zor::im::Arithmetic(AsDouble(a) + 0.5, AsDouble(b), half, zor::im::kAdd), 0);
  EXPECT_EQ(zor::im::Arithmetic(AsDouble(a), AsDouble(b), 0, zor::im::kAdd), 0);
  EXPECT_EQ(zor::im::Arithmetic(-1.0, AsDouble(b), half, zor::im::kAdd), 0);
  EXPECT_EQ(Get<std::uint8_t>(half), (std::vector<std::uint8_t>{100, 2}));
}

TEST_F(ImagingTest, ShiftedCopyScalesByAPowerOfTwo) {
  const ZorId u8 = Make(2, 1, 8);
  Put(u8, std::vector<std::uint8_t>{255, 200});
  const ZorId u16 = Make(2, 1, 16);
  EXPECT_EQ(zor::im::ShiftedCopy(u8, u16, 7), 1);
  EXPECT_EQ(Get<std::uint16_t>(u16), (std::vector<std::uint16_t>{32640, 25600}));
  const ZorId saturated = Make(2, 1, 8);
  EXPECT_EQ(zor::im::ShiftedCopy(u8, saturated, 2), 1);
  EXPECT_EQ(Get<std::uint8_t>(saturated), (std::vector<std::uint8_t>{255, 255}));
  // A right shift of integers floors, like an arithmetic shift.
  const ZorId s16 = Make(3, 1, zor::kTypeSigned16);
  Put(s16, std::vector<std::int16_t>{-3, 3, -32768});
  const ZorId shifted = Make(3, 1, zor::kTypeSigned16);
  EXPECT_EQ(zor::im::ShiftedCopy(s16, shifted, -1), 1);
  EXPECT_EQ(Get<std::int16_t>(shifted), (std::vector<std::int16_t>{-2, 1, -16384}));
  // A float source is scaled, then rounded into the integer destination.
  const ZorId f = Make(2, 1, zor::kTypeFloat32);
  Put(f, std::vector<float>{1.3f, -0.25f});
  EXPECT_EQ(zor::im::ShiftedCopy(f, shifted, 1), 1);
  EXPECT_EQ(Get<std::int16_t>(shifted)[0], 3);
  EXPECT_EQ(Get<std::int16_t>(shifted)[1], -1);
  EXPECT_EQ(zor::im::ShiftedCopy(0, shifted, 1), 0);
}

TEST_F(ImagingTest, GradientOfOneBandDerivatives) {
  const ZorId dx = Make(4, 1, zor::kTypeSigned16);
  const ZorId dy = Make(4, 1, zor::kTypeSigned16);
  Put(dx, std::vector<std::int16_t>{3, 2, 0, -2});
  Put(dy, std::vector<std::int16_t>{4, 0, 0, 0});
  const ZorId magnitude = Make(4, 1, zor::kTypeFloat32);
  const ZorId angle = Make(4, 1, zor::kTypeFloat32);
  EXPECT_EQ(zor::im::Gradient(dx, dy, magnitude, angle, 5, 0x38001), 1);
  const std::vector<float> m = Get<float>(magnitude);
  const std::vector<float> a = Get<float>(angle);
  // (3, 4): lambda = 25, magnitude 16 x 5; t = atan2(9 - 25, -12).
  EXPECT_EQ(m[0], 80.0f);
  EXPECT_EQ(a[0], static_cast<float>(-std::atan2(-16.0, -12.0) * 40.74366429772945));
  EXPECT_NEAR(a[0], 90.2, 0.05);
  // A pure X gradient and a zero one: atan2(+0, -0) = pi, code 128; the negative X gradient: -0.
  EXPECT_EQ(m[1], 32.0f);
  EXPECT_EQ(a[1], 128.0f);
  EXPECT_EQ(m[2], 0.0f);
  EXPECT_EQ(a[2], 128.0f);
  EXPECT_EQ(a[3], 0.0f);
  EXPECT_TRUE(std::signbit(a[3]));

  // Control word 0x39001: lambda / 128; integer outputs take rounded values; angle not wanted.
  EXPECT_EQ(zor::im::Gradient(dx, dy, magnitude, 0, 5, 0x39001), 1);
  EXPECT_EQ(Get<float>(magnitude)[0], 25.0f / 128.0f);
  const ZorId codes = Make(4, 1, 8);
  EXPECT_EQ(zor::im::Gradient(dx, dy, 0, codes, 5, 0x38001), 1);
  EXPECT_EQ(Get<std::uint8_t>(codes)[0], 90);
  EXPECT_EQ(zor::im::Gradient(dx, dy, 0, 0, 5, 0x38001), 0);
  EXPECT_EQ(zor::im::Gradient(dx, 0, magnitude, 0, 5, 0x38001), 0);
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorim, 358), 5u);
}

class KernelFilterTest : public ImagingTest {
 protected:
  // An 8 x 5 image that grows to the right: 10 x.
  ZorId Ramp(ZorInt64 type = 8) {
    const ZorId id = Make(8, 5, type);
    const ZorId u8 = Make(8, 5, 8);
    std::vector<std::uint8_t> values(40);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint8_t>(10 * (i % 8));
    Put(u8, values);
    zor::CopyBuffer(u8, id);
    return id;
  }
  // A 3 x 3 kernel, -1 left of the centre and +1 right of it.
  ZorId RightwardKernel() {
    const ZorId k = Own(zor::AllocateBuffer(zor::kDefaultSystem, 3, 3, zor::kTypeSigned16, zor::kAttributeKernel));
    Put(k, std::vector<std::int16_t>{-1, 0, 1, -1, 0, 1, -1, 0, 1});
    return k;
  }
  static std::int16_t Out(const std::vector<std::int16_t>& image, int x, int y) { return image[y * 8 + x]; }
};

TEST_F(KernelFilterTest, CorrelatesWithoutMirroringTheKernel) {
  const ZorId source = Ramp();
  const ZorId kernel = RightwardKernel();
  const ZorId out = Make(8, 5, zor::kTypeSigned16);
  EXPECT_EQ(zor::im::KernelFilter(source, out, kernel), 1);
  const std::vector<std::int16_t> v = Get<std::int16_t>(out);
  EXPECT_EQ(Out(v, 3, 2), 60);  // 3 rows x (S(x + 1) - S(x - 1)); a convolution would give -60
  EXPECT_EQ(Out(v, 0, 0), 30);  // the border replicates the edge sample
  EXPECT_EQ(Out(v, 7, 4), 30);
  for (std::int16_t value : v) EXPECT_GT(value, 0);
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorim, 108), 1u);
}

TEST_F(KernelFilterTest, KernelAttributesNormaliseMoveTheOriginAndSetTheBorder) {
  const ZorId source = Ramp();
  const ZorId kernel = RightwardKernel();
  const ZorId out = Make(8, 5, zor::kTypeSigned16);
  // Normalisation 8: 60 / 8 = 7.5, rounded half away from zero.
  ASSERT_TRUE(zor::ControlBuffer(kernel, zor::im::kKernelNormalization, 8));
  EXPECT_EQ(zor::im::KernelFilter(source, out, kernel), 1);
  EXPECT_EQ(Out(Get<std::int16_t>(out), 3, 2), 8);
  ASSERT_TRUE(zor::ControlBuffer(kernel, zor::im::kKernelNormalization, zor::kDefault));
  // Origin at kernel column 0: out(x) = 3 (S(x + 2) - S(x)).
  ASSERT_TRUE(zor::ControlBuffer(kernel, zor::im::kKernelOriginX, 0));
  EXPECT_EQ(zor::im::KernelFilter(source, out, kernel), 1);
  EXPECT_EQ(Out(Get<std::int16_t>(out), 0, 2), 60);
  EXPECT_EQ(Out(Get<std::int16_t>(out), 6, 2), 30);
  ASSERT_TRUE(zor::ControlBuffer(kernel, zor::im::kKernelOriginX, zor::kDefault));
  // A constant border of 100.
  ASSERT_TRUE(zor::ControlBuffer(kernel, zor::im::kKernelBorderMode, zor::im::kKernelBorderConstant));
  ASSERT_TRUE(zor::ControlBuffer(kernel, zor::im::kKernelBorderValue, 100));
  EXPECT_EQ(zor::im::KernelFilter(source, out, kernel), 1);
  const std::vector<std::int16_t> v = Get<std::int16_t>(out);
  EXPECT_EQ(Out(v, 0, 2), 3 * (10 - 100));
  EXPECT_EQ(Out(v, 3, 0), 2 * 20);  // the row above is all border: 100 - 100
  EXPECT_EQ(Out(v, 3, 2), 60);
}

TEST_F(KernelFilterTest, FiltersInPlaceAndRefusesAMissingKernel) {
  const ZorId kernel = RightwardKernel();
  const ZorId separate = Make(8, 5, zor::kTypeSigned16);
  const ZorId inPlace = Ramp(zor::kTypeSigned16);
  EXPECT_EQ(zor::im::KernelFilter(Ramp(), separate, kernel), 1);
  EXPECT_EQ(zor::im::KernelFilter(inPlace, inPlace, kernel), 1);
  EXPECT_EQ(Get<std::int16_t>(inPlace), Get<std::int16_t>(separate));
  // A float kernel into a float image keeps fractions.
  const ZorId fk = Own(zor::AllocateBuffer(zor::kDefaultSystem, 1, 1, zor::kTypeFloat32, zor::kAttributeKernel));
  Put(fk, std::vector<float>{0.25f});
  const ZorId f = Make(8, 5, zor::kTypeFloat32);
  EXPECT_EQ(zor::im::KernelFilter(Ramp(), f, fk), 1);
  EXPECT_EQ(Get<float>(f)[1], 2.5f);
  const std::vector<std::int16_t> before = Get<std::int16_t>(separate);
  EXPECT_EQ(zor::im::KernelFilter(inPlace, separate, 0x900001), 0);
  EXPECT_EQ(Get<std::int16_t>(separate), before);
}

TEST_F(ImagingTest, ResizeSamplesAtTheScaledPixelCentres) {
  // A ramp v = 10 x halved: pixel x samples the source at 2 x + 0.5, between 2 x and 2 x + 1.
  const ZorId ramp = Make(8, 2, 8);
  Put(ramp, std::vector<std::uint8_t>{0, 10, 20, 30, 40, 50, 60, 70, 0, 10, 20, 30, 40, 50, 60, 70});
  const ZorId half = Make(4, 1, zor::kTypeFloat32);
  EXPECT_EQ(zor::im::Resize(ramp, half, 0.5, 0.5, zor::im::kResizeBilinear), 1);
  EXPECT_EQ(Get<float>(half), (std::vector<float>{5, 25, 45, 65}));
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorim, 129), 1u);

  // Doubled: pixel x samples (x + 0.5) / 2 - 0.5, clamped at the edges.
  const ZorId line = Make(3, 1, 8);
  Put(line, std::vector<std::uint8_t>{0, 100, 200});
  const ZorId twice = Make(6, 1, zor::kTypeFloat32);
  EXPECT_EQ(zor::im::Resize(line, twice, 2.0, 1.0, zor::im::kResizeBilinear), 1);
  EXPECT_EQ(Get<float>(twice), (std::vector<float>{0, 25, 75, 125, 175, 200}));
  EXPECT_EQ(zor::im::Resize(line, twice, 2.0, 1.0, zor::im::kResizeNearest), 1);
  // Positions -0.25, 0.25, 0.75, 1.25, 1.75, 2.25 (clamped to 0 and 2), rounded half up.
  EXPECT_EQ(Get<float>(twice), (std::vector<float>{0, 0, 100, 100, 200, 200}));

  // Every destination pixel is written, beyond the source's size too; 8-bit results are rounded.
  const ZorId big = Make(5, 3, 8);
  EXPECT_EQ(zor::im::Resize(line, big, 1.0, 1.0, zor::im::kResizeBilinear), 1);
  EXPECT_EQ(Get<std::uint8_t>(big)[14], 200);
}

TEST_F(ImagingTest, ResizeRefusesUnknownModesFactorsAndBuffers) {
  const ZorId source = Make(4, 4, 8);
  const ZorId destination = Make(2, 2, 8);
  Put(destination, std::vector<std::uint8_t>{1, 2, 3, 4});
  EXPECT_EQ(zor::im::Resize(source, destination, 0.5, 0.5, 0x99), 0);
  EXPECT_EQ(zor::im::Resize(source, destination, 0.0, 0.5, zor::im::kResizeNearest), 0);
  EXPECT_EQ(zor::im::Resize(source, destination, 0.5, std::nan(""), zor::im::kResizeNearest), 0);
  EXPECT_EQ(zor::im::Resize(source, 12345, 0.5, 0.5, zor::im::kResizeNearest), 0);
  EXPECT_EQ(zor::im::Resize(12345, destination, 0.5, 0.5, zor::im::kResizeNearest), 0);
  EXPECT_EQ(Get<std::uint8_t>(destination), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

}  // namespace
