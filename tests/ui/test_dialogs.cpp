// Modal dialogs: results of EndDialog, Escape, WM_CLOSE and SC_CLOSE; the owner's enabling; the
// template's size in dialog units; bad templates.
#include <algorithm>

#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

// Opens dialogs from the shared test template and checks how they end, what they do to their owner
// and where they appear. A modal run is a lambda given to UiDriver::Start that builds the dialog
// and blocks in DoModal, while the test body waits for the window by its caption, acts on the
// handle and collects DoModal's answer through Result. What the lambda stores after DoModal
// returns is read only after Result. The placement and size tests need no second party, so they
// create modeless dialogs directly and destroy them in the test body.
class CKeepOpenDialog : public CDialog {
 public:
  CKeepOpenDialog() : CDialog(kTestDialog) {}
  // Lets the test tell a close that arrived and was ignored from one that never reached the
  // dialog.
  int closes = 0;
  void OnClose() { ++closes; }  // ignores WM_CLOSE: the dialog stays
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CKeepOpenDialog, CDialog)
  ON_WM_CLOSE()
END_MESSAGE_MAP()

using DialogTest = WindowTest;

TEST_F(DialogTest, ResultsOfTheWaysToClose) {
  struct Case {
    const char* name;
    // The key cases take no window handle: keyboard input goes to the window with the focus, so
    // the dialog must hold it by then.
    std::function<void(UiDriver&, HWND)> close;
    INT_PTR expected;
  } cases[] = {
      {"EndDialog(IDOK)", [](UiDriver& d, HWND h) { d.CloseOk(h); }, IDOK},
      {"Escape", [](UiDriver& d, HWND) { d.Key(VK_ESCAPE); }, IDCANCEL},
      {"default WM_CLOSE", [](UiDriver&, HWND h) { PostMessageW(h, WM_CLOSE, 0, 0); }, IDCANCEL},
      {"Alt+F4", [](UiDriver&, HWND) {
         // Alt stays down around the whole F4 stroke, which makes F4 a system key; Windows turns
         // that into SC_CLOSE and then WM_CLOSE.
         input::KeyDown(VK_MENU);
         input::KeyDown(VK_F4);
         input::KeyUp(VK_F4);
         input::KeyUp(VK_MENU);
       }, IDCANCEL},
      {"Return: default button", [](UiDriver& d, HWND) { d.Key(VK_RETURN); }, IDOK},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver driver;
    driver.Start([] {
      CDialog dlg(kTestDialog);
      return dlg.DoModal();
    });
    HWND h = driver.WaitFor(u"Dialog");
    ASSERT_NE(h, nullptr);
    c.close(driver, h);
    EXPECT_EQ(driver.Result(), c.expected);
  }
}

TEST_F(DialogTest, IgnoredCloseAndGreyedSystemCloseKeepTheDialog) {
  UiDriver driver;
  int closes = -1;
  driver.Start([&] {
    CKeepOpenDialog dlg;
    INT_PTR r = dlg.DoModal();
    closes = dlg.closes;
    return r;
  });
  HWND h = driver.WaitFor(u"Dialog");
  ASSERT_NE(h, nullptr);
  // Sent, not posted: the call returns after the dialog has handled the message, so the visibility
  // check below sees the outcome and not the state before it.
  SendMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindowVisible(h));
  // A greyed Close item stops SC_CLOSE before it becomes WM_CLOSE, so this round must not reach
  // OnClose.
  EnableMenuItem(GetSystemMenu(h, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindowVisible(h));
  EnableMenuItem(GetSystemMenu(h, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
  SendMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);  // reaches OnClose, which ignores it
  EXPECT_TRUE(IsWindowVisible(h));
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), IDOK);
  // One from the WM_CLOSE sent directly and one from SC_CLOSE while enabled; the greyed SC_CLOSE
  // adds nothing, and neither does ending with OK.
  EXPECT_EQ(closes, 2);
}

