// The model view engine on a small host window: fit and user zoom with their read-out, the zoom
// buttons' limits, the scroll bars and the display's pan, the build and its releases, and the
// conversion of a point for both kinds of page.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "editor/core/document.h"
#include "editor/models/model_view.h"
#include "platform/mfc/controls.h"
#include "platform/ui/scroll.h"
#include "platform/ui/zwin.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"
#include "zor/display.h"
#include "zor/testing.h"

namespace {

using zor::ZorId;
using zor::ZorInt64;
using namespace zwin;

constexpr ZorInt64 kImageModel = 4 + 0x40000000;

// The pane stand-in that hosts the page and answers the view options.
class CHostWindow : public CWnd, public IModelViewOptions {
 public:
  std::uint64_t options = kViewImage | kViewAutoZoom;
  std::uint64_t ModelViewOptions() const override { return options; }
};

// A page with the controls of a model view; the frame's client area has the given size.
struct CTestPage {
  CHostWindow host;
  CWnd page;
  CStatic frame;
  CWnd hbar, vbar, zoomText, zoomIn, zoomOut;

  CTestPage(int frameW, int frameH) {
    // EXPECT and not ASSERT, because ASSERT returns from the function and a constructor cannot do
    // that; a failed window is reported and the set-up goes on.
    EXPECT_TRUE(host.CreateEx(0, nullptr, u"Pane", WS_OVERLAPPED, 0, 0, 800, 600, nullptr, nullptr));
    EXPECT_TRUE(page.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, RECT{10, 10, 790, 590}, &host, 2003));
    // Without a border the client area equals the rectangle, so a frame of 120 x 120 spans 4 to
    // 124 across and 6 to 126 down. FrameOrigin() repeats the corner {4, 6} and must change with
    // it.
    EXPECT_TRUE(frame.Create(u"", WS_CHILD | WS_VISIBLE, RECT{4, 6, 4 + frameW, 6 + frameH}, &page, kViewFrameId));
    EXPECT_TRUE(hbar.Create(u"SCROLLBAR", u"", WS_CHILD | WS_VISIBLE | SBS_HORZ, RECT{4, 700, 300, 712}, &page,
                            kModelHScrollId));
    EXPECT_TRUE(vbar.Create(u"SCROLLBAR", u"", WS_CHILD | WS_VISIBLE | SBS_VERT, RECT{600, 6, 612, 300}, &page,
                            kModelVScrollId));
    EXPECT_TRUE(zoomText.Create(u"STATIC", u"", WS_CHILD | WS_VISIBLE, RECT{4, 720, 60, 730}, &page, kModelZoomTextId));
    EXPECT_TRUE(zoomIn.Create(u"BUTTON", u"", WS_CHILD | WS_VISIBLE, RECT{70, 720, 90, 735}, &page, kModelZoomInId));
    EXPECT_TRUE(zoomOut.Create(u"BUTTON", u"", WS_CHILD | WS_VISIBLE, RECT{95, 720, 115, 735}, &page, kModelZoomOutId));
  }
  // A destructor's body runs before the members are destroyed, so the host takes its child windows
  // down while the CWnd objects of the children still exist.
  ~CTestPage() { host.DestroyWindow(); }
  POINT FrameOrigin() const { return POINT{4, 6}; }
};

