// The edge pipeline keeps its work from one call to the next: the smoothing filter its work image
// on every integer path, the general edge-point extraction its band record, band seed lists and
// seed reserve. Repeated calls on one size take nothing from the heap, on one thread and on
// several, and give the first call's result.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "edges/points/edge_band_driver.h"
#include "edges/points/edge_point_extractor.h"
#include "edges/recursive/recursive_gradient_filter.h"
#include "edges/recursive/recursive_smoothing_filter.h"
#include "heap_counter.h"
#include "support/code_paths.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/testing.h"

namespace {

using zor::ZorId;

class EdgePipelineHeapTest : public zkeltest::LeakCheckedHostTest,
                             public ::testing::WithParamInterface<CCodePath> {
 protected:
  void SetUp() override {
    zkeltest::LeakCheckedHostTest::SetUp();
    if (!zkeltest::ForceCodePath(GetParam())) GTEST_SKIP() << "the processor has no such path";
    ASSERT_TRUE(zkeltest::HeapCounting());
  }
  void TearDown() override {
    for (ZorId id : owned_) zor::FreeBuffer(id);
    zkeltest::LeakCheckedHostTest::TearDown();
  }
  ZorId Make(std::int64_t type) {
    const ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, kW, kH, type, zor::kAttributeImage);
    EXPECT_NE(id, 0);
    owned_.push_back(id);
    return id;
  }
  // A pattern of blobs and ramps whose edges cross every band.
  template <typename T>
  static void Fill(ZorId id, int scale, int phase) {
    auto* base = reinterpret_cast<T*>(zor::InquireBuffer(id, zor::kBufferHostAddress));
    const std::int64_t pitch = zor::InquireBuffer(id, zor::kBufferPitch);
    for (std::int64_t y = 0; y < kH; ++y) {
      for (std::int64_t x = 0; x < kW; ++x) {
        const int v = ((x / 9 + y / 7 + phase) % 3) * 60 + static_cast<int>((x * y) % 23);
        base[y * pitch + x] = static_cast<T>(scale * (v - 70));
      }
    }
  }
  static std::vector<std::uint8_t> Samples(ZorId id) {
    std::vector<std::uint8_t> samples(zor::BufferDataSize(id));
    zor::GetBuffer(id, samples.data(), samples.size());
    return samples;
  }

  // The heap blocks of three more calls, and whether every call answered as the first.
  struct CRepeatedCalls {
    std::uint64_t blocks = 0;
    std::uint64_t largest = 0;
    bool same = true;
  };
  template <typename Call>
  static CRepeatedCalls Repeat(const Call& call) {
    CRepeatedCalls calls;
    const zkeltest::CHeapCount heap;
    for (int i = 0; i < 3; ++i) calls.same = call() && calls.same;
    calls.blocks = heap.Blocks();
    calls.largest = heap.Largest();
    return calls;
  }
  // On one worker nothing at all. On several, the task library's own bookkeeping of a run (its
  // group, its job lists) is the library's; the filters take no block of their own work (a work
  // image, a seed reserve), each at least a byte a pixel.
  static void ExpectNothingOfItsOwn(const CRepeatedCalls& calls, std::int64_t workers) {
    EXPECT_TRUE(calls.same);
    if (workers == 1) {
      EXPECT_EQ(calls.blocks, 0u);
    } else {
      EXPECT_LT(calls.largest, static_cast<std::uint64_t>(kW * kH));
    }
  }

  static constexpr std::int64_t kW = 160;
  static constexpr std::int64_t kH = 120;
  std::vector<ZorId> owned_;
};

INSTANTIATE_TEST_SUITE_P(Paths, EdgePipelineHeapTest,
                         ::testing::Values(CCodePath::kScalar, CCodePath::kSse2, CCodePath::kAvx2),
                         [](const auto& info) { return zkeltest::CodePathName(info.param); });

TEST_P(EdgePipelineHeapTest, RepeatedSmoothingOfOneSizeTakesNothingFromTheHeap) {
  const ZorId source = Make(zor::kTypeUnsigned8);
  const ZorId destination = Make(zor::kTypeUnsigned8);
  auto* bytes = reinterpret_cast<std::uint8_t*>(zor::InquireBuffer(source, zor::kBufferHostAddress));
  for (std::int64_t i = 0; i < kH * zor::InquireBuffer(source, zor::kBufferPitch); ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 37) % 251);
  }
  for (const std::int64_t workers : {1, 4}) {
    SCOPED_TRACE(workers);
    zor::testing::SetWorkerCount(workers);
    CRecursiveSmoothingFilter filter(zor::kDefaultSystem, 50.0, -1.0);
    ASSERT_TRUE(filter.Smooth(source, destination, nullptr, 0));
    const std::vector<std::uint8_t> first = Samples(destination);
    const CRepeatedCalls heap = Repeat([&] { return filter.Smooth(source, destination, nullptr, 0); });
    ExpectNothingOfItsOwn(heap, workers);
    EXPECT_EQ(Samples(destination), first);
  }
}

