// The image model source's edge pipeline: extraction, variant choice, threshold passes, the mask
// restriction, kernel sizes and the ownership of its host buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "matching/image_model_source.h"
#include "foundation/processor_features.h"
#include "matching/recursive_kernel_gradient_filter.h"
#include "support/code_paths.h"
#include "support/images.h"
#include "zor/buffers.h"
#include "zor/testing.h"

namespace {

using zor::ZorId;

// The rectangle of the scene: x in [left, left + 60), y in [top, top + 40).
constexpr std::int64_t kLeft = 30;
// The bright pixels cover x 30..89 and y 25..64, so with pixel centres on whole coordinates the
// ideal outline runs along 29.5, 89.5, 24.5 and 64.5. Every position check below derives from
// these four constants.
constexpr std::int64_t kTop = 25;
constexpr std::int64_t kRectWidth = 60;
constexpr std::int64_t kRectHeight = 40;

// A bright rectangle (200) on a dark ground (50) with mild noise (+-3); a second, faint one (60 on
// 50) at the right when asked.
ZorId MakeScene(std::int64_t width, std::int64_t height, bool faint = false) {
  // Rows are packed without padding, width * height bytes in all, which is the layout handed to
  // PutBuffer below.
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(width * height));
  // A fixed seed gives the same noise in every call with the same size, so runs of different
  // variants can be compared exactly.
  std::uint32_t seed = 5;
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top three bits give 0..7, so the noise runs from -3 to 4. The samples stay between 47
      // and 204, and the cast to eight bits never wraps.
      const int noise = static_cast<int>(seed >> 29) - 3;
      int v = 50;
      if (x >= kLeft && x < kLeft + kRectWidth && y >= kTop && y < kTop + kRectHeight) v = 200;
      // This patch stands only 12 above the ground, against 150 for the main rectangle, so its
      // edges are far weaker. It needs a scene at least 140 wide to appear whole; the tests that
      // ask for it use 160.
      if (faint && x >= 110 && x < 140 && y >= 30 && y < 60) v = 62;
      samples[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(v + noise);
    }
  }
  const ZorId image = zkeltest::MakeImage(zor::kTypeUnsigned8, width, height);
  EXPECT_TRUE(zor::PutBuffer(image, samples.data(), samples.size()));
  return image;
}

// Distance of a point from the rectangle's outline (the lines between its pixels and the ground).
double OutlineDistance(double x, double y) {
  // The half pixel puts each line between the last ground pixel and the first bright one: x0 =
  // 29.5 and x1 = 89.5.
  const double x0 = kLeft - 0.5, x1 = kLeft + kRectWidth - 0.5;
  const double y0 = kTop - 0.5, y1 = kTop + kRectHeight - 0.5;
  // Each axis yields how far the point lies outside the rectangle, or 0 when it is within that
  // axis' range. For (92.5, 68.5) that is dx = 3 and dy = 4, so the distance is 5.
  const double dx = std::max({x0 - x, 0.0, x - x1});
  const double dy = std::max({y0 - y, 0.0, y - y1});
  if (dx > 0.0 || dy > 0.0) return std::hypot(dx, dy);
  // Inside, the nearest side counts. For (40, 30) the four distances are 10.5, 49.5, 5.5 and 34.5,
  // which gives 5.5.
  return std::min({x - x0, x1 - x, y - y0, y1 - y});
}

// Smoothing rounds the corners of an edge, so a chain may cut across them. Points less than 4
// pixels from one of the four ideal corners are left out of the strict distance check.
bool NearCorner(double x, double y) {
  for (const double cx : {kLeft - 0.5, kLeft + kRectWidth - 0.5}) {
    for (const double cy : {kTop - 0.5, kTop + kRectHeight - 0.5}) {
      if (std::hypot(x - cx, y - cy) < 4.0) return true;
    }
  }
  return false;
}

