// The edge library: calculation through the edge pipeline, items, controls, masks, copies through
// memory blocks, and the objects it leaves behind.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "support/edge_results.h"
#include "support/host_fixture.h"
#include "support/images.h"
#include "zor/calibration.h"
#include "zor/edges.h"
#include "zor/host.h"
#include "zor/imaging.h"

namespace {

using namespace zor::edge;
using zkeltest::ChainPoints;
using zkeltest::ResultInt;

// Exercises the edge library on a 100 by 80 image that holds one bright rectangle. A context
// carries the settings, a calculation fills a result from context and image, and the result is
// then read through item codes, copied through memory blocks, masked, or filled directly with
// explicit contents. The fixture makes the context, result and image before each of its tests and
// compares the live object and buffer counts afterwards, so a test has to release whatever else it
// creates. A setting changed on the context shows in the result only after another calculation.
constexpr zor::ZorInt64 kWidth = 100;
constexpr zor::ZorInt64 kHeight = 80;
// The bright rectangle: columns 30 .. 69, rows 25 .. 54; its edges lie half a pixel outside.
constexpr double kLeft = 29.5, kRight = 69.5, kTop = 24.5, kBottom = 54.5;

class EdgeResultTest : public zkeltest::HostTest {
 protected:
  // The counts are taken after the base set-up and before the first allocation, so they cover
  // exactly what the fixture and the test create. A failed ASSERT here skips the test body, but
  // TearDown still runs.
  void SetUp() override {
    HostTest::SetUp();
    objectsAtStart_ = zor::LiveObjectCount();
    buffersAtStart_ = zor::LiveBufferCount();
    // The rectangle starts at column 30, row 25 and is 40 wide and 30 high, so its last column is
    // 30 + 40 - 1 = 69 and its last row 25 + 30 - 1 = 54.
    image_ = zkeltest::MakeRectangleImage(kWidth, kHeight, 30, 25, 40, 30);
    context_ = AllocateContext(zor::kDefaultSystem, kKindGradient);
    result_ = AllocateResult(zor::kDefaultSystem);
    ASSERT_NE(context_, 0);
    ASSERT_NE(result_, 0);
  }
  // The releases come before the counts, because a calculated result owns image buffers of its own
  // that go only with it. The counts in turn come before the base tear-down, so that they compare
  // like with like.
  void TearDown() override {
    Free(context_);
    Free(result_);
    zor::FreeBuffer(image_);
    EXPECT_EQ(zor::LiveObjectCount(), objectsAtStart_) << "an object outlived its release";
    EXPECT_EQ(zor::LiveBufferCount(), buffersAtStart_) << "a buffer outlived its owner";
    HostTest::TearDown();
  }
  // The full name is needed because this member hides the library function of the same name.
  // ASSERT leaves only this helper: after a failed calculation the calling test is marked failed
  // but runs on.
  void Calculate() { ASSERT_TRUE(zor::edge::Calculate(context_, image_, 0, 0, 0, result_, zor::kDefault)); }

  // Every point of every chain, as (x, y) pairs.
  std::vector<double> AllPoints(zor::ZorId result) const {
    // Chains are joined in index order, so even positions hold x and odd ones y, and the number of
    // points is half the size. A result without chains gives an empty vector.
    std::vector<double> all;
    for (zor::ZorInt64 c = 0; c < ResultInt(result, kItemChainCount); ++c) {
      const std::vector<double> p = ChainPoints(result, c);
      all.insert(all.end(), p.begin(), p.end());
    }
    return all;
  }

