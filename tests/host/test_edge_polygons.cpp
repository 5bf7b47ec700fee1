// The edge library's detailed extraction: closed chains with polygons, angle codes, masks, time
// limits, units through a calibration, recomputing polygons, and copies of all of it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/edge_results.h"
#include "support/host_fixture.h"
#include "zor/calibration.h"
#include "zor/edges.h"
#include "zor/host.h"
#include "zor/testing.h"

namespace {

using namespace zor::edge;
using zor::ZorId;
using zor::ZorInt64;

// The values of an item over a chain selector, as doubles.
std::vector<double> Values(ZorId result, ZorInt64 index, ZorInt64 item) {
  // The first call has no destination and returns just the number of values, which sizes the
  // vector for the second. A refused item gives a negative count: it fails the test and is taken
  // as 0, since the cast would otherwise turn -1 into an enormous size.
  const ZorInt64 n = GetResult(result, index, item, nullptr, nullptr);
  EXPECT_GE(n, 0) << "item " << item;
  std::vector<double> values(static_cast<std::size_t>(std::max<ZorInt64>(n, 0)));
  GetResult(result, index, item, values.data(), nullptr);
  return values;
}
// For items with a single value. With no value it returns -1, so a failed expectation doesn't turn
// into a read past the end of an empty vector.
double Value(ZorId result, ZorInt64 index, ZorInt64 item) {
  const std::vector<double> v = Values(result, index, item);
  EXPECT_EQ(v.size(), 1u) << "item " << item;
  return v.empty() ? -1.0 : v[0];
}
ZorInt64 Chain(ZorInt64 i) { return kChainIndex + i; }

// The tests share one way of working: set controls on the context, run an image into the result,
// then read items from the result. What SetUp and Image allocate is released in TearDown, while a
// test frees other objects it makes itself.
class EdgePolygonTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    // Counted before the first allocation, so TearDown can compare against a state without this
    // test's objects.
    objectsAtStart_ = zor::LiveObjectCount();
    context_ = AllocateContext(zor::kDefaultSystem, kKindGradient);
    result_ = AllocateResult(zor::kDefaultSystem);
    ASSERT_NE(context_, 0);
    ASSERT_NE(result_, 0);
    // The items a simple-shape search sets.
    ASSERT_TRUE(ControlDouble(context_, kControlPolygonTolerance, 90.0));
    ASSERT_TRUE(ControlDouble(context_, kControlAccuracy, 100.0));
    ASSERT_TRUE(Control(context_, kControlShortestChain, 5));
    ASSERT_TRUE(Control(context_, kControlPolygons, zor::kEnable));
    ASSERT_TRUE(Control(context_, kControlChainFilter, -1));
    ASSERT_TRUE(ControlDouble(context_, kControlThresholdValue, 50.0));
    ASSERT_TRUE(Control(context_, kControlThresholdLevel, 3));
    ASSERT_TRUE(Control(context_, kControlKeepAngles, zor::kEnable));
    ASSERT_TRUE(Control(context_, kControlResultFlags, 0x80));
    ASSERT_TRUE(ControlDouble(context_, kControlFilterSmoothness, 50.0));
  }
  // The images, context and result have to go before the live objects are counted. The clock hook
  // is cleared here as well, so it is gone even when a test stops early at a failed assertion.
  void TearDown() override {
    for (ZorId image : images_) zor::FreeBuffer(image);
    Free(context_);
    Free(result_);
    SetClockReadHook(nullptr);
    EXPECT_EQ(zor::LiveObjectCount(), objectsAtStart_) << "an object outlived its release";
    HostTest::TearDown();
  }
  // The id is recorded in images_, which hands its release to TearDown. Callers must not free it
  // themselves.
  ZorId Image(ZorInt64 width, ZorInt64 height, const std::vector<zkeltest::EllipseShape>& shapes) {
    return images_.emplace_back(zkeltest::MakeEllipseImage(width, height, shapes));
  }
  bool Run(ZorId image) { return Calculate(context_, image, 0, 0, 0, result_, kCalculateChains); }

  ZorInt64 objectsAtStart_ = 0;
  ZorId context_ = 0;
  ZorId result_ = 0;
  std::vector<ZorId> images_;
};