// The sub-pixel points of every chain, in list order.
std::vector<std::vector<std::pair<double, double>>> PointsOf(const CChainList& chains) {
  // Plain nested vectors compare with ==, so two runs can be checked for the same chains, the same
  // order and bit-equal coordinates in one expectation.
  std::vector<std::vector<std::pair<double, double>>> all;
  for (const CEdgeChain& chain : chains) {
    auto& points = all.emplace_back();
    for (const CPoint2D& p : chain.points) points.emplace_back(p.x, p.y);
  }
  return all;
}

// Keeps the buffers a test creates until the end, so that a failed ASSERT, which leaves the test
// body early, still releases them. The sources are locals of the tests and are gone before the
// images they read.
class ImageModelSourceTest : public zkeltest::HostTest {
 protected:
  // The forced answers are withdrawn and the owned buffers freed before the base fixture shuts
  // down, since both steps still call into the library it set up.
  void TearDown() override {
    zor::testing::ClearForcedSystemAnswers();
    for (const ZorId id : owned) zor::FreeBuffer(id);
    HostTest::TearDown();
  }
  // Takes over the duty to free the buffer and hands the identifier back, so a creating call can
  // be wrapped in place. A buffer given to it must not be freed by the test as well.
  ZorId Own(ZorId id) {
    owned.push_back(id);
    return id;
  }
  std::vector<ZorId> owned;
};

// Extracts and builds the first chains of the scene with the source's settings; the seeds are put in
// address order first, so that every variant follows them in the same order.
void FirstChains(CImageModelSource& source, CChainList& chains) {
  // An ASSERT in a helper leaves only the helper. The calling test goes on after a failure here,
  // with a chain list that may be empty.
  ASSERT_TRUE(source.ExtractEdges());
  // The seeds are pointers into the edge mask, so sorting by address orders them along the rows.
  // This has to happen between the two calls, because BuildChains starts its chains from this
  // list.
  std::sort(source.seedList.begin(), source.seedList.end());
  ASSERT_TRUE(source.BuildChains(chains, 0));
}

TEST_F(ImageModelSourceTest, ChainsFollowTheOutlineOfARectangle) {
  const ZorId scene = Own(MakeScene(120, 90));
  // Step 2 takes the general family of extraction kernels and step 1 the unit-scale one, so the
  // same outline is checked through both.
  for (const std::int64_t step : {2, 1}) {
    CImageModelSource source(zor::kDefaultSystem, 1);
    source.sourceId = scene;
    source.stepX = source.stepY = step;
    CChainList chains;
    ASSERT_TRUE(source.ExtractEdges()) << step;
    EXPECT_TRUE(source.edgesFresh);
    EXPECT_EQ(source.workImage, 0);  // only the mask and the magnitude and angle images stay
    EXPECT_NE(source.edgeWorkChild, 0);
    // The derivative images are intermediate results. Like the work image, they must already be
    // released when ExtractEdges returns.
    EXPECT_EQ(source.GetDerivativeX(), 0);
    EXPECT_GE(source.highThreshold, source.lowThreshold);
    // The first BuildChains call works at the high threshold; later calls go down from there.
    EXPECT_EQ(source.currentThreshold, source.highThreshold);
    EXPECT_EQ(source.weakEdges, 0);
    ASSERT_TRUE(source.BuildChains(chains, 0)) << step;
    ASSERT_FALSE(chains.IsEmpty());
    std::int64_t index = 0;
    std::int64_t points = 0;
    bool closed = false;
    for (const CEdgeChain& chain : chains) {
      // Indices start at 0 and follow the list order without gaps.
      EXPECT_EQ(chain.chainIndex, index++);
      closed = closed || chain.closed == 1;
      // These arrays run parallel to the integer points. The sizes are asserted, not just
      // expected, because the loop below indexes all of them with the same i.
      ASSERT_EQ(chain.directionCodes.GetSize(), chain.intPoints.GetSize());
      ASSERT_EQ(chain.magnitudes.GetSize(), chain.intPoints.GetSize());
      for (std::int64_t i = 0; i < chain.intPoints.GetSize(); ++i) {
        const CPoint2D& p = chain.points[i];
        if (!NearCorner(p.x, p.y)) {
          EXPECT_LE(OutlineDistance(p.x, p.y), 1.0) << p.x << ", " << p.y;
        }
        const CChainIntPoint& q = chain.intPoints[i];
        // A chain carries its own copies of the direction code and the magnitude. They must equal
        // what the 8-bit and 16-bit result images hold at the integer point, not at the sub-pixel
        // one.
        EXPECT_EQ(chain.directionCodes[i], source.GetPixel8(q.x, q.y));
        EXPECT_EQ(chain.magnitudes[i], source.GetPixel16(q.x, q.y));
        EXPECT_GT(chain.magnitudes[i], 0);
        ++points;
      }
    }
    EXPECT_TRUE(closed) << step;
    // The outline is about 2 (60 + 40) pixels long.
    EXPECT_GT(points, 170) << step;
    // Together with the lower bound this allows 171 to 259 points around the ideal 200. A broken
    // outline falls below the range, and one that is traced twice rises above it.
    EXPECT_LT(points, 260) << step;
  }
}

