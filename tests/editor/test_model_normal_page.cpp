// The "Model Controls" page on a small host pane: the controls by kind of context, the settings
// combos with all models selected, typing into the fields, the controls during a running find,
// the cursor read-out, the empty automatic-definition model and its "Auto Define", and a picture
// of the page with an image model at zoom 2 and its edges shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/display_buffer.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/core/settings_page_base.h"
#include "editor/core/window_scope.h"
#include "editor/models/model_control_normal.h"
#include "platform/mfc/controls.h"
#include "platform/ui/gdi.h"
#include "platform/ui/zwin.h"
#include "support/host_fixture.h"
#include "support/page_controls.h"
#include "support/object_scene.h"
#include "zor/buffers.h"
#include "zor/display.h"
#include "zor/errors.h"

namespace {

using zor::ZorId;
using zor::ZorInt64;
using namespace zwin;
using Texts = std::vector<std::u16string>;

// Drives the page object directly, in a small pane, with sent messages, so each effect can be
// checked right after the call. A test makes a context, defines its models, fills in document_ and
// only then opens the page; later changes made straight in the context need a Refresh to show.
// Results are read from the controls, from the context through Model, and from the pane's counters
// of applied and edited changes. TearDown closes the page before it releases the context and
// images behind it.
constexpr ZorInt64 kImageModel = 4 + 0x40000000;
// The define and control calls take doubles, so the default constant is converted once here.
constexpr double kDef = static_cast<double>(Z_DEFAULT);

// The message of the host's last error report.
std::string ErrText() {
  // Gives an empty string when no error is recorded. Characters are cut to one byte, which is
  // enough for a failure message.
  auto e = zor::LastError();
  std::string out;
  if (e) for (char16_t c : e->message) out += static_cast<char>(c);
  return out;
}

class ModelNormalPageTest : public zkeltest::LeakCheckedHostTest, protected zkeltest::CPageControls {
 protected:
  // The inherited control helpers work on this window, so they can be used only while a page is
  // open; page_ is not checked for null.
  HWND PageWindow() const override { return page_->m_hWnd; }
  // The page goes first because it uses everything released after it. The editor state is released
  // only if a test started one, and the base comes last, when the images and context are already
  // freed.
  void TearDown() override {
    ClosePage();
    if (state_) ReleaseInteractiveApp();
    resources_.reset();
    for (ZorId b : images_) zor::FreeBuffer(b);
    if (document_.contextId != 0) ZkelFree(document_.contextId);
    zkeltest::LeakCheckedHostTest::TearDown();
  }
  void SetUp() override {
    zkeltest::LeakCheckedHostTest::SetUp();
    // An MFC document with this flag set deletes itself when its last view goes, which must not
    // happen to a member object.
    document_.m_bAutoDelete = FALSE;  // the fixture owns it
  }
  // Overwrites contextId without freeing the old one, so a test that needs several contexts must
  // free each before the next call.
  void MakeContext(ZorInt64 kind) {
    ZkelAlloc(zor::kDefaultSystem, kind, Z_DEFAULT, &document_.contextId);
    ASSERT_NE(document_.contextId, 0);
    document_.contextType = kind;
  }
  ZorId MakeImage(ZorInt64 w, ZorInt64 h) {
    const ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, w, h, 8, 0);
    zor::FillBuffer(image, 40.0);
    // The square is half the image's size and centred: in a 40 by 40 image it covers 10 to 29, in
    // a 48 by 48 image 12 to 35.
    const ZorId square = zor::AllocateRegionChild(image, w / 4, h / 4, w / 2, h / 2);
    zor::FillBuffer(square, 200.0);
    zor::FreeBuffer(square);
    images_.push_back(image);
    return image;
  }
  void AddImageModel(ZorInt64 w, ZorInt64 h) {
    ZkelDefineDouble(document_.contextId, kImageModel, static_cast<double>(MakeImage(w, h)), 0, 0,
                     static_cast<double>(w), static_cast<double>(h));
  }
  void OpenPage() { zkeltest::OpenModelPage(document_, kModelNormalTemplate, resources_, pane_, page_); }
  void ClosePage() { zkeltest::CloseModelPage(pane_, page_); }
  double Model(ZorInt64 index, ZorInt64 type) const {
    double v = 0.0;
    // If the inquiry writes nothing, the result stays 0.0.
    ZkelInquire(document_.contextId, index, type, &v);
    return v;
  }
  // The read-out after the pointer moved to a pixel of the view window.
  std::u16string ReadOutAt(int x, int y) {
    CWnd* view = page_->View().ViewWindow();
    if (view == nullptr) return u"<no view>";
    RECT r{};
    GetWindowRect(view->m_hWnd, &r);
    POINT p{r.left + x, r.top + y};
    // The pixel is given relative to the view, but the message goes to the page and carries client
    // coordinates, so the point passes through screen coordinates.
    ScreenToClient(page_->m_hWnd, &p);
    SendMessageW(page_->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
    return Text(kModelReadOutId);
  }
  // Call this before OpenPage in tests that set operationRunning or currentImage by hand. TearDown
  // releases the state.
  void StartEditorState() {
    ASSERT_TRUE(CheckInteractiveThread(kOpenedByControl));
    state_ = GetInteractiveApp();
  }

  CDoc document_;
  std::unique_ptr<CResourceModuleSwitch> resources_;
  std::unique_ptr<zkeltest::CModelPaneStandIn> pane_;
  CModelControlNormal* page_ = nullptr;
  CEditorState* state_ = nullptr;
  std::vector<ZorId> images_;
};

TEST_F(ModelNormalPageTest, TheControlsFollowTheKindOfContext) {
  const int rotation[] = {1283, 1280, 1281, 1282, 1006, 1007, 1008};
  const int target[] = {1284, 1285, 1286, 1003, 1004};
  struct Case {
    ZorInt64 kind;
    bool rotationShown, targetShown;
    Texts maxFactor;
  } cases[] = {
      {Z_GEOMETRIC, true, true, {u"Default", u"2.0*", u"(Value)"}},
      {0x10000, false, false, {u"Default", u"2.0*", u"Infinite", u"(Value)"}},
      {0x20000, true, false, {u"Default", u"2.0*", u"Infinite", u"(Value)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    MakeContext(c.kind);
    // The geometric context gets an image model, while the other two kinds are defined by numbers
    // alone.
    if (c.kind == Z_GEOMETRIC)
      AddImageModel(40, 40);
    else
      ZkelDefineDouble(document_.contextId, c.kind == 0x10000 ? 8 : 16, kDef, 20.0, c.kind == 0x10000 ? kDef : 14.0, kDef, kDef);
    ASSERT_EQ(ZkelInquire(document_.contextId, Z_CONTEXT, 302, nullptr), 1) << ErrText();
    document_.selectedModel = 0;
    OpenPage();
    for (int id : rotation) EXPECT_EQ(Visible(id), c.rotationShown) << id;
    for (int id : target) EXPECT_EQ(Visible(id), c.targetShown) << id;
    EXPECT_EQ(Enabled(1008), c.rotationShown);
    EXPECT_EQ(Enabled(1003), c.targetShown);
    EXPECT_TRUE(Enabled(1073));
    EXPECT_EQ(Entries(1010), c.maxFactor);
    // (A shape model's number shows as an extra entry: its answer arrives as an integer.)
    Texts number = Entries(1012);
    // With five entries the extra number stands just before "(Value)", at index 3; removing it
    // leaves the four common entries.
    if (number.size() == 5) number.erase(number.begin() + 3);
    EXPECT_EQ(number, (Texts{u"Default", u"1*", u"All", u"(Value)"}));
    EXPECT_EQ(Entries(1073), (Texts{u"Default", u"60*", u"(Value)"}));
    const bool shape = c.kind != Z_GEOMETRIC;
    // The shape kinds have practically no upper limit here, which fits their extra "Infinite"
    // entry; the geometric kind stops at 2.0.
    EXPECT_EQ(page_->Combo(1010).Maximum(), shape ? std::numeric_limits<double>::max() : 2.0);
    EXPECT_EQ(page_->Combo(1009).Minimum(), shape ? 0.0 : 0.5);
    if (shape) {
      // "Infinite" is stored as -1.0. Both shape rounds expect a count of exactly 1, so the
      // counter has to start afresh with each opened page.
      Choose(1010, u"Infinite");
      EXPECT_EQ(Model(0, Z_SCALE_MAX_FACTOR), -1.0);
      EXPECT_EQ(pane_->applied, 1);
    }
    // The tooltips name the call each control stands for.
    EXPECT_NE(page_->CodeText().Find(1010), nullptr);
    ClosePage();
    ZkelFree(document_.contextId);
    // Zero tells TearDown that there is no context left to free.
    document_.contextId = 0;
  }
}

TEST_F(ModelNormalPageTest, AllModelsShowAValueOnlyWhenTheyAgree) {
  MakeContext(Z_GEOMETRIC);
  AddImageModel(40, 40);
  AddImageModel(40, 40);
  document_.selectedModel = kAllModels;
  OpenPage();
  // With all models selected there is no single model to draw, so no view window exists.
  EXPECT_EQ(page_->View().ViewWindow(), nullptr);
  EXPECT_EQ(Text(1073), u"60*");  // both in the default state
  // Differing values leave the field empty. The star marks the default state and not the number:
  // 60 set explicitly shows as "60", while the default shows as "60*".
  struct Case {
    double first, second;
    std::u16string shown;
  } cases[] = {{60.0, 70.0, u""}, {60.0, 60.0, u"60"}, {kDef, kDef, u"60*"}};
  for (const Case& c : cases) {
    ZkelControlDouble(document_.contextId, 0, Z_ACCEPTANCE, c.first);
    ZkelControlDouble(document_.contextId, 1, Z_ACCEPTANCE, c.second);
    // The values were set behind the page's back, so it has to read them again.
    page_->Refresh(false);
    EXPECT_EQ(Text(1073), c.shown) << c.first << " " << c.second;
  }
}

TEST_F(ModelNormalPageTest, TypedValuesAreWrittenAndALeftNumberFieldShowsItsValue) {
  MakeContext(Z_GEOMETRIC);
  AddImageModel(40, 40);
  document_.selectedModel = 0;
  OpenPage();
  Type(1073, u"75");
  EXPECT_EQ(Model(0, Z_ACCEPTANCE), 75.0);
  Type(1012, u"3");
  EXPECT_EQ(Model(0, Z_NUMBER), 3.0);
  // Typing may report several edits, so only a lower bound is checked.
  EXPECT_GE(pane_->edited, 1);
  Type(1012, u"abc");
  EXPECT_EQ(Model(0, Z_NUMBER), 1.0);  // each keystroke is read leniently: the default 1
  // Leaving the field replaces the unreadable text with the value in use. Only the first character
  // is compared, so "1" and "1*" both pass.
  Notify(1012, CBN_KILLFOCUS);
  EXPECT_EQ(Text(1012).substr(0, 1), u"1");
  EXPECT_EQ(Model(0, Z_NUMBER), 1.0);
  Choose(1012, u"All");
  EXPECT_EQ(Model(0, Z_NUMBER), static_cast<double>(kAllModels));
}

TEST_F(ModelNormalPageTest, NothingCanBeChangedDuringAFind) {
  MakeContext(Z_GEOMETRIC);
  AddImageModel(40, 40);
  document_.selectedModel = 0;
  StartEditorState();
  OpenPage();
  EXPECT_TRUE(Enabled(1012));
  EXPECT_TRUE(Enabled(1073));
  state_->operationRunning = 1;
  // Setting the flag alone does not grey anything; the page looks at it again on this notice. The
  // answer 1 shows that the page handled it.
  EXPECT_EQ(SendMessageW(page_->m_hWnd, 0x8004, 0, 0), 1);
  for (int id : {1012, 1073, 1002, 1003, 1004, 1008, 1006, 1007, 1011, 1009, 1010}) EXPECT_FALSE(Enabled(id)) << id;
  // Zooming changes no model setting, so it stays available during a find.
  EXPECT_TRUE(Enabled(kModelZoomInId));
  state_->operationRunning = 0;
  EXPECT_EQ(SendMessageW(page_->m_hWnd, 0x8006, 0, 0), 1);
  EXPECT_TRUE(Enabled(1073));
  // An inquire-only document locks the settings even with no find running.
  document_.inquireOnly = 1;
  page_->UpdateControls(true);
  EXPECT_FALSE(Enabled(1012));
}

TEST_F(ModelNormalPageTest, TheReadOutShowsModelCoordinates) {
  MakeContext(Z_GEOMETRIC);
  AddImageModel(40, 40);
  document_.selectedModel = 0;
  // Set before opening, since the page takes its starting zoom from the document.
  document_.pageZooms[0] = 4.0;
  OpenPage();
  ASSERT_EQ(page_->View().GetZoomFactor(), 4.0);
  EXPECT_EQ(ReadOutAt(0, 0), u"x: -0.50   y: -0.50");
  // At zoom 4 a position is pixel / 4 - 0.5: 10 gives 2.00 and 6 gives 1.00. At zoom 1 the whole
  // pixel number is shown without the half-pixel shift.
  EXPECT_EQ(ReadOutAt(10, 6), u"x: 2.00   y: 1.00");
  // Two clicks halve the zoom twice, from 4 to 2 to 1, and the new zoom is also written back to
  // the document.
  for (int i = 0; i < 2; ++i) SendMessageW(page_->m_hWnd, WM_COMMAND, MAKEWPARAM(kModelZoomOutId, BN_CLICKED),
                                           reinterpret_cast<LPARAM>(Control(kModelZoomOutId)));
  ASSERT_EQ(page_->View().GetZoomFactor(), 1.0);
  EXPECT_EQ(Text(kModelZoomTextId), u"1");
  EXPECT_EQ(ReadOutAt(7, 3), u"x: 7   y: 3");
  EXPECT_EQ(document_.pageZooms[0], 1.0);
  // Without a model the read-out shows the origin.
  document_.selectedModel = -1;
  page_->Refresh(false);
  SendMessageW(page_->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
  EXPECT_EQ(Text(kModelReadOutId), u"x: 0   y: 0");
  EXPECT_FALSE(Enabled(kModelZoomInId));
  EXPECT_EQ(Text(kModelZoomTextId), u"");
}

TEST_F(ModelNormalPageTest, AnEmptyAutomaticModelIsDefinedFromTheCurrentImage) {
  MakeContext(Z_GEOMETRIC);
  ZkelDefineDouble(document_.contextId, Z_AUTO_DEFINE, 0.0, kDef, kDef, kDef, kDef);
  ASSERT_EQ(ZkelInquire(document_.contextId, 0, Z_AUTO_DEFINE_EMPTY, nullptr), 1);
  document_.selectedModel = 0;
  StartEditorState();
  OpenPage();
  EXPECT_EQ(page_->View().ViewWindow(), nullptr);
  EXPECT_FALSE(Enabled(kModelZoomInId));
  EXPECT_FALSE(Enabled(kModelZoomOutId));
  EXPECT_TRUE(Visible(kAutoDefineId));
  EXPECT_FALSE(Enabled(kAutoDefineId));  // no current image yet

  const ZorId image = zkeltest::RenderObjectScene(320, 240, {{160.0, 120.0, 0.0}});
  // Handed to the fixture's list so that TearDown frees it.
  images_.push_back(image);
  CCurrentImage current(image, image, CString(u"part"));
  state_->currentImage = &current;
  // The button is enabled only once the page is told that the current image has changed.
  SendMessageW(page_->m_hWnd, 0x8004, 0, 0);
  EXPECT_TRUE(Enabled(kAutoDefineId));
  SendMessageW(page_->m_hWnd, WM_COMMAND, MAKEWPARAM(kAutoDefineId, BN_CLICKED),
               reinterpret_cast<LPARAM>(Control(kAutoDefineId)));
  EXPECT_EQ(pane_->applied, 1);
  EXPECT_EQ(ZkelInquire(document_.contextId, 0, Z_AUTO_DEFINE_EMPTY, nullptr), 0);
  // The model exists now, but the page needs this refresh to build its view window.
  page_->Refresh(true);
  EXPECT_NE(page_->View().ViewWindow(), nullptr);
  EXPECT_TRUE(Enabled(kModelZoomInId));
  // current lives on this test's stack, while the editor state lasts until TearDown, so the
  // pointer must be cleared before the test returns.
  state_->currentImage = nullptr;
}

TEST_F(ModelNormalPageTest, APictureShowsTheModelAndItsEdgesAtZoomTwo) {
  MakeContext(Z_GEOMETRIC);
  AddImageModel(48, 48);
  document_.selectedModel = 0;
  document_.pageZooms[0] = 2.0;
  OpenPage();
  pane_->options = kViewImage | kViewEdges;
  // The options were changed after the page opened, so the view has to be drawn again to show the
  // edges.
  page_->RedrawModelView();
  EXPECT_EQ(Text(kModelZoomTextId), u"2");
  RedrawWindow(pane_->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  WindowImage shot;
  ASSERT_TRUE(SnapshotWindow(page_->View().ViewWindow()->m_hWnd, true, &shot));
  // 48 model pixels at zoom 2 give 96. The samples below depend on this: screen pixel 48 is model
  // pixel 24, inside the square, and 4 is 2, outside it.
  ASSERT_EQ(shot.width, 96);
  // The square's inside is the model image (grey 200), its outside grey 40, and the square's
  // border carries the red edges.
  EXPECT_EQ(shot.At(48, 48), 0xC8C8C8u);
  EXPECT_EQ(shot.At(4, 4), 0x282828u);
  int red = 0;
  for (std::uint32_t p : shot.pixels) red += p == 0xFF0000u;
  // The square's side is 24 model pixels, or 48 on screen, so a full outline has about 192 red
  // pixels. Asking for more than 96 leaves room for gaps.
  EXPECT_GT(red, 4 * 24);
  const std::filesystem::path pictures = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
  std::filesystem::create_directories(pictures);
  EXPECT_TRUE(SaveSnapshotPng(pane_->m_hWnd, true, (pictures / "model_controls_zoom2.png").string()));
}

}  // namespace
