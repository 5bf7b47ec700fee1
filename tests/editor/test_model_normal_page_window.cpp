// The "Models Control" window opened through the exported call and used as a person would: the
// "Model Controls" page's groups by kind of context, its combos with all models selected, typing
// into its fields, its controls during a running find, "Auto Define" on an image opened with
// "Open...", and a picture of the model at zoom 2 with its edges shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/models/model_control.h"
#include "editor/models/model_control_normal.h"
#include "editor/models/model_utilities.h"
#include "editor/shapes/shape_ellipse_model_normal.h"
#include "support/object_scene.h"
#include "test_layout_fixture.h"
#include "test_shape_pages_support.h"

namespace {

using zkeltest::ContextWindowTest;
using zkeltest::kDef;
using zkeltest::UiDriver;
using Texts = std::vector<std::u16string>;

class ModelsControlWindowTest : public ContextWindowTest {
 protected:
  ZorInt64 ContextKind() const override { return Z_GEOMETRIC; }
  // The context the window edits, made again with the kind and without models.
  void NewContext(ZorInt64 kind) {
    ZkelFree(context_);
    ZkelAlloc(zor::kDefaultSystem, kind, Z_DEFAULT, &context_);
    ASSERT_NE(context_, 0);
  }
  zwin::HWND OpenModelsControl(UiDriver& driver) {
    Open(driver, [this] { ZkelControlDouble(context_, 0, 0, kDef); });
    return driver.WaitFor(u"Models Control");
  }
  // The "Model Controls" page of the window (its controls are searched from it: the utilities
  // pane beside it uses some of the same ids).
  zwin::HWND Page(zwin::HWND top, int pageTemplate = kModelNormalTemplate) {
    zwin::HWND page = nullptr;
    EXPECT_TRUE(UiDriver::WaitUntil([&] { return (page = UiDriver::Control(top, pageTemplate)) != nullptr; }));
    return page;
  }
  CModelControlNormal* PageObject(zwin::HWND page) {
    CModelControlNormal* object = nullptr;
    InEditorThread([&] { object = dynamic_cast<CModelControlNormal*>(zwin::CWnd::FromHandlePermanent(page)); });
    return object;
  }
  static bool Shown(zwin::HWND page, int id) {
    return (zwin::GetWindowLongPtrW(UiDriver::Control(page, id), zwin::GWL_STYLE) & zwin::WS_VISIBLE) != 0;
  }
  double ModelValue(ZorInt64 index, ZorInt64 type) {
    double v = 0.0;
    InEditorThread([&] { ZkelInquire(context_, index, type, &v); });
    return v;
  }
  bool WaitForModelValue(ZorInt64 index, ZorInt64 type, double value) {
    return UiDriver::WaitUntil([&] { return ModelValue(index, type) == value; });
  }
  // A tab clicked as a user does.
  void ClickTab(zwin::HWND tab, int index) {
    zwin::RECT r{};
    zwin::SendMessageW(tab, zwin::TCM_GETITEMRECT, static_cast<zwin::WPARAM>(index), reinterpret_cast<zwin::LPARAM>(&r));
    zwin::POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    zwin::ClientToScreen(tab, &at);
    zwin::input::Click(zwin::input::Button::kLeft, at);
    ASSERT_TRUE(UiDriver::WaitUntil([&] { return zwin::SendMessageW(tab, zwin::TCM_GETCURSEL, 0, 0) == index; }));
    zwin::SendMessageW(zwin::GetParent(tab), zwin::WM_NULL, 0, 0);
  }
  void Settle(zwin::HWND top) {
    zwin::SendMessageW(top, zwin::WM_NULL, 0, 0);
    InEditorThread([] {});
  }
};

TEST_F(ModelsControlWindowTest, ACircleContextHidesRotationAndTargetScore) {
  NewContext(0x10000);
  ZkelDefineDouble(context_, 8, kDef, 20.0, kDef, kDef, kDef);
  UiDriver driver;
  zwin::HWND h = OpenModelsControl(driver);
  zwin::HWND page = Page(h);
  ASSERT_NE(page, nullptr);
  for (int id : {1283, 1280, 1281, 1282, 1006, 1007, 1008, 1284, 1285, 1286, 1003, 1004})
    EXPECT_FALSE(Shown(page, id)) << id;
  EXPECT_TRUE(Shown(page, 1010));
  EXPECT_EQ(Entries(page, 1010), (Texts{u"Default", u"2.0*", u"Infinite", u"(Value)"}));
  driver.Choose(page, 1010, 2);
  EXPECT_TRUE(WaitForModelValue(0, Z_SCALE_MAX_FACTOR, -1.0));
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

// The ellipse context's "Model Controls" page in the window: its entries chosen as a person
// would reach the model; opened on all models (Z_ALL), a typed number reaches them.
TEST_F(ModelsControlWindowTest, TheEllipsePageWritesWhatIsChosenAndTypedToItsModels) {
  NewContext(zkeltest::kEllipseKind);
  ZkelDefineDouble(context_, Z_ELLIPSE, kDef, 20.0, 14.0, kDef, kDef);
  ASSERT_EQ(ZkelInquire(context_, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr), 1) << "an ellipse context holds one model";
  UiDriver driver;
  zwin::HWND h = OpenModelsControl(driver);
  zwin::HWND page = Page(h, kEllipseModelNormalTemplate);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Entries(page, 1029), (Texts{u"Default", u"Same", u"Same/Reverse*", u"Reverse", u"Any"}));
  const zkeltest::CComboChoice cases[] = {
      {1010, u"Infinite", Z_SCALE_MAX_FACTOR, -1.0},
      {1292, u"Circle", Z_MODEL_ASPECT_RATIO_MIN_FACTOR, 8216.0},
  };
  for (const zkeltest::CComboChoice& c : cases) {
    SCOPED_TRACE(c.id);
    const Texts entries = Entries(page, c.id);
    const auto at = std::find(entries.begin(), entries.end(), c.entry);
    ASSERT_NE(at, entries.end());
    driver.Choose(page, c.id, static_cast<int>(at - entries.begin()));
    EXPECT_TRUE(WaitForModelValue(0, c.type, c.value)) << ModelValue(0, c.type);
  }

  // The aspect ratio cannot go below the model's own (height / width): a smaller typed value is
  // written as that ratio and shown so once the field is left.
  const double ratio = ModelValue(0, 317 | 0x5000000000LL) / ModelValue(0, 0x10000 | 0x5000000000LL);
  ASSERT_GT(ratio, 0.0);
  InEditorThread([&] { zwin::SetWindowTextW(UiDriver::Control(page, 1291), u""); });
  driver.TypeInto(page, 1291, u"0.25");
  EXPECT_TRUE(WaitForModelValue(0, Z_MODEL_ASPECT_RATIO, ratio)) << ModelValue(0, Z_MODEL_ASPECT_RATIO);
  driver.TypeInto(page, 1002, u"");
  Settle(h);
  char shown[32] = {};
  std::snprintf(shown, sizeof shown, "%g", ratio);
  EXPECT_EQ(zwin::Utf8FromUtf16(Text(page, 1291)).substr(0, 3), std::string(shown).substr(0, 3));

  // The window's image and controls notices change only what can be used, never what is shown:
  // an acceptance set behind the page's back is not read in.
  const int combos[] = {1012, 1073, 1002, 1010, 1291, 1292, 1029};
  std::vector<std::u16string> texts;
  for (int id : combos) texts.push_back(Text(page, id));
  InEditorThread([&] { ZkelControlDouble(context_, 0, Z_ACCEPTANCE, 42.0); });
  for (const zwin::UINT notice : {0x8004u, 0x8006u}) {
    SCOPED_TRACE(notice);
    for (const int running : {1, 0}) {
      InEditorThread([&] {
        GetInteractiveApp()->operationRunning = running;
        zwin::SendMessageW(page, notice, 0, 0);
      });
      for (std::size_t i = 0; i < std::size(combos); ++i) {
        EXPECT_EQ(Enabled(page, combos[i]), running == 0) << combos[i];
        EXPECT_EQ(Text(page, combos[i]), texts[i]) << combos[i];
      }
    }
  }

  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);

