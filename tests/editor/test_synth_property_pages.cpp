// The synthetic model's tab container, its composite page and the settings page, hosted in the
// window levels of the editor: a model list pane (the view whose document the pages ask), a
// configuration page stand-in without a document of its own, then the tab container.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/core/window_scope.h"
#include "editor/models/model_info_pages.h"
#include "editor/models/synth_property_pages.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/zwin.h"
#include "support/host_fixture.h"
#include "support/page_controls.h"
#include "test_model_control_fixture.h"
#include "zor/errors.h"
#include "zorkel/zorkel.h"

namespace {

// Z_DEFAULT as a double, since definitions and inquiries here exchange doubles. As a parameter it
// leaves a value to the library, and as an inquiry result it means the setting was not set
// explicitly.
constexpr double kDef = static_cast<double>(Z_DEFAULT);

// Failure messages go through narrow streams, so UTF-16 text is converted before it is appended to
// them.
std::string Utf8(const std::u16string& text) { return zwin::Utf8FromUtf16(text); }
constexpr int kSevenCombos[] = {kMarginTopId,  kMarginBottomId, kMarginLeftId,  kMarginRightId,
                                kPixelScaleId, kCadYAxisId,     kCornerRadiusId};

// A minimal DXF drawing as pairs of group code and value, each on its own line. Its two lines run
// from (0, 0) to (80, 0) and from there to (80, 40), so the drawing is 80 wide and 40 high.
const char kDxfText[] =
    "0\r\nSECTION\r\n2\r\nENTITIES\r\n"
    "0\r\nLINE\r\n8\r\n0\r\n10\r\n0.0\r\n20\r\n0.0\r\n11\r\n80.0\r\n21\r\n0.0\r\n"
    "0\r\nLINE\r\n8\r\n0\r\n10\r\n80.0\r\n20\r\n0.0\r\n11\r\n80.0\r\n21\r\n40.0\r\n"
    "0\r\nENDSEC\r\n0\r\nEOF\r\n";

// One level of the editor's windows above the pages: counts what reaches it and passes a refresh
// with the flag on to the level below.
class CLevelStandIn : public zwin::CView, public ISettingsPage {
 public:
  int applied = 0, edited = 0, refreshes = 0;
  ISettingsPage* below = nullptr;
  // Optional. It runs after the refresh is counted and before it is passed down, so it sees the
  // pages as they were before the refresh reached them.
  std::function<void()> onRefresh;
  void OnValueApplied() override { ++applied; }
  void OnValueEdited() override { ++edited; }
  void Refresh(bool flag) override {
    ++refreshes;
    if (onRefresh) onRefresh();
    if (flag && below) below->Refresh(flag);
  }
  void UpdateControls(bool) override {}
  // The fixture deletes the stand-ins itself.
  void PostNcDestroy() override {}
};

// A model to define. Kind 512 takes kDxfText and ignores p2 to p5; for the other kinds these
// follow a first parameter that is always kDef, and those a kind has no use for are kDef too.
struct ShapeDefinition {
  const char* name;
  ZorInt64 kind;
  double p2, p3, p4, p5;
};

// Hosts the pages without the real editor window. Two documents hold the same context: the pane
// shows paneDocument_, and the tab container shows document_, which also carries the selected
// model and the remembered tab. A test makes a context first, then opens the container, and closes
// it before freeing the context.
class SynthPropertyPagesTest : public zkeltest::LeakCheckedHostTest, protected zkeltest::CPageControls {
 protected:
  // The settings page of the tab container.
  zwin::HWND PageWindow() const override { return Settings()->m_hWnd; }
  using Texts = std::vector<std::u16string>;

  // An MFC document deletes itself by default when its last view closes. These are members, and
  // they also have to outlive a container so that the next one can read the remembered tab.
  void SetUp() override {
    LeakCheckedHostTest::SetUp();
    document_.m_bAutoDelete = zwin::FALSE;  // the fixture owns it
    paneDocument_.m_bAutoDelete = zwin::FALSE;
  }
  // The windows go first because their pages still refer to the context, and the context is freed
  // before the base class finishes its own teardown. state_ is still set only if a test stopped
  // before its own release.
  void TearDown() override {
    CloseAll();
    if (state_) ReleaseInteractiveApp();
    resources_.reset();
    if (document_.contextId != 0) ZkelFree(document_.contextId);
    LeakCheckedHostTest::TearDown();
  }

