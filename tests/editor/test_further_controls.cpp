// The further-controls dialog played as a user does: Ctrl and B held, a right double-click on the
// "Context Control" page of the "Models Context" window opens it over the window; its combos show
// and apply context and model settings at once, its button converts a geometric context to a
// geometric controlled one and back, and circle and ellipse contexts see their one setting only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "editor/context/further_controls.h"
#include "editor/models/model_utilities.h"
#include "editor/shapes/shape_context_pages.h"
#include "test_layout_fixture.h"

namespace {

using zkeltest::ContextWindowTest;
using zkeltest::kDef;
using zkeltest::UiDriver;
using Texts = std::vector<std::u16string>;

constexpr ZorInt64 kCircleKind = 0x10000;
constexpr ZorInt64 kEllipseKind = 0x20000;
constexpr ZorInt64 kAsDouble = 0x5000000000LL;
constexpr ZorInt64 kContextType = 162;
constexpr double kEnable = static_cast<double>(Z_ENABLE);
constexpr double kDisable = static_cast<double>(Z_DISABLE);

// The geometric items, then the one of circle and ellipse contexts.
constexpr int kGeometricItems[] = {1001, 1265, 1264, 1007, 1008, 1267, 1010, 1009, 1011, 1269, 1272};
constexpr int kModelItems[] = {1265, 1008, 1010, 1009, 1011, 1269};
constexpr int kShapeItem = 2062;

class FurtherControlsTest : public ContextWindowTest {
 protected:
  ZorInt64 ContextKind() const override { return Z_GEOMETRIC; }
  void UseContext(ZorInt64 kind, bool withModel) {
    ZkelFree(context_);
    context_ = 0;
    ZkelAlloc(zor::kDefaultSystem, kind, Z_DEFAULT, &context_);
    ASSERT_NE(context_, 0);
    if (withModel) ZkelDefineDouble(context_, Z_IMAGE, static_cast<double>(image_), 100, 70, 120, 100);
  }
  static int PageId(ZorInt64 kind) {
    if (kind == kCircleKind) return static_cast<int>(kCircleContextTemplate);
    if (kind == kEllipseKind) return static_cast<int>(kEllipseContextTemplate);
    return static_cast<int>(kGeoContextNormalTemplate);
  }
  // The right button double-clicked on a free place of the page with the keys held: between the
  // columns of the geometric page, in the lower right corner of the circle and ellipse pages.
  zwin::HWND OpenFurther(UiDriver& driver, zwin::HWND top, ZorInt64 kind) {
    GestureOnPage(top, PageId(kind), {zwin::VK_CONTROL, 'B'});
    return driver.WaitFor(u"Further Controls");
  }
  // A setting of the context (Z_CONTEXT) or of model 0, asked as a double in the editor's thread.
  double Value(ZorInt64 index, ZorInt64 type) {
    double v = 0.0;
    InEditorThread([&] { ZkelInquire(context_, index, type | kAsDouble, &v); });
    return v;
  }
  bool WaitForValue(ZorInt64 index, ZorInt64 type, double value) {
    return UiDriver::WaitUntil([&] { return Value(index, type) == value; });
  }
  ZorInt64 Kind() {
    ZorInt64 kind = 0;
    InEditorThread([&] { kind = ZkelInquire(context_, Z_CONTEXT, kContextType, nullptr); });
    return kind;
  }
  // Empties a combo's field (no notification) and types the text into it.
  // Waits until the document holds the kind: the gesture's last steps have run.
  bool WaitForDocumentKind(ZorInt64 kind) {
    return UiDriver::WaitUntil([&] {
      ZorInt64 type = 0;
      InEditorThread([&] { type = GetInteractiveApp()->dialog->Document()->contextType; });
      return type == kind;
    });
  }
  static bool Visible(zwin::HWND top, int id) { return zwin::IsWindowVisible(UiDriver::Control(top, id)) != 0; }
  // Waits until the window answers a send: what a click or a key started has been served.
  static void Settle(zwin::HWND h) { zwin::SendMessageW(h, zwin::WM_NULL, 0, 0); }
};

TEST_F(FurtherControlsTest, EachGeometricItemListsItsEntriesAndAppliesAChoiceOrATypedValueAtOnce) {
  // A choice is the entry's index; a typed text goes into the field as keys.
  using Action = std::variant<int, std::u16string>;
  struct Case {
    int id;
    ZorInt64 index;  // Z_CONTEXT or model 0
    ZorInt64 type;
    Texts entries;
    std::u16string shownAtOpen;
    Action action;
    double written;
    std::u16string shownAfter;
  };
  const ZorInt64 c = Z_CONTEXT;
  const Case cases[] = {
      {1001, c, 124, {u"Default", u"Z_ENABLE", u"Z_DISABLE"}, u"Default", 2, kDisable, u"Z_DISABLE"},
      {1265, 0, 132, {u"Default", u"1.0", u"(Value)"}, u"Default", 1, 1.0, u"1.0"},
      {1265, 0, 132, {u"Default", u"1.0", u"(Value)"}, u"Default", u"3", 3.0, u"3"},
      {1264, c, 400, {u"Default", u"Z_PRESEARCH_LOCAL*", u"Z_PRESEARCH_GLOBAL"}, u"Z_PRESEARCH_LOCAL*", 2, 2.0,
       u"Z_PRESEARCH_GLOBAL"},
      {1007, c, 123, {u"Default", u"0.25", u"0.5", u"0.75", u"1.0", u"1.5", u"2.0", u"3.0", u"4.0"}, u"Default", 5, 1.5,
       u"1.5"},
      {1008, 0, 403,
       {u"Default", u"0.1", u"0.2", u"0.3", u"0.4", u"0.5", u"0.6", u"0.7", u"0.8", u"0.9", u"1.0", u"Z_AUTO"},
       u"Default", 3, 0.3, u"0.3"},
      {1267, c, 135, {u"Default", u"Z_AUTO", u"(Value)"}, u"Z_AUTO", u"7.5", 7.5, u"7.5"},
      {1010, 0, 134, {u"Default", u"Z_AUTO", u"(Value)"}, u"Z_AUTO", u"30", 30.0, u"30"},
      {1009, 0, 133, {u"Default", u"Z_AUTO", u"(Value)"}, u"Z_AUTO", u"40", 40.0, u"40"},
      {1011, 0, 136, {u"Default", u"Z_AUTO", u"(Value)"}, u"Z_AUTO", u"60", 60.0, u"60"},
      {1269, 0, 131, {u"Default", u"99.0*", u"(Value)"}, u"99.0*", u"95.5", 95.5, u"95.5"},
      {1272, c, 401, {u"Default", u"Enable*", u"Disable"}, u"Enable*", 2, kDisable, u"Disable"},
  };
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver);
  zwin::HWND further = OpenFurther(driver, h, Z_GEOMETRIC);
  ASSERT_NE(further, nullptr);
  for (int id : kGeometricItems) EXPECT_TRUE(Visible(further, id)) << id;
  EXPECT_FALSE(Visible(further, kShapeItem));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.id);
    EXPECT_EQ(Entries(further, k.id), k.entries);
    if (const int* choice = std::get_if<int>(&k.action)) {
      // Each case starts from the setting's state when the dialog opened.
      EXPECT_EQ(Text(further, k.id), k.shownAtOpen);
      driver.Choose(further, k.id, *choice);
    } else {
      Retype(driver, further, k.id, std::get<std::u16string>(k.action));
    }
    Settle(further);
    EXPECT_TRUE(WaitForValue(k.index, k.type, k.written)) << Value(k.index, k.type);
    EXPECT_EQ(Text(further, k.id), k.shownAfter);
  }
  // Choosing "(Value)" sends nothing: the user types the value next.
  driver.Choose(further, 1267, 2);
  Settle(further);
  EXPECT_EQ(Value(Z_CONTEXT, 135), 7.5);
  // Closing by either button takes nothing back.
  driver.CloseCancel(further);
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return !zwin::IsWindow(further); }));
  EXPECT_EQ(Value(Z_CONTEXT, 124), kDisable);
  EXPECT_EQ(Value(0, 131), 95.5);
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

