// The model list pane of the editor windows played by a scripted user: a first session on an empty
// context (a model from the DXF fixture through the file dialog, one from a band dragged over an
// opened image, Cancel undoing both), the tabs by kind of context with only the current page
// alive, and the context menu over the model view with its refusals and view-option commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/models/model_control_mask.h"
#include "editor/models/model_control_normal.h"
#include "editor/models/model_dialog_templates.h"
#include "support/images.h"
#include "test_model_control_fixture.h"

namespace {

// The redraws of a page's model view, and its control updates, since the page was made (-1 for a
// page that does not count them).
std::int64_t RedrawsOf(CSettingsPageBase* page) {
  // The cast gives null for a page of another type and for a null page alike, so a tab whose page
  // is not alive also answers -1.
  if (auto* p = dynamic_cast<CModelControlNormal*>(page)) return p->RedrawCount();
  return -1;
}
std::int64_t UpdatesOf(CSettingsPageBase* page) {
  if (auto* p = dynamic_cast<CModelControlNormal*>(page)) return p->UpdateCount();
  return -1;
}

using zkeltest::kDefault;
using zkeltest::ModelPaneTest;

// Finds the control below the given window, so it serves both the page and the utilities pane.
bool ControlEnabled(zwin::HWND top, int id) { return zwin::IsWindowEnabled(zkeltest::UiDriver::Control(top, id)) != zwin::FALSE; }
using zkeltest::UiDriver;
using Texts = std::vector<std::u16string>;

const std::u16string kFixture = zwin::Utf16FromUtf8(ZKEL_SOURCE_DIR "/tests/editor/data/bracket.dxf");
// The trailing slash is part of the expected text: the profile keeps the folder with it, while the
// file dialog shows it without.
const std::u16string kFixtureFolder = zwin::Utf16FromUtf8(ZKEL_SOURCE_DIR "/tests/editor/data/");

// Reads the stored folder straight from the profile. When nothing was stored the answer is
// "(none)", which cannot be mistaken for a path.
std::u16string ProfileFolder() {
  zwin::CWinApp app;
  return app.GetProfileString(u"Settings", u"LastPath", u"(none)").str();
}

class ModelControlTest : public ModelPaneTest {};

// The steps depend on each other: the file gives model 0 and stores the folder the second dialog
// must open in, and the band gives model 1. The final Cancel has to take back both, so the order
// cannot be changed freely.
TEST_F(ModelControlTest, AFirstSessionDefinesFromAFileAndFromADraggedBandAndCancelUndoesIt) {
  const std::string image = WriteImage("plate.png", 160, 120);
  UiDriver driver;
  zwin::HWND h = Open(driver);
  [[maybe_unused]] const zwin::HWND u = UtilitiesWindow();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Label(u, kContextTypeTextId), u"Geometric");
  EXPECT_EQ(Label(u, kModelCountId), u"0");
  EXPECT_TRUE(Entries(u, kModelIndexListId).empty());
  // Moving between models and deleting need a model, so these are off on an empty context, while
  // Define stays on.
  for (int id : {kFirstModelId, kPreviousModelId, kAllModelsId, kNextModelId, kLastModelId, kDeleteModelId})
    EXPECT_FALSE(IsEnabled(u, id)) << id;
  EXPECT_TRUE(IsEnabled(u, kDefineModelId));
  EXPECT_EQ(Entries(u, kModelKindListId).front(), u"Image");
  EXPECT_EQ(Selection(u, kModelKindListId), 0);
  Snapshot(h, "model_pane_empty.png");

