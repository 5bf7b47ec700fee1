// The "Masking" page on a small host window: which kinds a model offers, the synthetic model,
// strokes of both buttons read back from the model, clear, fill and undo of the weights, the
// colour of the flat regions, the brush cursor, the read-out, the brush and weight edits, the
// notifications by how the editor was opened, the controls during a running find, and a stroke
// that loses its capture.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/core/settings_page_base.h"
#include "editor/core/window_scope.h"
#include "editor/models/model_control_mask.h"
#include "platform/mfc/controls.h"
#include "platform/ui/standard_controls.h"
#include "platform/ui/zwin.h"
#include "support/host_fixture.h"
#include "support/page_controls.h"
#include "support/images.h"
#include "zor/buffers.h"
#include "zor/graphics.h"

namespace {

using zor::ZorId;
using zor::ZorInt64;
using namespace zwin;

// Coordinates go to ZkelDefineDouble as doubles, so the default marker is converted once here.
constexpr double kDef = static_cast<double>(Z_DEFAULT);
// Size of the image, of the model and of every mask read back, so masks can be compared byte for
// byte.
constexpr int kW = 40, kH = 30;

// The buffer must be kW by kH with one byte per pixel. Signed pixels come back as their raw bytes,
// so a weight of -30 reads as 226.
std::vector<std::uint8_t> Bytes(ZorId buffer) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(kW * kH));
  zor::GetBuffer(buffer, out.data(), out.size());
  return out;
}

