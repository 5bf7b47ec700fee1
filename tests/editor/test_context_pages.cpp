// The context sheet of the "Models Context" window and its pages played by a user: the tabs by
// kind of context, only the selected page alive, the remembered tab, the pages greyed while an
// operation runs or in an inquire window, the hidden gesture that opens the further controls, the
// advanced page's and the line extractor's combos and trackbars, and the tooltips' code text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_layout_fixture.h"

namespace {

using zkeltest::ContextWindowTest;
using zkeltest::kDef;
using zkeltest::UiDriver;
using Texts = std::vector<std::u16string>;

// Opens the context window over a library context and checks both directions between them: what a
// user does on a page must reach the context, and what changes in the context must show on the
// page. User actions go through UiDriver, while reads of the sheet and changes to the context
// behind an open window run in the editor's thread by InEditorThread. Since an action takes effect
// in that thread, its result is mostly awaited and not read at once. Each window is closed again
// and its result checked.
constexpr int kAdvancedTrackbar = CGeoAdvancedContextSettings::kActiveEdgesTrackbarId;
constexpr int kAdvancedActiveEdges = CGeoAdvancedContextSettings::kActiveEdgesComboId;

class ContextPagesTest : public ContextWindowTest {
 protected:
  // The kind the tests start from. Those that need another one replace context_ or change its kind
  // themselves.
  ZorInt64 ContextKind() const override { return Z_GEOMETRIC; }
  // The sheet belongs to the window that is open now, so it is fetched again after each opening.
  // Null when there is no layout.
  CContextControl* Sheet() {
    CLayoutManager* layout = Layout();
    return layout ? layout->ContextPane() : nullptr;
  }
  // A trackbar moved as its thumb does: each code sent with the position to the page.
  void MoveTrackbar(zwin::HWND top, int id, int position, std::initializer_list<zwin::WORD> codes) {
    zwin::HWND bar = UiDriver::Control(top, id);
    ASSERT_NE(bar, nullptr);
    InEditorThread([&] {
      // Setting the position by message notifies nobody, so the page learns of it from the scroll
      // codes sent below.
      zwin::SendMessageW(bar, zwin::TBM_SETPOS, zwin::TRUE, position);
      // A trackbar reports to its parent, with the code in the low word, the position in the high
      // word and its own handle in lParam; the page tells its trackbars apart by that handle.
      for (zwin::WORD code : codes)
        zwin::SendMessageW(zwin::GetParent(bar), zwin::WM_HSCROLL,
                           zwin::MAKEWPARAM(code, static_cast<zwin::WORD>(position)), reinterpret_cast<zwin::LPARAM>(bar));
    });
  }
  // Empties a combo's field (no notification) and types the text into it.
  int TrackbarPos(zwin::HWND top, int id) {
    // The trackbars of these pages count in tenths: position 345 stands for the setting 34.5.
    return static_cast<int>(zwin::SendMessageW(UiDriver::Control(top, id), zwin::TBM_GETPOS, 0, 0));
  }
  // Waits until the context answers the value for the type (read in the editor's thread).
  bool WaitForSetting(ZorInt64 type, double value) {
    // The setting changes when the editor's thread handles the input, some time after the driver
    // sent it, so the value is asked for repeatedly. The comparison is exact.
    return UiDriver::WaitUntil([&] {
      double v = 0.0;
      InEditorThread([&] { ZkelInquire(context_, Z_CONTEXT, type, &v); });
      return v == value;
    });
  }
  // The right button double-clicked on the page's free area with the keys held.
  static std::vector<int> PageControls(int tab) {
    // Tab 0 is the control page, 1 the advanced page and 2 the line extractor. This numbering
    // holds for geometric contexts; the kinds without an advanced tab have the extractor at 1.
    if (tab == 0) return {1050, 1051, 1052, 1093, 1094, 1095};
    if (tab == 1) return {1045, 1046, 1047, 1048, 1049, 1205, 1206, kAdvancedActiveEdges, kAdvancedTrackbar};
    return {CLineExtractor::kDetailLevelId, CLineExtractor::kSmoothnessId, CLineExtractor::kSmoothnessTrackbarId};
  }
};

TEST_F(ContextPagesTest, TheTabsFollowTheKindOfContext) {
  // The "*" marks what the default stands for, which depends on the kind: the angle range is
  // enabled for a geometric context and disabled for a controlled one. An empty angle range marks
  // the kinds whose first page has other controls, and combo 1048 is checked for them instead.
  struct Case {
    ZorInt64 kind;
    std::vector<std::u16string> tabs;
    Texts angleRange;
    bool scaleRangeEnabled;
  } cases[] = {
      {Z_GEOMETRIC, {u"Context Control", u"Advanced", u"Line Extractor"}, {u"Default", u"Disable", u"Enable*"}, true},
      {Z_GEOMETRIC_CONTROLLED, {u"Context Control", u"Advanced", u"Line Extractor"}, {u"Default", u"Disable*", u"Enable"}, false},
      {0x10000, {u"Context Control", u"Line Extractor"}, {}, false},
      {0x20000, {u"Context Control", u"Line Extractor"}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The context is replaced before the window opens, so the sheet builds its tabs from the new
    // kind.
    ZkelFree(context_);
    ZkelAlloc(zor::kDefaultSystem, c.kind, Z_DEFAULT, &context_);
    ASSERT_NE(context_, 0);
    UiDriver driver;
    zwin::HWND h = OpenContextWindow(driver);
    CContextControl* sheet = Sheet();
    ASSERT_NE(sheet, nullptr);
    InEditorThread([&] {
      std::vector<std::u16string> titles;
      for (const CContextPageRecord& r : sheet->Pages()) titles.emplace_back(r.title.GetString());
      EXPECT_EQ(titles, c.tabs);
      EXPECT_EQ(sheet->Tabs().GetItemCount(), static_cast<int>(c.tabs.size()));
      ASSERT_NE(sheet->CurrentPage(), nullptr);
      // A page's control id is the number of its template, which is how the other tests find a
      // page's window. The first page is the one shown at opening.
      EXPECT_EQ(sheet->CurrentPage()->GetDlgCtrlID(), static_cast<int>(sheet->Pages()[0].templateId));
    });
    if (!c.angleRange.empty()) {
      EXPECT_EQ(Entries(h, 1094), c.angleRange);
      EXPECT_EQ(Enabled(h, 1095), c.scaleRangeEnabled);
      EXPECT_TRUE(Enabled(h, 1094));
    } else {
      EXPECT_EQ(Entries(h, 1048), (Texts{u"Default", u"Disable*", u"Enable"}));
    }
    driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
  }
}

TEST_F(ContextPagesTest, OnlyTheSelectedPageLivesAndAPageShownAgainReadsTheContext) {
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver);
  CContextControl* sheet = Sheet();
  ClickSheetTab(h, 1);
  zwin::HWND advanced = UiDriver::Control(h, kGeoAdvancedTemplate);
  ASSERT_NE(advanced, nullptr);
  // The page that was left is gone and not just hidden, so its window handle and its controls must
  // be looked up again after each change of tab.
  EXPECT_EQ(UiDriver::Control(h, kGeoContextNormalTemplate), nullptr);
  ClickSheetTab(h, 2);
  EXPECT_FALSE(zwin::IsWindow(advanced));
  InEditorThread([&] {
    EXPECT_EQ(sheet->Pages()[1].page, nullptr);
    EXPECT_NE(dynamic_cast<CLineExtractor*>(sheet->CurrentPage()), nullptr);
    // Changed while the advanced page does not exist, so the texts read after the next click can
    // come only from the page reading the context when it is made.
    ZkelControlDouble(context_, Z_CONTEXT, Z_FIRST_LEVEL, 3.0);
    ZkelControlDouble(context_, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
  });
  ClickSheetTab(h, 1);
  EXPECT_EQ(Text(h, 1205), u"3");
  EXPECT_EQ(Text(h, 1046), u"Disable");

  // A sheet made again over the same document opens on the remembered tab.
  InEditorThread([&] {
    auto* again = dynamic_cast<CContextControl*>(RUNTIME_CLASS(CContextControl)->CreateObject());
    // The creation context passes on the document, which ties the new sheet to the tab remembered
    // from the first one.
    zwin::CCreateContext context;
    context.m_pCurrentDoc = sheet->GetDocument();
    ASSERT_TRUE(again->Create(nullptr, nullptr, zwin::WS_CHILD, zwin::RECT{0, 0, 500, 100}, sheet->GetParent(), 4000,
                              &context));
    // A frame would normally make this call for its views. The sheet is made by hand here, so the
    // test has to do it.
    again->OnInitialUpdate();
    EXPECT_EQ(again->Tabs().GetCurSel(), 1);
    EXPECT_NE(dynamic_cast<CGeoAdvancedContextSettings*>(again->CurrentPage()), nullptr);
    again->DestroyWindow();
  });
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

TEST_F(ContextPagesTest, PagesAreGreyedWhileAnOperationRunsAndInAnInquireWindow) {
  for (bool inquire : {false, true}) {
    SCOPED_TRACE(inquire ? "inquire window" : "operation running");
    UiDriver driver;
    zwin::HWND h = OpenContextWindow(driver, inquire);
    for (int tab = 0; tab < 3; ++tab) {
      if (tab > 0) ClickSheetTab(h, tab);
      if (!inquire) {
        // Shows that the controls were usable before the operation, so the greying below is its
        // effect. Control 1095 may be in either state here.
        for (int id : PageControls(tab)) EXPECT_TRUE(Enabled(h, id) || id == 1095) << id;
        InEditorThread([] {
          // The flag is set before the message that announces the operation, so whoever looks at
          // it while handling the message finds it set. SendMessageW returns after the handling,
          // and the controls can be checked right away.
          GetInteractiveApp()->operationRunning.store(1);
          zwin::SendMessageW(GetInteractiveApp()->dialog->MainView()->m_hWnd, kOperationStartedMessage, 0, 0);
        });
      }
      for (int id : PageControls(tab)) EXPECT_FALSE(Enabled(h, id)) << id;
      if (!inquire)
        InEditorThread([] {
          // The operation ends before the next tab is selected, since the loop expects that page's
          // controls to be enabled at first.
          GetInteractiveApp()->operationRunning.store(0);
          zwin::SendMessageW(GetInteractiveApp()->dialog->MainView()->m_hWnd, kOperationEndedMessage, 0, 0);
        });
    }
    // The inquire window is left with Escape and the other one with OK; both give the result 0.
    if (inquire) driver.Key(zwin::VK_ESCAPE);
    else driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
  }
}

TEST_F(ContextPagesTest, CtrlAndBWithARightDoubleClickOpenTheFurtherControls) {
  {
    UiDriver driver;
    zwin::HWND h = OpenContextWindow(driver);
    GestureOnPage(h, kGeoContextNormalTemplate, {zwin::VK_CONTROL});
    // A window that must not come can only be waited for in vain, so the wait is kept short.
    EXPECT_EQ(zwin::WaitForVisibleWindow(u"Further Controls", 300), nullptr) << "Ctrl alone";
    GestureOnPage(h, kGeoContextNormalTemplate, {zwin::VK_CONTROL, 'B'});
    zwin::HWND further = driver.WaitFor(u"Further Controls");
    ASSERT_NE(further, nullptr);
    // The kind changes while the further controls are open, and the page behind follows when they
    // are closed: the "*" moves from Enable to Disable and 1095 is greyed.
    InEditorThread([&] { ZkelControlInt64(context_, Z_CONTEXT, Z_CONTEXT_KIND, Z_GEOMETRIC_CONTROLLED); });
    driver.CloseOk(further);
    EXPECT_TRUE(UiDriver::WaitUntil([&] { return Entries(h, 1094) == Texts{u"Default", u"Disable*", u"Enable"}; }));
    EXPECT_FALSE(Enabled(h, 1095));
    driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
  }
  for (bool inquire : {false, true}) {
    SCOPED_TRACE(inquire ? "inquire window" : "operation running");
    UiDriver driver;
    zwin::HWND h = OpenContextWindow(driver, inquire);
    // Only the flag is set, without the message that greys the pages, so it is the flag that makes
    // the page refuse the gesture.
    if (!inquire) InEditorThread([] { GetInteractiveApp()->operationRunning.store(1); });
    GestureOnPage(h, kGeoContextNormalTemplate, {zwin::VK_CONTROL, 'B'});
    EXPECT_EQ(zwin::WaitForVisibleWindow(u"Further Controls", 300), nullptr);
    if (!inquire) InEditorThread([] { GetInteractiveApp()->operationRunning.store(0); });
    if (inquire) driver.Key(zwin::VK_ESCAPE);
    else driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
  }
}

TEST_F(ContextPagesTest, TheAdvancedPageMovesTheActiveEdgesTogetherAndBoundsWhatIsTyped) {
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver);
  ClickSheetTab(h, 1);
  EXPECT_EQ(Text(h, kAdvancedActiveEdges), u"100*");
  EXPECT_EQ(TrackbarPos(h, kAdvancedTrackbar), 1000);

  // Dragging refreshes the active edges only; the end of the movement refreshes the panes (this
  // page's other combos with them).
  InEditorThread([&] { ZkelControlDouble(context_, Z_CONTEXT, Z_SHARED_EDGES, Z_ENABLE); });
  MoveTrackbar(h, kAdvancedTrackbar, 345, {zwin::TB_THUMBTRACK, zwin::TB_THUMBPOSITION});
  EXPECT_TRUE(WaitForSetting(Z_ACTIVE_EDGELS, 34.5));
  EXPECT_EQ(Text(h, kAdvancedActiveEdges), u"34.5");
  EXPECT_EQ(Text(h, 1045), u"Disable*");
  MoveTrackbar(h, kAdvancedTrackbar, 345, {zwin::TB_ENDTRACK});
  EXPECT_EQ(Text(h, 1045), u"Enable");
  EXPECT_EQ(TrackbarPos(h, kAdvancedTrackbar), 345);

  // A value above the maximum is brought down to it in the context, the field and the trackbar
  // alike: 250 becomes 100, with the thumb at 1000.
  Retype(driver, h, kAdvancedActiveEdges, u"250");
  EXPECT_TRUE(WaitForSetting(Z_ACTIVE_EDGELS, 100.0));
  EXPECT_EQ(Text(h, kAdvancedActiveEdges), u"100");
  EXPECT_EQ(TrackbarPos(h, kAdvancedTrackbar), 1000);

  // The first level is bounded in the same way, with 7 as its highest value.
  Retype(driver, h, 1205, u"9");
  EXPECT_TRUE(WaitForSetting(Z_FIRST_LEVEL, 7.0));
  EXPECT_EQ(Text(h, 1205), u"7");

  driver.Choose(h, kAdvancedActiveEdges, 0);  // "Default"
  EXPECT_TRUE(UiDriver::WaitUntil([&] { return Text(h, kAdvancedActiveEdges) == u"100"; }));
  InEditorThread([&] { EXPECT_EQ(ZkelInquire(context_, Z_CONTEXT, Z_ACTIVE_EDGELS, nullptr), Z_DEFAULT); });
  EXPECT_EQ(Entries(h, kAdvancedActiveEdges), (Texts{u"Default", u"100*", u"100", u"(Value)"}));

  // The list index is not the value: the third entry stores the library's Z_DISABLE constant.
  driver.Choose(h, 1046, 2);  // "Disable"
  EXPECT_TRUE(WaitForSetting(Z_TIMEOUT, static_cast<double>(Z_DISABLE)));
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

// Return and Escape on a dropped list close the list only: Return applies the highlighted entry,
// Escape keeps the choice, and the window stays open with its changes, which OK keeps.
TEST_F(ContextPagesTest, ReturnAndEscapeOnADroppedListCloseOnlyTheList) {
  constexpr int kTimeOut = 1046;
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver);
  ClickSheetTab(h, 1);
  const zwin::HWND combo = UiDriver::Control(h, kTimeOut);
  ASSERT_NE(combo, nullptr);
  auto dropped = [combo] { return zwin::SendMessageW(combo, zwin::CB_GETDROPPEDSTATE, 0, 0) != 0; };
  auto drop = [&] {
    zwin::RECT wr;
    zwin::GetWindowRect(combo, &wr);
    zwin::COMBOBOXINFO info;
    ASSERT_TRUE(zwin::GetComboBoxInfo(combo, &info));
    // The button's rectangle is relative to the combo, so its middle is added to the window's left
    // edge. Five pixels below the top lies in the field, above the list.
    zwin::input::Click(zwin::input::Button::kLeft, {wr.left + (info.rcButton.left + info.rcButton.right) / 2, wr.top + 5});
    ASSERT_TRUE(UiDriver::WaitUntil(dropped));
  };
  const int current = static_cast<int>(zwin::SendMessageW(combo, zwin::CB_GETCURSEL, 0, 0));
  const int disable = 2;  // "Disable"
  // If the combo already stood on "Disable", Return would change nothing and the test would prove
  // nothing.
  ASSERT_NE(current, disable);
  drop();
  // Each key moves the highlight by one entry, so the loop sends as many as lie between the two:
  // from entry 0 it takes two Downs.
  for (int i = current; i != disable; i += current < disable ? 1 : -1) driver.Key(current < disable ? zwin::VK_DOWN : zwin::VK_UP);
  driver.Key(zwin::VK_RETURN);
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return !dropped(); }));
  EXPECT_TRUE(WaitForSetting(Z_TIMEOUT, static_cast<double>(Z_DISABLE)));
  EXPECT_EQ(Text(h, kTimeOut), u"Disable");
  drop();
  // Up highlights the entry above "Disable" and Escape has to discard it, so the text must still
  // read "Disable" afterwards.
  driver.Key(zwin::VK_UP);
  driver.Key(zwin::VK_ESCAPE);
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return !dropped(); }));
  // Returns once the window's thread has answered, so the visibility checked next is not that of a
  // window still busy with the key.
  zwin::SendMessageW(h, zwin::WM_NULL, 0, 0);
  EXPECT_TRUE(zwin::IsWindowVisible(h));
  EXPECT_EQ(Text(h, kTimeOut), u"Disable");
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
  // Read after the window has closed, which shows that OK kept the change in the context itself.
  double timeout = 0.0;
  ZkelInquire(context_, Z_CONTEXT, Z_TIMEOUT, &timeout);
  EXPECT_EQ(timeout, static_cast<double>(Z_DISABLE));
}