TEST_F(FurtherControlsTest, EachItemShowsWhatTheContextOrTheModelHolds) {
  struct Case {
    int id;
    ZorInt64 index;
    ZorInt64 type;
    double value;
    std::u16string shown;
  } cases[] = {
      // No entry carries 6.0 and there is no "(Value)" entry: the last entry stands for it.
      {1007, Z_CONTEXT, 123, 6.0, u"4.0"},
      {1264, Z_CONTEXT, 400, 2.0, u"Z_PRESEARCH_GLOBAL"},
      {1272, Z_CONTEXT, 401, kDisable, u"Disable"},
      {1001, Z_CONTEXT, 124, kDisable, u"Z_DISABLE"},
      {1267, Z_CONTEXT, 135, 2.5, u"2.5"},
      {1265, 0, 132, 4.0, u"4"},
      {1008, 0, 403, 0.7, u"0.7"},
      {1010, 0, 134, 25.0, u"25"},
      {1269, 0, 131, 80.0, u"80"},
  };
  for (const Case& c : cases) ZkelControlDouble(context_, c.index, c.type, c.value);
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver);
  zwin::HWND further = OpenFurther(driver, h, Z_GEOMETRIC);
  ASSERT_NE(further, nullptr);
  for (const Case& c : cases) EXPECT_EQ(Text(further, c.id), c.shown) << c.id;
  // A value shown that no entry carries sits just before "(Value)".
  EXPECT_EQ(Entries(further, 1267), (Texts{u"Default", u"Z_AUTO", u"2.5", u"(Value)"}));
  driver.CloseOk(further);
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