  // "DXF File", "Define": the fixture typed into the file dialog.
  driver.Choose(u, kModelKindListId, 1);
  ASSERT_EQ(Label(u, kModelKindListId), u"DXF File");
  driver.Click(u, kDefineModelId);
  driver.FillFileDialog(kCadFileTitle, kFixture);
  // The define runs on the editor's thread after the dialog closes, so the count is polled instead
  // of read once.
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return Models() == 1; }));
  // The model count can rise before the handler has refreshed the lists. A sent message returns
  // only when the window's thread takes messages again, so the entries below are read after that.
  zwin::SendMessageW(h, zwin::WM_NULL, 0, 0);
  InEditorThread([&] { EXPECT_EQ(ZkelInquire(context_, Z_CONTEXT, 302, nullptr), 1); });
  // The list ends with "All" after the models, so one model gives two entries.
  EXPECT_EQ(Entries(u, kModelIndexListId), (Texts{u"0 [DXF]", u"All"}));
  EXPECT_EQ(Selection(u, kModelIndexListId), 0);
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(ProfileFolder(), kFixtureFolder);

  // The next dialog opens in that folder; Cancel defines nothing and keeps the folder.
  driver.Click(u, kDefineModelId);
  zwin::HWND files = driver.WaitFor(kCadFileTitle);
  ASSERT_NE(files, nullptr);
  // The expected folder loses its last character here, because the dialog shows the path without
  // the closing slash.
  EXPECT_EQ(driver.Text(files, zwin::kFolderTextId), kFixtureFolder.substr(0, kFixtureFolder.size() - 1));
  driver.CloseCancel(files);
  zwin::SendMessageW(h, zwin::WM_NULL, 0, 0);
  EXPECT_EQ(Models(), 1);
  EXPECT_EQ(ProfileFolder(), kFixtureFolder);

  // "Open..." shows the image; a band dragged at zoom 1 from (10, 20) to (109, 69).
  zwin::PostMessageW(zwin::GetDlgItem(h, kOpenButtonId), zwin::BM_CLICK, 0, 0);
  driver.FillFileDialog(u"Open", Wide(image));
  // The application's current image is looked at on the editor's thread, and polled because the
  // image opens some time after the dialog is answered.
  ASSERT_TRUE(UiDriver::WaitUntil([&] {
    bool shown = false;
    InEditorThread([&] { shown = GetInteractiveApp()->currentImage != nullptr; });
    return shown;
  }));
  // At zoom 1 a window pixel is an image pixel; the band numbers checked further down hold only
  // then.
  ASSERT_EQ(Tab()->Zoom(), 1.0);
  // The clock is set to 5 for the press and moved to 6 before the release, so the length of the
  // drag does not depend on how fast the test runs.
  zor::testing::SetClock(5.0);
  Mouse(zwin::WM_LBUTTONDOWN, AtWindowPixel(10, 20));
  Mouse(zwin::WM_MOUSEMOVE, AtWindowPixel(109, 69));
  zor::testing::AdvanceClock(1.0);
  Mouse(zwin::WM_LBUTTONUP, AtWindowPixel(109, 69));
  ASSERT_TRUE(Tab()->Band().IsValid());
  SelectEditorTab(0);

  // Emptied just before the define, so that earlier calls cannot be taken for the one searched for
  // below.
  InEditorThread([] { zor::ClearRecordedCalls(); });
  // The image window kept the mouse of the drag: the kind is chosen as the list's keys do.
  InEditorThread([&] { zwin::SendMessageW(zwin::GetDlgItem(u, kModelKindListId), zwin::CB_SETCURSEL, 0, 0); });
  ASSERT_EQ(Label(u, kModelKindListId), u"Image");
  Press(driver, u, kDefineModelId);
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return Models() == 2; }));
  zwin::SendMessageW(h, zwin::WM_NULL, 0, 0);
  std::vector<zor::RecordedCall> calls;
  ZorId shownImage = 0;
  // The calls are copied and the buffer's id is read on the editor's thread; the checks then work
  // on the copies.
  InEditorThread([&] {
    calls = zor::RecordedCalls();
    shownImage = GetInteractiveApp()->currentImage->imageBuffer;
  });
  const zor::RecordedCall* define = nullptr;
  // The loop has no early exit, so the last matching call is kept. The pointer leads into the
  // copied vector, which must not change while it is used.
  for (const zor::RecordedCall& c : calls)
    if (c.name == u"ZkelDefine") define = &c;
  ASSERT_NE(define, nullptr);
  // Recorded arguments count from 1: the context, the kind, the image, then the band.
  ASSERT_EQ(define->arguments.size(), 7u);
  EXPECT_EQ(define->Argument(1)->value, context_);
  EXPECT_EQ(define->Argument(2)->value, 0x40000004);
  EXPECT_EQ(define->Argument(3)->value, shownImage);
  // Offset and size, with both corners counted in: x from 10 to 109 is 100 pixels and y from 20 to
  // 69 is 50.
  const double band[4] = {10, 20, 100, 50};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(define->Argument(4 + i)->number, band[i]) << "p" << i + 2;
  InEditorThread([&] {
    // The model itself must report the same 100 by 50 as the recorded call, not only have been
    // asked for it.
    EXPECT_EQ(ZkelInquire(context_, 1, 2, nullptr), 100);
    EXPECT_EQ(ZkelInquire(context_, 1, 3, nullptr), 50);
  });
  EXPECT_EQ(Entries(u, kModelIndexListId), (Texts{u"0 [DXF]", u"1 [Image]", u"All"}));
  EXPECT_EQ(Selection(u, kModelIndexListId), 1);
  Snapshot(h, "model_pane_two_models.png");

  driver.CloseCancel(h);
  driver.Result();
  // The window has ended by now, so the context is inquired directly and no longer through the
  // editor's thread.
  EXPECT_EQ(ZkelInquire(context_, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr), 0) << "Cancel restores the context";
}

