// The derivative operator's compute: which derivatives it asks for, the pre-filter, ownership of
// its images, the measures and the change notices.
#include <gtest/gtest.h>

#include "support/images.h"

#include <cstdint>
#include <vector>

#include "edges/filters/derivative_operator.h"
#include "edges/recursive/recursive_derivative_filter.h"
#include "edges/filters/second_derivative_measures.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/testing.h"

namespace {

using zkeltest::ReadSamples;
using zkeltest::MakeImage;
// Every noise image here passes the same last argument, 3, so tests differ only in size and band
// count.
zor::ZorId MakeNoise(zor::ZorInt64 width, zor::ZorInt64 height, zor::ZorInt64 bands = 1) {
  return zkeltest::MakeNoise(width, height, bands, 3);
}

class DerivativeOperatorTest : public zkeltest::ScalarHostTest {};

// The buffers that received a change notice since the last call, in order.
std::vector<zor::ZorId> Notified() {
  // Taking the log empties it, so a bare call to this function discards earlier notices before a
  // check that expects none.
  std::vector<zor::ZorId> ids;
  for (const zor::BufferControl& c : zor::TakeBufferControlLog()) {
    // Only change notices with value 4 are kept. Other logged buffer controls are dropped, and
    // they are gone for later calls too because the log has been taken.
    if (c.item == zor::kBufferChangeNotice && c.value == 4) ids.push_back(c.buffer);
  }
  return ids;
}

// Records the derivative steps; allocates an output it is not given, like a concrete filter.
class ProbeOperator : public CDerivativeOperator {
 public:
  // One record per ComputeOutput call, in call order. The braces in the push_back below fill these
  // fields by position, so both orders must change together.
  struct Step {
    std::int64_t mode;
    bool colour;
    bool floatMode;
    zor::ZorId preFiltered;
    bool clear;
  };
  ProbeOperator() : CDerivativeOperator(zor::kDefaultSystem, 50, -1) {}
  bool ComputeOutput(zor::ZorId source, zor::ZorId preFiltered, zor::ZorId* output, bool colour, bool floatMode,
                     std::int64_t mode, std::uint8_t given, bool clear) override {
    // Recorded before the failure check, so a step that fails still appears in the list; an empty
    // list therefore proves that no derivative was attempted.
    steps.push_back({mode, colour, floatMode, preFiltered, clear});
    preFilteredBands = zor::InquireBuffer(preFiltered, zor::kBufferBands);
    preFilteredType = zor::InquireBuffer(preFiltered, zor::kBufferType);
    // The default failMode of -1 matches none of the modes 0 to 2, so no step fails unless a test
    // sets it.
    if (mode == failMode) return false;
    // Allocates only when the caller supplied nothing and no image exists yet. The work image
    // takes its size from the operator, its type from the float mode and its band count from the
    // colour flag.
    if (given == 0 && *output == 0) {
      const zor::ZorInt64 type = floatMode ? zor::kTypeFloat32 : zor::kTypeSigned16;
      const zor::ZorId last = colour ? AllocWorkBufferBands(output, 3, GetSizeX(), GetSizeY(), type)
                                     : AllocWorkBuffer(output, GetSizeX(), GetSizeY(), type);
      if (last == 0) return false;
      // Only images allocated here are filled. An output supplied by the caller keeps its samples,
      // since the probe computes nothing.
      zor::FillBuffer(*output, fill);
    }
    // The flag is raised at the end of a step that still succeeds, so the operator can notice it
    // only after this step has returned.
    if (abortAfter == mode && abortFlag != nullptr) *abortFlag = 1;
    (void)source;
    return true;
  }
  // Stands for the choice made when the SSE3 answer is off; the alternative below is used when it
  // is on. PreFilterChoice shows that 0 means no pre-filter, while the default 7 asks for one.
  std::int64_t PreFilterOperation() const override { return preFilter; }
  std::int64_t PreFilterOperationAlt() const override { return preFilterAlt; }
  // Writes element 1 only, which is enough for GetMaxKernelSize to report the value while the
  // other sizes are 0.
  void SetSizes(std::uint64_t k) { m_kernelSizes[1] = k; }