TEST_F(FurtherControlsTest, CircleAndEllipseContextsSeeOnlyTheTargetSmoothness) {
  for (ZorInt64 kind : {kCircleKind, kEllipseKind}) {
    SCOPED_TRACE(kind);
    UseContext(kind, false);
    UiDriver driver;
    zwin::HWND h = OpenContextWindow(driver);
    zwin::HWND further = OpenFurther(driver, h, kind);
    ASSERT_NE(further, nullptr);
    EXPECT_TRUE(Visible(further, kShapeItem));
    for (int id : kGeometricItems) {
      EXPECT_FALSE(Visible(further, id)) << id;
      EXPECT_FALSE(Visible(further, id + kFurtherLabelIdOffset)) << id;
    }
    EXPECT_FALSE(Visible(further, kConvertContextButtonId));
    EXPECT_EQ(Entries(further, kShapeItem), (Texts{u"Default", u"50.0*", u"(Value)"}));
    EXPECT_EQ(Text(further, kShapeItem), u"50.0*");
    Retype(driver, further, kShapeItem, u"30");
    EXPECT_TRUE(WaitForValue(Z_CONTEXT, 2184, 30.0));
    driver.CloseOk(further);
    ASSERT_TRUE(UiDriver::WaitUntil([&] { return !zwin::IsWindow(further); }));
    EXPECT_EQ(Kind(), kind);
    EXPECT_EQ(Value(Z_CONTEXT, 2184), 30.0);
    driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
  }
}

