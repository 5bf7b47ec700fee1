// The "Context Control" pages of circle and ellipse contexts in the "Models Context" window: their
// lists, the values they write, their greying, their tooltips' code text and the hidden gesture
// that opens the further controls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/shapes/shape_context_pages.h"
#include "test_layout_fixture.h"

namespace {

using zkeltest::ContextWindowTest;
using zkeltest::UiDriver;
using Texts = std::vector<std::u16string>;

constexpr ZorInt64 kCircleKind = 0x10000;
constexpr ZorInt64 kEllipseKind = 0x20000;
constexpr ZorInt64 kShapeKinds[] = {kCircleKind, kEllipseKind};
// Added to an inquire type to have the answer written as a double, whatever kind the setting is
// held in.
constexpr ZorInt64 kAsDouble = 0x5000000000LL;

class ShapeContextPagesTest : public ContextWindowTest {
 protected:
  // Only the fixture's starting context is geometric; each test replaces it through UseContext
  // before it opens a window.
  ZorInt64 ContextKind() const override { return Z_GEOMETRIC; }
  void UseContext(ZorInt64 kind) {
    ZkelFree(context_);
    // Cleared so that the check below cannot pass on the id of the context just freed.
    context_ = 0;
    ZkelAlloc(zor::kDefaultSystem, kind, Z_DEFAULT, &context_);
    ASSERT_NE(context_, 0);
  }
  static int PageId(ZorInt64 kind) {
    return static_cast<int>(kind == kCircleKind ? kCircleContextTemplate : kEllipseContextTemplate);
  }
  CShapeContextNormalBase* Page() {
    CShapeContextNormalBase* page = nullptr;
    // The window's objects live in the editor's thread, so they are looked up there. The pointer
    // returned may be compared with null here, but the page is to be used only inside
    // InEditorThread, as the tests do.
    InEditorThread([&] {
      CLayoutManager* layout = dynamic_cast<CLayoutManager*>(GetInteractiveApp()->dialog->MainView());
      // The result is null when the pane's current page is not one of the shape context pages.
      page = dynamic_cast<CShapeContextNormalBase*>(layout->ContextPane()->CurrentPage());
    });
    return page;
  }
  // Waits until the context answers the value for the type (asked as a double: the number and
  // the saving of target edges are held as integers).
  bool WaitForSetting(ZorInt64 type, double value) {
    // The driver's input takes effect in the editor's thread at its own time, so the context is
    // polled until it holds the value. The comparison is exact, which suits the whole numbers used
    // here.
    return UiDriver::WaitUntil([&] {
      double v = 0.0;
      InEditorThread([&] { ZkelInquire(context_, Z_CONTEXT, type | kAsDouble, &v); });
      return v == value;
    });
  }
  // The right button double-clicked on the page's free lower right corner with the keys held.
  static bool AnyEnabled(zwin::HWND h) {
    bool any = false;
    // One enabled combo is enough for true, so expecting false demands that all of the listed
    // combos are grey.
    for (int id : CShapeContextNormalBase::kComboIds) any |= Enabled(h, id);
    return any;
  }
};

TEST_F(ShapeContextPagesTest, ListsAndCodeTextFollowTheKindOfContext) {
  struct Combo {
    int id;
    Texts entries;
    // A fresh context holds defaults, so each combo starts on its starred entry.
    std::u16string shown;
  } combos[] = {
      {1050, {u"Default", u"All*", u"(Value)"}, u"All*"},
      {1046, {u"Default", u"2000.0*", u"Disable", u"(Value)"}, u"2000.0*"},
      {1048, {u"Default", u"Disable*", u"Enable"}, u"Disable*"},
  };
  struct Line {
    int id;
    const char16_t* text;  // null: no line
  };
  struct Case {
    ZorInt64 kind;
    std::vector<Line> lines;
  } cases[] = {
      {kCircleKind,
       {{1050, u"ZkelControl (..., Z_CONTEXT..., Z_NUMBER...)"}, {1095, nullptr},
        {1046, u"ZkelControl (..., Z_CONTEXT..., Z_TIMEOUT...)"},
        {1048, u"ZkelControl (..., Z_CONTEXT..., Z_SAVE_TARGET_EDGES...)"}}},
      {kEllipseKind,
       {{1050, u"ZkelControl (..., Z_CONTEXT..., Z_NUMBER...)"},
        {1095, u"ZkelControl (..., Z_CONTEXT..., Z_SEARCH_SCALE_RANGE...)"},
        {1046, u"ZkelControl (..., Z_CONTEXT..., Z_TIMEOUT...)"},
        {1048, u"ZkelControl (..., Z_CONTEXT..., Z_SAVE_TARGET_EDGES...)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    UseContext(c.kind);
    UiDriver driver;
    zwin::HWND h = OpenContextWindow(driver);
    // The page sits in the window under its template's id, so finding it shows that the page for
    // this kind of context was opened.
    ASSERT_NE(UiDriver::Control(h, PageId(c.kind)), nullptr);
    for (const Combo& combo : combos) {
      EXPECT_EQ(Entries(h, combo.id), combo.entries) << combo.id;
      EXPECT_EQ(Text(h, combo.id), combo.shown) << combo.id;
      EXPECT_TRUE(Enabled(h, combo.id)) << combo.id;
    }
    // The scale range's line has no control behind it.
    EXPECT_EQ(UiDriver::Control(h, 1095), nullptr);
    CShapeContextNormalBase* page = Page();
    ASSERT_NE(page, nullptr);
    InEditorThread([&] {
      EXPECT_EQ(page->IsKindOf(RUNTIME_CLASS(CShapeEllipseContextNormal)) != 0, c.kind == kEllipseKind);
      for (const Line& l : c.lines) {
        const zwin::CString* text = page->CodeText().Find(l.id);
        if (!l.text) {
          EXPECT_EQ(text, nullptr) << l.id;
          continue;
        }
        // Inside the lambda a failed assertion ends only the lambda; the window is still closed
        // below.
        ASSERT_NE(text, nullptr) << l.id;
        EXPECT_EQ(std::u16string(text->GetString()), l.text);
      }
    });
    driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
  }
}

TEST_F(ShapeContextPagesTest, ChoicesAndTypedValuesAreWrittenToTheContext) {
  for (ZorInt64 kind : kShapeKinds) {
    SCOPED_TRACE(kind);
    UseContext(kind);
    UiDriver driver;
    zwin::HWND h = OpenContextWindow(driver);
    driver.Choose(h, 1046, 2);  // "Disable"
    // The named constants are cast because the wait compares doubles.
    EXPECT_TRUE(WaitForSetting(Z_TIMEOUT, static_cast<double>(Z_DISABLE)));
    driver.Choose(h, 1048, 2);  // "Enable"
    EXPECT_TRUE(WaitForSetting(Z_SAVE_TARGET_EDGES, static_cast<double>(Z_ENABLE)));
    Retype(driver, h, 1050, u"5");
    EXPECT_TRUE(WaitForSetting(Z_NUMBER, 5.0));
    // The timeout stands at "Disable" from the first choice, so this also shows a typed number
    // replacing a named one.
    Retype(driver, h, 1046, u"350");
    EXPECT_TRUE(WaitForSetting(Z_TIMEOUT, 350.0));
    driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
  }
}

TEST_F(ShapeContextPagesTest, CombosAreGreyedWhileAnOperationRunsAndInAnInquireWindow) {
  for (ZorInt64 kind : kShapeKinds)
    for (bool inquire : {false, true}) {
      SCOPED_TRACE(testing::Message() << kind << (inquire ? " inquire window" : " operation running"));
      UseContext(kind);
      UiDriver driver;
      zwin::HWND h = OpenContextWindow(driver, inquire);
      if (!inquire) {
        // The combos are enabled at first, so the greying checked below comes from the operation.
        EXPECT_TRUE(Enabled(h, 1050) && Enabled(h, 1046) && Enabled(h, 1048));
        InEditorThread([] {
          // The flag is set before the message, so that whoever handles the message finds the
          // operation running. The send returns only after handling, and the combos can be checked
          // at once.
          GetInteractiveApp()->operationRunning.store(1);
          zwin::SendMessageW(GetInteractiveApp()->dialog->MainView()->m_hWnd, kOperationStartedMessage, 0, 0);
        });
      }
      EXPECT_FALSE(AnyEnabled(h));
      if (!inquire)
        InEditorThread([] {
          // The operation is ended in the same order, flag first, before the window is closed with
          // OK.
          GetInteractiveApp()->operationRunning.store(0);
          zwin::SendMessageW(GetInteractiveApp()->dialog->MainView()->m_hWnd, kOperationEndedMessage, 0, 0);
        });
      // The inquire window is left with Escape, the other with OK; the result is 0 for both.
      if (inquire) driver.Key(zwin::VK_ESCAPE);
      else driver.CloseOk(h);
      EXPECT_EQ(driver.Result(), 0);
    }
}

TEST_F(ShapeContextPagesTest, CtrlAndBWithARightDoubleClickOpenTheFurtherControls) {
  for (ZorInt64 kind : kShapeKinds) {
    SCOPED_TRACE(kind);
    UseContext(kind);
    UiDriver driver;
    zwin::HWND h = OpenContextWindow(driver);
    // A value other than the default is needed: after the lists are refilled, "Disable" can be
    // told from the starred "2000.0*".
    driver.Choose(h, 1046, 2);  // "Disable"
    ASSERT_TRUE(WaitForSetting(Z_TIMEOUT, static_cast<double>(Z_DISABLE)));
    EXPECT_EQ(Text(h, 1046), u"Disable");
    GestureOnPage(h, PageId(kind), {zwin::VK_CONTROL});
    // Nothing should appear, so this waits a short while and expects no window.
    EXPECT_EQ(zwin::WaitForVisibleWindow(u"Further Controls", 300), nullptr) << "Ctrl alone";
    GestureOnPage(h, PageId(kind), {zwin::VK_CONTROL, 'B'});
    zwin::HWND further = driver.WaitFor(u"Further Controls");
    ASSERT_NE(further, nullptr);
    // The document's kind is read again from the context once the dialog ends; an operation that
    // starts meanwhile shows that the sheet passed the edit on (the page's controls are updated).
    InEditorThread([&] {
      // Overwritten on purpose: only a fresh reading from the context can bring the kind back, and
      // the wait below looks for just that.
      GetInteractiveApp()->dialog->Document()->contextType = 0;
      // No message announces this operation, so combos that are grey afterwards prove that the
      // page updated its controls once the dialog had closed.
      GetInteractiveApp()->operationRunning.store(1);
    });
    driver.CloseOk(further);
    // The kind read again marks the end of the gesture; the refilled lists then show what the
    // context holds, not their starred entries.
    EXPECT_TRUE(UiDriver::WaitUntil([&] {
      ZorInt64 type = 0;
      InEditorThread([&] { type = GetInteractiveApp()->dialog->Document()->contextType; });
      return type == kind;
    }));
    EXPECT_EQ(Text(h, 1046), u"Disable");
    EXPECT_EQ(Text(h, 1050), u"All*");
    EXPECT_EQ(Text(h, 1048), u"Disable*");
    EXPECT_FALSE(AnyEnabled(h));
    InEditorThread([&] {
      EXPECT_EQ(GetInteractiveApp()->dialog->Document()->contextType, kind);
      // The flag is cleared again before the window is closed.
      GetInteractiveApp()->operationRunning.store(0);
    });
    driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
  }
  for (bool inquire : {false, true}) {
    SCOPED_TRACE(inquire ? "inquire window" : "operation running");
    UseContext(kCircleKind);
    UiDriver driver;
    zwin::HWND h = OpenContextWindow(driver, inquire);
    // The flag alone is set, without the message, so the gesture itself has to notice the running
    // operation.
    if (!inquire) InEditorThread([] { GetInteractiveApp()->operationRunning.store(1); });
    // The same keys opened the dialog above; here they must not.
    GestureOnPage(h, PageId(kCircleKind), {zwin::VK_CONTROL, 'B'});
    EXPECT_EQ(zwin::WaitForVisibleWindow(u"Further Controls", 300), nullptr);
    if (!inquire) InEditorThread([] { GetInteractiveApp()->operationRunning.store(0); });
    if (inquire) driver.Key(zwin::VK_ESCAPE);
    else driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
  }
}

}  // namespace