  // Overwrites the previous context id without freeing it, so a test that calls this in a loop
  // frees the old context itself. A failed assertion leaves this helper only; the calling test
  // runs on.
  void MakeContext(ZorInt64 contextType) {
    ZkelAlloc(zor::kDefaultSystem, contextType, Z_DEFAULT, &document_.contextId);
    ASSERT_NE(document_.contextId, 0);
    document_.contextType = contextType;
    paneDocument_.contextId = document_.contextId;
  }
  void Define(const ShapeDefinition& d) {
    // With Z_MEMORY the file name argument carries the address of the drawing's bytes instead of a
    // path, hence the cast to a wide string that is not one.
    if (d.kind == 512)
      ZkelDefineFromFileW(document_.contextId, 512, reinterpret_cast<const wchar_t*>(kDxfText), Z_MEMORY);
    else
      ZkelDefineDouble(document_.contextId, d.kind, kDef, d.p2, d.p3, d.p4, d.p5);
  }
  // A geometric context with the one model selected.
  void MakeModel(const ShapeDefinition& d) {
    MakeContext(Z_GEOMETRIC);
    Define(d);
    // With exactly one model its index is 0, which is what gets selected. A definition that failed
    // stops here under the shape's name instead of surfacing later as a puzzling page state.
    ASSERT_EQ(ZkelInquire(document_.contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr), 1) << d.name;
    document_.selectedModel = 0;
  }

  // The pane (with the document the pages ask), the configuration page's stand-in (no document),
  // then the tab container on the document.
  void OpenTabs() {
    CloseTabs();
    if (!resources_) resources_ = std::make_unique<CResourceModuleSwitch>(kEditorModuleName);
    if (!top_) {
      top_ = std::make_unique<zwin::CWnd>();
      ASSERT_TRUE(top_->CreateEx(0, nullptr, u"Models", zwin::WS_OVERLAPPED | zwin::WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                 nullptr));
      pane_ = std::make_unique<CLevelStandIn>();
      zwin::CCreateContext paneContext;
      paneContext.m_pCurrentDoc = &paneDocument_;
      ASSERT_TRUE(pane_->Create(nullptr, u"pane", zwin::WS_CHILD | zwin::WS_VISIBLE, zwin::RECT{0, 0, 620, 460},
                                top_.get(), 1, &paneContext));
      config_ = std::make_unique<CLevelStandIn>();
      ASSERT_TRUE(config_->Create(nullptr, u"config", zwin::WS_CHILD | zwin::WS_VISIBLE, zwin::RECT{0, 0, 600, 440},
                                  pane_.get(), 2012, nullptr));
      pane_->below = config_.get();
    }
    // The fixture never deletes this object. CloseTabs destroys its window and then drops the
    // pointer.
    tabs_ = new CModelPropertiesSynthModelTabs;
    zwin::CCreateContext context;
    context.m_pCurrentDoc = &document_;
    ASSERT_TRUE(tabs_->Create(nullptr, nullptr, zwin::WS_CHILD | zwin::WS_VISIBLE, zwin::RECT{10, 10, 330, 330},
                              config_.get(), kSynthModelTabsTemplate, &context));
    // In an MFC application the frame triggers the initial update. No frame exists here, so it is
    // called by hand.
    tabs_->OnInitialUpdate();
    config_->below = tabs_;
  }
  // The tab container on "Synthetic Model Info".
  void OpenSettings() {
    // The container takes its first tab from the document, so the index has to be stored before it
    // is created. The page assertions below also mean that this helper suits only contexts whose
    // composite has a settings page.
    document_.pageIndices[kSynthTabPageIndex] = kSyntheticModelInfoTab;
    OpenTabs();
    ASSERT_NE(Composite(), nullptr);
    ASSERT_NE(Settings(), nullptr);
  }
  void CloseTabs() {
    // The link is cleared before the window is destroyed, so that a refresh from above cannot
    // follow a pointer to a container that is going away.
    if (config_) config_->below = nullptr;
    if (tabs_) tabs_->DestroyWindow();  // the pages go with their windows
    tabs_ = nullptr;
  }
  void CloseAll() {
    CloseTabs();
    if (top_) top_->DestroyWindow();
    config_.reset();
    pane_.reset();
    top_.reset();
  }
  // TCM_SETCURSEL changes the selection without sending TCN_SELCHANGE, so the container would not
  // swap its page. The notification a user's click would cause is sent by hand afterwards.
  void SelectTab(int index) {
    const zwin::HWND tab = tabs_->Tabs().m_hWnd;
    zwin::SendMessageW(tab, zwin::TCM_SETCURSEL, static_cast<zwin::WPARAM>(index), 0);
    zwin::NMHDR n{tab, static_cast<zwin::UINT_PTR>(kSynthTabControlId), zwin::TCN_SELCHANGE};
    zwin::SendMessageW(tabs_->m_hWnd, zwin::WM_NOTIFY, kSynthTabControlId, reinterpret_cast<zwin::LPARAM>(&n));
  }

