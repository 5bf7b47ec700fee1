// The host's image arithmetic, resize, statistics and copies take their work memory from the
// calling thread's kept scratch: after a first call on some sizes, further calls on those sizes
// (and on smaller ones) take nothing from the heap, and still give the first call's result.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "heap_counter.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/imaging.h"

namespace {

using zor::ZorId;
using zor::ZorInt64;

// The fixture makes pattern-filled buffers and records them for release, and the single test
// drives a table of host operations over them. A case's first call lets the host grow its work
// memory, then three more calls run under a heap counter that must read zero blocks. Where a case
// gives the same output on a repeat, its samples are compared before and after those calls. The
// buffers are shared down the table, so a later case works on what earlier ones left in them.
class HostImagingHeapTest : public zkeltest::LeakCheckedHostTest {
 protected:
  // The reverse walk matters because the region child is recorded after the buffer it lies in. The
  // base teardown comes last, once everything the test holds has been released.
  void TearDown() override {
    for (auto it = owned_.rbegin(); it != owned_.rend(); ++it) zor::FreeBuffer(*it);  // children first
    if (result_ != 0) zor::im::FreeResult(result_);
    zkeltest::LeakCheckedHostTest::TearDown();
  }
  // Fills the buffer byte by byte whatever its sample type. The step of 37 wraps at 256, giving
  // 11, 48, 85 and so on, with 233 followed by 14; as 37 is odd, 256 bytes in a row are all
  // different.
  ZorId Make(ZorInt64 sizeX, ZorInt64 sizeY, ZorInt64 type, ZorInt64 bands = 1) {
    const ZorId id = zor::AllocateBandBuffer(zor::kDefaultSystem, bands, sizeX, sizeY, type,
                                             zor::kAttributeImage | zor::kAttributeProcessing);
    EXPECT_NE(id, 0);
    owned_.push_back(id);
    std::vector<std::uint8_t> samples(zor::BufferDataSize(id));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 37 + 11);
    zor::PutBuffer(id, samples.data(), samples.size());
    return id;
  }
  ZorId Own(ZorId id) {
    EXPECT_NE(id, 0);
    owned_.push_back(id);
    return id;
  }
  static std::vector<std::uint8_t> Samples(ZorId id) {
    std::vector<std::uint8_t> samples(zor::BufferDataSize(id));
    zor::GetBuffer(id, samples.data(), samples.size());
    return samples;
  }

  std::vector<ZorId> owned_;
  ZorId result_ = 0;
};

TEST_F(HostImagingHeapTest, RepeatedOperationsOnOneSizeTakeNothingFromTheHeap) {
  constexpr ZorInt64 kW = 333;
  constexpr ZorInt64 kH = 127;
  const ZorId u8 = Make(kW, kH, zor::kTypeUnsigned8);
  const ZorId other = Make(kW, kH, zor::kTypeUnsigned8);
  const ZorId s16 = Make(kW, kH, zor::kTypeSigned16, 3);
  // Without a working counter the zero-block check below would prove nothing, so the test stops
  // here.
  ASSERT_TRUE(zkeltest::HeapCounting());
  const ZorId half = Make(kW / 2, kH / 2, zor::kTypeFloat32);
  const ZorId region = Own(zor::AllocateRegionChild(u8, 5, 7, 100, 50));
  result_ = zor::im::AllocateResult(zor::kDefaultSystem, 1, zor::im::kResultStatistics, 0);
  ASSERT_NE(result_, 0);
  const auto id = [](ZorId i) { return static_cast<double>(i); };

  struct Case {
    const char* name;
    // It is 0 where a repeat works on its own output, such as the in-place difference, which
    // subtracts u8 again on each call.
    ZorId written;  // the buffer whose samples repeated calls leave as the first left them, or 0
    std::function<bool()> call;
  };
  const Case cases[] = {
      {"sum of two", s16, [&] { return zor::im::Arithmetic(id(u8), id(other), s16, zor::im::kAdd) == 1; }},
      {"difference in place", 0, [&] { return zor::im::Arithmetic(id(s16), id(u8), s16, zor::im::kSubtract) == 1; }},
      {"product with a constant", other,
       [&] { return zor::im::Arithmetic(id(other), 1.0, other, zor::im::kMultiply | zor::im::kConstantOperand) == 1; }},
      {"bilinear resize", half, [&] { return zor::im::Resize(u8, half, 0.5, 0.5, zor::im::kResizeBilinear) == 1; }},
      {"nearest resize onto a region of the source", 0,
       [&] { return zor::im::Resize(u8, region, 0.25, 0.25, zor::im::kResizeNearest) == 1; }},
      {"statistics", 0,
       [&] { return zor::im::ComputeStatistics(s16, result_, zor::im::kStatisticMaximum, 0, 0) == 1; }},
      {"shifted copy up", s16, [&] { return zor::im::ShiftedCopy(u8, s16, 2) == 1; }},
      {"shifted copy down in place", 0, [&] { return zor::im::ShiftedCopy(s16, s16, -1) == 1; }},
      {"buffer copy", other, [&] { return zor::CopyBufferAt(u8, other, 3, -2); }},
      {"buffer copy within one buffer", 0, [&] { return zor::CopyBufferAt(u8, u8, -1, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.call());
    // Taken before the counter starts, since this vector needs heap memory of its own.
    const std::vector<std::uint8_t> first = c.written != 0 ? Samples(c.written) : std::vector<std::uint8_t>{};
    std::uint64_t blocks = 0;
    {
      // The block bounds the counter's life to the three repeated calls, so the sample copies on
      // either side stay out of the count.
      const zkeltest::CHeapCount heap;
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(c.call());
      blocks = heap.Blocks();
    }
    EXPECT_EQ(blocks, 0u);
    if (c.written != 0) {
      EXPECT_EQ(Samples(c.written), first);
    }
  }
}

}  // namespace
