// The model overlay: its colours in both overlay forms, the colour table it gives a one-band
// overlay, where each drawing lands, the highlight replaced in place, and an invalid model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "editor/controls/model_overlay.h"
#include "support/host_fixture.h"
#include "support/shapes.h"
#include "zor/buffers.h"
#include "zor/display.h"
#include "zor/graphics.h"
#include "zorkel/zorkel.h"

namespace {

using zor::ZorId;
using zor::ZorInt64;

// Model type used to define a model from an image buffer. The buffer's id travels as the first
// double, followed by the offset and the size.
constexpr ZorInt64 kImageModel = 4 + 0x40000000;
constexpr double kDef = static_cast<double>(Z_DEFAULT);

// Owns the ids a test allocates, with 0 meaning not allocated. Tests call MakeContext and
// MakeDisplay before constructing a local CModelOverlay, so the overlay is destroyed before
// TearDown frees what it was built on.
class ModelOverlayTest : public zkeltest::LeakCheckedHostTest {
 protected:
  void TearDown() override {
    if (display_ != 0) {
      // Selecting image 0 detaches the image before the display and the buffer are freed. The base
      // TearDown runs last, once the fixture has given back its own allocations.
      zor::SelectDisplay(display_, 0, 0);
      zor::FreeDisplay(display_);
    }
    if (image_ != 0) zor::FreeBuffer(image_);
    if (model_ != 0) zor::FreeBuffer(model_);
    if (context_ != 0) ZkelFree(context_);
    zkeltest::LeakCheckedHostTest::TearDown();
  }
  // A context of the kind with one model: an image model of a bright disc, or a synthetic circle.
  void MakeContext(ZorInt64 kind, bool synthetic) {
    ZkelAlloc(zor::kDefaultSystem, kind, Z_DEFAULT, &context_);
    // A fatal assertion leaves this helper but not the calling test, whose body goes on.
    ASSERT_NE(context_, 0);
    if (synthetic) {
      ZkelDefineDouble(context_, 8, kDef, 20.0, kDef, kDef, kDef);
    } else {
      zkeltest::ShapeCanvas canvas(64, 64, 30.0);
      canvas.Disc(32.0, 32.0, 18.0, 200.0);
      // The buffer is kept in model_ for TearDown. The disc's value of 200 is what a later test
      // counts in the overlay to recognise the model image.
      model_ = canvas.MakeImage();
      ZkelDefineDouble(context_, kImageModel, static_cast<double>(model_), 0, 0, 64, 64);
    }
    ASSERT_EQ(ZkelInquire(context_, Z_CONTEXT, 302, nullptr), 1);
  }
  // A display showing a 64 x 64 image with an overlay of the bands (0: none).
  void MakeDisplay(ZorInt64 overlayBands) {
    display_ = zor::AllocateDisplay(zor::kDefaultSystem, zor::kDefault, u"Z_DEFAULT", 0x1000000);
    image_ = zor::AllocateBuffer(zor::kDefaultSystem, 64, 64, 8, 0x34);
    ASSERT_NE(display_, 0);
    if (overlayBands != 0) {
      // The band count is set before the image is selected, and the overlay is switched off at the
      // end. A model overlay built next therefore has to make the overlay itself, unless the test
      // enables it first.
      ASSERT_TRUE(zor::ControlDisplay(display_, zor::kDisplayOverlayBands, overlayBands));
    }
    ASSERT_TRUE(zor::SelectDisplay(display_, image_, 0));
    ASSERT_TRUE(zor::ControlDisplay(display_, zor::kDisplayOverlayEnable, static_cast<double>(Z_DISABLE)));
  }
  std::vector<std::uint8_t> OverlayBand(const CModelOverlay& o, ZorInt64 band) {
    std::vector<std::uint8_t> v(64 * 64);
    // Reads one band through a temporary child, which is freed at once so that repeated calls
    // leave nothing behind. The result has 64 * 64 = 4096 entries, the total the tests compare
    // counts with.
    const ZorId child = zor::AllocateBandChild(o.OverlayBuffer(), band);
    zor::GetBufferRegion(child, 0, 0, 64, 64, v.data());
    zor::FreeBuffer(child);
    return v;
  }
  static long Count(const std::vector<std::uint8_t>& v, std::uint8_t value) {
    return static_cast<long>(std::count(v.begin(), v.end(), value));
  }
  ZorInt64 Graphics(const CModelOverlay& o) {
    return zor::InquireGraphicList(o.GraphicList(), zor::kGraphicListWhole, zor::kDefault, zor::kGraphicCount);
  }