  std::vector<Step> steps;
  std::int64_t failMode = -1;
  std::int64_t abortAfter = -1;
  // Must point at the same byte that is passed to Compute as its abort flag, and that byte must
  // outlive the call.
  std::uint8_t* abortFlag = nullptr;
  std::int64_t preFilter = 7;
  double fill = 0.0;
  std::int64_t preFilterAlt = 7;
  zor::ZorInt64 preFilteredBands = 0;
  zor::ZorInt64 preFilteredType = 0;
};

TEST_F(DerivativeOperatorTest, TinySourceAnswersTrueWithoutWork) {
  CRecursiveDerivativeFilter filter(zor::kDefaultSystem, 50, -1);
  const zor::ZorId source = MakeNoise(2, 2);
  const zor::ZorId a = MakeImage(zor::kTypeSigned16, 2, 2);
  // The marker value 9 makes any write visible: all four samples must still hold it after the
  // call, although the call answers true.
  ASSERT_TRUE(zor::FillBuffer(a, 9.0));
  const long live = zor::LiveBufferCount();
  EXPECT_TRUE(filter.ComputeOutputs(source, a, 0, 0, 0, 0, 0, 0, nullptr, 0));
  EXPECT_EQ(ReadSamples<std::int16_t>(a), std::vector<std::int16_t>(4, 9));
  EXPECT_TRUE(Notified().empty());
  EXPECT_EQ(zor::LiveBufferCount(), live);
}

TEST_F(DerivativeOperatorTest, FloatOrientationAloneAllocatesAndFreesTheDerivatives) {
  CRecursiveDerivativeFilter filter(zor::kDefaultSystem, 50, -1);
  const zor::ZorId source = MakeNoise(12, 10);
  const zor::ZorId orientation = MakeImage(zor::kTypeFloat32, 12, 10);
  const long live = zor::LiveBufferCount();
  // The counter runs on across calls, so the test compares the difference from this snapshot
  // instead of an absolute number.
  const std::uint64_t allocations = zor::testing::CallCount(109);
  ASSERT_TRUE(filter.ComputeOutputs(source, 0, 0, 0, 0, 0, 0, orientation, nullptr, 0));
  // A, B and C (and mode 2's work image) were allocated, and all are gone again.
  EXPECT_GE(zor::testing::CallCount(109) - allocations, 3u);
  EXPECT_EQ(zor::LiveBufferCount(), live);
  EXPECT_EQ(Notified(), std::vector<zor::ZorId>{orientation});
  // ComputeOutputs leaves the filter empty: neither the output slot nor the source still holds an
  // image after the call.
  EXPECT_EQ(filter.GetOutputImage(0), 0);
  EXPECT_EQ(filter.GetSourceImage(), 0);

  // The orientation is that of the filter's own float derivatives.
  const zor::ZorId a = MakeImage(zor::kTypeFloat32, 12, 10);
  const zor::ZorId b = MakeImage(zor::kTypeFloat32, 12, 10);
  const zor::ZorId c = MakeImage(zor::kTypeFloat32, 12, 10);
  // The first run freed its derivatives, so a second run with supplied float images makes the same
  // ones readable for the reference calculation.
  ASSERT_TRUE(filter.ComputeOutputs(source, a, b, c, 0, 0, 0, 0, nullptr, 0));
  const std::vector<float> va = ReadSamples<float>(a), vb = ReadSamples<float>(b), vc = ReadSamples<float>(c);
  std::vector<float> expected(va.size());
  // Only the orientation is requested, so the eigenvalue output is null and its row length is 0,
  // while the other rows are 12 samples long.
  HessianEigenFloat(filter, va.data(), vb.data(), vc.data(), nullptr, expected.data(), 12, 10, 12, 12, 12, 0, 12,
                    CDerivativeOperator::kCodeOrientation);
  EXPECT_EQ(ReadSamples<float>(orientation), expected);
}

TEST_F(DerivativeOperatorTest, SignedSumComesFromTheHostAddition) {
  CRecursiveDerivativeFilter filter(zor::kDefaultSystem, 50, -1);
  const zor::ZorId source = MakeNoise(12, 10);
  const zor::ZorId sum = MakeImage(zor::kTypeSigned32, 12, 10);
  const zor::ZorId a = MakeImage(zor::kTypeSigned16, 12, 10);
  const zor::ZorId b = MakeImage(zor::kTypeSigned16, 12, 10);
  ASSERT_TRUE(filter.ComputeOutputs(source, a, b, 0, sum, 0, 0, 0, nullptr, 0));
  const std::vector<std::int16_t> va = ReadSamples<std::int16_t>(a), vb = ReadSamples<std::int16_t>(b);
  const std::vector<std::int32_t> vs = ReadSamples<std::int32_t>(sum);
  // The two 16-bit operands are promoted to int before the addition, so the expected value cannot
  // wrap: 30000 + 30000 gives 60000, which the 32-bit sum image can hold.
  for (std::size_t i = 0; i < vs.size(); ++i) ASSERT_EQ(vs[i], va[i] + vb[i]) << i;
  EXPECT_EQ(Notified(), (std::vector<zor::ZorId>{a, b, sum}));

  // With only the sum asked for, A and B are derived and C is not.
  ProbeOperator probe;
  // Compute works on the operator's own source, so it has to be set first; ComputeOutputs takes
  // the source as an argument instead.
  ASSERT_TRUE(probe.SetSourceImage(source));
  const std::uint64_t additions = zor::testing::CallCount(zor::testing::Library::Zorim, 101);
  EXPECT_TRUE(probe.Compute(probe.GetSourceImage(), 0, 0, 0, sum, 0, 0, 0, nullptr, 0));
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorim, 101) - additions, 1u);
  ASSERT_EQ(probe.steps.size(), 2u);
  EXPECT_EQ(probe.steps[0].mode, 0);
  EXPECT_EQ(probe.steps[1].mode, 1);
}