  // Null while no container is open or another tab is selected, because a page exists only while
  // its tab is shown.
  CModelPropertiesSyntheticView* Composite() const {
    return tabs_ ? dynamic_cast<CModelPropertiesSyntheticView*>(tabs_->Page(kSyntheticModelInfoTab)) : nullptr;
  }
  // Null without a composite, and also when the composite has no settings page. The inherited
  // control helpers reach the page through PageWindow, which needs a non-null result here.
  CModelPropertiesSynthProperties* Settings() const { return Composite() ? Composite()->SettingsPage() : nullptr; }

  // Asks the library directly, bypassing the pages. If the inquiry writes nothing, the result is
  // 0.0, which differs from the kDef of a setting left at its default.
  double Model(ZorInt64 type, ZorInt64 index = 0) const {
    double v = 0.0;
    ZkelInquire(document_.contextId, index, type, &v);
    return v;
  }

  CDoc document_;
  CDoc paneDocument_;
  std::unique_ptr<CResourceModuleSwitch> resources_;
  std::unique_ptr<zwin::CWnd> top_;
  std::unique_ptr<CLevelStandIn> pane_;
  std::unique_ptr<CLevelStandIn> config_;
  CModelPropertiesSynthModelTabs* tabs_ = nullptr;
  // Not owned as an object, but holds one reference to be given back through
  // ReleaseInteractiveApp. It is null except while a test simulates a running operation.
  CEditorState* state_ = nullptr;
};

constexpr ShapeDefinition kRectangle{"rectangle", Z_RECTANGLE, 40.0, 30.0, kDef, kDef};
constexpr ShapeDefinition kCross{"cross", Z_CROSS, 40.0, 30.0, 6.0, 8.0};
// Five kinds that allow a corner radius, then three round ones that do not, then the drawing, the
// one kind here with a CAD axis.
constexpr ShapeDefinition kShapes[] = {
    {"square", Z_SQUARE, 30.0, kDef, kDef, kDef},        kRectangle,
    {"triangle", Z_TRIANGLE, 40.0, 30.0, kDef, kDef},    kCross,
    {"diamond", Z_DIAMOND, 40.0, 30.0, kDef, kDef},      {"circle", Z_CIRCLE, 20.0, kDef, kDef, kDef},
    {"ellipse", Z_ELLIPSE, 40.0, 30.0, kDef, kDef},      {"ring", Z_RING, 10.0, 20.0, kDef, kDef},
    {"DXF drawing", 512, kDef, kDef, kDef, kDef},
};

TEST_F(SynthPropertyPagesTest, TheDocumentKeepsTheTabForTheNextContainer) {
  MakeModel(kRectangle);
  OpenTabs();
  ASSERT_EQ(tabs_->Tabs().GetItemCount(), 2);
  EXPECT_EQ(tabs_->Tabs().GetCurSel(), kDefinitionInfoTab);
  EXPECT_EQ(Composite(), nullptr);

  SelectTab(kSyntheticModelInfoTab);
  EXPECT_EQ(document_.pageIndices[kSynthTabPageIndex], static_cast<std::uint32_t>(kSyntheticModelInfoTab));
  ASSERT_NE(Composite(), nullptr);
  EXPECT_EQ(tabs_->CurrentPage(), Composite());
  EXPECT_EQ(tabs_->Page(kDefinitionInfoTab), nullptr);  // the tab left has no page
  EXPECT_EQ(zwin::GetDlgCtrlID(Composite()->m_hWnd), static_cast<int>(kSyntheticViewTemplate));

  // The new container shares nothing with the old one but the document, so the tab it opens on
  // must come from the stored page index.
  OpenTabs();
  EXPECT_EQ(tabs_->Tabs().GetCurSel(), kSyntheticModelInfoTab);
  EXPECT_NE(Composite(), nullptr);

  SelectTab(kDefinitionInfoTab);
  EXPECT_EQ(Composite(), nullptr);
  OpenTabs();
  EXPECT_EQ(tabs_->Tabs().GetCurSel(), kDefinitionInfoTab);
  EXPECT_EQ(document_.pageIndices[kSynthTabPageIndex], static_cast<std::uint32_t>(kDefinitionInfoTab));
}

TEST_F(SynthPropertyPagesTest, EachTabHoldsItsPageAndOnlyThat) {
  MakeModel(kCross);
  OpenTabs();
  auto* allocation = dynamic_cast<CModelPropertiesAllocInfo*>(tabs_->Page(kDefinitionInfoTab));
  ASSERT_NE(allocation, nullptr);
  EXPECT_EQ(zwin::GetDlgCtrlID(allocation->m_hWnd), static_cast<int>(kAllocationPageTemplate));
  EXPECT_TRUE(zwin::IsWindowVisible(allocation->m_hWnd));
  // The page object goes when the tab changes, so its window handle is kept. Asking IsWindow about
  // a stale handle is allowed, while using the old page pointer would not be.
  const zwin::HWND allocationWindow = allocation->m_hWnd;

  SelectTab(kSyntheticModelInfoTab);
  EXPECT_FALSE(zwin::IsWindow(allocationWindow));
  ASSERT_NE(Composite(), nullptr);
  auto* modelBox = dynamic_cast<CModelPropertiesMoreModelInfo*>(Composite()->ModelBoxPage());
  ASSERT_NE(modelBox, nullptr);
  EXPECT_EQ(zwin::GetDlgCtrlID(modelBox->m_hWnd), static_cast<int>(kModelBoxPageTemplate));
  EXPECT_EQ(zwin::GetDlgCtrlID(Settings()->m_hWnd), static_cast<int>(kSynthPropertiesTemplate));
  for (const zwin::HWND page : {modelBox->m_hWnd, Settings()->m_hWnd}) EXPECT_TRUE(zwin::IsWindowVisible(page));
  // The model-box page lies above the settings page.
  zwin::RECT upper{}, lower{};
  // Window rectangles are in screen coordinates, so the two pages can be compared directly
  // whatever their parents are.
  zwin::GetWindowRect(modelBox->m_hWnd, &upper);
  zwin::GetWindowRect(Settings()->m_hWnd, &lower);
  EXPECT_LT(upper.top, lower.top);

  const zwin::HWND compositeWindow = Composite()->m_hWnd;
  SelectTab(kDefinitionInfoTab);
  EXPECT_FALSE(zwin::IsWindow(compositeWindow));
  EXPECT_NE(dynamic_cast<CModelPropertiesAllocInfo*>(tabs_->Page(kDefinitionInfoTab)), nullptr);
}

TEST_F(SynthPropertyPagesTest, ARefreshOfTheSettingsPageUpdatesTheModelBoxPage) {
  MakeModel(kRectangle);
  OpenSettings();
  const zwin::HWND modelBox = Composite()->ModelBoxPage()->m_hWnd;
  const auto boxWidth = [&] { return zwin::GetWindowText(zwin::GetDlgItem(modelBox, kInfoSizeXId)); };
  const auto expected = [&] {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", Model(314));
    return zwin::Utf16FromUtf8(text);
  };
  EXPECT_EQ(boxWidth(), expected());
  // The margin is set behind the pages' back, so the box text stays stale until the refresh below.
  // Comparing against that stale text proves that the width really changed and the final match is
  // not just the old value.
  ZkelControlDouble(document_.contextId, 0, Z_BOX_MARGIN_LEFT, 12.0);
  const std::u16string before = boxWidth();
  Settings()->Refresh(false);
  EXPECT_NE(boxWidth(), before);
  EXPECT_EQ(boxWidth(), expected());
  EXPECT_EQ(Text(kMarginLeftId), u"12");
}

TEST_F(SynthPropertyPagesTest, TabLabels) {
  MakeModel(kRectangle);
  OpenTabs();
  const char16_t* expected[] = {u"Definition Info", u"Synthetic Model Info"};
  for (int i = 0; i < 2; ++i) {
    char16_t buffer[64] = {};
    zwin::TCITEMW item{};
    item.mask = zwin::TCIF_TEXT;
    item.pszText = buffer;
    item.cchTextMax = 64;
    zwin::SendMessageW(tabs_->Tabs().m_hWnd, zwin::TCM_GETITEMW, static_cast<zwin::WPARAM>(i),
                       reinterpret_cast<zwin::LPARAM>(&item));
    EXPECT_EQ(std::u16string(buffer), expected[i]);
  }
}

TEST_F(SynthPropertyPagesTest, PagesFindTheOwningPanesContext) {
  MakeModel(kRectangle);
  OpenSettings();
  // The configuration page's stand-in has no document: only the pane's can answer.
  EXPECT_EQ(GetSynthPageContextId(*tabs_), document_.contextId);
  EXPECT_EQ(GetOwningPaneContextId(*Settings()), document_.contextId);
  EXPECT_EQ(Settings()->ContextId(), document_.contextId);
  EXPECT_EQ(Settings()->ModelIndex(), 0);
}

TEST_F(SynthPropertyPagesTest, SimpleShapeContextsHaveNoSettingsPage) {
  for (const ZorInt64 type : {ZorInt64{0x10000}, ZorInt64{0x20000}}) {
    SCOPED_TRACE(type);
    MakeContext(type);
    ZkelDefineDouble(document_.contextId, type == 0x10000 ? Z_CIRCLE : Z_ELLIPSE, kDef, 20.0,
                     type == 0x10000 ? kDef : 14.0, kDef, kDef);
    document_.selectedModel = 0;
    // OpenTabs is used with the index set by hand, because OpenSettings would fail on the missing
    // settings page. The composite itself must still exist.
    document_.pageIndices[kSynthTabPageIndex] = kSyntheticModelInfoTab;
    OpenTabs();
    ASSERT_NE(Composite(), nullptr);
    EXPECT_EQ(Composite()->SettingsPage(), nullptr);
    CloseTabs();
    ZkelFree(document_.contextId);
    // A zero id tells TearDown that there is nothing left to free.
    document_.contextId = 0;
  }
}

TEST_F(SynthPropertyPagesTest, TheModelsKindEnablesTheCadAxisAndTheCornerRadius) {
  for (const ShapeDefinition& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    MakeModel(shape);
    // Errors from defining the model are dropped, so the check at the end of the loop body covers
    // only what opening the pages caused.
    zor::ClearLastError();
    OpenSettings();
    const bool dxf = shape.kind == 512;
    const bool corners = shape.kind == Z_SQUARE || shape.kind == Z_RECTANGLE || shape.kind == Z_TRIANGLE ||
                         shape.kind == Z_CROSS || shape.kind == Z_DIAMOND;
    for (int id : {kMarginTopId, kMarginBottomId, kMarginLeftId, kMarginRightId, kPixelScaleId})
      EXPECT_TRUE(Enabled(id)) << id;
    EXPECT_EQ(Enabled(kCadYAxisId), dxf);
    EXPECT_EQ(Enabled(kCornerRadiusId), corners);
    // A kind without the setting is not asked for it.
    EXPECT_FALSE(zor::LastError().has_value()) << Utf8(zor::LastError() ? zor::LastError()->message : u"");
    CloseTabs();
    ZkelFree(document_.contextId);
    document_.contextId = 0;
  }
}

TEST_F(SynthPropertyPagesTest, NothingIsEnabledWithoutAModelOrWhereNothingMayChange) {
  enum class Case { kEmptyContext, kNoModelSelected, kInquireOnly, kOperationRunning };
  for (const Case c : {Case::kEmptyContext, Case::kNoModelSelected, Case::kInquireOnly, Case::kOperationRunning}) {
    SCOPED_TRACE(static_cast<int>(c));
    MakeContext(Z_GEOMETRIC);
    if (c != Case::kEmptyContext) Define(kRectangle);
    // -1 selects no model. The empty context and the unselected rectangle differ in whether a
    // model exists; the last two cases both select model 0, so there only the flag can disable the
    // lists.
    document_.selectedModel = c == Case::kEmptyContext || c == Case::kNoModelSelected ? -1 : 0;
    document_.inquireOnly = c == Case::kInquireOnly ? 1 : 0;
    if (c == Case::kOperationRunning) {
      ASSERT_TRUE(CheckInteractiveThread(kOpenedByControl));
      state_ = GetInteractiveApp();
      // Set before the pages open, since they are examined as first shown. The flag is reset and
      // the reference released before the next case.
      state_->operationRunning = 1;
    }
    zor::ClearLastError();
    OpenSettings();
    for (int id : kSevenCombos) EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_FALSE(zor::LastError().has_value());
    CloseTabs();
    if (state_) {
      state_->operationRunning = 0;
      ReleaseInteractiveApp();
      state_ = nullptr;
    }
    document_.inquireOnly = 0;
    ZkelFree(document_.contextId);
    document_.contextId = 0;
  }
}

TEST_F(SynthPropertyPagesTest, ListsShowTheModelsDefaults) {
  MakeModel(kRectangle);
  OpenSettings();
  // The margins are a tenth of the extent: 4 across, 3 up and down.
  const std::pair<int, Texts> lists[] = {
      {kMarginTopId, {u"Default", u"3.00*", u"(Value)"}},   {kMarginBottomId, {u"Default", u"3.00*", u"(Value)"}},
      {kMarginLeftId, {u"Default", u"4.00*", u"(Value)"}},  {kMarginRightId, {u"Default", u"4.00*", u"(Value)"}},
      {kPixelScaleId, {u"Default", u"1.000*", u"(Value)"}}, {kCadYAxisId, {u"Default", u"Flip", u"No Flip*"}},
      {kCornerRadiusId, {u"Default", u"0.000*", u"0.000", u"(Value)"}},
  };
  for (const auto& [id, entries] : lists) EXPECT_EQ(Entries(id), entries) << id;
  // The default states show their starred entries; the corner radius, set to 0 by the definition,
  // shows its value as a custom entry.
  for (int id : {kMarginTopId, kMarginRightId, kPixelScaleId}) EXPECT_EQ(Selected(id), Entries(id)[1]) << id;
  EXPECT_EQ(Selected(kCadYAxisId), u"No Flip*");
  EXPECT_EQ(Selected(kCornerRadiusId), u"0.000");
}

TEST_F(SynthPropertyPagesTest, ADrawingsAxisIsFlippedByDefaultAndTakesTheChoice) {
  MakeModel({"DXF drawing", 512, kDef, kDef, kDef, kDef});
  OpenSettings();
  EXPECT_EQ(Entries(kCadYAxisId), (Texts{u"Default", u"Flip*", u"No Flip"}));
  EXPECT_EQ(Selected(kCadYAxisId), u"Flip*");
  // The starred entry and "Default" look the same afterwards but store different things. Choosing
  // "Flip*" sets 65536 explicitly, whereas "Default" returns the setting to kDef, and the list
  // shows "Flip*" in both cases.
  const struct {
    const char16_t* choice;
    double answer;
    const char16_t* shown;
  } steps[] = {{u"No Flip", 67108864.0, u"No Flip"}, {u"Flip*", 65536.0, u"Flip*"}, {u"Default", kDef, u"Flip*"}};
  for (const auto& s : steps) {
    const int refreshes = pane_->refreshes;
    Choose(kCadYAxisId, s.choice);
    EXPECT_EQ(Model(Z_CAD_Y_AXIS), s.answer) << Utf8(s.choice);
    EXPECT_EQ(Selected(kCadYAxisId), s.shown) << Utf8(s.choice);
    EXPECT_EQ(pane_->refreshes, refreshes + 1);
  }
  // Leaving the list shows the model's value again and refreshes the pane.
  ZkelControlDouble(document_.contextId, 0, Z_CAD_Y_AXIS, 67108864.0);
  const int refreshes = pane_->refreshes;
  Notify(kCadYAxisId, zwin::CBN_KILLFOCUS);
  EXPECT_EQ(Selected(kCadYAxisId), u"No Flip");
  EXPECT_EQ(pane_->refreshes, refreshes + 1);
}

TEST_F(SynthPropertyPagesTest, OnlyAPositiveTypedPixelScaleIsApplied) {
  // "0" and "-1" leave the model at kDef and cause no refresh, while "2.5" is stored as typed.
  // Text that is no number still counts as sent and ends up as 1.0. Each case gets a fresh model,
  // so no earlier value can pass for its result.
  const struct {
    const char16_t* typed;
    double answer;  // of type 316 afterwards
    bool sent;
  } cases[] = {{u"0", kDef, false}, {u"-1", kDef, false}, {u"2.5", 2.5, true}, {u"abc", 1.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.typed));
    MakeModel(kRectangle);
    OpenSettings();
    const int refreshes = pane_->refreshes;
    Type(kPixelScaleId, c.typed);
    EXPECT_EQ(Model(Z_PIXEL_SCALE), c.answer);
    EXPECT_EQ(pane_->refreshes, refreshes + (c.sent ? 1 : 0));
    CloseTabs();
    ZkelFree(document_.contextId);
    document_.contextId = 0;
  }
}