// Holds the document, context and image for a test, but leaves the model and the page to the test
// body. Document settings are made before OpenPage where the page is expected to start with them,
// such as the painting mode, the brush size and the zoom.
class ModelMaskPageTest : public zkeltest::LeakCheckedHostTest, protected zkeltest::CPageControls {
 protected:
  HWND PageWindow() const override { return page_->m_hWnd; }
  void SetUp() override {
    LeakCheckedHostTest::SetUp();
    // The document is a member of the fixture, so it must not delete itself when its last view
    // closes.
    document_.m_bAutoDelete = FALSE;
    document_.modelWindow = 1;
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &document_.contextId);
    ASSERT_NE(document_.contextId, 0);
    image_ = zor::AllocateBuffer(zor::kDefaultSystem, kW, kH, 8, 0);
    zor::FillBuffer(image_, 40.0);
    // The child region shares the pixels of image_, so filling it draws a bright plate into the
    // image, and freeing it afterwards leaves the plate there. The read-out test relies on 40 at
    // (3, 2) and 200 at (12, 10).
    const ZorId plate = zor::AllocateRegionChild(image_, 10, 8, 20, 14);
    zor::FillBuffer(plate, 200.0);
    zor::FreeBuffer(plate);
  }
  // Runs in reverse order of use: the page goes while its document, resources and context still
  // exist, and the base class comes last, after the image and context have been freed.
  void TearDown() override {
    ClosePage();
    if (state_) ReleaseInteractiveApp();
    resources_.reset();
    zor::FreeBuffer(image_);
    ZkelFree(document_.contextId);
    LeakCheckedHostTest::TearDown();
  }
  // Defines a model over the whole image, so model pixels and image pixels have the same
  // coordinates. It must be the first model defined, since index 0 is selected.
  void AddImageModel() {
    ZkelDefineDouble(document_.contextId, Z_IMAGE, static_cast<double>(image_), 0, 0, kW, kH);
    ASSERT_EQ(ZkelInquire(document_.contextId, Z_CONTEXT, 302, nullptr), 1);
    document_.selectedModel = 0;
  }
  // The pane's view options stay at the image (no auto-zoom).
  void OpenPage() { zkeltest::OpenModelPage(document_, kModelMaskTemplate, resources_, pane_, page_, {800, 480}); }
  // Several tests close the page themselves and TearDown then closes it again, so a second call
  // has to be harmless.
  void ClosePage() { zkeltest::CloseModelPage(pane_, page_); }
  // Needed just by tests that set editor-wide flags. A non-null state_ tells TearDown that there
  // is an application reference to release.
  void StartEditorState() {
    ASSERT_TRUE(CheckInteractiveThread(kOpenedByControl));
    state_ = GetInteractiveApp();
  }
  void ChooseKind(int radio) {
    // BM_SETCHECK sends the page no click, so the three radios already agree when the click below
    // reaches its handler.
    for (int id : {1028, 1029, 1030}) SendMessageW(Control(id), BM_SETCHECK, id == radio ? BST_CHECKED : BST_UNCHECKED, 0);
    Click(radio);
  }
  // Hides the three-argument version of the base class, hence the qualified call. EN_CHANGE makes
  // the page treat the text as typed by the user.
  void Type(int id, const std::u16string& text) { CPageControls::Type(id, text, EN_CHANGE); }
  // A model pixel's point in page client coordinates (the centre of the pixel on screen).
  LPARAM At(int x, int y) const {
    CWnd* view = page_->View().ViewWindow();
    RECT r{};
    GetWindowRect(view->m_hWnd, &r);
    // Half a pixel is added before scaling, so rounding down stays inside the pixel: at zoom 8,
    // pixel 3 covers 24 to 31 and gives 28. Scroll offsets are not considered, so the view must be
    // at its origin.
    const double f = page_->View().GetZoomFactor();
    POINT p{r.left + static_cast<int>((x + 0.5) * f), r.top + static_cast<int>((y + 0.5) * f)};
    ScreenToClient(page_->m_hWnd, &p);
    return MAKELPARAM(p.x, p.y);
  }
  // Messages go straight to the page window and are handled before the call returns. The key flags
  // are 0, so the page has to know from its own state whether a stroke is running.
  void Mouse(UINT message, int x, int y) { SendMessageW(page_->m_hWnd, message, 0, At(x, y)); }
  // A stroke of one button over model pixels: down at the first, a move to each of the others.
  void Stroke(bool left, const std::vector<std::pair<int, int>>& points) {
    // The list must hold at least one point. With a single point, the button goes down and up at
    // the same place.
    Mouse(left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, points[0].first, points[0].second);
    for (std::size_t i = 1; i < points.size(); ++i) Mouse(WM_MOUSEMOVE, points[i].first, points[i].second);
    const auto& last = points.back();
    Mouse(left ? WM_LBUTTONUP : WM_RBUTTONUP, last.first, last.second);
  }
  // The model's mask drawn back by the module (weights as signed bytes).
  std::vector<std::uint8_t> ModelMask(ZorInt64 operation) {
    // The tests read operation 8 for Don't Care, 16 for Flat Region and 256 for weights. Weights
    // can be negative and need a signed buffer; the other two come back as 255 where masked and 0
    // elsewhere.
    const bool weight = operation == 256;
    const ZorId into = zor::AllocateBuffer(zor::kDefaultSystem, kW, kH, weight ? zor::kTypeSigned8 : zor::kTypeUnsigned8, 0);
    // Pixels the draw leaves untouched keep this value: 127 is what a cleared weight mask reads
    // as, and 0 means not masked.
    zor::FillBuffer(into, weight ? 127.0 : 0.0);
    const ZorId gc = zor::AllocateGraphicContext(zor::kDefaultSystem);
    zor::SetGraphicColour(gc, 255.0);
    ZkelDraw(gc, document_.contextId, into, operation, 0, Z_DEFAULT);
    zor::FreeGraphicContext(gc);
    auto bytes = Bytes(into);
    zor::FreeBuffer(into);
    return bytes;
  }
  static std::uint8_t Pixel(const std::vector<std::uint8_t>& m, int x, int y) {
    return m[static_cast<std::size_t>(y * kW + x)];
  }
  // Model pixels of brush squares of a side centred on the points.
  static std::vector<std::uint8_t> Squares(const std::vector<std::pair<int, int>>& centres, int side, std::uint8_t value) {
    std::vector<std::uint8_t> m(static_cast<std::size_t>(kW * kH), 0);
    // Integer halving places the square: side 3 around 4 covers 3 to 5, while side 4 around 10
    // covers 8 to 11, one pixel more to the left. Parts beyond the image are cut off, and an empty
    // list gives an all-zero mask.
    for (const auto& [cx, cy] : centres)
      for (int y = cy - side / 2; y < cy - side / 2 + side; ++y)
        for (int x = cx - side / 2; x < cx - side / 2 + side; ++x)
          if (x >= 0 && x < kW && y >= 0 && y < kH) m[static_cast<std::size_t>(y * kW + x)] = value;
    return m;
  }

  CDoc document_;
  std::unique_ptr<CResourceModuleSwitch> resources_;
  std::unique_ptr<zkeltest::CModelPaneStandIn> pane_;
  // Not owned here: OpenPage fills it in and ClosePage takes it back together with the pane.
  CModelControlMask* page_ = nullptr;
  // Stays null unless StartEditorState was called.
  CEditorState* state_ = nullptr;
  ZorId image_ = 0;
};

