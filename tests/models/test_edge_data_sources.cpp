// The edge-result and edge-chain model sources.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "models/edge_chain_model_source.h"
#include "matching/edge_result_model_source.h"
#include "support/edge_results.h"
#include "support/host_fixture.h"
#include "support/images.h"
#include "zor/edges.h"
#include "zor/host.h"

namespace {

using namespace zor::edge;
using zkeltest::MakeChain;

// Every test in this group doubles as a leak check: the live buffer and object counts are noted at
// the start and must match again once the source, the chains, the result and the kept buffers have
// been released.
class EdgeResultSourceTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // The counts are read before AllocateResult, so result_ itself belongs to the balance and has
    // to be freed before TearDown compares.
    buffersAtStart_ = zor::LiveBufferCount();
    objectsAtStart_ = zor::LiveObjectCount();
    result_ = AllocateResult(zor::kDefaultSystem);
    ASSERT_NE(result_, 0);
  }
  void TearDown() override {
    // The source has to go before the counts are compared, since it may own full-size image
    // copies. It also names result_ by id, so it is dropped while that result still exists.
    source_.reset();
    chains_.Clear();
    Free(result_);
    for (zor::ZorId id : owned_) zor::FreeBuffer(id);
    EXPECT_EQ(zor::LiveBufferCount(), buffersAtStart_);
    EXPECT_EQ(zor::LiveObjectCount(), objectsAtStart_);
    HostTest::TearDown();
  }
  // Registers a buffer for release in TearDown and hands the id back, so a creating call can be
  // wrapped in place. A test must not free a kept id itself.
  zor::ZorId Keep(zor::ZorId id) {
    owned_.push_back(id);
    return id;
  }
  // Puts the contents into the result and reads it with a new source at the scale.
  void Read(const ResultContents& contents, double scale = 1.0, zor::ZorId mask = 0) {
    ASSERT_TRUE(PutResultContents(result_, contents));
    source_ = std::make_unique<CEdgeResultModelSource>(zor::kDefaultSystem);
    source_->sourceId = result_;
    source_->scale = scale;
    ASSERT_TRUE(source_->ExtractEdges());
    // Extraction alone leaves this start value in currentThreshold; BuildChains then replaces it
    // with the high threshold of the result, 22 in the first test below.
    EXPECT_EQ(source_->currentThreshold, 0x7fffffff);
    // BuildChains returns false even when it fills the list, so tests judge success by the chains
    // and not by the return value.
    EXPECT_FALSE(source_->BuildChains(chains_, mask));
  }
  CEdgeChain& Chain(std::int64_t i) { return chains_.GetAt(i); }

  long buffersAtStart_ = 0;
  long objectsAtStart_ = 0;
  zor::ZorId result_ = 0;
  std::vector<zor::ZorId> owned_;
  std::unique_ptr<CEdgeResultModelSource> source_;
  CChainList chains_;
};

// Only the middle one of three chains has two points. It was second in the result but gets
// chainIndex 0, because the survivors are numbered after the drop.
TEST_F(EdgeResultSourceTest, ChainsUnderTwoPointsAreDropped) {
  ResultContents c;
  c.lowThreshold = 11;
  c.highThreshold = 22;
  c.polarity = 1;
  c.chains = {MakeChain({1, 1}, {9}), MakeChain({1, 1, 2, 1}, {9, 8}), MakeChain({5, 5}, {1})};
  Read(c);
  ASSERT_EQ(chains_.GetCount(), 1);
  EXPECT_EQ(Chain(0).GetPointCount(), 2);
  EXPECT_EQ(Chain(0).chainIndex, 0);
  EXPECT_EQ(source_->lowThreshold, 11);
  EXPECT_EQ(source_->highThreshold, 22);
  EXPECT_EQ(source_->workingLowThreshold, 11);
  EXPECT_EQ(source_->currentThreshold, 22);
  EXPECT_EQ(source_->polarity, 1);
  EXPECT_EQ(source_->edgesFresh, 0);
}