TEST_F(SynthPropertyPagesTest, TypedCornerRadiusIsAppliedZeroIncluded) {
  MakeModel(kRectangle);
  OpenSettings();
  // The order matters: the rectangle's radius is already 0 by definition, so a typed zero proves
  // something only after 3 has been applied.
  for (const auto& [typed, answer] : {std::pair<const char16_t*, double>{u"3", 3.0}, {u"0", 0.0}}) {
    const int edited = config_->edited;
    Type(kCornerRadiusId, typed);
    EXPECT_EQ(Model(Z_CORNER_RADIUS), answer) << Utf8(typed);
    EXPECT_EQ(config_->edited, edited + 1);  // passed up the pages to the configuration page
  }
  // Leaving the field shows what the model holds: its starred value, set explicitly.
  Notify(kCornerRadiusId, zwin::CBN_KILLFOCUS);
  EXPECT_EQ(Text(kCornerRadiusId), u"0.000");
  // A choice is applied, the pane refreshes and the configuration page hears of it.
  const int refreshes = pane_->refreshes, edited = config_->edited;
  Choose(kCornerRadiusId, u"Default");
  EXPECT_EQ(Model(Z_CORNER_RADIUS), kDef);
  EXPECT_EQ(Selected(kCornerRadiusId), u"0.000*");
  EXPECT_EQ(pane_->refreshes, refreshes + 1);
  EXPECT_EQ(config_->edited, edited + 1);
}

