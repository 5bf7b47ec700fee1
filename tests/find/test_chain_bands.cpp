// The per-chain stages of a target's preparation run in bands of chains on the task library (the
// chains' codes and magnitudes, their boxes) and the chain matcher registers its segments in
// bands of segments and of grid rows: every chain (points, codes, magnitudes, box, length, index)
// and every matcher cell (its segments in order) is the same at 1, 2, 4 and 15 workers, on
// photographs and drawn pictures, with the measured grain and with a grain small enough that
// every scene goes in bands.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "edges/chains/chain_bands.h"
#include "edges/chains/edge_chain.h"
#include "matching/chain_matcher.h"
#include "matching/edge_set_prepare.h"
#include "matching/edge_segment.h"
#include "settings/search_settings.h"
#include "support/find_scene.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/imaging.h"
#include "zor/tasks.h"
#include "zor/testing.h"

namespace {

using zkeltest::FindScene;

// The band grain is set through a free function and outlives a single test, as does the worker
// count, so a test that changes them would otherwise pass its values on to the next one. Tests
// that need either value set it themselves and leave the restoring to TearDown.
class ChainBandsTest : public zkeltest::HostTest {
 protected:
  void TearDown() override {
    // Zero selects the measured grain again. Both resets come before the base fixture's own
    // teardown.
    SetChainBandGrain(0);
    zor::testing::ResetTaskLibrary();
    HostTest::TearDown();
  }
};

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// Everything a preparation leaves in the chains and the matcher, as numbers.
struct CPrepared {
  // One flat stream for all chains. Every chain writes its array sizes before the contents, so two
  // streams can only match when the chain boundaries match too.
  std::vector<std::uint64_t> chains;
  std::vector<std::int64_t> cells;
  std::int64_t segments = 0;
};

// Each call builds a fresh edge set and copies out plain numbers, because the set, with its chains
// and its matcher, is gone when the function returns. Nothing in the result points into it.
CPrepared PrepareTarget(CGeoSearchSettings& settings, zor::ZorId image) {
  CPrepared out;
  CTargetEdgeSet set;
  set.Bind(&settings, nullptr, nullptr);
  EXPECT_EQ(set.Prepare(image, true), 0);
  for (const CEdgeChain* chain : set.allChains) {
    const std::int64_t n = chain->GetPointCount();
    std::vector<std::uint64_t>& c = out.chains;
    c.push_back(static_cast<std::uint64_t>(chain->chainIndex));
    c.push_back(static_cast<std::uint64_t>(n));
    // The sizes of the arrays are recorded apart from the point count, so an array left empty or
    // short in one run shows up as a difference.
    c.push_back(static_cast<std::uint64_t>(chain->intPoints.GetSize()));
    c.push_back(static_cast<std::uint64_t>(chain->directionCodes.GetSize()));
    c.push_back(static_cast<std::uint64_t>(chain->magnitudes.GetSize()));
    c.push_back(chain->closed);
    for (const double v : {chain->minX, chain->minY, chain->maxX, chain->maxY, chain->boxDiagonal, chain->length}) {
      c.push_back(Bits(v));
    }
    for (std::int64_t i = 0; i < n; ++i) {
      c.push_back(Bits(chain->points[i].x));
      c.push_back(Bits(chain->points[i].y));
    }
    for (const CChainIntPoint& p : chain->intPoints) {
      c.push_back(static_cast<std::uint64_t>(p.x));
      c.push_back(static_cast<std::uint64_t>(p.y));
    }
    for (const std::uint8_t code : chain->directionCodes) c.push_back(code);
    for (const std::uint16_t m : chain->magnitudes) c.push_back(m);
  }
  // Without a feature list the count is 0, which the caller's lower bound on segments then reports
  // for the larger pictures.
  out.segments = set.featureList.Get() != nullptr ? set.featureList->GetCount() : 0;
  const CChainMatcher* matcher = set.chainMatcher.get();
  EXPECT_NE(matcher, nullptr);
  // The expectation above does not stop the function, and a fatal assertion cannot be used where a
  // value is returned, so the null case leaves here with the cells empty.
  if (matcher == nullptr) return out;
  // The grid's shape goes first, so that equal cell contents laid out in another number of rows or
  // columns still differ.
  out.cells.push_back(matcher->GetRows());
  out.cells.push_back(matcher->GetColumns());
  out.cells.push_back(matcher->GetCellSize());
  for (std::int64_t r = 0; r < matcher->GetRows(); ++r) {
    for (std::int64_t col = 0; col < matcher->GetColumns(); ++col) {
      const CSegmentCell& cell = matcher->Cell(r, col);
      // The count separates one cell from the next, and the segments follow in stored order, so a
      // cell with the same segments in another order is a mismatch.
      out.cells.push_back(cell.count);
      for (std::uint32_t k = 0; k < cell.count; ++k) {
        // A segment by its index and its place on its chain (the pointer differs from run to run).
        out.cells.push_back(cell.segments[k]->index);
        out.cells.push_back(cell.segments[k]->chain->chainIndex);
        out.cells.push_back(cell.segments[k]->start);
      }
    }
  }
  return out;
}

// An 8-bit picture of blocks of pseudo-random grey levels (edges everywhere, chains of every length).
zor::ZorId BlockPicture(std::int64_t width, std::int64_t height, std::int64_t block, std::uint32_t seed) {
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(width * height));
  // The extra column covers a partial block at the right edge: 700 / 16 is 43, and x = 699 falls
  // in block 43, so 44 columns are needed. With an exact division, such as 300 / 5, the last
  // column is simply not read. Rows work the same way.
  const std::int64_t columns = width / block + 1;
  std::vector<std::uint8_t> levels(static_cast<std::size_t>(columns * (height / block + 1)));
  for (std::uint8_t& l : levels) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same picture in every run. The
    // grey level is taken from the top byte because the low bits of such a generator repeat after
    // short periods.
    seed = seed * 1664525u + 1013904223u;
    l = static_cast<std::uint8_t>(seed >> 24);
  }
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      samples[static_cast<std::size_t>(y * width + x)] = levels[static_cast<std::size_t>((y / block) * columns + x / block)];
    }
  }
  const zor::ZorId image =
      zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, zor::kAttributeImage);
  EXPECT_TRUE(zor::PutBuffer(image, samples.data(), samples.size()));
  return image;
}