// The extraction variants of the general family and of the unit-scale family.
class ImageSourceBandVariants : public ImageModelSourceTest {
 protected:
  // Runs one complete extraction with the given path and thresholds and returns the chain points.
  // It also leaves the magnitudes, and for the default low setting the resulting low threshold, in
  // the fixture for the caller to read.
  std::vector<std::vector<std::pair<double, double>>> Chains(ZorId scene, CCodePath path, std::int64_t step,
                                                             std::int64_t low = -1, std::int64_t high = -1) {
    // The derivatives take the host's own path every time; only the extraction's choice, made from
    // the source's processor bytes, changes.
    CImageModelSource source(zor::kDefaultSystem, 1);
    // The flags build on each other: scalar clears both, SSE2 sets the first, AVX2 sets both. They
    // must be written before FirstChains, which runs the extraction that reads them.
    source.processorFlags[kFeatureFlagSse2] = path != CCodePath::kScalar ? 1 : 0;
    source.processorFlags[kFeatureFlagAvx2] = path == CCodePath::kAvx2 ? 1 : 0;
    source.sourceId = scene;
    source.stepX = source.stepY = step;
    source.SetLowThresholdSetting(low);
    source.SetHighThresholdSetting(high);
    CChainList chains;
    FirstChains(source, chains);
    // Confirms that the requested kernel really ran. Without it, a comparison of two variants
    // could pass by comparing one kernel with itself.
    EXPECT_EQ(source.lastVariant, Expected(path, step));
    // Only a call with the default low setting updates this value, so later calls with explicit
    // thresholds leave it untouched.
    if (low == -1) lastLow = source.lowThreshold;
    // The image is copied because it belongs to the source, which is destroyed when this method
    // returns. The vector is replaced on each call and describes the latest run only.
    magnitudes.assign(static_cast<std::size_t>(source.sizeX * source.sizeY), 0);
    for (std::int64_t y = 0; y < source.sizeY; ++y) {
      for (std::int64_t x = 0; x < source.sizeX; ++x) {
        magnitudes[static_cast<std::size_t>(y * source.sizeX + x)] = source.GetPixel16(x, y);
      }
    }
    return PointsOf(chains);
  }
  // The unit-scale family has no AVX2 form, so at step 1 both vector paths lead to kUnitSse2. The
  // mapping holds for images large enough for the vector kernels, as the scenes here are; small
  // sizes have their own test below.
  static CEdgePointVariant Expected(CCodePath path, std::int64_t step) {
    if (step == 1) return path == CCodePath::kScalar ? CEdgePointVariant::kUnitScalar : CEdgePointVariant::kUnitSse2;
    if (path == CCodePath::kAvx2) return CEdgePointVariant::kGeneralAvx2;
    return path == CCodePath::kSse2 ? CEdgePointVariant::kGeneralSse2 : CEdgePointVariant::kGeneralScalar;
  }
  std::int64_t lastLow = 0;
  std::vector<std::uint16_t> magnitudes;
};

