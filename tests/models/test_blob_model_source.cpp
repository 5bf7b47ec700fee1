// The blob model source: binarization and cleaning, the blob contours, the chains of their runs,
// the mask, and the release of every host object.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "matching/edge_set.h"
#include "matching/blob_model_source.h"
#include "support/images.h"
#include "zor/blobs.h"
#include "zor/buffers.h"
#include "zor/objects.h"
#include "zor/testing.h"

namespace {

using zor::ZorId;
using zor::ZorInt64;
using zor::testing::Library;

// Puts scenes of bright squares on black through CBlobModelSource in its two steps: ExtractEdges
// fills the arrays of points and chain indices of each blob, and BuildChains turns them into a
// chain list, under a mask if one is given. A build uses up the fresh edges, so an extraction has
// to come before another build. The fixture holds the registered images and the current extractor,
// and compares the host's object and buffer counts at teardown. One test fills the arrays by hand
// to drive the second step alone.
struct Square {
  ZorInt64 x, y, side;
};

// An 8-bit image of 200 squares on 0.
ZorId Scene(ZorInt64 width, ZorInt64 height, const std::vector<Square>& squares) {
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(width * height), 0);
  for (const Square& s : squares) {
    // The squares are not clipped, so each must lie wholly inside the image or the index runs past
    // the row or the vector.
    for (ZorInt64 y = s.y; y < s.y + s.side; ++y)
      for (ZorInt64 x = s.x; x < s.x + s.side; ++x) samples[static_cast<std::size_t>(y * width + x)] = 200;
  }
  const ZorId image = zkeltest::MakeImage(zor::kTypeUnsigned8, width, height);
  EXPECT_TRUE(zor::PutBuffer(image, samples.data(), samples.size()));
  return image;
}

// The counts are taken once the host is set up and compared before it is torn down, so they cover
// just what the test and its extractor allocate. The extractor is destroyed before the images, and
// all of it before the comparison; an image that a test makes without Source must be added to the
// list by hand.
class BlobModelSourceTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    objectsAtStart = zor::LiveObjectCount();
    buffersAtStart = zor::LiveBufferCount();
  }
  void TearDown() override {
    source.reset();
    for (const ZorId image : images) zor::FreeBuffer(image);
    EXPECT_EQ(zor::LiveBufferCount(), buffersAtStart) << "host buffers left behind";
    EXPECT_EQ(zor::LiveObjectCount(), objectsAtStart) << "host objects left behind";
    HostTest::TearDown();
  }
  // Registers the image for release at teardown and replaces the current extractor, which destroys
  // the one before it: a reference from an earlier call must not be used after the next. Passing
  // an image that is already in the list would free it twice.
  CBlobModelSource& Source(ZorId image, double scale = 1.0, double threshold = 0.0) {
    images.push_back(image);
    source = std::make_unique<CBlobModelSource>(zor::kDefaultSystem);
    source->sourceId = image;
    source->scale = scale;
    source->SetThreshold(threshold);
    return *source;
  }

  long objectsAtStart = 0;
  long buffersAtStart = 0;
  std::vector<ZorId> images;
  std::unique_ptr<CBlobModelSource> source;
};