  // Baselines for the leak check in TearDown, which expects to get back to exactly these values.
  long objectsAtStart_ = 0;
  long buffersAtStart_ = 0;
  // The fixture owns this image and frees it itself, so a test must not free it. The result keeps
  // a copy of its samples under another identifier.
  zor::ZorId image_ = 0;
  zor::ZorId context_ = 0;
  zor::ZorId result_ = 0;
};

TEST_F(EdgeResultTest, ChainsOfARectangleLieOnItsEdges) {
  Calculate();
  const std::vector<double> points = AllPoints(result_);
  // Each point takes two doubles, hence the halving. The outline of a 40 by 30 rectangle is 2 *
  // (40 + 30) = 140 pixels long.
  ASSERT_GT(points.size() / 2, 100u) << "the outline is about 140 pixels long";
  std::size_t checked = 0;
  for (std::size_t i = 0; i < points.size(); i += 2) {
    const double x = points[i], y = points[i + 1];
    // Away from the corners, which the smoothing rounds, a point lies on one of the four sides.
    const bool nearCorner = (std::fabs(x - kLeft) < 4 || std::fabs(x - kRight) < 4) &&
                            (std::fabs(y - kTop) < 4 || std::fabs(y - kBottom) < 4);
    // Both coordinates must be within 4 of a side to count as a corner. The point (31, 26) is 1.5
    // from the left and 1.5 from the top and is skipped, while (31, 40) is near the left side only
    // and is checked.
    if (nearCorner) continue;
    // The distance goes to the nearest of the four side lines: a point at (30, 40) is 0.5 from the
    // left side and just passes.
    const double d = std::min({std::fabs(x - kLeft), std::fabs(x - kRight), std::fabs(y - kTop), std::fabs(y - kBottom)});
    EXPECT_LE(d, 0.5) << "point (" << x << ", " << y << ")";
    ++checked;
  }
  // Without this the loop could pass by skipping nearly every point as a corner.
  EXPECT_GT(checked, 80u);
  EXPECT_EQ(ResultInt(result_, kItemKind), kKindGradient);
  EXPECT_EQ(ResultInt(result_, kItemSourceSizeX), kWidth);
  EXPECT_EQ(ResultInt(result_, kItemSourceSizeY), kHeight);
  EXPECT_EQ(ResultInt(result_, kItemSourceBands), 1);
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::Zoredge, 110), 1u);
}

TEST_F(EdgeResultTest, PointDataFollowsTheImagesAndTheKind) {
  Calculate();
  zor::ZorInt64 images[2] = {};
  // One call fills two outputs, the magnitude image first and the angle image second. The element
  // code makes it write identifiers as integers.
  ASSERT_EQ(GetResult(result_, kWholeResult, kItemImages | kElementIdentifier, &images[0], &images[1]), 1);
  ASSERT_NE(images[0], 0);
  ASSERT_NE(images[1], 0);
  EXPECT_EQ(zor::InquireBuffer(images[0], zor::kBufferType), zor::kTypeUnsigned16);
  const std::vector<std::uint16_t> magnitude = zkeltest::ReadSamples<std::uint16_t>(images[0]);
  const std::vector<std::uint8_t> angle = zkeltest::ReadSamples<std::uint8_t>(images[1]);
  // With no output the call only returns how many values there are, which sizes the vector for the
  // second call. For points that is two values per point, for magnitudes one.
  std::vector<zor::ZorInt64> ints(static_cast<std::size_t>(GetResult(result_, 0, kItemPoints | kElementInt64, nullptr, nullptr)));
  GetResult(result_, 0, kItemPoints | kElementInt64, ints.data(), nullptr);
  std::vector<zor::ZorInt64> mags(ints.size() / 2), codes(ints.size() / 2);
  ASSERT_EQ(GetResult(result_, 0, kItemMagnitudes | kElementInt64, mags.data(), codes.data()),
            static_cast<zor::ZorInt64>(mags.size()));
  for (std::size_t i = 0; i < mags.size(); ++i) {
    // Samples are stored row by row, so the point (30, 25) is at 25 * 100 + 30 = 2530. This holds
    // because the images are kept at full size here; a smaller image factor would change the row
    // length.
    const auto at = static_cast<std::size_t>(ints[2 * i + 1] * kWidth + ints[2 * i]);
    EXPECT_EQ(mags[i], magnitude[at]);
    EXPECT_EQ(codes[i], angle[at]);
  }

  // The orientation kind folds the codes onto half a turn and signs the magnitudes.
  ASSERT_TRUE(Control(context_, kControlKind, kKindOrientation));
  // The same result is filled again, so the chains, magnitudes and images read before this no
  // longer describe it.
  Calculate();
  bool negative = false, positive = false;
  for (zor::ZorInt64 c = 0; c < ResultInt(result_, kItemChainCount); ++c) {
    const zor::ZorInt64 n = GetResult(result_, c, kItemMagnitudes | kElementInt64, nullptr, nullptr);
    std::vector<zor::ZorInt64> v(static_cast<std::size_t>(n)), k(static_cast<std::size_t>(n));
    GetResult(result_, c, kItemMagnitudes | kElementInt64, v.data(), k.data());
    for (std::size_t i = 0; i < v.size(); ++i) {
      // A code is one byte for a full turn, so half a turn leaves 0 to 127.
      EXPECT_LT(k[i], 128);
      // The flags gather over all chains, since the two signs need not occur within one chain.
      negative |= v[i] < 0;
      positive |= v[i] > 0;
    }
  }
  EXPECT_TRUE(negative && positive) << "opposite sides of a rectangle have opposite signs";
  // The identifiers are asked for again after the second calculation. The magnitude image now has
  // a signed type, because its samples carry a sign.
  GetResult(result_, kWholeResult, kItemImages | kElementIdentifier, &images[0], &images[1]);
  EXPECT_EQ(zor::InquireBuffer(images[0], zor::kBufferType), zor::kTypeSigned16);
}