TEST_F(ImageSourceBandVariants, GeneralVariantsAgree) {
  const ZorId scene = Own(MakeScene(160, 100, true));
  // The scalar result comes first as the reference, since it needs no processor feature. The skips
  // further down then leave out only the comparisons this machine cannot run.
  const auto scalar = Chains(scene, CCodePath::kScalar, 2);
  ASSERT_FALSE(scalar.empty());
  if (!zkeltest::ProcessorRuns(CCodePath::kSse2)) GTEST_SKIP() << "the processor has no SSE2";
  const auto sse2 = Chains(scene, CCodePath::kSse2, 2);
  // The vector kernels round a sub-pixel code one lower at times: the same chains, each point
  // within 1/128 pixel on either axis.
  ASSERT_EQ(sse2.size(), scalar.size());
  for (std::size_t c = 0; c < scalar.size(); ++c) {
    // The lengths are asserted before the points are indexed. A chain of another length would also
    // mean that the variants followed different pixels, which no tolerance covers.
    ASSERT_EQ(sse2[c].size(), scalar[c].size()) << c;
    for (std::size_t i = 0; i < scalar[c].size(); ++i) {
      // 1/128 is 0.0078125, and the added 1e-9 only absorbs floating-point error in the
      // subtraction, so a difference of exactly one step passes.
      EXPECT_LE(std::fabs(sse2[c][i].first - scalar[c][i].first), 1.0 / 128 + 1e-9) << c << ":" << i;
      EXPECT_LE(std::fabs(sse2[c][i].second - scalar[c][i].second), 1.0 / 128 + 1e-9) << c << ":" << i;
    }
  }
  if (!zkeltest::ProcessorRuns(CCodePath::kAvx2)) GTEST_SKIP() << "the processor has no AVX2";
  // No tolerance applies here: the two vector forms must agree bit for bit, although either may
  // differ slightly from the scalar one.
  EXPECT_EQ(Chains(scene, CCodePath::kAvx2, 2), sse2);
}

TEST_F(ImageSourceBandVariants, UnitScaleVariantsAgree) {
  const ZorId scene = Own(MakeScene(160, 100, true));
  // The SSE2 form marks a pixel above the low threshold, the scalar form one at it too: take a low
  // threshold that no magnitude of the image equals.
  Chains(scene, CCodePath::kScalar, 1);
  // Starts at the threshold the default settings chose and climbs to the first value missing from
  // the image. If 10 and 11 occur and 12 does not, low becomes 12, and "above" and "at or above"
  // then select the same pixels.
  std::int64_t low = lastLow;
  while (std::find(magnitudes.begin(), magnitudes.end(), low) != magnitudes.end()) ++low;
  // Both runs receive the same explicit pair, so neither derives thresholds of its own. With low
  // fixed, it no longer matters that the next call overwrites the magnitudes.
  const std::int64_t high = low + 60;
  const auto scalar = Chains(scene, CCodePath::kScalar, 1, low, high);
  ASSERT_FALSE(scalar.empty());
  if (!zkeltest::ProcessorRuns(CCodePath::kSse2)) GTEST_SKIP() << "the processor has no SSE2";
  EXPECT_EQ(Chains(scene, CCodePath::kSse2, 1, low, high), scalar);
}

TEST_F(ImageSourceBandVariants, VariantByProcessorAndSize) {
  struct Case {
    std::int64_t width;
    std::int64_t height;
    std::int64_t step;
    CCodePath forced;
    CEdgePointVariant variant;
  };
  using V = CEdgePointVariant;
  using P = CCodePath;
  // The sizes sit on both sides of each limit. A width of 11 is scalar and 12 is SSE2; in the
  // general family 23 is still SSE2 under an AVX2 processor and 24 is AVX2. A height of 4 forces
  // the scalar form even at width 40, while 5 is enough for vectors.
  const Case cases[] = {
      {11, 20, 2, P::kAvx2, V::kGeneralScalar}, {12, 20, 2, P::kSse2, V::kGeneralSse2},
      {23, 20, 2, P::kAvx2, V::kGeneralSse2},   {24, 20, 2, P::kAvx2, V::kGeneralAvx2},
      {24, 20, 2, P::kSse2, V::kGeneralSse2},   {40, 20, 2, P::kScalar, V::kGeneralScalar},
      {40, 4, 2, P::kAvx2, V::kGeneralScalar},  {24, 5, 2, P::kAvx2, V::kGeneralAvx2},
      {12, 5, 1, P::kAvx2, V::kUnitSse2},       {11, 20, 1, P::kSse2, V::kUnitScalar},
      {40, 20, 1, P::kScalar, V::kUnitScalar},  {40, 4, 1, P::kSse2, V::kUnitScalar},
  };
  for (const Case& c : cases) {
    // A path that cannot be forced on this machine skips its case only. The path is forced before
    // the source is constructed, unlike in Chains, which rewrites the flags of a finished source.
    if (!zkeltest::ForceCodePath(c.forced)) continue;
    const ZorId image = Own(zkeltest::MakeNoise(c.width, c.height));
    CImageModelSource source(zor::kDefaultSystem, 1);
    source.sourceId = image;
    source.stepX = source.stepY = c.step;
    ASSERT_TRUE(source.ExtractEdges());
    EXPECT_EQ(source.lastVariant, c.variant) << c.width << " x " << c.height << " step " << c.step;
  }
}

