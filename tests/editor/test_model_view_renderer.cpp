// The mask view's renderers on a 20 x 16 image model: brush squares, the layers each kind draws
// from the model, painting, clearing, undo, commit, the inactive renderer and refused buffers,
// all read back from the host's buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "editor/models/model_view_renderer.h"
#include "platform/ui/gdi.h"
#include "platform/ui/zwin.h"
#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/images.h"
#include "zor/buffers.h"
#include "zor/errors.h"
#include "zor/testing.h"
#include "zorkel/zorkel.h"

namespace {

// The smallest image model is 16 pixels high.
constexpr int kW = 20, kH = 16;
// The grey levels lie far apart and neither is 0, so one sample of the display tells plate,
// surroundings and hidden image (0) from each other.
constexpr std::uint8_t kBackground = 40, kPlate = 200;
// Direct colours 0x40BBGGRR of a three-band overlay: transparent, black, white, green, magenta,
// blue, red, yellow, cyan.
constexpr ZorInt64 kRgbTable[kViewColourCount] = {0x40302010, 0x40000000, 0x40FFFFFF, 0x4000FF00, 0x40FF00FF,
                                                  0x40FF0000, 0x400000FF, 0x4000FFFF, 0x40FFFF00};
// Palette indices of a one-band overlay.
constexpr ZorInt64 kIndexTable[kViewColourCount] = {7, 0, 255, 250, 253, 252, 249, 251, 254};

enum class Kind { kDontCare, kFlat, kWeight };
const char* KindName(Kind k) { return k == Kind::kDontCare ? "don't care" : k == Kind::kFlat ? "flat" : "weight"; }
// The constant that ZkelMask takes to drop a kind's mask. The loops over kinds share one context,
// so they end each turn with it.
ZorInt64 MaskType(Kind k) { return k == Kind::kDontCare ? Z_DONT_CARE : k == Kind::kFlat ? Z_FLAT_REGIONS : Z_WEIGHT_REGIONS; }
// The operation ModelMask passes to ZkelDraw, a different number from the one MaskType gives. The
// last branch catches whatever is left, so a new kind needs its own entry in both functions.
ZorInt64 DrawOperation(Kind k) { return k == Kind::kDontCare ? 8 : k == Kind::kFlat ? 16 : 256; }

using Samples = std::vector<std::uint8_t>;
// Samples lie band after band, each band kW * kH bytes in row order: At(s, 3, 2, 1) reads index
// 320 + 40 + 3 = 363. There is no range check, so the buffer read must have the model's size.
std::uint8_t At(const Samples& s, int x, int y, int band = 0) {
  return s[static_cast<std::size_t>(band) * kW * kH + static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)];
}
Samples Read(ZorId buffer) { return zkeltest::ReadSamples<std::uint8_t>(buffer); }
// Band 0 is the lowest byte: 0x40123456 gives 0x56, 0x34 and 0x12 for bands 0, 1 and 2. The top
// byte belongs to no band.
std::uint8_t Channel(ZorInt64 colour, int band) { return static_cast<std::uint8_t>((colour >> (8 * band)) & 0xFF); }
// Both limits are inclusive, so columns 6 to 8 are passed as 6, 8.
bool Inside(int x, int y, int x0, int x1, int y0, int y1) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }

// Owns the context, the image and the two view buffers that a renderer works on by id. A renderer
// must therefore go before the buffers and the context it was built with, and it has to be made
// after MakeView.
class ModelViewRendererTest : public zkeltest::LeakCheckedHostTest {
 protected:
  // GoogleTest runs TearDown even when an assertion here fails, which is why the ids start at 0
  // and are tested before they are freed.
  void SetUp() override {
    LeakCheckedHostTest::SetUp();
    image_ = zkeltest::MakeImage(zor::kTypeUnsigned8, kW, kH);
    Samples pixels(kW * kH, kBackground);
    // The plate covers columns 6 to 13 and rows 3 to 8. Its borders give the model edges, and
    // expected values in the tests repeat these limits.
    for (int y = 3; y <= 8; ++y)
      for (int x = 6; x <= 13; ++x) pixels[static_cast<std::size_t>(y * kW + x)] = kPlate;
    ASSERT_TRUE(zor::PutBuffer(image_, pixels.data(), pixels.size()));
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context_);
    ASSERT_NE(context_, 0);
    // The call takes doubles, so the buffer id travels as one.
    ZkelDefineDouble(context_, Z_IMAGE, static_cast<double>(image_), 0, 0, kW, kH);
    ASSERT_EQ(ZkelInquire(context_, Z_CONTEXT, 302, nullptr), 1);
    // The model must have the size of the image, because At and the pixel loops index each buffer
    // as kW by kH.
    ASSERT_EQ(ZkelInquire(context_, 0, 2, nullptr), kW);
    ASSERT_EQ(ZkelInquire(context_, 0, 3, nullptr), kH);
    MakeView(3);
  }
  // The renderer goes first since it still refers to the view buffers and the context; the base
  // class comes last, when everything made here has been freed.
  void TearDown() override {
    renderer_.reset();
    FreeView();
    if (context_ != 0) ZkelFree(context_);
    if (image_ != 0) zor::FreeBuffer(image_);
    LeakCheckedHostTest::TearDown();
  }
  // The ids return to 0, so a second call, as from MakeView and later from TearDown, frees nothing
  // twice.
  void FreeView() {
    if (overlay_ != 0) zor::FreeBuffer(overlay_);
    if (display_ != 0) zor::FreeBuffer(display_);
    overlay_ = display_ = 0;
  }
  // The colour table changes together with the band count: a one-band overlay takes palette
  // indices, a three-band one direct colours. A renderer made earlier would still draw into the
  // freed buffers, so call this before Make.
  void MakeView(int bands) {
    FreeView();
    overlay_ = zkeltest::MakeImage(zor::kTypeUnsigned8, kW, kH, bands);
    display_ = zkeltest::MakeImage(zor::kTypeUnsigned8, kW, kH);
    table_ = bands == 1 ? kIndexTable : kRgbTable;
  }
  // The paint colour as the page gives it: a direct colour, or a palette index for one band.
  CModelViewRenderer& Make(Kind kind, std::uint32_t paintColour = 0x40804020) {
    // Without this reset the new renderer would be built while the old one is still alive on the
    // same overlay and display. The reference returned by an earlier Make is dead from here on.
    renderer_.reset();
    switch (kind) {
      case Kind::kDontCare:
        renderer_ = std::make_unique<CDontCareRenderer>(context_, &selected_, overlay_, display_, zor::kDefaultSystem,
                                                        table_, paintColour, zor::kDefault);
        break;
      case Kind::kFlat:
        renderer_ = std::make_unique<CFlatRegionRenderer>(context_, &selected_, overlay_, display_,
                                                          zor::kDefaultSystem, table_, paintColour);
        break;
      case Kind::kWeight:
        // The weight kind takes no paint colour, so the paintColour argument has no effect here.
        renderer_ = std::make_unique<CWeightRegionRenderer>(context_, &selected_, overlay_, display_,
                                                            zor::kDefaultSystem, table_, zor::kDefault);
        break;
    }
    return *renderer_;
  }
  // The model's mask of a kind, drawn back by the module into a fresh buffer (weights signed).
  Samples ModelMask(Kind kind) {
    const bool weight = kind == Kind::kWeight;
    const ZorId into = zkeltest::MakeImage(weight ? zor::kTypeSigned8 : zor::kTypeUnsigned8, kW, kH);
    // Pixels the drawing does not write keep this fill, so it must equal an unpainted mask sample:
    // 127 (0x7F) for weights, 0 for the regions. The result can then be compared with the whole
    // mask plane.
    zor::FillBuffer(into, weight ? 127.0 : 0.0);
    // Masked pixels of the region kinds are expected as 255, the value they have in the renderer's
    // mask plane.
    zor::SetGraphicColour(zor::kDefault, 255.0);
    ZkelDraw(Z_DEFAULT, context_, into, DrawOperation(kind), 0, Z_DEFAULT);
    Samples s = Read(into);
    zor::FreeBuffer(into);
    return s;
  }
  // The page's copy of the mask before a stroke.
  void SaveUndo() { CopyMaskBytes(renderer_->GetMaskPlane(), renderer_->GetUndoCopy()); }

  ZorId image_ = 0, context_ = 0, overlay_ = 0, display_ = 0;
  // Handed to the renderers by address, so it has to outlive them.
  ZorInt64 selected_ = 0;
  const ZorInt64* table_ = kRgbTable;
  std::unique_ptr<CModelViewRenderer> renderer_;
};