class ModelViewTest : public zkeltest::LeakCheckedHostTest {
 protected:
  // The base class's tear-down runs last, so it finds the images and the context already freed.
  // The images are freed here and not in MakeContext, since a test may make several contexts and
  // each adds one to images_.
  void TearDown() override {
    for (ZorId b : images_) zor::FreeBuffer(b);
    if (document_.contextId != 0) ZkelFree(document_.contextId);
    zkeltest::LeakCheckedHostTest::TearDown();
  }
  // A geometric context whose model 0 is an image model of the size.
  void MakeContext(ZorInt64 width, ZorInt64 height) {
    // May be called again within a test: the old context goes, its image waits in images_, and a
    // view attached to document_ meets the new context at its next Build. The zooms in document_
    // are left as they are.
    if (document_.contextId != 0) ZkelFree(document_.contextId);
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &document_.contextId);
    const ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, width, height, 8, 0);
    zor::FillBuffer(image, 40.0);
    // Covers the middle half of the image, e.g. 200 x 200 at (100, 100) for 400 x 400, and gives
    // it a second grey value.
    const ZorId square = zor::AllocateRegionChild(image, width / 4, height / 4, width / 2, height / 2);
    zor::FillBuffer(square, 200.0);
    zor::FreeBuffer(square);
    images_.push_back(image);
    ZkelDefineDouble(document_.contextId, kImageModel, static_cast<double>(image), 0, 0, static_cast<double>(width),
                     static_cast<double>(height));
    ASSERT_EQ(ZkelInquire(document_.contextId, Z_CONTEXT, 302, nullptr), 1);
    document_.selectedModel = 0;
  }
  static std::u16string Text(const CWnd& w) { return zwin::GetWindowText(w.m_hWnd); }
  static int Pos(const CWnd& bar) { return GetScrollPos(bar.m_hWnd, SB_CTL); }
  static int Limit(const CWnd& bar) { return GetScrollLimit(bar.m_hWnd, SB_CTL); }
  static bool Enabled(const CWnd& w) { return IsWindowEnabled(w.m_hWnd) != FALSE; }

  CDoc document_;
  std::vector<ZorId> images_;
};

TEST_F(ModelViewTest, FitAndUserZoomGiveTheFactorAndItsText) {
  // The fit is the smaller of frame / model in the two directions, taken down to a power of two:
  // 120/400 = 0.3 gives 0.25, 135/50 = 2.7 gives 2. Without autoZoom it is 1. The text shows fit
  // times user zoom, so 0.25 x 2 reads 1/2. The display's zoom is the same factor, but a reduction
  // is written as a negative divisor: 1/4 becomes -4.
  struct Case {
    ZorInt64 modelW, modelH;
    int frameW, frameH;
    double userZoom;
    bool autoZoom;
    double fit;
    const char16_t* text;
    double displayZoom;
  } cases[] = {
      {400, 400, 120, 120, 1.0, true, 0.25, u"1/4", -4.0},  // a fit of 0.3
      {50, 50, 135, 135, 1.0, true, 2.0, u"2", 2.0},        // a fit of 2.7
      {400, 400, 120, 120, 2.0, true, 0.25, u"1/2", -2.0},
      {50, 20, 200, 120, 1.0, true, 4.0, u"4", 4.0},  // min(4, 6)
      {50, 20, 200, 120, 1.0, false, 1.0, u"1", 1.0},
      {50, 20, 200, 120, 0.5, false, 1.0, u"1/2", -2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.modelW << "x" << c.modelH << " in " << c.frameW << "x" << c.frameH);
    MakeContext(c.modelW, c.modelH);
    // Set before Attach, which is where a view picks up the document's zoom.
    document_.pageZooms[0] = c.userZoom;
    CTestPage page(c.frameW, c.frameH);
    page.host.options = c.autoZoom ? kViewImage | kViewAutoZoom : kViewImage;
    // Declared after the page, so it is destroyed first, while the windows it is attached to still
    // exist.
    CModelView view(CModelViewPolicy{});
    view.Attach(&page.page, &document_);
    view.Build();
    view.UpdateZoomText();
    EXPECT_EQ(view.FitZoom(), c.fit);
    EXPECT_EQ(Text(page.zoomText), c.text);
    ASSERT_NE(view.Display(), 0);
    EXPECT_EQ(zor::InquireDisplay(view.Display(), zor::kDisplayZoomX), c.displayZoom);
    EXPECT_EQ(zor::InquireDisplay(view.Display(), zor::kDisplaySelectedBuffer), static_cast<double>(view.DisplayImage()));
    ASSERT_NE(view.ViewWindow(), nullptr);
    EXPECT_EQ(zwin::GetWindowText(view.ViewWindow()->m_hWnd), u"ModelWindow");
    EXPECT_EQ(view.ViewWindow()->GetDlgCtrlID(), kModelViewWindowId);
    EXPECT_NE(view.Overlay(), nullptr);
  }
}