// The polygon of chain i: its vertices as (x, y), and whether it closes.
struct Polygon {
  std::vector<double> x, y;
  bool closed = false;
};
// The vertex item holds indices into the chain's points, not coordinates, so x and y are read from
// the same chain and looked up. An index outside the chain makes at() throw instead of reading
// stray memory.
Polygon ChainPolygon(ZorId result, ZorInt64 i) {
  const std::vector<double> x = Values(result, Chain(i), kItemX);
  const std::vector<double> y = Values(result, Chain(i), kItemY);
  Polygon p;
  p.closed = Value(result, Chain(i), kItemClosed) == 1.0;
  for (double v : Values(result, Chain(i), kItemVertices)) {
    p.x.push_back(x.at(static_cast<std::size_t>(v)));
    p.y.push_back(y.at(static_cast<std::size_t>(v)));
  }
  return p;
}

TEST_F(EdgePolygonTest, DarkDiscGivesOneClosedChainWithPolygonAndOutwardCodes) {
  constexpr double cx = 63.7, cy = 64.2, r = 20.0;
  const ZorId image = Image(128, 128, {{cx, cy, r, r}});
  ASSERT_TRUE(Run(image));
  // With exactly one chain, the items read below over all chains are those of this chain, and
  // vertex indices can be used directly on x and y.
  ASSERT_EQ(Value(result_, kAllChains, kItemChainCount), 1.0);
  EXPECT_EQ(Value(result_, kAllChains, kItemClosed), 1.0);
  EXPECT_EQ(Value(result_, kAllChains, kItemTimedOut), 0.0);
  EXPECT_EQ(Value(result_, kAllChains, kItemAnglesSaved), 1.0);
  const std::vector<double> x = Values(result_, kAllChains, kItemX);
  const std::vector<double> y = Values(result_, kAllChains, kItemY);
  const std::vector<double> codes = Values(result_, kAllChains, kItemAngleCodes);
  const std::vector<double> vertices = Values(result_, kAllChains, kItemVertices);
  ASSERT_EQ(static_cast<double>(x.size()), Value(result_, kAllChains, kItemPointCount));
  ASSERT_EQ(codes.size(), x.size());
  ASSERT_EQ(static_cast<double>(vertices.size()), Value(result_, kAllChains, kItemVertexCount));
  ASSERT_GE(vertices.size(), 3u);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double dx = x[i] - cx, dy = y[i] - cy;
    EXPECT_NEAR(std::hypot(dx, dy), r, 0.5) << "point " << i;
    ASSERT_GE(codes[i], 0.0);
    ASSERT_LE(codes[i], 255.0);
    // The code's direction (counter-clockwise, y up) leaves the dark side behind it.
    const double a = codes[i] * 2.0 * std::numbers::pi / 256.0;
    // Image rows grow downwards, so the code's direction is (cos a, -sin a). Its dot product with
    // the vector from the centre must exceed 0.9 of that vector's length, which allows about 25
    // degrees of error. At the top of the disc, dx = 0 and dy = -20, code 64 means 90 degrees and
    // gives 20, above the 18 required.
    EXPECT_GT(std::cos(a) * dx - std::sin(a) * dy, 0.9 * std::hypot(dx, dy)) << "point " << i;
  }
  EXPECT_EQ(vertices[0], 0.0) << "a closed polygon starts at the chain's first point";
  EXPECT_TRUE(std::is_sorted(vertices.begin(), vertices.end()));
  EXPECT_LT(vertices.back(), static_cast<double>(x.size())) << "the first vertex is not repeated";
  // Every point lies within the tolerance (0.9 px) of the side it belongs to.
  for (std::size_t v = 0; v < vertices.size(); ++v) {
    const auto a = static_cast<std::size_t>(vertices[v]);
    // A side covers the points from its vertex up to the next one. The last side has no next
    // vertex: its points run to the end of the chain, and its end point wraps round to point 0,
    // where the polygon starts.
    const std::size_t end = v + 1 < vertices.size() ? static_cast<std::size_t>(vertices[v + 1]) : x.size();
    const std::size_t b = end % x.size();
    const double sx = x[b] - x[a], sy = y[b] - y[a], length = std::hypot(sx, sy);
    for (std::size_t i = a; i < end; ++i) {
      // The cross product divided by the side's length is the point's distance from the line
      // through the side. The 1e-9 leaves room for rounding.
      EXPECT_LE(std::fabs((x[i] - x[a]) * sy - (y[i] - y[a]) * sx) / length, 0.9 + 1e-9) << "point " << i;
    }
  }
  // With the angles not kept the result still has its codes but says the angles were not saved.
  ASSERT_TRUE(Control(context_, kControlKeepAngles, zor::kDisable));
  // The second run goes into the same result and replaces its contents, so codes still holds the
  // first run's values to compare with.
  ASSERT_TRUE(Run(image));
  EXPECT_EQ(Value(result_, kAllChains, kItemAnglesSaved), 0.0);
  EXPECT_EQ(Values(result_, kAllChains, kItemAngleCodes), codes);
}