TEST_F(ModelViewRendererTest, BrushSquaresAreClippedToTheModel) {
  // A square of size n starts (n - 1) / 2 pixels before the centre: size 4 at 10 covers 9 to 12,
  // and size 9 at 0 would cover -4 to 4, clipped to 0 to 4. A centre outside the model paints
  // nothing, even where the square would reach in, as size 3 at -1 would reach column 0.
  struct Case {
    ZorInt64 size;
    int x, y;
    bool paints;
    int x0, x1, y0, y1;
  } cases[] = {
      {9, 0, 0, true, 0, 4, 0, 4},     {4, 10, 10, true, 9, 12, 9, 12}, {4, 10, 14, true, 9, 12, 13, 15}, {1, 5, 5, true, 5, 5, 5, 5},
      {2, 19, 15, true, 19, 19, 15, 15}, {3, kW, 5, false, 0, 0, 0, 0}, {3, -1, 0, false, 0, 0, 0, 0},
      {3, 0, kH, false, 0, 0, 0, 0},
  };
  CModelViewRenderer& r = Make(Kind::kDontCare);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " at " << c.x << ", " << c.y);
    // One renderer serves all the cases, so the square of the case before has to go first.
    r.Clear();
    r.SetBrushSize(c.size);
    r.PaintAt({c.x, c.y});
    const Samples mask = Read(r.GetMaskPlane()), colour = Read(r.GetColourLayer()), overlay = Read(overlay_);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool in = c.paints && Inside(x, y, c.x0, c.x1, c.y0, c.y1);
        ASSERT_EQ(At(mask, x, y), in ? 255 : 0) << x << ", " << y;
        for (int band = 0; band < 3; ++band) {
          // Outside the square both layers hold the transparent entry 0x40302010, that is 0x10,
          // 0x20 and 0x30 in bands 0, 1 and 2.
          const std::uint8_t expected = Channel(in ? r.GetPaintColour() : kRgbTable[0], band);
          ASSERT_EQ(At(colour, x, y, band), expected) << x << ", " << y;
          ASSERT_EQ(At(overlay, x, y, band), expected) << x << ", " << y;
        }
      }
  }
  r.EraseAt({10, 6});
  EXPECT_EQ(At(Read(r.GetMaskPlane()), 10, 6), 0);
}