TEST_F(ModelViewTest, ZoomButtonsStopAtTheirLimitsAndTheDocumentKeepsTheZoom) {
  MakeContext(40, 40);
  CTestPage page(200, 200);
  page.host.options = kViewImage;
  document_.pageZooms[0] = 8.0;
  {
    CModelView view(CModelViewPolicy{});
    view.Attach(&page.page, &document_);
    view.Build();
    view.ZoomIn();
    EXPECT_EQ(view.UserZoom(), 16.0);
    EXPECT_FALSE(Enabled(page.zoomIn));
    EXPECT_EQ(Text(page.zoomText), u"16");
    page.zoomText.SetWindowText(u"unchanged");
    view.ZoomIn();  // at 16: only the button is disabled
    EXPECT_EQ(view.UserZoom(), 16.0);
    EXPECT_EQ(Text(page.zoomText), u"unchanged");
    // Eight halvings take 16 to 16/256 = 0.0625, the lower limit.
    for (int i = 0; i < 8; ++i) view.ZoomOut();
    EXPECT_EQ(view.UserZoom(), 0.0625);
    EXPECT_TRUE(Enabled(page.zoomIn));
    EXPECT_FALSE(Enabled(page.zoomOut));
    EXPECT_EQ(Text(page.zoomText), u"1/16");
    view.ZoomIn();
    EXPECT_TRUE(Enabled(page.zoomOut));
  }
  EXPECT_EQ(document_.pageZooms[0], 0.125);
  // A page made again (a tab change) starts at the document's zoom.
  CModelView again(CModelViewPolicy{});
  again.Attach(&page.page, &document_);
  EXPECT_EQ(again.UserZoom(), 0.125);
}

TEST_F(ModelViewTest, ScrollBarsFollowTheZoomedModelAndPanTheDisplay) {
  MakeContext(100, 60);
  CTestPage page(50, 50);
  page.host.options = kViewImage;
  CModelView view(CModelViewPolicy{});
  view.Attach(&page.page, &document_);
  view.Build();
  view.UpdateZoomText();
  // An old limit of 0 starts mid-way.
  EXPECT_TRUE(Enabled(page.hbar));
  // The limit is the zoomed model less the frame: 100 - 50 = 50 across and 60 - 50 = 10 down,
  // hence the middles 25 and 5.
  EXPECT_EQ(Limit(page.hbar), 50);
  EXPECT_EQ(Pos(page.hbar), 25);
  EXPECT_EQ(Limit(page.vbar), 10);
  EXPECT_EQ(Pos(page.vbar), 5);
  // The relative position survives a zoom change; the pan is position / factor.
  SetScrollPos(page.hbar.m_hWnd, SB_CTL, 10, TRUE);
  view.ZoomIn();
  // At factor 2 the width is 200, so the limit is 200 - 50 = 150. The position was 10 of 50, a
  // fifth, and becomes 30 of 150; the pan is 30 / 2 = 15.
  EXPECT_EQ(Limit(page.hbar), 150);
  EXPECT_EQ(Pos(page.hbar), 30);
  EXPECT_EQ(zor::InquireDisplay(view.Display(), zor::kDisplayPanX), 15.0);
  EXPECT_EQ(zor::InquireDisplay(view.Display(), zor::kDisplayPanY), Pos(page.vbar) / 2.0);

  // Each step starts where the one before ended, from 30. At factor 2 a line moves 2 and a page
  // 20: 32, 52, 50. The thumb goes straight to 149, the next line would give 151 and stops at the
  // limit of 150, and the end of scrolling moves nothing.
  struct Step {
    UINT code;
    UINT thumb;
    int expected;
  } steps[] = {{SB_LINERIGHT, 0, 32}, {SB_PAGERIGHT, 0, 52}, {SB_LINELEFT, 0, 50}, {SB_THUMBTRACK, 149, 149},
               {SB_LINERIGHT, 0, 150}, {SB_PAGELEFT, 0, 130},  {SB_ENDSCROLL, 0, 130}};
  for (const Step& s : steps) {
    EXPECT_TRUE(view.OnScroll(true, s.code, s.thumb, page.hbar.m_hWnd));
    EXPECT_EQ(Pos(page.hbar), s.expected) << s.code;
    EXPECT_EQ(zor::InquireDisplay(view.Display(), zor::kDisplayPanX), s.expected / 2.0);
  }
  EXPECT_FALSE(view.OnScroll(true, SB_LINERIGHT, 0, page.vbar.m_hWnd));  // not the view's horizontal bar

  // At a reduced zoom a line is one step of the bar and a page does not move.
  for (int i = 0; i < 3; ++i) view.ZoomOut();
  EXPECT_EQ(view.GetZoomFactor(), 0.25);
  EXPECT_FALSE(Enabled(page.hbar));  // 25 x 15 fits
  // A larger model brings the bar back: 800 x 0.25 = 200, less the frame's 50, gives the limit of
  // 150.
  MakeContext(800, 400);
  view.Build();
  view.UpdateZoomText();
  ASSERT_EQ(Limit(page.hbar), 150);
  const int start = Pos(page.hbar);
  view.OnScroll(true, SB_LINERIGHT, 0, page.hbar.m_hWnd);
  EXPECT_EQ(Pos(page.hbar), start + 1);
  view.OnScroll(true, SB_PAGERIGHT, 0, page.hbar.m_hWnd);
  EXPECT_EQ(Pos(page.hbar), start + 1);
  EXPECT_EQ(zor::InquireDisplay(view.Display(), zor::kDisplayPanX), (start + 1) * 4.0);
}