class EdgePolygonLimitTest : public EdgePolygonTest, public ::testing::WithParamInterface<int> {};

// Checks the polygon's shape instead of exact vertices: at each vertex the direction turns by less
// than 90 degrees, and neighbouring sides differ by less than 70 percent of the longer one. Next
// to a side of length 10, the other must be longer than 3.
TEST_P(EdgePolygonLimitTest, DiscPolygonsTurnAndStepEvenly) {
  const double r = GetParam();
  // Leaves about 20 pixels between the disc and the image border at each radius: radius 5 gives an
  // image of 50, radius 150 one of 340.
  const auto size = static_cast<ZorInt64>(2 * r + 40);
  ASSERT_TRUE(Run(Image(size, size, {{size / 2.0 + 0.3, size / 2.0 - 0.2, r, r}})));
  ASSERT_EQ(Value(result_, kAllChains, kItemChainCount), 1.0);
  const Polygon p = ChainPolygon(result_, 0);
  ASSERT_TRUE(p.closed);
  const std::size_t n = p.x.size();
  ASSERT_GE(n, 3u);
  for (std::size_t k = 0; k < n; ++k) {
    // The first vertex is not repeated at the end, so the indices wrap. With 4 vertices, k = 3
    // looks at the side from 3 to 0 and the one from 0 to 1.
    const std::size_t k1 = (k + 1) % n, k2 = (k + 2) % n;
    const double ax = p.x[k1] - p.x[k], ay = p.y[k1] - p.y[k];
    const double bx = p.x[k2] - p.x[k1], by = p.y[k2] - p.y[k1];
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    // atan2 of cross and dot product gives the signed turn between the two sides. The absolute
    // value makes the check independent of the direction the chain runs in.
    EXPECT_LT(std::fabs(std::atan2(ax * by - ay * bx, ax * bx + ay * by)), std::numbers::pi / 2) << "vertex " << k1;
    EXPECT_LT(std::fabs(la - lb), 0.7 * std::max(la, lb)) << "vertex " << k1;
  }
}

INSTANTIATE_TEST_SUITE_P(Radii, EdgePolygonLimitTest, ::testing::Values(5, 30, 150),
                         [](const ::testing::TestParamInfo<int>& info) { return "Radius" + std::to_string(info.param); });