TEST_F(ModelViewRendererTest, RegionKindsShowTheMaskInThePaintColourOverBlackOrBlendedOverTheImage) {
  struct Case {
    Kind kind;
    bool showImage;
  } cases[] = {{Kind::kDontCare, false}, {Kind::kDontCare, true}, {Kind::kFlat, false}, {Kind::kFlat, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << KindName(c.kind) << (c.showImage ? ", image shown" : ", image hidden"));
    Make(c.kind);
    CModelViewRenderer& r = *renderer_;
    r.SetBrushSize(3);
    r.PaintAt({7, 4});  // columns and rows 6..8 and 3..5: on the plate and off it
    r.Commit();
    EXPECT_EQ(At(ModelMask(c.kind), 7, 4), 255) << "the model holds the mask";
    r.SetShowImage(c.showImage);
    // The base class reference is cast to the class that Make has just built for c.kind; the two
    // must agree, since static_cast does not check.
    if (c.kind == Kind::kDontCare) static_cast<CDontCareRenderer&>(r).SetPaintColour(0x00123456);
    else static_cast<CFlatRegionRenderer&>(r).SetPaintColour(0x00123456);
    // The colour goes in with a top byte of 0 and comes back with 0x40, the mark that the direct
    // colours of the table carry too.
    EXPECT_EQ(r.GetPaintColour(), 0x40123456);
    const Samples colour = Read(r.GetColourLayer()), overlay = Read(overlay_), display = Read(display_);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool masked = Inside(x, y, 6, 8, 3, 5);
        const int image = Inside(x, y, 6, 13, 3, 8) ? kPlate : kBackground;
        ASSERT_EQ(At(Read(r.GetMaskPlane()), x, y), masked ? 255 : 0);
        ASSERT_EQ(At(display, x, y), c.showImage ? image : 0) << x << ", " << y;
        for (int band = 0; band < 3; ++band) {
          const int paint = Channel(0x40123456, band);
          // With the image shown, a masked pixel is the mean of image and paint: on the plate in
          // band 0, (200 + 0x56) / 2 = (200 + 86) / 2 = 143. The sums are even for both grey
          // levels and all three bands, so the test settles no rounding direction.
          const int expected = c.showImage ? (masked ? (image + paint) / 2 : image) : (masked ? paint : 0);
          ASSERT_EQ(At(colour, x, y, band), expected) << x << ", " << y << " band " << band;
          ASSERT_EQ(At(overlay, x, y, band), expected) << x << ", " << y << " band " << band;
        }
      }
  }
}

TEST_F(ModelViewRendererTest, OneBandOverlayTakesTheMaskAndTheDisplayImage) {
  // Replaces the three-band view of SetUp before a renderer exists, and switches table_ to the
  // palette indices.
  MakeView(1);
  for (bool showImage : {false, true}) {
    SCOPED_TRACE(showImage);
    // Here 250 is a palette index, the fourth entry of kIndexTable, not a direct colour.
    CModelViewRenderer& r = Make(Kind::kDontCare, 250);
    r.SetShowImage(showImage);
    r.SetBrushSize(5);
    r.PaintAt({10, 6});
    r.Commit();
    const Samples mask = Read(r.GetMaskPlane()), display = Read(display_);
    EXPECT_EQ(At(mask, 10, 6), 255);
    // Size 5 at column 10 covers 8 to 12, so column 7 lies just outside the square.
    EXPECT_EQ(At(mask, 7, 6), 0);
    EXPECT_EQ(At(display, 10, 6), showImage ? kPlate : 0);
    EXPECT_EQ(At(display, 0, 0), showImage ? kBackground : 0);
  }
}