TEST_F(EdgeResultSourceTest, HalfScaleTakesEverySecondPoint) {
  std::vector<double> points;
  std::vector<zor::ZorInt64> magnitudes;
  for (int i = 0; i < 10; ++i) {
    points.insert(points.end(), {10.0 + 2 * i, 7.0});
    // The magnitude encodes the input index, 100 for the first point up to 109 for the last, so a
    // kept point shows which input point it came from.
    magnitudes.push_back(100 + i);
  }
  ResultContents c;
  c.chains = {MakeChain(points, magnitudes)};
  Read(c, 0.5);
  ASSERT_EQ(chains_.GetCount(), 1);
  const CEdgeChain& chain = Chain(0);
  ASSERT_EQ(chain.GetPointCount(), 5);
  for (int k = 0; k < 5; ++k) {
    const double x = 10.0 + 4 * k;  // input point 2k
    // Scaling works on pixel centres, hence the half added before and taken off after. For k = 1
    // the input x is 14, which gives 14.5 * 0.5 - 0.5 = 6.75; the integer point is trunc(7.25) = 7
    // and the magnitude is 102.
    EXPECT_DOUBLE_EQ(chain.points[k].x, (x + 0.5) * 0.5 - 0.5);
    EXPECT_DOUBLE_EQ(chain.points[k].y, (7.0 + 0.5) * 0.5 - 0.5);
    EXPECT_EQ(chain.intPoints[k].x, static_cast<std::int64_t>(std::trunc(chain.points[k].x + 0.5)));
    EXPECT_EQ(chain.magnitudes[k], 100 + 2 * k);
  }
  // The arrays that run parallel to the points must shrink with them, from ten entries to five, or
  // an index would no longer mean the same point in each.
  EXPECT_EQ(chain.magnitudes.GetSize(), 5);
  EXPECT_EQ(chain.directionCodes.GetSize(), 5);
}

TEST_F(EdgeResultSourceTest, ChainsWithoutMagnitudesTakeTheirCodesFromTheGeometry) {
  ResultContents c;
  c.chains = {MakeChain({0, 5, 1, 5, 2, 5, 3, 5, 4, 5}),                    // rightward
              MakeChain({10, 10, 11, 10, 12, 10, 12, 9, 11, 9}),           // 5 points, ends 1 apart
              MakeChain({20, 20, 21, 20, 20, 21})};                        // 3 points, never closed
  Read(c);
  ASSERT_EQ(chains_.GetCount(), 3);
  for (const CEdgeChain& chain : chains_) {
    // Without input magnitudes each point gets this fixed value.
    for (std::int64_t i = 0; i < chain.GetPointCount(); ++i) EXPECT_EQ(chain.magnitudes[i], 32767);
  }
  // Only inner points are compared, as the two end points lack a neighbour on one side.
  for (std::int64_t i = 1; i + 1 < Chain(0).GetPointCount(); ++i) EXPECT_EQ(Chain(0).directionCodes[i], 64);
  EXPECT_EQ(Chain(1).closed, 1);
  // This chain ends at (20, 20) and (20, 21), nearer together than the ends of the five-point
  // chain, and still stays open. Closeness of the ends alone is therefore not enough; the number
  // of points counts too.
  EXPECT_EQ(Chain(2).closed, 0);
  EXPECT_EQ(source_->imagesValid, 0);
}