TEST_F(BlobModelSourceTest, ThresholdChoosesTheCleaningPasses) {
  // A 20 x 20 square survives four passes, a 5 x 5 square one but not three, a speck none.
  const struct {
    // The limit itself counts: 59.9 makes no cleaning call and keeps even the single pixel, 60.0
    // makes one and loses it. At 95.0 the 5 x 5 square goes too, yet the count of calls stays at
    // one, so the number of passes is not seen in the calls.
    double threshold;
    std::uint64_t calls;
    std::int64_t blobs;
  } cases[] = {{59.9, 0, 3}, {60.0, 1, 2}, {95.0, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.threshold);
    zor::testing::ResetCallCounts();
    CBlobModelSource& blob = Source(Scene(100, 100, {{10, 10, 20}, {60, 60, 5}, {85, 85, 1}}), 1.0, c.threshold);
    ASSERT_TRUE(blob.ExtractEdges());
    EXPECT_EQ(zor::testing::CallCount(Library::Zorim, 126), c.calls);
    EXPECT_EQ(zor::testing::CallCount(Library::Zorim, 105), c.calls);
    EXPECT_EQ(blob.blobChainIndices.GetSize(), c.blobs);
    // The scene has only the values 0 and 200, so the exact threshold is left open: any value from
    // 0 to 199 parts the two when pixels above it are the object.
    EXPECT_GE(blob.highThreshold, 0);
    EXPECT_LT(blob.highThreshold, 200);
    EXPECT_EQ(blob.currentThreshold, blob.highThreshold);
    EXPECT_EQ(blob.lowThreshold, 0);
    EXPECT_EQ(blob.thresholdStep, 0);
    // The host's result and feature list are already released when the extraction returns; the
    // points live on in the extractor's own arrays.
    EXPECT_EQ(blob.blobResult, 0);
    EXPECT_EQ(blob.blobFeatureList, 0);
    EXPECT_EQ(blob.edgesFresh, 1);
  }
}