TEST_F(ModelMaskPageTest, KindsTheModelLacksAreUnavailableAndGetNoRenderer) {
  AddImageModel();
  // The circle becomes model 1 in the same context, next to the image model at 0, so one open page
  // can be switched between a model with all three kinds and one that offers weights alone.
  ZkelDefineDouble(document_.contextId, Z_CIRCLE, kDef, 10, kDef, kDef, kDef);
  // The captions are compared exactly, including the padding blanks before the bracket.
  const std::u16string on[] = {u"Don't Care", u"Flat Region", u"Weight Mask"};
  const std::u16string off[] = {u"Don't Care     [Unavailable]", u"Flat Region    [Unavailable]",
                                u"Weight Mask  [Unavailable]"};
  struct Case {
    ZorInt64 model;
    bool available[3];
  } cases[] = {{0, {true, true, true}}, {1, {false, false, true}}};
  OpenPage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    document_.selectedModel = c.model;
    page_->Refresh(false);
    for (int k = 0; k < kMaskKindCount; ++k) {
      const auto kind = static_cast<CMaskKind>(k);
      EXPECT_EQ(Text(kMaskKindControls[k].caption), c.available[k] ? on[k] : off[k]) << k;
      EXPECT_EQ(page_->Renderer(kind) != nullptr, c.available[k]) << k;
      // Undo is checked just for kinds that are not offered; with no renderer there is nothing it
      // could act on.
      if (!c.available[k]) {
        EXPECT_FALSE(Enabled(kMaskKindControls[k].undo)) << k;
      }
    }
  }
  // Without a model every caption reads unavailable.
  document_.selectedModel = kAllModels;
  // The captions must follow from the redraw alone, without a Refresh.
  page_->RedrawModelView();
  for (int k = 0; k < kMaskKindCount; ++k) EXPECT_EQ(Text(kMaskKindControls[k].caption), off[k]);
}

TEST_F(ModelMaskPageTest, ASyntheticModelEditsOnlyItsWeights) {
  ZkelDefineDouble(document_.contextId, Z_CIRCLE, kDef, 12, kDef, kDef, kDef);
  document_.selectedModel = 0;
  // Whatever mode the document asks for, the page must open on weights, the one kind a circle
  // offers. The document's own mode must come through unchanged, so the forced choice is not
  // written back.
  for (std::uint32_t mode : {0u, 1u, 2u}) {
    SCOPED_TRACE(mode);
    document_.paintingMode = mode;
    OpenPage();
    EXPECT_TRUE(Checked(1030));
    EXPECT_TRUE(Checked(kShowImageId));
    EXPECT_FALSE(Enabled(kShowImageId));
    for (int id : {1028, 1029, 1069, 1071, 1003, 1004}) EXPECT_FALSE(Enabled(id)) << id;
    for (int id : {1008, 1040, 1039, kFillWeightId}) EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_EQ(page_->CurrentRenderer(), page_->Renderer(CMaskKind::kWeight));
    EXPECT_EQ(document_.paintingMode, mode);
    ClosePage();
  }
}