// The samples 5, -7 and 0 go through each polarity: 1 keeps the negative one as 7 and zeroes the
// 5, 0 keeps the positive one and zeroes the -7, and kPolarityAny takes both as absolute values.
// The chain magnitudes and the magnitude image must agree on this.
TEST_F(EdgeResultSourceTest, SignedMagnitudesFollowThePolarity) {
  struct Case {
    std::int64_t polarity;
    std::vector<std::uint16_t> chain;
    std::vector<std::uint16_t> image;
  };
  for (const Case& k : {Case{1, {0, 7, 0}, {0, 7, 0}}, Case{0, {5, 0, 0}, {5, 0, 0}},
                        Case{kPolarityAny, {5, 7, 0}, {5, 7, 0}}}) {
    const zor::ZorId magnitude = Keep(zkeltest::MakeImage(zor::kTypeSigned16, 3, 1));
    const std::int16_t values[3] = {5, -7, 0};
    ASSERT_TRUE(zor::PutBuffer(magnitude, values, sizeof values));
    const zor::ZorId source = Keep(zkeltest::MakeImage(zor::kTypeUnsigned8, 3, 1));
    ResultContents c;
    c.kind = kKindOrientation;
    c.polarity = k.polarity;
    c.sourceSizeX = 3;
    c.sourceSizeY = 1;
    c.magnitudeImage = magnitude;
    c.sourceImage = source;
    c.chains = {MakeChain({0, 0, 1, 0, 2, 0}, {5, -7, 0})};
    Read(c);
    ASSERT_EQ(chains_.GetCount(), 1);
    EXPECT_EQ(std::vector<std::uint16_t>(Chain(0).magnitudes.begin(), Chain(0).magnitudes.end()), k.chain)
        << "polarity " << k.polarity;
    ASSERT_NE(source_->resultMagnitudeImage, 0);
    // The image already has the full 3 x 1 size, but its signed samples have to become unsigned
    // ones, so the source holds a converted copy that it must free.
    EXPECT_EQ(source_->ownsMagnitudeImage, 1);
    EXPECT_EQ(zkeltest::ReadSamples<std::uint16_t>(source_->resultMagnitudeImage), k.image) << "polarity " << k.polarity;
    EXPECT_EQ(source_->imagesValid, 0) << "orientation results never give valid images";
  }
}

TEST_F(EdgeResultSourceTest, ImagesAtFullSizeAreUsedAndOthersCopied) {
  const zor::ZorId magnitude = Keep(zkeltest::MakeImage(zor::kTypeUnsigned16, 8, 6));
  const zor::ZorId angle = Keep(zkeltest::MakeNoise(8, 6));
  const zor::ZorId source = Keep(zkeltest::MakeImage(zor::kTypeUnsigned8, 8, 6));
  ResultContents c;
  c.sourceSizeX = 8;
  c.sourceSizeY = 6;
  c.magnitudeImage = magnitude;
  c.angleImage = angle;
  c.sourceImage = source;
  c.chains = {MakeChain({1, 1, 2, 1}, {3, 4})};
  Read(c);
  zor::ZorInt64 own[2] = {};
  // The expected ids are asked from the result rather than taken from the buffers passed in,
  // because the source is meant to borrow the images that the result holds.
  GetResult(result_, kWholeResult, kItemImages | kElementInt64, &own[0], &own[1]);
  EXPECT_EQ(source_->resultMagnitudeImage, own[0]);
  EXPECT_EQ(source_->resultAngleImage, own[1]);
  EXPECT_EQ(source_->ownsMagnitudeImage, 0);
  EXPECT_EQ(source_->imagesValid, 1);
  EXPECT_EQ(source_->sizeX, 8);
  // Counted while the source is alive: if destroying it lowered the number, it would have freed
  // images that belong to the result.
  const long buffers = zor::LiveBufferCount();
  source_.reset();
  EXPECT_EQ(zor::LiveBufferCount(), buffers) << "the result's own images stay";

  // At f = 0.5 the images are half size; the source makes full-size copies and frees them.
  const zor::ZorId half = Keep(zkeltest::MakeNoise(4, 3));
  c.imageFactor = 0.5;
  c.angleImage = half;
  c.magnitudeImage = 0;
  Read(c);
  EXPECT_EQ(source_->ownsAngleImage, 1);
  EXPECT_EQ(zor::InquireBuffer(source_->resultAngleImage, zor::kBufferSizeX), 8);
  EXPECT_EQ(zor::InquireBuffer(source_->resultAngleImage, zor::kBufferSizeY), 6);
  const std::vector<std::uint8_t> small = zkeltest::ReadSamples<std::uint8_t>(half);
  // The last full-size pixel (7, 5) must come from the last pixel of the 4 x 3 image, column 3 of
  // row 2, which is index 11.
  EXPECT_EQ(source_->GetPixel8(7, 5), small[2 * 4 + 3]);
  EXPECT_EQ(source_->GetPixel16(1, 1), 0) << "no magnitude image: 0";
  source_.reset();
  // The earlier count still applies although `half` was added since: the new contents carry no
  // magnitude image, so the result holds one buffer less.
  EXPECT_EQ(zor::LiveBufferCount(), buffers) << "the copies went with the source";
}