TEST_F(ContextPagesTest, AControlledContextHidesTheActiveEdgesAndGreysTargetCaching) {
  ZkelControlInt64(context_, Z_CONTEXT, Z_CONTEXT_KIND, Z_GEOMETRIC_CONTROLLED);
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver);
  ClickSheetTab(h, 1);
  // For a controlled context the whole group goes, its frame and label included, while target
  // caching stays visible and is greyed.
  for (int id : {kAdvancedActiveEdges, kAdvancedTrackbar, CGeoAdvancedContextSettings::kActiveEdgesGroupId,
                 CGeoAdvancedContextSettings::kActiveEdgesLabelId})
    EXPECT_FALSE(zwin::IsWindowVisible(UiDriver::Control(h, id))) << id;
  EXPECT_FALSE(Enabled(h, 1049));
  EXPECT_TRUE(Enabled(h, 1048));
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

TEST_F(ContextPagesTest, TheLineExtractorMovesTheSmoothnessTogether) {
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver);
  ClickSheetTab(h, 2);
  // The page's controls are looked up under it: the model pages beside it use the same ids.
  const zwin::HWND extractor = UiDriver::Control(h, kLineExtractorTemplate);
  ASSERT_NE(extractor, nullptr);
  EXPECT_EQ(Text(extractor, CLineExtractor::kSmoothnessId), u"50*");
  EXPECT_EQ(TrackbarPos(extractor, CLineExtractor::kSmoothnessTrackbarId), 500);
  EXPECT_EQ(Text(extractor, CLineExtractor::kDetailLevelId), u"Medium*");

  // Position 725 is 72.5, which is not in the list; it becomes a custom entry just before
  // "(Value)".
  MoveTrackbar(extractor, CLineExtractor::kSmoothnessTrackbarId, 725, {zwin::TB_THUMBPOSITION, zwin::TB_ENDTRACK});
  EXPECT_TRUE(WaitForSetting(Z_SMOOTHNESS, 72.5));
  EXPECT_EQ(Entries(extractor, CLineExtractor::kSmoothnessId), (Texts{u"Default", u"50*", u"72.5", u"(Value)"}));
  EXPECT_EQ(Text(extractor, CLineExtractor::kSmoothnessId), u"72.5");

  // A text that is no number is read as 0, and the thumb follows to the left end.
  Retype(driver, extractor, CLineExtractor::kSmoothnessId, u"x");
  EXPECT_TRUE(WaitForSetting(Z_SMOOTHNESS, 0.0));
  EXPECT_EQ(TrackbarPos(extractor, CLineExtractor::kSmoothnessTrackbarId), 0);

  // The thumb dragged with the mouse: the setting follows the position it was left at.
  driver.DragTrackbar(extractor, CLineExtractor::kSmoothnessTrackbarId, 60);
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return TrackbarPos(extractor, CLineExtractor::kSmoothnessTrackbarId) > 0; }));
  zwin::SendMessageW(h, zwin::WM_NULL, 0, 0);
  // Where the thumb lands depends on the trackbar's size, so the test takes the position it finds
  // and derives the expected setting from it.
  const int dragged = TrackbarPos(extractor, CLineExtractor::kSmoothnessTrackbarId);
  // Multiplied by 0.1 and not divided by 10, because the comparison is exact and the two can
  // differ in the last bit: 3 * 0.1 is not the same double as 3 / 10.
  EXPECT_TRUE(WaitForSetting(Z_SMOOTHNESS, dragged * 0.1));

  // Entry 2 stands for the value 3, so index and setting differ by one here.
  driver.Choose(extractor, CLineExtractor::kDetailLevelId, 2);  // "High"
  EXPECT_TRUE(WaitForSetting(Z_DETAIL_LEVEL, 3.0));
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

