// Model sources: processor flags, clones, the default and synthetic sources, the raster work
// buffers, the chain annotation and the release of every host buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "foundation/exceptions.h"
#include "matching/blob_model_source.h"
#include "matching/image_model_source.h"
#include "matching/model_source.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/settings.h"
#include "zor/testing.h"

namespace {

using zor::ZorId;

// A raster source whose pipeline does nothing, to reach the work buffers.
class CTestRasterSource final : public CRasterModelSource {
 public:
  using CRasterModelSource::CRasterModelSource;
  // The raster tests call the Alloc, Free and FinishChains methods themselves, so what these three
  // overrides answer is not checked by a test here.
  std::unique_ptr<CModelSource> Clone() const override { return nullptr; }
  bool ExtractEdges() override { return true; }
  bool BuildChains(CChainList&, ZorId) override { return false; }
};

// A synthetic source that records what Generate was given and answers as told.
class CRecordingSource final : public CSyntheticModelSource {
 public:
  using CSyntheticModelSource::CSyntheticModelSource;
  std::unique_ptr<CModelSource> Clone() const override { return nullptr; }
  bool ExtractEdges() override { return true; }
  // Stores the arguments before answering, so a test can compare them with what it handed to
  // BuildChains or Rebuild. The list is kept by address only, so the pointer is good just as long
  // as the caller's list lives.
  bool Generate(CChainList& chains, ZorId mask) override {
    list = &chains;
    maskId = mask;
    ++calls;
    return answer;
  }
  CChainList* list = nullptr;
  ZorId maskId = 0;
  int calls = 0;
  bool answer = false;
};

// Compares the number of live host buffers before and after each test. Images made by Ramp count
// as well, so a test that calls Ramp has to call FreeOwned before it ends; TearDown does not do
// that for it.
class ModelSourceTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Taken after the base set-up, so buffers which that step may make belong to the baseline and
    // not to the test.
    m_buffersAtStart = zor::LiveBufferCount();
  }
  void TearDown() override {
    // Forced answers are dropped here so that they do not reach the next test. The buffer count is
    // then read before the base tear-down, while the host is still as the test left it.
    zor::testing::ClearForcedSystemAnswers();
    EXPECT_EQ(zor::LiveBufferCount(), m_buffersAtStart) << "host buffers left behind";
    HostTest::TearDown();
  }
  // An 8-bit image of the size with v = x (the ramp), freed at the end of the test.
  ZorId Ramp(std::int64_t width, std::int64_t height) {
    const ZorId id = zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, zor::kAttributeImage);
    // The samples are packed without padding between rows, so pixel (x, y) is at y * width + x
    // whatever pitch the host buffer has.
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(width * height));
    // The cast keeps the low eight bits, so the ramp would start again at 0 from column 256. The
    // widths used here, 101 and 40, stay below that and keep v = x exact.
    for (std::int64_t y = 0; y < height; ++y)
      for (std::int64_t x = 0; x < width; ++x) samples[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(x);
    EXPECT_TRUE(zor::PutBuffer(id, samples.data(), samples.size()));
    // Recorded even when the PutBuffer check fails, because that check does not end the function
    // and the buffer still has to be freed.
    m_owned.push_back(id);
    return id;
  }
  // Call this after the sources that read the images are destroyed, which is why the tests keep
  // those in an inner block. The list is emptied so that a second call frees nothing twice.
  void FreeOwned() {
    for (const ZorId id : m_owned) zor::FreeBuffer(id);
    m_owned.clear();
  }
  static std::int64_t Item(ZorId id, zor::ZorInt64 item) { return zor::InquireBuffer(id, item); }

  long m_buffersAtStart = 0;
  std::vector<ZorId> m_owned;
};

