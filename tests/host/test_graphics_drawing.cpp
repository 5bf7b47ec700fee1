// Drawing through graphic contexts into image buffers and graphic lists, the conditional copy
// and the warp of the image-processing library.
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "host/buffer_fixture.h"
#include "zor/calibration.h"
#include "zor/errors.h"
#include "zor/graphics.h"
#include "zor/imaging.h"

namespace zkeltest {
namespace {

using Pixels = std::set<std::pair<int, int>>;

// Holds the contexts a test allocates until TearDown. Painted and Segment shorten a test to one
// drawing call and one comparison with an exact pixel set, so a stray pixel fails as surely as a
// lacking one.
class GraphicsDrawingTest : public BufferTest {
 protected:
  void TearDown() override {
    // The contexts go before the base class tears down its own state, the reverse of the order in
    // which they came into being.
    for (zor::ZorId id : contexts_) zor::FreeGraphicContext(id);
    BufferTest::TearDown();
  }
  zor::ZorId Context() {
    const zor::ZorId id = zor::AllocateGraphicContext(zor::kDefaultSystem);
    // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that returns a
    // value. A refused allocation is marked as a failure, and the test goes on with identifier 0.
    EXPECT_NE(id, 0);
    contexts_.push_back(id);
    return id;
  }
  // The pixels of band 0 of an 8-bit buffer that are not 0.
  static Pixels Painted(zor::ZorId image) {
    const std::vector<std::uint8_t> values = Get<std::uint8_t>(image);
    const auto w = static_cast<int>(zor::InquireBuffer(image, zor::kBufferSizeX));
    Pixels out;
    // Samples lie row after row without gaps, so index i is column i % w and row i / w: in an
    // image 10 wide, index 42 is the pixel (2, 4).
    for (std::size_t i = 0; i < values.size(); ++i)
      if (values[i] != 0) out.insert({static_cast<int>(i) % w, static_cast<int>(i) / w});
    return out;
  }
  static void Segment(zor::ZorId context, zor::ZorId destination, double x0, double y0, double x1, double y1) {
    // The address of each parameter serves as an array of length 1. A failing ASSERT leaves just
    // this helper; the calling test carries on and then shows the wrong pixels too.
    ASSERT_TRUE(zor::DrawSegments(context, destination, 1, &x0, &y0, &x1, &y1, zor::kDefault));
  }