TEST_F(FurtherControlsTest, TheButtonConvertsTheContextBothWaysAndThePageFollowsOnceTheDialogCloses) {
  // The angle range switched on explicitly: the controlled lists do not star that value.
  ZkelControlDouble(context_, Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, kEnable);
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver);
  EXPECT_EQ(Entries(h, 1094), (Texts{u"Default", u"Disable", u"Enable*"}));
  zwin::HWND further = OpenFurther(driver, h, Z_GEOMETRIC);
  ASSERT_NE(further, nullptr);
  EXPECT_EQ(Text(further, kConvertContextButtonId), u"Convert to Geometric Controlled");
  const Texts before = Entries(further, 1001);
  struct Step {
    ZorInt64 kind;
    const char16_t* caption;
  } steps[] = {{Z_GEOMETRIC_CONTROLLED, u"Convert to Geometric"},
               {Z_GEOMETRIC, u"Convert to Geometric Controlled"},
               {Z_GEOMETRIC_CONTROLLED, u"Convert to Geometric"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.kind);
    driver.Click(further, kConvertContextButtonId);
    Settle(further);
    EXPECT_TRUE(UiDriver::WaitUntil([&] { return Kind() == s.kind; }));
    EXPECT_EQ(Text(further, kConvertContextButtonId), s.caption);
  }
  // The dialog's lists stay as they were, and so does the document until the dialog closes.
  EXPECT_EQ(Entries(further, 1001), before);
  InEditorThread([] { EXPECT_EQ(GetInteractiveApp()->dialog->Document()->contextType, Z_GEOMETRIC); });
  driver.CloseCancel(further);
  // The page reads the kind again and refills: the controlled lists, showing what the context
  // holds (the angle range kept its value through the conversions).
  ASSERT_TRUE(WaitForDocumentKind(Z_GEOMETRIC_CONTROLLED));
  EXPECT_EQ(Entries(h, 1094), (Texts{u"Default", u"Disable*", u"Enable"}));
  EXPECT_EQ(Text(h, 1094), u"Enable");
  EXPECT_FALSE(Enabled(h, 1095));
  // Opened again on the controlled context, the button converts back.
  further = OpenFurther(driver, h, Z_GEOMETRIC_CONTROLLED);
  ASSERT_NE(further, nullptr);
  EXPECT_EQ(Text(further, kConvertContextButtonId), u"Convert to Geometric");
  driver.Click(further, kConvertContextButtonId);
  EXPECT_TRUE(UiDriver::WaitUntil([&] { return Kind() == Z_GEOMETRIC; }));
  driver.CloseOk(further);
  ASSERT_TRUE(WaitForDocumentKind(Z_GEOMETRIC));
  EXPECT_EQ(Entries(h, 1094), (Texts{u"Default", u"Disable", u"Enable*"}));
  EXPECT_TRUE(Enabled(h, 1095));
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

TEST_F(FurtherControlsTest, WithNoModelSelectedTheModelItemsShowTheirDefaultAndApplyNothing) {
  // A context without models: the model list selects none.
  UseContext(Z_GEOMETRIC, false);
  {
    UiDriver driver;
    zwin::HWND h = OpenContextWindow(driver);
    zwin::HWND further = OpenFurther(driver, h, Z_GEOMETRIC);
    ASSERT_NE(further, nullptr);
    for (int id : kModelItems) EXPECT_EQ(Text(further, id), id == 1269 ? u"99.0*" : u"Default") << id;
    driver.Choose(further, 1008, 3);
    Retype(driver, further, 1010, u"30");
    Settle(further);
    driver.CloseOk(further);
    driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
  }
  // A model that holds its own values while none is selected: the items do not read it, and a
  // choice or a typed value leaves it alone.
  UseContext(Z_GEOMETRIC, true);
  ZkelControlDouble(context_, 0, 134, 25.0);
  ZkelControlDouble(context_, 0, 131, 80.0);
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver);
  InEditorThread([] { GetInteractiveApp()->dialog->Document()->SelectModel(-1); });
  zwin::HWND further = OpenFurther(driver, h, Z_GEOMETRIC);
  ASSERT_NE(further, nullptr);
  EXPECT_EQ(Text(further, 1010), u"Default");
  EXPECT_EQ(Text(further, 1269), u"99.0*");
  const double tuning403 = Value(0, 403);
  driver.Choose(further, 1008, 3);
  Retype(driver, further, 1010, u"70");
  driver.Choose(further, 1269, 0);
  // Context items still apply; once this choice arrived, the ones before it have been served.
  driver.Choose(further, 1264, 2);
  EXPECT_TRUE(WaitForValue(Z_CONTEXT, 400, 2.0));
  EXPECT_EQ(Value(0, 403), tuning403);
  EXPECT_EQ(Value(0, 134), 25.0);
  EXPECT_EQ(Value(0, 131), 80.0);
  driver.CloseOk(further);
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