// Follows one request in a circle: the page sets the margin and asks the pane to refresh, and the
// pane's refresh comes back down to the page, which must not rebuild the list being typed in.
TEST_F(SynthPropertyPagesTest, AMarginTypedAsksTheOwningPaneToRefreshOnce) {
  MakeModel(kRectangle);
  OpenSettings();
  bool updatingSeen = false;
  std::int64_t rebuildsBefore = 0, rebuildsDuring = -1;
  pane_->onRefresh = [&] {
    updatingSeen = Settings()->Updating();
    // Read on the way down, before the refresh reaches the page. An equal count after typing
    // therefore shows that the returning refresh rebuilt nothing.
    rebuildsBefore = Settings()->RefreshCount();
  };
  config_->onRefresh = [] {};
  Type(kMarginLeftId, u"7");
  rebuildsDuring = Settings()->RefreshCount();
  EXPECT_EQ(Model(Z_BOX_MARGIN_LEFT), 7.0);
  EXPECT_EQ(pane_->refreshes, 1);
  EXPECT_TRUE(updatingSeen);
  // The refresh that came back down did not rebuild the page's lists.
  EXPECT_EQ(rebuildsDuring, rebuildsBefore);
  EXPECT_FALSE(Settings()->Updating());
  // The typed value gets an entry of its own before "(Value)". The star stays on 4.00 because it
  // marks the default, not the current margin.
  EXPECT_EQ(Entries(kMarginLeftId), (Texts{u"Default", u"4.00*", u"7", u"(Value)"}));

  // A refresh outside the page's own rebuilds the lists: the set margin stays shown.
  Settings()->Refresh(false);
  EXPECT_EQ(Settings()->RefreshCount(), rebuildsDuring + 1);
  EXPECT_EQ(Text(kMarginLeftId), u"7");
  Choose(kMarginLeftId, u"Default");
  EXPECT_EQ(Model(Z_BOX_MARGIN_LEFT), kDef);
  // One refresh from typing and one from the choice. The direct call to the settings page in
  // between did not reach the pane.
  EXPECT_EQ(pane_->refreshes, 2);
  EXPECT_EQ(Selected(kMarginLeftId), u"4.00*");
}

