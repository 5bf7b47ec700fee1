// The "Advanced" page of ellipse contexts on a small host pane: the lists and what they write,
// the typed limits, the separation factor without a tooltip, an inquire-only document, and the
// reference point placed with the mouse (Shift switching to the angle, the click ending it).
#include "editor/shapes/shape_ellipse_model_advanced.h"
#include "test_shape_pages_support.h"

namespace {

using zkeltest::kEllipseKind;
using Page = CShapeEllipseModelControlAdvanced;
using Texts = std::vector<std::u16string>;
// Joined by "or" to an inquiry type wherever the answer is read through Model, which hands
// ZkelInquire the address of a double. Z_REFERENCE_X and Z_REFERENCE_Y are read without it.
constexpr ZorInt64 kAsDouble = 0x5000000000LL;

class ShapeEllipseAdvancedPageTest : public zkeltest::ShapePageTest<Page> {
 protected:
  void SetUp() override {
    ShapePageTest::SetUp();
    zwin::input::ResetInputState();
  }
  // The base tear-down closes the page while its document still exists. ClipCursor(nullptr) then
  // frees the cursor even when a test stopped in the middle of a placement, because the clip
  // rectangle belongs to the desktop and would reach the next test.
  void TearDown() override {
    ShapePageTest::TearDown();
    zwin::ClipCursor(nullptr);
  }
  void Open() { OpenPage(kEllipseModelAdvancedTemplate); }
  void TypeAndLeave(int id, const char16_t* text) {
    Type(id, text);
    Notify(id, zwin::CBN_KILLFOCUS);
  }
  // Mouse messages go to the page window and not to the view, so a pixel of the view is first
  // converted to the page's client coordinates.
  zwin::POINT ViewPixel(int col, int row) {
    zwin::POINT p{col, row};
    zwin::MapWindowPoints(page_->ViewWindow(), page_->m_hWnd, &p, 1);
    return p;
  }
  // Calls PreTranslateMessage directly, so the result tells whether the page consumed the key.
  bool OfferShift(zwin::UINT message) {
    zwin::MSG m{};
    m.hwnd = page_->m_hWnd;
    m.message = message;
    m.wParam = zwin::VK_SHIFT;
    return page_->PreTranslateMessage(&m) != zwin::FALSE;
  }
  // The cursor counts as free when the clip rectangle covers the whole primary screen, also when
  // it is larger. On a 1920 by 1080 screen {0, 0, 1920, 1080} is free and {100, 100, 300, 300} is
  // clipped.
  static bool Clipped() {
    zwin::RECT r{};
    zwin::GetClipCursor(&r);
    const int w = zwin::GetSystemMetrics(zwin::SM_CXSCREEN), h = zwin::GetSystemMetrics(zwin::SM_CYSCREEN);
    return !(r.left <= 0 && r.top <= 0 && r.right >= w && r.bottom >= h);
  }
  bool PageHoldsCapture() const { return zwin::GetCapture() == page_->m_hWnd; }
  static zwin::POINT Cursor() {
    zwin::POINT p{};
    zwin::GetCursorPos(&p);
    return p;
  }
  // The placement's point is relative to the view frame, so the frame's top left corner on the
  // screen is added before comparing with the cursor.
  zwin::POINT ScreenOf(double x, double y) {
    const zwin::POINT q = page_->Placement().ModelToClient(x, y);
    zwin::RECT frame{};
    zwin::GetWindowRect(Control(Page::kViewFrame), &frame);
    return {frame.left + q.x, frame.top + q.y};
  }
};

TEST_F(ShapeEllipseAdvancedPageTest, ChoicesAndTypedValuesReachTheModel) {
  struct Case {
    int id;
    const char16_t* entry;  // chosen, or null
    const char16_t* typed;  // typed and left, or null
    ZorInt64 type;
    // What the model answers afterwards. Typed values come back limited: 9 in 1295 reads 4.0 and
    // 250 in 1289 reads 100.0, while 250 in 1013 is kept.
    double value;
  } cases[] = {
      {1295, u"Disable", nullptr, 2016, -9999.0},
      {1295, nullptr, u"9", 2016, 4.0},
      {1022, u"Disable", nullptr, Z_MIN_SEPARATION_SCALE, -9999.0},
      {1013, nullptr, u"250", Z_FIT_ERROR_WEIGHTING_FACTOR, 250.0},
      {1289, nullptr, u"250", Z_SAGITTA_TOLERANCE, 100.0},
      {1014, u"Infinite", nullptr, Z_POSITION_DELTA_NEG_X, -1.0},
      {1005, u"All*", nullptr, Z_POSITION_X, 1073741824.0},
      {1021, u"Disable", nullptr, Z_MIN_SEPARATION_ANGLE, -9999.0},
  };
  MakeContext(kEllipseKind);
  Open();
  EXPECT_EQ(Entries(1295), (Texts{u"Default", u"1.1*", u"Disable", u"(Value)"}));
  for (int id : Page::kTableOrder) EXPECT_TRUE(Enabled(id)) << id;
  // The rows share one context and run in order, so the second row of 1295 starts from the
  // "Disable" that the first one wrote.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    if (c.entry) Choose(c.id, c.entry);
    if (c.typed) TypeAndLeave(c.id, c.typed);
    EXPECT_EQ(Model(0, c.type | kAsDouble), c.value);
  }
  // The separation factor shows no call; the others do.
  EXPECT_EQ(page_->CodeText().Find(1295), nullptr);
  const zwin::CString* text = page_->CodeText().Find(1289);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text->GetString()), u"ZkelControl (..., Index..., Z_SAGITTA_TOLERANCE...)");
}