// Returns 0 when the file cannot be loaded, after freeing the buffer it had allocated; otherwise
// the caller owns the image and frees it.
zor::ZorId Photograph(const char* file, std::int64_t width, std::int64_t height) {
  const zor::ZorId image =
      zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, zor::kAttributeImage);
  if (!zor::LoadImageInto(std::string("/usr/share/doc/opencv-doc/examples/data/") + file, image)) {
    zor::FreeBuffer(image);
    return 0;
  }
  return image;
}

TEST_F(ChainBandsTest, PreparedChainsAndMatcherCellsDoNotDependOnTheWorkerCount) {
  FindScene scene;
  struct CPicture {
    const char* name;
    zor::ZorId image;
    bool many;  // enough segments for the matcher's bands at the measured grain
  };
  std::vector<CPicture> pictures = {
      {"scene", scene.targetImage, false},
      {"blocks 16", BlockPicture(700, 500, 16, 1u), true},
      {"blocks 5", BlockPicture(300, 260, 5, 2u), true},
  };
  const zor::ZorId graf = Photograph("graf1.png", 800, 640);
  const zor::ZorId box = Photograph("box_in_scene.png", 512, 384);
  ASSERT_NE(graf, 0) << "the opencv-doc photographs are missing";
  ASSERT_NE(box, 0) << "the opencv-doc photographs are missing";
  pictures.push_back({"graf1", graf, true});
  pictures.push_back({"box_in_scene", box, true});
  for (const CPicture& p : pictures) {
    // Five pictures, two aspects and two grains give 20 serial references, each compared with
    // three banded preparations.
    for (const double aspect : {1.0, 2.0}) {
      // 0: the measured grain; 1: a band a chain and point, so that small scenes go in bands too.
      for (const std::int64_t grain : {0, 1}) {
        scene.settings.SetAspectRatio(aspect);
        SetChainBandGrain(grain);
        // The reference is prepared at one worker with the same aspect and grain as the runs
        // below, so the worker count is the only thing that changes between them.
        zor::testing::SetWorkerCount(1);
        const CPrepared serial = PrepareTarget(scene.settings, p.image);
        // Guards against two empty results comparing equal. This counts recorded numbers, not
        // chains: even a chain without points adds 12.
        ASSERT_GT(serial.chains.size(), 100u) << p.name;
        if (p.many) {
          EXPECT_GE(serial.segments, 768) << p.name;
        }
        for (const std::int64_t workers : {2, 4, 15}) {
          zor::testing::SetWorkerCount(workers);
          const CPrepared banded = PrepareTarget(scene.settings, p.image);
          // Called only when an expectation fails, since the streamed message is not evaluated
          // otherwise.
          const auto where = [&] {
            return std::string(p.name) + ", aspect " + std::to_string(aspect) + ", grain " + std::to_string(grain) +
                   ", " + std::to_string(workers) + " workers";
          };
          EXPECT_EQ(banded.segments, serial.segments) << where();
          // Compared as a bool so that a mismatch reports the label instead of printing the long
          // vectors.
          EXPECT_TRUE(banded.chains == serial.chains) << where();
          EXPECT_TRUE(banded.cells == serial.cells) << where();
        }
      }
    }
  }
  for (const CPicture& p : pictures) {
    // The scene's own target image is not freed here; only the pictures made in this test are.
    if (p.image != scene.targetImage) zor::FreeBuffer(p.image);
  }
}