// ---- Tabs ---------------------------------------------------------------------------------------------

class CircleContextTest : public ModelPaneTest {
 protected:
  // Gives the fixture's context the circle kind; the tests on this class otherwise use the same
  // helpers as the geometric ones.
  ZorInt64 Kind() const override { return 0x10000; }
};

// Goes from tab 0 to tab 1 and back, checking at each stop which pages exist, then sends the pane
// its two update messages.
TEST_F(ModelControlTest, AGeometricContextHasItsFourTabsAndOnlyTheCurrentPageLives) {
  UiDriver driver;
  zwin::HWND h = Open(driver);
  [[maybe_unused]] const zwin::HWND u = UtilitiesWindow();
  CModelControl* pane = Pane();
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(TabTitles(pane), (Texts{u"Model Controls", u"Advanced", u"Masking", u"Configuration"}));
  EXPECT_EQ(Options(pane), 1u);
  // Copies the page pointers on the editor's thread. A tab whose page is not alive gives null, and
  // the copy is stale after the next tab click, so it is taken again each time.
  auto pages = [&] {
    std::vector<CSettingsPageBase*> out;
    InEditorThread([&] {
      for (const CModelPageEntry& e : pane->Pages()) out.push_back(e.page);
    });
    return out;
  };
  std::vector<CSettingsPageBase*> now = pages();
  ASSERT_NE(now[0], nullptr);
  EXPECT_EQ(now[1], nullptr);
  // A page made again reads the context anew: the first page's redraws are not the new one's.
  std::int64_t fresh = 0;
  // The count is noted first and then one more redraw is forced. If it was 1, the old page ends at
  // 2, and only a newly made page shows 1 again. Comparing pointers would not prove this, since a
  // new page can get the old address.
  InEditorThread([&] {
    fresh = RedrawsOf(now[0]);
    dynamic_cast<IModelViewPage*>(now[0])->RedrawModelView();
  });
  ClickPaneTab(h, 1);
  now = pages();
  EXPECT_EQ(now[0], nullptr);
  ASSERT_NE(now[1], nullptr);
  // The document keeps the index of the current tab, so the choice outlives the page objects.
  EXPECT_EQ(Document()->pageIndices[kModelPageIndex], 1u);
  InEditorThread([&] { EXPECT_TRUE(now[1]->IsWindowVisible()); });
  ClickPaneTab(h, 0);
  now = pages();
  ASSERT_NE(now[0], nullptr);
  EXPECT_EQ(now[1], nullptr);
  InEditorThread([&] { EXPECT_EQ(RedrawsOf(now[0]), fresh); });
  // The image-changed message and its twin reach the first page as an update.
  for (const zwin::UINT message : {kImageChangedMessage, kModelPaneMessage}) {
    std::int64_t before = 0, after = 0;
    // The first page is fetched from the pane again each time, and the message is sent, not
    // posted, so the second count already includes its effect.
    InEditorThread([&] { before = UpdatesOf(pane->Pages()[0].page); });
    zwin::SendMessageW(pane->m_hWnd, message, 0, 0);
    InEditorThread([&] { after = UpdatesOf(pane->Pages()[0].page); });
    // Exactly one update per message: none would leave the page stale, and two would mean that it
    // is handled twice.
    EXPECT_EQ(after, before + 1) << message;
  }
  Snapshot(h, "model_pane_tab0.png");
  driver.CloseOk(h);
  driver.Result();
}

