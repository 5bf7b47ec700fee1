// The "Configuration" page of the model list pane: on a small host pane its user label (answers
// shown, selections and typed values sent, typed values held to their range), its controls while
// nothing may change, the cursor read-out in world units (zoom, flipped CAD axis, the offsets of
// circle and ellipse contexts) and the child page by kind of model; and in the "Models Control"
// window opened through the exported call, the label used as a person would, the pointer over the
// zoomed view, and pictures of the tab for a cross.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/core/settings_page_base.h"
#include "editor/core/window_scope.h"
#include "editor/models/model_control_synth_config.h"
#include "editor/models/model_info_pages.h"
#include "editor/models/synth_property_pages.h"
#include "platform/mfc/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/zwin.h"
#include "support/both_paths.h"
#include "support/host_fixture.h"
#include "support/page_controls.h"
#include "test_model_control_fixture.h"
#include "zor/buffers.h"

namespace {

using zor::ZorId;
using zor::ZorInt64;
using namespace zwin;
using Texts = std::vector<std::u16string>;
using Page = CModelControlSynthConfig;
using zkeltest::UiDriver;

// Z_DEFAULT as a double, the form the double variants of the define and control calls take.
constexpr double kDef = static_cast<double>(Z_DEFAULT);
constexpr ZorInt64 kImageModel = 4 + 0x40000000;

// A drawing of two lines and a circle, 60 x 40 units.
const char kDrawing[] =
    "0\r\nSECTION\r\n2\r\nENTITIES\r\n"
    "0\r\nLINE\r\n8\r\n0\r\n10\r\n0.0\r\n20\r\n0.0\r\n11\r\n60.0\r\n21\r\n0.0\r\n"
    "0\r\nLINE\r\n8\r\n0\r\n10\r\n60.0\r\n20\r\n0.0\r\n11\r\n60.0\r\n21\r\n40.0\r\n"
    "0\r\nCIRCLE\r\n8\r\n0\r\n10\r\n30.0\r\n20\r\n20.0\r\n40\r\n10.0\r\n"
    "0\r\nENDSEC\r\n0\r\nEOF\r\n";

class SynthConfigPageTest : public zkeltest::LeakCheckedHostTest, protected zkeltest::CPageControls {
 protected:
  // Gives the inherited control helpers their parent window. It dereferences page_, so those
  // helpers may be used only while a page is open.
  HWND PageWindow() const override { return page_->m_hWnd; }
  void SetUp() override {
    zkeltest::LeakCheckedHostTest::SetUp();
    document_.m_bAutoDelete = FALSE;  // the fixture owns it
  }
  void TearDown() override {
    // The page goes first because it works on document_ and its context. The editor state is
    // released only when StartEditorState ran, and the buffers and the context are freed after
    // their users are gone.
    ClosePage();
    if (state_) ReleaseInteractiveApp();
    resources_.reset();
    for (ZorId b : images_) zor::FreeBuffer(b);
    if (document_.contextId != 0) ZkelFree(document_.contextId);
    zkeltest::LeakCheckedHostTest::TearDown();
  }
  // Can be called repeatedly in one test: the former context is freed and its id cleared first, so
  // a failed allocation leaves 0 rather than a stale id. The page must be closed before that.
  void MakeContext(ZorInt64 kind) {
    if (document_.contextId != 0) ZkelFree(document_.contextId);
    document_.contextId = 0;
    ZkelAlloc(zor::kDefaultSystem, kind, Z_DEFAULT, &document_.contextId);
    ASSERT_NE(document_.contextId, 0);
    document_.contextType = kind;
  }
  void AddImageModel(ZorInt64 w, ZorInt64 h) {
    const ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, w, h, 8, 0);
    zor::FillBuffer(image, 40.0);
    // The child covers the middle half of the image. For 40 x 40 it starts at (10, 10) and
    // measures 20 x 20, which gives a square of 200 on a background of 40.
    const ZorId square = zor::AllocateRegionChild(image, w / 4, h / 4, w / 2, h / 2);
    zor::FillBuffer(square, 200.0);
    zor::FreeBuffer(square);
    // The parent buffer outlives this call and is freed in TearDown; the child was needed just for
    // the fill.
    images_.push_back(image);
    ZkelDefineDouble(document_.contextId, kImageModel, static_cast<double>(image), 0, 0, static_cast<double>(w),
                     static_cast<double>(h));
  }
  void AddDrawing() {
    // With Z_MEMORY the pointer is to the drawing's text itself, not to a file name. The cast
    // merely satisfies the parameter type; the bytes remain narrow characters.
    ZkelDefineFromFileW(document_.contextId, Z_DXF, reinterpret_cast<const wchar_t*>(kDrawing), Z_MEMORY);
  }
  void OpenPage() { zkeltest::OpenModelPage(document_, kSynthConfigTemplate, resources_, pane_, page_); }
  // Runs again from TearDown after tests that close the page themselves, so it has to tolerate a
  // page that is already closed.
  void ClosePage() { zkeltest::CloseModelPage(pane_, page_); }
  void StartEditorState() {
    ASSERT_TRUE(CheckInteractiveThread(kOpenedByControl));
    // A non-null state_ also tells TearDown that there is an editor state to release.
    state_ = GetInteractiveApp();
  }
  // Reads the value straight from the context, past the page. The result stays 0.0 if the inquiry
  // writes nothing.
  double Model(ZorInt64 index, ZorInt64 type) const {
    double v = 0.0;
    ZkelInquire(document_.contextId, index, type, &v);
    return v;
  }
  // The read-out after the pointer moved to a pixel of the view window.
  std::u16string ReadOutAt(int x, int y) {
    // Takes the pixel from view to screen to page coordinates, since the page, not the view,
    // receives the mouse message. SendMessageW returns after the message was handled, so the text
    // can be read at once. Without a view the returned text matches no expected read-out.
    CWnd* view = page_->View().ViewWindow();
    if (view == nullptr) return u"<no view>";
    RECT r{};
    GetWindowRect(view->m_hWnd, &r);
    POINT p{r.left + x, r.top + y};
    ScreenToClient(page_->m_hWnd, &p);
    SendMessageW(page_->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
    return Text(kModelReadOutId);
  }
  // The world coordinates of a pixel of the view window.
  void WorldAt(int x, int y, double* wx, double* wy) {
    // Follows the same coordinate path as ReadOutAt but asks the view for unrounded doubles, so
    // tests can compare positions without parsing text.
    CWnd* view = page_->View().ViewWindow();
    ASSERT_NE(view, nullptr);
    RECT r{};
    GetWindowRect(view->m_hWnd, &r);
    POINT p{r.left + x, r.top + y};
    ScreenToClient(page_->m_hWnd, &p);
    POINT rounded{};
    ASSERT_TRUE(page_->View().ClientToModel(p, &rounded, wx, wy));
  }

  CDoc document_;
  std::unique_ptr<CResourceModuleSwitch> resources_;
  // Stands in for the real pane and counts the applied and edited notices the page passes on.
  std::unique_ptr<zkeltest::CModelPaneStandIn> pane_;
  // Plain pointer set by OpenPage and used by most helpers, so it is valid only between OpenPage
  // and ClosePage.
  Page* page_ = nullptr;
  CEditorState* state_ = nullptr;
  std::vector<ZorId> images_;
};

// Changes the label behind the page's back and checks what a refresh shows, along with the code
// line the page offers for the control.
TEST_F(SynthConfigPageTest, TheLabelShowsTheModelsAnswer) {
  MakeContext(Z_GEOMETRIC);
  ZkelDefineDouble(document_.contextId, Z_CROSS, kDef, 40, 30, 8, 6);
  document_.selectedModel = 0;
  OpenPage();
  EXPECT_EQ(Entries(kUserLabelComboId), (Texts{u"Default", u"No Label*", u"(Value)"}));
  EXPECT_EQ(Text(kUserLabelComboId), u"No Label*");
  const CString* line = page_->CodeText().Find(kUserLabelComboId);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(std::u16string(line->GetString()), u"ZkelControl (..., Index..., Z_USER_LABEL...)");
  // The default and 536870912 both read as no label, while 0 is a real label and must not be
  // mistaken for one. 2147483647 is the largest signed 32-bit value.
  struct Case {
    double label;
    std::u16string shown;
  } cases[] = {{42.0, u"42"}, {kDef, u"No Label*"}, {536870912.0, u"No Label*"}, {0.0, u"0"}, {2147483647.0, u"2147483647"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ZkelControlDouble(document_.contextId, 0, Z_USER_LABEL, c.label);
    // The label was set directly in the context, so the page has to be told to read it again.
    page_->Refresh(false);
    EXPECT_EQ(Text(kUserLabelComboId), c.shown);
    EXPECT_TRUE(Enabled(kUserLabelComboId));
  }
}

TEST_F(SynthConfigPageTest, SelectionsAndTypedLabelsReachTheModelWithinTheirRange) {
  MakeContext(Z_GEOMETRIC);
  ZkelDefineDouble(document_.contextId, Z_CROSS, kDef, 40, 30, 8, 6);
  document_.selectedModel = 0;
  OpenPage();
  // Starts from a label that is neither the default nor zero, so a selection that sends nothing
  // can be told from one that resets it.
  ZkelControlDouble(document_.contextId, 0, Z_USER_LABEL, 7.0);
  page_->Refresh(false);
  // "(Value)" sends nothing; "Default" goes back to no label.
  Choose(kUserLabelComboId, u"(Value)");
  EXPECT_EQ(Model(0, Z_USER_LABEL), 7.0);
  Choose(kUserLabelComboId, u"Default");
  EXPECT_EQ(Text(kUserLabelComboId), u"No Label*");
  EXPECT_NE(Model(0, Z_USER_LABEL), 7.0);

  // Typing sends a value at once, while the text is tidied only when the focus leaves. 3000000000
  // is cut to 2147483647, -5 is raised to 0, 12x keeps its leading digits as 12, and text without
  // digits counts as 0.
  struct Case {
    std::u16string typed;
    double sent;          // while typing
    std::u16string left;  // after the focus left
  } cases[] = {
      {u"42", 42.0, u"42"},
      {u"abc", 0.0, u"0"},
      {u"3000000000", 2147483647.0, u"2147483647"},
      {u"-5", 0.0, u"0"},
      {u"12x", 12.0, u"12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(zwin::Utf8FromUtf16(c.typed));
    Type(kUserLabelComboId, c.typed);
    EXPECT_EQ(Model(0, Z_USER_LABEL), c.sent);
    // Leaving the field rewrites its text to the value already sent, and the model's label must
    // not change again.
    Notify(kUserLabelComboId, CBN_KILLFOCUS);
    EXPECT_EQ(Text(kUserLabelComboId), c.left);
    EXPECT_EQ(Model(0, Z_USER_LABEL), c.sent);
  }
  // The label changes nothing else the pane shows.
  EXPECT_EQ(pane_->applied + pane_->edited, 0);
}

TEST_F(SynthConfigPageTest, NothingChangesWithoutOneModelOrWhileNothingMayChange) {
  enum class State { kAllModels, kRunningFind, kInquireOnly, kNoModels, kEmptyAutomaticModel };
  // Each state must disable the label, but the zoom is judged separately: it stays usable for an
  // inquire-only document and for an empty automatic model.
  struct Case {
    State state;
    bool zoomEnabled;
  } cases[] = {{State::kAllModels, false}, {State::kRunningFind, false}, {State::kInquireOnly, true},
               {State::kNoModels, false},  {State::kEmptyAutomaticModel, true}};
  // Needed before the loop because the running find is simulated through a field of the editor
  // state.
  StartEditorState();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    MakeContext(Z_GEOMETRIC);
    if (c.state == State::kEmptyAutomaticModel)
      ZkelDefineDouble(document_.contextId, Z_AUTO_DEFINE, 0.0, kDef, kDef, kDef, kDef);
    else if (c.state != State::kNoModels)
      AddImageModel(40, 40);
    document_.selectedModel = c.state == State::kNoModels ? -1 : 0;
    document_.inquireOnly = 0;
    OpenPage();
    // For three of the states the label must be usable on opening. That way the disabled label
    // checked later is the effect of the state set in between, not something left from the start.
    EXPECT_TRUE(Enabled(kUserLabelComboId) || c.state == State::kNoModels || c.state == State::kEmptyAutomaticModel);
    // These states are applied after the page has opened on a single model, so UpdateControls has
    // to notice the change by itself.
    if (c.state == State::kAllModels) document_.selectedModel = kAllModels;
    if (c.state == State::kRunningFind) state_->operationRunning = 1;
    if (c.state == State::kInquireOnly) document_.inquireOnly = 1;
    page_->UpdateControls(true);
    EXPECT_FALSE(Enabled(kUserLabelComboId));
    EXPECT_EQ(Enabled(kModelZoomInId), c.zoomEnabled);
    // The state object is shared by the cases, so a simulated find must end before the next page
    // opens.
    state_->operationRunning = 0;
    ClosePage();
  }
  document_.inquireOnly = 0;
}

TEST_F(SynthConfigPageTest, TheReadOutShowsWorldUnits) {
  // Above zoom one the expected value is pixel / zoom - 0.5. At zoom 2, pixel (9, 4) gives 4.5 -
  // 0.5 = 4.00 and 2 - 0.5 = 1.50; at zoom 4, pixel (10, 6) gives 2.00 and 1.00.
  struct Case {
    double zoom;
    int x, y;
    std::u16string shown;
  } cases[] = {
      // Over one: a half pixel back, in hundredths.
      {2.0, 0, 0, u"x: -0.50   y: -0.50"},
      {2.0, 1, 0, u"x: 0.00   y: -0.50"},
      {2.0, 9, 4, u"x: 4.00   y: 1.50"},
      {4.0, 10, 6, u"x: 2.00   y: 1.00"},
      // At one an image model reads whole pixels.
      {1.0, 7, 3, u"x: 7   y: 3"},
  };
  MakeContext(Z_GEOMETRIC);
  AddImageModel(40, 40);
  document_.selectedModel = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    // The page picks up its zoom from this slot when it opens, hence a fresh page for each case.
    document_.pageZooms[kSynthConfigZoomSlot] = c.zoom;
    OpenPage();
    ASSERT_EQ(page_->View().GetZoomFactor(), c.zoom);
    EXPECT_EQ(ReadOutAt(c.x, c.y), c.shown);
    ClosePage();
  }
  // The zoom chosen with the buttons is kept in the page's own zoom of the document.
  document_.pageZooms[0] = 1.0;
  // The two slots start with different values, so a page that used slot 0 would be caught. One
  // zoom-out step halves 4 to 2 in its own slot and leaves the other at 1.
  document_.pageZooms[kSynthConfigZoomSlot] = 4.0;
  OpenPage();
  SendMessageW(page_->m_hWnd, WM_COMMAND, MAKEWPARAM(kModelZoomOutId, BN_CLICKED),
               reinterpret_cast<LPARAM>(Control(kModelZoomOutId)));
  EXPECT_EQ(Text(kModelZoomTextId), u"2");
  EXPECT_EQ(document_.pageZooms[kSynthConfigZoomSlot], 2.0);
  EXPECT_EQ(document_.pageZooms[0], 1.0);
}

TEST_F(SynthConfigPageTest, ASyntheticModelReadsWorldUnitsAndAFlippedAxisReadsUpwards) {
  // The flag says whether the world y falls as the pointer moves down the view, which differs
  // between the two axis settings.
  struct Case {
    double axis;
    bool downwardsDecreases;
  } cases[] = {{65536.0, true}, {67108864.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    MakeContext(Z_GEOMETRIC);
    AddDrawing();
    // Makes sure the drawing was read from memory and became a model before the page is built on
    // it.
    ASSERT_EQ(ZkelInquire(document_.contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr), 1);
    ZkelControlDouble(document_.contextId, 0, Z_CAD_Y_AXIS, c.axis);
    document_.selectedModel = 0;
    OpenPage();
    ASSERT_TRUE(page_->Synthetic());
    ASSERT_EQ(page_->View().GetZoomFactor(), 1.0);
    // A synthetic model reads in hundredths at every zoom.
    EXPECT_EQ(ReadOutAt(5, 5).find(u'.') != std::u16string::npos, true);
    double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
    // Two pixels in one column, 20 rows apart: x has to agree, and the order of the two y values
    // shows the direction of the axis.
    WorldAt(20, 10, &x1, &y1);
    WorldAt(20, 30, &x2, &y2);
    EXPECT_EQ(x1, x2);
    EXPECT_EQ(y2 < y1, c.downwardsDecreases) << y1 << " " << y2;
    ClosePage();
  }
}

TEST_F(SynthConfigPageTest, CircleAndEllipseContextsTakeTheShapesNegatedOffsets) {
  // A circle leaves its second size at the default, while an ellipse needs both, here 20 and 14.
  struct Case {
    ZorInt64 context, model;
    double second;
  } cases[] = {{0x10000, Z_CIRCLE, kDef}, {0x20000, Z_ELLIPSE, 14.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context);
    MakeContext(c.context);
    ZkelDefineDouble(document_.contextId, c.model, kDef, 20.0, c.second, kDef, kDef);
    ASSERT_EQ(ZkelInquire(document_.contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr), 1);
    document_.selectedModel = 0;
    OpenPage();
    ASSERT_NE(page_->View().ViewWindow(), nullptr);
    const ZorId ctx = document_.contextId;
    // Checks that the model answers both offset inquiries, so the values read below are real
    // answers and not the zeros they start with.
    ASSERT_NE(ZkelInquire(ctx, 0, 2007 + Z_SUPPORTED, nullptr), 0);
    ASSERT_NE(ZkelInquire(ctx, 0, 2008 + Z_SUPPORTED, nullptr), 0);
    double ox = 0.0, oy = 0.0;
    InquireResolvingDefault(ctx, 0, 2007, &ox);
    InquireResolvingDefault(ctx, 0, 2008, &oy);
    // With a zero offset the sign checks that follow would prove nothing.
    EXPECT_NE(ox, 0.0);
    EXPECT_EQ(page_->View().Units().offsetX, -ox);
    EXPECT_EQ(page_->View().Units().offsetY, -oy);
    // The view's corner: the offsets at zoom one, then the flip when the model has one.
    double x = 0.0, y = 0.0;
    WorldAt(0, 0, &x, &y);
    const double k = page_->View().GetZoomFactor();
    // At zoom one the corner is exactly the negated offset; above it, the half pixel of the
    // read-out comes off as well.
    EXPECT_EQ(x, -ox - (k > 1.0 ? 0.5 : 0.0));
    // Compares magnitudes, as a flipped axis changes just the sign of y.
    EXPECT_EQ(std::abs(y), std::abs(-oy));
    ClosePage();
  }
}

TEST_F(SynthConfigPageTest, TheChildPageFollowsTheKindOfModel) {
  MakeContext(Z_GEOMETRIC);
  AddImageModel(40, 40);
  // Index 0 is the image and index 1 the cross, so switching between the two children takes no
  // more than a new selectedModel.
  ZkelDefineDouble(document_.contextId, Z_CROSS, kDef, 40, 30, 8, 6);
  document_.selectedModel = 1;
  OpenPage();
  EXPECT_TRUE(page_->Synthetic());
  EXPECT_EQ(page_->CurrentChild(), Page::kSynthTabsChild);
  // The order matters, because each case starts from the child the former one left. It covers
  // switches in both directions and also steps where the child must stay, such as 0 to kAllModels
  // and 1 to 1. With no model, -1, the information child is shown.
  struct Case {
    ZorInt64 selected;
    int child;
  } cases[] = {{0, Page::kInfoChild},       {kAllModels, Page::kInfoChild}, {1, Page::kSynthTabsChild},
               {1, Page::kSynthTabsChild}, {kAllModels, Page::kInfoChild}, {1, Page::kSynthTabsChild},
               {-1, Page::kInfoChild}};
  const char* classes[] = {"CModelPropertiesAllocInfo", "CModelPropertiesSynthModelTabs"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    const CSettingsPageBase* before = page_->ChildPage(page_->CurrentChild());
    // The handle is saved before the refresh, as the child object may be gone afterwards and must
    // not be touched through the old pointer.
    const HWND old = before != nullptr ? before->m_hWnd : nullptr;
    const bool replaced = page_->CurrentChild() != c.child;
    document_.selectedModel = c.selected;
    page_->Refresh(true);
    EXPECT_EQ(page_->CurrentChild(), c.child);
    // Only the current child exists (once its class is part of the build).
    EXPECT_EQ(page_->ChildPage(1 - c.child), nullptr);
    if (old != nullptr) {
      if (replaced) {
        EXPECT_FALSE(IsWindow(old));
      } else {
        ASSERT_NE(page_->ChildPage(c.child), nullptr);
        // An unchanged kind must keep the same window; a rebuilt child would have another handle.
        EXPECT_EQ(page_->ChildPage(c.child)->m_hWnd, old);
      }
    }
    // Without a registered runtime class there is no child to examine, so the remaining checks are
    // skipped for this case.
    if (CRuntimeClass::FromName(classes[c.child]) == nullptr) continue;
    CSettingsPageBase* child = page_->ChildPage(c.child);
    ASSERT_NE(child, nullptr);
    EXPECT_STREQ(child->GetRuntimeClass()->m_lpszClassName, classes[c.child]);
    EXPECT_EQ(GetParent(child->m_hWnd), page_->m_hWnd);
    EXPECT_EQ(GetDlgCtrlID(child->m_hWnd), c.child == Page::kInfoChild ? 2013 : 2017);
    EXPECT_TRUE(IsWindowVisible(child->m_hWnd));
  }
  // A refresh without the flag keeps the child.
  document_.selectedModel = 1;
  // The last case left the information child in place. Although the cross is selected now, a
  // refresh with false must not swap it.
  page_->Refresh(false);
  EXPECT_EQ(page_->CurrentChild(), Page::kInfoChild);
  // What the children tell the page goes on to the pane.
  page_->OnValueApplied();
  page_->OnValueEdited();
  EXPECT_EQ(pane_->applied, 1);
  EXPECT_EQ(pane_->edited, 1);
}

TEST_F(SynthConfigPageTest, TheChosenTabSurvivesANewContainer) {
  MakeContext(Z_GEOMETRIC);
  AddImageModel(40, 40);
  ZkelDefineDouble(document_.contextId, Z_CROSS, kDef, 40, 30, 8, 6);
  document_.selectedModel = 1;
  OpenPage();
  // Looks the container up afresh on each call, because it is destroyed and rebuilt during the
  // test and a stored pointer would dangle.
  auto tabs = [this] { return dynamic_cast<CModelPropertiesSynthModelTabs*>(page_->ChildPage(Page::kSynthTabsChild)); };
  ASSERT_NE(tabs(), nullptr);
  EXPECT_EQ(tabs()->Tabs().GetCurSel(), kDefinitionInfoTab);
  // "Synthetic Model Info" chosen as its tab control tells it.
  const HWND tab = tabs()->Tabs().m_hWnd;
  // Setting the selection by message does not raise TCN_SELCHANGE, so the notification a user's
  // click would cause is sent by hand.
  SendMessageW(tab, TCM_SETCURSEL, kSyntheticModelInfoTab, 0);
  NMHDR n{tab, static_cast<UINT_PTR>(kSynthTabControlId), TCN_SELCHANGE};
  SendMessageW(tabs()->m_hWnd, WM_NOTIFY, kSynthTabControlId, reinterpret_cast<LPARAM>(&n));
  // The choice is stored in the document, which outlives the container; that is where the new one
  // finds its tab.
  ASSERT_EQ(document_.pageIndices[kSynthTabPageIndex], static_cast<std::uint32_t>(kSyntheticModelInfoTab));
  const HWND first = tabs()->m_hWnd;
  // The image model replaces the container, the cross brings a new one on the same tab.
  for (ZorInt64 selected : {ZorInt64{0}, ZorInt64{1}}) {
    document_.selectedModel = selected;
    page_->Refresh(true);
  }
  ASSERT_NE(tabs(), nullptr);
  // Proves that the container really was replaced, so the tab was restored rather than simply left
  // alone.
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(tabs()->Tabs().GetCurSel(), kSyntheticModelInfoTab);
  EXPECT_NE(dynamic_cast<CModelPropertiesSyntheticView*>(tabs()->CurrentPage()), nullptr);
}

// ---- The "Models Control" window ----------------------------------------------------------------------

class SynthConfigWindowTest : public zkeltest::ModelPaneTest {
 protected:
  static constexpr int kConfigurationTab = 3;
  // The configuration page of the window, after its tab was clicked.
  zwin::HWND OpenConfiguration(UiDriver& driver, zwin::HWND* top) {
    *top = OpenModelWindow(driver, 0);
    EXPECT_NE(*top, nullptr);
    ClickPaneTab(*top, kConfigurationTab);
    zwin::HWND page = nullptr;
    // The click is handled in the other thread, so the page may not exist yet when ClickPaneTab
    // returns. On a timeout the result is null, which callers check.
    EXPECT_TRUE(UiDriver::WaitUntil([&] { return (page = UiDriver::Control(*top, kSynthConfigTemplate)) != nullptr; }));
    return page;
  }
  Page* PageObject(zwin::HWND page) {
    Page* object = nullptr;
    // The lookup runs in the thread that owns the window. It yields null for a handle that belongs
    // to no page of this class.
    InEditorThread([&] { object = dynamic_cast<Page*>(zwin::CWnd::FromHandlePermanent(page)); });
    return object;
  }
  double ModelValue(ZorInt64 index, ZorInt64 type) {
    double v = 0.0;
    // The inquiry is made in the editor's thread, so it cannot run in the middle of a call the
    // page is making on the same context.
    InEditorThread([&] { ZkelInquire(context_, index, type, &v); });
    return v;
  }
  void Settle(zwin::HWND top) {
    // WM_NULL does nothing, but the send returns only after the window's thread has handled it.
    // The empty job then waits for the editor's thread to take its turn, so earlier work has been
    // dealt with when this returns.
    zwin::SendMessageW(top, zwin::WM_NULL, 0, 0);
    InEditorThread([] {});
  }
};

TEST_F(SynthConfigWindowTest, TheLabelOfACrossIsSetAsAPersonWould) {
  ZkelDefineDouble(context_, Z_CROSS, kDef, 40, 30, 8, 6);
  for (zkeltest::Path path : {zkeltest::Path::Direct, zkeltest::Path::RecordedChecked}) {
    SCOPED_TRACE(zkeltest::PathName(path));
    // Both passes use the same cross, so the 42 left by the first must be replaced by the value
    // shown as no label before the window opens.
    ZkelControlDouble(context_, 0, Z_USER_LABEL, static_cast<double>(0x20000000));
    UiDriver driver;
    zwin::HWND h = nullptr;
    zwin::HWND page = OpenConfiguration(driver, &h);
    ASSERT_NE(page, nullptr);
    Page* object = PageObject(page);
    ASSERT_NE(object, nullptr);
    // The page's own calls on the path of the case.
    zkeltest::ScopedPath editorCalls(path);
    EXPECT_EQ(Label(page, kUserLabelComboId), u"No Label*");
    InEditorThread([&] {
      const CString* line = object->CodeText().Find(kUserLabelComboId);
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(std::u16string(line->GetString()), u"ZkelControl (..., Index..., Z_USER_LABEL...)");
      EXPECT_NE(object->View().ViewWindow(), nullptr);
    });
    // "(Value)" sends nothing.
    driver.Choose(page, kUserLabelComboId, 2);
    Settle(h);
    EXPECT_EQ(ModelValue(0, Z_USER_LABEL), static_cast<double>(0x20000000));
    // The field still shows the former text; emptying it makes the typed digits the whole content.
    InEditorThread([&] { zwin::SetWindowTextW(UiDriver::Control(page, kUserLabelComboId), u""); });
    driver.TypeInto(page, kUserLabelComboId, u"42");
    EXPECT_TRUE(UiDriver::WaitUntil([&] { return ModelValue(0, Z_USER_LABEL) == 42.0; }));
    Settle(h);
    if (path == zkeltest::Path::RecordedChecked) Snapshot(h, "models_control_configuration_cross.png");
    // The view shows the cross's white outline.
    zwin::WindowImage shot;
    InEditorThread([&] {
      // Forces an immediate repaint, so the picture shows the present state and not an older one.
      // It runs in the editor's thread, like the snapshot after it.
      zwin::RedrawWindow(h, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_ALLCHILDREN | zwin::RDW_UPDATENOW);
      ASSERT_NE(object->View().ViewWindow(), nullptr);
      EXPECT_TRUE(zwin::SnapshotWindow(object->View().ViewWindow()->m_hWnd, true, &shot));
    });
    ASSERT_GT(shot.width, 0);
    int white = 0;
    // Each comparison adds 0 or 1, so this counts the pixels that are exactly white.
    for (std::uint32_t p : shot.pixels) white += p == 0xFFFFFFu;
    EXPECT_GT(white, 40);
    driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
    // Asked after the window has closed: the label has to remain in the context. With no pointer
    // passed, the value comes back as the return value.
    EXPECT_EQ(ZkelInquire(context_, 0, Z_USER_LABEL, nullptr), 42);
  }
}

TEST_F(SynthConfigWindowTest, ACrossShowsItsTabsAndItsModelBoxSketch) {
  ZkelDefineDouble(context_, Z_CROSS, kDef, 40, 30, 8, 6);
  UiDriver driver;
  zwin::HWND h = nullptr;
  zwin::HWND page = OpenConfiguration(driver, &h);
  ASSERT_NE(page, nullptr);
  Page* object = PageObject(page);
  CModelPropertiesSynthModelTabs* tabs = nullptr;
  InEditorThread([&] { tabs = dynamic_cast<CModelPropertiesSynthModelTabs*>(object->ChildPage(Page::kSynthTabsChild)); });
  ASSERT_NE(tabs, nullptr);
  // "Synthetic Model Info" clicked.
  zwin::RECT r{};
  // The tab's rectangle comes in the tab control's own coordinates. Its centre is converted to the
  // screen, because the click is made as real pointer input and not as a message.
  zwin::SendMessageW(tabs->Tabs().m_hWnd, zwin::TCM_GETITEMRECT, kSyntheticModelInfoTab, reinterpret_cast<zwin::LPARAM>(&r));
  zwin::POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  zwin::ClientToScreen(tabs->Tabs().m_hWnd, &at);
  zwin::input::Click(zwin::input::Button::kLeft, at);
  CModelPropertiesSyntheticView* composite = nullptr;
  // The page appears some time after the click, so the current page is polled until it has the
  // expected class.
  ASSERT_TRUE(UiDriver::WaitUntil([&] {
    InEditorThread([&] { composite = dynamic_cast<CModelPropertiesSyntheticView*>(tabs->CurrentPage()); });
    return composite != nullptr;
  }));
  Settle(h);
  // The pages below the configuration page reach the window's context.
  InEditorThread([&] {
    // Both lookups start from a nested page and must climb to the same context the window was
    // opened for.
    EXPECT_EQ(GetSynthPageContextId(*tabs), context_);
    ASSERT_NE(composite->SettingsPage(), nullptr);
    EXPECT_EQ(GetOwningPaneContextId(*composite->SettingsPage()), context_);
    ASSERT_NE(composite->ModelBoxPage(), nullptr);
  });
  Snapshot(h, "models_control_configuration_cross_tabs.png");
  // The model-box page beside the settings shows the cross's sketch: its black outline and the
  // red dimension lines.
  zwin::WindowImage shot;
  InEditorThread([&] {
    auto* box = dynamic_cast<CModelPropertiesMoreModelInfo*>(composite->ModelBoxPage());
    ASSERT_NE(box, nullptr);
    zwin::RedrawWindow(h, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_ALLCHILDREN | zwin::RDW_UPDATENOW);
    EXPECT_TRUE(zwin::SnapshotWindow(box->m_hWnd, true, &shot));
  });
  ASSERT_GT(shot.width, 0);
  // The two colours are counted separately, so an outline without dimension lines, or the reverse,
  // fails. The limits are low because thin lines cover few pixels.
  int red = 0, black = 0;
  for (std::uint32_t p : shot.pixels) {
    red += p == 0xFF0000u;
    black += p == 0x000000u;
  }
  EXPECT_GT(red, 10);
  EXPECT_GT(black, 10);
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

TEST_F(SynthConfigWindowTest, ThePointerOverTheZoomedViewReadsWorldUnits) {
  // The same picture AddImageModel makes for the hosted page. The buffer stays alive until the
  // window has closed, and is freed at the end of the test.
  const ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, 40, 40, 8, 0);
  zor::FillBuffer(image, 40.0);
  const ZorId square = zor::AllocateRegionChild(image, 10, 10, 20, 20);
  zor::FillBuffer(square, 200.0);
  zor::FreeBuffer(square);
  ZkelDefineDouble(context_, kImageModel, static_cast<double>(image), 0, 0, 40, 40);
  UiDriver driver;
  zwin::HWND h = nullptr;
  zwin::HWND page = OpenConfiguration(driver, &h);
  ASSERT_NE(page, nullptr);
  Page* object = PageObject(page);
  driver.Click(page, kModelZoomInId);
  // One click takes the zoom from 1 to 2. The expected read-outs hold for zoom 2 only, so the test
  // waits for the label to confirm it.
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return Label(page, kModelZoomTextId) == u"2"; }));
  Settle(h);
  zwin::RECT view{};
  InEditorThread([&] {
    ASSERT_NE(object->View().ViewWindow(), nullptr);
    // GetWindowRect gives screen coordinates, the kind MouseMove needs for the pointer positions
    // below.
    zwin::GetWindowRect(object->View().ViewWindow()->m_hWnd, &view);
  });
  // The same positions and texts as the zoom 2 cases on the hosted page, for example 1 / 2 - 0.5 =
  // 0.00, but reached by moving the real pointer.
  struct Case {
    int dx, dy;
    std::u16string shown;
  } cases[] = {{0, 0, u"x: -0.50   y: -0.50"}, {1, 0, u"x: 0.00   y: -0.50"}, {9, 4, u"x: 4.00   y: 1.50"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    zwin::input::MouseMove(zwin::POINT{view.left + c.dx, view.top + c.dy});
    // The move is processed in the editor's thread, so the text is polled; on failure the message
    // shows the last read-out.
    EXPECT_TRUE(UiDriver::WaitUntil([&] { return Label(page, kModelReadOutId) == c.shown; }))
        << zwin::Utf8FromUtf16(Label(page, kModelReadOutId));
  }
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
  zor::FreeBuffer(image);
}

}  // namespace