TEST_F(ModelViewRendererTest, ShownEdgesStayOverAPaintedSquare) {
  CModelViewRenderer& r = Make(Kind::kDontCare);
  r.SetShowEdges(true);
  r.SetShowImage(false);
  // Draws the edges layer from the model, which the test needs as its reference before it paints
  // over the view.
  static_cast<CDontCareRenderer&>(r).DrawModel(0);
  const Samples edges = Read(r.GetEdgesLayer());
  // Band 0 is enough to recognise an edge: red has 0xFF there and the transparent entry 0x10.
  auto isEdge = [&](int x, int y) { return At(edges, x, y, 0) != Channel(kRgbTable[0], 0); };
  int edgePixels = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) edgePixels += isEdge(x, y) ? 1 : 0;
  // With no edge pixels the later checks would pass without testing anything.
  ASSERT_GT(edgePixels, 0) << "the model has edges to show";
  // Size 50 at 10, 8 reaches from -14 to 35 across and from -16 to 33 down, which covers the model
  // after clipping.
  r.SetBrushSize(50);
  r.PaintAt({10, 8});  // the whole model
  const Samples overlay = Read(overlay_);
  int kept = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int band = 0; band < 3; ++band) {
        const std::uint8_t expected = isEdge(x, y) ? Channel(kRgbTable[6], band) : Channel(r.GetPaintColour(), band);
        ASSERT_EQ(At(overlay, x, y, band), expected) << x << ", " << y;
        // Counted at band 0 only, so that an edge pixel counts once and not three times.
        kept += isEdge(x, y) && band == 0 ? 1 : 0;
      }
  EXPECT_EQ(kept, edgePixels);
  // Without edges shown the square covers them.
  r.SetShowEdges(false);
  r.PaintAt({10, 8});
  EXPECT_EQ(Read(overlay_), Read(r.GetColourLayer()));
}

TEST_F(ModelViewRendererTest, WeightsShowAsGreyLevelsAndTheModelReceivesThem) {
  zkeltest::OnBothPaths([&](zkeltest::Path) {
    CModelViewRenderer& r = Make(Kind::kWeight);
    r.SetBrushSize(3);
    // An unpainted weight sample is 0x7F, not 0 as in the region kinds.
    EXPECT_EQ(At(Read(r.GetMaskPlane()), 0, 0), 0x7F);
    r.PaintAt({4, 4});
    // Size 3 gives 3 to 5 for the painted square and 4 to 6 for the erased one, so 3, 3 and 3, 5
    // stay painted while 4, 4 and 5, 5 are taken back.
    r.EraseAt({5, 5});  // takes back the lower right part of the first square
    const Samples mask = Read(r.GetMaskPlane()), image = Read(r.GetImageLayer()), display = Read(display_);
    struct Probe {
      int x, y;
      std::uint8_t mask, grey;
    } probes[] = {{3, 3, 0x81, 1}, {5, 5, 0x7F, 255}, {6, 6, 0x7F, 255}, {4, 4, 0x7F, 255}, {3, 5, 0x81, 1}};
    // The grey level is the signed weight plus 128: 0x81 is -127 and shows as 1, 0x7F is 127 and
    // shows as 255.
    for (const Probe& p : probes) {
      SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
      EXPECT_EQ(At(mask, p.x, p.y), p.mask);
      EXPECT_EQ(At(image, p.x, p.y), p.grey);
      EXPECT_EQ(At(display, p.x, p.y), p.grey);
    }
    r.Commit();
    EXPECT_EQ(ModelMask(Kind::kWeight), mask) << "the model's weights read back";
    // A redraw from the model shows the same grey levels.
    static_cast<CWeightRegionRenderer&>(r).DrawMaskOverlay(0);
    EXPECT_EQ(Read(r.GetImageLayer()), image);
    EXPECT_EQ(Read(r.GetMaskPlane()), mask);
    // Clearing to the erase value; filling with the paint value.
    r.SetPaintValue(0x7F);
    // Clear fills with the current paint value for this kind, so the same call gives 255 here and
    // 1 after the value is set to 0x81.
    r.Clear();
    EXPECT_EQ(At(Read(r.GetImageLayer()), 3, 3), 255);
    r.SetPaintValue(0x81);
    r.Clear();
    EXPECT_EQ(At(Read(display_), 15, 10), 1);
    ZkelMask(context_, 0, 0, Z_WEIGHT_REGIONS, Z_DEFAULT);  // the next path starts without weights
  });
}