TEST_F(EdgePolygonTest, MaskDropsPointsAndCutsTheChain) {
  const ZorId image = Image(128, 128, {{63.7, 64.2, 20.0, 20.0}});
  // The value 255 covers columns 0 to 63, and points there are dropped. The limit of 63.5 below is
  // the border between columns 63 and 64, halfway between their centres.
  const ZorId mask = images_.emplace_back(zkeltest::MakeRectangleImage(128, 128, 0, 0, 64, 128, 255));
  // The mask belongs to the result, not to the context or the image, and has to be in place before
  // the run that it is to affect.
  ASSERT_TRUE(ApplyMask(result_, mask, zor::kDefault));
  ASSERT_TRUE(Run(image));
  const double chains = Value(result_, kAllChains, kItemChainCount);
  ASSERT_GE(chains, 1.0);
  for (double x : Values(result_, kAllChains, kItemX)) EXPECT_GE(x, 63.5);
  // The cut may leave more than one piece, so the checks go over however many chains there are. An
  // open polygon needs both its ends as vertices: a piece of 30 points starts at 0 and ends at 29.
  for (ZorInt64 i = 0; i < static_cast<ZorInt64>(chains); ++i) {
    EXPECT_EQ(Value(result_, Chain(i), kItemClosed), 0.0) << "the cut chain is open";
    const std::vector<double> v = Values(result_, Chain(i), kItemVertices);
    ASSERT_GE(v.size(), 2u);
    EXPECT_EQ(v.front(), 0.0);
    EXPECT_EQ(v.back(), Value(result_, Chain(i), kItemPointCount) - 1.0) << "an open polygon ends at the last point";
  }
}

// The hook takes no arguments, so its count lives here. A test that installs the hook has to set
// it back to 0 first.
int g_clockReads = 0;
// The jump happens at the eighth read alone, because the test is for equality. Adding or removing
// a clock read in the calculation shifts the point at which the time runs out, and the number 8
// must then follow.
void AdvanceAfterPipeline() {
  // The clock is read at the start, between the pipeline's stages and before each chain: by the
  // eighth read the pipeline has finished and the chains are being shaped.
  if (++g_clockReads == 8) zor::testing::AdvanceClock(10.0);
}

TEST_F(EdgePolygonTest, TimeLimitStopsAndKeepsWhatItHas) {
  const ZorId image = Image(160, 160, {{40, 40, 15, 15}, {120, 40, 15, 15}, {40, 120, 15, 15}, {120, 120, 15, 15}});
  // This run has no time limit set by the test and fixes the full count, 4 chains, that the
  // limited runs are measured against.
  ASSERT_TRUE(Run(image));
  ASSERT_EQ(Value(result_, kAllChains, kItemChainCount), 4.0);
  ASSERT_EQ(Value(result_, kAllChains, kItemTimedOut), 0.0);

  // A limit of 0 is a real limit and does not mean unlimited: the run still succeeds, but with no
  // chains and the timed-out item set.
  ASSERT_TRUE(ControlDouble(context_, kControlTimeLimit, 0.0));
  ASSERT_TRUE(Run(image));
  EXPECT_EQ(Value(result_, kAllChains, kItemTimedOut), 1.0);
  EXPECT_EQ(Value(result_, kAllChains, kItemChainCount), 0.0);

  // The test's own clock makes the moment of the timeout repeatable. The hook moves it on by 10,
  // which has to overrun a limit of 500, so the clock and the limit count in different units.
  zor::testing::SetClock(100.0);
  g_clockReads = 0;
  SetClockReadHook(AdvanceAfterPipeline);
  ASSERT_TRUE(ControlDouble(context_, kControlTimeLimit, 500.0));
  ASSERT_TRUE(Run(image));
  EXPECT_EQ(Value(result_, kAllChains, kItemTimedOut), 1.0);
  const double kept = Value(result_, kAllChains, kItemChainCount);
  EXPECT_GT(kept, 0.0) << "the chains shaped before the time ran out";
  EXPECT_LT(kept, 4.0);
  // A chain that is kept must have its polygon too, so a run that is cut short doesn't hand out
  // half-shaped chains.
  for (ZorInt64 i = 0; i < static_cast<ZorInt64>(kept); ++i) EXPECT_GT(Value(result_, Chain(i), kItemVertexCount), 0.0);
  // Gives the clock back for the tests that follow. TearDown clears just the hook.
  zor::testing::ReleaseClock();
}

