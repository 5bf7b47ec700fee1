// The recursive filter bank: three independent parts and their one-call computation.
#include <gtest/gtest.h>

#include "support/images.h"

#include <cstdint>
#include <vector>

#include "edges/recursive/filter_bank.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/testing.h"

namespace {

using zkeltest::ReadSamples;

// Runs the bank's one-call computation on fixed noise and compares it, sample for sample, with
// stand-alone filters given the same source. The other tests check which constructor arguments
// reach which part, what the call returns when little or nothing is asked of it, and that a bank
// can be deleted through a pointer to any of its three bases. Images made by the helpers are not
// freed by the tests, which the final buffer count has to allow for.
class FilterBankTest : public zkeltest::ScalarHostTest {};

// A failed allocation is reported but does not stop the test, so the caller may go on with id 0.
zor::ZorId MakeImage(zor::ZorInt64 type, zor::ZorInt64 width, zor::ZorInt64 height) {
  const zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, width, height, type, zor::kAttributeImage);
  EXPECT_NE(image, 0);
  return image;
}

// The seed is fixed, so two calls with the same size give the same image.
zor::ZorId MakeNoise(zor::ZorInt64 width, zor::ZorInt64 height) {
  const zor::ZorId image = MakeImage(zor::kTypeUnsigned8, width, height);
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(width * height));
  std::uint32_t seed = 11;
  for (std::uint8_t& s : samples) {
    seed = seed * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    // The first step gives 11 * 1664525 + 1013904223 = 1032213998, whose top byte is 61; later
    // steps wrap at 32 bits.
    s = static_cast<std::uint8_t>(seed >> 24);
  }
  EXPECT_TRUE(zor::PutBuffer(image, samples.data(), samples.size()));
  return image;
}

TEST_F(FilterBankTest, SmoothsWithItsSmoothnessAndDerivesWithFifty) {
  // The 30 reaches the smoothing part only; the gradient and derivative parts keep 50 whatever is
  // passed here.
  CRecursiveFilterBank bank(zor::kDefaultSystem, 30, -1);
  EXPECT_EQ(bank.SmoothingPart().GetSmoothnessX(), 30.0);
  EXPECT_EQ(bank.SmoothingPart().GetSmoothnessY(), 30.0);
  EXPECT_EQ(bank.GradientPart().GetSmoothnessX(), 50.0);
  EXPECT_EQ(bank.DerivativePart().GetSmoothnessY(), 50.0);

  const zor::ZorId source = MakeNoise(20, 17);
  const zor::ZorId smoothed = MakeImage(zor::kTypeUnsigned8, 20, 17);
  const zor::ZorId dx = MakeImage(zor::kTypeSigned16, 20, 17);
  const zor::ZorId a = MakeImage(zor::kTypeSigned16, 20, 17);
  const zor::ZorId c = MakeImage(zor::kTypeSigned16, 20, 17);
  ASSERT_TRUE(bank.ComputeAll(source, smoothed, dx, 0, a, 0, c, 0, 0, 0, 0, 0, 0, nullptr, 0));

  const zor::ZorId smoothedRef = MakeImage(zor::kTypeUnsigned8, 20, 17);
  const zor::ZorId dxRef = MakeImage(zor::kTypeSigned16, 20, 17);
  const zor::ZorId aRef = MakeImage(zor::kTypeSigned16, 20, 17);
  const zor::ZorId cRef = MakeImage(zor::kTypeSigned16, 20, 17);
  // Each reference filter is built with the smoothness its part should have, so a part that took
  // the wrong one shows up as differing samples.
  CRecursiveSmoothingFilter smoothing(zor::kDefaultSystem, 30, -1);
  CRecursiveGradientFilter gradient(zor::kDefaultSystem, 50, -1);
  CRecursiveDerivativeFilter derivative(zor::kDefaultSystem, 50, -1);
  ASSERT_TRUE(smoothing.Smooth(source, smoothedRef, nullptr, 0));
  ASSERT_TRUE(gradient.ComputeGradient(source, dxRef, 0, 0, 0, nullptr, 0));
  ASSERT_TRUE(derivative.ComputeOutputs(source, aRef, 0, cRef, 0, 0, 0, 0, nullptr, 0));
  EXPECT_EQ(ReadSamples<std::uint8_t>(smoothed), ReadSamples<std::uint8_t>(smoothedRef));
  EXPECT_EQ(ReadSamples<std::int16_t>(dx), ReadSamples<std::int16_t>(dxRef));
  EXPECT_EQ(ReadSamples<std::int16_t>(a), ReadSamples<std::int16_t>(aRef));
  EXPECT_EQ(ReadSamples<std::int16_t>(c), ReadSamples<std::int16_t>(cRef));

  // The smoothing with 30 is not the smoothing with 50.
  CRecursiveSmoothingFilter fifty(zor::kDefaultSystem, 50, -1);
  // Overwrites the reference made with 30, so this has to stay below the comparison that reads it.
  ASSERT_TRUE(fifty.Smooth(source, smoothedRef, nullptr, 0));
  EXPECT_NE(ReadSamples<std::uint8_t>(smoothed), ReadSamples<std::uint8_t>(smoothedRef));
}