// The "Masking" tab of "Models Control": the page hands its notifications to the model list pane,
// which refreshes the utilities pane (a model defined behind its back appears in the index list)
// or updates the controls of both (during a running find nothing on the page can be used).
TEST_F(ModelControlTest, TheMaskingTabHandsItsNotificationsToThePane) {
  const zor::ZorId image = zkeltest::MakeNoise(64, 64);
  // The model is defined before the window opens, so no editor thread is using the context yet.
  ZkelDefineDouble(context_, Z_IMAGE, static_cast<double>(image), 0, 0, 64, 64);
  UiDriver driver;
  zwin::HWND h = OpenModelWindow(driver, 0);
  const zwin::HWND u = UtilitiesWindow();
  CModelControl* pane = Pane();
  ASSERT_NE(pane, nullptr);
  ClickPaneTab(h, 2);
  CModelControlMask* mask = nullptr;
  // Fetched only after the click on tab 2, because the page does not exist before its tab is
  // current.
  InEditorThread([&] { mask = dynamic_cast<CModelControlMask*>(pane->Pages()[2].page); });
  ASSERT_NE(mask, nullptr);
  const zwin::HWND page = mask->m_hWnd;
  const int controls[] = {1069, 1070, 1003, kModelZoomInId, kModelZoomOutId, kShowImageId, kShowEdgesId,
                          kModelHScrollId, kModelVScrollId, kBrushEditId, kBrushTrackbarId, kWeightTrackbarId,
                          kWeightEditId, 1028, 1029, 1030};
  // Counts the index list's entries by a sent message, so it can be called from the test's thread
  // before and after a change.
  auto indexEntries = [&] { return zwin::SendMessageW(UiDriver::Control(u, kModelIndexListId), zwin::CB_GETCOUNT, 0, 0); };
  EXPECT_TRUE(ControlEnabled(page, 1069));
  const zwin::LRESULT entries = indexEntries();

  InEditorThread([&] {
    // This define goes to the library directly, without the pane. The OnValueApplied that follows
    // is the only thing that tells the pane about it.
    ZkelDefineDouble(context_, Z_IMAGE, static_cast<double>(image), 8, 8, 32, 32);
    mask->OnValueApplied();
  });
  // One entry more, not two: the new model is added and the closing "All" is not repeated.
  EXPECT_EQ(indexEntries(), entries + 1) << "the pane refreshed the utilities pane";

  InEditorThread([&] {
    // Setting the flag changes no control by itself; the page's edit notification makes the pane
    // look at it again.
    GetInteractiveApp()->operationRunning = 1;
    mask->OnValueEdited();
  });
  for (int id : controls) EXPECT_FALSE(ControlEnabled(page, id)) << id;
  EXPECT_FALSE(ControlEnabled(u, kModelKindListId)) << "the pane updated the utilities pane";
  // The way back needs its own notification too, after which the page and the utilities pane can
  // both be used again.
  InEditorThread([&] {
    GetInteractiveApp()->operationRunning = 0;
    mask->OnValueEdited();
  });
  EXPECT_TRUE(ControlEnabled(page, 1069));
  EXPECT_TRUE(ControlEnabled(u, kModelKindListId));
  driver.CloseOk(h);
  driver.Result();
  zor::FreeBuffer(image);
}

