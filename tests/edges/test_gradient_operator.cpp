// The gradient operator's one-call computation: outputs, ownership of the derivative images,
// border decisions and change notices.
#include <gtest/gtest.h>

#include "support/images.h"

#include <cstdint>
#include <vector>

#include "edges/filters/gradient_operator.h"
#include "edges/recursive/recursive_gradient_filter.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/imaging.h"
#include "zor/testing.h"

namespace {

using zkeltest::ReadSamples;

// Drives the gradient operator's one-call computation on small images and judges it by its
// results, by the host's call counts and by its log of buffer notices. Counts and log gather
// entries from the test's own setup too, so they are cleared after the images are made and just
// before the call under test. An output passed as 0 is not wanted by the caller; where a
// derivative is still needed, the operator makes an image of its own and has to free it.
// ProbeFilter sits between the operator and the real derivative step to record the order of work
// or make it fail.
class GradientOperatorTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The base fixture is set up first, so these answers are laid over whatever it arranges and
    // hold for each test of this class.
    for (const zor::ZorInt64 item : {10274, 10276, 10278, 10283}) {
      zor::testing::ForceSystemAnswer(item, zor::kDisable);
    }
  }
};

zor::ZorId MakeImage(zor::ZorInt64 type, zor::ZorInt64 width, zor::ZorInt64 height) {
  const zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, width, height, type, zor::kAttributeImage);
  EXPECT_NE(image, 0);
  return image;
}

// A vertical edge: dark on the left, bright on the right.
zor::ZorId MakeEdge(zor::ZorInt64 width, zor::ZorInt64 height) {
  const zor::ZorId image = MakeImage(zor::kTypeUnsigned8, width, height);
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(width * height));
  for (zor::ZorInt64 y = 0; y < height; ++y) {
    // All rows are alike, so only the derivative along X can respond. For a width of 32, columns 0
    // to 15 hold 20 and columns 16 to 31 hold 220.
    for (zor::ZorInt64 x = 0; x < width; ++x) samples[static_cast<std::size_t>(y * width + x)] = x < width / 2 ? 20 : 220;
  }
  EXPECT_TRUE(zor::PutBuffer(image, samples.data(), samples.size()));
  return image;
}

// The buffers that received a change notice, in order.
std::vector<zor::ZorId> Notices() {
  std::vector<zor::ZorId> notified;
  for (const zor::BufferControl& c : zor::TakeBufferControlLog()) {
    // Repeated notices are kept, so a buffer notified twice makes the comparisons with an expected
    // list fail.
    if (c.item == zor::kBufferChangeNotice && c.value == 4) notified.push_back(c.buffer);
  }
  return notified;
}

// Records the derivative steps and the axes prepared; can make the host refuse the Y image.
class ProbeFilter : public CRecursiveGradientFilter {
 public:
  using CRecursiveGradientFilter::CRecursiveGradientFilter;
  bool ComputeDerivative(zor::ZorId source, zor::ZorId* output, bool colour, bool floatMode, std::int64_t axis,
                         std::uint8_t given, bool clear) override {
    // Recorded before the real step runs, so a step that fails is still listed.
    steps.push_back({axis, floatMode, clear});
    // Armed only on entry to the Y step, so the X image has already been allocated. It takes
    // effect on Y only if the caller gave no Y image, since otherwise there is nothing to
    // allocate.
    if (axis == 1 && refuseY) zor::testing::FailNextAllocation();
    return CRecursiveGradientFilter::ComputeDerivative(source, output, colour, floatMode, axis, given, clear);
  }
  // Records the axis without calling the base class, so the recursive filter's own preparation
  // does not run in tests that use this probe.
  void PrepareAxis(std::int64_t axis, bool) override { prepared.push_back(axis); }
  struct Step {
    std::int64_t axis;
    bool floatMode;
    bool clear;
  };
  std::vector<Step> steps;
  std::vector<std::int64_t> prepared;
  bool refuseY = false;
};