TEST_F(FurtherControlsTest, WithAllModelsSelectedAModelItemShowsTheirCommonValueOrNothing) {
  ZkelDefineDouble(context_, Z_IMAGE, static_cast<double>(image_), 90, 60, 120, 100);
  ZkelControlDouble(context_, 0, 134, 30.0);
  struct Case {
    double secondModel;
    std::u16string shown;
  } cases[] = {{30.0, u"30"}, {40.0, u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondModel);
    ZkelControlDouble(context_, 1, 134, c.secondModel);
    UiDriver driver;
    zwin::HWND h = OpenContextWindow(driver);
    driver.Click(h, kAllModelsId);
    ASSERT_TRUE(UiDriver::WaitUntil([&] {
      ZorInt64 selected = 0;
      InEditorThread([&] { selected = GetInteractiveApp()->dialog->Document()->selectedModel; });
      return selected == Z_ALL;
    }));
    zwin::HWND further = OpenFurther(driver, h, Z_GEOMETRIC);
    ASSERT_NE(further, nullptr);
    EXPECT_EQ(Text(further, 1010), c.shown);
    driver.CloseOk(further);
    driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
  }
}

TEST_F(FurtherControlsTest, NoDialogWithoutBothKeysWhileAnOperationRunsOrInAnInquireWindow) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    bool running;
    bool inquire;
  } cases[] = {
      {"Ctrl alone", {zwin::VK_CONTROL}, false, false},
      {"B alone", {'B'}, false, false},
      {"an operation running", {zwin::VK_CONTROL, 'B'}, true, false},
      {"an inquire window", {zwin::VK_CONTROL, 'B'}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UiDriver driver;
    zwin::HWND h = OpenContextWindow(driver, c.inquire);
    if (c.running) InEditorThread([] { GetInteractiveApp()->operationRunning.store(1); });
    GestureOnPage(h, static_cast<int>(kGeoContextNormalTemplate), c.keys);
    EXPECT_EQ(zwin::WaitForVisibleWindow(u"Further Controls", 300), nullptr);
    EXPECT_EQ(Kind(), Z_GEOMETRIC);
    if (c.running) InEditorThread([] { GetInteractiveApp()->operationRunning.store(0); });
    if (c.inquire) driver.Key(zwin::VK_ESCAPE);
    else driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
  }
}

TEST_F(FurtherControlsTest, TheDialogIsOwnedByTheEditorWindowWhichWaitsForIt) {
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver);
  zwin::HWND further = OpenFurther(driver, h, Z_GEOMETRIC);
  ASSERT_NE(further, nullptr);
  EXPECT_EQ(zwin::GetWindow(further, zwin::GW_OWNER), h);
  EXPECT_FALSE(zwin::IsWindowEnabled(h));
  EXPECT_EQ(zwin::GetActiveWindow(), further);
  driver.CloseOk(further);
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return !zwin::IsWindow(further); }));
  EXPECT_TRUE(zwin::IsWindowEnabled(h));
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

TEST_F(FurtherControlsTest, SnapshotOfTheDialog) {
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver);
  zwin::HWND further = OpenFurther(driver, h, Z_GEOMETRIC);
  ASSERT_NE(further, nullptr);
  Snapshot(further, "further_controls.png");
  // The conversion button's caption is drawn: its face holds text pixels darker than the face.
  zwin::WindowImage shot;
  InEditorThread([&] { ASSERT_TRUE(zwin::SnapshotWindow(further, false, &shot)); });
  zwin::RECT dialog{}, button{};
  zwin::GetWindowRect(further, &dialog);
  zwin::GetWindowRect(UiDriver::Control(further, kConvertContextButtonId), &button);
  // Smoothed text: its darkest pixels are near black.
  auto nearBlack = [](std::uint32_t p) { return ((p >> 16) & 0xFF) < 0x30 && ((p >> 8) & 0xFF) < 0x30 && (p & 0xFF) < 0x30; };
  int textPixels = 0;
  for (int y = button.top - dialog.top + 3; y < button.bottom - dialog.top - 3; ++y)
    for (int x = button.left - dialog.left + 3; x < button.right - dialog.left - 3; ++x)
      if (nearBlack(shot.At(x, y))) ++textPixels;
  EXPECT_GT(textPixels, 0);
  driver.CloseOk(further);
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

}  // namespace