TEST_F(EdgePolygonTest, ControlsAreAnsweredBackAndRefusedOutOfRange) {
  struct Case {
    ZorInt64 control;
    double value;
    bool accepted;
  };
  // The cases run in order on one context, and their settings add up. Smoothness is set to 70 and
  // then refused at 101, so 70 is what the check after the loop finds.
  const Case cases[] = {
      {kControlFilterSmoothness, 70.0, true}, {kControlFilterSmoothness, 101.0, false},
      {kControlThresholdLevel, 1.0, true},    {kControlThresholdLevel, 4.0, false},
      {kControlPolygonTolerance, 45.0, true}, {kControlPolygonTolerance, 0.0, false},
      {kControlPolygons, zor::kDisable, true}, {kControlPolygons, 5.0, false},
      {kControlResultFlags, 0x87F, true},     {kControlTimeLimit, 12.5, true},
      {kControlAccuracy, 7.0, true},          {kControlChainFilter, 3.0, true},
      {kControlShortestChain, 0.0, false},
  };
  for (const Case& c : cases) {
    // Read before the call, because a refused value must leave the earlier setting untouched.
    const double before = InquireControl(context_, c.control);
    EXPECT_EQ(ControlDouble(context_, c.control, c.value), c.accepted) << c.control;
    EXPECT_EQ(InquireControl(context_, c.control), c.accepted ? c.value : before) << c.control;
  }
  EXPECT_EQ(InquireControl(context_, kControlSmoothness), 70.0) << "one smoothness setting";
  // The detail level and value set the thresholds.
  ASSERT_TRUE(Control(context_, kControlThresholdLevel, 2));
  ASSERT_TRUE(ControlDouble(context_, kControlThresholdValue, 25.0));
  EXPECT_EQ(InquireControl(context_, kControlLowThreshold), 10.0);
  EXPECT_EQ(InquireControl(context_, kControlHighThreshold), 30.0);
  // An element code may be combined with a control as well, and a result answers inquiries just as
  // a context does.
  EXPECT_EQ(InquireControl(result_, kControlCompatibility | kElementIdentifier), static_cast<double>(zor::kEnable));
}

// Whole-result and chain items under the element codes of drawing callers.
TEST_F(EdgePolygonTest, ItemsAnswerAlikeUnderEveryElementCodeAndSelector) {
  // Two separate ellipses give two chains, so the order in which whole-result items join their
  // chains can be checked.
  ASSERT_TRUE(Run(Image(160, 100, {{40, 50, 20, 12}, {115, 50, 18, 30}})));
  ASSERT_EQ(Value(result_, kAllChains, kItemChainCount), 2.0);
  ZorInt64 count = 0;
  // This combined code writes a 64-bit integer, so the destination is a ZorInt64 and not a double.
  ASSERT_EQ(GetResult(result_, kAllChains, 0x8000000769, &count, nullptr), 1);
  EXPECT_EQ(count, 2);
  for (ZorInt64 item : {kItemPointCount, kItemX, kItemY}) {
    const ZorInt64 coded = item == kItemPointCount ? item | kElementIdentifier : item | kElementDouble;
    std::vector<double> plain = Values(result_, kAllChains, item);
    std::vector<double> joined;
    for (ZorInt64 i = 0; i < 2; ++i) {
      const std::vector<double> part = Values(result_, Chain(i), item);
      // The selector may be the bare chain number as well as kChainIndex plus that number.
      EXPECT_EQ(Values(result_, i, item), part) << "plain chain indices";
      joined.insert(joined.end(), part.begin(), part.end());
    }
    // Coordinates over all chains are the chains' lists joined in order, but the point count is a
    // single sum: chains of 60 and 90 points answer 150, not two values.
    if (item == kItemPointCount) joined = {joined[0] + joined[1]};
    EXPECT_EQ(plain, joined) << item;
    if (item != kItemPointCount) {
      EXPECT_EQ(Values(result_, kAllChains, coded), plain) << item;
    } else {
      // Values can't be used here: the identifier code writes an integer, whose bits would be read
      // as a double.
      ZorInt64 total = 0;
      ASSERT_EQ(GetResult(result_, kAllChains, coded, &total, nullptr), 1);
      EXPECT_EQ(static_cast<double>(total), plain[0]);
    }
  }
  EXPECT_EQ(Value(result_, kAllChains, kItemSourceSizeX), 160.0);
  ZorInt64 sizeY = 0;
  ASSERT_EQ(GetResult(result_, kAllChains, kItemSourceSizeY | kElementIdentifier, &sizeY, nullptr), 1);
  EXPECT_EQ(sizeY, 100);
  // With two chains, index 2 is the first that doesn't exist. The answer is -1, not 0, so a caller
  // can tell a bad selector from an empty list.
  EXPECT_EQ(GetResult(result_, Chain(2), kItemX, nullptr, nullptr), -1);
}