TEST_F(ModelSourceTest, ProcessorFlagsFollowTheHostForRasterSourcesOnly) {
  // The answers are forced before a source is constructed, since the flags are read straight after
  // construction. Their order in the array is SSE3, SSE4.1, SSE2, AVX2, so enable, disable,
  // default, enable gives 1, 0, 0, 1: a default answer counts as off.
  zor::testing::ForceSystemAnswer(zor::kSystemHasSse3, zor::kEnable);
  zor::testing::ForceSystemAnswer(zor::kSystemHasSse41, zor::kDisable);
  zor::testing::ForceSystemAnswer(zor::kSystemHasSse2, zor::kDefault);
  zor::testing::ForceSystemAnswer(zor::kSystemHasAvx2, zor::kEnable);
  const CTestRasterSource raster(zor::kDefaultSystem);
  EXPECT_EQ(std::vector<int>(raster.processorFlags, raster.processorFlags + 4), (std::vector<int>{1, 0, 0, 1}));
  const CBlobModelSource blob(zor::kDefaultSystem);
  EXPECT_EQ(std::vector<int>(blob.processorFlags, blob.processorFlags + 4), (std::vector<int>{1, 0, 0, 1}));
  // The same forced answers are still in place, so the four zeros show that this kind of source
  // does not take its flags from the host.
  const CRecordingSource synthetic(zor::kDefaultSystem);
  EXPECT_EQ(std::vector<int>(synthetic.processorFlags, synthetic.processorFlags + 4), (std::vector<int>{0, 0, 0, 0}));
  const CDefaultModelSource template_(zor::kDefaultSystem);
  EXPECT_EQ(std::vector<int>(template_.processorFlags, template_.processorFlags + 4), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(ModelSourceTest, ConstructionValues) {
  const CTestRasterSource raster(zor::kDefaultSystem);
  EXPECT_EQ(raster.systemId, zor::kDefaultSystem);
  EXPECT_EQ(raster.sourceId, 0);
  EXPECT_EQ(raster.edgesFresh, 1);
  EXPECT_EQ(raster.bridgeGaps, 1);
  EXPECT_EQ(raster.neighbourhoodMode, 0);
  EXPECT_EQ(raster.scale, 1.0);
  EXPECT_EQ(raster.imagesValid, 1);
  EXPECT_EQ(raster.edgePoints.GetGrowMultiplier(), 2);
  EXPECT_EQ(raster.seedList.GetGrowMultiplier(), 2);
  // No images: the pixel reads answer 0.
  EXPECT_EQ(raster.GetPixel16(3, 4), 0);
  EXPECT_EQ(raster.GetPixel8(3, 4), 0);

  const CRecordingSource synthetic(zor::kDefaultSystem);
  EXPECT_EQ(synthetic.lowThreshold, 32766);

  // The second argument comes back as keepWorkBuffers below. The threshold settings and
  // smoothnessY start at -1, the same value a clone or SetSmoothness puts back later.
  const CImageModelSource image(zor::kDefaultSystem, 1);
  EXPECT_EQ(image.thresholdMode, 2);
  EXPECT_EQ(image.highThresholdCap, -1);
  EXPECT_EQ(image.lowThresholdSetting, -1);
  EXPECT_EQ(image.highThresholdSetting, -1);
  EXPECT_EQ(image.pixelBits, 8);
  EXPECT_EQ(image.filterMode, 0x40000);
  EXPECT_EQ(image.kernelSize, 444);
  EXPECT_EQ(image.smoothness, 50.0);
  EXPECT_EQ(image.smoothnessY, -1.0);
  EXPECT_EQ(image.borderMode, -9999);
  EXPECT_EQ(image.keepWorkBuffers, 1);
}

TEST_F(ModelSourceTest, ClonesCopyTheirSettingsOnly) {
  CBlobModelSource blob(zor::kDefaultSystem);
  blob.SetThreshold(50.0);
  blob.scale = 0.25;
  blob.thresholdMode = 3;
  blob.bridgeGaps = 0;
  blob.neighbourhoodMode = 1;
  // stepX and sourceId get values other than 0 only to show that a blob clone starts again from 0
  // for both.
  blob.stepX = 7;
  blob.sourceId = 99;
  const std::unique_ptr<CModelSource> copy = blob.Clone();
  // The pointer is borrowed from copy, which goes on owning the clone. The checked cast also
  // proves that Clone made the same class as the original.
  auto* blobCopy = dynamic_cast<CBlobModelSource*>(copy.get());
  ASSERT_NE(blobCopy, nullptr);
  EXPECT_EQ(blobCopy->GetThreshold(), 50.0);
  EXPECT_EQ(blobCopy->scale, 0.25);
  EXPECT_EQ(blobCopy->thresholdMode, 3);
  EXPECT_EQ(blobCopy->bridgeGaps, 0);
  EXPECT_EQ(blobCopy->neighbourhoodMode, 1);
  EXPECT_EQ(blobCopy->stepX, 0);
  EXPECT_EQ(blobCopy->sourceId, 0);
  EXPECT_EQ(blobCopy->workImage, 0);
  EXPECT_EQ(blobCopy->magnitudeImage, 0);
  // An empty pool and zero buffer ids mean the clone shares no buffer with the original, so
  // destroying both cannot free one buffer twice.
  EXPECT_TRUE(blobCopy->bufferPool.pooledBuffers.IsEmpty());

  // Built with 0 for keepWorkBuffers, while the clone is expected to hold 1: that setting is not
  // copied.
  CImageModelSource image(zor::kDefaultSystem, 0);
  image.SetSmoothness(70.0);
  // Must follow SetSmoothness, which puts smoothnessY back to -1 as the end of this test shows. In
  // the other order the 30 would be lost before the clone is made.
  image.smoothnessY = 30.0;
  image.stepX = 1;
  image.stepY = 2;
  image.filterMode = 0x400000;
  image.kernelSize = 9;
  image.pixelBits = 16;
  image.borderMode = 0x1000060;
  image.borderValue = 128.0;
  // Set to 40 so that the -1 expected in the clone shows the threshold being reset, not merely
  // left at its initial value. In contrast to the blob clone, stepX and stepY are carried over
  // here.
  image.lowThresholdSetting = 40;
  image.scale = 0.5;
  const std::unique_ptr<CModelSource> imageCopy = image.Clone();
  auto* c = dynamic_cast<CImageModelSource*>(imageCopy.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->smoothness, 70.0);
  EXPECT_EQ(c->smoothnessY, 30.0);
  EXPECT_EQ(c->stepX, 1);
  EXPECT_EQ(c->stepY, 2);
  EXPECT_EQ(c->filterMode, 0x400000);
  EXPECT_EQ(c->kernelSize, 9);
  EXPECT_EQ(c->pixelBits, 16);
  EXPECT_EQ(c->borderMode, 0x1000060);
  EXPECT_EQ(c->borderValue, 128.0);
  EXPECT_EQ(c->lowThresholdSetting, -1);
  EXPECT_EQ(c->scale, 0.5);
  EXPECT_EQ(c->keepWorkBuffers, 1);
  c->SetSmoothness(20.0);
  EXPECT_EQ(c->smoothnessY, -1.0);
}

TEST_F(ModelSourceTest, DefaultAndSyntheticSources) {
  CDefaultModelSource template_(zor::kDefaultSystem);
  CChainList chains;
  // Clone may answer null, so a caller that holds only a CModelSource has to test the result
  // before using it.
  EXPECT_EQ(template_.Clone(), nullptr);
  EXPECT_FALSE(template_.ExtractEdges());
  EXPECT_FALSE(template_.BuildChains(chains, 0));
  EXPECT_FALSE(template_.Rebuild(chains, 0));

  template_.scale = 0.5;
  template_.thresholdMode = 4;
  template_.neighbourhoodMode = 1;
  template_.bridgeGaps = 0;
  CRecordingSource synthetic(zor::kDefaultSystem);
  // The settings pass between two different classes here, so the copy rests on the members both
  // have in common.
  synthetic.CopySettingsFrom(template_);
  EXPECT_EQ(synthetic.scale, 0.5);
  EXPECT_EQ(synthetic.thresholdMode, 4);
  EXPECT_EQ(synthetic.neighbourhoodMode, 1);
  EXPECT_EQ(synthetic.bridgeGaps, 0);

  // BuildChains and Rebuild both end in Generate with the same list and mask, and return its
  // answer unchanged. The masks 77 and 78 differ so that the second check cannot pass on the value
  // left by the first call. Two answers times two calls give the count of 4 below.
  for (const bool answer : {true, false}) {
    synthetic.answer = answer;
    EXPECT_EQ(synthetic.BuildChains(chains, 77), answer);
    EXPECT_EQ(synthetic.list, &chains);
    EXPECT_EQ(synthetic.maskId, 77);
    EXPECT_EQ(synthetic.Rebuild(chains, 78), answer);
    EXPECT_EQ(synthetic.maskId, 78);
  }
  EXPECT_EQ(synthetic.calls, 4);
}

TEST_F(ModelSourceTest, BlobPipelineWithoutSourceImageMakesNothing) {
  CBlobModelSource blob(zor::kDefaultSystem);
  CChainList chains;
  // Counted once the source and the list exist, so a difference afterwards could come only from
  // the two extraction calls.
  const long objects = zor::LiveObjectCount();
  EXPECT_FALSE(blob.ExtractEdges());
  EXPECT_FALSE(blob.ExtractEdgesAgain());
  EXPECT_EQ(zor::LiveObjectCount(), objects);
  EXPECT_EQ(blob.blobChainIndices.GetSize(), 0);
}

TEST_F(ModelSourceTest, WorkImageAtScaleOneIsTheSourceItself) {
  const ZorId source = Ramp(101, 60);
  {
    CTestRasterSource raster(zor::kDefaultSystem);
    raster.sourceId = source;
    // Counted after Ramp, so the source image is in the baseline. At scale 1 workImage is the
    // source's own id and no buffer is made, so FreeWorkImage may only forget the id; freeing it
    // would destroy the caller's image.
    const long live = zor::LiveBufferCount();
    ASSERT_TRUE(raster.AllocWorkImage());
    EXPECT_EQ(zor::LiveBufferCount(), live);
    EXPECT_EQ(raster.workImage, source);
    EXPECT_EQ(raster.workImageParent, 0);
    EXPECT_EQ(raster.sizeX, 101);
    EXPECT_EQ(raster.sizeY, 60);
    // The working width is padded while the height stays as it is: 112 is 7 x 16, the next
    // multiple of 16 above 101.
    EXPECT_EQ(raster.workSizeX, 112);
    EXPECT_EQ(raster.workSizeY, 60);
    raster.FreeWorkImage();
    EXPECT_EQ(raster.workImage, 0);
    EXPECT_EQ(zor::LiveBufferCount(), live);
    EXPECT_EQ(Item(source, zor::kBufferSizeX), 101);  // still alive
  }
  FreeOwned();
}

TEST_F(ModelSourceTest, WorkImageAtHalfScaleIsTheResizedSource) {
  const ZorId source = Ramp(101, 60);
  {
    CTestRasterSource raster(zor::kDefaultSystem);
    raster.sourceId = source;
    raster.scale = 0.5;
    ASSERT_TRUE(raster.AllocWorkImage());
    // Half of 101 is 50.5 and the fraction is dropped. The working width is then 64, the next
    // multiple of 16 above 50, and the height stays 30.
    EXPECT_EQ(raster.sizeX, 50);
    EXPECT_EQ(raster.sizeY, 30);
    EXPECT_EQ(raster.workSizeX, 64);
    EXPECT_EQ(raster.workSizeY, 30);
    // Unlike at scale 1 there is a real buffer behind the work image: a parent of the padded width
    // 64, with workImage as a 50 x 30 child of it.
    ASSERT_NE(raster.workImageParent, 0);
    EXPECT_EQ(Item(raster.workImageParent, zor::kBufferSizeX), 64);
    EXPECT_EQ(Item(raster.workImage, zor::kBufferSizeX), 50);
    EXPECT_EQ(Item(raster.workImage, zor::kBufferSizeY), 30);
    EXPECT_EQ(Item(raster.workImage, zor::kBufferParent), raster.workImageParent);
    // v = x becomes about 2 x + 0.5: the slope per pixel doubles.
    const auto* pixels = reinterpret_cast<const std::uint8_t*>(Item(raster.workImage, zor::kBufferHostAddress));
    // Rows are stepped by the pitch the host reports, since the child lies in a wider parent and
    // its rows do not follow each other every 50 bytes.
    const std::int64_t pitch = Item(raster.workImage, zor::kBufferPitch);
    for (std::int64_t y = 0; y < 30; y += 7) {
      // Target column x covers source columns 2x and 2x + 1, whose mean is 2x + 0.5; column 10
      // covers 20 and 21 and should read about 20.5. The tolerance of 1 leaves room for rounding
      // and for the resize filter.
      for (std::int64_t x = 0; x < 50; ++x) EXPECT_NEAR(pixels[y * pitch + x], 2.0 * x + 0.5, 1.0) << x << ", " << y;
    }
    // Freed through the destructor.
  }
  FreeOwned();
}

TEST_F(ModelSourceTest, EdgeWorkBufferAndTheMagnitudeAndAnglePairs) {
  const ZorId source = Ramp(101, 60);
  {
    CTestRasterSource raster(zor::kDefaultSystem);
    raster.sourceId = source;
    raster.scale = 0.5;
    ASSERT_TRUE(raster.AllocWorkImage());
    // Needs the sizes that AllocWorkImage stored, so the order of the calls matters; with sizes of
    // 0 this call and AllocMagnitudeBuffer both answer false.
    ASSERT_TRUE(raster.AllocEdgeWorkBuffer());
    EXPECT_TRUE(raster.bufferPool.IsPooled(raster.edgeWorkBuffer));
    EXPECT_EQ(Item(raster.edgeWorkBuffer, zor::kBufferSizeX), 64);
    EXPECT_EQ(Item(raster.edgeWorkChild, zor::kBufferSizeX), 50);
    EXPECT_EQ(Item(raster.edgeWorkChild, zor::kBufferSizeY), 30);

    ASSERT_TRUE(raster.AllocMagnitudeBuffer());
    ASSERT_TRUE(raster.AllocAngleBuffer());
    EXPECT_TRUE(raster.bufferPool.IsPooled(raster.magnitudeImage));
    EXPECT_TRUE(raster.bufferPool.IsPooled(raster.angleImage));
    EXPECT_EQ(Item(raster.magnitudeImage, zor::kBufferType), zor::kTypeUnsigned16);
    // The owner is asked of the host through the child and is not assumed to be magnitudeImage,
    // since a pooled buffer may itself lie over another one.
    EXPECT_EQ(raster.magnitudeOwner, Item(raster.magnitudeChild, zor::kBufferMemoryOwner));
    EXPECT_EQ(raster.angleOwner, Item(raster.angleChild, zor::kBufferMemoryOwner));
    EXPECT_EQ(reinterpret_cast<std::int64_t>(raster.pixels16), Item(raster.magnitudeChild, zor::kBufferHostAddress));
    EXPECT_EQ(reinterpret_cast<std::int64_t>(raster.pixels8), Item(raster.angleChild, zor::kBufferHostAddress));
    // The pitch counts pixels and not bytes: it is used below as an index step on a 16-bit
    // pointer.
    EXPECT_EQ(raster.pitch16, Item(raster.magnitudeChild, zor::kBufferPitch));
    EXPECT_EQ(raster.pitch8, Item(raster.angleChild, zor::kBufferPitch));
    // The pixel reads go through those addresses.
    raster.pixels16[3 * raster.pitch16 + 5] = 1234;
    // Row 3, column 5 in both planes. GetPixel16 and GetPixel8 take x first, so the matching call
    // is (5, 3).
    raster.pixels8[3 * raster.pitch8 + 5] = 77;
    EXPECT_EQ(raster.GetPixel16(5, 3), 1234);
    EXPECT_EQ(raster.GetPixel8(5, 3), 77);

    // Has to clear the address and the pitch along with the ids, because GetPixel16 answers 0 only
    // when there is no address; a stale one would make it read freed memory.
    raster.FreeMagnitudeBuffer();
    EXPECT_EQ(raster.magnitudeImage, 0);
    EXPECT_EQ(raster.magnitudeChild, 0);
    EXPECT_EQ(raster.pixels16, nullptr);
    EXPECT_EQ(raster.pitch16, 0);
    EXPECT_EQ(raster.GetPixel16(5, 3), 0);
    raster.FreeEdgeWorkBuffer();
    EXPECT_EQ(raster.edgeWorkBuffer, 0);
    EXPECT_EQ(raster.edgeWorkChild, 0);
    // The angle pair and the work image go with the destructor.
  }
  FreeOwned();
}

TEST_F(ModelSourceTest, ASourceThatIsNotAnImageAllocatesNothing) {
  CTestRasterSource raster(zor::kDefaultSystem);
  raster.sourceId = 12345;
  const long live = zor::LiveBufferCount();
  // True here does not mean that the source exists: at scale 1 the id is taken over as it stands
  // and the inquired sizes are 0. The allocations that need a size then refuse.
  EXPECT_TRUE(raster.AllocWorkImage());  // scale 1: sizes 0
  EXPECT_EQ(raster.workSizeX, 0);
  EXPECT_FALSE(raster.AllocEdgeWorkBuffer());
  EXPECT_FALSE(raster.AllocMagnitudeBuffer());
  // At any scale other than 1 a buffer has to be made, so the zero sizes now make AllocWorkImage
  // itself fail.
  raster.scale = 0.5;
  EXPECT_FALSE(raster.AllocWorkImage());
  raster.scale = std::nan("");
  EXPECT_FALSE(raster.AllocWorkImage());
  EXPECT_EQ(zor::LiveBufferCount(), live);
}

TEST_F(ModelSourceTest, FinishChainsReadsCodesAndMagnitudesAtTheIntegerPoints) {
  const ZorId source = Ramp(40, 20);
  {
    CTestRasterSource raster(zor::kDefaultSystem);
    raster.sourceId = source;
    ASSERT_TRUE(raster.AllocWorkImage());
    ASSERT_TRUE(raster.AllocMagnitudeBuffer());
    ASSERT_TRUE(raster.AllocAngleBuffer());
    for (std::int64_t y = 0; y < 20; ++y) {
      for (std::int64_t x = 0; x < 40; ++x) {
        // Each pixel tells its own position: the largest magnitude is 19039 at (39, 19) and fits
        // 16 bits, and the largest code there is 190 + 39 = 229 and fits 8 bits. No value wraps,
        // so a read at the wrong place shows up.
        raster.pixels16[y * raster.pitch16 + x] = static_cast<std::uint16_t>(1000 * y + x);
        raster.pixels8[y * raster.pitch8 + x] = static_cast<std::uint8_t>(10 * y + x);
      }
    }
    CChainList chains;
    // An empty list has to stay empty and must not fail.
    raster.FinishChains(chains);
    EXPECT_EQ(chains.GetCount(), 0);

    // The runs have different lengths, one of them a single point, and include both extreme
    // corners of the 40 x 20 image, so swapped axes or a wrong end index would be noticed.
    const std::vector<std::vector<CChainIntPoint>> points = {{{1, 2}, {2, 2}}, {{5, 5}}, {{39, 19}, {38, 18}, {0, 0}}};
    for (const auto& run : points) {
      CEdgeChain& chain = chains.Append();
      for (const CChainIntPoint& p : run) {
        chain.intPoints.Append(p);
        chain.points.Append({static_cast<double>(p.x), static_cast<double>(p.y)});
      }
    }
    raster.FinishChains(chains);
    std::int64_t index = 0;
    for (const CEdgeChain& chain : chains) {
      EXPECT_EQ(chain.chainIndex, index);
      const auto& run = points[static_cast<std::size_t>(index)];
      // The sizes are asserted before the loop indexes the arrays, one code and one magnitude for
      // each integer point. For (2, 2) the expected pair is 22 and 2002.
      ASSERT_EQ(chain.directionCodes.GetSize(), static_cast<std::int64_t>(run.size()));
      ASSERT_EQ(chain.magnitudes.GetSize(), static_cast<std::int64_t>(run.size()));
      for (std::size_t i = 0; i < run.size(); ++i) {
        EXPECT_EQ(chain.directionCodes[static_cast<std::int64_t>(i)], static_cast<std::uint8_t>(10 * run[i].y + run[i].x));
        EXPECT_EQ(chain.magnitudes[static_cast<std::int64_t>(i)], 1000 * run[i].y + run[i].x);
      }
      ++index;
    }
  }
  FreeOwned();
}

TEST_F(ModelSourceTest, ChainNumbering) {
  CChainList chains;
  EXPECT_EQ(CModelSource::AppendNumberedChain(chains).chainIndex, 0);
  EXPECT_EQ(CModelSource::AppendNumberedChain(chains).chainIndex, 1);
  // Breaks the numbering on purpose: NumberChains has to overwrite the 9 with the chain's position
  // in the list.
  chains.GetAt(0).chainIndex = 9;
  CModelSource::NumberChains(chains);
  EXPECT_EQ(chains.GetAt(0).chainIndex, 0);
  EXPECT_EQ(chains.GetAt(1).chainIndex, 1);
}

TEST_F(ModelSourceTest, DestructorsFreeEveryHostBufferOnce) {
  const ZorId source = Ramp(101, 60);
  ASSERT_TRUE(zor::testing::SetBufferLayout(16, 8, 64));  // pooled buffers over parents and tall buffers
  // Reset after Ramp and compared before FreeOwned, so neither the making nor the freeing of the
  // source image enters the counts.
  zor::testing::ResetCallCounts();
  const long live = zor::LiveBufferCount();
  {
    CImageModelSource image(zor::kDefaultSystem, 1);
    image.sourceId = source;
    image.scale = 0.5;
    ASSERT_TRUE(image.AllocWorkImage());
    ASSERT_TRUE(image.AllocEdgeWorkBuffer());
    ASSERT_TRUE(image.AllocMagnitudeBuffer());
    ASSERT_TRUE(image.AllocAngleBuffer());
    // At scale 1 this work image is the source itself, while the image source above owns a resized
    // one. The destructors must tell the two apart: freeing the borrowed source would lower the
    // live count and raise the number of frees above the number made.
    CBlobModelSource blob(zor::kDefaultSystem);
    blob.sourceId = source;
    ASSERT_TRUE(blob.AllocWorkImage());
    ASSERT_TRUE(blob.AllocEdgeWorkBuffer());
    ASSERT_TRUE(blob.AllocMagnitudeBuffer());
    ASSERT_TRUE(blob.AllocAngleBuffer());
    EXPECT_GT(zor::LiveBufferCount(), live);
  }
  EXPECT_EQ(zor::LiveBufferCount(), live);
  using zor::testing::CallCount;
  const std::uint64_t made = CallCount(109) + CallCount(112) + CallCount(938);
  EXPECT_EQ(CallCount(123), made);  // every buffer made is freed, none twice
  FreeOwned();
}

}  // namespace