TEST_F(ModelViewTest, NothingToShowLeavesTheViewEmpty) {
  MakeContext(100, 100);
  CTestPage page(50, 50);
  page.host.options = kViewImage;
  CModelView view(CModelViewPolicy{});
  view.Attach(&page.page, &document_);
  view.Build();
  view.UpdateZoomText();
  ASSERT_TRUE(Enabled(page.hbar));
  // Counted with a model on view, so the smaller count below shows that an empty Build gives
  // buffers back. The display itself stays and just has no buffer selected.
  const long buffers = zor::LiveBufferCount();
  for (ZorInt64 selection : {ZorInt64{-1}, kAllModels}) {
    document_.selectedModel = selection;
    view.Build();
    EXPECT_EQ(view.ViewWindow(), nullptr);
    EXPECT_EQ(view.Overlay(), nullptr);
    EXPECT_EQ(view.DisplayImage(), 0);
    EXPECT_FALSE(Enabled(page.hbar));
    EXPECT_FALSE(Enabled(page.vbar));
    EXPECT_EQ(Limit(page.hbar), 0);
    EXPECT_EQ(zor::InquireDisplay(view.Display(), zor::kDisplaySelectedBuffer), 0.0);
    EXPECT_LT(zor::LiveBufferCount(), buffers);
  }
  // A failed allocation of the display image shows nothing either.
  document_.selectedModel = 0;
  view.Build();
  ASSERT_NE(view.ViewWindow(), nullptr);
  // Armed directly before Build, so that no other allocation uses up the failure. The Build above
  // has put a model on view, which the failed one must take away.
  zor::testing::FailNextAllocation();
  view.Build();
  EXPECT_EQ(view.DisplayImage(), 0);
  EXPECT_EQ(view.ViewWindow(), nullptr);
  EXPECT_FALSE(Enabled(page.hbar));
  // Rebuilds release what the previous build made.
  view.Build();
  const long afterOne = zor::LiveBufferCount();
  view.Build();
  view.Build();
  EXPECT_EQ(zor::LiveBufferCount(), afterOne);
}

