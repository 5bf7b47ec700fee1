// The blob-analysis library and the binary image operations: labelling, contour tracing, feature
// reading, drawing, binarization, morphology and the binary pixel type.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "support/images.h"
#include "zor/blobs.h"
#include "zor/buffers.h"
#include "zor/imaging.h"
#include "zor/objects.h"
#include "zor/testing.h"

namespace {

using zor::ZorId;
using zor::ZorInt64;
using zkeltest::MakeImage;
using zkeltest::ReadSamples;

// Rectangles are painted in list order and a later one overwrites an earlier one, so a rectangle
// of value 0 cuts a hole into what lies beneath it. The far edge is exclusive: {5, 5, 20, 20, 1}
// covers columns and rows 5 to 24.
struct Rect {
  ZorInt64 x, y, w, h;
  std::uint8_t value;
};

// An image of the type with the rectangles painted in order over a ground of 0.
ZorId Picture(ZorInt64 type, ZorInt64 width, ZorInt64 height, const std::vector<Rect>& rects) {
  // One byte per sample, rows packed without padding, pixel (x, y) at y * width + x. PutBuffer
  // wants the exact data size, so this suits the types that transfer one byte per pixel, such as
  // binary and unsigned 8-bit.
  std::vector<std::uint8_t> samples(static_cast<std::size_t>(width * height), 0);
  for (const Rect& r : rects) {
    // There is no clipping here. A rectangle must lie inside the image, because a column too far
    // right would land in the next row and a row too far down would write past the vector.
    for (ZorInt64 y = r.y; y < r.y + r.h; ++y)
      for (ZorInt64 x = r.x; x < r.x + r.w; ++x) samples[static_cast<std::size_t>(y * width + x)] = r.value;
  }
  const ZorId image = MakeImage(type, width, height);
  // EXPECT rather than ASSERT, because a fatal gtest assertion returns without a value and so
  // cannot be used in a function that returns an id.
  EXPECT_TRUE(zor::PutBuffer(image, samples.data(), samples.size()));
  return image;
}

// One contour cut out of a blob's flat coordinate lists, with the chain index that its entries
// share.
struct Contour {
  ZorInt64 chainIndex = 0;
  std::vector<std::pair<ZorInt64, ZorInt64>> pixels;  // listed, the repeat of the start included
};

// A calculated result and its features, freed at the end.
class Analysis {
 public:
  // Does the whole analysis during construction. Features and controls are set before Calculate,
  // which works from them. Without contours the feature list stays empty, which lets a test see
  // what an unselected feature answers. Failures are EXPECTs because fatal assertions cannot be
  // used in a constructor.
  Analysis(ZorId image, ZorInt64 connectivity, bool contours = true) {
    list = zor::blob::AllocateFeatureList(zor::kDefaultSystem);
    result = zor::blob::AllocateResult(zor::kDefaultSystem, zor::kDefault, zor::kDefault);
    EXPECT_NE(list, 0);
    EXPECT_NE(result, 0);
    if (contours) {
      EXPECT_TRUE(zor::blob::SelectFeature(list, zor::blob::kFeatureContours));
    }
    EXPECT_TRUE(zor::blob::ControlResult(result, zor::blob::kControlConnectivity, connectivity));
    EXPECT_TRUE(zor::blob::ControlResult(result, zor::blob::kControlForeground, zor::blob::kForegroundNonZero));
    EXPECT_TRUE(zor::blob::Calculate(image, 0, list, result));
  }
  ~Analysis() {
    // Released in the reverse order of allocation. The image is not owned, so the test that made
    // it has to free it.
    zor::blob::Free(result);
    zor::blob::Free(list);
  }
  ZorInt64 Count() const { return zor::blob::GetBlobCount(result); }
  std::vector<ZorInt64> All(ZorInt64 feature) const {
    // The fill of -7 is no valid label, count or coordinate in these tests, so an entry that the
    // library leaves unwritten shows up in the comparison.
    std::vector<ZorInt64> values(static_cast<std::size_t>(Count()), -7);
    EXPECT_EQ(zor::blob::GetAllLabels(result, feature, values.data(), Count()), Count());
    return values;
  }
  std::vector<ZorInt64> Of(ZorInt64 label, ZorInt64 feature) const {
    // The first call passes no memory and learns the number of values. The second passes room for
    // exactly that many and must report the same number.
    const ZorInt64 n = zor::blob::GetLabel(result, label, feature, nullptr, 0);
    std::vector<ZorInt64> values(static_cast<std::size_t>(n), -7);
    EXPECT_EQ(zor::blob::GetLabel(result, label, feature, values.data(), n), n);
    return values;
  }
  // The contours of a blob, split by chain index.
  std::vector<Contour> Contours(ZorInt64 label) const {
    // The three lists run in parallel: entry i of each belongs to the same contour pixel.
    const auto indices = Of(label, zor::blob::kFeatureChainIndex);
    const auto xs = Of(label, zor::blob::kFeatureContourX);
    const auto ys = Of(label, zor::blob::kFeatureContourY);
    std::vector<Contour> contours;
    for (std::size_t i = 0; i < indices.size(); ++i) {
      // A change of chain index opens a new contour, so indices 0, 0, 0, 1, 1 give contours of
      // three and two pixels. This relies on the entries of a contour standing together. The empty
      // test has to come first, because back() of an empty vector is undefined.
      if (contours.empty() || contours.back().chainIndex != indices[i]) contours.push_back({indices[i], {}});
      contours.back().pixels.emplace_back(xs[i], ys[i]);
    }
    return contours;
  }
  ZorId list = 0;
  ZorId result = 0;
};

// Twice the signed area of the closed walk: positive when it runs clockwise on the image (y down).
ZorInt64 TwiceArea(const Contour& c) {
  // Shoelace sum over consecutive pixels. The walk (0,0), (1,0), (1,1), (0,1), (0,0) adds 0 + 1 +
  // 1 + 0 = 2, twice the unit square. The repeated start supplies the closing edge, so no
  // wrap-around is needed.
  ZorInt64 sum = 0;
  // Written as i + 1 < size because size() - 1 would wrap to a huge value for an empty contour.
  for (std::size_t i = 0; i + 1 < c.pixels.size(); ++i) {
    sum += c.pixels[i].first * c.pixels[i + 1].second - c.pixels[i + 1].first * c.pixels[i].second;
  }
  return sum;
}

// Every step of the walk goes to a neighbour in the connectivity, the walk ends where it started,
// and it starts at its first pixel in raster order.
void ExpectClosedWalk(const Contour& c, bool fourConnected) {
  // Even a single pixel is listed twice. Stopping here also keeps front() and back() away from an
  // empty vector, though the fatal check leaves this function and not the calling test.
  ASSERT_GE(c.pixels.size(), 2u);
  EXPECT_EQ(c.pixels.front(), c.pixels.back());
  for (std::size_t i = 0; i + 1 < c.pixels.size(); ++i) {
    const ZorInt64 dx = std::llabs(c.pixels[i + 1].first - c.pixels[i].first);
    const ZorInt64 dy = std::llabs(c.pixels[i + 1].second - c.pixels[i].second);
    // Two entries are a lone pixel and its repeat. That step has length 0 and would fail the check
    // below, which forbids standing still.
    if (c.pixels.size() > 2) {
      // The sum dx + dy is 1 for a side step and 2 for a diagonal one, so requiring exactly 1
      // rules out diagonals in 4-connectivity.
      EXPECT_TRUE(dx <= 1 && dy <= 1 && dx + dy >= 1 && (!fourConnected || dx + dy == 1)) << "step " << i;
    }
    const auto& p = c.pixels[i];
    const auto& f = c.pixels.front();
    // Raster order compares rows first, then columns. Equality is allowed because the start itself
    // is among the pixels compared and may be passed again.
    EXPECT_TRUE(f.second < p.second || (f.second == p.second && f.first <= p.first)) << "pixel " << i;
  }
}

class BlobLibraryTest : public zkeltest::HostTest {};

// A square of side 20 has 4 * 20 - 4 = 76 border pixels. With the start repeated at the end, the
// contour count is 77.
TEST_F(BlobLibraryTest, FilledSquareHasOneClockwiseBorderContour) {
  const ZorId image = Picture(zor::kTypeBinary, 30, 30, {{5, 5, 20, 20, 1}});
  const Analysis a(image, zor::blob::kConnectivity8);
  ASSERT_EQ(a.Count(), 1);
  EXPECT_EQ(a.All(zor::blob::kFeatureLabel), std::vector<ZorInt64>{1});
  EXPECT_EQ(a.All(zor::blob::kFeatureContourCount), std::vector<ZorInt64>{77});
  const auto contours = a.Contours(1);
  ASSERT_EQ(contours.size(), 1u);
  const Contour& c = contours[0];
  EXPECT_EQ(c.chainIndex, 0);
  ExpectClosedWalk(c, false);
  EXPECT_EQ(c.pixels[0], std::make_pair(ZorInt64{5}, ZorInt64{5}));
  EXPECT_EQ(c.pixels[1], std::make_pair(ZorInt64{6}, ZorInt64{5}));  // along the top first: clockwise
  EXPECT_GT(TwiceArea(c), 0);
  std::set<std::pair<ZorInt64, ZorInt64>> distinct(c.pixels.begin(), c.pixels.end() - 1);
  // 76 entries remain without the repeat, and 76 distinct ones mean that no pixel is visited
  // twice. The next check puts them on the sides 5 and 24, where 24 is 5 + 20 - 1.
  EXPECT_EQ(distinct.size(), 76u);
  for (const auto& [x, y] : distinct) EXPECT_TRUE(x == 5 || x == 24 || y == 5 || y == 24);
  zor::FreeBuffer(image);
}

// The hole covers columns and rows 12 to 17, so its contour runs through blob pixels in columns
// and rows 11 and 18. A diagonal step cuts past the corner (11, 11) in 8-connectivity. In
// 4-connectivity the walk must go through it, giving 24 + 4 + 1 = 29 entries.
TEST_F(BlobLibraryTest, HoleGivesSecondContourAfterOuterBoundary) {
  for (const ZorInt64 connectivity : {zor::blob::kConnectivity8, zor::blob::kConnectivity4}) {
    SCOPED_TRACE(connectivity);
    const ZorId image = Picture(zor::kTypeBinary, 30, 30, {{5, 5, 20, 20, 1}, {12, 12, 6, 6, 0}});
    const Analysis a(image, connectivity);
    ASSERT_EQ(a.Count(), 1);
    const auto contours = a.Contours(1);
    ASSERT_EQ(contours.size(), 2u);
    EXPECT_EQ(contours[0].chainIndex, 0);
    EXPECT_EQ(contours[1].chainIndex, 1);
    EXPECT_EQ(contours[0].pixels.size(), 77u);
    // Around the hole: the 24 pixels beside it, and in 4-connectivity the 4 corners as well.
    EXPECT_EQ(contours[1].pixels.size(), connectivity == zor::blob::kConnectivity8 ? 25u : 29u);
    for (const Contour& c : contours) {
      ExpectClosedWalk(c, connectivity == zor::blob::kConnectivity4);
      // The contour around the hole runs clockwise too. It does not turn against the outer one.
      EXPECT_GT(TwiceArea(c), 0);
    }
    // Just the row is checked, because the start column depends on the connectivity: the first
    // pixel in raster order is (12, 11) with diagonal steps and (11, 11) without.
    EXPECT_EQ(contours[1].pixels[0].second, 11);
    zor::FreeBuffer(image);
  }
}

// The squares cover 2 to 11 and 12 to 21 in both directions, so they meet solely at the diagonal
// from (11, 11) to (12, 12).
TEST_F(BlobLibraryTest, CornerTouchJoinsOnlyInEightConnectivity) {
  const ZorId image = Picture(zor::kTypeBinary, 40, 40, {{2, 2, 10, 10, 1}, {12, 12, 10, 10, 1}});
  {
    const Analysis a(image, zor::blob::kConnectivity8);
    EXPECT_EQ(a.Count(), 1);
    const auto contours = a.Contours(1);
    ASSERT_EQ(contours.size(), 1u);
    ExpectClosedWalk(contours[0], false);
    // The corner pixels are passed twice: 36 + 36 border pixels, two of them listed again.
    EXPECT_EQ(contours[0].pixels.size(), 36u + 36u + 2u + 1u);
  }
  {
    const Analysis a(image, zor::blob::kConnectivity4);
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(a.All(zor::blob::kFeatureLabel), (std::vector<ZorInt64>{1, 2}));
    // Chain indices run on from blob to blob and do not restart: the first square has contour 0,
    // the second contour 1.
    EXPECT_EQ(a.Contours(2).at(0).chainIndex, 1);
  }
  zor::FreeBuffer(image);
}

TEST_F(BlobLibraryTest, RandomImagesGiveClosedWalksOverTheirBlobs) {
  for (const ZorInt64 connectivity : {zor::blob::kConnectivity8, zor::blob::kConnectivity4}) {
    SCOPED_TRACE(connectivity);
    const ZorId noise = zkeltest::MakeNoise(37, 23, 1, 11);
    const ZorId image = MakeImage(zor::kTypeBinary, 37, 23);
    // Binarize returns the threshold it used and -1 on a refusal, so a result of 0 or more means
    // success.
    ASSERT_GE(zor::im::Binarize(noise, image, zor::im::kBinarizeOtsu, 0, 0), 0);
    const Analysis a(image, connectivity);
    // With too few blobs the loops below would pass while checking next to nothing.
    ASSERT_GT(a.Count(), 3);
    ZorInt64 expectedIndex = 0;
    for (ZorInt64 label = 1; label <= a.Count(); ++label) {
      for (const Contour& c : a.Contours(label)) {
        // The counter runs across all labels, so a contour that is missing, repeated or out of
        // order breaks the sequence.
        EXPECT_EQ(c.chainIndex, expectedIndex++);
        ExpectClosedWalk(c, connectivity == zor::blob::kConnectivity4);
      }
    }
    zor::FreeBuffer(image);
    zor::FreeBuffer(noise);
  }
}

TEST_F(BlobLibraryTest, SinglePixelAndUnselectedFeatures) {
  const ZorId image = Picture(zor::kTypeBinary, 5, 5, {{2, 2, 1, 1, 1}});
  {
    const Analysis a(image, zor::blob::kConnectivity8);
    EXPECT_EQ(a.All(zor::blob::kFeatureContourCount), std::vector<ZorInt64>{2});
    EXPECT_EQ(a.Of(1, zor::blob::kFeatureContourX), (std::vector<ZorInt64>{2, 2}));
  }
  {
    // Without the contour selection the blob is still counted and labelled, while the contour
    // features answer 0 values.
    const Analysis a(image, zor::blob::kConnectivity8, false);
    EXPECT_EQ(a.Count(), 1);
    EXPECT_EQ(zor::blob::GetAllLabels(a.result, zor::blob::kFeatureContourCount, nullptr, 0), 0);
    EXPECT_EQ(zor::blob::GetLabel(a.result, 1, zor::blob::kFeatureContourX, nullptr, 0), 0);
    EXPECT_EQ(a.All(zor::blob::kFeatureLabel), std::vector<ZorInt64>{1});
  }
  zor::FreeBuffer(image);
}

// Wrong handles and values are refused one at a time. The list and the result must come through
// these refusals usable, since the Calculate further down has to succeed with them.
TEST_F(BlobLibraryTest, RefusesWhatItDoesNotKnow) {
  const ZorId image = Picture(zor::kTypeBinary, 5, 5, {});
  const ZorId list = zor::blob::AllocateFeatureList(zor::kDefaultSystem);
  const ZorId result = zor::blob::AllocateResult(zor::kDefaultSystem, zor::kDefault, zor::kDefault);
  EXPECT_EQ(zor::blob::AllocateResult(zor::kDefaultSystem, 10, zor::kDefault), 0);
  EXPECT_EQ(zor::blob::AllocateFeatureList(image), 0);
  EXPECT_FALSE(zor::blob::SelectFeature(result, zor::blob::kFeatureContours));
  EXPECT_FALSE(zor::blob::SelectFeature(list, 12345));
  EXPECT_FALSE(zor::blob::ControlResult(result, zor::blob::kControlConnectivity, 24));
  EXPECT_FALSE(zor::blob::ControlResult(list, zor::blob::kControlConnectivity, zor::blob::kConnectivity4));
  EXPECT_FALSE(zor::blob::Calculate(image, image, list, result));
  EXPECT_FALSE(zor::blob::Calculate(list, 0, list, result));
  // -1 marks a handle that is not a result, which keeps it apart from the 0 of a calculated result
  // without blobs.
  EXPECT_EQ(zor::blob::GetBlobCount(list), -1);
  EXPECT_TRUE(zor::blob::Calculate(image, 0, list, result));
  EXPECT_EQ(zor::blob::GetBlobCount(result), 0);
  EXPECT_FALSE(zor::blob::Draw(result, image, 1, 1.0));
  // The blob library frees its own objects and not an image, which goes back through FreeBuffer.
  EXPECT_FALSE(zor::blob::Free(image));
  EXPECT_TRUE(zor::blob::Free(result));
  EXPECT_TRUE(zor::blob::Free(list));
  EXPECT_FALSE(zor::blob::Free(list));
  zor::FreeBuffer(image);
}

TEST_F(BlobLibraryTest, DrawPaintsExactlyTheListedPixels) {
  // The second shape is a ring two pixels thick with a 2 by 2 hole, so its outer contour and its
  // hole contour share no pixel. The ring's pixel (21, 21) lies on neither in 8-connectivity and
  // has to stay 0 on the canvas.
  const ZorId image = Picture(zor::kTypeBinary, 30, 30, {{3, 4, 12, 9, 1}, {20, 20, 6, 6, 1}, {22, 22, 2, 2, 0}});
  const ZorId canvas = MakeImage(zor::kTypeUnsigned16, 30, 30);
  const Analysis a(image, zor::blob::kConnectivity8);
  ASSERT_TRUE(zor::blob::Draw(a.result, canvas, zor::blob::kDrawContours, 255.0));
  // A set, because the repeated start of a contour is painted once however often it is listed.
  std::set<std::pair<ZorInt64, ZorInt64>> listed;
  for (ZorInt64 label = 1; label <= a.Count(); ++label) {
    for (const Contour& c : a.Contours(label)) listed.insert(c.pixels.begin(), c.pixels.end());
  }
  const auto samples = ReadSamples<std::uint16_t>(canvas);
  for (ZorInt64 y = 0; y < 30; ++y) {
    for (ZorInt64 x = 0; x < 30; ++x) {
      EXPECT_EQ(samples[static_cast<std::size_t>(y * 30 + x)], listed.count({x, y}) != 0 ? 255 : 0) << x << "," << y;
    }
  }
  zor::FreeBuffer(canvas);
  zor::FreeBuffer(image);
}

TEST_F(BlobLibraryTest, FreesBringCountsBackAndAreCounted) {
  // The counts are taken before anything is made and compared after the inner scope has closed,
  // when the destructor of Analysis has run.
  const long objects = zor::LiveObjectCount();
  const long buffers = zor::LiveBufferCount();
  {
    const ZorId image = Picture(zor::kTypeBinary, 10, 10, {{2, 2, 4, 4, 1}});
    const Analysis a(image, zor::blob::kConnectivity8);
    EXPECT_EQ(a.Count(), 1);
    zor::FreeBuffer(image);
  }
  EXPECT_EQ(zor::LiveObjectCount(), objects);
  EXPECT_EQ(zor::LiveBufferCount(), buffers);
  using zor::testing::Library;
  for (const int ordinal : {100, 130, 115, 120, 102, 107, 105}) {
    // A lower bound is enough here, since a single analysis calls some functions more than once,
    // such as ControlResult.
    EXPECT_GE(zor::testing::CallCount(Library::Zorblob, ordinal), 1u) << ordinal;
  }
}

TEST_F(BlobLibraryTest, OtsuThresholdSplitsTwoLevels) {
  const ZorId grey = Picture(zor::kTypeUnsigned8, 16, 16, {{0, 0, 16, 16, 40}, {3, 5, 7, 4, 200}});
  const ZorId binary = MakeImage(zor::kTypeBinary, 16, 16);
  const ZorInt64 t = zor::im::Binarize(grey, binary, zor::im::kBinarizeOtsu, zor::kDefault, zor::kDefault);
  // A threshold of 40 is allowed and 200 is not. This fits a rule in which a pixel must exceed the
  // threshold to become 1.
  EXPECT_GE(t, 40);
  EXPECT_LT(t, 200);
  const auto bits = ReadSamples<std::uint8_t>(binary);
  for (ZorInt64 y = 0; y < 16; ++y) {
    for (ZorInt64 x = 0; x < 16; ++x) {
      const bool bright = x >= 3 && x < 10 && y >= 5 && y < 9;
      EXPECT_EQ(bits[static_cast<std::size_t>(y * 16 + x)], bright ? 1 : 0);
    }
  }
  // The exact count is read before the second Binarize call below.
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zorim, 1386), 1u);
  // Another mode is refused and leaves the destination as it was.
  ASSERT_TRUE(zor::FillBuffer(binary, 1.0));
  // The destination was filled with 1 first, so a write by the refused call would show as zeros
  // over the dark ground.
  EXPECT_EQ(zor::im::Binarize(grey, binary, 3, zor::kDefault, zor::kDefault), -1);
  for (const std::uint8_t b : ReadSamples<std::uint8_t>(binary)) EXPECT_EQ(b, 1);
  zor::FreeBuffer(binary);
  zor::FreeBuffer(grey);
}