  // The window opened on every model (the model pane offers "All" in geometric contexts only).
  UiDriver all;
  Open(all, [this] { ZkelControlDouble(context_, Z_ALL, 0, kDef); });
  h = all.WaitFor(u"Models Control");
  page = Page(h, kEllipseModelNormalTemplate);
  ASSERT_NE(page, nullptr);
  InEditorThread([&] { EXPECT_EQ(GetInteractiveApp()->dialog->Document()->selectedModel, kAllModels); });
  InEditorThread([&] { zwin::SetWindowTextW(UiDriver::Control(page, 1012), u""); });
  all.TypeInto(page, 1012, u"3");
  EXPECT_TRUE(WaitForModelValue(0, Z_NUMBER, 3.0)) << ModelValue(0, Z_NUMBER);
  all.CloseOk(h);
  EXPECT_EQ(all.Result(), 0);
}

TEST_F(ModelsControlWindowTest, AllModelsShowTheAcceptanceOnlyWhenTheyAgree) {
  ZkelDefineDouble(context_, Z_IMAGE, static_cast<double>(image_), 100, 70, 120, 100);
  struct Case {
    double first, second;
    std::u16string shown;
  } cases[] = {{60.0, 70.0, u""}, {kDef, kDef, u"60*"}, {60.0, 60.0, u"60"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(zwin::Utf8FromUtf16(c.shown));
    ZkelControlDouble(context_, 0, Z_ACCEPTANCE, c.first);
    ZkelControlDouble(context_, 1, Z_ACCEPTANCE, c.second);
    UiDriver driver;
    zwin::HWND h = OpenModelsControl(driver);
    zwin::HWND page = Page(h);
    ASSERT_NE(page, nullptr);
    driver.Click(h, kAllModelsId);
    EXPECT_TRUE(UiDriver::WaitUntil([&] { return Text(page, 1073) == c.shown; })) << zwin::Utf8FromUtf16(Text(page, 1073));
    driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
  }
}

TEST_F(ModelsControlWindowTest, TypedValuesReachTheModelAndDuringAFindNothingChanges) {
  UiDriver driver;
  zwin::HWND h = OpenModelsControl(driver);
  zwin::HWND page = Page(h);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(UiDriver::Control(page, 1018) != nullptr, true);
  InEditorThread([&] { zwin::SetWindowTextW(UiDriver::Control(page, 1073), u""); });
  driver.TypeInto(page, 1073, u"75");
  EXPECT_TRUE(WaitForModelValue(0, Z_ACCEPTANCE, 75.0));

  InEditorThread([&] { zwin::SetWindowTextW(UiDriver::Control(page, kModelNumberId), u""); });
  driver.TypeInto(page, kModelNumberId, u"abc");
  // Leaving the field: the focus goes to another combo.
  driver.TypeInto(page, 1002, u"");
  Settle(h);
  EXPECT_EQ(Text(page, kModelNumberId), u"1");
  EXPECT_EQ(ModelValue(0, Z_NUMBER), 1.0);

  // A running find: the settings are greyed when the window tells its pages.
  InEditorThread([] { GetInteractiveApp()->operationRunning = 1; });
  InEditorThread([&] { zwin::SendMessageW(zwin::GetParent(page), 0x8004, 0, 0); });
  for (int id : {kModelNumberId, 1073, 1002, 1003, 1004, 1008, 1006, 1007, 1011, 1009, 1010})
    EXPECT_FALSE(Enabled(page, id)) << id;
  InEditorThread([] { GetInteractiveApp()->operationRunning = 0; });
  InEditorThread([&] { zwin::SendMessageW(zwin::GetParent(page), 0x8004, 0, 0); });
  EXPECT_TRUE(Enabled(page, 1073));
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

TEST_F(ModelsControlWindowTest, AutoDefineTakesTheOpenedImageAndCancelRestores) {
  const std::filesystem::path folder = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor" / "auto_define";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "scene.png").string();
  const ZorId scene = zkeltest::RenderObjectScene(320, 240, {{160.0, 120.0, 0.0}});
  ASSERT_TRUE(zor::SaveImageFile(scene, path));
  zor::FreeBuffer(scene);
  NewContext(Z_GEOMETRIC);
  ZkelDefineDouble(context_, Z_AUTO_DEFINE, 0.0, kDef, kDef, kDef, kDef);
  ASSERT_EQ(ZkelInquire(context_, 0, Z_AUTO_DEFINE_EMPTY, nullptr), 1);

  UiDriver driver;
  zwin::HWND h = OpenModelsControl(driver);
  zwin::HWND page = Page(h);
  ASSERT_NE(page, nullptr);
  CModelControlNormal* object = PageObject(page);
  InEditorThread([&] { EXPECT_EQ(object->View().ViewWindow(), nullptr); });
  EXPECT_FALSE(Enabled(page, kModelZoomInId));
  EXPECT_FALSE(Enabled(page, kModelZoomOutId));
  EXPECT_TRUE(Shown(page, kAutoDefineId));
  EXPECT_FALSE(Enabled(page, kAutoDefineId));

  zwin::PostMessageW(zwin::GetDlgItem(h, kOpenButtonId), zwin::BM_CLICK, 0, 0);
  zwin::HWND files = driver.WaitFor(u"Open");
  ASSERT_NE(files, nullptr);
  driver.TypeInto(files, 1148, std::u16string(path.begin(), path.end()));
  driver.CloseOk(files);
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return Enabled(page, kAutoDefineId); }));
  // Back to the models' tab, then "Auto Define".
  COkCancelInteractiveDialog* dialog = nullptr;
  InEditorThread([&] { dialog = GetInteractiveApp()->dialog; });
  ClickTab(dialog->TabControl(), 0);
  driver.Click(page, kAutoDefineId);
  EXPECT_TRUE(WaitForModelValue(0, Z_AUTO_DEFINE_EMPTY, 0.0));
  Settle(h);
  InEditorThread([&] { EXPECT_NE(object->View().ViewWindow(), nullptr); });
  EXPECT_TRUE(Enabled(page, kModelZoomInId));
  driver.CloseCancel(h);
  EXPECT_EQ(driver.Result(), 0);
  EXPECT_EQ(ZkelInquire(context_, 0, Z_AUTO_DEFINE_EMPTY, nullptr), 1);
  EXPECT_EQ(ZkelInquire(context_, Z_CONTEXT, 302, nullptr), 1);
}