TEST_F(GradientOperatorTest, SourceBelowThreeByThreeFailsAndNotifiesNothing) {
  CRecursiveGradientFilter filter(zor::kDefaultSystem, 50, -1);
  // One short side is enough to be refused: the height of 100 does not make up for the width of 2.
  const zor::ZorId source = MakeImage(zor::kTypeUnsigned8, 2, 100);
  const zor::ZorId dx = MakeImage(zor::kTypeSigned16, 2, 100);
  zor::FillBuffer(dx, 9.0);
  const zor::ZorId angle = MakeImage(zor::kTypeUnsigned8, 2, 100);
  zor::TakeBufferControlLog();
  EXPECT_FALSE(filter.ComputeGradient(source, dx, 0, 0, angle, nullptr, 0));
  EXPECT_TRUE(Notices().empty());
  // All 2 * 100 samples still hold the 9 written before, so the call gave up before touching the
  // output.
  EXPECT_EQ(ReadSamples<std::int16_t>(dx), std::vector<std::int16_t>(200, 9));
}

TEST_F(GradientOperatorTest, AngleAloneUsesDerivativeImagesOfTheCall) {
  for (const std::uint8_t alignedRows : {0, 1}) {
    CRecursiveGradientFilter filter(zor::kDefaultSystem, 50, -1);
    const zor::ZorId source = MakeEdge(100, 20);
    const zor::ZorId angle = MakeImage(zor::kTypeUnsigned8, 100, 20);
    // Counted after the source and angle images exist, so an equal count afterwards means the call
    // freed just what it had made.
    const long live = zor::LiveBufferCount();
    zor::TakeBufferControlLog();
    zor::testing::ResetCallCounts();
    EXPECT_TRUE(filter.ComputeGradient(source, 0, 0, 0, angle, nullptr, alignedRows));
    // X and Y allocated by the operator (each as a child of a 112-wide parent with aligned rows),
    // and freed before the call returns.
    const std::uint64_t perImage = alignedRows ? 2u : 1u;
    EXPECT_EQ(zor::testing::CallCount(109), 2u);
    // Without aligned rows this is 2 * 1 = 2. With them it is 2 * 2 = 4, because the child and its
    // parent are released separately.
    EXPECT_EQ(zor::testing::CallCount(123), 2u * perImage);
    EXPECT_EQ(zor::LiveBufferCount(), live);
    // The ids go back to 0 along with the release, so the filter does not hold on to buffers that
    // no longer exist.
    EXPECT_EQ(filter.GetDerivativeX(), 0);
    EXPECT_EQ(filter.GetDerivativeY(), 0);
    EXPECT_EQ(filter.GetSourceImage(), 0);
    // The operator's own derivative images get no notice; only the image the caller asked for
    // does.
    EXPECT_EQ(Notices(), std::vector<zor::ZorId>{angle});
    EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorim, 358), 1u);
  }
}

TEST_F(GradientOperatorTest, CallersImagesAreNeverFreed) {
  const zor::ZorId source = MakeEdge(32, 16);
  const zor::ZorId dx = MakeImage(zor::kTypeSigned16, 32, 16);
  const zor::ZorId dy = MakeImage(zor::kTypeSigned16, 32, 16);
  const zor::ZorId magnitude = MakeImage(zor::kTypeUnsigned16, 32, 16);
  {
    // The filter lives in an inner scope so that its destructor has run before the caller's images
    // are inquired below.
    CRecursiveGradientFilter filter(zor::kDefaultSystem, 50, -1);
    zor::TakeBufferControlLog();
    zor::testing::ResetCallCounts();
    EXPECT_TRUE(filter.ComputeGradient(source, dx, dy, magnitude, 0, nullptr, 0));
    EXPECT_EQ(zor::testing::CallCount(109), 0u);
    EXPECT_EQ(zor::testing::CallCount(123), 0u);
    EXPECT_EQ(Notices(), (std::vector<zor::ZorId>{dx, dy, magnitude}));
    // The derivative along X of a vertical edge is positive at the edge, the one along Y zero.
    EXPECT_GT(ReadSamples<std::int16_t>(dx)[8 * 32 + 16], 0);
    EXPECT_EQ(ReadSamples<std::int16_t>(dy), std::vector<std::int16_t>(32 * 16, 0));
    EXPECT_GT(ReadSamples<std::uint16_t>(magnitude)[8 * 32 + 16], 0);

    // Next call without X: the caller's X image is forgotten, not freed; the operator makes its own.
    EXPECT_TRUE(filter.ComputeGradient(source, 0, dy, magnitude, 0, nullptr, 0));
    // The counts were not reset after the first call, which left them at 0, so the 1 belongs to
    // the new X image alone; the Y image is still the caller's.
    EXPECT_EQ(zor::testing::CallCount(109), 1u);
    EXPECT_EQ(zor::testing::CallCount(123), 1u);
  }
  zor::testing::ResetCallCounts();
  // A buffer freed by the call or by the destructor could not be relied on to answer with its
  // width here.
  for (const zor::ZorId image : {dx, dy, magnitude}) EXPECT_EQ(zor::InquireBuffer(image, zor::kBufferSizeX), 32);
}

