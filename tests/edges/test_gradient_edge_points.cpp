// The gradient X+Y and the general edge points as one pipeline: bit for bit the three calls in
// turn at every worker count, the thresholds decided once from the finished derivatives, one
// submission where both stages run in bands, and the calls in turn wherever they do not.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "edge_point_images.h"
#include "edges/points/edge_band_driver.h"
#include "edges/points/gradient_edge_points.h"
#include "edges/recursive/recursive_gradient_filter.h"
#include "support/code_paths.h"
#include "support/images.h"
#include "zor/buffers.h"
#include "zor/tasks.h"
#include "zor/testing.h"

namespace {

using edgetest::EdgeImages;
using edgetest::EdgeTest;
using zor::ZorId;
using zor::testing::CallCount;
using zor::testing::Library;

constexpr int kSubmit = 223;
constexpr int kSubmitRounds = 224;

// Blobs of several grey levels on a ramp with noise: edges in every band of rows and columns.
ZorId MakeScene(std::int64_t width, std::int64_t height) {
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(width * height));
  std::uint32_t seed = 11;
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      int v = 40 + static_cast<int>((x + 2 * y) % 37) + static_cast<int>(seed >> 28);
      for (int b = 0; b < 7; ++b) {
        const double cx = (0.13 + 0.137 * b) * static_cast<double>(width);
        const double cy = (0.2 + 0.11 * ((b * 3) % 7)) * static_cast<double>(height);
        if (std::hypot(static_cast<double>(x) - cx, static_cast<double>(y) - cy) < 6.0 + 2.0 * b) v += 25 * (b % 3 + 1);
      }
      samples[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(std::min(v, 255));
    }
  }
  const ZorId image = zkeltest::MakeImage(zor::kTypeUnsigned8, width, height);
  EXPECT_TRUE(zor::PutBuffer(image, samples.data(), samples.size()));
  return image;
}

template <typename T>
std::vector<T> Samples(ZorId id) {
  std::vector<T> out(static_cast<std::size_t>(zor::BufferDataSize(id) / static_cast<std::int64_t>(sizeof(T))));
  zor::GetBuffer(id, out.data(), out.size() * sizeof(T));
  return out;
}

// Everything the pipeline writes.
struct Output {
  std::vector<std::int16_t> dx, dy;
  std::vector<std::uint16_t> magnitude;
  std::vector<std::uint8_t> angle, mask;
  std::vector<std::pair<std::int64_t, std::int64_t>> seeds;
  std::int64_t marked = 0;
  bool operator==(const Output&) const = default;
};

// The thresholds from the derivatives as they are when the step runs: a sum over every sample of
// both images, so that a step run before the gradient's last band returned sees other values
// (and other thresholds follow). Counts its calls.
struct CThresholdProbe {
  const EdgeImages* images = nullptr;
  std::atomic<int> calls{0};
  std::atomic<std::int64_t> checksum{0};

  static CEdgeThresholds Decide(void* context) {
    auto& probe = *static_cast<CThresholdProbe*>(context);
    ++probe.calls;
    std::int64_t sum = 0;
    for (const ZorId id : {probe.images->dx, probe.images->dy}) {
      const edgetest::Pixels<std::int16_t> px(id);
      for (std::int64_t y = 0; y < probe.images->height; ++y) {
        for (std::int64_t x = 0; x < probe.images->width; ++x) sum += std::abs(px(x, y)) * (1 + (x ^ y) % 5);
      }
    }
    probe.checksum = sum;
    const double low = 8.0 + static_cast<double>(sum % 7);
    return CEdgeThresholds{low, low + 60.0};
  }
  CEdgeThresholdStep Step() { return CEdgeThresholdStep{&Decide, this}; }
};