TEST_F(ImageModelSourceTest, LaterCallsSeedOneStepLowerUntilTheLowThreshold) {
  const ZorId scene = Own(MakeScene(160, 100, true));
  CImageModelSource source(zor::kDefaultSystem, 1);
  source.sourceId = scene;
  source.stepX = source.stepY = 2;
  source.SetLowThresholdSetting(4);
  source.SetHighThresholdSetting(400);
  CChainList chains;
  ASSERT_TRUE(source.ExtractEdges());
  EXPECT_EQ(source.lowThreshold, 4);
  EXPECT_EQ(source.highThreshold, 400);
  // The step is a quarter of the range: (400 - 4) / 4 = 99.
  EXPECT_EQ(source.thresholdStep, 99);
  ASSERT_TRUE(source.BuildChains(chains, 0));
  const std::int64_t strong = chains.GetCount();
  // The four calls below therefore work at 301, 202, 103 and 4, and the last one lands exactly on
  // the low threshold.
  std::int64_t expected = 400;
  std::int64_t count = strong;
  bool grew = false;
  for (int call = 0; call < 4; ++call) {
    expected -= 99;
    const bool more = source.BuildChains(chains, 0);
    EXPECT_EQ(source.currentThreshold, expected);
    if (more) {
      // Chains accumulate over the calls in the same list, so the count may stay equal but must
      // never drop.
      EXPECT_GE(chains.GetCount(), count);
      grew = grew || chains.GetCount() > count;
      count = chains.GetCount();
    }
  }
  EXPECT_TRUE(grew);  // the faint rectangle joins at a lower threshold
  EXPECT_LE(source.currentThreshold, source.lowThreshold);
  const auto before = PointsOf(chains);
  // Once the low threshold has been used there is nothing left to seed. The call reports false and
  // must leave the list exactly as it was.
  EXPECT_FALSE(source.BuildChains(chains, 0));
  EXPECT_EQ(PointsOf(chains), before);
}

TEST_F(ImageModelSourceTest, ThresholdSettings) {
  CImageModelSource source(zor::kDefaultSystem, 1);
  std::int64_t low = 0, high = 0, step = 0;
  // A high setting below the low one is raised to it, giving 20 and 20. The range is then 0, and
  // the step is held at 1 so that the threshold still moves on each pass.
  source.SetLowThresholdSetting(20);
  source.SetHighThresholdSetting(10);
  source.ResolveAutoRange(50, 50, &low, &high, &step, 0, 0);
  EXPECT_EQ(low, 20);
  EXPECT_EQ(high, 20);
  EXPECT_EQ(step, 1);
  // A negative low setting resolves to 0 here. A quarter of the range 0..45 is 11.25, cut to the
  // whole step 11.
  source.SetLowThresholdSetting(-5);
  source.SetHighThresholdSetting(45);
  source.ResolveAutoRange(50, 50, &low, &high, &step, 0, 0);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 45);
  EXPECT_EQ(step, 11);
}