// Chains of the given point counts (integer points only, as the raster sources give them).
struct CChainSet {
  std::vector<CEdgeChain> chains;
  std::vector<CEdgeChain*> pointers;
  // The pointers refer to elements of this object's own vector, which gets its full size here and
  // must not grow afterwards. A copy of the set would still point at the chains of the original.
  explicit CChainSet(const std::vector<std::int64_t>& sizes) : chains(sizes.size()) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      chains[i].intPoints.SetSize(sizes[i]);
      pointers.push_back(&chains[i]);
    }
  }
};

TEST_F(ChainBandsTest, BandsCoverEveryChainOnceInOrderAndBalanceThePoints) {
  const std::vector<std::vector<std::int64_t>> cases = {
      {5000, 3, 3, 3, 3, 3, 3, 3},         // one long chain first
      {3, 3, 3, 3, 3, 3, 3, 5000},         // last
      {3, 3, 3, 5000, 3, 3, 3, 3},         // in the middle
      {0, 0, 0, 0, 0, 0},                  // no points: the chains themselves weigh
      {1},                                 // one chain, more bands than chains
      {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500, 1600},
  };
  for (const std::vector<std::int64_t>& sizes : cases) {
    CChainSet set(sizes);
    const std::int64_t n = static_cast<std::int64_t>(sizes.size());
    std::int64_t total = 0;
    std::int64_t largest = 0;
    for (const CEdgeChain* c : set.pointers) {
      total += ChainBandWork(*c);
      // A chain is never split between bands, so the 5000-point chain puts its band far above an
      // even share. The limit below therefore depends on the largest chain as well as on the
      // average.
      largest = std::max(largest, ChainBandWork(*c));
    }
    for (const std::int64_t bands : {1, 2, 3, 4, 7, 15, 64}) {
      // Band b runs from its own start up to the start of band b + 1, so these two ends together
      // with the contiguity check in the loop prove that no chain is left out or taken twice. With
      // 64 bands over a few chains many bands are empty, which first == last allows.
      EXPECT_EQ(ChainBandStart(set.pointers.data(), n, total, bands, 0), 0);
      EXPECT_EQ(ChainBandStart(set.pointers.data(), n, total, bands, bands), n);
      std::int64_t before = 0;
      for (std::int64_t b = 0; b < bands; ++b) {
        const std::int64_t first = ChainBandStart(set.pointers.data(), n, total, bands, b);
        const std::int64_t last = ChainBandStart(set.pointers.data(), n, total, bands, b + 1);
        EXPECT_EQ(first, before) << "band " << b << " of " << bands;
        EXPECT_LE(first, last);
        std::int64_t work = 0;
        for (std::int64_t i = first; i < last; ++i) work += ChainBandWork(*set.pointers[i]);
        // A band holds its share, overshot by less than one chain.
        EXPECT_LE(work, total / bands + 1 + 2 * largest) << "band " << b << " of " << bands;
        before = last;
      }
    }
  }
}