TEST_F(ShapeEllipseAdvancedPageTest, AnInquireOnlyDocumentOrARunningFindDisablesEveryCombo) {
  // The passes separate the two reasons: the first sets only inquireOnly, the second only
  // operationRunning. Both are set before Open, so the page has to come up disabled.
  for (bool inquire : {true, false}) {
    SCOPED_TRACE(inquire ? "inquire only" : "find running");
    MakeContext(kEllipseKind);
    document_.inquireOnly = inquire ? 1 : 0;
    if (!inquire && !state_) StartEditorState();
    if (state_) state_->operationRunning = inquire ? 0 : 1;
    Open();
    for (int id : Page::kTableOrder) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_TRUE(Enabled(kModelZoomInId));
    EXPECT_TRUE(Enabled(kModelZoomOutId));
    // Cleared again, as is inquireOnly below, so that the last part can only be disabled by the
    // missing model.
    if (state_) state_->operationRunning = 0;
  }
  document_.inquireOnly = 0;
  MakeContext(kEllipseKind, 0);
  Open();
  for (int id : Page::kTableOrder) EXPECT_FALSE(Enabled(id)) << id;
}

TEST_F(ShapeEllipseAdvancedPageTest, APositionPlacementSwitchesWithShiftAndEndsWithAClick) {
  MakeContext(kEllipseKind);
  Open();
  ASSERT_NE(page_->ViewWindow(), nullptr);
  // Choosing the entry starts the placement. Placing a position confines the cursor without
  // capturing the mouse; placing the angle does the opposite, and the checks below follow both
  // through each switch.
  Choose(Page::kReferenceX, u"Interactive");
  EXPECT_EQ(page_->Placement().State(), CPlacementState::kPosition);
  EXPECT_EQ(document_.placementFlag, 1);
  EXPECT_TRUE(Clipped());
  EXPECT_FALSE(PageHoldsCapture());

  zwin::SendMessageW(page_->m_hWnd, zwin::WM_MOUSEMOVE, 0, zwin::MAKELPARAM(ViewPixel(6, 5).x, ViewPixel(6, 5).y));
  // Kept as the reference for later: releasing Shift must bring the cursor back to this point, and
  // the click must leave y as it is.
  const double x = Model(0, Z_REFERENCE_X), y = Model(0, Z_REFERENCE_Y);

  EXPECT_TRUE(OfferShift(zwin::WM_KEYDOWN));
  EXPECT_EQ(page_->Placement().State(), CPlacementState::kAngle);
  EXPECT_FALSE(Clipped());
  EXPECT_TRUE(PageHoldsCapture());
  EXPECT_TRUE(OfferShift(zwin::WM_KEYUP));
  EXPECT_EQ(page_->Placement().State(), CPlacementState::kPosition);
  EXPECT_EQ(Cursor(), ScreenOf(x, y));
  EXPECT_TRUE(Clipped());
  EXPECT_FALSE(PageHoldsCapture());

  // The click writes nothing: the last move wrote the point.
  ZkelControlDouble(document_.contextId, 0, Z_REFERENCE_X, 3.0);
  // A different pixel from the (6, 5) of the move, so a click that wrote its own position would
  // replace the 3.0 set just above.
  const zwin::POINT at = ViewPixel(20, 20);
  zwin::SendMessageW(page_->m_hWnd, zwin::WM_LBUTTONDOWN, zwin::MK_LBUTTON, zwin::MAKELPARAM(at.x, at.y));
  EXPECT_EQ(page_->Placement().State(), CPlacementState::kIdle);
  EXPECT_EQ(document_.placementFlag, 0);
  EXPECT_EQ(Model(0, Z_REFERENCE_X), 3.0);
  EXPECT_EQ(Model(0, Z_REFERENCE_Y), y);
  // The 3.0 went straight into the context, so the list can only show it by reading the model
  // again when the placement ends.
  EXPECT_EQ(Text(Page::kReferenceX), u"3");
  // The placement was started from the X list alone, yet it sets both coordinates, so both lists
  // must end on entry 3.
  EXPECT_EQ(page_->Combo(Page::kReferenceX).GetCurSel(), 3);
  EXPECT_EQ(page_->Combo(Page::kReferenceY).GetCurSel(), 3);
  EXPECT_FALSE(Clipped());
  EXPECT_EQ(zwin::GetCapture(), nullptr);
}

TEST_F(ShapeEllipseAdvancedPageTest, APlacementEndsWhenThePageGoes) {
  MakeContext(kEllipseKind);
  Open();
  Choose(Page::kReferenceAngle, u"Interactive");
  EXPECT_EQ(page_->Placement().State(), CPlacementState::kAngle);
  EXPECT_TRUE(PageHoldsCapture());
  // No click ends this placement. The document belongs to the fixture and outlives the page, so a
  // flag left at 1 would still be seen there.
  ClosePage();
  EXPECT_EQ(document_.placementFlag, 0);
  EXPECT_EQ(zwin::GetCapture(), nullptr);
  EXPECT_FALSE(Clipped());
}

}  // namespace