TEST_F(ImageModelSourceTest, MaskImageRestrictsTheChains) {
  const ZorId scene = Own(MakeScene(120, 90));
  // The unfilled mask admits nothing, so BuildChains returns false with an empty list. The half
  // mask admits columns 0..59, which cuts through the rectangle at 30..89.
  for (const bool leftHalf : {false, true}) {
    CImageModelSource source(zor::kDefaultSystem, 1);
    source.sourceId = scene;
    source.stepX = source.stepY = 2;
    const ZorId mask = Own(zkeltest::MakeImage(zor::kTypeUnsigned8, 120, 90));
    if (leftHalf) {
      // The child is a window onto the mask's own pixels, so filling it writes into the mask. Only
      // the child is freed here; the mask stays with the fixture.
      const ZorId half = zor::AllocateRegionChild(mask, 0, 0, 60, 90);
      zor::FillBuffer(half, 255.0);
      zor::FreeBuffer(half);
    }
    CChainList chains;
    ASSERT_TRUE(source.ExtractEdges());
    // Counted after ExtractEdges, because the source keeps its result buffers until it is
    // destroyed. Only what BuildChains allocates can then change the number.
    const long live = zor::LiveBufferCount();
    const bool built = source.BuildChains(chains, mask);
    EXPECT_EQ(zor::LiveBufferCount(), live);  // the copies are freed
    EXPECT_EQ(built, leftHalf);
    EXPECT_EQ(chains.IsEmpty(), !leftHalf);
    for (const CEdgeChain& chain : chains) {
      for (const CPoint2D& p : chain.points) EXPECT_LT(std::round(p.x), 60.0);
      // Leaving out masked pixels must drop the point and its direction code together, or the
      // arrays would shift against each other.
      EXPECT_EQ(chain.directionCodes.GetSize(), chain.points.GetSize());
    }
  }
}

TEST_F(ImageModelSourceTest, KernelSizes) {
  struct Case {
    std::int64_t requested;
    std::uint64_t used;
  };
  // Used sizes are odd: 8 becomes 7, 2 becomes 3 and 9 stays. A size of 0, a negative one or one
  // as large as 444 ends as 0.
  for (const Case c : {Case{8, 7}, Case{2, 3}, Case{0, 0}, Case{444, 0}, Case{9, 9}, Case{-3, 0}}) {
    CImageModelSource source(zor::kDefaultSystem, 1);
    source.SetKernelSize(c.requested);
    CRecursiveKernelGradientFilter op(zor::kDefaultSystem);
    source.ConfigureOperator(op);
    EXPECT_EQ(op.GetKernelSizeSetting(), c.used) << c.requested;
  }
  CImageModelSource source(zor::kDefaultSystem, 1);
  EXPECT_EQ(source.GetKernelSize(), 15);  // smoothness 50, pixel bits 8
  // The pixel depth enters the default size: with the smoothness unchanged, going from 8 to 16
  // bits moves it from 15 to 31. It is set back to 8 before the explicit size is tried.
  source.SetPixelBits(16);
  EXPECT_EQ(source.GetKernelSize(), 31);
  source.SetPixelBits(8);
  source.SetKernelSize(7);
  // Only the upper bound is checked: the explicit request of 7 must bring the size down from the
  // default 15.
  EXPECT_LE(source.GetKernelSize(), 7);

  // The operator receives the remaining settings as given.
  source.SetBorderMode(8192);
  source.SetBorderValue(-2.5);
  source.scale = 0.5;
  CRecursiveKernelGradientFilter op(zor::kDefaultSystem);
  source.ConfigureOperator(op);
  EXPECT_EQ(op.GetBorderMode(), -9999);
  EXPECT_EQ(op.GetBorderValue(), -3.0);
  EXPECT_EQ(op.GetDepthCode(), 0);
  EXPECT_EQ(op.GetOptionWord(), 1u);
  EXPECT_EQ(op.GetScale(), 0.5);
}