TEST_F(BlobModelSourceTest, RunsOfChainIndicesGiveChains) {
  // A run of n equal indices gives a chain of its first n - 1 points, and a run of three or fewer
  // gives none. In the last case positions 0 to 3 give 3 points, the run of two at 4 and 5 is
  // dropped, and positions 6 to 10 give 4 points from position 6.
  const struct {
    const char* name;
    std::vector<std::int64_t> indices;
    std::vector<std::int64_t> chainSizes;
    std::vector<std::int64_t> chainStarts;  // the position of each chain's first point
  } cases[] = {{"run of 3", {0, 0, 0}, {}, {}},
               {"run of 4", {0, 0, 0, 0}, {3}, {0}},
               {"runs of 5 and 4", {0, 0, 0, 0, 0, 1, 1, 1, 1}, {4, 3}, {0, 5}},
               {"short run between", {0, 0, 0, 0, 1, 1, 2, 2, 2, 2, 2}, {3, 4}, {0, 6}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CBlobModelSource blob(zor::kDefaultSystem);
    blob.blobChainIndices.SetSize(1);
    blob.blobPointsX.SetSize(1);
    blob.blobPointsY.SetSize(1);
    for (std::size_t k = 0; k < c.indices.size(); ++k) {
      blob.blobChainIndices[0].Append(c.indices[k]);
      // Position k becomes the point (10 + k, 20 - k), so the coordinates of a chain's first point
      // tell where in the run it was taken: a start of 6 is seen as (16, 14).
      blob.blobPointsX[0].Append(10 + static_cast<std::int64_t>(k));
      blob.blobPointsY[0].Append(20 - static_cast<std::int64_t>(k));
    }
    CChainList chains;
    EXPECT_EQ(blob.BuildChains(chains, 0), !c.chainSizes.empty());
    ASSERT_EQ(chains.GetCount(), static_cast<std::int64_t>(c.chainSizes.size()));
    std::int64_t i = 0;
    for (const CEdgeChain& chain : chains) {
      ASSERT_EQ(chain.intPoints.GetSize(), c.chainSizes[static_cast<std::size_t>(i)]);
      ASSERT_EQ(chain.points.GetSize(), chain.intPoints.GetSize());
      const std::int64_t first = c.chainStarts[static_cast<std::size_t>(i)];
      EXPECT_EQ(chain.intPoints[0].x, 10 + first);
      EXPECT_EQ(chain.intPoints[0].y, 20 - first);
      EXPECT_EQ(chain.points[0].x, 10.0 + static_cast<double>(first));
      EXPECT_EQ(chain.intPoints[chain.intPoints.GetSize() - 1].x, 10 + first + chain.intPoints.GetSize() - 1);
      // Chains are numbered by their place in the list, not by the index of their run: run 2 of
      // the last case becomes chain 1, as run 1 gave none.
      EXPECT_EQ(chain.chainIndex, i);
      ++i;
    }
    EXPECT_EQ(blob.edgesFresh, 0);
  }
}

TEST_F(BlobModelSourceTest, SquareGivesItsBorderChainAtEachScale) {
  // The side of 20 pixels covers 40 to 59 and has 4 * 20 - 4 = 76 border pixels. At half scale it
  // covers 20 to 29, with 4 * 10 - 4 = 36, and the chain is in scaled coordinates.
  const struct {
    double scale;
    std::int64_t low, high, points;
  } cases[] = {{1.0, 40, 59, 76}, {0.5, 20, 29, 36}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    CBlobModelSource& blob = Source(Scene(100, 100, {{40, 40, 20}}), c.scale, 0.0);
    ASSERT_TRUE(blob.ExtractEdges());
    CChainList chains;
    ASSERT_TRUE(blob.BuildChains(chains, 0));
    ASSERT_EQ(chains.GetCount(), 1);
    const CEdgeChain& chain = *chains.begin();
    EXPECT_EQ(chain.chainIndex, 0);
    ASSERT_EQ(chain.intPoints.GetSize(), c.points);
    EXPECT_EQ(chain.intPoints[0].x, c.low);
    EXPECT_EQ(chain.intPoints[0].y, c.low);
    EXPECT_EQ(chain.intPoints[1].x, c.low + 1);  // clockwise: along the top first
    for (std::int64_t i = 0; i < c.points; ++i) {
      const CChainIntPoint& p = chain.intPoints[i];
      EXPECT_TRUE(p.x == c.low || p.x == c.high || p.y == c.low || p.y == c.high) << i;
      EXPECT_EQ(chain.magnitudes[i], 255);
      EXPECT_EQ(chain.directionCodes[i], 0);
      EXPECT_EQ(chain.points[i].x, static_cast<double>(p.x));
    }
    // The edge image is marked on the border only: the corner holds 255, and the pixel one step
    // inside it diagonally holds 0.
    EXPECT_EQ(blob.GetPixel16(c.low, c.low), 255);
    EXPECT_EQ(blob.GetPixel16(c.low + 1, c.low + 1), 0);
  }
}

TEST_F(BlobModelSourceTest, NeighbourhoodModeChoosesTheConnectivity) {
  for (const std::uint8_t mode : {0, 1}) {
    // The squares cover 5 to 14 and 15 to 24 on both axes, so they touch only at the corner
    // between (14, 14) and (15, 15). Mode 0 joins them across the diagonal into one blob, mode 1
    // keeps two.
    CBlobModelSource& blob = Source(Scene(60, 60, {{5, 5, 10}, {15, 15, 10}}));
    blob.neighbourhoodMode = mode;
    ASSERT_TRUE(blob.ExtractEdges());
    EXPECT_EQ(blob.blobChainIndices.GetSize(), mode == 0 ? 1 : 2);
  }
}

TEST_F(BlobModelSourceTest, MaskDropsPointsAndTheRestIsNumbered) {
  // Zero over the left half of the first square (x < 20); the second square lies wholly inside.
  const auto maskBytes = [](ZorInt64 x, ZorInt64) -> std::uint8_t { return x < 20 ? 0 : 255; };
  const ZorId topLevel = zkeltest::MakeImage(zor::kTypeUnsigned8, 100, 100);
  const ZorId parent = zkeltest::MakeImage(zor::kTypeUnsigned8, 130, 120);
  // The child starts at (20, 10) of a larger parent, so a mask read from the parent's origin or
  // with the wrong row length would drop other points than the top-level mask with the same
  // content.
  const ZorId child = zor::AllocateRegionChild(parent, 20, 10, 100, 100);
  for (ZorInt64 y = 0; y < 100; ++y) {
    std::vector<std::uint8_t> row(100);
    for (ZorInt64 x = 0; x < 100; ++x) row[static_cast<std::size_t>(x)] = maskBytes(x, y);
    ASSERT_TRUE(zor::WriteBufferRect(topLevel, 0, y, 100, 1, row.data()));
    ASSERT_TRUE(zor::WriteBufferRect(child, 0, y, 100, 1, row.data()));
  }
  // Teardown frees in list order, so the child stands before its parent.
  images.insert(images.end(), {child, parent, topLevel});
  const struct {
    const char* name;
    ZorId mask;
    double scale;
    // The first square covers 10 to 29, of which columns 20 to 29 remain: 10 points on top, 10 at
    // the bottom and 18 between them on the right, 38 in all. At half scale columns 10 to 14
    // remain, 5 + 5 + 8 = 18. An unknown identifier masks nothing, so all 76 stay.
    std::int64_t firstPoints;
  } cases[] = {{"top-level mask", topLevel, 1.0, 38},
               {"child mask", child, 1.0, 38},
               {"half scale", topLevel, 0.5, 18},
               {"unknown identifier", 987654321, 1.0, 76}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zor::testing::ResetCallCounts();
    CBlobModelSource& blob = Source(Scene(100, 100, {{10, 10, 20}, {60, 60, 20}}), c.scale);
    ASSERT_TRUE(blob.ExtractEdges());
    CChainList chains;
    ASSERT_TRUE(blob.BuildChains(chains, c.mask));
    ASSERT_EQ(chains.GetCount(), 2);
    std::int64_t i = 0;
    for (const CEdgeChain& chain : chains) {
      EXPECT_EQ(chain.chainIndex, i);
      for (const CChainIntPoint& p : chain.intPoints) {
        if (c.mask != 987654321) {
          // Takes the point back to full-scale pixel centres: at half scale x = 10 gives 10.5 /
          // 0.5 - 0.5 = 20.5 and passes, while x = 9 gives 18.5, under the mask's zero half.
          EXPECT_GE((static_cast<double>(p.x) + 0.5) / c.scale - 0.5, 19.5);
        }
      }
      if (i == 0) {
        EXPECT_EQ(chain.intPoints.GetSize(), c.firstPoints);
      }
      ++i;
    }
    EXPECT_EQ(zor::testing::CallCount(126), c.mask == topLevel ? 1u : 0u);
    EXPECT_EQ(blob.maskCopyOwned, 0);
    EXPECT_TRUE(blob.maskCopy.IsEmpty());
  }
}

TEST_F(BlobModelSourceTest, BlackImageEndsWithEmptyStatus) {
  const ZorId black = Scene(100, 100, {});
  CBlobModelSource& blob = Source(black);
  // An image without blobs is no failure of the extraction: it succeeds with empty arrays and a
  // cleared edge image, and only the build reports that there is no chain.
  ASSERT_TRUE(blob.ExtractEdges());
  EXPECT_EQ(blob.blobChainIndices.GetSize(), 0);
  EXPECT_EQ(blob.blobPointsX.GetSize(), 0);
  for (std::int64_t y = 0; y < blob.sizeY; ++y)
    for (std::int64_t x = 0; x < blob.sizeX; ++x) ASSERT_EQ(blob.GetPixel16(x, y), 0);
  CChainList chains;
  EXPECT_FALSE(blob.BuildChains(chains, 0));
  EXPECT_TRUE(chains.IsEmpty());
  source.reset();

  for (const bool withSquare : {false, true}) {
    const ZorId image = withSquare ? Scene(100, 100, {{40, 40, 20}}) : black;
    // The black image was registered by Source above; adding it again would free it twice.
    if (withSquare) images.push_back(image);
    CEdgeSet set;
    auto* extractor = new CBlobModelSource(zor::kDefaultSystem);
    extractor->sourceId = image;
    set.chainSource.Reset(extractor);
    // The edge set tells the two outcomes apart by status: 3 when no chain came out, 0 when there
    // are chains.
    EXPECT_EQ(set.ExtractChains(0), withSquare ? 0 : 3);
  }
}

TEST_F(BlobModelSourceTest, SecondBuildWithoutExtractionKeepsTheList) {
  CBlobModelSource& blob = Source(Scene(100, 100, {{40, 40, 20}, {5, 5, 10}}));
  ASSERT_TRUE(blob.ExtractEdges());
  CChainList chains;
  ASSERT_TRUE(blob.BuildChains(chains, 0));
  ASSERT_EQ(chains.GetCount(), 2);
  const CChainList::Record* first = chains.GetFirst();
  // The first build cleared the fresh mark, so this one returns false and leaves the list alone.
  // The unchanged address of the first record shows that the list was not emptied and filled again
  // with equal chains.
  EXPECT_FALSE(blob.BuildChains(chains, 0));
  EXPECT_EQ(chains.GetCount(), 2);
  EXPECT_EQ(chains.GetFirst(), first);
  // A new extraction gives fresh edges again.
  ASSERT_TRUE(blob.ExtractEdges());
  // The count stays at 2 and does not grow to 4: a build on fresh edges replaces the chains in the
  // list.
  EXPECT_TRUE(blob.BuildChains(chains, 0));
  EXPECT_EQ(chains.GetCount(), 2);
}

TEST_F(BlobModelSourceTest, RefusedHostObjectLeavesNothing) {
  const ZorId scene = Scene(100, 100, {{40, 40, 20}});
  images.push_back(scene);
  for (const double scale : {1.0, 0.5}) {
    // Refuse each host allocation in turn (at scale 1 the first is the binary image) until the
    // extraction gets through.
    bool done = false;
    ZorInt64 refusals = 0;
    // Each round lets one more allocation through before the refusal, so the failure moves along
    // the extraction step by step. The limit of 40 ends the loop if the extraction never succeeds.
    for (ZorInt64 successes = 0; successes < 40 && !done; ++successes) {
      SCOPED_TRACE(successes);
      auto blob = std::make_unique<CBlobModelSource>(zor::kDefaultSystem);
      blob->sourceId = scene;
      blob->scale = scale;
      // Counted after the extractor is made and compared both before and after its destruction, so
      // a failed extraction has to release its objects itself and not leave them to the
      // destructor.
      const long objects = zor::LiveObjectCount();
      zor::testing::FailAllocationAfter(successes);
      done = blob->ExtractEdges();
      // Disarmed before the checks, so that a refusal not yet used up cannot hit a later
      // allocation.
      zor::testing::FailAllocationAfter(-1);
      if (done) break;
      ++refusals;
      EXPECT_EQ(blob->blobChainIndices.GetSize(), 0);
      EXPECT_EQ(blob->blobResult, 0);
      EXPECT_EQ(blob->blobFeatureList, 0);
      EXPECT_EQ(zor::LiveObjectCount(), objects);
      blob.reset();
      EXPECT_EQ(zor::LiveObjectCount(), objects);
    }
    EXPECT_TRUE(done);
    // Without a lower limit the test would pass when no allocation was refused and the first round
    // simply succeeded.
    EXPECT_GE(refusals, 5);
  }
}

TEST_F(BlobModelSourceTest, FreeBlobObjectsReleasesResultThenList) {
  CBlobModelSource& blob = Source(Scene(10, 10, {}));
  blob.FreeBlobObjects();
  EXPECT_EQ(zor::testing::CallCount(Library::Zorblob, 105), 0u);
  zor::testing::StartFreeLog();
  blob.blobFeatureList = zor::blob::AllocateFeatureList(zor::kDefaultSystem);
  blob.blobResult = zor::blob::AllocateResult(zor::kDefaultSystem, zor::kDefault, zor::kDefault);
  // The list is allocated first but expected last in the log, so the order comes from
  // FreeBlobObjects and not from the order of allocation.
  const std::vector<ZorId> expected{blob.blobResult, blob.blobFeatureList};
  blob.FreeBlobObjects();
  EXPECT_EQ(zor::testing::TakeFreeLog(), expected);
  EXPECT_EQ(blob.blobResult, 0);
  EXPECT_EQ(blob.blobFeatureList, 0);
  // The destructor frees what is still held.
  blob.blobFeatureList = zor::blob::AllocateFeatureList(zor::kDefaultSystem);
}

}  // namespace