TEST_F(EdgeResultSourceTest, PixelsAreReadAtTheScaledPositionAndClamped) {
  const zor::ZorId angle = Keep(zkeltest::MakeNoise(16, 12));
  ResultContents c;
  c.sourceSizeX = 16;
  c.sourceSizeY = 12;
  c.angleImage = angle;
  c.sourceImage = Keep(zkeltest::MakeImage(zor::kTypeUnsigned8, 16, 12));
  c.chains = {MakeChain({1, 1, 2, 1})};
  Read(c, 0.25);
  const std::vector<std::uint8_t> a = zkeltest::ReadSamples<std::uint8_t>(angle);
  EXPECT_EQ(source_->GetPixel8(0, 0), a[2 * 16 + 2]) << "(0.5 / 0.25 - 0.5) = 1.5 rounds to 2";
  // Row 1 maps to 1.5 / 0.25 - 0.5 = 5.5 and rounds up to 6. Column 100 maps to 401.5 and is
  // clamped to 15.
  EXPECT_EQ(source_->GetPixel8(100, 1), a[6 * 16 + 15]) << "beyond the image: the last column";
  EXPECT_EQ(source_->GetPixel8(1, 100), a[11 * 16 + 6]) << "beyond the image: the last row";
  // The reported size is that of the working level, 16 * 0.25 by 12 * 0.25, while the pixels
  // themselves are read from the full-size image.
  EXPECT_EQ(source_->GetSizeX(), 4);
  EXPECT_EQ(source_->GetSizeY(), 3);
}

TEST_F(EdgeResultSourceTest, UpdateBoxClipsShiftsAndMasks) {
  ResultContents c;
  c.sourceSizeX = 40;
  c.sourceSizeY = 40;
  c.sourceImage = Keep(zkeltest::MakeImage(zor::kTypeUnsigned8, 40, 40));
  std::vector<double> row;
  for (int x = 5; x < 35; ++x) row.insert(row.end(), {double(x), 15.0});
  c.chains = {MakeChain(row), MakeChain({12, 12, 13, 12, 14, 12})};
  Read(c);
  ASSERT_EQ(chains_.GetCount(), 2);
  // A box equal to the image is tried first, to show that neither clipping nor shifting touches
  // the 30 points before the smaller box is applied to the same chains.
  source_->SetSelection(0, 0, 40, 40);
  EXPECT_TRUE(source_->UpdateBox(1.0, chains_, 0));
  EXPECT_EQ(Chain(0).GetPointCount(), 30) << "the whole image at origin 0 changes nothing";

  source_->SetSelection(10, 10, 20, 20);
  ASSERT_TRUE(source_->UpdateBox(1.0, chains_, 0));
  EXPECT_EQ(source_->sizeX, 20);
  ASSERT_EQ(chains_.GetCount(), 2);
  for (const CEdgeChain& chain : chains_) {
    for (std::int64_t i = 0; i < chain.GetPointCount(); ++i) {
      EXPECT_GE(chain.points[i].x, 0.0);
      // Points are relative to the box origin after the update, so a box 20 wide allows x up to
      // 19.
      EXPECT_LE(chain.points[i].x, 19.0);
    }
  }
  // The clipped row: box-frame x 0 .. 19 at y 5.
  const CEdgeChain& clipped = Chain(1);
  // The row was put in first but is found second, so clipping moves it behind the untouched
  // three-point chain. Of its x values 5 .. 34 the box keeps 10 .. 29, which is 20 points, and y
  // becomes 15 - 10 = 5.
  EXPECT_EQ(clipped.GetPointCount(), 20);
  EXPECT_EQ(clipped.points[0].x, 0.0);
  EXPECT_EQ(clipped.points[0].y, 5.0);
  EXPECT_EQ(clipped.intPoints[0].y, 5);
}