TEST_F(ChainBandsTest, EachChainIsVisitedOnceWithItsPositionAtEveryWorkerCount) {
  std::vector<std::int64_t> sizes;
  // Sizes run through 0 to 100 in a scattered order, with empty chains at 0, 101 and 202. Chain
  // 150 gets 96 + 20000 = 20096 points, so one chain outweighs all the others together.
  for (std::int64_t i = 0; i < 300; ++i) sizes.push_back((i * 37) % 101 + (i == 150 ? 20000 : 0));
  CChainSet set(sizes);
  const std::int64_t n = static_cast<std::int64_t>(sizes.size());
  for (const std::int64_t grain : {0, 1, 50, 1000}) {
    SetChainBandGrain(grain);
    for (const std::int64_t workers : {1, 2, 4, 15}) {
      zor::testing::SetWorkerCount(workers);
      std::vector<std::int64_t> seen(static_cast<std::size_t>(n), -1);
      std::vector<std::int64_t> visits(static_cast<std::size_t>(n), 0);
      // The callback may run on several workers at once. It needs no lock because each call writes
      // only the elements at its own position.
      ForEachChainInBands(set.pointers.data(), n, [&](CEdgeChain& chain, std::int64_t i) {
        // The position is worked out from the chain's address, independently of the index passed
        // in, so a chain handed over with the wrong index is caught.
        seen[static_cast<std::size_t>(i)] = &chain - set.chains.data();
        ++visits[static_cast<std::size_t>(i)];
      });
      for (std::int64_t i = 0; i < n; ++i) {
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i) << grain << " " << workers;
        EXPECT_EQ(visits[static_cast<std::size_t>(i)], 1) << grain << " " << workers;
      }
    }
  }
}

TEST_F(ChainBandsTest, AnExceptionOfABandReachesTheCaller) {
  CChainSet set(std::vector<std::int64_t>(64, 100));
  SetChainBandGrain(1);
  for (const std::int64_t workers : {1, 4, 15}) {
    zor::testing::SetWorkerCount(workers);
    EXPECT_THROW(ForEachChainInBands(set.pointers.data(), 64,
                                     [](CEdgeChain&, std::int64_t i) {
                                       // A single chain in the middle throws, and the same
                                       // exception type has to reach the caller whether the chains
                                       // ran on one worker or many.
                                       if (i == 40) throw std::runtime_error("chain 40");
                                     }),
                 std::runtime_error)
        << workers;
  }
}

TEST_F(ChainBandsTest, TheGrainDecidesTheBandsWanted) {
  struct Case {
    std::int64_t grain;
    std::int64_t work;
    std::int64_t bands;
  };
  // The wanted count is the work divided by the grain, rounded down, with anything below 2 turned
  // into 0: 199 / 100 gives 1 and so 0, 1099 / 100 gives 10. The last case runs into the upper
  // limit.
  const Case cases[] = {
      {100, 199, 0},  // below two bands: the calling thread
      {100, 200, 2},
      {100, 1099, 10},
      {1, 1000000, kMaxChainBands},
  };
  for (const Case& c : cases) {
    SetChainBandGrain(c.grain);
    EXPECT_EQ(ChainBandsWanted(c.work), c.bands) << c.grain << " " << c.work;
  }
  // The setter returns the grain that was in force before, here the 1 of the last case above, so a
  // case appended to the table changes this value.
  EXPECT_EQ(SetChainBandGrain(0), 1);
  // The second call returns the measured grain itself and not the 0 that selected it. One unit of
  // work short of two grains then still asks for no bands.
  const std::int64_t measured = SetChainBandGrain(0);
  EXPECT_GT(measured, 1);
  EXPECT_EQ(ChainBandsWanted(2 * measured - 1), 0);
}

}  // namespace