TEST_F(ModelViewRendererTest, UndoTwiceGivesBackTheMaskOfBeforeTheFirstUndo) {
  for (Kind kind : {Kind::kDontCare, Kind::kFlat, Kind::kWeight}) {
    SCOPED_TRACE(KindName(kind));
    CModelViewRenderer& r = Make(kind);
    r.SetBrushSize(4);
    const Samples before = Read(r.GetMaskPlane());
    SaveUndo();
    r.PaintAt({12, 7});
    const Samples painted = Read(r.GetMaskPlane());
    // If the stroke changed nothing, the comparisons after each undo would hold trivially.
    ASSERT_NE(painted, before);
    // Undo exchanges the mask plane with the saved copy, which is why a second call brings the
    // stroke back. It also hands the result to the model, with no Commit in between.
    r.Undo();
    EXPECT_EQ(Read(r.GetMaskPlane()), before);
    EXPECT_EQ(ModelMask(kind), before);
    r.Undo();
    EXPECT_EQ(Read(r.GetMaskPlane()), painted);
    EXPECT_EQ(ModelMask(kind), painted);
    ZkelMask(context_, 0, 0, MaskType(kind), Z_DEFAULT);
  }
}

TEST_F(ModelViewRendererTest, AnInactiveRendererLeavesTheViewAloneButUpdatesTheModel) {
  for (Kind kind : {Kind::kDontCare, Kind::kFlat, Kind::kWeight}) {
    SCOPED_TRACE(KindName(kind));
    CModelViewRenderer& r = Make(kind);
    r.SetActive(false);
    // Marker values 99 and 98 differ from each other, so a write to either buffer, or a copy from
    // one to the other, shows up.
    zor::FillBuffer(overlay_, 99.0);
    zor::FillBuffer(display_, 98.0);
    const Samples overlay = Read(overlay_), display = Read(display_), mask = Read(r.GetMaskPlane());
    r.PaintAt({3, 3});
    r.EraseAt({4, 4});
    r.Clear();
    EXPECT_EQ(Read(r.GetMaskPlane()), mask) << "painting is ignored";
    // The page's stroke into the mask plane, committed and undone.
    SaveUndo();
    // The child region shares its samples with the mask plane, so filling it writes columns and
    // rows 2 to 4 of the plane itself, without going through the renderer's painting.
    const ZorId square = zor::AllocateRegionChild(r.GetMaskPlane(), 2, 2, 3, 3);
    zor::FillBuffer(square, kind == Kind::kWeight ? 129.0 : 255.0);  // the weight -127 as a byte
    zor::FreeBuffer(square);
    const Samples stroke = Read(r.GetMaskPlane());
    r.Commit();
    EXPECT_EQ(ModelMask(kind), stroke);
    // The model gets the mask saved before the stroke, although the renderer is still inactive.
    r.Undo();
    EXPECT_EQ(ModelMask(kind), mask);
    EXPECT_EQ(Read(overlay_), overlay);
    EXPECT_EQ(Read(display_), display);
    r.SetActive(true);
    EXPECT_NE(Read(display_), display) << "the active renderer shows its layers";
    ZkelMask(context_, 0, 0, MaskType(kind), Z_DEFAULT);
  }
}

TEST_F(ModelViewRendererTest, RefusedBuffersLeaveAnInertRendererAndNoLeak) {
  // The model keeps what its drawing makes until the context goes: draw once of each kind first.
  for (Kind kind : {Kind::kDontCare, Kind::kFlat, Kind::kWeight}) Make(kind);
  renderer_.reset();
  // The baseline is taken after the last renderer is gone, otherwise its buffers would be counted
  // and each later comparison would be off.
  const long buffers = zor::LiveBufferCount();
  for (Kind kind : {Kind::kDontCare, Kind::kFlat, Kind::kWeight})
    for (ZorInt64 successes = 0; successes < 9; ++successes) {
      SCOPED_TRACE(testing::Message() << KindName(kind) << ", refused after " << successes);
      zor::FillBuffer(overlay_, 99.0);
      const Samples overlay = Read(overlay_);
      // Armed after the fixture's own buffers are filled and read, and switched off with -1 right
      // after construction, so the refusals fall within the making of the renderer.
      zor::testing::FailAllocationAfter(successes);
      CModelViewRenderer& r = Make(kind);
      zor::testing::FailAllocationAfter(-1);
      zor::ClearLastError();
      // With enough successes the renderer gets its buffers, and that turn then checks only that
      // they are freed again.
      if (!r.HasBuffers()) {
        r.PaintAt({3, 3});
        r.Clear();
        r.Undo();
        r.Commit();
        r.ClearDisplay();
        EXPECT_EQ(Read(overlay_), overlay);
      }
      renderer_.reset();
      EXPECT_EQ(zor::LiveBufferCount(), buffers);
    }
}