// Unlike clipping by the box, cutting by the mask leaves the pieces where the chain stood, ahead
// of the chains after it. Both scales must give the same three chains, since the mask is laid out
// in full-size image pixels.
TEST_F(EdgeResultSourceTest, UpdateBoxMaskCutsChainsInTheirPlace) {
  for (const double scale : {1.0, 0.5}) {
    ResultContents c;
    c.sourceSizeX = 64;
    c.sourceSizeY = 64;
    c.sourceImage = Keep(zkeltest::MakeImage(zor::kTypeUnsigned8, 64, 64));
    std::vector<double> row, other;
    for (int x = 10; x < 50; x += 1) row.insert(row.end(), {double(x), 30.0});
    for (int x = 10; x < 20; x += 1) other.insert(other.end(), {double(x), 50.0});
    c.chains = {MakeChain(row), MakeChain(other)};
    Read(c, scale);
    // The mask is 0 over full-size columns 26 .. 33 (the middle of the first chain).
    const zor::ZorId mask = Keep(zkeltest::MakeRectangleImage(64, 64, 0, 0, 64, 64, 255));
    std::vector<std::uint8_t> zeros(8 * 64, 0);
    ASSERT_TRUE(zor::WriteBufferRect(mask, 26, 0, 8, 64, zeros.data()));
    // The box spans 2 .. 61 in both directions and holds both rows whole, so every cut seen below
    // comes from the mask.
    source_->SetSelection(2, 2, 60, 60);
    ASSERT_TRUE(source_->UpdateBox(scale, chains_, mask));
    ASSERT_EQ(chains_.GetCount(), 3) << "scale " << scale;
    for (std::int64_t i = 0; i < 3; ++i) EXPECT_EQ(Chain(i).chainIndex, i);
    // Full-size column of a box-frame point: round(x / scale) + 2.
    const auto fullX = [&](const CEdgeChain& chain, std::int64_t i) {
      return std::llround(static_cast<double>(chain.intPoints[i].x) / scale) + 2;
    };
    // The first row runs over columns 10 .. 49; the zero columns split it into a piece ending
    // before 26 and one starting at 34 or later.
    EXPECT_LT(fullX(Chain(0), Chain(0).GetPointCount() - 1), 26);
    EXPECT_GE(fullX(Chain(1), 0), 34);
    EXPECT_LT(Chain(2).maxY, Chain(2).minY + 1) << "the untouched chain keeps its place, last";
    EXPECT_GT(Chain(2).minY, Chain(0).minY);
    // The row runs rightward, so the last point of the first piece has its largest x. A box kept
    // from the uncut chain would still reach to the end of the whole row.
    EXPECT_EQ(Chain(0).maxX, Chain(0).points[Chain(0).GetPointCount() - 1].x) << "boxes of the pieces are fresh";
    source_.reset();
    chains_.Clear();
  }
}

TEST_F(EdgeResultSourceTest, MaskedBuildReadsAMaskedCopyAndRestoresTheUnits) {
  const zor::ZorId image = Keep(zkeltest::MakeRectangleImage(100, 80, 30, 25, 40, 30));
  const zor::ZorId context = AllocateContext(zor::kDefaultSystem, kKindGradient);
  ASSERT_TRUE(zor::edge::Calculate(context, image, 0, 0, 0, result_, zor::kDefault));
  Free(context);
  // World units are set on purpose: BuildChains may change the units while it reads, and the
  // caller must find its own setting again afterwards.
  ASSERT_TRUE(Control(result_, kControlUnits, kUnitsWorld));
  // The model mask: 0 (masked) over the left half.
  const zor::ZorId mask = Keep(zkeltest::MakeRectangleImage(100, 80, 50, 0, 50, 80, 255));
  source_ = std::make_unique<CEdgeResultModelSource>(zor::kDefaultSystem);
  source_->sourceId = result_;
  // Reset only after the context has been freed, so the count checked below covers BuildChains
  // alone.
  zor::testing::ResetCallCounts();
  const long objects = zor::LiveObjectCount();
  source_->BuildChains(chains_, mask);
  EXPECT_EQ(InquireControl(result_, kControlUnits), static_cast<double>(kUnitsWorld));
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zoredge, 102), 1u) << "the copy is freed";
  EXPECT_EQ(zor::LiveObjectCount(), objects);
  ASSERT_GT(chains_.GetCount(), 0);
  for (const CEdgeChain& chain : chains_) {
    // The rectangle spans columns 30 .. 69 and the mask passes columns from 50 on, so only edges
    // in its right part may remain.
    for (std::int64_t i = 0; i < chain.GetPointCount(); ++i) EXPECT_GE(chain.intPoints[i].x, 50);
  }
  EXPECT_EQ(source_->sizeX, 100);
  EXPECT_EQ(source_->imagesValid, 1);
  // A copy that cannot be made gives no chains, frees everything and restores the units.
  source_ = std::make_unique<CEdgeResultModelSource>(zor::kDefaultSystem);
  source_->sourceId = result_;
  // Armed after the new source exists, so that the failure strikes inside BuildChains. The list
  // still holds the chains of the first build, which must be gone afterwards.
  zor::testing::FailNextAllocation();
  source_->BuildChains(chains_, mask);
  EXPECT_EQ(chains_.GetCount(), 0);
  EXPECT_EQ(InquireControl(result_, kControlUnits), static_cast<double>(kUnitsWorld));
  EXPECT_EQ(zor::LiveObjectCount(), objects);
}