TEST_F(ContextPagesTest, ControlsShowTheCallTheyStandForAsTheirTooltip) {
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver);
  CLayoutManager* layout = Layout();
  InEditorThread([&] {
    auto* normal = dynamic_cast<CGeoContextNormal*>(layout->ContextPane()->CurrentPage());
    ASSERT_NE(normal, nullptr);
    struct Line {
      CSettingsPageBase* page;
      int id;
      const char16_t* text;
    } lines[] = {
        {normal, 1050, u"ZkelControl (..., Z_CONTEXT..., Z_NUMBER...)"},
        {normal, 1095, u"ZkelControl (..., Z_CONTEXT..., Z_SEARCH_SCALE_RANGE...)"},
        {layout->OperationsPane(), kPreprocessButtonId, u"ZkelPreprocess (...)"},
        {layout->OperationsPane(), kFindButtonId, u"ZkelFind (...)"},
    };
    // Each page keeps its own code text under its control ids, so the operations pane is asked for
    // its buttons and the context page for its combos. No mouse or clock is needed for this.
    for (const Line& l : lines) {
      const zwin::CString* text = l.page->CodeText().Find(l.id);
      ASSERT_NE(text, nullptr) << l.id;
      EXPECT_EQ(std::u16string(text->GetString()), l.text);
    }
  });
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