TEST_F(FilterBankTest, AnswersAndParts) {
  // The system id differs from the default so that the checks can tell which parts received it:
  // the smoothing part alone does.
  CRecursiveFilterBank bank(0x7F000010, 30, 40);
  EXPECT_EQ(bank.SmoothingPart().GetSystem(), 0x7F000010);
  EXPECT_EQ(bank.GradientPart().GetSystem(), zor::kDefaultSystem);
  EXPECT_EQ(bank.DerivativePart().GetSystem(), zor::kDefaultSystem);
  EXPECT_EQ(bank.SmoothingPart().NoiseGain(true), 0.0);
  EXPECT_NE(bank.DerivativePart().NoiseGain(0, true), 0.0);

  // With no source and no outputs the call succeeds; the false further down comes only once a
  // source is given.
  EXPECT_TRUE(bank.ComputeAll(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0));
  // Smoothing and gradient done, but nothing asked of the derivative part: false, and the other
  // parts' outputs are still written.
  const zor::ZorId source = MakeNoise(12, 12);
  const zor::ZorId smoothed = MakeImage(zor::kTypeUnsigned8, 12, 12);
  // Known contents make a missed write visible: an untouched image would read back as 12 * 12 =
  // 144 ones.
  ASSERT_TRUE(zor::FillBuffer(smoothed, 1.0));
  EXPECT_FALSE(bank.ComputeAll(source, smoothed, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, 0));
  EXPECT_NE(ReadSamples<std::uint8_t>(smoothed), std::vector<std::uint8_t>(144, 1));
}

// With several bases, a base pointer need not hold the address of the whole object, so each delete
// relies on that base's virtual destructor to reach the full bank.
TEST_F(FilterBankTest, DestroyedThroughAnyPart) {
  const long live = zor::LiveBufferCount();
  CRecursiveSmoothingFilter* smoothing = new CRecursiveFilterBank(zor::kDefaultSystem, 30, -1);
  delete smoothing;
  CRecursiveGradientFilter* gradient = new CRecursiveFilterBank(zor::kDefaultSystem, 30, -1);
  delete gradient;
  auto* bank = new CRecursiveFilterBank(zor::kDefaultSystem, 30, -1);
  CRecursiveDerivativeFilter* derivative = bank;
  const zor::ZorId source = MakeNoise(8, 8);
  const zor::ZorId a = MakeImage(zor::kTypeSigned16, 8, 8);
  EXPECT_TRUE(derivative->ComputeOutputs(source, a, 0, 0, 0, 0, 0, 0, nullptr, 0));
  delete derivative;
  // The two buffers left are source and a, which the test made itself; a higher count would mean
  // that a bank kept something.
  EXPECT_EQ(zor::LiveBufferCount(), live + 2);
}

}  // namespace
