// The band-parallel driver of the general edge-point extraction: band frames, the split into
// bands on the host's task library, the merge, and the multi-processing setting.
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "edge_point_images.h"
#include "support/code_paths.h"
#include "edges/points/edge_band_driver.h"
#include "edges/points/edge_points_general_simd.h"
#include "foundation/processor_features.h"
#include "zor/settings.h"
#include "zor/tasks.h"
#include "zor/testing.h"

namespace {

using edgetest::EdgeImages;
using edgetest::EdgeTest;
using edgetest::Pixels;
using zor::testing::CallCount;
using zor::testing::Library;

// One extraction's results copied out of the images, so a later run that overwrites the same
// images cannot change them. The defaulted comparison covers the returned count as well as the
// pixels and seeds.
struct Output {
  std::vector<std::uint16_t> magnitude;
  std::vector<std::uint8_t> angle, mask;
  std::vector<std::pair<std::int64_t, std::int64_t>> seeds;
  std::int64_t count = 0;
  bool operator==(const Output&) const = default;
};

// Callers pass the extraction call itself as `count`. All arguments are evaluated before the body
// runs, and `im` and `seeds` are references, so the loops read the finished result. Taking the
// seed list by value could copy it before the run, since the order of arguments is unspecified.
Output Capture(const EdgeImages& im, const CEdgeSeedList& seeds, std::int64_t count) {
  Output out;
  out.count = count;
  for (std::int64_t y = 0; y < im.height; ++y) {
    for (std::int64_t x = 0; x < im.width; ++x) {
      out.magnitude.push_back(im.Magnitude(x, y));
      out.angle.push_back(im.Angle(x, y));
      out.mask.push_back(im.Mask(x, y));
    }
  }
  out.seeds = im.SeedPositions(seeds);
  return out;
}

// Soft ring edges with some noise.
void FillRings(const EdgeImages& im, unsigned seed) {
  // A fixed seed makes the draws repeatable, so a failing comparison can be reproduced with the
  // same picture.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const Pixels<std::int16_t> px(im.dx);
  const Pixels<std::int16_t> py(im.dy);
  std::vector<std::array<double, 4>> rings;
  for (int i = 0; i < 6; ++i) {
    // Centre x and y, radius 3 to 23 and signed strength -750 to 750. A braced list is evaluated
    // left to right, which keeps the order of the draws fixed.
    rings.push_back({unit(rng) * im.width, unit(rng) * im.height, 3 + unit(rng) * 20, (unit(rng) - 0.5) * 1500});
  }
  for (std::int64_t y = 0; y < im.height; ++y) {
    for (std::int64_t x = 0; x < im.width; ++x) {
      double gx = (unit(rng) - 0.5) * 40, gy = (unit(rng) - 0.5) * 40;
      for (const auto& [cx, cy, r0, a] : rings) {
        const double dx = x - cx, dy = y - cy;
        // The small addend keeps the divisions by r below finite when a pixel lies exactly on a
        // ring centre.
        const double r = std::sqrt(dx * dx + dy * dy) + 1e-9;
        // s * s is 1 on the ring and falls off quickly to both sides: 3 pixels away, cosh(2) =
        // 3.76 gives about 0.07 of the strength.
        const double s = 1.0 / std::cosh((r - r0) / 1.5);
        gx += a * s * s * dx / r;
        gy += a * s * s * dy / r;
      }
      // Six rings of at most 750 plus noise of at most 20 stay within 4520, so the cast to 16 bits
      // cannot overflow.
      px(x, y) = static_cast<std::int16_t>(std::lround(gx));
      py(x, y) = static_cast<std::int16_t>(std::lround(gy));
    }
  }
}

// Every pixel with gradient (160, 0): magnitude 400, code 0; every interior pixel is marked.
void FillPlateau(const EdgeImages& im) {
  for (std::int64_t y = 0; y < im.height; ++y) {
    for (std::int64_t x = 0; x < im.width; ++x) im.SetGradient(x, y, 160, 0);
  }
}

using Instance = std::int64_t (*)(CEdgePointExtractor&, zor::ZorId, zor::ZorId, const zor::ZorId*, const zor::ZorId*,
                                  const zor::ZorId*, CEdgeSeedList&, double, double, std::uint8_t, std::int64_t,
                                  std::uint8_t, std::uint8_t);

// Each call builds a fresh extractor, so nothing is carried over between runs. Tests that need a
// reused extractor call the instance directly.
std::int64_t RunInstance(Instance instance, const EdgeImages& im, CEdgeSeedList& seeds, double low = 20.0,
                 double high = 120.0) {
  CEdgePointExtractor extractor;
  return instance(extractor, im.dx, im.dy, &im.magnitude, &im.angle, &im.mask, seeds, low, high, 1, 0, 0, 1);
}

// ---- Band frames --------------------------------------------------------------------------------

TEST(EdgeBandFrameTest, BandsCoverTheRowsWithTwoRowsOfOverlap) {
  struct Expected {
    std::int64_t first, count;
  };
  // The cuts lie at rows 33 and 66, and each later band starts two rows before its cut: band 1
  // holds rows 31 to 65 and band 2 rows 64 to 99.
  const Expected hundredInThree[3] = {{0, 33}, {31, 35}, {64, 36}};
  for (std::int64_t i = 0; i < 3; ++i) {
    const CEdgeBandRows rows = GetEdgeBandRows(100, 3, i);
    EXPECT_EQ(rows.firstRow, hundredInThree[i].first);
    EXPECT_EQ(rows.rowCount, hundredInThree[i].count);
  }
  EXPECT_EQ(GetEdgeBandRows(100, 1, 0).rowCount, 100);

  // The marked rows (first + 1 .. first + count - 2) cover 1 .. H - 2 once each, in order.
  for (std::int64_t h : {4, 9, 37, 100, 101}) {
    // Up to h / 2 bands, so that the average share never drops below two rows.
    for (std::int64_t n = 1; n <= h / 2; ++n) {
      std::int64_t next = 1;
      for (std::int64_t i = 0; i < n; ++i) {
        const CEdgeBandRows rows = GetEdgeBandRows(h, n, i);
        // A band of exactly two rows is allowed: it marks nothing, and `next` stays at its first
        // row + 1.
        ASSERT_GE(rows.rowCount, 2) << h << " " << n << " " << i;
        EXPECT_EQ(rows.firstRow + 1, next) << h << " " << n << " " << i;
        // One past the band's last marked row. For {0, 33} this is 32, which is the first marked
        // row of {31, 35}.
        next = rows.firstRow + rows.rowCount - 1;
      }
      // The last band must stop at row h - 2, leaving the bottom border row unmarked.
      EXPECT_EQ(next, h - 1) << h << " " << n;
    }
  }
}

// ---- The driver ---------------------------------------------------------------------------------

// The parallel part is open to any image over 8 pixels a side; four workers.
class ParallelBandDriverTest : public EdgeTest {
 protected:
  // The base setup runs first, so the two values set here are in force when a test body starts.
  // Tests that need other limits change them afterwards.
  void SetUp() override {
    EdgeTest::SetUp();
    zor::mp::EdgePointsMinimumSide = 8;
    zor::testing::SetWorkerCount(4);
  }
};

// A band routine that notes what each band saw around the SSE2 band routine.
struct BandProbe {
  // Guards the three vectors below, since bands finish on several threads at once.
  std::mutex mutex;
  // One entry per band run, in order of completion, accumulated over all runs that share the
  // probe. The other two vectors are indexed by band and overwritten by later runs.
  std::vector<zor::ZorInt64> settings;                      // setting 1607 while a band ran
  std::vector<std::pair<std::int64_t, std::int64_t>> rows;  // per band: rows of its first and last seed
  std::vector<std::int64_t> bandCounts;
};
// ProbeBand receives only the task record and the band number, so it finds its probe through this
// global. It must point to a live probe before an extraction starts and until its last band has
// ended.
BandProbe* g_probe = nullptr;

// The setting is read before the band's work, and the work runs outside the lock so that bands can
// still overlap in time. Only the note-taking is serialized.
void ProbeBand(CEdgeBandTaskRecord& r, std::int64_t band) {
  const zor::ZorInt64 setting = zor::InquireHostControl(zor::kControlMultiProcessing);
  ExtractEdgePointsBandSse2(r, band);
  const CEdgeSeedList& list = *r.arrays.bandSeedLists[band];
  std::lock_guard lock(g_probe->mutex);
  g_probe->settings.push_back(setting);
  // Whichever band finishes first sizes both vectors for all bands, because the bands may end in
  // any order.
  if (g_probe->rows.size() < static_cast<std::size_t>(r.bandCount)) {
    g_probe->rows.resize(static_cast<std::size_t>(r.bandCount));
    g_probe->bandCounts.resize(static_cast<std::size_t>(r.bandCount));
  }
  if (list.GetSize() > 0) {
    // Seeds are pointers into the mask image. Whole division by the pitch drops the column: an
    // offset of 3 * pitch + 5 gives row 3.
    const auto rowOf = [&](const std::uint8_t* p) { return (p - r.maskPixels) / r.maskPitch; };
    // A band without seeds skips this and keeps the {0, 0} from the resize, or the rows of an
    // earlier run.
    g_probe->rows[static_cast<std::size_t>(band)] = {rowOf(list[0]), rowOf(list[list.GetSize() - 1])};
  }
  g_probe->bandCounts[static_cast<std::size_t>(band)] = r.arrays.bandCounts[band];
}

// The SSE2 minimum width is passed because ProbeBand wraps the SSE2 band routine. With these
// limits every interior pixel of a plateau image becomes a seed, so the expected counts are plain
// products.
std::int64_t RunProbed(const EdgeImages& im, CEdgeSeedList& seeds) {
  CEdgePointExtractor extractor;
  return RunEdgeBandDriver(ProbeBand, kEdgeBandMinimumWidthSse2, extractor, im.dx, im.dy, &im.magnitude, &im.angle,
                           &im.mask, seeds, 1.0, 0.0, 1, 0, 0, 1);
}

// Runs each test once per instruction set; the parameter is true for AVX2. Only that case depends
// on a processor check.
class ParallelBandInstanceTest : public ParallelBandDriverTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ParallelBandDriverTest::SetUp();
    if (GetParam()) ZKEL_SKIP_UNLESS_PROCESSOR_RUNS(CCodePath::kAvx2);
  }
  Instance instance() const { return GetParam() ? ExtractEdgePointsAvx2 : ExtractEdgePointsSse2; }
};