TEST_F(EdgeResultTest, ItemWordsDecodeTheirElementCodeAndAvailability) {
  ASSERT_TRUE(Control(context_, kControlKeep, kKeepMagnitudes));  // no images, no source copy
  // One threshold is set as a double and the other as an integer; both must come back in either
  // form.
  ASSERT_TRUE(ControlDouble(context_, kControlLowThreshold, 30.0));
  ASSERT_TRUE(Control(context_, kControlHighThreshold, 90));
  ASSERT_TRUE(Control(context_, kControlPolarity, 1));
  Calculate();
  double asDouble[2] = {};
  zor::ZorInt64 asInt[2] = {};
  // Without an element code the thresholds are written as doubles; with the identifier code the
  // same item writes integers. The output must match the code in the item word, because the call
  // sees only an untyped address.
  EXPECT_EQ(GetResult(result_, kWholeResult, kItemThresholds, &asDouble[0], &asDouble[1]), 1);
  EXPECT_EQ(GetResult(result_, kWholeResult, kItemThresholds | kElementIdentifier, &asInt[0], &asInt[1]), 1);
  EXPECT_EQ(asDouble[0], 30.0);
  EXPECT_EQ(asDouble[1], 90.0);
  EXPECT_EQ(asInt[0], 30);
  EXPECT_EQ(asInt[1], 90);
  EXPECT_EQ(ResultInt(result_, kItemPolarity), 1);
  // With the availability bit the item is not read; the answer is 1 or 0 for whether the result
  // holds it.
  EXPECT_EQ(ResultInt(result_, kItemSourceImage | kAvailable), 0);
  EXPECT_EQ(ResultInt(result_, kItemImages | kAvailable), 0);
  // Asking for a source image that was not kept is no refusal: it succeeds with identifier 0.
  EXPECT_EQ(ResultInt(result_, kItemSourceImage), 0);
  // Starts at -1 so that a call which writes nothing cannot pass for an answer.
  zor::ZorInt64 available = -1;
  EXPECT_EQ(GetResult(result_, 0, kItemMagnitudes | kElementInt64 | kAvailable, &available, nullptr), 1);
  EXPECT_EQ(available, 1);

  // Sub-pixel points as doubles, integer points as integers.
  const std::vector<double> points = ChainPoints(result_, 0);
  std::vector<zor::ZorInt64> ints(points.size());
  ASSERT_EQ(GetResult(result_, 0, kItemPoints | kElementIdentifier, ints.data(), nullptr),
            static_cast<zor::ZorInt64>(points.size()));
  // Integer points are the sub-pixel ones plus a half, cut towards zero: 29.5 gives 30 and 30.4
  // gives 30. For negative values this differs from std::round, as -0.7 gives 0 and not -1.
  for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(ints[i], static_cast<zor::ZorInt64>(std::trunc(points[i] + 0.5)));

  struct Refused {
    const char* what;
    zor::ZorInt64 index;
    zor::ZorInt64 item;
  };
  // Chains are numbered from 0, so the count itself is the first index that does not exist.
  const zor::ZorInt64 chains = ResultInt(result_, kItemChainCount);
  // The element code sits from bit 36 upwards in the item word. The 3 is widened to 64 bits before
  // the shift, since shifting a 32-bit int that far is undefined.
  for (const Refused& r : {Refused{"unknown item", kWholeResult, 0x777},
                           Refused{"unknown element code", kWholeResult, kItemKind | (zor::ZorInt64{3} << 36)},
                           Refused{"chain item of the whole result", kWholeResult, kItemPointCount},
                           Refused{"whole item at a chain index", 0, kItemKind},
                           Refused{"chain index past the end", chains, kItemPointCount | kElementInt64},
                           Refused{"negative chain index", -1, kItemPoints}}) {
    // A refusal is -1, which keeps it apart from a count of 0.
    EXPECT_EQ(GetResult(result_, r.index, r.item, asInt, nullptr), -1) << r.what;
  }
  EXPECT_EQ(GetResult(context_, kWholeResult, kItemKind, asDouble, nullptr), -1) << "a context is no result";
}