 private:
  std::vector<zor::ZorId> contexts_;
};

TEST_F(GraphicsDrawingTest, SegmentsPaintTheIntegerLineBetweenRoundedEnds) {
  const zor::ZorId context = Context();
  const zor::ZorId image = Make(10, 10, zor::kTypeUnsigned8);
  // The ends are rounded before the line is stepped: 2.4 gives 2, 3.6 gives 4 and 7.5 gives 8. The
  // line thus runs from (2, 4) to (8, 4) with both ends painted, seven pixels in one row.
  Segment(context, image, 2.4, 3.6, 7.5, 3.6);
  EXPECT_EQ(Painted(image), (Pixels{{2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {7, 4}, {8, 4}}));
  // No colour was set, so this also pins the colour of a newly allocated context, 255.
  EXPECT_EQ(At<std::uint8_t>(image, 2, 4), 255);

  const zor::ZorId point = Make(10, 10, zor::kTypeUnsigned8);
  // Both ends round to (5, 5). A segment without length still paints its one pixel, which other
  // tests here use to draw single points.
  Segment(context, point, 5.2, 5.2, 5.2, 5.2);
  EXPECT_EQ(Painted(point), (Pixels{{5, 5}}));

  // A diagonal line, clipped where it leaves the image.
  const zor::ZorId clipped = Make(4, 4, zor::kTypeUnsigned8);
  // The line passes through nine diagonal pixels from (-2, -2) to (6, 6). The four inside the 4 x
  // 4 image are painted, and the call still succeeds.
  Segment(context, clipped, -2, -2, 6, 6);
  EXPECT_EQ(Painted(clipped), (Pixels{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
}

TEST_F(GraphicsDrawingTest, RectanglesPaintTheirFourSides) {
  const zor::ZorId context = Context();
  const zor::ZorId image = Make(6, 6, zor::kTypeUnsigned8);
  ASSERT_TRUE(zor::DrawRectangle(context, image, 1, 1, 3, 4));
  Pixels expected;
  // Both corners belong to the rectangle. The two loops insert 6 and 8 pixels, and the set merges
  // the four corners they share, leaving 10. The inside pixels (2, 2) and (2, 3) are not in the
  // set, so a filled rectangle would fail.
  for (int x = 1; x <= 3; ++x) expected.insert({{x, 1}, {x, 4}});
  for (int y = 1; y <= 4; ++y) expected.insert({{1, y}, {3, y}});
  EXPECT_EQ(Painted(image), expected);
}

TEST_F(GraphicsDrawingTest, ContextItemsTransformTheCoordinates) {
  const zor::ZorId context = Context();
  // A new context starts in pixel units with scale 1, and the built-in default context has scale 1
  // as well. Coordinates then pass through unchanged, which the tests that set no items rely on.
  EXPECT_EQ(zor::InquireGraphicItem(context, zor::kGraphicUnits), static_cast<double>(zor::kUnitsPixel));
  EXPECT_EQ(zor::InquireGraphicItem(context, zor::kGraphicScaleX), 1.0);
  EXPECT_EQ(zor::InquireGraphicItem(zor::kDefaultGraphicContext, zor::kGraphicScaleY), 1.0);
  ASSERT_TRUE(zor::SetGraphicItem(context, zor::kGraphicScaleX, 2.0));
  ASSERT_TRUE(zor::SetGraphicItem(context, zor::kGraphicScaleY, 2.0));
  ASSERT_TRUE(zor::SetGraphicItem(context, zor::kGraphicOffsetX, 1.0));
  ASSERT_TRUE(zor::SetGraphicItem(context, zor::kGraphicOffsetY, 1.0));
  // An unknown units value and an unknown item number are both refused. The drawing below still
  // works in pixels, so the refused 7.0 did not replace the units.
  EXPECT_FALSE(zor::SetGraphicItem(context, zor::kGraphicUnits, 7.0));
  EXPECT_FALSE(zor::SetGraphicItem(context, 999, 1.0));

  const zor::ZorId image = Make(10, 10, zor::kTypeUnsigned8);
  // The offset is subtracted before the scale is applied: (3 - 1) * 2 = 4. Scaling first would
  // give 3 * 2 - 1 = 5, so the expected pixel fixes the order of the two steps.
  Segment(context, image, 3, 3, 3, 3);
  EXPECT_EQ(Painted(image), (Pixels{{4, 4}}));

  // A clone carries the transform; the original stays independent of it.
  const zor::ZorId clone = zor::CloneGraphicContext(context);
  ASSERT_NE(clone, 0);
  EXPECT_EQ(zor::InquireGraphicItem(clone, zor::kGraphicOffsetX), 1.0);
  ASSERT_TRUE(zor::SetGraphicColour(clone, 9.0));
  EXPECT_EQ(zor::GraphicColour(context), 255.0);
  EXPECT_TRUE(zor::FreeGraphicContext(clone));
}

TEST_F(GraphicsDrawingTest, WorldUnitsGoThroughTheCalibrationSource) {
  zor::CalibrationInfo info;
  // World x is 2 * px + 10 and world y is 2 * py + 4. Going back, world (14, 10) is pixel ((14 -
  // 10) / 2, (10 - 4) / 2) = (2, 3).
  info.pixelToWorld = zor::AffineMap{2.0, 0.0, 10.0, 0.0, 2.0, 4.0};
  // Limits conversion to pixels 0 to 9. World (1000, 1000) would be pixel (495, 498), far outside
  // this rectangle, and so has no converted position.
  info.convertible = zor::PixelRectangle{0.0, 0.0, 9.0, 9.0};
  const zor::ZorId calibration = zor::AllocateCalibration(zor::kDefaultSystem, info);
  ASSERT_NE(calibration, 0);
  const zor::ZorId context = Context();
  const zor::ZorId image = Make(10, 10, zor::kTypeUnsigned8);
  const double x[2] = {14.0, 1000.0}, y[2] = {10.0, 1000.0};
  // The same arrays serve as starts and ends, which makes two points. Calibration and units come
  // as arguments here, while the context itself is still set to pixels. One point that doesn't
  // convert is skipped without making the call fail.
  ASSERT_TRUE(zor::DrawSegmentsInUnits(context, image, 2, x, y, x, y, zor::kDefault, calibration, zor::kUnitsWorld, 1));
  EXPECT_EQ(Painted(image), (Pixels{{2, 3}}));  // the second point does not convert: not drawn

  // A plain call in world units converts through the destination's calibration.
  const zor::ZorId other = Make(10, 10, zor::kTypeUnsigned8);
  ASSERT_TRUE(zor::AttachCalibration(other, calibration));
  // DrawSegments has no units parameter and takes them from the context, so the item must be set
  // before the call. The calibration then comes from the image it was attached to.
  ASSERT_TRUE(zor::SetGraphicItem(context, zor::kGraphicUnits, static_cast<double>(zor::kUnitsWorld)));
  Segment(context, other, 14, 10, 14, 10);
  EXPECT_EQ(Painted(other), (Pixels{{2, 3}}));
  zor::ReleaseCalibration(calibration);
}

TEST_F(GraphicsDrawingTest, GraphicListsRecordPixelsAndRenderThem) {
  const zor::ZorId context = Context();
  // Differs from the default 255, so the records show that the context's colour is stored at the
  // time of drawing.
  ASSERT_TRUE(zor::SetGraphicColour(context, 7.0));
  const zor::ZorId list = zor::AllocateGraphicList(zor::kDefaultSystem);
  ASSERT_NE(list, 0);
  Segment(context, list, 2.4, 3.6, 7.5, 3.6);
  ASSERT_TRUE(zor::DrawRectangle(context, list, 0, 0, 2, 2));
  const std::vector<zor::GraphicRecord> records = zor::GraphicListRecords(list);
  // The segment makes one record and the rectangle four, one for each side. GraphicListCount
  // counts these records, not the two drawing calls.
  ASSERT_EQ(records.size(), 5U);
  EXPECT_EQ(zor::GraphicListCount(list), 5);
  EXPECT_EQ(records[0].kind, zor::kRecordSegment);
  EXPECT_EQ(records[0].colour, 7.0);
  // The ends are stored already rounded, as whole pixels: (2.4, 3.6) to (7.5, 3.6) becomes (2, 4)
  // to (8, 4), the same ends a direct drawing uses.
  EXPECT_EQ((std::vector<zor::ZorInt64>{records[0].x0, records[0].y0, records[0].x1, records[0].y1}),
            (std::vector<zor::ZorInt64>{2, 4, 8, 4}));

  const zor::ZorId image = Make(10, 10, zor::kTypeUnsigned8);
  ASSERT_TRUE(zor::RenderGraphicList(list, image));
  const zor::ZorId direct = Make(10, 10, zor::kTypeUnsigned8);
  Segment(context, direct, 2.4, 3.6, 7.5, 3.6);
  ASSERT_TRUE(zor::DrawRectangle(context, direct, 0, 0, 2, 2));
  // Compares whole images, not just painted positions, so the colours must agree as well.
  EXPECT_EQ(Get<std::uint8_t>(image), Get<std::uint8_t>(direct));
  EXPECT_EQ(At<std::uint8_t>(image, 5, 4), 7);

  // Clearing empties the list but leaves the identifier valid: it can still be counted and must
  // still be freed.
  ASSERT_TRUE(zor::ClearGraphic(context, list));
  EXPECT_EQ(zor::GraphicListCount(list), 0);
  EXPECT_TRUE(zor::FreeGraphicList(list));
}

TEST_F(GraphicsDrawingTest, ColourIsConvertedPerSampleTypeInEveryBand) {
  const zor::ZorId context = Context();
  // Lies above the 8-bit range and has a fraction, so each sample type has to show its own
  // conversion. Bytes are limited to 255, where wrapping round would give 44; the float image
  // keeps 300.4.
  ASSERT_TRUE(zor::SetGraphicColour(context, 300.4));
  const zor::ZorId bytes = Make(3, 3, zor::kTypeUnsigned8, 3);
  const zor::ZorId floats = Make(3, 3, zor::kTypeFloat32);
  Segment(context, bytes, 1, 1, 1, 1);
  Segment(context, floats, 1, 1, 1, 1);
  const std::vector<std::uint8_t> b = Get<std::uint8_t>(bytes);
  // Bands follow one another as planes of 3 * 3 = 9 samples. Pixel (1, 1) is index 1 * 3 + 1 = 4
  // within a plane, hence 4, 13 and 22 for the three bands.
  EXPECT_EQ(b[4], 255);
  EXPECT_EQ(b[9 + 4], 255);
  EXPECT_EQ(b[18 + 4], 255);
  EXPECT_EQ(At<float>(floats, 1, 1), 300.4F);
}

TEST_F(GraphicsDrawingTest, DrawingOnWhatIsNoBufferOrListIsRefusedWithAReport) {
  const zor::ZorId context = Context();
  const double v = 1.0;
  // Clears older reports, so that the one found afterwards must come from the refused drawing.
  zor::ClearLastError();
  // The destination is a live identifier but names a context, so refusal has to look at the
  // object's type and not merely at whether it exists.
  EXPECT_FALSE(zor::DrawSegments(context, context, 1, &v, &v, &v, &v, zor::kDefault));
  EXPECT_TRUE(zor::LastError().has_value());
  const zor::ZorId image = Make(3, 3, zor::kTypeUnsigned8);
  EXPECT_FALSE(zor::DrawRectangle(image, image, 0, 0, 1, 1));  // no graphic context
  EXPECT_FALSE(zor::DrawSegmentsInUnits(context, image, 1, &v, &v, &v, &v, zor::kDefault, 0, 0x3000, 1));
  // A negative count is refused, while a count of 0 succeeds even with null arrays, since there is
  // nothing to read from them.
  EXPECT_FALSE(zor::DrawSegments(context, image, -1, nullptr, nullptr, nullptr, nullptr, zor::kDefault));
  EXPECT_TRUE(zor::DrawSegments(context, image, 0, nullptr, nullptr, nullptr, nullptr, zor::kDefault));
  EXPECT_EQ(Painted(image), Pixels{});
}

TEST_F(GraphicsDrawingTest, ConditionalCopyTakesTheSourceWhereTheConditionEqualsTheValue) {
  const zor::ZorId source = Make(3, 2, zor::kTypeUnsigned8);
  const zor::ZorId destination = Make(3, 2, zor::kTypeUnsigned8);
  const zor::ZorId condition = Make(2, 2, zor::kTypeUnsigned8);  // the common size is 2 x 2
  Put<std::uint8_t>(source, {1, 2, 3, 4, 5, 6});
  Put<std::uint8_t>(destination, {9, 9, 9, 9, 9, 9});
  // In a 2 x 2 condition these values put 255 at (1, 0) and (0, 1).
  Put<std::uint8_t>(condition, {0, 255, 255, 0});
  ASSERT_TRUE(zor::ConditionalCopy(source, destination, condition, zor::kConditionEqual, 255.0));
  // Positions are matched by coordinates, not by index: (0, 1) is index 2 in the condition but
  // index 3 in the 3-wide images, so the 4 is copied. The third column lies outside the common
  // size and keeps its 9s.
  EXPECT_EQ(Get<std::uint8_t>(destination), (std::vector<std::uint8_t>{9, 2, 9, 4, 9, 9}));
  EXPECT_FALSE(zor::ConditionalCopy(source, destination, condition, 1, 255.0));
  EXPECT_FALSE(zor::ConditionalCopy(source, destination, 12345, zor::kConditionEqual, 255.0));
}

TEST_F(GraphicsDrawingTest, BufferValuesAndTheDisplayItem) {
  const zor::ZorId matrix = Make(3, 2, zor::kTypeFloat32);
  const float values[6] = {1.5F, 0.0F, -2.0F, 0.0F, 0.25F, 3.0F};
  ASSERT_TRUE(zor::WriteBufferValues(matrix, values));
  // The six values fill the 3 x 2 buffer row by row: index 2 lands at (2, 0) and index 4 at (1,
  // 1). The warp matrices below are written in this order.
  EXPECT_EQ(At<float>(matrix, 2, 0), -2.0F);
  EXPECT_EQ(At<float>(matrix, 1, 1), 0.25F);
  EXPECT_EQ(zor::InquireBuffer(matrix, zor::kBufferDisplayValue), zor::kDefault);
  ASSERT_TRUE(zor::ControlBuffer(matrix, zor::kBufferDisplayValue, 5));
  EXPECT_EQ(zor::InquireBuffer(matrix, zor::kBufferDisplayValue), 5);
}

class WarpTest : public GraphicsDrawingTest {
 protected:
  // Builds the rows (a, 0, tx) and (0, b, ty). Warp uses them from target to source: target pixel
  // (xd, yd) reads the source at (a * xd + tx, b * yd + ty).
  zor::ZorId Matrix(float a, float tx, float b, float ty) {
    const zor::ZorId matrix = Make(3, 2, zor::kTypeFloat32);
    const float values[6] = {a, 0.0F, tx, 0.0F, b, ty};
    EXPECT_TRUE(zor::WriteBufferValues(matrix, values));
    return matrix;
  }
};

TEST_F(WarpTest, IdentityCopiesTheOverlapAndLeavesTheRest) {
  const zor::ZorId source = Make(2, 2, zor::kTypeUnsigned8);
  const zor::ZorId target = Make(3, 3, zor::kTypeUnsigned8);
  Put<std::uint8_t>(source, {1, 2, 3, 4});
  Put<std::uint8_t>(target, {9, 9, 9, 9, 9, 9, 9, 9, 9});
  ASSERT_EQ(zor::im::Warp(source, target, Matrix(1, 0, 1, 0), 0, zor::im::kWarpAffine, zor::im::kWarpNearest), 1);
  // Target pixels with x or y equal to 2 read outside the 2 x 2 source and keep their 9. The two
  // calls below pass an unknown transform and an unknown interpolation, and answer 0 in place of
  // 1.
  EXPECT_EQ(Get<std::uint8_t>(target), (std::vector<std::uint8_t>{1, 2, 9, 3, 4, 9, 9, 9, 9}));
  EXPECT_EQ(zor::im::Warp(source, target, Matrix(1, 0, 1, 0), 0, 0, zor::im::kWarpNearest), 0);
  EXPECT_EQ(zor::im::Warp(source, target, Matrix(1, 0, 1, 0), 0, zor::im::kWarpAffine, 0x88), 0);
}

TEST_F(WarpTest, ZoomTwoKeepsPixelCentres) {
  const zor::ZorId source = Make(2, 2, zor::kTypeUnsigned8);
  const zor::ZorId target = Make(4, 4, zor::kTypeUnsigned8);
  Put<std::uint8_t>(source, {1, 2, 3, 4});
  // Positions (0.5 xd - 0.25, 0.5 yd - 0.25): -0.25 rounds to pixel 0, 0.25 too, 0.75 to 1.
  ASSERT_EQ(zor::im::Warp(source, target, Matrix(0.5F, -0.25F, 0.5F, -0.25F), 0, zor::im::kWarpAffine,
                          zor::im::kWarpNearest),
            1);
  // Columns 0 to 3 read source columns 0, 0, 1, 1, and rows do the same, so each source pixel
  // becomes a 2 x 2 block. The factor is 0.5 for a twofold zoom because the matrix leads from
  // target to source.
  EXPECT_EQ(Get<std::uint8_t>(target),
            (std::vector<std::uint8_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));
}

TEST_F(WarpTest, PositionsWhoseNearestPixelIsOutsideLeaveTheTarget) {
  const zor::ZorId source = Make(2, 1, zor::kTypeUnsigned8);
  const zor::ZorId target = Make(4, 1, zor::kTypeUnsigned8);
  Put<std::uint8_t>(source, {1, 2});
  Put<std::uint8_t>(target, {9, 9, 9, 9});
  // Positions -1.5, -0.5, 0.5, 1.5: halves away from zero give -2, -1 (outside), 1, 2 (outside).
  ASSERT_EQ(zor::im::Warp(source, target, Matrix(1, -1.5F, 1, 0), 0, zor::im::kWarpAffine, zor::im::kWarpNearest), 1);
  // One target pixel is written, index 2, from source pixel 1. Rounding halves upward would take
  // -0.5 to pixel 0 and write a 1 at index 1, so this result tells the two rules apart.
  EXPECT_EQ(Get<std::uint8_t>(target), (std::vector<std::uint8_t>{9, 9, 2, 9}));
}

}  // namespace
}  // namespace zkeltest