class EdgePolygonStreamTest : public EdgePolygonTest {
 protected:
  // Streaming out takes two calls: the first has no block and just states the size, the second
  // writes into a block of exactly that size. The result must not change in between.
  std::vector<std::byte> Save(ZorId result) {
    ZorInt64 size = 0;
    EXPECT_TRUE(StreamResult(nullptr, zor::kDefaultSystem, kStreamSize, kStreamMemory, 268435456.0,
                             zor::kTypeEdgeResult, &result, &size));
    std::vector<std::byte> block(static_cast<std::size_t>(size));
    EXPECT_TRUE(StreamResult(block.data(), zor::kDefaultSystem, kStreamWrite, kStreamMemory, 268435456.0,
                             zor::kTypeEdgeResult, &result, &size));
    return block;
  }
  // Loads into a result that already exists, in contrast to kStreamCreate below, which makes a new
  // one. The size passed in is the length of the block.
  bool Load(std::vector<std::byte>& block, ZorId into) {
    auto size = static_cast<ZorInt64>(block.size());
    return StreamResult(block.data(), zor::kDefaultSystem, kStreamLoad, kStreamMemory, 268435456.0,
                        zor::kTypeEdgeResult, &into, &size);
  }
};

TEST_F(EdgePolygonStreamTest, CopyAnswersEveryItemAlikeAndBadBlocksMakeNothing) {
  ASSERT_TRUE(Control(context_, kControlKeepAngles, zor::kDisable));
  ASSERT_TRUE(Run(Image(160, 100, {{40, 50, 20, 12}, {115, 50, 18, 30}})));
  // The units are a setting of the result and not something the run computes, so they are checked
  // separately to travel with the copy.
  ASSERT_TRUE(ControlDouble(result_, kControlUnits, kUnitsByCalibration));
  std::vector<std::byte> block = Save(result_);
  const ZorId copy = AllocateResult(zor::kDefaultSystem);
  ASSERT_TRUE(Load(block, copy));
  EXPECT_EQ(InquireControl(copy, kControlUnits), static_cast<double>(kUnitsByCalibration));
  for (ZorInt64 item : {kItemChainCount, kItemTimedOut, kItemAnglesSaved, kItemSourceSizeX, kItemSourceSizeY}) {
    EXPECT_EQ(Values(copy, kAllChains, item), Values(result_, kAllChains, item)) << item;
  }
  for (ZorInt64 item : {kItemPointCount, kItemX, kItemY, kItemAngleCodes, kItemClosed, kItemVertexCount,
                        kItemVertices}) {
    EXPECT_EQ(Values(copy, kAllChains, item), Values(result_, kAllChains, item)) << item;
    EXPECT_EQ(Values(copy, Chain(1), item), Values(result_, Chain(1), item)) << item;
  }
  // Counted once the copy exists, so refused blocks must leave the number exactly as it is here.
  const ZorInt64 objects = zor::LiveObjectCount();
  // A truncated block, and one whose last vertex count claims more than it holds.
  std::vector<std::byte> truncated(block.begin(), block.end() - 8);
  // The size stated at byte 8 is changed to the shorter length as well. Otherwise a plain
  // comparison of the two lengths would refuse the block, and running out of data while reading
  // would go untested.
  const auto stated = static_cast<ZorInt64>(truncated.size());
  std::memcpy(truncated.data() + 8, &stated, sizeof stated);
  EXPECT_FALSE(Load(truncated, copy));
  std::vector<std::byte> corrupt = block;
  const auto vertices = static_cast<std::size_t>(Value(result_, Chain(1), kItemVertexCount));
  // The block ends with the last chain's vertex count and then its vertices, 8 bytes each. With 4
  // vertices the count starts 8 * 5 = 40 bytes before the end. The assertion below confirms the
  // place before it is overwritten, and fails if the layout changes.
  const std::size_t countAt = corrupt.size() - 8 * (vertices + 1);
  ZorInt64 claimed = 0;
  std::memcpy(&claimed, corrupt.data() + countAt, sizeof claimed);
  ASSERT_EQ(claimed, static_cast<ZorInt64>(vertices));
  // 2^40 vertices of 8 bytes would need 8 TiB, so the count has to be checked against the bytes
  // left before memory is reserved for it.
  claimed = ZorInt64{1} << 40;
  std::memcpy(corrupt.data() + countAt, &claimed, sizeof claimed);
  EXPECT_FALSE(Load(corrupt, copy));
  ZorId made = 0;
  auto size = static_cast<ZorInt64>(corrupt.size());
  // Creating from the bad block must leave the id at 0 and no half-built object behind.
  EXPECT_FALSE(StreamResult(corrupt.data(), zor::kDefaultSystem, kStreamCreate, kStreamMemory, 268435456.0,
                            zor::kTypeEdgeResult, &made, &size));
  EXPECT_EQ(made, 0);
  EXPECT_EQ(zor::LiveObjectCount(), objects);
  // The two refused loads had this copy as their target, so a load may not touch its target until
  // the whole block has proved readable.
  EXPECT_EQ(Values(copy, kAllChains, kItemVertices), Values(result_, kAllChains, kItemVertices)) << "copy unchanged";
  Free(copy);
}