TEST_F(EdgeResultTest, WorldUnitsConvertTheSubpixelPointsThroughTheCalibration) {
  Calculate();
  // Read before the units change, as the reference in pixels for the converted points further
  // down.
  const std::vector<double> pixels = ChainPoints(result_, 0);
  EXPECT_FALSE(Control(result_, kControlUnits, 0x3000));
  // Units are a setting of the result and take effect when points are read, so no new calculation
  // is needed. The setting is accepted even before a calibration is attached; only reading then
  // fails.
  ASSERT_TRUE(Control(result_, kControlUnits, kUnitsWorld));
  EXPECT_EQ(InquireControl(result_, kControlUnits), static_cast<double>(kUnitsWorld));
  double sink = 0;
  EXPECT_EQ(GetResult(result_, 0, kItemPoints, &sink, nullptr), -1) << "no calibration: no world units";
  zor::CalibrationInfo info;
  info.pixelSizeX = info.pixelSizeY = 0.25;
  // The first three numbers give world x and the last three world y: x * 0.25 + 10 and y * 0.25 -
  // 5. The pixel (29.5, 40) becomes (17.375, 5).
  info.pixelToWorld = zor::AffineMap{0.25, 0.0, 10.0, 0.0, 0.25, -5.0};
  const zor::ZorId calibration = zor::AllocateCalibration(zor::kDefaultSystem, info);
  ASSERT_TRUE(zor::AttachCalibration(result_, calibration));
  EXPECT_EQ(zor::AttachedCalibration(result_), calibration);
  const std::vector<double> world = ChainPoints(result_, 0);
  ASSERT_EQ(world.size(), pixels.size());
  for (std::size_t i = 0; i < world.size(); i += 2) {
    EXPECT_DOUBLE_EQ(world[i], pixels[i] * 0.25 + 10.0);
    EXPECT_DOUBLE_EQ(world[i + 1], pixels[i + 1] * 0.25 - 5.0);
  }
  zor::ReleaseCalibration(calibration);
}

TEST_F(EdgeResultTest, ImageFactorScalesTheKeptImages) {
  // Factors 0 and 1.5 are refused and 0.5 is accepted. The refusals come first, and the value read
  // back from the result must be the accepted one.
  EXPECT_FALSE(ControlDouble(context_, kControlImageFactor, 0.0));
  EXPECT_FALSE(ControlDouble(context_, kControlImageFactor, 1.5));
  ASSERT_TRUE(ControlDouble(context_, kControlImageFactor, 0.5));
  Calculate();
  // The calculation hands the factor of the context on to the result, where it can be read but no
  // longer changed.
  EXPECT_EQ(InquireControl(result_, kControlImageFactor), 0.5);
  EXPECT_FALSE(ControlDouble(result_, kControlImageFactor, 1.0)) << "a result's images are made at its factor";
  zor::ZorInt64 images[2] = {};
  GetResult(result_, kWholeResult, kItemImages | kElementIdentifier, &images[0], &images[1]);
  for (zor::ZorInt64 image : images) {
    // Half of 100 by 80 is 50 by 40. Only the magnitude and angle images shrink; code that looks
    // up chain points in them has to scale the coordinates first.
    EXPECT_EQ(zor::InquireBuffer(image, zor::kBufferSizeX), kWidth / 2);
    EXPECT_EQ(zor::InquireBuffer(image, zor::kBufferSizeY), kHeight / 2);
  }
  EXPECT_EQ(ResultInt(result_, kItemSourceSizeX), kWidth) << "chains and sizes stay at full size";
  // The kept source is a separate buffer with the same samples at full size, untouched by the
  // factor.
  const zor::ZorId copy = ResultInt(result_, kItemSourceImage);
  EXPECT_NE(copy, image_);
  EXPECT_EQ(zkeltest::ReadSamples<std::uint8_t>(copy), zkeltest::ReadSamples<std::uint8_t>(image_));
}