TEST_F(DerivativeOperatorTest, SignedDirectionIsRefused) {
  CRecursiveDerivativeFilter filter(zor::kDefaultSystem, 50, -1);
  const zor::ZorId source = MakeNoise(12, 10);
  const zor::ZorId direction = MakeImage(zor::kTypeSigned16, 12, 10);
  const zor::ZorId eigenvalue = MakeImage(zor::kTypeSigned16, 12, 10);
  ASSERT_TRUE(zor::FillBuffer(eigenvalue, 5.0));
  const long live = zor::LiveBufferCount();
  // No measure is written, not even the eigenvalue; the images are still released and notified.
  EXPECT_FALSE(filter.ComputeOutputs(source, 0, 0, 0, 0, direction, eigenvalue, 0, nullptr, 0));
  EXPECT_EQ(ReadSamples<std::int16_t>(eigenvalue), std::vector<std::int16_t>(120, 5));
  EXPECT_EQ(zor::LiveBufferCount(), live);
  // The notices go out even though the call answers false, and the eigenvalue comes before the
  // direction, the reverse of their order in the argument list.
  EXPECT_EQ(Notified(), (std::vector<zor::ZorId>{eigenvalue, direction}));
}

TEST_F(DerivativeOperatorTest, SignedEigenMeasuresMatchTheKernel) {
  CRecursiveDerivativeFilter filter(zor::kDefaultSystem, 50, -1);
  const zor::ZorId source = MakeNoise(12, 10);
  const zor::ZorId a = MakeImage(zor::kTypeSigned16, 12, 10);
  const zor::ZorId b = MakeImage(zor::kTypeSigned16, 12, 10);
  const zor::ZorId c = MakeImage(zor::kTypeSigned16, 12, 10);
  const zor::ZorId eigenvalue = MakeImage(zor::kTypeSigned16, 12, 10);
  const zor::ZorId orientation = MakeImage(zor::kTypeUnsigned8, 12, 10);
  ASSERT_TRUE(filter.ComputeOutputs(source, a, b, c, 0, 0, eigenvalue, orientation, nullptr, 0));
  const std::vector<std::int16_t> va = ReadSamples<std::int16_t>(a), vb = ReadSamples<std::int16_t>(b), vc = ReadSamples<std::int16_t>(c);
  std::vector<std::int16_t> e(va.size());
  std::vector<std::uint8_t> o(va.size());
  // This code fills both outputs in one pass, so the eigenvalue and the orientation are checked
  // against the same reference call.
  HessianEigenS16(filter, va.data(), vb.data(), vc.data(), e.data(), o.data(), 12, 10, 12, 12, 12, 12, 12,
                  CDerivativeOperator::kCodeEigenOrientation);
  EXPECT_EQ(ReadSamples<std::int16_t>(eigenvalue), e);
  EXPECT_EQ(ReadSamples<std::uint8_t>(orientation), o);
  EXPECT_EQ(Notified(), (std::vector<zor::ZorId>{a, b, c, eigenvalue, orientation}));
  // An eigenvalue output smaller than A cannot take the measure.
  const zor::ZorId small = MakeImage(zor::kTypeSigned16, 11, 10);
  // The derivatives are 12 samples wide and this output is 11, so the call must answer false.
  EXPECT_FALSE(filter.ComputeOutputs(source, 0, 0, 0, 0, 0, small, 0, nullptr, 0));
}

