/*
 * Checks the state and the buffer handling that CImageFilterOperator gives its subclasses, through
 * a minimal subclass built afresh in the tests that need one. Settings are written through setters
 * and read back through getters; buffers are judged by what the library reports about them. Forced
 * system answers, forced allocation failures and call counts are process-wide library state, so
 * the fixture resets them around the tests. Ownership is checked by comparing the count of live
 * buffers before and after, which works only while each test frees the images it allocates itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "edges/filters/image_filter_operator.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/testing.h"

namespace {

using zor::testing::CallCount;

// Adds no state and only fixed answers for the two overrides, so the settings, sizes and flags
// read through it are those of CImageFilterOperator.
class CTestOperator : public CImageFilterOperator {
 public:
  CTestOperator(zor::ZorId system, double x, double y) : CImageFilterOperator(system, x, y) {}
  bool ClassProperty() const override { return true; }
  std::int32_t KindCode() const override { return 0; }
};

class ImageFilterOperatorTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Comes after the base set-up, so that calls made there are not counted.
    zor::testing::ResetCallCounts();
  }
  void TearDown() override {
    // A forced answer outlives the operator that read it; left in place, it would decide the
    // processor flags of operators built in later tests.
    zor::testing::ClearForcedSystemAnswers();
    HostTest::TearDown();
  }
  // One band takes the plain allocation, any other count the band allocation. The caller owns the
  // returned buffer and must free it.
  static zor::ZorId Image(std::int64_t sx, std::int64_t sy, std::int64_t bands = 1,
                          std::int64_t attribute = zor::kAttributeImage, std::int64_t type = zor::kTypeUnsigned8) {
    return bands == 1 ? zor::AllocateBuffer(zor::kDefaultSystem, sx, sy, type, attribute)
                      : zor::AllocateBandBuffer(zor::kDefaultSystem, bands, sx, sy, type, attribute);
  }
  // Reads through GetBuffer and not through a host address, so it also serves images without host
  // access. A failed read is reported but does not stop the test; the vector starts as zeros.
  static std::vector<std::uint8_t> Bytes(zor::ZorId buffer) {
    std::vector<std::uint8_t> bytes(zor::BufferDataSize(buffer));
    EXPECT_TRUE(zor::GetBuffer(buffer, bytes.data(), bytes.size()));
    return bytes;
  }
};

TEST_F(ImageFilterOperatorTest, ConstructionSetsTheDocumentedStartValues) {
  CTestOperator op(zor::kDefaultSystem, 30.0, 70.0);
  EXPECT_EQ(op.GetKernelSizeSetting(), 0u);
  EXPECT_EQ(op.GetScale(), 1.0);
  EXPECT_EQ(op.GetDepthCode(), 2);
  EXPECT_EQ(op.GetSystem(), zor::kDefaultSystem);
  EXPECT_EQ(op.GetReleaseFlag(), 1);
  EXPECT_EQ(op.GetAlignedRows(), 0);
  EXPECT_EQ(op.GetSmoothnessX(), 30.0);
  EXPECT_EQ(op.GetSmoothnessY(), 70.0);
  EXPECT_EQ(op.GetSourceImage(), 0);
  EXPECT_EQ(op.GetSizeX(), 0);
  EXPECT_EQ(op.GetSizeY(), 0);
  EXPECT_EQ(op.GetSingleBand(), 1);
  EXPECT_EQ(op.GetFloatMode(), 0);
  EXPECT_EQ(op.GetOptionWord(), 0u);
  EXPECT_EQ(op.GetSizeChanged(), 0);
  EXPECT_EQ(op.GetTypeChanged(), 0);
  EXPECT_EQ(op.GetOwnsCopy(), 0);
  EXPECT_EQ(op.GetBorderMode(), -9999);
  EXPECT_EQ(op.GetBorderValue(), 0.0);
  EXPECT_EQ(op.GetBorderClearing(), 1);

  std::uint64_t sx = 0, sy = 0;
  // Both sizes start at 0, so the 3s must have been written by the call; the trailing 9s show that
  // these arguments do not change the answer here.
  EXPECT_EQ(op.GetKernelSize(0, 16, &sx, &sy, 9, 9), 3u);
  EXPECT_EQ(sx, 3u);
  EXPECT_EQ(sy, 3u);
  EXPECT_EQ(op.RenderKernel(0, 0), 0);
}

// A negative or NaN Y takes the value of X, while 0 is a value of its own and is kept. NaN has its
// own row because a plain y < 0 comparison is false for it.
TEST_F(ImageFilterOperatorTest, NegativeOrNanSmoothnessYFollowsX) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double y;
    double expected;
  };
  for (const Case c : {Case{-1.0, 40.0}, Case{nan, 40.0}, Case{0.0, 0.0}, Case{60.0, 60.0}}) {
    CTestOperator op(zor::kDefaultSystem, 40.0, c.y);
    EXPECT_EQ(op.GetSmoothnessY(), c.expected) << c.y;
    op.SetSmoothness(20.0, c.y, 2.0);
    EXPECT_EQ(op.GetSmoothnessX(), 20.0);
    // An expected 40 marks the rows that follow X, since no row passes 40 as Y itself. Those must
    // now give the new X, 20, which shows that the setter applies the rule again; the rows 0 and
    // 60 stay as passed.
    EXPECT_EQ(op.GetSmoothnessY(), c.expected == 40.0 ? 20.0 : c.expected) << c.y;
    EXPECT_EQ(op.GetScale(), 2.0);
  }
}

// 0 is stored as it is, and equals the start value. Other sizes drop to the next lower odd number,
// but not below 3: 8 gives 7, 4 gives 3, and 1 and 2 are raised to 3.
TEST_F(ImageFilterOperatorTest, KernelSizeSetterStoresOddSizesOfAtLeastThree) {
  CTestOperator op(zor::kDefaultSystem, 50.0, -1.0);
  const std::uint64_t cases[][2] = {{0, 0}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 5}, {6, 5}, {8, 7}, {9, 9}};
  for (const auto& c : cases) {
    EXPECT_TRUE(op.SetKernelSize(c[0]));
    EXPECT_EQ(op.GetKernelSizeSetting(), c[1]) << c[0];
  }
}

TEST_F(ImageFilterOperatorTest, ProcessorFlagsComeFromTheSystemAndAreRefreshed) {
  // The answers must be forced before the operator is built, because the constructor reads them.
  // The two patterns of this test together fix the order of the flags: SSE3, SSE4.1, SSE2, AVX2.
  zor::testing::ForceSystemAnswer(zor::kSystemHasSse3, zor::kEnable);
  zor::testing::ForceSystemAnswer(zor::kSystemHasSse41, zor::kDisable);
  zor::testing::ForceSystemAnswer(zor::kSystemHasSse2, zor::kEnable);
  zor::testing::ForceSystemAnswer(zor::kSystemHasAvx2, zor::kDisable);
  CTestOperator op(zor::kDefaultSystem, 50.0, -1.0);
  EXPECT_EQ(std::vector<std::uint8_t>(op.GetProcessorFlags(), op.GetProcessorFlags() + 4),
            (std::vector<std::uint8_t>{1, 0, 1, 0}));

  zor::testing::ForceSystemAnswer(zor::kSystemHasSse2, zor::kDisable);
  zor::testing::ForceSystemAnswer(zor::kSystemHasAvx2, zor::kEnable);
  EXPECT_EQ(op.GetProcessorFlags()[2], 1);  // unchanged until refreshed
  EXPECT_TRUE(op.RefreshProcessorFlags());
  EXPECT_EQ(std::vector<std::uint8_t>(op.GetProcessorFlags(), op.GetProcessorFlags() + 4),
            (std::vector<std::uint8_t>{1, 0, 0, 1}));
}

// With aligned rows the width is rounded up to a multiple of 16 samples, whatever the sample type:
// 100 becomes 112, for 16-bit and for 8-bit images. The child shows the 100 columns asked for, the
// returned parent holds the memory.
TEST_F(ImageFilterOperatorTest, AlignedWorkBufferIsAChildOfAPaddedParent) {
  CTestOperator op(zor::kDefaultSystem, 50.0, -1.0);
  op.SetAlignedRows(1);
  const long live = zor::LiveBufferCount();

  zor::ZorId child = -1;
  const zor::ZorId parent = op.AllocWorkBuffer(&child, 100, 30, zor::kTypeSigned16);
  ASSERT_NE(parent, 0);
  ASSERT_NE(child, 0);
  EXPECT_NE(parent, child);
  EXPECT_EQ(zor::InquireBuffer(parent, zor::kBufferSizeX), 112);
  EXPECT_EQ(zor::InquireBuffer(parent, zor::kBufferSizeY), 30);
  EXPECT_EQ(zor::InquireBuffer(parent, zor::kBufferType), zor::kTypeSigned16);
  EXPECT_EQ(zor::InquireBuffer(parent, zor::kBufferAttribute), 20);
  EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferSizeX), 100);
  EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferParent), parent);
  // Equal addresses mean that the child starts at the parent's first sample, so the padding lies
  // only at the right end of the rows.
  EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferHostAddress), zor::InquireBuffer(parent, zor::kBufferHostAddress));
  // The child refers to the parent's memory, so it is freed first.
  zor::FreeBuffer(child);
  zor::FreeBuffer(parent);

  // A width that is already a multiple of 16 allocates the image itself.
  const zor::ZorId whole = op.AllocWorkBuffer(&child, 112, 30, zor::kTypeSigned16);
  // Both ids name one buffer here, so it must be freed once only. Code that frees child and parent
  // has to compare them first.
  EXPECT_EQ(whole, child);
  EXPECT_EQ(zor::InquireBuffer(whole, zor::kBufferSizeX), 112);
  zor::FreeBuffer(whole);

  // Several bands: the same with the band allocation.
  const zor::ZorId bandsParent = op.AllocWorkBufferBands(&child, 3, 100, 30, zor::kTypeUnsigned8);
  ASSERT_NE(bandsParent, 0);
  EXPECT_EQ(zor::InquireBuffer(bandsParent, zor::kBufferBands), 3);
  EXPECT_EQ(zor::InquireBuffer(bandsParent, zor::kBufferSizeX), 112);
  EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferBands), 3);
  EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferSizeX), 100);
  zor::FreeBuffer(child);
  zor::FreeBuffer(bandsParent);
  EXPECT_EQ(zor::LiveBufferCount(), live);
}

TEST_F(ImageFilterOperatorTest, UnalignedWorkBufferAndRefusedAllocations) {
  CTestOperator op(zor::kDefaultSystem, 50.0, -1.0);
  const long live = zor::LiveBufferCount();
  zor::ZorId out = -1;
  const zor::ZorId direct = op.AllocWorkBuffer(&out, 100, 30, zor::kTypeFloat32);
  EXPECT_EQ(direct, out);
  EXPECT_EQ(zor::InquireBuffer(direct, zor::kBufferSizeX), 100);
  zor::FreeBuffer(direct);

  // Runs the plain and the padded path. The output id is preset to -1, so reading 0 proves that a
  // refused allocation overwrites it and leaves no stale id with the caller.
  for (std::uint8_t aligned : {0, 1}) {
    op.SetAlignedRows(aligned);
    out = -1;
    zor::testing::FailNextAllocation();
    EXPECT_EQ(op.AllocWorkBuffer(&out, 100, 30, zor::kTypeSigned16), 0);
    EXPECT_EQ(out, 0);
    out = -1;
    zor::testing::FailNextAllocation();
    EXPECT_EQ(op.AllocWorkBufferBands(&out, 3, 100, 30, zor::kTypeSigned16), 0);
    EXPECT_EQ(out, 0);
  }
  EXPECT_EQ(zor::LiveBufferCount(), live);
}

// The whole image is cleared when the width is 0 or when twice the width reaches either side: 2 x
// 3 = 6 covers a side of 6, while a side of 7 keeps one line in the middle.
TEST_F(ImageFilterOperatorTest, ClearBorderClearsAFrameOrTheWholeImage) {
  struct Case {
    std::int64_t sizeX;
    std::int64_t sizeY;
    std::uint64_t width;
    bool whole;
  };
  const Case cases[] = {
      {100, 6, 3, true}, {6, 100, 3, true}, {100, 7, 3, false}, {7, 100, 3, false}, {20, 20, 0, true}};
  for (const Case& c : cases) {
    const zor::ZorId image = Image(c.sizeX, c.sizeY);
    zor::FillBuffer(image, 1.0);
    // Reset after the allocation and the fill, so that only the calls of ClearBorder are counted.
    zor::testing::ResetCallCounts();
    CImageFilterOperator::ClearBorder(image, c.width);
    // A whole clear makes a single call 1980 and no call 112; a frame makes four of each, matching
    // its four sides.
    EXPECT_EQ(CallCount(1980), c.whole ? 1u : 4u);
    EXPECT_EQ(CallCount(112), c.whole ? 0u : 4u);
    const std::vector<std::uint8_t> bytes = Bytes(image);
    for (std::int64_t y = 0; y < c.sizeY; ++y) {
      for (std::int64_t x = 0; x < c.sizeX; ++x) {
        const auto w = static_cast<std::int64_t>(c.width);
        // For 100 x 7 and width 3, rows 0 to 2 and 4 to 6 are cleared, and row 3 keeps its ones in
        // columns 3 to 96.
        const bool frame = c.whole || x < w || x >= c.sizeX - w || y < w || y >= c.sizeY - w;
        ASSERT_EQ(bytes[static_cast<std::size_t>(y * c.sizeX + x)], frame ? 0 : 1)
            << c.sizeX << " x " << c.sizeY << " at " << x << ", " << y;
      }
    }
    zor::FreeBuffer(image);
  }
}

// The change flag describes the latest adoption only: colour to grey sets it at equal size because
// the band count drops from 3 to 1, and grey to grey2 clears it.
TEST_F(ImageFilterOperatorTest, SourceSizeChangesWithSizeOrBandCount) {
  CTestOperator op(zor::kDefaultSystem, 50.0, -1.0);
  const zor::ZorId colour = Image(640, 480, 3);
  const zor::ZorId grey = Image(640, 480, 1);
  const zor::ZorId grey2 = Image(640, 480, 1);
  const long live = zor::LiveBufferCount();

  EXPECT_TRUE(op.SetSourceImage(colour));
  EXPECT_EQ(op.GetSourceImage(), colour);  // every band is addressable: no copy
  EXPECT_EQ(op.GetOwnsCopy(), 0);
  EXPECT_EQ(op.GetSingleBand(), 0);
  EXPECT_EQ(op.GetSizeChanged(), 1);
  EXPECT_EQ(zor::LiveBufferCount(), live);  // the band children were freed again

  EXPECT_TRUE(op.SetSourceImage(grey));
  EXPECT_EQ(op.GetSizeChanged(), 1);
  EXPECT_EQ(op.GetSingleBand(), 1);
  EXPECT_EQ(op.GetSizeX(), 640);
  EXPECT_EQ(op.GetSizeY(), 480);

  EXPECT_TRUE(op.SetSourceImage(grey2));
  EXPECT_EQ(op.GetSizeChanged(), 0);
  EXPECT_EQ(op.GetSourceImage(), grey2);

  // A null image is refused; the sizes and flags stay, the source becomes null.
  EXPECT_FALSE(op.SetSourceImage(0));
  EXPECT_EQ(op.GetSourceImage(), 0);
  EXPECT_EQ(op.GetSizeX(), 640);
  EXPECT_EQ(op.GetSizeChanged(), 0);

  // Releasing a caller's image frees nothing.
  EXPECT_TRUE(op.SetSourceImage(grey));
  op.ReleaseSourceCopy();
  EXPECT_EQ(op.GetSourceImage(), 0);
  EXPECT_EQ(zor::InquireBuffer(grey, zor::kBufferSizeX), 640);
  for (zor::ZorId id : {colour, grey, grey2}) zor::FreeBuffer(id);
}

// One operator serves both passes, so the three-band pass also shows that nothing is left over
// from the single-band one.
TEST_F(ImageFilterOperatorTest, UnaddressableSourceIsCopiedAndTheCopyFreedLater) {
  CTestOperator op(zor::kDefaultSystem, 50.0, -1.0);
  for (std::int64_t bands : {1, 3}) {
    const zor::ZorId hidden = Image(40, 20, bands, zor::kAttributeNoHostAccess, zor::kTypeSigned16);
    zor::FillBuffer(hidden, -7.0);
    // Taken with the hidden image already counted, so the one extra buffer after the adoption is
    // the operator's copy.
    const long live = zor::LiveBufferCount();

    ASSERT_TRUE(op.SetSourceImage(hidden));
    const zor::ZorId copy = op.GetSourceImage();
    ASSERT_NE(copy, 0);
    EXPECT_NE(copy, hidden);
    EXPECT_EQ(op.GetOwnsCopy(), 1);
    EXPECT_EQ(op.GetSingleBand(), bands == 1 ? 1 : 0);
    EXPECT_EQ(zor::InquireBuffer(copy, zor::kBufferBands), bands);
    EXPECT_EQ(zor::InquireBuffer(copy, zor::kBufferType), zor::kTypeSigned16);
    EXPECT_EQ(zor::InquireBuffer(copy, zor::kBufferAttribute), 20);
    EXPECT_NE(zor::InquireBuffer(copy, zor::kBufferHostAddress), 0);
    EXPECT_EQ(Bytes(copy), Bytes(hidden));
    EXPECT_EQ(zor::LiveBufferCount(), live + 1);

    // The next adoption frees the copy before anything else.
    const zor::ZorId plain = Image(40, 20);
    EXPECT_TRUE(op.SetSourceImage(plain));
    EXPECT_EQ(op.GetOwnsCopy(), 0);
    EXPECT_EQ(zor::LiveBufferCount(), live + 1);  // the copy gone, `plain` added
    // A size of 0 shows that the copy's id no longer names a buffer.
    EXPECT_EQ(zor::InquireBuffer(copy, zor::kBufferSizeX), 0);

    // The release at the end of a computation frees a copy too.
    ASSERT_TRUE(op.SetSourceImage(hidden));
    op.ReleaseSourceCopy();
    EXPECT_EQ(op.GetSourceImage(), 0);
    // The remaining extra buffer is `plain`; the operator never owned it, so the test frees it.
    EXPECT_EQ(zor::LiveBufferCount(), live + 1);
    zor::FreeBuffer(plain);
    zor::FreeBuffer(hidden);
  }
}

// Size and change flag are updated before the copy is attempted, so after this failure they
// describe the refused image (30 wide, up from 10), unlike after a null image. Only a non-null
// source shows that an adoption succeeded.
TEST_F(ImageFilterOperatorTest, RefusedSourceCopyMakesTheAdoptionFail) {
  CTestOperator op(zor::kDefaultSystem, 50.0, -1.0);
  const zor::ZorId plain = Image(10, 10);
  ASSERT_TRUE(op.SetSourceImage(plain));
  const zor::ZorId hidden = Image(30, 10, 1, zor::kAttributeNoHostAccess);
  const long live = zor::LiveBufferCount();

  // Armed after both images exist, since the very next allocation is the one that fails, and that
  // has to be the copy.
  zor::testing::FailNextAllocation();
  EXPECT_FALSE(op.SetSourceImage(hidden));
  EXPECT_EQ(op.GetSourceImage(), 0);
  EXPECT_EQ(op.GetOwnsCopy(), 0);
  EXPECT_EQ(op.GetSizeChanged(), 1);
  EXPECT_EQ(op.GetSizeX(), 30);
  EXPECT_EQ(zor::LiveBufferCount(), live);
  zor::FreeBuffer(hidden);
  zor::FreeBuffer(plain);
}

TEST(ImageFilterOperatorDeathTest, CheckBufferAllocatedStopsOnANullBuffer) {
  CheckBufferAllocated(12345);  // anything but 0 passes
  // The statement runs in a child process, so its exit does not end the test program. The message
  // is a regular expression matched against the error stream, hence the escaped full stops.
  EXPECT_EXIT(CheckBufferAllocated(0), testing::ExitedWithCode(1),
              "Fatal memory error\\.: Not enough buffer memory to process\\.");
}

}  // namespace