TEST_F(CircleContextTest, ACircleContextHasItsFourTabsAndStartsWithAutoZoom) {
  UiDriver driver;
  zwin::HWND h = Open(driver);
  [[maybe_unused]] const zwin::HWND u = UtilitiesWindow();
  CModelControl* pane = Pane();
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(TabTitles(pane), (Texts{u"Model Controls", u"Advanced", u"Advanced 2", u"Configuration"}));
  // 33 is 1 for the image plus 32 for Auto-Zoom; the geometric context starts with 1 alone.
  EXPECT_EQ(Options(pane), 33u);
  InEditorThread([&] {
    std::vector<std::int32_t> templates;
    // Each entry has its template id even when its page is not alive, so all four can be compared
    // without visiting the tabs.
    for (const CModelPageEntry& e : pane->Pages()) templates.push_back(e.templateId);
    EXPECT_EQ(templates, (std::vector<std::int32_t>{2003, 2004, 2065, 2012}));
  });
  EXPECT_EQ(Entries(u, kModelKindListId), (Texts{u"Circle"}));
  EXPECT_EQ(Label(u, kContextTypeTextId), u"Circle Shape");
  driver.CloseOk(h);
  driver.Result();
}

// ---- The context menu -------------------------------------------------------------------------------

class ModelMenuTest : public ModelPaneTest {
 protected:
  // Makes two models in a fixed order: 0 is a 40 by 30 rectangle that can be shown, 1 an automatic
  // model that is still empty. The tests choose them by these indices, hence the count check.
  void SetUp() override {
    ModelPaneTest::SetUp();
    ZkelDefineDouble(context_, Z_RECTANGLE, kDefault, 40, 30, kDefault, kDefault);
    ZkelDefineDouble(context_, Z_AUTO_DEFINE, 0, kDefault, kDefault, kDefault, kDefault);
    ASSERT_EQ(ZkelInquire(context_, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr), 2);
  }
  // The middle of the model view's frame, well away from the edge, where the menu is refused.
  zwin::POINT Inside(zwin::HWND h) {
    const zwin::RECT f = ModelViewFrame(h);
    return {(f.left + f.right) / 2, (f.top + f.bottom) / 2};
  }
  // Changes the selection through the document's own SelectModel and then refreshes, so that the
  // pane works with the new model.
  void Select(ZorInt64 model) {
    ChangeAndRefresh([&] { dialog_->Document()->SelectModel(model); });
  }
};

// Opens the menu once with the mouse and once as the menu key does, and checks its entries, its
// check marks and its place.
TEST_F(ModelMenuTest, ARightClickInsideTheModelViewShowsTheMenuWithTheViewOptions) {
  UiDriver driver;
  zwin::HWND h = Open(driver);
  [[maybe_unused]] const zwin::HWND u = UtilitiesWindow();
  Select(0);
  zwin::input::Click(zwin::input::Button::kRight, Inside(h));
  zwin::HWND popup = zwin::WaitForPopupMenu(UiDriver::kTimeoutMs);
  ASSERT_NE(popup, nullptr);
  zwin::HMENU menu = zwin::MenuOfPopupWindow(popup);
  // A separator reads as "-" here, so the expected texts fix the grouping as well as the entries.
  EXPECT_EQ(MenuTexts(menu), (Texts{u"Show", u"-", u"Auto-Zoom", u"Properties"}));
  zwin::HMENU show = zwin::GetSubMenu(menu, 0);
  EXPECT_EQ(MenuTexts(show), (Texts{u"Image", u"Edges", u"-", u"Don't Cares", u"Flat Regions"}));
  EXPECT_NE(zwin::GetMenuState(show, kShowImageCommand, zwin::MF_BYCOMMAND) & zwin::MF_CHECKED, 0u);
  EXPECT_EQ(zwin::GetMenuState(show, kShowEdgesCommand, zwin::MF_BYCOMMAND) & zwin::MF_CHECKED, 0u);
  Snapshot(h, "model_pane_menu.png");
  // "Auto-Zoom" chosen: the option toggles and the page's view is drawn once.
  std::int64_t before = 0;
  // Noted while the menu is still open, so the difference afterwards contains only what the chosen
  // command caused.
  InEditorThread([&] { before = RedrawsOf(Pane()->CurrentPage()); });
  driver.PickMenuItem(kAutoZoomCommand);
  // A wait of 0 only asks whether a menu is open at this moment; WaitUntil does the repeating.
  ASSERT_TRUE(UiDriver::WaitUntil([] { return zwin::WaitForPopupMenu(0) == nullptr; }));
  // The command may still be on its way when the menu has gone, so the window's thread is given
  // the chance to handle it before the options are read.
  zwin::SendMessageW(h, zwin::WM_NULL, 0, 0);
  CModelControl* pane = Pane();
  InEditorThread([&] {
    EXPECT_EQ(pane->ViewOptions(), kViewImage | kViewAutoZoom);
    EXPECT_EQ(RedrawsOf(pane->CurrentPage()), before + 1);
  });

  // The menu key: the menu opens 5 pixels inside the model view's corner.
  const zwin::RECT frame = ModelViewFrame(h);
  // The point (-1, -1) is how Windows marks a context menu asked for by the keyboard, so the pane
  // has to choose the position itself.
  popup = AskContextMenu({-1, -1});
  ASSERT_NE(popup, nullptr);
  zwin::RECT at{};
  zwin::GetWindowRect(popup, &at);
  EXPECT_EQ(at.left, frame.left + 5);
  EXPECT_EQ(at.top, frame.top + 5);
  // The menu is closed before OK is pressed, because the editor's thread is still tracking it.
  CloseMenu(driver, popup);
  driver.CloseOk(h);
  driver.Result();
}