TEST_F(ModelsControlWindowTest, APictureShowsTheModelWithItsEdgesAtZoomTwo) {
  UiDriver driver;
  zwin::HWND h = OpenModelsControl(driver);
  zwin::HWND page = Page(h);
  ASSERT_NE(page, nullptr);
  CModelControlNormal* object = PageObject(page);
  // The edges view option: the command that the model view's context menu answers.
  zwin::SendMessageW(zwin::GetParent(page), zwin::WM_COMMAND, kShowEdgesCommand, 0);
  Settle(h);
  driver.Click(page, kModelZoomInId);
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return Text(page, kModelZoomTextId) == u"2"; }));
  Settle(h);
  zwin::WindowImage shot;
  InEditorThread([&] {
    zwin::RedrawWindow(h, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_ALLCHILDREN | zwin::RDW_UPDATENOW);
    ASSERT_NE(object->View().ViewWindow(), nullptr);
    EXPECT_TRUE(zwin::SnapshotWindow(object->View().ViewWindow()->m_hWnd, true, &shot));
  });
  int red = 0, plate = 0;
  for (std::uint32_t p : shot.pixels) {
    red += p == 0xFF0000u;
    plate += p == 0xC8C8C8u;
  }
  EXPECT_GT(red, 100);
  EXPECT_GT(plate, 100);
  Snapshot(h, "models_control_zoom2.png");
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

}  // namespace