TEST_F(EdgePolygonTest, CalibratedTargetAnswersWorldPointsThroughItsCalibration) {
  zor::CalibrationInfo info;
  // Read row by row, the map is x' = 0.5x + 3 and y' = -0.25y + 7: pixel (60, 40) becomes (33,
  // -3). Different scales and a flipped y make swapped axes or a lost sign show up.
  info.pixelToWorld = zor::AffineMap{0.5, 0.0, 3.0, 0.0, -0.25, 7.0};
  const ZorId calibration = zor::AllocateCalibration(zor::kDefaultSystem, info);
  ASSERT_NE(calibration, 0);
  const ZorId image = Image(128, 128, {{63.7, 64.2, 20.0, 20.0}});
  // The run picks the calibration up from the image, so it has to be associated before Run.
  ASSERT_TRUE(zor::AssociateCalibrationById(image, calibration));
  ASSERT_TRUE(Control(context_, kControlResultFlags, 0x87F));
  ASSERT_TRUE(Run(image));
  // Read before the units are changed, as the pixel positions that later answers are compared
  // with.
  const std::vector<double> px = Values(result_, kAllChains, kItemX);
  const std::vector<double> py = Values(result_, kAllChains, kItemY);
  ASSERT_FALSE(px.empty());
  // There is no new run after this: the units take effect when items are read, and the stored
  // points stay as they were.
  ASSERT_TRUE(Control(result_, kControlUnits, kUnitsWorld));
  EXPECT_EQ(InquireControl(result_, kControlUnits | kElementIdentifier), static_cast<double>(kUnitsWorld));
  const std::vector<double> wx = Values(result_, kAllChains, kItemX | kElementDouble);
  const std::vector<double> wy = Values(result_, kAllChains, kItemY);
  ASSERT_EQ(wx.size(), px.size());
  for (std::size_t i = 0; i < px.size(); ++i) {
    double ex = 0, ey = 0;
    ASSERT_TRUE(zor::ConvertPoint(calibration, zor::kPixelToWorld, px[i], py[i], &ex, &ey));
    EXPECT_NEAR(wx[i], ex, 1e-9);
    EXPECT_NEAR(wy[i], ey, 1e-9);
  }
  ASSERT_TRUE(Control(result_, kControlUnits, kUnitsByCalibration));
  EXPECT_EQ(Values(result_, kAllChains, kItemX), wx) << "world while the result carries a calibration";
  ASSERT_TRUE(Control(result_, kControlUnits, kUnitsPixel));
  // Exact equality is asked for, not a tolerance: going back to pixels returns the stored values
  // and doesn't convert world values back.
  EXPECT_EQ(Values(result_, kAllChains, kItemX), px);
  EXPECT_EQ(Values(result_, kAllChains, kItemY), py);
  // Without the calibrated flag the result carries no calibration: by-calibration units are pixels.
  ASSERT_TRUE(Control(context_, kControlResultFlags, 0x80));
  // The earlier run left its calibration on the result. It is detached first, so that a
  // calibration found after the next run could only come from that run.
  ASSERT_TRUE(zor::AttachCalibration(result_, 0));
  ASSERT_TRUE(Run(image));
  ASSERT_TRUE(Control(result_, kControlUnits, kUnitsByCalibration));
  EXPECT_EQ(Values(result_, kAllChains, kItemX), px);
  // TearDown doesn't know this object, so the test releases it. Otherwise the count of live
  // objects would end too high.
  ASSERT_TRUE(zor::ReleaseCalibration(calibration));
}