TEST_F(EdgeResultTest, MaskRemovesPointsAndCutsChains) {
  Calculate();
  const zor::ZorInt64 before = ResultInt(result_, kItemChainCount);
  // The mask is set in columns 0 to 49, and set samples mark what is removed. Points survive only
  // from column 50 on, so the left side of the rectangle goes.
  const zor::ZorId mask = zkeltest::MakeRectangleImage(kWidth, kHeight, 0, 0, kWidth / 2, kHeight, 255);
  EXPECT_FALSE(ApplyMask(result_, mask, zor::kTypeImageBuffer));
  ASSERT_TRUE(ApplyMask(result_, mask, zor::kTypeEdgeResult));
  zor::FreeBuffer(mask);  // the result keeps its own copy
  // With no context and no image the calculation works on what the result already holds, and this
  // is the step that applies the mask.
  ASSERT_TRUE(zor::edge::Calculate(0, 0, 0, 0, 0, result_, zor::kDefault));
  const std::vector<double> points = AllPoints(result_);
  ASSERT_FALSE(points.empty());
  for (std::size_t c = 0; c < static_cast<std::size_t>(ResultInt(result_, kItemChainCount)); ++c) {
    std::vector<zor::ZorInt64> ints(static_cast<std::size_t>(GetResult(result_, static_cast<zor::ZorInt64>(c), kItemPoints | kElementInt64, nullptr, nullptr)));
    GetResult(result_, static_cast<zor::ZorInt64>(c), kItemPoints | kElementInt64, ints.data(), nullptr);
    // Two values per point, so 4 values are 2 points. A shorter piece left over by a cut must not
    // stay as a chain.
    EXPECT_GE(ints.size(), 4u) << "every piece keeps at least 2 points";
    for (std::size_t i = 0; i < ints.size(); i += 2) EXPECT_GE(ints[i], kWidth / 2);
  }
  // Makes sure the unmasked result had a chain to cut in the first place.
  EXPECT_GE(before, 1);
  // A new calculation with the mask still set is masked the same way.
  Calculate();
  // These are sub-pixel positions, and integer column 50 starts at 49.5, hence the allowance of
  // half a pixel.
  for (std::size_t i = 0; i < AllPoints(result_).size(); i += 2) EXPECT_GE(AllPoints(result_)[i], kWidth / 2 - 0.5);
}

// The block of a copy of the calculated result.
std::vector<std::uint64_t> WriteBlock(zor::ZorId result, zor::ZorInt64& bytes) {
  // The stream call takes the address of an identifier, so a local copy keeps the caller's value
  // out of its reach. Writing takes two calls: the first, without a block, reports the size, and
  // the second fills a block of that size. EXPECT is used because ASSERT cannot leave a function
  // that returns a value.
  zor::ZorId id = result;
  EXPECT_TRUE(StreamResult(nullptr, zor::kDefaultSystem, kStreamSize, kStreamMemory, 268435456.0, zor::kTypeEdgeResult,
                           &id, &bytes));
  std::vector<std::uint64_t> block(static_cast<std::size_t>(bytes / 8));
  // The size goes in through a variable of its own, so that the byte count handed back to the
  // caller stays the one from the size query.
  zor::ZorInt64 size = bytes;
  EXPECT_TRUE(StreamResult(block.data(), zor::kDefaultSystem, kStreamWrite, kStreamMemory, 268435456.0,
                           zor::kTypeEdgeResult, &id, &size));
  return block;
}

TEST_F(EdgeResultTest, StreamCopyAnswersEveryItemAlike) {
  ASSERT_TRUE(Control(context_, kControlKind, kKindOrientation));
  Calculate();
  const zor::ZorId mask = zkeltest::MakeRectangleImage(10, 10, 0, 0, 5, 5, 255);
  ASSERT_TRUE(ApplyMask(result_, mask, zor::kDefault));
  zor::FreeBuffer(mask);
  zor::ZorInt64 bytes = 0;
  std::vector<std::uint64_t> block = WriteBlock(result_, bytes);
  EXPECT_EQ(bytes % 8, 0);
  // The create operation stores the new identifier here, and the test then owns that result and
  // must free it.
  zor::ZorId copy = 0;
  zor::ZorInt64 size = bytes;
  ASSERT_TRUE(StreamResult(block.data(), zor::kDefaultSystem, kStreamCreate, kStreamMemory, 268435456.0,
                           zor::kTypeEdgeResult, &copy, &size));
  ASSERT_NE(copy, 0);
  EXPECT_EQ(size, bytes);
  for (zor::ZorInt64 item : {kItemPolarity, kItemKind, kItemSourceBands, kItemSourceSizeX, kItemSourceSizeY,
                             kItemChainCount, kItemSourceImage | kAvailable, kItemImages | kAvailable}) {
    EXPECT_EQ(ResultInt(copy, item), ResultInt(result_, item)) << std::hex << item;
  }
  for (zor::ZorInt64 c = 0; c < ResultInt(result_, kItemChainCount); ++c) {
    EXPECT_EQ(ChainPoints(copy, c), ChainPoints(result_, c));
    const zor::ZorInt64 n = GetResult(result_, c, kItemMagnitudes | kElementInt64, nullptr, nullptr);
    // The vectors a and b hold the magnitudes of the original and the copy, ca and cb their angle
    // codes.
    std::vector<zor::ZorInt64> a(n), b(n), ca(n), cb(n);
    GetResult(result_, c, kItemMagnitudes | kElementInt64, a.data(), ca.data());
    GetResult(copy, c, kItemMagnitudes | kElementInt64, b.data(), cb.data());
    EXPECT_EQ(a, b);
    EXPECT_EQ(ca, cb);
  }
  zor::ZorInt64 mine[2] = {}, theirs[2] = {};
  GetResult(result_, kWholeResult, kItemImages | kElementIdentifier, &mine[0], &mine[1]);
  GetResult(copy, kWholeResult, kItemImages | kElementIdentifier, &theirs[0], &theirs[1]);
  // Separate identifiers with equal samples show a deep copy: either result can be freed without
  // affecting the images of the other.
  EXPECT_NE(mine[0], theirs[0]) << "the copy owns its images";
  EXPECT_EQ(zkeltest::ReadSamples<std::int16_t>(theirs[0]), zkeltest::ReadSamples<std::int16_t>(mine[0]));
  EXPECT_EQ(zkeltest::ReadSamples<std::uint8_t>(theirs[1]), zkeltest::ReadSamples<std::uint8_t>(mine[1]));
  EXPECT_EQ(zkeltest::ReadSamples<std::uint8_t>(ResultInt(copy, kItemSourceImage)),
            zkeltest::ReadSamples<std::uint8_t>(image_));
  // Loading into an existing result replaces its contents.
  zor::ZorId other = AllocateResult(zor::kDefaultSystem);
  // The size is set again before each call because the call receives its address and may have
  // written to it.
  size = bytes;
  ASSERT_TRUE(StreamResult(block.data(), zor::kDefaultSystem, kStreamLoad, kStreamMemory, 1.0, zor::kTypeEdgeResult,
                           &other, &size));
  EXPECT_EQ(ResultInt(other, kItemChainCount), ResultInt(result_, kItemChainCount));
  // A copy of the copy is the same block.
  zor::ZorInt64 again = 0;
  // Writing the copy again must give the same words, so anything the block carries that was lost
  // on the way in would show as a difference.
  EXPECT_EQ(WriteBlock(copy, again), block);
  Free(other);
  Free(copy);
}