// With the live clock a person meets, resting the mouse on a control shows its call as a tooltip
// by itself: no test moves the clock.
TEST_F(ContextPagesTest, WithTheLiveClockRestingOnAControlShowsItsCall) {
  UiDriver driver;
  zwin::HWND h = OpenContextWindow(driver);
  zwin::UseLiveClock(true);
  zwin::input::MouseMove(UiDriver::Centre(UiDriver::Control(h, 1050)));
  zwin::input::MouseMove(UiDriver::Centre(UiDriver::Control(h, 1050)));
  // Gives the text of the first visible tooltip among the top-level windows, or an empty text
  // while none is up, which the wait below uses as its condition.
  auto shownTip = [] {
    for (zwin::HWND w : zwin::TopLevelWindows())
      if (zwin::GetClassName(w) == zwin::TOOLTIPS_CLASSW && zwin::IsWindowVisible(w)) return zwin::GetWindowText(w);
    return std::u16string();
  };
  EXPECT_TRUE(UiDriver::WaitUntil([&] { return !shownTip().empty(); }));
  // The clock goes back to the one the tests move before anything else happens, so the live one
  // does not reach the tests that follow.
  zwin::UseLiveClock(false);
  EXPECT_EQ(shownTip(), u"ZkelControl (..., Z_CONTEXT..., Z_NUMBER...)");
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

}  // namespace