TEST_F(ImageModelSourceTest, TheKernelOperatorDerivesToo) {
  const ZorId scene = Own(MakeScene(120, 90));
  CImageModelSource source(zor::kDefaultSystem, 1);
  source.sourceId = scene;
  source.SetFilterMode(CImageModelSource::kKernelOperatorMode);
  source.stepX = source.stepY = 2;
  CChainList chains;
  ASSERT_TRUE(source.ExtractEdges());
  ASSERT_TRUE(source.BuildChains(chains, 0));
  // Points are counted and judged as a share, since this operator may place single points further
  // out. Unlike in the outline test, the corners are not exempt.
  std::int64_t near = 0, all = 0;
  for (const CEdgeChain& chain : chains) {
    for (const CPoint2D& p : chain.points) {
      ++all;
      if (OutlineDistance(p.x, p.y) <= 1.5) ++near;
    }
  }
  EXPECT_GT(all, 150);
  // This is the 90 percent condition in whole numbers: of 200 points at least 180 must lie within
  // 1.5 pixels of the outline.
  EXPECT_GE(near * 10, all * 9);
}

TEST_F(ImageModelSourceTest, RefusedAllocationsLeaveNothingBehind) {
  const ZorId scene = Own(MakeScene(120, 90));
  for (const double scale : {1.0, 0.5}) {
    const long live = zor::LiveBufferCount();
    bool done = false;
    // Each round lets one more allocation succeed before the refusal, so every allocation of the
    // extraction fails once in turn. The loop ends with the first run that completes, and 40
    // bounds it should none do so.
    for (zor::ZorInt64 successes = 0; successes < 40 && !done; ++successes) {
      CImageModelSource source(zor::kDefaultSystem, 1);
      source.sourceId = scene;
      source.scale = scale;
      zor::testing::FailAllocationAfter(successes);
      done = source.ExtractEdges();
      // Disarmed right after the call, so that a refusal not yet used cannot strike some later
      // allocation.
      zor::testing::FailAllocationAfter(-1);
      if (!done) {
        // The source is still alive at this point, so ExtractEdges itself must have released
        // everything on its failure path. Cleanup in the destructor would come too late for this
        // check.
        EXPECT_EQ(zor::LiveBufferCount(), live) << "refusal " << successes << " at scale " << scale;
        EXPECT_EQ(source.magnitudeChild, 0);
        EXPECT_EQ(source.edgeWorkBuffer, 0);
      }
    }
    // Shows that the loop went past the last allocation. Otherwise some failure points would have
    // remained untested.
    EXPECT_TRUE(done);
    EXPECT_EQ(zor::LiveBufferCount(), live);
  }
}

TEST_F(ImageModelSourceTest, EveryBufferMadeIsFreedOnce) {
  const ZorId scene = Own(MakeScene(120, 90));
  const ZorId mask = Own(zkeltest::MakeImage(zor::kTypeUnsigned8, 120, 90));
  zor::FillBuffer(mask, 255.0);
  ASSERT_TRUE(zor::testing::SetBufferLayout(16, 8, 64));  // pooled buffers over parents and tall buffers
  // The counters start after the scene and the mask were made. Those two are freed only in
  // TearDown, so neither end of their life falls into the counted span.
  zor::testing::ResetCallCounts();
  const long live = zor::LiveBufferCount();
  {
    CImageModelSource source(zor::kDefaultSystem, 1);
    source.sourceId = scene;
    source.scale = 0.5;
    CChainList chains;
    // The second round extracts again with the same source, which must release the results of the
    // first round before it replaces them.
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(source.ExtractEdges());
      EXPECT_TRUE(source.BuildChains(chains, mask));
      // The result is ignored, because this pass may find no further threshold to work at. Only
      // its handling of buffers matters here.
      source.BuildChains(chains, 0);
    }
  }
  // Checked after the inner scope has closed, so the source's destructor has already released what
  // it still held.
  EXPECT_EQ(zor::LiveBufferCount(), live);
  using zor::testing::CallCount;
  EXPECT_EQ(CallCount(123), CallCount(109) + CallCount(112) + CallCount(938));
}