TEST_F(SynthPropertyPagesTest, WithAllModelsTheListsShowTheirNeutralDefaults) {
  MakeContext(Z_GEOMETRIC);
  Define(kRectangle);
  Define(kCross);
  document_.selectedModel = kAllModels;
  zor::ClearLastError();
  OpenSettings();
  // The rectangle alone would show 3.00* and 4.00*, so 0.00* proves that its defaults are not
  // shown on behalf of both models.
  for (int id : {kMarginTopId, kMarginBottomId, kMarginLeftId, kMarginRightId}) EXPECT_EQ(Text(id), u"0.00*") << id;
  EXPECT_EQ(Selected(kCadYAxisId), u"No Flip*");
  EXPECT_EQ(Selected(kPixelScaleId), u"1.000*");
  // Two kinds: only what every kind allows is enabled.
  for (int id : {kMarginTopId, kPixelScaleId}) EXPECT_TRUE(Enabled(id)) << id;
  // Rectangle and cross each enable the corner radius when selected alone, yet it is disabled for
  // the two together.
  for (int id : {kCadYAxisId, kCornerRadiusId}) EXPECT_FALSE(Enabled(id)) << id;
  EXPECT_FALSE(zor::LastError().has_value()) << Utf8(zor::LastError() ? zor::LastError()->message : u"") << " "
                                             << Utf8(zor::LastError() ? zor::LastError()->function : u"");
}