TEST_F(GradientOperatorTest, FailedDerivativeStepReturnsAtOnceAndTheDestructorFreesWhatIsOwned) {
  // Taken before any image exists, so the test has to free its own images by hand for the final
  // comparison to speak about the filter alone.
  const long live = zor::LiveBufferCount();
  {
    const zor::ZorId source = MakeEdge(16, 16);
    const zor::ZorId angle = MakeImage(zor::kTypeUnsigned8, 16, 16);
    ProbeFilter filter(zor::kDefaultSystem, 50, -1);
    filter.refuseY = true;
    zor::TakeBufferControlLog();
    EXPECT_FALSE(filter.ComputeGradient(source, 0, 0, 0, angle, nullptr, 0));
    EXPECT_TRUE(Notices().empty());
    EXPECT_NE(filter.GetDerivativeX(), 0);  // kept: no release after a failure
    // Marks the X image as not given by the caller, which is what leaves the destructor
    // responsible for freeing it.
    EXPECT_EQ(filter.GetGivenX(), 0);
    zor::FreeBuffer(angle);
    zor::FreeBuffer(source);
  }
  // Has to come after the scope closes, because the X image is released only when the filter is
  // destroyed.
  EXPECT_EQ(zor::LiveBufferCount(), live);
}

TEST_F(GradientOperatorTest, AbortAfterTheXDerivativeStillNotifiesEveryOutput) {
  ProbeFilter filter(zor::kDefaultSystem, 50, -1);
  const zor::ZorId source = MakeEdge(16, 16);
  const zor::ZorId dx = MakeImage(zor::kTypeSigned16, 16, 16);
  const zor::ZorId dy = MakeImage(zor::kTypeSigned16, 16, 16);
  const zor::ZorId magnitude = MakeImage(zor::kTypeUnsigned16, 16, 16);
  const zor::ZorId angle = MakeImage(zor::kTypeUnsigned8, 16, 16);
  // Already set when the call begins, yet the X derivative still runs: the flag takes effect only
  // after that step.
  const std::uint8_t abort = 1;
  zor::TakeBufferControlLog();
  zor::testing::ResetCallCounts();
  EXPECT_TRUE(filter.ComputeGradient(source, dx, dy, magnitude, angle, &abort, 0));
  ASSERT_EQ(filter.steps.size(), 1u);
  EXPECT_EQ(filter.steps[0].axis, 0);
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorim, 358), 0u);
  // Y, magnitude and angle are notified though their steps never ran, so a notice does not prove
  // that an output was computed. The call also returns true, so a caller has to look at its own
  // abort flag to know.
  EXPECT_EQ(Notices(), (std::vector<zor::ZorId>{dx, dy, magnitude, angle}));
}

TEST_F(GradientOperatorTest, FloatOutputSetsFloatModeForBothDerivatives) {
  ProbeFilter filter(zor::kDefaultSystem, 50, -1);
  const zor::ZorId source = MakeEdge(16, 16);
  // The only float image is the magnitude, so the mode has to be settled from the outputs before
  // the X step starts.
  const zor::ZorId magnitude = MakeImage(zor::kTypeFloat32, 16, 16);
  EXPECT_TRUE(filter.ComputeGradient(source, 0, 0, magnitude, 0, nullptr, 0));
  ASSERT_EQ(filter.steps.size(), 2u);
  EXPECT_TRUE(filter.steps[0].floatMode);
  EXPECT_TRUE(filter.steps[1].floatMode);
  EXPECT_EQ(filter.GetFloatMode(), 1);
  EXPECT_EQ(filter.GetTypeChanged(), 1);
  // Row 8, column 8 is the first bright column of an image 16 wide.
  EXPECT_GT(ReadSamples<float>(magnitude)[8 * 16 + 8], 0.0f);
}