TEST_F(ModelViewTest, PointsConvertByThePagesRule) {
  MakeContext(40, 40);
  CTestPage page(200, 200);
  page.host.options = kViewImage;
  const POINT origin = page.FrameOrigin();
  // kModelUnits at factor 4 moves the origin by half a pixel: 10/4 - 0.5 = 2.0. The rows at
  // factors 1 and 0.5 have no such shift: 7/0.5 = 14. kModelPixels divides alone: 11/4 = 2.75. The
  // rounded point goes down, not to the nearest or towards zero: 2.75 gives 2 and -0.5 gives -1.
  struct Case {
    CModelViewConversion conversion;
    double userZoom;
    POINT offset;  // from the view's top-left
    double x, y;
    POINT rounded;
  } cases[] = {
      {CModelViewConversion::kModelUnits, 4.0, {0, 0}, -0.5, -0.5, {-1, -1}},
      {CModelViewConversion::kModelUnits, 4.0, {10, 6}, 2.0, 1.0, {2, 1}},
      {CModelViewConversion::kModelUnits, 1.0, {7, 3}, 7.0, 3.0, {7, 3}},
      {CModelViewConversion::kModelUnits, 0.5, {7, 3}, 14.0, 6.0, {14, 6}},
      {CModelViewConversion::kModelPixels, 4.0, {0, 0}, 0.0, 0.0, {0, 0}},
      {CModelViewConversion::kModelPixels, 4.0, {11, 7}, 2.75, 1.75, {2, 1}},
  };
  for (const Case& c : cases) {
    CModelViewPolicy policy;
    policy.conversion = c.conversion;
    document_.pageZooms[0] = c.userZoom;
    CModelView view(policy);
    view.Attach(&page.page, &document_);
    view.Build();
    view.UpdateZoomText();
    view.RefreshUnits();
    POINT rounded{};
    double x = 0.0, y = 0.0;
    ASSERT_TRUE(view.ClientToModel(POINT{origin.x + c.offset.x, origin.y + c.offset.y}, &rounded, &x, &y));
    EXPECT_DOUBLE_EQ(x, c.x);
    EXPECT_DOUBLE_EQ(y, c.y);
    EXPECT_EQ(rounded.x, c.rounded.x);
    EXPECT_EQ(rounded.y, c.rounded.y);
  }
  CModelView view(CModelViewPolicy{});
  view.Attach(&page.page, &document_);
  // The frame's edges belong to it.
  EXPECT_TRUE(view.IsPointInView(origin));
  // A 200 pixel frame thus answers true for 201 positions per direction, 0 to 200; 201 is the
  // first outside.
  EXPECT_TRUE(view.IsPointInView(POINT{origin.x + 200, origin.y + 200}));
  EXPECT_FALSE(view.IsPointInView(POINT{origin.x - 1, origin.y}));
  EXPECT_FALSE(view.IsPointInView(POINT{origin.x, origin.y + 201}));
}

TEST_F(ModelViewTest, UnitsFollowTheModelsOffsetsAndAxis) {
  MakeContext(40, 40);
  CTestPage page(200, 200);
  page.host.options = kViewImage;
  document_.pageZooms[0] = 1.0;
  CModelView view(CModelViewPolicy{});
  view.Attach(&page.page, &document_);
  view.Build();
  view.UpdateZoomText();
  view.RefreshUnits();
  EXPECT_EQ(view.Units().scale, 1.0);
  EXPECT_EQ(view.Units().yReversed, 0);
  EXPECT_EQ(view.Units().synthetic, 0);
  // No Build follows the change: RefreshUnits must cope with a selection of no model by itself and
  // give an offset of 0.
  document_.selectedModel = -1;
  view.RefreshUnits();
  EXPECT_EQ(view.Units().offsetX, 0.0);
}

TEST_F(ModelViewTest, APageWithoutAHostZoomsToFit) {
  MakeContext(50, 20);
  CWnd top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, u"Masking", WS_OVERLAPPED, 0, 0, 400, 300, nullptr, nullptr));
  CStatic frame;
  ASSERT_TRUE(frame.Create(u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 120}, &top, kViewFrameId));
  // Starts as true so that the false below has to come from the call.
  bool hosted = true;
  EXPECT_EQ(HostedViewOptions(top, &hosted) & kViewAutoZoom, kViewAutoZoom);
  EXPECT_FALSE(hosted);
  CModelViewPolicy policy;
  policy.conversion = CModelViewConversion::kModelPixels;
  policy.finish = CModelViewFinish::kPageHook;
  // Picks the entry of pageZooms this view uses: ZoomOut below halves entry 1 and leaves entry 0
  // alone, so two pages can keep zooms of their own.
  policy.zoomSlot = 1;
  int finished = 0;
  // Takes finished by reference, so the counter is declared before the view that uses it. With
  // kPageHook one Build makes this call once, and the view has no overlay.
  policy.finishBuild = [&] { ++finished; };
  CModelView view(policy);
  view.Attach(&top, &document_);
  view.Build();
  EXPECT_EQ(view.FitZoom(), 4.0);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(view.Overlay(), nullptr);
  view.ZoomOut();
  EXPECT_EQ(document_.pageZooms[1], 0.5);
  EXPECT_EQ(document_.pageZooms[0], 1.0);
  top.DestroyWindow();
}

}  // namespace