TEST_F(DerivativeOperatorTest, ColourNeedsAThreeBandSource) {
  const zor::ZorId source3 = MakeNoise(8, 8, 3);
  const zor::ZorId source1 = MakeNoise(8, 8, 1);
  const zor::ZorId output = MakeImage(zor::kTypeSigned16, 8, 8, 3);
  ProbeOperator probe;
  ASSERT_TRUE(probe.SetSourceImage(source3));
  const long live = zor::LiveBufferCount();
  ASSERT_TRUE(probe.Compute(probe.GetSourceImage(), output, 0, 0, 0, 0, 0, 0, nullptr, 0));
  ASSERT_EQ(probe.steps.size(), 1u);
  EXPECT_TRUE(probe.steps[0].colour);
  EXPECT_EQ(probe.preFilteredBands, 3);
  EXPECT_EQ(probe.preFilteredType, zor::kTypeSigned16);
  EXPECT_EQ(zor::LiveBufferCount(), live);  // the pre-filtered image is gone
  // Drops the notices of the successful call, so the empty check at the end speaks only for the
  // refused one.
  Notified();

  ProbeOperator refusing;
  ASSERT_TRUE(refusing.SetSourceImage(source1));
  // The output has three bands but the source only one. The refusal comes before the first
  // derivative step, hence no steps and no notices.
  EXPECT_FALSE(refusing.Compute(refusing.GetSourceImage(), output, 0, 0, 0, 0, 0, 0, nullptr, 0));
  EXPECT_TRUE(refusing.steps.empty());
  EXPECT_TRUE(Notified().empty());
}

TEST_F(DerivativeOperatorTest, PreFilterChoice) {
  const zor::ZorId source = MakeNoise(8, 8);
  const zor::ZorId output = MakeImage(zor::kTypeSigned16, 8, 8);
  const zor::ZorId floatOutput = MakeImage(zor::kTypeFloat32, 8, 8);
  struct Case {
    bool flag0;
    std::int64_t first, alt;
    bool floatMode;
    bool preFiltered;
  };
  // With the flag off the first operation decides, with it on the alternative does. So {true, 0,
  // 7} pre-filters and {true, 7, 0} does not. The last row shows that float mode skips the
  // pre-filter even when both operations are 7.
  const Case cases[] = {
      {false, 7, 7, false, true}, {true, 7, 7, false, true},  {false, 0, 7, false, false},
      {true, 7, 0, false, false}, {true, 0, 7, false, true},  {false, 7, 7, true, false},
  };
  for (const Case& k : cases) {
    // Forced before the probe is built, so the answer is in place for both its construction and
    // its Compute call.
    zor::testing::ForceSystemAnswer(zor::kSystemHasSse3, k.flag0 ? zor::kEnable : zor::kDisable);
    ProbeOperator probe;
    probe.preFilter = k.first;
    probe.preFilterAlt = k.alt;
    ASSERT_TRUE(probe.SetSourceImage(source));
    ASSERT_TRUE(probe.Compute(probe.GetSourceImage(), k.floatMode ? floatOutput : output, 0, 0, 0, 0, 0, 0, nullptr,
                              0));
    ASSERT_EQ(probe.steps.size(), 1u);
    // Without a pre-filter the step receives the source's own identifier, so comparing identifiers
    // tells the two cases apart.
    EXPECT_EQ(probe.steps[0].preFiltered != source, k.preFiltered) << k.flag0 << " " << k.first << " " << k.alt;
    EXPECT_EQ(probe.steps[0].floatMode, k.floatMode);
  }
  // A pre-filtered image that cannot be allocated: false, no derivative, no notice.
  ProbeOperator probe;
  // The last table row left the SSE3 answer disabled, so the default first operation of 7 applies
  // and a pre-filtered image is needed.
  ASSERT_TRUE(probe.SetSourceImage(source));
  Notified();
  // The output is supplied, so the allocation that fails is the one for the pre-filtered image.
  zor::testing::FailNextAllocation();
  EXPECT_FALSE(probe.Compute(probe.GetSourceImage(), output, 0, 0, 0, 0, 0, 0, nullptr, 0));
  EXPECT_TRUE(probe.steps.empty());
  EXPECT_TRUE(Notified().empty());
}

