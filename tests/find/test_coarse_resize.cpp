// The module's bilinear resize of 8-bit images against the host's: random images (and images of
// the extreme bytes only, where rounding and saturation show) at factors that shrink, enlarge,
// keep one size, and give weights exactly one half, into destinations that are region children
// (a pitch beyond the width), written by the scalar row, the vector row and in bands at 1, 2, 4
// and 15 workers, byte for byte as the host writes them and nothing beyond the destination; taps
// halfway between neighbours (factors 2^-k) read as means of four bytes, on one axis or both.
// Buffers the typed form does not take are left to the host's resize.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "matching/coarse_resize.h"
#include "foundation/image_view.h"
#include "support/code_paths.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/imaging.h"
#include "zor/tasks.h"

namespace {

class CoarseResizeTest : public zkeltest::LeakCheckedHostTest {
 protected:
  void TearDown() override {
    zor::testing::SetWorkerCount(0);
    zkeltest::LeakCheckedHostTest::TearDown();
  }
};

zor::ZorId Image(std::int64_t w, std::int64_t h, zor::ZorInt64 type = zor::kTypeUnsigned8) {
  return zor::AllocateBuffer(zor::kDefaultSystem, w, h, type, zor::kAttributeImage);
}

std::vector<std::uint8_t> Bytes(zor::ZorId id) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(zor::InquireBuffer(id, zor::kBufferSizeX) *
                                                           zor::InquireBuffer(id, zor::kBufferSizeY)));
  zor::GetBuffer(id, bytes.data(), bytes.size());
  return bytes;
}

// The destination is a region child at (3, 2) of a parent filled with 77, so that a pitch beyond
// the width is taken and a write beyond the child shows in the parent.
struct CDestination {
  CDestination(std::int64_t w, std::int64_t h) : parent(Image(w + 7, h + 5)) {
    const std::vector<std::uint8_t> fill(static_cast<std::size_t>((w + 7) * (h + 5)), 77);
    zor::PutBuffer(parent, fill.data(), fill.size());
    child = zor::AllocateRegionChild(parent, 3, 2, w, h);
  }
  ~CDestination() {
    zor::FreeBuffer(child);
    zor::FreeBuffer(parent);
  }
  CDestination(const CDestination&) = delete;
  CDestination& operator=(const CDestination&) = delete;
  zor::ZorId parent;
  zor::ZorId child;
};

TEST_F(CoarseResizeTest, RowsAndBandsWriteTheHostsBytes) {
  std::mt19937 random(108);
  struct CCase {
    std::int64_t sourceX, sourceY;
    std::int64_t destinationX, destinationY;
    double factor;
    bool extremes;        // bytes of 0 and 255 only
    double factorY = 0;   // 0: the factor
  };
  const CCase cases[] = {
      {1024, 1024, 512, 512, 0.5, false},  // the coarse image of a 1 MP target: weights of one half
      {640, 480, 320, 240, 0.5, true},     {333, 257, 123, 95, 0.37, false}, {101, 77, 40, 30, 0.4, true},
      {50, 40, 65, 52, 1.3, false},        {1, 1, 3, 2, 2.5, false},         {17, 9, 17, 9, 1.0, false},
      {700, 300, 259, 111, 0.3712, false}, {9, 600, 3, 170, 0.2857, true},
      // Taps halfway between neighbours, read as means of four bytes: pairs of columns (one half:
      // widths around the 32 samples of a vector step, odd sources whose last column is not read),
      // every fourth pair (one quarter), and one axis only (the other's rows interpolated).
      {1025, 771, 512, 385, 0.5, true},    {126, 9, 63, 4, 0.5, false},      {64, 6, 32, 3, 0.5, true},
      {66, 4, 33, 2, 0.5, false},          {31, 8, 15, 4, 0.5, true},        {2, 2, 1, 1, 0.5, true},
      {1027, 515, 256, 128, 0.25, false},  {203, 97, 25, 12, 0.125, true},   {300, 200, 150, 74, 0.5, false, 0.37},
      {300, 200, 111, 100, 0.37, true, 0.5}, {161, 90, 80, 68, 0.5, false, 0.76},
      // The last tap held at the border (weight 0): no midpoint columns.
      {9, 9, 5, 5, 0.5, true},
  };
  for (const CCase& c : cases) {
    const double factorY = c.factorY != 0 ? c.factorY : c.factor;
    SCOPED_TRACE(testing::Message() << c.sourceX << "x" << c.sourceY << " at " << c.factor << ", " << factorY);
    const zor::ZorId source = Image(c.sourceX, c.sourceY);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.sourceX * c.sourceY));
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& p : pixels) p = static_cast<std::uint8_t>(c.extremes ? (byte(random) < 128 ? 0 : 255) : byte(random));
    zor::PutBuffer(source, pixels.data(), pixels.size());
    CDestination host(c.destinationX, c.destinationY);
    ASSERT_EQ(zor::im::Resize(source, host.child, c.factor, factorY, zor::im::kResizeBilinear), 1);
    const std::vector<std::uint8_t> expected = Bytes(host.parent);

    struct CRun {
      CResizeRowForm form;
      std::int64_t workers;
    };
    const CRun runs[] = {{CResizeRowForm::kScalar, 1}, {CResizeRowForm::kAvx2, 1}, {CResizeRowForm::kAvx2, 2},
                         {CResizeRowForm::kScalar, 4}, {CResizeRowForm::kAvx2, 15}};
    for (const CRun& run : runs) {
      if (run.form == CResizeRowForm::kAvx2 && !zkeltest::ProcessorRuns(CCodePath::kAvx2)) continue;
      SCOPED_TRACE(testing::Message() << (run.form == CResizeRowForm::kAvx2 ? "vector" : "scalar") << ", "
                                      << run.workers << " workers");
      zor::testing::SetWorkerCount(run.workers);
      CDestination module(c.destinationX, c.destinationY);
      // Bands of a few rows each, so that small images run in bands too.
      ASSERT_TRUE(ResizeBilinearU8(source, module.child, c.factor, factorY, run.form, run.workers));
      EXPECT_EQ(Bytes(module.parent), expected);
    }
    zor::FreeBuffer(source);
  }
}

TEST_F(CoarseResizeTest, OtherBuffersAreLeftToTheHost) {
  const zor::ZorId bytes = Image(20, 20);
  const zor::ZorId words = Image(20, 20, zor::kTypeUnsigned16);
  const zor::ZorId small = Image(10, 10);
  const zor::ZorId smallWords = Image(10, 10, zor::kTypeUnsigned16);
  EXPECT_FALSE(ResizeBilinearU8(words, small, 0.5, 0.5));
  EXPECT_FALSE(ResizeBilinearU8(bytes, smallWords, 0.5, 0.5));
  EXPECT_FALSE(ResizeBilinearU8(bytes, small, 0.0, 0.5));
  EXPECT_FALSE(ResizeBilinearU8(bytes, small, 0.5, std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(ResizeBilinearU8(bytes, 0, 0.5, 0.5));
  // A destination sharing the source's samples: the host reads the source whole first.
  const zor::ZorId inside = zor::AllocateRegionChild(bytes, 0, 0, 10, 10);
  EXPECT_FALSE(ResizeBilinearU8(bytes, inside, 0.5, 0.5));
  for (const zor::ZorId id : {inside, bytes, words, small, smallWords}) zor::FreeBuffer(id);
}

}  // namespace