// Each case opens a window of its own and changes one condition against the first case, the only
// one in which the menu appears.
TEST_F(ModelMenuTest, TheMenuIsRefusedWhereItWouldNotApply) {
  enum class Arrange { kModel0, kEdge, kAll, kNone, kPlacing, kRunning, kEmptyAutomatic, kTab2 };
  struct Case {
    const char* name;
    Arrange arrange;
    bool shown;
  };
  const Case cases[] = {{"model 0 on tab 0", Arrange::kModel0, true},
                        {"on the frame's edge", Arrange::kEdge, false},
                        {"all models", Arrange::kAll, false},
                        {"no model", Arrange::kNone, false},
                        {"placing a reference", Arrange::kPlacing, false},
                        {"an operation runs", Arrange::kRunning, false},
                        {"an empty automatic model", Arrange::kEmptyAutomatic, false},
                        {"tab 2", Arrange::kTab2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver driver;
    zwin::HWND h = Open(driver);
    [[maybe_unused]] const zwin::HWND u = UtilitiesWindow();
    // The cases not named here keep model 0, which would get a menu, so a refusal can only come
    // from the condition set afterwards.
    switch (c.arrange) {
      case Arrange::kAll: Select(kAllModels); break;
      // No model is written straight into the document as -1, while the other cases go through
      // SelectModel.
      case Arrange::kNone: ChangeAndRefresh([&] { dialog_->Document()->selectedModel = -1; }); break;
      case Arrange::kEmptyAutomatic: Select(1); break;
      default: Select(0); break;
    }
    if (c.arrange == Arrange::kPlacing) InEditorThread([&] { dialog_->Document()->placementFlag = 1; });
    if (c.arrange == Arrange::kRunning) InEditorThread([] { GetInteractiveApp()->operationRunning.store(1); });
    if (c.arrange == Arrange::kTab2) ClickPaneTab(h, 2);
    zwin::POINT at = Inside(h);
    // The left border's own column counts as outside the view, although the height is still the
    // middle.
    if (c.arrange == Arrange::kEdge) at.x = ModelViewFrame(h).left;
    zwin::HWND popup = AskContextMenu(at);
    EXPECT_EQ(popup != nullptr, c.shown);
    CloseMenu(driver, popup);
    // Both flags are cleared whatever the case was, so that OK meets an editor with no operation
    // running and no placement.
    InEditorThread([&] {
      GetInteractiveApp()->operationRunning.store(0);
      dialog_->Document()->placementFlag = 0;
    });
    driver.CloseOk(h);
    driver.Result();
  }
}

// Sends the commands one after another to the same pane; the options are not reset between steps,
// so each expected value builds on the one before.
TEST_F(ModelMenuTest, ViewOptionCommandsToggleAndNeverShowDontCaresWithFlatRegions) {
  struct Step {
    zwin::UINT command;
    std::uint64_t options;
  };
  // Starting from 1, Don't Cares gives 5 and Flat Regions gives 9, since it drops the 4 as it adds
  // the 8. Don't Cares returns to 5, Auto-Zoom goes to 37 and back to 5, Image off leaves 4, Edges
  // makes 6, and Don't Cares off leaves 2.
  const Step steps[] = {{kShowDontCaresCommand, 1 | 4},  {kShowFlatRegionsCommand, 1 | 8}, {kShowDontCaresCommand, 1 | 4},
                        {kAutoZoomCommand, 1 | 4 | 32},  {kAutoZoomCommand, 1 | 4},        {kShowImageCommand, 4},
                        {kShowEdgesCommand, 2 | 4},      {kShowDontCaresCommand, 2}};
  UiDriver driver;
  zwin::HWND h = Open(driver);
  [[maybe_unused]] const zwin::HWND u = UtilitiesWindow();
  Select(0);
  CModelControl* pane = Pane();
  std::int64_t redraws = 0;
  InEditorThread([&] { redraws = RedrawsOf(pane->CurrentPage()); });
  for (const Step& s : steps) {
    SCOPED_TRACE(s.command);
    // The command the tracked menu answers, handled before the send returns.
    zwin::SendMessageW(pane->m_hWnd, zwin::WM_COMMAND, s.command, 0);
    InEditorThread([&] {
      EXPECT_EQ(pane->ViewOptions(), s.options);
      // The expected count rises by one with each step, so a command that clears one option while
      // setting another must still redraw only once.
      EXPECT_EQ(RedrawsOf(pane->CurrentPage()), ++redraws);
    });
  }
  // "Properties" opens the model's properties dialog.
  zwin::PostMessageW(pane->m_hWnd, zwin::WM_COMMAND, kModelPropertiesCommand, 0);
  // The command was posted, unlike the ones above, which leaves this thread free to answer the
  // dialog it opens.
  zwin::HWND properties = driver.WaitFor(u"Properties");
  ASSERT_NE(properties, nullptr);
  // The leading space belongs to the text of the control.
  EXPECT_EQ(driver.Text(properties, kPropertiesKindId), u" Rectangle");
  driver.CloseOk(properties);
  // The editor window gets its OK only after the dialog is really gone.
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return !zwin::IsWindow(properties); }));
  driver.CloseOk(h);
  driver.Result();
}