  ZorId context_ = 0, model_ = 0, display_ = 0, image_ = 0;
};

// Runs both band counts against both makers of the overlay, the display or the model overlay. The
// context is shared by the four cases, while the display and image are new in each.
TEST_F(ModelOverlayTest, ColoursFollowTheOverlayForm) {
  struct Case {
    ZorInt64 bands;
    bool overlayFirst;  // the overlay exists before the model overlay is made
    const ZorInt64* colours;
  } cases[] = {{1, false, kPaletteDrawingColours},
               {1, true, kPaletteDrawingColours},
               {3, false, kDirectDrawingColours},
               {3, true, kDirectDrawingColours}};
  MakeContext(Z_GEOMETRIC, false);
  // Both lists follow the order of the Colour enum, since the loop casts the index to a Colour.
  // Index 5, for example, is 249 in one band and 0x400000FF in three; the static colour table
  // gives entry 249 as pure red, so the low byte of the direct form holds red.
  const ZorInt64 one[8] = {0, 255, 250, 253, 252, 249, 251, 254};
  const ZorInt64 three[8] = {0x40000000, 0x40FFFFFF, 0x4000FF00, 0x40FF00FF,
                             0x40FF0000, 0x400000FF, 0x4000FFFF, 0x40FFFF00};
  EXPECT_TRUE(std::equal(one, one + 8, kPaletteDrawingColours));
  EXPECT_TRUE(std::equal(three, three + 8, kDirectDrawingColours));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bands << " bands, overlay first " << c.overlayFirst);
    MakeDisplay(c.bands);
    if (c.overlayFirst) zor::ControlDisplay(display_, zor::kDisplayOverlayEnable, static_cast<double>(Z_ENABLE));
    {
      // The inner block ends the overlay's life before the display it draws on is freed below.
      CModelOverlay overlay(display_, context_, 0);
      ASSERT_NE(overlay.OverlayBuffer(), 0);
      EXPECT_EQ(zor::InquireBuffer(overlay.OverlayBuffer(), zor::kBufferBands), c.bands);
      for (int i = 0; i < 8; ++i) EXPECT_EQ(overlay.ColourOf(static_cast<CModelOverlay::Colour>(i)), c.colours[i]) << i;
      EXPECT_EQ(overlay.TransparentColour(), c.bands == 1 ? 0 : 0x40000000);
      EXPECT_EQ(overlay.LastHighlight(), -1);
      EXPECT_NE(overlay.GraphicList(), 0);
      EXPECT_EQ(zor::InquireDisplay(display_, zor::kDisplayGraphicList), static_cast<double>(overlay.GraphicList()));
      // A table is built only for a one-band overlay the model overlay made itself.
      const bool table = zor::InquireDisplay(display_, zor::kDisplayColourTable) != 0;
      // Of the four cases, just the first, one band with no overlay beforehand, expects a table.
      EXPECT_EQ(table, c.bands == 1 && !c.overlayFirst);
    }
    zor::SelectDisplay(display_, 0, 0);
    zor::FreeDisplay(display_);
    zor::FreeBuffer(image_);
    // Clearing the ids keeps TearDown from freeing them a second time if a later case stops early.
    display_ = image_ = 0;
  }
}

TEST_F(ModelOverlayTest, AOneBandOverlayGetsTheStaticColours) {
  MakeContext(Z_GEOMETRIC, true);
  MakeDisplay(1);
  CModelOverlay overlay(display_, context_, 0);
  const ZorId table = static_cast<ZorId>(zor::InquireDisplay(display_, zor::kDisplayColourTable));
  ASSERT_NE(table, 0);
  std::uint8_t rgb[3][256] = {};
  // Reads the table one band at a time: red, green and blue, with 256 entries each.
  for (int b = 0; b < 3; ++b) ASSERT_TRUE(zor::GetBufferData(table, zor::kTransferPacked, b, rgb[b], 256));
  // Samples both ends of the table, where the fixed colours sit, including the indices used for
  // drawing such as 250 for green. Index 100 checks an entry between them, which holds the grey of
  // its own index.
  struct Entry {
    int index;
    std::uint8_t r, g, b;
  } entries[] = {{1, 128, 0, 0},     {7, 192, 192, 192}, {8, 192, 220, 192}, {9, 166, 202, 240},
                 {246, 255, 251, 240}, {247, 160, 160, 164}, {249, 255, 0, 0},   {250, 0, 255, 0},
                 {252, 0, 0, 255},   {253, 255, 0, 255}, {255, 255, 255, 255}, {100, 100, 100, 100}};
  for (const Entry& e : entries) {
    EXPECT_EQ(rgb[0][e.index], e.r) << e.index;
    EXPECT_EQ(rgb[1][e.index], e.g) << e.index;
    EXPECT_EQ(rgb[2][e.index], e.b) << e.index;
  }
  // The synthetic circle drawn as the model lands in white, index 255.
  overlay.Draw(CModelOverlay::kDrawModel);
  EXPECT_GT(Count(OverlayBand(overlay, 0), 255), 0);
  // The two counts add up to the whole band, so no pixel took an index other than 255 or 0.
  EXPECT_EQ(Count(OverlayBand(overlay, 0), 255) + Count(OverlayBand(overlay, 0), 0), 64 * 64);
}