TEST_F(ModelMaskPageTest, ADragPaintsOneSquarePerPositionAndTheModelGetsItAtButtonUp) {
  AddImageModel();
  document_.brushValues[0] = 3;
  OpenPage();
  // At zoom 1 the brush side in model pixels equals its side on screen.
  ASSERT_EQ(page_->View().GetZoomFactor(), 1.0);
  ASSERT_EQ(page_->CurrentRenderer(), page_->Renderer(CMaskKind::kDontCare));
  // The points lie 8 pixels apart and the brush is 3 wide, so the squares cannot touch: (4, 4)
  // covers columns 3 to 5 and (12, 6) covers 11 to 13. A line drawn between positions would show
  // up as extra pixels.
  const std::vector<std::pair<int, int>> points = {{4, 4}, {12, 6}, {20, 8}, {28, 10}};
  const std::vector<std::uint8_t> before = ModelMask(8);
  Mouse(WM_LBUTTONDOWN, 4, 4);
  for (std::size_t i = 1; i < points.size(); ++i) Mouse(WM_MOUSEMOVE, points[i].first, points[i].second);
  EXPECT_TRUE(page_->Busy());
  EXPECT_EQ(GetCapture(), page_->m_hWnd);
  EXPECT_EQ(ModelMask(8), before) << "nothing is sent during the stroke";
  EXPECT_EQ(pane_->edited, 0);
  Mouse(WM_LBUTTONUP, 28, 10);
  EXPECT_FALSE(page_->Busy());
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(pane_->edited, 1);
  EXPECT_EQ(ModelMask(8), Squares(points, 3, 255));
  // Undo gives back the mask of before the stroke; a second undo the stroke again.
  page_->UpdateControls(false);  // as the pane does when told
  EXPECT_TRUE(Enabled(1070));
  Click(1070);
  EXPECT_EQ(ModelMask(8), before);
  Click(1070);
  EXPECT_EQ(ModelMask(8), Squares(points, 3, 255));
  // A button-up without a stroke changes nothing.
  Mouse(WM_RBUTTONUP, 5, 5);
  // One stroke and two undos make three edits; the stray button-up must not add a fourth.
  EXPECT_EQ(pane_->edited, 3);
}

TEST_F(ModelMaskPageTest, TheRightButtonErasesFlatRegions) {
  AddImageModel();
  document_.brushValues[0] = 5;
  document_.paintingMode = 1;
  OpenPage();
  ASSERT_EQ(page_->CurrentRenderer(), page_->Renderer(CMaskKind::kFlatRegion));
  Stroke(true, {{10, 10}, {20, 10}});
  EXPECT_EQ(ModelMask(16), Squares({{10, 10}, {20, 10}}, 5, 255));
  // The two squares cover columns 8 to 12 and 18 to 22, so erasing the first must leave the second
  // whole.
  Stroke(false, {{10, 10}});
  EXPECT_EQ(ModelMask(16), Squares({{20, 10}}, 5, 255));
  EXPECT_EQ(ModelMask(8), Squares({}, 5, 255)) << "the other kinds stay as they were";
}

TEST_F(ModelMaskPageTest, ClearFillAndUndoOfTheWeights) {
  AddImageModel();
  document_.paintingMode = 2;
  OpenPage();
  ASSERT_EQ(page_->CurrentRenderer(), page_->Renderer(CMaskKind::kWeight));
  const std::vector<std::uint8_t> all127(static_cast<std::size_t>(kW * kH), 127);
  const std::vector<std::uint8_t> minus30(static_cast<std::size_t>(kW * kH), static_cast<std::uint8_t>(-30));
  Type(kWeightEditId, u"-30");
  EXPECT_EQ(Text(kWeightEditId), u"-30");
  Click(kFillWeightId);
  EXPECT_EQ(ModelMask(256), minus30);
  EXPECT_EQ(SendMessageW(Control(kWeightTrackbarId), TBM_GETPOS, 0, 0), -30);
  EXPECT_EQ(document_.brushValues[1], -30);
  // Clear resets the mask to 127 but keeps the weight chosen for painting, which the edit and the
  // renderer still hold as -30.
  Click(1008);
  EXPECT_EQ(ModelMask(256), all127);
  EXPECT_EQ(Text(kWeightEditId), u"-30");
  EXPECT_EQ(page_->CurrentRenderer()->GetPaintValue(), static_cast<std::uint8_t>(-30));
  // Undo swaps the current mask with the previous one: first the fill of -30 returns, then the
  // cleared state.
  Click(1009);
  EXPECT_EQ(ModelMask(256), minus30);
  Click(1009);
  EXPECT_EQ(ModelMask(256), all127);
  // A weight text out of range is limited, never wrapped, when Clear takes it.
  SendMessageW(Control(kWeightEditId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"200"));
  Click(1008);
  // Wrapped to a signed byte, 200 would become -56; the limit gives 127 instead.
  EXPECT_EQ(page_->CurrentRenderer()->GetPaintValue(), 127);
}