TEST_F(SynthPropertyPagesTest, PixelScaleChoiceAndFocusLossTellTheParentPages) {
  MakeModel(kRectangle);
  OpenSettings();
  Choose(kPixelScaleId, u"(Value)");  // sends nothing
  EXPECT_EQ(Model(Z_PIXEL_SCALE), kDef);
  // The parent pages are told even though the choice changed nothing in the model.
  EXPECT_EQ(config_->applied, 1);
  Type(kPixelScaleId, u"0");
  Notify(kPixelScaleId, zwin::CBN_KILLFOCUS);  // the text is held to its range, nothing is sent
  EXPECT_EQ(Model(Z_PIXEL_SCALE), kDef);
  // Typing the rejected "0" and leaving the field add one notice between them.
  EXPECT_EQ(config_->applied, 2);
}

TEST_F(SynthPropertyPagesTest, CodeTextAndBackground) {
  MakeModel(kRectangle);
  OpenSettings();
  const std::pair<int, const char16_t*> lines[] = {
      {kMarginTopId, u"ZkelControl (..., Index..., Z_BOX_MARGIN_TOP...)"},
      {kMarginRightId, u"ZkelControl (..., Index..., Z_BOX_MARGIN_RIGHT...)"},
      {kCadYAxisId, u"ZkelControl (..., Index..., Z_CAD_Y_AXIS...)"},
      {kCornerRadiusId, u"ZkelControl (..., Index..., Z_CORNER_RADIUS...)"},
  };
  EXPECT_EQ(Settings()->CodeText().GetCount(), 7);
  for (const auto& [id, line] : lines) {
    const zwin::CString* text = Settings()->CodeText().Find(id);
    ASSERT_NE(text, nullptr) << id;
    EXPECT_EQ(std::u16string(text->GetString()), line);
  }
  // The settings page leaves its background alone.
  EXPECT_EQ(zwin::SendMessageW(Settings()->m_hWnd, zwin::WM_ERASEBKGND, 0, 0), 1);
}

// ---- The "Models Control" window --------------------------------------------------------------------