TEST_F(DialogTest, EscapeIsIgnoredWhileCancelIsDisabledAndWorksWhenHidden) {
  {
    UiDriver driver;
    driver.Start([] {
      CDialog dlg(kTestDialog);
      return dlg.DoModal();
    });
    HWND h = driver.WaitFor(u"Dialog");
    ASSERT_NE(h, nullptr);
    EnableWindow(GetDlgItem(h, IDCANCEL), FALSE);
    driver.Key(VK_ESCAPE);  // ignored: a find runs
    driver.CloseOk(h);      // input is handled in order: OK comes after the Escape
    // Had the Escape closed the dialog, the answer would be IDCANCEL.
    EXPECT_EQ(driver.Result(), IDOK);
  }
  UiDriver driver;
  driver.Start([] {
    CDialog dlg(kTestDialog);
    return dlg.DoModal();
  });
  HWND h = driver.WaitFor(u"Dialog");
  ASSERT_NE(h, nullptr);
  // A hidden button is still enabled, and it is the enabled state that decides whether Escape
  // cancels.
  ShowWindow(GetDlgItem(h, IDCANCEL), SW_HIDE);
  driver.Key(VK_ESCAPE);
  EXPECT_EQ(driver.Result(), IDCANCEL);
}

TEST_F(DialogTest, OwnerIsDisabledDuringTheRunAndEnabledAfter) {
  UiDriver driver;
  HWND owner = nullptr;
  // Both start at the opposite of what is expected, so a value that is never written fails the
  // test.
  bool ownerEnabledInside = true, ownerEnabledAfter = false;
  driver.Start([&] {
    CFrameWnd* frame = new CFrameWnd;
    frame->Create(nullptr, u"Owner", WS_OVERLAPPEDWINDOW, RECT{0, 0, 400, 300});
    // Stored before DoModal blocks, because the test body needs the handle while the dialog is
    // open.
    owner = frame->m_hWnd;
    CDialog dlg(kTestDialog, frame);
    INT_PTR r = dlg.DoModal();
    // Must be asked between the end of DoModal and the destruction of the frame, while the handle
    // is still valid.
    ownerEnabledAfter = IsWindowEnabled(owner);
    frame->DestroyWindow();  // the frame deletes itself
    return r;
  });
  HWND h = driver.WaitFor(u"Dialog");
  ASSERT_NE(h, nullptr);
  ownerEnabledInside = IsWindowEnabled(owner);
  // For a popup window with an owner, GetParent answers the owner.
  EXPECT_EQ(GetParent(h), owner);
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), IDOK);
  EXPECT_FALSE(ownerEnabledInside);
  EXPECT_TRUE(ownerEnabledAfter);
}

TEST_F(DialogTest, TemplateSizeInDialogUnitsAndCalcWindowRectInverse) {
  CDialog dlg;
  ASSERT_TRUE(dlg.Create(kTestDialog));
  RECT client;
  dlg.GetClientRect(&client);
  EXPECT_EQ(client.right, 606);
  EXPECT_EQ(client.bottom, 424);
  // The client area is moved to screen coordinates and then grown by the frame and caption through
  // CalcWindowRect; the result must be the real window rectangle, edge for edge.
  RECT r = client;
  dlg.ClientToScreen(&r);
  dlg.CalcWindowRect(&r);
  RECT window;
  dlg.GetWindowRect(&window);
  EXPECT_EQ(r, window);
  dlg.DestroyWindow();
}