// The composed view (display image under the overlay, scaled eight times) as a picture.
TEST_F(ModelViewRendererTest, ComposedViewPicture) {
  // The paint bytes are 0xFE, 0xC0 and 0 for bands 0 to 2. Blended over the background of 40 they
  // give 147, 116 and 20, the picture colour 0x937414 expected below.
  CModelViewRenderer& r = Make(Kind::kDontCare, 0x4000C0FE);
  r.SetShowEdges(true);
  r.SetBrushSize(5);
  r.PaintAt({4, 6});
  // The checks below expect the square in half tone after this call, while straight after PaintAt
  // the brush test finds it in the plain paint colour.
  r.Commit();
  const Samples overlay = Read(overlay_), display = Read(display_);
  constexpr int kScale = 8;
  zwin::WindowImage picture;
  picture.width = kW * kScale;
  picture.height = kH * kScale;
  picture.pixels.resize(static_cast<std::size_t>(picture.width) * picture.height);
  // A pixel shows the display's grey when all three bands match the transparent entry, otherwise
  // the overlay. Band 0 is red and moves to the top of the 0xRRGGBB value, by shifts of 16, 8 and
  // 0.
  auto composed = [&](int x, int y) {
    std::uint32_t rgb = 0;
    bool transparent = true;
    for (int band = 0; band < 3; ++band) transparent = transparent && At(overlay, x, y, band) == Channel(kRgbTable[0], band);
    for (int band = 0; band < 3; ++band) {
      const std::uint32_t v = transparent ? At(display, x, y) : At(overlay, x, y, band);
      rgb |= v << (16 - 8 * band);
    }
    return rgb;
  };
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      picture.pixels[static_cast<std::size_t>(y) * picture.width + x] = composed(x / kScale, y / kScale);
  const std::filesystem::path folder = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(zwin::SaveImagePng(picture, (folder / "mask_view_renderer.png").string()));
  // The half-tone mask off the plate, an edge of the plate in red, the plate itself.
  EXPECT_EQ(picture.At(3 * kScale, 6 * kScale), ((kBackground + 0xFEu) / 2 << 16) | ((kBackground + 0xC0u) / 2 << 8) |
                                                     (kBackground / 2));
  const Samples edges = Read(r.GetEdgesLayer());
  // The search begins at column 8, beyond the painted square of columns 2 to 6, and the loop
  // conditions stop it at the first edge pixel.
  int ex = -1, ey = -1;
  for (int y = 0; y < kH && ex < 0; ++y)
    for (int x = 8; x < kW && ex < 0; ++x)
      if (At(edges, x, y) != Channel(kRgbTable[0], 0)) ex = x, ey = y;
  ASSERT_GE(ex, 0);
  EXPECT_EQ(picture.At(ex * kScale, ey * kScale), 0xFF0000u);
  // The offset of 3 lands inside the 8 by 8 block of image pixel 11, 5, so this also checks that a
  // block is filled and not just its corner. The expected grey is 0xC8C8C8.
  EXPECT_EQ(picture.At(11 * kScale + 3, 5 * kScale + 3), (std::uint32_t{kPlate} * 0x010101u));
}

}  // namespace