TEST_F(EdgePolygonTest, RecomputeGivesHandMadeChainsClosedFlagsAndPolygons) {
  // A closed square of 40 points (10 per side) and an open straight run.
  ChainContents square;
  // i / 10 picks the side and i % 10 the step along it: point 0 is (10, 10), point 10 is (20, 10),
  // and point 39 is (10, 11). That last point is one step from the first, which lets the recompute
  // see the chain as closed.
  for (int i = 0; i < 40; ++i) {
    const int side = i / 10, t = i % 10;
    const double pts[4][2] = {{10.0 + t, 10.0}, {20.0, 10.0 + t}, {20.0 - t, 20.0}, {10.0, 20.0 - t}};
    square.points.push_back(pts[side][0]);
    square.points.push_back(pts[side][1]);
  }
  // The coordinates alternate x and y, so this is six points along row 5, and vertices 0 and 5 are
  // its two ends.
  ChainContents line = zkeltest::MakeChain({30, 5, 31, 5, 32, 5, 33, 5, 34, 5, 35, 5});
  line.vertices = {0, 5};
  ResultContents contents;
  contents.chains = {square, line};
  ASSERT_TRUE(PutResultContents(result_, contents));
  // The square has no vertices yet, so the 2 are the line's. Its closed flag is also still 0, as
  // contents are stored without being worked out anew.
  EXPECT_EQ(Value(result_, kAllChains, kItemVertexCount), 2.0) << "the hand-made vertices";
  EXPECT_EQ(Value(result_, Chain(0), kItemClosed), 0.0);
  // The image ids are 0 because recomputing works from the chains already in the result.
  ASSERT_TRUE(Calculate(context_, 0, 0, 0, 0, result_, kCalculateRecompute));
  EXPECT_EQ(Value(result_, Chain(0), kItemClosed), 1.0);
  // The vertices are the square's four corners, one every 10 points, and the first is not
  // repeated.
  EXPECT_EQ(Values(result_, Chain(0), kItemVertices), (std::vector<double>{0, 10, 20, 30}));
  EXPECT_EQ(Value(result_, Chain(1), kItemClosed), 0.0);
  EXPECT_EQ(Values(result_, Chain(1), kItemVertices), (std::vector<double>{0, 5}));
  EXPECT_FALSE(Calculate(context_, 0, 0, 0, 0, result_, kCalculateChains)) << "no image to calculate";
  // Vertices outside the chain are refused.
  line.vertices = {0, 6};
  contents.chains = {line};
  EXPECT_FALSE(PutResultContents(result_, contents));
}

}  // namespace