TEST_F(ModelMaskPageTest, TheBrushAndWeightEditsKeepTheirRanges) {
  AddImageModel();
  OpenPage();
  // The brush runs from 1 to 50 and the weight from -127 to 127. Text that is not a number falls
  // to the lowest brush size.
  struct Case {
    int id;
    std::u16string typed, shown;
  } cases[] = {{kBrushEditId, u"70", u"50"}, {kWeightEditId, u"-200", u"-127"}, {kBrushEditId, u"abc", u"1"},
               {kBrushEditId, u"12", u"12"}};
  for (const Case& c : cases) {
    Type(c.id, c.typed);
    EXPECT_EQ(Text(c.id), c.shown) << zwin::Utf8FromUtf16(c.typed);
  }
  Type(kBrushEditId, u"70");
  DWORD start = 1, end = 0;
  // After a correction the whole text is selected, here the two characters of "50", so further
  // typing replaces it. The start values 1 and 0 make the test fail if the message is not
  // answered.
  SendMessageW(Control(kBrushEditId), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 2u);
  EXPECT_EQ(SendMessageW(Control(kBrushTrackbarId), TBM_GETPOS, 0, 0), 50);
  EXPECT_EQ(document_.brushValues[0], 50);
  // The weight edit loses the focus with a text out of range.
  SendMessageW(Control(kWeightEditId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"300"));
  SendMessageW(page_->m_hWnd, WM_COMMAND, MAKEWPARAM(kWeightEditId, EN_KILLFOCUS),
               reinterpret_cast<LPARAM>(Control(kWeightEditId)));
  EXPECT_EQ(Text(kWeightEditId), u"127");
  // Releasing the brush trackbar sets every renderer's size and the document's.
  SendMessageW(Control(kBrushTrackbarId), TBM_SETPOS, TRUE, 20);
  // Setting the position by message does not notify the parent, so the release is sent by hand.
  NMHDR released{Control(kBrushTrackbarId), static_cast<UINT_PTR>(kBrushTrackbarId), NM_RELEASEDCAPTURE};
  EXPECT_EQ(SendMessageW(page_->m_hWnd, WM_NOTIFY, kBrushTrackbarId, reinterpret_cast<LPARAM>(&released)), 0);
  for (int k = 0; k < kMaskKindCount; ++k) EXPECT_EQ(page_->Renderer(static_cast<CMaskKind>(k))->GetBrushSize(), 20);
  EXPECT_EQ(document_.brushValues[0], 20);
  EXPECT_EQ(Text(kBrushEditId), u"20");
}