TEST_F(BlobLibraryTest, OpeningRemovesSpeckAndKeepsSquare) {
  const ZorId binary = Picture(zor::kTypeBinary, 20, 20, {{1, 1, 10, 10, 1}, {16, 3, 1, 1, 1}});
  const auto before = ReadSamples<std::uint8_t>(binary);
  EXPECT_EQ(zor::im::Erode(binary, binary, 1, zor::im::kMorphologyBinary), 1);
  // Erosion shrinks the square from 1 to 10 down to 2 to 9, and dilation grows it back. Getting
  // its corners back needs the diagonal neighbours to count as well. Both steps run in place, so
  // each must work from the samples as they were before it.
  EXPECT_EQ(zor::im::Dilate(binary, binary, 1, zor::im::kMorphologyBinary), 1);
  auto expected = before;
  expected[3 * 20 + 16] = 0;
  EXPECT_EQ(ReadSamples<std::uint8_t>(binary), expected);
  // Pixels outside count as 0: a square at the border loses its border ring to an erosion.
  const ZorId edge = Picture(zor::kTypeBinary, 6, 6, {{0, 0, 6, 6, 1}});
  EXPECT_EQ(zor::im::Erode(edge, edge, 1, zor::im::kMorphologyBinary), 1);
  const auto eroded = ReadSamples<std::uint8_t>(edge);
  EXPECT_EQ(eroded[0], 0);
  // Pixel (2, 2) has its neighbours inside the image and survives, while (0, 0) goes because the
  // ones outside count as 0.
  EXPECT_EQ(eroded[2 * 6 + 2], 1);
  EXPECT_EQ(zor::im::Erode(edge, edge, 1, 0), 0);
  EXPECT_EQ(zor::im::Dilate(edge, edge, -1, zor::im::kMorphologyBinary), 0);
  zor::FreeBuffer(edge);
  zor::FreeBuffer(binary);
}