// In a geometric context the model goes into the overlay buffer and the edges into the graphic
// list. The two draws run on one overlay, so the second also shows that a draw without the model
// flag wipes the earlier image.
TEST_F(ModelOverlayTest, EachFlagLandsInItsDestination) {
  MakeContext(Z_GEOMETRIC, false);
  MakeDisplay(3);
  CModelOverlay overlay(display_, context_, 0);
  EXPECT_FALSE(overlay.ShapeContext());
  overlay.Draw(CModelOverlay::kDrawModel);
  EXPECT_GT(Count(OverlayBand(overlay, 0), 200), 0);  // the model image itself
  EXPECT_EQ(Graphics(overlay), 0);
  overlay.Draw(CModelOverlay::kDrawEdges);
  EXPECT_EQ(Count(OverlayBand(overlay, 0), 0), 64 * 64);  // cleared to black
  EXPECT_GT(Graphics(overlay), 0);
  // The colour expected is entry 5 of the direct colours. The count above has to be positive, or
  // this loop would pass without checking a record.
  for (const zor::GraphicRecord& r : zor::GraphicListRecords(overlay.GraphicList()))
    EXPECT_EQ(r.colour, static_cast<double>(0x400000FF));
}

// Counterpart of the geometric case: the same flag leaves the buffer black and adds graphics
// instead.
TEST_F(ModelOverlayTest, InAShapeContextTheModelGoesToTheGraphicList) {
  MakeContext(0x10000, true);
  MakeDisplay(3);
  CModelOverlay overlay(display_, context_, 0);
  EXPECT_TRUE(overlay.ShapeContext());
  overlay.Draw(CModelOverlay::kDrawModel);
  EXPECT_EQ(Count(OverlayBand(overlay, 0), 0), 64 * 64);
  EXPECT_GT(Graphics(overlay), 0);
}

// The graphic count exposes a highlight that is appended instead of replaced, as it would grow
// with each repeat. Both ways of repeating are tried, a second Draw with the same flags and
// Redraw.
TEST_F(ModelOverlayTest, TheHighlightIsReplacedInPlace) {
  MakeContext(Z_GEOMETRIC, false);
  MakeDisplay(3);
  CModelOverlay overlay(display_, context_, 0);
  overlay.Draw(CModelOverlay::kDrawEdges | CModelOverlay::kDrawHighlight);
  const ZorInt64 once = Graphics(overlay);
  const ZorInt64 last = overlay.LastHighlight();
  EXPECT_NE(last, -1);
  overlay.Draw(CModelOverlay::kDrawEdges | CModelOverlay::kDrawHighlight);
  EXPECT_EQ(Graphics(overlay), once);
  overlay.Redraw();
  overlay.Redraw();
  EXPECT_EQ(Graphics(overlay), once);
  // The highlight keeps its identifier through the later draws; before a first highlight the value
  // is -1.
  EXPECT_EQ(overlay.LastHighlight(), last);
}

TEST_F(ModelOverlayTest, AnInvalidModelDrawsOnlyItsRegions) {
  // Built by hand because MakeContext defines a circle of 20, which is large enough to be valid.
  ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context_);
  ZkelDefineDouble(context_, 8, kDef, 1.0, kDef, kDef, kDef);  // a circle too small to search
  // Drops an error the definition may have left, so that it does not carry over into the checks
  // below.
  zor::ClearLastError();
  ASSERT_EQ(ZkelInquire(context_, 0, Z_SIZE_VALID, nullptr), 0);
  MakeDisplay(3);
  CModelOverlay overlay(display_, context_, 0);
  // Model and edges contribute nothing for an invalid model, and each region flag contributes one
  // colour call. The last case combines them: 0 + 1 + 1 = 2.
  struct Case {
    std::uint32_t flags;
    std::uint64_t colours;  // drawings made, one colour set before each
  } cases[] = {{CModelOverlay::kDrawModel | CModelOverlay::kDrawEdges, 0},
               {CModelOverlay::kDrawDontCare, 1},
               {CModelOverlay::kDrawFlatRegions, 1},
               {CModelOverlay::kDrawModel | CModelOverlay::kDrawEdges | CModelOverlay::kDrawDontCare |
                    CModelOverlay::kDrawFlatRegions,
                2}};
  for (const Case& c : cases) {
    // Counts restart for each case, so the number below belongs to this Draw alone.
    zor::testing::ResetCallCounts();
    overlay.Draw(c.flags);
    // The colour calls are the evidence that a region drawing was attempted, because the buffer
    // and the graphic list stay empty in each case.
    EXPECT_EQ(zor::testing::CallCount(1987), c.colours) << c.flags;
    EXPECT_EQ(Count(OverlayBand(overlay, 0), 0), 64 * 64);
    EXPECT_EQ(Graphics(overlay), 0);
  }
}

}  // namespace