TEST_F(ModelMaskPageTest, TheBrushCursorHasTheBrushSizeOnScreen) {
  AddImageModel();
  struct Case {
    ZorInt64 brush;
    double zoom;
    int side;
  } cases[] = {{50, 8.0, 225}, {2, 0.25, 1}, {10, 2.0, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    document_.brushValues[0] = c.brush;
    document_.pageZooms[2] = c.zoom;
    OpenPage();
    ASSERT_EQ(page_->View().GetZoomFactor(), c.zoom);
    Mouse(WM_MOUSEMOVE, 1, 1);
    EXPECT_EQ(page_->LastCursorSide(), c.side);
    ClosePage();
  }
}

TEST_F(ModelMaskPageTest, TheReadOutShowsThePixelAndInWeightModeItsWeight) {
  AddImageModel();
  document_.brushValues[0] = 1;
  OpenPage();
  Mouse(WM_MOUSEMOVE, 3, 2);
  EXPECT_EQ(Text(kModelReadOutId), u"x: 3   y: 2   I:40");
  Mouse(WM_MOUSEMOVE, 12, 10);
  EXPECT_EQ(Text(kModelReadOutId), u"x: 12   y: 10   I:200");
  // Over the frame but outside the model: the coordinates with the intensity last read.
  RECT frame{};
  GetWindowRect(Control(kViewFrameId), &frame);
  POINT p{frame.right - 3, frame.bottom - 3};
  ScreenToClient(page_->m_hWnd, &p);
  SendMessageW(page_->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
  const std::u16string outside = Text(kModelReadOutId);
  EXPECT_EQ(outside.substr(outside.size() - 5), u"I:200");
  // The intensity is the same as before, so a difference can come just from the coordinates.
  EXPECT_NE(outside, u"x: 12   y: 10   I:200");
  // Weights read as the view value less 128.
  ChooseKind(1030);
  struct Case {
    std::u16string weight;
    std::u16string shown;
  } cases[] = {{u"127", u"x: 5   y: 5   I:127"}, {u"-127", u"x: 5   y: 5   I:-127"}};
  for (const Case& c : cases) {
    Type(kWeightEditId, c.weight);
    Stroke(true, {{5, 5}});
    // The pointer is moved again after the stroke so that the read-out takes the newly painted
    // pixel.
    Mouse(WM_MOUSEMOVE, 5, 5);
    EXPECT_EQ(Text(kModelReadOutId), c.shown);
  }
}

TEST_F(ModelMaskPageTest, AFlatRegionColourChangesTheViewNotTheMask) {
  AddImageModel();
  document_.brushValues[0] = 5;
  document_.paintingMode = 1;
  OpenPage();
  Stroke(true, {{10, 10}});
  const std::vector<std::uint8_t> mask = ModelMask(16);
  CModelViewRenderer* flat = page_->Renderer(CMaskKind::kFlatRegion);
  const ZorInt64 before = flat->GetPaintColour();
  SendMessageW(page_->m_hWnd, kColourSetMessage, 0x00123456, kFlatRegionPickerId);
  EXPECT_NE(flat->GetPaintColour(), before);
  // The low three bytes are the colour from the message; the top byte comes back as 0x40.
  EXPECT_EQ(page_->PaintColour(CMaskKind::kFlatRegion), 0x40123456u);
  EXPECT_EQ(ModelMask(16), mask);
}

TEST_F(ModelMaskPageTest, NotificationsGoToThePaneOrRefreshThePage) {
  AddImageModel();
  struct Case {
    std::uint8_t modelWindow;
    int edited;
  } cases[] = {{1, 1}, {0, 0}};
  for (const Case& c : cases) {
    document_.modelWindow = c.modelWindow;
    OpenPage();
    Stroke(true, {{6, 6}});
    EXPECT_EQ(pane_->edited, c.edited);
    page_->OnValueApplied();
    EXPECT_EQ(pane_->applied, c.edited);
    EXPECT_EQ(pane_->refreshed > 0, c.modelWindow != 0);
    ClosePage();
  }
}

TEST_F(ModelMaskPageTest, NothingCanBeEditedDuringAFind) {
  AddImageModel();
  StartEditorState();
  OpenPage();
  const int controls[] = {1069, 1070, 1003, kModelZoomInId, kModelZoomOutId, kShowImageId, kShowEdgesId,
                          kModelHScrollId, kModelVScrollId, kBrushEditId, kBrushTrackbarId, kWeightTrackbarId,
                          kWeightEditId, 1028, 1029, 1030};
  EXPECT_TRUE(Enabled(1069));
  // The flag is followed by UpdateControls, which is what brings the controls into line with it.
  state_->operationRunning = 1;
  page_->UpdateControls(false);
  for (int id : controls) EXPECT_FALSE(Enabled(id)) << id;
  const std::vector<std::uint8_t> before = ModelMask(8);
  // Disabled controls do not stop these messages, which go directly to the page window, so the
  // page itself has to refuse the stroke.
  Stroke(true, {{6, 6}});
  EXPECT_EQ(ModelMask(8), before);
  state_->operationRunning = 0;
  page_->UpdateControls(false);
  EXPECT_TRUE(Enabled(1069));
  // Inquire-only locks the editing controls too, even with no find running.
  document_.inquireOnly = 1;
  page_->UpdateControls(false);
  EXPECT_FALSE(Enabled(1069));
  EXPECT_FALSE(Enabled(kBrushEditId));
}

TEST_F(ModelMaskPageTest, AStrokeThatLosesItsCaptureOrItsPageSendsNothing) {
  AddImageModel();
  document_.brushValues[0] = 3;
  OpenPage();
  const std::vector<std::uint8_t> before = ModelMask(8);
  Mouse(WM_LBUTTONDOWN, 8, 8);
  ASSERT_TRUE(page_->Stroking());
  // Windows tells the window losing the capture before this call returns, so the stroke must
  // already be dropped at the next line.
  ReleaseCapture();
  EXPECT_FALSE(page_->Stroking());
  EXPECT_FALSE(page_->Busy());
  // The late button-up finds no stroke and must not send the abandoned one.
  Mouse(WM_LBUTTONUP, 8, 8);
  EXPECT_EQ(ModelMask(8), before);
  Mouse(WM_LBUTTONDOWN, 8, 8);
  // Closing in mid-stroke must give up the capture as well. The mask can still be read afterwards
  // because the context belongs to the fixture's document, not to the page.
  ClosePage();
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(ModelMask(8), before);
}

}  // namespace