class GradientEdgePointsTest : public EdgeTest, public ::testing::WithParamInterface<CCodePath> {
 protected:
  void SetUp() override {
    EdgeTest::SetUp();
    if (!zkeltest::ProcessorRuns(GetParam())) GTEST_SKIP() << "the processor has no " << zkeltest::CodePathName(GetParam());
    // Both stages in bands on small images.
    zor::mp::RecursiveMinimumSamples = 1;
    zor::mp::EdgePointsMinimumSide = 8;
  }
  void TearDown() override {
    zor::testing::ClearForcedTaskRefusal();
    for (const ZorId id : owned_) zor::FreeBuffer(id);
    EdgeTest::TearDown();
  }
  ZorId Own(ZorId id) {
    owned_.push_back(id);
    return id;
  }
  static CRecursiveGradientFilter& ConfiguredFilter(CRecursiveGradientFilter& filter) {
    filter.SetSmoothness(50.0, 50.0, 1.0);
    filter.SetOptionWord(1);
    filter.RefreshProcessorFlags();
    return filter;
  }
  static Output Capture(const EdgeImages& im, const CEdgeSeedList& seeds, std::int64_t marked) {
    return Output{Samples<std::int16_t>(im.dx), Samples<std::int16_t>(im.dy), Samples<std::uint16_t>(im.magnitude),
                  Samples<std::uint8_t>(im.angle), Samples<std::uint8_t>(im.mask), im.SeedPositions(seeds), marked};
  }
  // The pipeline over fresh output images (the magnitude left as the last call wrote it).
  Output Pipeline(ZorId scene, const EdgeImages& im, CThresholdProbe& probe, CEdgePointExtractor& extractor) {
    CRecursiveGradientFilter filter(zor::kDefaultSystem, 50.0, -1.0);
    zor::FillBuffer(im.mask, 7.0);
    zor::FillBuffer(im.angle, 9.0);
    CEdgeSeedList seeds;
    const CGradientEdgePoints result =
        DeriveXYAndExtractEdgePoints(ConfiguredFilter(filter), scene, im.dx, im.dy, probe.Step(), GetParam(),
                                     extractor, &im.magnitude, &im.angle, &im.mask, seeds, 1, 0, 0, 1);
    EXPECT_TRUE(result.derived);
    return Capture(im, seeds, result.marked);
  }
  // The three calls in turn on one thread.
  Output InTurn(ZorId scene, const EdgeImages& im, CThresholdProbe& probe) {
    zor::testing::SetWorkerCount(1);
    CRecursiveGradientFilter filter(zor::kDefaultSystem, 50.0, -1.0);
    EXPECT_TRUE(ConfiguredFilter(filter).DeriveXY(scene, im.dx, im.dy));
    const CEdgeThresholds t = CThresholdProbe::Decide(&probe);
    zor::FillBuffer(im.mask, 7.0);
    zor::FillBuffer(im.angle, 9.0);
    CEdgePointExtractor extractor;
    CEdgeSeedList seeds;
    std::int64_t marked = 0;
    switch (GetParam()) {
      case CCodePath::kAvx2:
        marked = ExtractEdgePointsAvx2(extractor, im.dx, im.dy, &im.magnitude, &im.angle, &im.mask, seeds, t.low,
                                       t.high, 1, 0, 0, 1);
        break;
      case CCodePath::kSse2:
        marked = ExtractEdgePointsSse2(extractor, im.dx, im.dy, &im.magnitude, &im.angle, &im.mask, seeds, t.low,
                                       t.high, 1, 0, 0, 1);
        break;
      case CCodePath::kScalar:
        marked = extractor.ExtractEdgePoints(im.dx, im.dy, &im.magnitude, &im.angle, &im.mask, seeds, t.low, t.high,
                                             1, 0, 0, 1);
        break;
    }
    zor::testing::SetWorkerCount(0);
    return Capture(im, seeds, marked);
  }
  std::vector<ZorId> owned_;
};

INSTANTIATE_TEST_SUITE_P(Forms, GradientEdgePointsTest,
                         ::testing::Values(CCodePath::kScalar, CCodePath::kSse2, CCodePath::kAvx2),
                         [](const auto& info) { return zkeltest::CodePathName(info.param); });