TEST_F(EdgeResultSourceTest, SourceThatIsNoEdgeResultGivesNoChains) {
  // A leftover chain is put in so that the count of 0 proves the list was emptied and not merely
  // left alone.
  chains_.Append();
  CEdgeResultModelSource source(zor::kDefaultSystem);
  const zor::ZorId image = Keep(zkeltest::MakeImage(zor::kTypeUnsigned8, 8, 8));
  source.sourceId = image;
  zor::testing::ResetCallCounts();
  EXPECT_FALSE(source.BuildChains(chains_, 0));
  EXPECT_EQ(chains_.GetCount(), 0);
  // With a plain image as its source, none of these library entry points may be reached.
  for (int ordinal : {104, 108, 171, 167}) EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zoredge, ordinal), 0u);
  source.scale = 0.5;
  source.bridgeGaps = 0;
  source.SetSelection(1, 2, 3, 4);
  // A clone takes over settings such as scale and bridgeGaps but not the source id or the
  // selection, so its user has to set those anew.
  const std::unique_ptr<CModelSource> clone = source.Clone();
  auto* copy = dynamic_cast<CEdgeResultModelSource*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->scale, 0.5);
  EXPECT_EQ(copy->bridgeGaps, 0);
  EXPECT_EQ(copy->sourceId, 0);
  EXPECT_EQ(copy->boxWidth, 0);
  EXPECT_EQ(copy->polarity, 0x11000000);
}

// ---- The edge-chain source -------------------------------------------------------------------------

class EdgeChainSourceTest : public zkeltest::HostTest {
 protected:
  // Point i lies at (2 + i, 3) with code 10 + i, so a position or code identifies its index. The
  // source gets only the addresses of the arrays, which is why a test can resize one later and the
  // next read sees it.
  void Store(std::vector<std::int64_t> labels) {
    labels_.SetSize(0);
    xs_.SetSize(0);
    ys_.SetSize(0);
    codes_.SetSize(0);
    for (std::size_t i = 0; i < labels.size(); ++i) {
      labels_.Append(labels[i]);
      xs_.Append(2.0 + static_cast<double>(i));
      ys_.Append(3.0);
      codes_.Append(static_cast<std::uint8_t>(10 + i));
    }
    source_.storedLabels = &labels_;
    source_.storedX = &xs_;
    source_.storedY = &ys_;
    source_.storedCodes = &codes_;
  }
  std::vector<std::int64_t> Counts() {
    std::vector<std::int64_t> counts;
    for (const CEdgeChain& chain : chains_) counts.push_back(chain.GetPointCount());
    return counts;
  }
  // The arrays are declared before source_ and so are destroyed after it, which keeps the
  // addresses it holds valid for its whole life.
  CGrowArray<std::int64_t> labels_;
  CGrowArray<double> xs_, ys_;
  CGrowArray<std::uint8_t> codes_;
  CEdgeChainModelSource source_{zor::kDefaultSystem};
  CChainList chains_;
};