TEST_F(CircleContextTest, TheMenuOfACircleContextHasNoMaskEntries) {
  // Defined before the window opens, so the model is selected below by its index 0 without going
  // through the Define button.
  ZkelDefineDouble(context_, Z_CIRCLE, kDefault, 20, kDefault, kDefault, kDefault);
  UiDriver driver;
  zwin::HWND h = Open(driver);
  [[maybe_unused]] const zwin::HWND u = UtilitiesWindow();
  ChangeAndRefresh([&] { dialog_->Document()->SelectModel(0); });
  const zwin::RECT f = ModelViewFrame(h);
  zwin::HWND popup = AskContextMenu({(f.left + f.right) / 2, (f.top + f.bottom) / 2});
  ASSERT_NE(popup, nullptr);
  zwin::HMENU menu = zwin::MenuOfPopupWindow(popup);
  // The separator goes together with the two mask entries, so nothing follows "Edges".
  EXPECT_EQ(MenuTexts(zwin::GetSubMenu(menu, 0)), (Texts{u"Image", u"Edges"}));
  // Checked without any command having been sent, in line with the circle context's starting
  // options.
  EXPECT_NE(zwin::GetMenuState(menu, kAutoZoomCommand, zwin::MF_BYCOMMAND) & zwin::MF_CHECKED, 0u);
  CloseMenu(driver, popup);
  driver.CloseOk(h);
  driver.Result();
}

}  // namespace