TEST_F(DerivativeOperatorTest, FailedStepAndAbort) {
  const zor::ZorId source = MakeNoise(8, 8);
  const zor::ZorId a = MakeImage(zor::kTypeSigned16, 8, 8);
  const zor::ZorId b = MakeImage(zor::kTypeSigned16, 8, 8);
  const zor::ZorId sum = MakeImage(zor::kTypeSigned16, 8, 8);
  {
    ProbeOperator probe;
    // Step 0 succeeds and step 1 fails. No notice is sent at all, not even for the first output,
    // whose step had succeeded.
    probe.failMode = 1;
    ASSERT_TRUE(probe.SetSourceImage(source));
    const long live = zor::LiveBufferCount();
    EXPECT_FALSE(probe.Compute(probe.GetSourceImage(), a, b, 0, sum, 0, 0, 0, nullptr, 0));
    EXPECT_TRUE(Notified().empty());
    // The adopted outputs stay adopted; the work image of the call does not stay behind.
    EXPECT_EQ(probe.GetOutputImage(0), a);
    EXPECT_EQ(probe.GetOutputImage(1), b);
    EXPECT_EQ(zor::LiveBufferCount(), live);
  }
  {
    std::uint8_t abort = 0;
    ProbeOperator probe;
    probe.abortAfter = 0;
    probe.abortFlag = &abort;
    ASSERT_TRUE(probe.SetSourceImage(source));
    // An abort is not a failure: the call answers true and stops after step 0, yet all three
    // requested outputs are notified, including the two whose work was never done.
    EXPECT_TRUE(probe.Compute(probe.GetSourceImage(), a, b, 0, sum, 0, 0, 0, &abort, 0));
    EXPECT_EQ(probe.steps.size(), 1u);
    EXPECT_EQ(Notified(), (std::vector<zor::ZorId>{a, b, sum}));
  }
  // The caller's images survive the operator.
  EXPECT_EQ(zor::InquireBuffer(a, zor::kBufferSizeX), 8);
  EXPECT_EQ(zor::InquireBuffer(b, zor::kBufferSizeX), 8);
}

TEST_F(DerivativeOperatorTest, BorderClearingNeedsAKernelSize) {
  ProbeOperator probe;
  // Kernel sizes 0: no clearing, whatever the mode and float mode.
  for (const bool floatMode : {false, true}) {
    for (std::int64_t mode = 0; mode < 3; ++mode) EXPECT_FALSE(probe.NeedsBorderClear(mode, floatMode, 1));
  }
  // A third argument of 0 asks for clearing even while the kernel sizes are 0.
  EXPECT_TRUE(probe.NeedsBorderClear(0, false, 0));
  probe.SetSizes(2);
  EXPECT_EQ(probe.GetMaxKernelSize(), 2u);
  EXPECT_TRUE(probe.NeedsBorderClear(0, false, 1));
  // Switches clearing off for the signed case only. The float case still clears until the border
  // mode is set to 0 below.
  probe.SetBorderClearing(0);
  EXPECT_FALSE(probe.NeedsBorderClear(0, false, 1));
  EXPECT_TRUE(probe.NeedsBorderClear(0, true, 1));
  probe.SetBorderMode(0);
  EXPECT_FALSE(probe.NeedsBorderClear(0, true, 1));

  // With a frame of 2 in mode -9999, a float sum output has its frame cleared and its inside written.
  ProbeOperator framed;
  framed.SetSizes(2);
  // Fills the whole derivative image, borders included. The probe only records the clear flag, so
  // zeros in the frame of the sum must come from the operator.
  framed.fill = 1.0;
  const zor::ZorId source = MakeNoise(8, 8);
  const zor::ZorId sum = MakeImage(zor::kTypeFloat32, 8, 8);
  // The 9 is neither of the expected values, so a sample that was skipped by both the clearing and
  // the addition would show up.
  ASSERT_TRUE(zor::FillBuffer(sum, 9.0));
  ASSERT_TRUE(framed.SetSourceImage(source));
  ASSERT_TRUE(framed.Compute(framed.GetSourceImage(), 0, 0, 0, sum, 0, 0, 0, nullptr, 0));
  const std::vector<float> v = ReadSamples<float>(sum);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // A frame of 2 in an 8 by 8 image leaves indices 2 to 5 on each axis: 16 samples inside and
      // 48 in the frame.
      const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
      // The probe's derivatives are 1: the inside holds 1 + 1, the frame was cleared to 0.
      EXPECT_EQ(v[static_cast<std::size_t>(y * 8 + x)], inside ? 2.0f : 0.0f) << x << "," << y;
    }
  }
}

}  // namespace