TEST_F(EdgeResultTest, BadBlocksMakeNothing) {
  Calculate();
  zor::ZorInt64 bytes = 0;
  const std::vector<std::uint64_t> good = WriteBlock(result_, bytes);
  // Taken once the good block exists, so any object or buffer left by a refused block shows up as
  // a higher count.
  const long objects = zor::LiveObjectCount();
  const long buffers = zor::LiveBufferCount();
  const zor::ZorInt64 chainsBefore = ResultInt(result_, kItemChainCount);
  // One way to spoil a good block: overwrite a single 64-bit word, or offer fewer bytes than the
  // block has.
  struct Case {
    const char* what;
    std::size_t word;      // word to change (0: none)
    std::uint64_t value;
    zor::ZorInt64 offered;  // bytes offered (0: the whole block)
  };
  // The words changed here are the header fields named in each label, and word 15 is a point
  // count. Sizes are counted in bytes, so bytes + 8 claims one word more than is there. A count of
  // 1 << 40 has to be refused by comparing it with the block, before any memory is reserved for
  // it.
  const Case cases[] = {
      {"truncated", 0, 0, bytes - 8},
      {"shorter than its header", 0, 0, 8},
      {"wrong magic", 0, 0x4141414141414141ull, 0},
      {"stated size past the block", 1, static_cast<std::uint64_t>(bytes + 8), 0},
      {"stated size not in words", 1, static_cast<std::uint64_t>(bytes - 3), 0},
      {"unknown version", 2, 7, 0},
      {"unknown kind", 3, 5, 0},
      {"chain count past the end", 12, 1ull << 40, 0},
      {"negative chain count", 12, static_cast<std::uint64_t>(-1), 0},
      {"point count past the end", 15, 1ull << 40, 0},
      {"unknown contents bits", 14, 0x30, 0},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so exactly one thing is wrong at a time.
    std::vector<std::uint64_t> block = good;
    // Word 0 is also a real target, in the magic case, so the word number alone cannot mean no
    // change; word and value must both be 0.
    if (c.word != 0 || c.value != 0) block[c.word] = c.value;
    zor::ZorInt64 size = c.offered != 0 ? c.offered : bytes;
    zor::ZorId made = 0;
    EXPECT_FALSE(StreamResult(block.data(), zor::kDefaultSystem, kStreamCreate, kStreamMemory, 268435456.0,
                              zor::kTypeEdgeResult, &made, &size))
        << c.what;
    EXPECT_EQ(made, 0) << c.what;
    size = c.offered != 0 ? c.offered : bytes;
    // Loading aims at a result that already has contents, so the block has to be checked in full
    // before anything is replaced.
    EXPECT_FALSE(StreamResult(block.data(), zor::kDefaultSystem, kStreamLoad, kStreamMemory, 268435456.0,
                              zor::kTypeEdgeResult, &result_, &size))
        << c.what;
    EXPECT_EQ(ResultInt(result_, kItemChainCount), chainsBefore) << c.what << ": the result changed";
    EXPECT_EQ(zor::LiveObjectCount(), objects) << c.what;
    EXPECT_EQ(zor::LiveBufferCount(), buffers) << c.what;
  }
  // A block too small to write into, and arguments that are not a memory copy of an edge result.
  std::vector<std::uint64_t> small(4);
  // Four words are 32 bytes, less than the block needs, so the write must be refused.
  zor::ZorInt64 size = 32;
  EXPECT_FALSE(StreamResult(small.data(), zor::kDefaultSystem, kStreamWrite, kStreamMemory, 268435456.0,
                            zor::kTypeEdgeResult, &result_, &size));
  // The size query is valid with a null block, so each of these three calls fails for its one
  // wrong argument: the medium, the object type or the operation.
  size = 0;
  EXPECT_FALSE(StreamResult(nullptr, zor::kDefaultSystem, kStreamSize, 0x3B11, 268435456.0, zor::kTypeEdgeResult,
                            &result_, &size));
  EXPECT_FALSE(StreamResult(nullptr, zor::kDefaultSystem, kStreamSize, kStreamMemory, 268435456.0,
                            zor::kTypeImageBuffer, &result_, &size));
  EXPECT_FALSE(StreamResult(nullptr, zor::kDefaultSystem, 0x20, kStreamMemory, 268435456.0, zor::kTypeEdgeResult,
                            &result_, &size));
}