// 1, 2, 4 and 15 workers give the three calls' output on one thread, on sizes whose bands and
// column steps do not divide them; the step runs once, over the finished derivatives.
TEST_P(GradientEdgePointsTest, EveryWorkerCountGivesTheCallsInTurnOnOneThread) {
  struct Size {
    std::int64_t width, height;
  };
  for (const Size size : {Size{97, 131}, Size{160, 64}, Size{45, 200}}) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    const ZorId scene = Own(MakeScene(size.width, size.height));
    EdgeImages im(size.width, size.height);
    CThresholdProbe reference;
    reference.images = &im;
    const Output expected = InTurn(scene, im, reference);
    ASSERT_GT(expected.marked, 50);
    ASSERT_GT(expected.seeds.size(), 10u);
    CEdgePointExtractor extractor;  // kept from call to call, as an image model keeps its own
    for (const zor::ZorInt64 workers : {1, 2, 4, 15}) {
      SCOPED_TRACE(testing::Message() << workers << " workers");
      zor::testing::SetWorkerCount(workers);
      zor::testing::ResetCallCounts();
      CThresholdProbe probe;
      probe.images = &im;
      EXPECT_TRUE(Pipeline(scene, im, probe, extractor) == expected);
      EXPECT_EQ(probe.calls.load(), 1);
      EXPECT_EQ(probe.checksum.load(), reference.checksum.load());
      // One submission of rounds (the scalar form's gradient makes its own); with a vector form
      // no other.
      EXPECT_EQ(CallCount(Library::ZorMP, kSubmitRounds), workers > 1 ? 1u : 0u);
      if (GetParam() != CCodePath::kScalar) {
        EXPECT_EQ(CallCount(Library::ZorMP, kSubmit), 0u);
      }
    }
  }
}

// Where the stages cannot share a submission the pipeline makes the three calls (each stage may
// still go parallel on its own); a refused submission runs the rounds on the calling thread.
TEST_P(GradientEdgePointsTest, WithoutOneSubmissionTheOutputStaysTheSame) {
  if (GetParam() == CCodePath::kScalar) GTEST_SKIP() << "the scalar form always makes the calls in turn";
  const ZorId scene = Own(MakeScene(120, 90));
  EdgeImages im(120, 90);
  CThresholdProbe reference;
  reference.images = &im;
  const Output expected = InTurn(scene, im, reference);
  struct Case {
    const char* name;
    void (*arrange)();
    std::uint64_t rounds;  // submissions of rounds expected
  };
  const Case cases[] = {
      {"gradient on the calling thread", [] { zor::mp::RecursiveMinimumSamples = 1 << 30; }, 0},
      {"edge points in one band", [] { zor::mp::EdgePointsMinimumSide = 1000; }, 1},  // the gradient's own
      {"the host refuses tasks", [] { zor::testing::ForceTaskRefusal(1); }, 0},
      {"the submission is refused", [] { zor::testing::FailNextSubmit(); }, 1},
      {"no part granted", [] { zor::testing::FailNextStartRun(); }, 1},  // then the gradient's own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zor::testing::ResetTaskLibrary();
    zor::testing::SetWorkerCount(4);
    zor::mp::RecursiveMinimumSamples = 1;
    zor::mp::EdgePointsMinimumSide = 8;
    c.arrange();
    zor::testing::ResetCallCounts();
    CThresholdProbe probe;
    probe.images = &im;
    CEdgePointExtractor extractor;
    EXPECT_TRUE(Pipeline(scene, im, probe, extractor) == expected);
    EXPECT_EQ(probe.calls.load(), 1);
    EXPECT_EQ(CallCount(Library::ZorMP, kSubmitRounds), c.rounds);
    zor::testing::ClearForcedTaskRefusal();
  }
}

}  // namespace