// The band driver of the edge points serves the vector paths only.
class EdgePointsHeapTest : public EdgePipelineHeapTest {};

INSTANTIATE_TEST_SUITE_P(VectorPaths, EdgePointsHeapTest, ::testing::Values(CCodePath::kSse2, CCodePath::kAvx2),
                         [](const auto& info) { return zkeltest::CodePathName(info.param); });

TEST_P(EdgePointsHeapTest, RepeatedEdgePointsOfOneSizeTakeNothingFromTheHeap) {
  const ZorId dx = Make(zor::kTypeSigned16);
  const ZorId dy = Make(zor::kTypeSigned16);
  const ZorId magnitude = Make(zor::kTypeUnsigned16);
  const ZorId angle = Make(zor::kTypeUnsigned8);
  const ZorId mask = Make(zor::kTypeUnsigned8);
  Fill<std::int16_t>(dx, 9, 0);
  Fill<std::int16_t>(dy, -7, 1);
  const auto instance = GetParam() == CCodePath::kAvx2 ? ExtractEdgePointsAvx2 : ExtractEdgePointsSse2;
  zor::mp::EdgePointsMinimumSide = 16;
  for (const std::int64_t workers : {1, 4}) {
    SCOPED_TRACE(workers);
    zor::testing::SetWorkerCount(workers);
    CEdgePointExtractor extractor;
    CEdgeSeedList seeds;
    const auto run = [&] {
      return instance(extractor, dx, dy, &magnitude, &angle, &mask, seeds, 20.0, 120.0, 1, 0, 0, 1);
    };
    const std::int64_t count = run();
    ASSERT_GT(count, 100);
    ASSERT_GT(seeds.GetSize(), 10);
    const std::vector<std::uint8_t> firstMask = Samples(mask);
    const std::vector<std::uint8_t*> firstSeeds(seeds.GetData(), seeds.GetData() + seeds.GetSize());
    const CRepeatedCalls heap = Repeat([&] { return run() == count; });
    ExpectNothingOfItsOwn(heap, workers);
    EXPECT_EQ(Samples(mask), firstMask);
    EXPECT_EQ(std::vector<std::uint8_t*>(seeds.GetData(), seeds.GetData() + seeds.GetSize()), firstSeeds);
  }
}

}  // namespace

// Above 8 bands the partitions of the recursive drivers hold their band arrays in heap blocks;
// the calling thread keeps them from one call to the next. 1280 x 960 on 15 workers splits both
// axes' passes into 9 bands, whose two partitions would take eight blocks a call. Repeated calls
// take fewer than eight in all: what may remain is the task library's queue bookkeeping and the
// row scratch that a pool thread takes once, on the first row band it ever runs (the warm-up
// calls give most threads theirs).
class GradientBandsHeapTest : public EdgePointsHeapTest {};

INSTANTIATE_TEST_SUITE_P(VectorPaths, GradientBandsHeapTest, ::testing::Values(CCodePath::kSse2, CCodePath::kAvx2),
                         [](const auto& info) { return zkeltest::CodePathName(info.param); });

TEST_P(GradientBandsHeapTest, RepeatedGradientsInNineBandsKeepTheirPartitions) {
  constexpr std::int64_t kWide = 1280;
  constexpr std::int64_t kHigh = 960;
  const auto image = [this](std::int64_t type) {
    const ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, kWide, kHigh, type, zor::kAttributeImage);
    EXPECT_NE(id, 0);
    owned_.push_back(id);
    return id;
  };
  const ZorId source = image(zor::kTypeUnsigned8);
  const ZorId x = image(zor::kTypeSigned16);
  const ZorId y = image(zor::kTypeSigned16);
  auto* bytes = reinterpret_cast<std::uint8_t*>(zor::InquireBuffer(source, zor::kBufferHostAddress));
  for (std::int64_t i = 0; i < kHigh * zor::InquireBuffer(source, zor::kBufferPitch); ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 41) % 253);
  }
  zor::testing::SetWorkerCount(15);
  CRecursiveGradientFilter filter(zor::kDefaultSystem, 50, -1);
  filter.RefreshProcessorFlags();
  ASSERT_TRUE(filter.DeriveXY(source, x, y));
  for (int warm = 0; warm < 30; ++warm) ASSERT_TRUE(filter.DeriveXY(source, x, y));
  const std::vector<std::uint8_t> firstX = Samples(x);
  const std::vector<std::uint8_t> firstY = Samples(y);
  zor::testing::ResetCallCounts();
  const CRepeatedCalls heap = Repeat([&] { return filter.DeriveXY(source, x, y); });
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::ZorMP, 224), 3u) << "the passes ran as band tasks";
  EXPECT_TRUE(heap.same);
  EXPECT_LT(heap.blocks, 8u);
  EXPECT_EQ(Samples(x), firstX);
  EXPECT_EQ(Samples(y), firstY);
}