TEST_F(EdgeResultTest, RefusalsChangeNothing) {
  EXPECT_EQ(AllocateContext(zor::kDefaultSystem, 2050), 0);
  EXPECT_EQ(AllocateContext(12345, kKindGradient), 0);
  EXPECT_EQ(AllocateResult(0), 0);
  EXPECT_FALSE(Free(image_)) << "an image is no edge object";
  EXPECT_FALSE(zor::edge::Calculate(result_, image_, 0, 0, 0, result_, 0)) << "a result is no context";
  const zor::ZorId wide = zkeltest::MakeImage(zor::kTypeUnsigned16, 20, 20);
  EXPECT_FALSE(zor::edge::Calculate(context_, wide, 0, 0, 0, result_, 0)) << "16-bit images are refused";
  zor::FreeBuffer(wide);
  EXPECT_FALSE(Control(context_, kControlUnits, kUnitsPixel)) << "units belong to results";
  EXPECT_FALSE(Control(context_, kControlKind, 2050));
  EXPECT_FALSE(ControlDouble(context_, kControlSmoothness, 101.0));
  // Still 50 after the refused 101, so a refused value is not clamped or stored.
  EXPECT_EQ(InquireControl(context_, kControlSmoothness), 50.0);
  // An unknown control reads as 0.0, which a caller cannot tell from a control that is really 0.
  EXPECT_EQ(InquireControl(context_, 0x999), 0.0);
  EXPECT_EQ(ResultInt(result_, kItemChainCount), 0) << "a new result is empty";
  // A failed allocation in the calculation leaves the result as it was, and nothing behind.
  const long buffers = zor::LiveBufferCount();
  // Lets the calculation get part of the way before an allocation fails, so it already has buffers
  // to give back.
  zor::testing::FailAllocationAfter(3);
  EXPECT_FALSE(zor::edge::Calculate(context_, image_, 0, 0, 0, result_, 0));
  EXPECT_EQ(zor::LiveBufferCount(), buffers);
  EXPECT_EQ(ResultInt(result_, kItemChainCount), 0);
}