TEST_F(ImageModelSourceTest, OnlyEightBitImagesAreExtracted) {
  CImageModelSource source(zor::kDefaultSystem, 1);
  EXPECT_FALSE(source.ExtractEdges());  // no source
  const ZorId wide = Own(zkeltest::MakeImage(zor::kTypeUnsigned16, 40, 30));
  const ZorId colour = Own(zkeltest::MakeImage(zor::kTypeUnsigned8, 40, 30, 3));
  // Taken after both images were created, so a difference can only come from the refused
  // extractions.
  const long live = zor::LiveBufferCount();
  source.sourceId = wide;
  EXPECT_FALSE(source.ExtractEdges());
  source.sourceId = colour;
  EXPECT_FALSE(source.ExtractEdges());
  EXPECT_EQ(zor::LiveBufferCount(), live);
  CChainList chains;
  // Without a successful extraction there are no seeds to follow, and the call must fail without
  // adding a chain.
  EXPECT_FALSE(source.BuildChains(chains, 0));
  EXPECT_TRUE(chains.IsEmpty());
}

// The derivatives, the automatic thresholds and the general edge points run as one submission
// (the thresholds decided on whichever thread returns the gradient's last band): at 1, 2, 4 and 15
// workers every path gives the thresholds, the weak-edge answer, the edge mask and the seeds of
// one thread.
TEST_F(ImageModelSourceTest, OneTwoFourAndFifteenWorkersGiveTheOneThreadEdges) {
  struct Edges {
    std::int64_t low = 0, high = 0, step = 0, marked = 0;
    std::uint8_t weak = 0;
    std::vector<std::uint8_t> mask;
    // Each extraction has its own mask buffer at its own address, so raw seed pointers would never
    // compare equal. Distances from the mask's start do. The comparison also covers the order, so
    // the bands must join their seeds as one thread would list them.
    std::vector<std::int64_t> seeds;  // offsets into the mask
    bool operator==(const Edges&) const = default;
  };
  const ZorId scene = Own(MakeScene(160, 100, true));
  const auto extract = [&](CCodePath path) {
    CImageModelSource source(zor::kDefaultSystem, 1);
    source.processorFlags[kFeatureFlagSse2] = path != CCodePath::kScalar ? 1 : 0;
    source.processorFlags[kFeatureFlagAvx2] = path == CCodePath::kAvx2 ? 1 : 0;
    source.sourceId = scene;
    EXPECT_TRUE(source.ExtractEdges());
    // The initializers follow the declaration order of Edges. The first four members share one
    // type, so a swap would compile without notice.
    Edges e{source.lowThreshold, source.highThreshold, source.thresholdStep, source.edgePixelCount, source.weakEdges, {}, {}};
    const std::uint8_t* mask = reinterpret_cast<const std::uint8_t*>(
        zor::InquireBuffer(source.edgeWorkChild, zor::kBufferHostAddress));
    const std::int64_t pitch = zor::InquireBuffer(source.edgeWorkChild, zor::kBufferPitch);
    // Copies sizeX bytes of each row and leaves out the padding up to the pitch, whose content is
    // not part of the result.
    for (std::int64_t y = 0; y < source.sizeY; ++y) e.mask.insert(e.mask.end(), mask + y * pitch, mask + y * pitch + source.sizeX);
    for (std::uint8_t* seed : source.seedList) e.seeds.push_back(seed - mask);
    return e;
  };
  // Both stages in bands at this size.
  zor::mp::RecursiveMinimumSamples = 1;
  zor::mp::EdgePointsMinimumSide = 8;
  for (const CCodePath path : {CCodePath::kScalar, CCodePath::kSse2, CCodePath::kAvx2}) {
    if (!zkeltest::ProcessorRuns(path)) continue;
    SCOPED_TRACE(zkeltest::CodePathName(path));
    zor::testing::SetWorkerCount(1);
    // The reference is taken anew for each path, because the paths may differ among themselves.
    // Only the worker count is allowed to vary within a comparison.
    const Edges expected = extract(path);
    // Guards against a hollow pass, in which all runs agree because none of them found an edge.
    EXPECT_GT(expected.marked, 100);
    for (const zor::ZorInt64 workers : {2, 4, 15}) {
      zor::testing::SetWorkerCount(workers);
      EXPECT_TRUE(extract(path) == expected) << workers << " workers";
    }
  }
  zor::testing::ResetTaskLibrary();
}

}  // namespace