class SynthSettingsWindowTest : public zkeltest::ModelPaneTest {
 protected:
  static constexpr int kConfigurationTab = 3;
  // The window's thread works on the same context, so the inquiry runs there instead of racing
  // with it. The result comes back through a local captured by reference.
  double ModelValue(ZorInt64 type) {
    double v = 0.0;
    InEditorThread([&] { ZkelInquire(context_, 0, type, &v); });
    return v;
  }
  // WM_NULL does nothing itself, but SendMessageW returns only after the window's thread has
  // handled it. The empty call then makes one more trip through the editor thread before the test
  // reads the controls.
  void Settle(zwin::HWND top) {
    zwin::SendMessageW(top, zwin::WM_NULL, 0, 0);
    InEditorThread([] {});
  }
};

TEST_F(SynthSettingsWindowTest, AMarginTypedAsAPersonWouldReachesTheModelAndTheModelBox) {
  ZkelDefineDouble(context_, Z_RECTANGLE, kDef, 40, 30, kDef, kDef);
  zkeltest::UiDriver driver;
  const zwin::HWND top = OpenModelWindow(driver, 0);
  ASSERT_NE(top, nullptr);
  ClickPaneTab(top, kConfigurationTab);
  zwin::HWND tabs = nullptr;
  // The window runs on its own thread, so the container may appear some time after the click. The
  // condition stores the handle as it polls.
  ASSERT_TRUE(zkeltest::UiDriver::WaitUntil(
      [&] { return (tabs = zkeltest::UiDriver::Control(top, static_cast<int>(kSynthModelTabsTemplate))) != nullptr; }));
  // "Synthetic Model Info" clicked.
  const zwin::HWND tabControl = zwin::GetDlgItem(tabs, kSynthTabControlId);
  zwin::RECT r{};
  zwin::SendMessageW(tabControl, zwin::TCM_GETITEMRECT, kSyntheticModelInfoTab, reinterpret_cast<zwin::LPARAM>(&r));
  // The tab's rectangle is in client coordinates of the tab control, so its centre is converted to
  // the screen coordinates that the click takes. A real click also brings its own notification,
  // unlike SelectTab.
  zwin::POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  zwin::ClientToScreen(tabControl, &at);
  zwin::input::Click(zwin::input::Button::kLeft, at);
  zwin::HWND settings = nullptr;
  ASSERT_TRUE(zkeltest::UiDriver::WaitUntil(
      [&] { return (settings = zkeltest::UiDriver::Control(tabs, static_cast<int>(kSynthPropertiesTemplate))) != nullptr; }));
  Settle(top);
  const auto enabled = [&](int id) {
    bool on = false;
    InEditorThread([&] { on = zwin::IsWindowEnabled(zwin::GetDlgItem(settings, id)) != zwin::FALSE; });
    return on;
  };
  EXPECT_TRUE(enabled(kMarginLeftId));
  EXPECT_TRUE(enabled(kCornerRadiusId));
  EXPECT_FALSE(enabled(kCadYAxisId));

  // The field shows the default margin at first. It is emptied so that the typed 7 stands alone
  // and does not join that text.
  InEditorThread([&] { zwin::SetWindowTextW(zwin::GetDlgItem(settings, kMarginLeftId), u""); });
  driver.TypeInto(settings, kMarginLeftId, u"7");
  EXPECT_TRUE(zkeltest::UiDriver::WaitUntil([&] { return ModelValue(Z_BOX_MARGIN_LEFT) == 7.0; }));
  Settle(top);
  // The pane's refresh came back down without rebuilding the list being typed in, and the
  // model-box page shows the wider box.
  std::u16string margin, boxWidth;
  double width = 0.0;
  // Both texts and the model's width are read in one visit to the editor thread, so no refresh on
  // that thread can fall between them. A missing box page yields a text that cannot match a
  // number, and the comparison reports it.
  InEditorThread([&] {
    margin = zwin::GetWindowText(zwin::GetDlgItem(settings, kMarginLeftId));
    const zwin::HWND box = zkeltest::UiDriver::Control(tabs, static_cast<int>(kModelBoxPageTemplate));
    boxWidth = box ? zwin::GetWindowText(zwin::GetDlgItem(box, kInfoSizeXId)) : u"<no page>";
    ZkelInquire(context_, 0, 314, &width);
  });
  EXPECT_EQ(margin, u"7");
  char expected[64];
  std::snprintf(expected, sizeof expected, "%.2f", width);
  EXPECT_EQ(Utf8(boxWidth), expected);
  driver.CloseOk(top);
  EXPECT_EQ(driver.Result(), 0);
  // The window is closed by now, so the context is asked directly. The margin has to remain in the
  // model after the window that set it is gone.
  EXPECT_EQ(ZkelInquire(context_, 0, Z_BOX_MARGIN_LEFT, nullptr), 7);
}

}  // namespace