TEST_F(EdgeResultTest, ExplicitContentsAreCheckedAndCopied) {
  ResultContents contents;
  contents.kind = kKindOrientation;
  contents.lowThreshold = 3;
  contents.highThreshold = 9;
  // Two points, (1.2, 2.6) and (3.5, 4.4), followed by one magnitude and one angle code for each.
  contents.chains.push_back(zkeltest::MakeChain({1.2, 2.6, 3.5, 4.4}, {5, -7}, {300, 2}));
  const zor::ZorId magnitude = zkeltest::MakeImage(zor::kTypeSigned16, 8, 6);
  contents.magnitudeImage = magnitude;
  ASSERT_TRUE(PutResultContents(result_, contents));
  // The result has its own copy of the image by now, so the caller keeps ownership of the one it
  // passed in and can free it.
  zor::FreeBuffer(magnitude);
  std::vector<zor::ZorInt64> ints(4), mags(2), codes(2);
  GetResult(result_, 0, kItemPoints | kElementInt64, ints.data(), nullptr);
  // Adding a half and cutting turns 1.2 into 1, 2.6 into 3, 3.5 into 4 and 4.4 into 4.
  EXPECT_EQ(ints, (std::vector<zor::ZorInt64>{1, 3, 4, 4}));
  GetResult(result_, 0, kItemMagnitudes | kElementInt64, mags.data(), codes.data());
  EXPECT_EQ(mags, (std::vector<zor::ZorInt64>{5, -7}));
  // 300 - 256 = 44, while 2 fits and stays.
  EXPECT_EQ(codes, (std::vector<zor::ZorInt64>{44, 2})) << "codes keep their low 8 bits";
  zor::ZorInt64 images[2] = {};
  GetResult(result_, kWholeResult, kItemImages | kElementInt64, &images[0], &images[1]);
  EXPECT_NE(images[0], 0);
  // No angle image was supplied, so its place reads as 0 while the call still succeeds.
  EXPECT_EQ(images[1], 0);

  ResultContents bad;
  bad.chains.push_back(zkeltest::MakeChain({1.0, 2.0, 3.0}));
  EXPECT_FALSE(PutResultContents(result_, bad)) << "an odd number of coordinates";
  // One point with two magnitudes; the number of coordinates is even now, so only the magnitude
  // count can be the reason for the refusal.
  bad.chains[0] = zkeltest::MakeChain({1.0, 2.0}, {1, 2});
  EXPECT_FALSE(PutResultContents(result_, bad)) << "more magnitudes than points";
  EXPECT_EQ(ResultInt(result_, kItemKind), kKindOrientation) << "the result kept its contents";
}

TEST(ImageArithmetic, AbsoluteValueIntoAnUnsignedDestination) {
  const zor::ZorId source = zkeltest::MakeImage(zor::kTypeSigned16, 4, 1);
  const zor::ZorId destination = zkeltest::MakeImage(zor::kTypeUnsigned16, 4, 1);
  // The absolute value of -32768 is 32768, one more than a signed 16-bit sample can hold, so this
  // entry fails if the result passes through the source type.
  const std::int16_t values[4] = {-7, 0, 5, -32768};
  ASSERT_TRUE(zor::PutBuffer(source, values, sizeof values));
  // Operands are passed as doubles, buffer identifiers included, which is why the source is cast.
  ASSERT_EQ(zor::im::Arithmetic(static_cast<double>(source), 0.0, destination, zor::im::kAbsolute), 1);
  EXPECT_EQ(zkeltest::ReadSamples<std::uint16_t>(destination), (std::vector<std::uint16_t>{7, 0, 5, 32768}));
  zor::FreeBuffer(source);
  zor::FreeBuffer(destination);
}

}  // namespace

TEST_F(EdgeResultTest, TheExtentItemsSpanEveryChainsPoints) {
  const auto extent = [&](zor::ZorInt64 item) {
    // No expected extent is -1, so an output that was never written is noticed.
    double value = -1.0;
    EXPECT_EQ(GetResult(result_, kWholeResult, item | kElementDouble, &value, nullptr), 1);
    return value;
  };
  // With no points the extent is 0.0 and the call succeeds. A caller has to look at the chain
  // count to tell this from a real extent at 0.
  EXPECT_EQ(extent(kItemSmallestX), 0.0) << "no point";
  EXPECT_EQ(extent(kItemLargestY), 0.0);
  ResultContents contents;
  // The smallest x, -3.5, comes from the second chain and the other three extremes from the first,
  // so looking at one chain only gives a wrong answer.
  contents.chains.push_back(zkeltest::MakeChain({1.25, 7.5, 9.0, 2.0}, {}, {}));
  contents.chains.push_back(zkeltest::MakeChain({-3.5, 4.0}, {}, {}));
  ASSERT_TRUE(PutResultContents(result_, contents));
  EXPECT_EQ(extent(kItemSmallestX), -3.5);
  EXPECT_EQ(extent(kItemSmallestY), 2.0);
  EXPECT_EQ(extent(kItemLargestX), 9.0);
  EXPECT_EQ(extent(kItemLargestY), 7.5);
  // The literals pin the numeric item words, so renumbering an item or the double code fails here
  // even though the named constants still agree with each other.
  EXPECT_EQ(0x5002000041, kItemSmallestX | kElementDouble);
  EXPECT_EQ(0x5004000090, kItemLargestY | kElementDouble);
}