// A framework dialog opens centred over its shown owner, over the screen without one, kept on the
// screen; one that its initialisation moved stays where it was put, and a dialog of the window
// layer alone opens where its template says.
class CMovingDialog : public CDialog {
 public:
  CMovingDialog() : CDialog(kTestDialog) {}
  BOOL OnInitDialog() override {
    // SWP_NOSIZE makes the two zeros after the position meaningless, so only the corner moves, to
    // the (10, 20) that the moving case expects to find untouched.
    SetWindowPos(nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    return CDialog::OnInitDialog();
  }
};

TEST_F(DialogTest, AFrameworkDialogOpensCentredOverItsOwner) {
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  enum class Kind { kFramework, kMoving, kLayer };
  struct Case {
    const char* name;
    RECT owner;  // empty: no owner
    bool ownerShown;
    Kind kind;
  } cases[] = {
      {"owner", {100, 100, 1000, 800}, true, Kind::kFramework},
      {"no owner", {0, 0, 0, 0}, false, Kind::kFramework},
      {"hidden owner", {100, 100, 1000, 800}, false, Kind::kFramework},
      {"owner at the screen's edge", {cx - 300, cy - 200, cx + 100, cy + 100}, true, Kind::kFramework},
      {"moved by its initialisation", {100, 100, 1000, 800}, true, Kind::kMoving},
      {"the layer's own dialog", {100, 100, 1000, 800}, true, Kind::kLayer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HWND owner = nullptr;
    if (c.owner.right > c.owner.left)
      owner = CreateWindowExW(0, u"STATIC", u"owner", WS_POPUP | (c.ownerShown ? WS_VISIBLE : 0), c.owner.left, c.owner.top,
                              c.owner.right - c.owner.left, c.owner.bottom - c.owner.top, nullptr, nullptr, nullptr, nullptr);
    CDialog framework(kTestDialog);
    CMovingDialog moving;
    HWND dlg = nullptr;
    if (c.kind == Kind::kLayer) {
      // Goes round the framework classes, so nothing centres this dialog and it stays at the
      // template's offset from its owner.
      dlg = CreateDialogParamW(TestModule(), MAKEINTRESOURCEW(kTestDialog), owner, nullptr, 0);
    } else {
      CDialog& d = c.kind == Kind::kMoving ? moving : framework;
      ASSERT_TRUE(d.Create(kTestDialog, CWnd::FromHandle(owner)));
      dlg = d.m_hWnd;
    }
    ASSERT_NE(dlg, nullptr);
    RECT r;
    GetWindowRect(dlg, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    POINT want{c.owner.left, c.owner.top};  // the template's (0, 0) from the owner
    if (c.kind == Kind::kMoving) {
      want = {10, 20};
    } else if (c.kind == Kind::kFramework) {
      // A hidden owner counts as none: the dialog is then centred over the screen.
      RECT area = c.ownerShown ? c.owner : RECT{0, 0, cx, cy};
      // With a window of 620 x 450, say, the owner {100, 100, 1000, 800} gives left 100 + (900 -
      // 620) / 2 = 240 and top 100 + (700 - 450) / 2 = 225. For the owner at the edge, left would
      // be cx - 300 + (400 - 620) / 2 = cx - 410, which the clamp pulls back to cx - 620. The
      // clamp needs a dialog no larger than the screen.
      want = {std::clamp<int>(area.left + (area.right - area.left - w) / 2, 0, cx - w),
              std::clamp<int>(area.top + (area.bottom - area.top - h) / 2, 0, cy - h)};
    }
    EXPECT_EQ(r.left, want.x);
    EXPECT_EQ(r.top, want.y);
    // The dialog goes first, since destroying an owner also destroys the windows it owns.
    DestroyWindow(dlg);
    if (owner) DestroyWindow(owner);
  }
}

TEST_F(DialogTest, BadTemplatesAnswerMinusOne) {
  CDialog missing(4242);
  EXPECT_EQ(missing.DoModal(), -1);
  static DialogTemplate unknownClass{WS_POPUP | WS_CAPTION, 0, 0, 0, 50, 50, u"Bad", u"", 0, u"",
                                     {{u"NoSuchClass", u"", 5, 0, 0, 10, 10, WS_VISIBLE, 0}}};
  // The dialog's own window may exist by the time its control fails, so the count before and after
  // shows that a failed creation leaves no window behind.
  int before = LiveWindowCount();
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, &unknownClass, nullptr, nullptr, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  EXPECT_EQ(LiveWindowCount(), before);
}

}  // namespace
}  // namespace zkeltest