// Bool() yields false and then true, and the lambda turns these into readable test name suffixes.
INSTANTIATE_TEST_SUITE_P(Instances, ParallelBandInstanceTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Avx2" : "Sse2"; });

TEST_P(ParallelBandInstanceTest, OneTwoAndThreeBandsGiveTheSameOutput) {
  EdgeImages im(61, 100);
  FillRings(im, 7);

  // One band on the calling thread: the caller's list itself, grow step a sixth of the window.
  zor::testing::SetWorkerCount(1);
  CEdgeSeedList reference;
  const Output single = Capture(im, reference, RunInstance(instance(), im, reference));
  // These lower bounds keep the comparisons below meaningful: two empty outputs would be equal
  // too.
  EXPECT_GT(single.count, 200);
  EXPECT_GT(single.seeds.size(), 50u);
  // Whole division: 6100 / 6 = 1016.
  EXPECT_EQ(reference.GetGrowStep(), 61 * 100 / 6);
  EXPECT_EQ(reference.GetCapacity(), reference.GetSize());
  EXPECT_EQ(CallCount(Library::ZorMP, 223), 0u);

  zor::testing::SetWorkerCount(4);
  // A grant of one band still goes through the task library, so one submission is expected here
  // too, unlike the one-worker run above.
  for (std::int64_t bands : {1, 2, 3}) {
    zor::testing::CapPartsGranted(bands);
    zor::testing::ResetCallCounts();
    CEdgeSeedList seeds;
    // 7 differs from the 1016 of the single-band path, so a merge that took over another grow step
    // would show.
    seeds.SetGrowStep(7);
    const Output parallel = Capture(im, seeds, RunInstance(instance(), im, seeds));
    EXPECT_EQ(CallCount(Library::ZorMP, 223), 1u) << bands;
    EXPECT_TRUE(parallel == single) << bands << " bands";
    EXPECT_EQ(seeds.GetGrowStep(), 7) << bands;  // the merge keeps the caller's grow step
  }
}

// The worker count alone sets the bands: 1, 2, 4 and 15 workers (15 bands of 8 rows and more)
// give the one-thread output.
TEST_P(ParallelBandInstanceTest, OneTwoFourAndFifteenWorkersGiveTheOneThreadOutput) {
  EdgeImages im(83, 131);
  FillRings(im, 5);
  zor::testing::SetWorkerCount(1);
  CEdgeSeedList reference;
  const Output single = Capture(im, reference, RunInstance(instance(), im, reference));
  EXPECT_GT(single.count, 100);  // edges in every band
  for (const zor::ZorInt64 workers : {2, 4, 15}) {
    zor::testing::SetWorkerCount(workers);
    zor::testing::ResetCallCounts();
    CEdgeSeedList seeds;
    const Output parallel = Capture(im, seeds, RunInstance(instance(), im, seeds));
    EXPECT_EQ(CallCount(Library::ZorMP, 223), 1u) << workers;
    EXPECT_TRUE(parallel == single) << workers << " workers";
  }
}

// The bands clear the mask and angle images themselves, each over its own rows: every byte of
// both images (beyond the window too) ends as the host's fill before one band would leave it,
// whatever the images held, and one extractor gives the same output call after call.
TEST_P(ParallelBandInstanceTest, BandsClearTheWholeMaskAndAngleImages) {
  // Angle and mask wider and taller than the derivatives: the window is 61 x 100.
  EdgeImages im(61, 100, 61, 100, 70, 109);
  FillRings(im, 3);
  // Reads the full 70 x 109 buffer rather than the window, so bytes right of and below the window
  // are compared as well.
  const auto bytes = [](zor::ZorId id) {
    const Pixels<std::uint8_t> px(id);
    std::vector<std::uint8_t> all;
    for (std::int64_t y = 0; y < zor::InquireBuffer(id, zor::kBufferSizeY); ++y) {
      for (std::int64_t x = 0; x < zor::InquireBuffer(id, zor::kBufferSizeX); ++x) all.push_back(px(x, y));
    }
    return all;
  };
  const auto run = [&](CEdgePointExtractor& extractor, CEdgeSeedList& seeds) {
    // Both images are refilled before every call with non-zero values. Otherwise zeros left by the
    // previous run could hide rows that a band failed to clear.
    zor::FillBuffer(im.mask, 171.0);
    zor::FillBuffer(im.angle, 93.0);
    // The call needs its own statement: the arguments of make_tuple have no fixed order, and the
    // images could be read before the extraction ran.
    const std::int64_t count = instance()(extractor, im.dx, im.dy, &im.magnitude, &im.angle, &im.mask, seeds, 20.0,
                                          120.0, 1, 0, 0, 1);
    return std::make_tuple(count, bytes(im.mask), bytes(im.angle), im.SeedPositions(seeds));
  };

  zor::testing::SetWorkerCount(1);
  CEdgePointExtractor one;
  CEdgeSeedList reference;
  const auto single = run(one, reference);
  EXPECT_GT(std::get<0>(single), 200);
  const Pixels<std::uint8_t> mask(im.mask);
  for (std::int64_t y = 0; y < 109; ++y) {
    for (std::int64_t x = 0; x < 70; ++x) {
      // Only x from 1 to 59 and y from 1 to 98 may be marked in the 61 x 100 window. Everything
      // else must be zero, the window's border included.
      if (x >= 60 || y >= 99 || x == 0 || y == 0) {
        EXPECT_EQ(mask(x, y), 0) << x << " " << y;
      }
    }
  }

  zor::testing::SetWorkerCount(4);
  CEdgePointExtractor extractor;
  // The band count shrinks, grows and repeats on one extractor, so per-band data left from a
  // larger run would show up in a later result.
  for (std::int64_t bands : {3, 2, 3, 3, 1}) {
    zor::testing::CapPartsGranted(bands);
    CEdgeSeedList seeds;
    EXPECT_TRUE(run(extractor, seeds) == single) << bands << " bands";
  }
}

TEST_F(ParallelBandDriverTest, EachBandMarksOnlyItsOwnRows) {
  EdgeImages im(20, 100);
  FillPlateau(im);
  zor::testing::CapPartsGranted(3);
  BandProbe probe;
  g_probe = &probe;
  CEdgeSeedList seeds;
  const std::int64_t count = RunProbed(im, seeds);
  g_probe = nullptr;
  ASSERT_EQ(probe.rows.size(), 3u);
  // First and last marked rows follow from the band frames: {0, 33} marks 1 to 31, {31, 35} marks
  // 32 to 64 and {64, 36} marks 65 to 98.
  EXPECT_EQ(probe.rows[0], std::make_pair(std::int64_t{1}, std::int64_t{31}));
  EXPECT_EQ(probe.rows[1], std::make_pair(std::int64_t{32}, std::int64_t{64}));
  EXPECT_EQ(probe.rows[2], std::make_pair(std::int64_t{65}, std::int64_t{98}));
  // Each marked row holds 18 seeds, the 20 columns without the two at the border; 31 + 33 + 34
  // rows make the total of 98.
  EXPECT_EQ(probe.bandCounts, (std::vector<std::int64_t>{31 * 18, 33 * 18, 34 * 18}));
  EXPECT_EQ(count, 98 * 18);
  ASSERT_EQ(seeds.GetSize(), 98 * 18);
  // The merged list keeps the band order, so it begins in the top band and ends in the bottom one.
  EXPECT_EQ(im.SeedPosition(seeds[0]).second, 1);
  EXPECT_EQ(im.SeedPosition(seeds[seeds.GetSize() - 1]).second, 98);
  for (std::int64_t x = 0; x < 20; ++x) {  // the overlap rows hold the magnitudes of their pixels
    EXPECT_EQ(im.Magnitude(x, 31), 400);
    EXPECT_EQ(im.Magnitude(x, 32), 400);
    EXPECT_EQ(im.Magnitude(x, 65), 400);
  }
}

TEST_F(ParallelBandDriverTest, MultiProcessingSettingIsEnabledOnlyDuringTheParallelPart) {
  EdgeImages im(20, 40);
  FillPlateau(im);
  BandProbe probe;
  g_probe = &probe;

  ASSERT_TRUE(zor::SetHostControl(zor::kControlMultiProcessing, zor::kDisable));
  // Reset only after the setting was disabled above, so that the test's own call is not counted.
  zor::testing::ResetCallCounts();
  CEdgeSeedList seeds;
  RunProbed(im, seeds);
  EXPECT_EQ(zor::InquireHostControl(zor::kControlMultiProcessing), zor::kDisable);
  // Four workers give four bands, and each band adds one reading.
  ASSERT_EQ(probe.settings.size(), 4u);
  for (zor::ZorInt64 seen : probe.settings) EXPECT_EQ(seen, zor::kEnable);
  EXPECT_EQ(CallCount(1786), 2u);  // set to Z_ENABLE and back

  // Already enabled: nothing to set.
  ASSERT_TRUE(zor::SetHostControl(zor::kControlMultiProcessing, zor::kEnable));
  zor::testing::ResetCallCounts();
  RunProbed(im, seeds);
  EXPECT_EQ(CallCount(1786), 0u);
  EXPECT_EQ(zor::InquireHostControl(zor::kControlMultiProcessing), zor::kEnable);

  // No parallel candidate (the window is not wider than the minimum side): the setting is not
  // touched.
  zor::mp::EdgePointsMinimumSide = 21;
  zor::testing::ResetCallCounts();
  RunProbed(im, seeds);
  EXPECT_EQ(CallCount(1787), 1u);  // the probe's own reading, in the one band
  EXPECT_EQ(CallCount(1786), 0u);
  EXPECT_EQ(CallCount(Library::ZorMP, 223), 0u);
  g_probe = nullptr;
}

TEST_F(ParallelBandDriverTest, ConcurrentExtractionsRestoreTheSetting) {
  ASSERT_TRUE(zor::SetHostControl(zor::kControlMultiProcessing, zor::kDisable));
  BandProbe probe;
  g_probe = &probe;
  constexpr int kThreads = 4;
  constexpr int kRuns = 6;
  std::vector<std::unique_ptr<EdgeImages>> images;
  for (int t = 0; t < kThreads; ++t) {
    // Every thread gets its own images; the extractions share only the probe, the task library and
    // the host's setting.
    images.push_back(std::make_unique<EdgeImages>(24, 48));
    FillPlateau(*images.back());
  }
  std::atomic<int> wrongCounts{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while earlier threads are still
    // running.
    threads.emplace_back([&, t] {
      for (int run = 0; run < kRuns; ++run) {
        CEdgeSeedList seeds;
        // The interior of a 24 x 48 plateau, 22 columns by 46 rows, is marked completely.
        if (RunProbed(*images[t], seeds) != 46 * 22) ++wrongCounts;
      }
    });
  }
  // All threads must be joined before the probe is detached and its vectors are read without the
  // lock.
  for (std::thread& thread : threads) thread.join();
  g_probe = nullptr;
  EXPECT_EQ(wrongCounts.load(), 0);
  // Overlapping extractions must end with the value from before the first of them. One that saved
  // the temporarily enabled value and wrote it back last would leave the setting enabled.
  EXPECT_EQ(zor::InquireHostControl(zor::kControlMultiProcessing), zor::kDisable);
  // 4 threads x 6 runs x 4 bands = 96 readings, so every run was split in four even while others
  // were active.
  ASSERT_EQ(probe.settings.size(), static_cast<std::size_t>(kThreads * kRuns * 4));
  for (zor::ZorInt64 seen : probe.settings) EXPECT_EQ(seen, zor::kEnable);
}

TEST_F(ParallelBandDriverTest, WithoutTheTaskLibraryOneBandRunsOnTheCallingThread) {
  EdgeImages im(40, 60);
  FillRings(im, 3);
  zor::testing::SetWorkerCount(1);
  CEdgeSeedList referenceSeeds;
  const Output reference = Capture(im, referenceSeeds, RunInstance(ExtractEdgePointsSse2, im, referenceSeeds));

  struct Case {
    const char* name;
    void (*prepare)();
    // Expected calls of ZorMP function 223. It tells cases that never reach the submission from
    // one whose submission is refused.
    std::uint64_t submissions;
  };
  // For the 40 x 60 window, a minimum of 40 fails because the width must be greater. A minimum of
  // 31 is exceeded by both sides, but neither reaches 62.
  const Case cases[] = {
      {"one worker", [] { zor::testing::SetWorkerCount(1); }, 0},
      {"task refusal", [] { zor::testing::ForceTaskRefusal(1); }, 0},
      {"group refused", [] { zor::testing::FailNextGroupInit(); }, 0},
      {"submission refused", [] { zor::testing::FailNextSubmit(); }, 1},  // the bands run here in turn
      {"window not wider than the minimum", [] { zor::mp::EdgePointsMinimumSide = 40; }, 0},
      {"window below twice the minimum", [] { zor::mp::EdgePointsMinimumSide = 31; }, 0},
      {"no minimum side", [] { zor::mp::EdgePointsMinimumSide = 0; }, 1},
  };
  for (const Case& c : cases) {
    // Drops what the previous case forced. The defaults follow, then the case's own change, which
    // would be overwritten if it came earlier; the counters are cleared last.
    zor::testing::ResetTaskLibrary();
    zor::mp::EdgePointsMinimumSide = 8;
    zor::testing::SetWorkerCount(4);
    c.prepare();
    zor::testing::ResetCallCounts();
    CEdgeSeedList seeds;
    const Output out = Capture(im, seeds, RunInstance(ExtractEdgePointsSse2, im, seeds));
    EXPECT_TRUE(out == reference) << c.name;
    EXPECT_EQ(CallCount(Library::ZorMP, 223), c.submissions) << c.name;
  }
}

TEST_F(ParallelBandDriverTest, WindowsBelowThreePixelsReturnEmpty) {
  for (Instance instance : {ExtractEdgePointsSse2, ExtractEdgePointsAvx2}) {
    // Each side in turn is too small while the other is ample, so both limits are exercised.
    for (const auto& [w, h] : {std::pair<std::int64_t, std::int64_t>{2, 30}, {30, 2}}) {
      EdgeImages im(w, h);
      FillPlateau(im);
      zor::FillBuffer(im.mask, 7.0);
      CEdgeSeedList seeds;
      // A leftover entry makes it visible that the early return still empties the list and
      // releases its storage.
      seeds.Append(nullptr);
      EXPECT_EQ(RunInstance(instance, im, seeds), 0);
      EXPECT_EQ(seeds.GetSize(), 0);
      EXPECT_EQ(seeds.GetCapacity(), 0);
      // The early return leaves the images alone: the mask keeps its fill of 7, and no magnitude
      // of 400 is written.
      EXPECT_EQ(im.Mask(1, 1), 7);
      EXPECT_EQ(im.Magnitude(1, 1), 0);
    }
  }
}

TEST_F(EdgeTest, InstanceChoiceFollowsTheProcessorAnswers) {
  struct Case {
    zor::ZorInt64 sse2, avx2;
    std::int64_t width, height;
    CCodePath path;
  };
  // The sizes sit at the limits: width 24 takes AVX2 and 23 falls to SSE2, while height 4 or width
  // 11 leaves the scalar path. An AVX2 answer without SSE2 also ends in scalar code.
  const Case cases[] = {
      {zor::kEnable, zor::kEnable, 24, 5, CCodePath::kAvx2},
      {zor::kEnable, zor::kEnable, 23, 5, CCodePath::kSse2},
      {zor::kEnable, zor::kEnable, 24, 4, CCodePath::kScalar},
      {zor::kEnable, zor::kDisable, 64, 64, CCodePath::kSse2},
      {zor::kEnable, zor::kDisable, 11, 64, CCodePath::kScalar},
      {zor::kDisable, zor::kDisable, 64, 64, CCodePath::kScalar},
      {zor::kDisable, zor::kEnable, 12, 64, CCodePath::kScalar},
  };
  for (const Case& c : cases) {
    zor::testing::ForceSystemAnswer(zor::kSystemHasSse2, c.sse2);
    zor::testing::ForceSystemAnswer(zor::kSystemHasAvx2, c.avx2);
    std::uint8_t flags[4] = {};
    // The flags are filled again for each case, after the answers are forced, because the choice
    // reads only this array.
    FillProcessorFeatureFlags(flags, zor::kDefaultSystem);
    EXPECT_EQ(ChooseCodePath(flags, kEdgePointsGeneralFamily, c.width, c.height), c.path) << c.width << " x " << c.height;
  }
  // Forced answers outlast the loop, so they are removed before other tests ask about the
  // processor.
  zor::testing::ClearForcedSystemAnswers();
}

}  // namespace