TEST_F(BlobLibraryTest, BinaryPixelTypeHoldsZeroOrOne) {
  const ZorId binary = MakeImage(zor::kTypeBinary, 4, 2);
  EXPECT_EQ(zor::InquireBuffer(binary, zor::kBufferBitDepth), 1);
  EXPECT_EQ(zor::InquireBuffer(binary, zor::kBufferType), zor::kTypeBinary);
  // The bit depth is 1, but transfers use one byte per pixel, so 4 by 2 pixels take 8 bytes. A
  // nonzero byte is stored as 1.
  const std::uint8_t in[8] = {0, 7, 255, 1, 0, 0, 2, 0};
  ASSERT_TRUE(zor::PutBuffer(binary, in, sizeof in));
  EXPECT_EQ(ReadSamples<std::uint8_t>(binary), (std::vector<std::uint8_t>{0, 1, 1, 1, 0, 0, 1, 0}));
  // The fill follows the same nonzero rule. Rounding, as in the integer types, would turn 0.25
  // into 0.
  ASSERT_TRUE(zor::FillBuffer(binary, 0.25));
  std::uint8_t out[8] = {};
  ASSERT_TRUE(zor::ReadBufferPixels(binary, out, sizeof out));
  for (const std::uint8_t b : out) EXPECT_EQ(b, 1);
  EXPECT_FALSE(zor::ReadBufferPixels(binary, out, sizeof out - 1));
  EXPECT_EQ(zor::testing::CallCount(126), 2u);
  zor::FreeBuffer(binary);
}

}  // namespace