TEST_F(GradientOperatorTest, BorderDecisions) {
  struct Case {
    std::int64_t borderMode;
    std::uint8_t clearing;
    bool floatMode;
    std::uint8_t flag;
    bool expected;
  };
  // In the frame and whole modes the rows with flag 1 clear when either clearing or float mode is
  // on: the fourth row has clearing off and float on, and gives true. In mode 0, flag 1 gives
  // false even with both on, while with flag 0 the answer follows the clearing setting.
  const Case cases[] = {
      {CImageFilterOperator::kBorderModeFrame, 1, false, 1, true},
      {CImageFilterOperator::kBorderModeWhole, 1, false, 1, true},
      {CImageFilterOperator::kBorderModeFrame, 0, false, 1, false},
      {CImageFilterOperator::kBorderModeFrame, 0, true, 1, true},
      {0, 1, true, 1, false},
      {0, 1, false, 0, true},
      {0, 0, false, 0, false},
  };
  for (const Case& c : cases) {
    // A new filter for each row keeps the list of prepared axes down to that row's single entry.
    ProbeFilter filter(zor::kDefaultSystem, 50, -1);
    filter.SetBorderMode(c.borderMode);
    filter.SetBorderClearing(c.clearing);
    EXPECT_EQ(filter.NeedsBorderClear(1, c.floatMode, c.flag), c.expected)
        << c.borderMode << " " << int(c.clearing) << " " << c.floatMode << " " << int(c.flag);
    // The decision prepares the axis it is asked about exactly once, also in the rows where the
    // answer is false.
    EXPECT_EQ(filter.prepared, std::vector<std::int64_t>{1});
  }
}

TEST_F(GradientOperatorTest, WholeAngleImageClearedForTheWholeImageBorderMode) {
  ProbeFilter filter(zor::kDefaultSystem, 50, -1);
  // Only the border mode is set; whether clearing is on comes from the filter's initial state, so
  // a changed default would show up here.
  filter.SetBorderMode(CImageFilterOperator::kBorderModeWhole);
  const zor::ZorId source = MakeEdge(16, 16);
  const zor::ZorId dx = MakeImage(zor::kTypeSigned16, 16, 16);
  const zor::ZorId dy = MakeImage(zor::kTypeSigned16, 16, 16);
  const zor::ZorId angle = MakeImage(zor::kTypeUnsigned8, 16, 16);
  zor::testing::ResetCallCounts();
  EXPECT_TRUE(filter.ComputeGradient(source, dx, dy, 0, angle, nullptr, 0));
  ASSERT_EQ(filter.steps.size(), 2u);
  EXPECT_TRUE(filter.steps[0].clear);
  EXPECT_TRUE(filter.steps[1].clear);
  // Both derivative images and the angle image are filled whole with 0 (no frame children).
  EXPECT_EQ(zor::testing::CallCount(1980), 3u);
  EXPECT_EQ(zor::testing::CallCount(112), 0u);
  // X prepared for its derivative, Y inside its border decision, then the angle's decision.
  EXPECT_EQ(filter.prepared, (std::vector<std::int64_t>{0, 1, 0}));
}

TEST_F(GradientOperatorTest, BaseOperatorAnswers) {
  // The base class is used directly to pin down the answers a derived filter inherits unless it
  // overrides them.
  CGradientOperator base(zor::kDefaultSystem, 50, -1);
  EXPECT_FALSE(base.ClassProperty());
  EXPECT_EQ(base.KindCode(), 1);
  EXPECT_EQ(base.RenderKernel(0, 0), 0);
  std::uint64_t sx = 0;
  std::uint64_t sy = 0;
  // The size comes back both as the result and through the first pointer; the trailing 9s do not
  // show in it.
  EXPECT_EQ(base.GetKernelSize(0, 16, &sx, &sy, 9, 9), 3u);
  EXPECT_EQ(sx, 3u);
  // No source and no outputs counts as success, unlike a source that is too small.
  EXPECT_TRUE(base.ComputeGradient(0, 0, 0, 0, 0, nullptr, 0));
  EXPECT_EQ(base.GetAxisKernelSize(0, false), 0u);
  EXPECT_EQ(base.NumericProperty4(), 0.0);
  EXPECT_EQ(base.ResetDerivativeImages(), 0);
  EXPECT_FALSE(base.ComputeMagnitudeAngle(0, 5, 0, 0));
  CRecursiveGradientFilter filter(zor::kDefaultSystem, 50, -1);
  // The recursive filter overrides both answers: true instead of false, and kind 3 instead of 1.
  EXPECT_TRUE(filter.ClassProperty());
  EXPECT_EQ(filter.KindCode(), 3);
}

}  // namespace