TEST_F(EdgeChainSourceTest, RunsOfLabelsBecomeChains) {
  EXPECT_EQ(source_.lowThreshold, 32766);
  EXPECT_FALSE(source_.BuildChains(chains_, 0)) << "no stored points";
  EXPECT_EQ(chains_.GetCount(), 0);
  Store({1, 1, 1, 2, 2});
  EXPECT_FALSE(source_.BuildChains(chains_, 0));
  EXPECT_EQ(Counts(), (std::vector<std::int64_t>{3, 2}));
  const CEdgeChain& second = chains_.GetAt(1);
  EXPECT_EQ(second.chainIndex, 1);
  // Index 3 opens the second run, so its x is 2 + 3 = 5; the run's second point has index 4 and
  // code 14.
  EXPECT_EQ(second.points[0].x, 5.0);
  EXPECT_EQ(second.directionCodes[1], 14);
  EXPECT_EQ(second.magnitudes[0], 32767);

  // A mask that is 0 under the second point (x 3, y 3) cuts the first run there.
  const zor::ZorId mask = zkeltest::MakeRectangleImage(16, 8, 0, 0, 16, 8, 255);
  const std::uint8_t zero = 0;
  ASSERT_TRUE(zor::WriteBufferRect(mask, 3, 3, 1, 1, &zero));
  source_.ReadChains(chains_, mask);
  // The masked point is lost and ends its run, leaving one point on either side. This source keeps
  // chains of a single point, unlike the edge-result source.
  EXPECT_EQ(Counts(), (std::vector<std::int64_t>{1, 1, 2}));

  // At scale 0.5 the points move to the working level, rounded half away from zero.
  source_.scale = 0.5;
  source_.ReadChains(chains_, 0);
  EXPECT_DOUBLE_EQ(chains_.GetAt(0).points[1].x, (3.0 + 0.5) * 0.5 - 0.5);
  EXPECT_EQ(chains_.GetAt(0).intPoints[1].x, 1) << "1.25 rounds to 1";
  EXPECT_EQ(chains_.GetAt(0).intPoints[2].x, 2) << "1.75 rounds to 2";
  zor::FreeBuffer(mask);
}

TEST_F(EdgeChainSourceTest, UnequalArraysAreReadToTheShortest) {
  Store({1, 1, 1, 2, 2});
  ys_.SetSize(4);
  source_.ReadChains(chains_, 0);
  // With four y values only the labels 1, 1, 1, 2 are read. Cutting the codes to two then leaves
  // just the first two points.
  EXPECT_EQ(Counts(), (std::vector<std::int64_t>{3, 1}));
  codes_.SetSize(2);
  source_.ReadChains(chains_, 0);
  EXPECT_EQ(Counts(), (std::vector<std::int64_t>{2}));
  // A point outside the mask counts as masked.
  const zor::ZorId mask = zkeltest::MakeRectangleImage(3, 8, 0, 0, 3, 8, 255);
  source_.ReadChains(chains_, mask);
  EXPECT_EQ(Counts(), (std::vector<std::int64_t>{1})) << "x 3 lies outside the 3-pixel mask";
  zor::FreeBuffer(mask);
}

TEST_F(EdgeChainSourceTest, SourceBuffersOfDifferentSizesAreRefused) {
  const zor::ZorId magnitude = zkeltest::MakeImage(zor::kTypeUnsigned16, 8, 6);
  const zor::ZorId angle = zkeltest::MakeImage(zor::kTypeUnsigned8, 8, 7);
  // The heights 6 and 7 differ, so neither pixel pointer is set, yet the thresholds are still
  // taken over. A single buffer has nothing to disagree with and supplies the size by itself.
  source_.SetSourceBuffers(magnitude, angle, 5, 9);
  EXPECT_EQ(source_.lowThreshold, 5);
  EXPECT_EQ(source_.highThreshold, 9);
  EXPECT_EQ(source_.pixels16, nullptr);
  EXPECT_EQ(source_.pixels8, nullptr);
  source_.SetSourceBuffers(magnitude, 0, 5, 9);
  EXPECT_NE(source_.pixels16, nullptr);
  EXPECT_EQ(source_.sizeY, 6);
  source_.SetSourceBuffers(0, angle, 5, 9);
  EXPECT_NE(source_.pixels8, nullptr);
  EXPECT_EQ(source_.sizeY, 7);
  Store({1, 1});
  source_.scale = 0.25;
  const std::unique_ptr<CModelSource> clone = source_.Clone();
  auto* copy = dynamic_cast<CEdgeChainModelSource*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->scale, 0.25);
  EXPECT_EQ(copy->storedLabels, nullptr);
  EXPECT_EQ(copy->pixels16, nullptr);
  zor::FreeBuffer(magnitude);
  zor::FreeBuffer(angle);
}

}  // namespace
