// The model windows opened by the exported functions with interactive dialogs on: played by a
// scripted user, who changes the context from the editor's thread and closes the window in each
// way; Cancel, Escape and the Close command put the context back under its id, OK keeps it; the
// inquire window hides Cancel; the thread rule refuses a second window from another thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <string>
#include <thread>

#include "api/editor_launchers.h"
#include "editor/core/editor_state.h"
#include "editor/core/interactive_dialog.h"
#include "platform/ui/gdi.h"
#include "support/config_folder.h"
#include "support/host_fixture.h"
#include "support/ui_driver.h"
#include "zor/errors.h"
#include "zor/settings.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::UiDriver;
constexpr double kDef = Z_DEFAULT;
// Messages from WM_APP upwards are free for an application's own use, so this one cannot clash
// with a system message.
constexpr zwin::UINT kRunMessage = zwin::WM_APP + 77;

ZorInt64 Speed(ZorId context) { return ZkelInquire(context, Z_CONTEXT, Z_SPEED, nullptr); }
ZorInt64 Models(ZorId context) { return ZkelInquire(context, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr); }

// A window of the user's thread that runs a function sent to it: the modal loop of an editor window
// serves the send, so the function runs in the editor's thread.
zwin::LRESULT InvokerProc(zwin::HWND hwnd, zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
  // lParam is the address of a function object owned by the sender. That holds only because the
  // message is sent, not posted: the sender waits, and the object lives, until this returns.
  if (message == kRunMessage) {
    (*reinterpret_cast<std::function<void()>*>(lParam))();
    return 1;
  }
  // Creation messages must reach the default procedure too, otherwise CreateWindowExW would fail.
  return zwin::DefWindowProcW(hwnd, message, wParam, lParam);
}

// Has to run in the thread that will open the editor window, since Windows delivers a window's
// messages to the thread that created it.
zwin::HWND MakeInvoker() {
  // A class name can be registered once per process, while each Open makes a new window, so the
  // result is kept in a static. Its initialisation is safe when several threads arrive together.
  static const bool registered = [] {
    zwin::WNDCLASSW wc;
    wc.lpfnWndProc = &InvokerProc;
    wc.lpszClassName = u"ZkelEditorTestInvoker";
    return zwin::RegisterClassW(&wc) != 0;
  }();
  if (!registered) return nullptr;
  // The style lacks WS_VISIBLE, so the window stays hidden and exists just to receive messages.
  return zwin::CreateWindowExW(0, u"ZkelEditorTestInvoker", u"", zwin::WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                               nullptr);
}

// Three parties work together: the test thread, the driver's user thread, which makes the library
// call and is held in it while the window is open, and the invoker window, through which the test
// gets code run in that second thread.
class ModelWindowTest : public zkeltest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 1));
    // With the guard at 1 the calls return without a window, so the tests need it at 0 as well as
    // the setting at 1.
    zor::SetDisplayGuard(0);
    ZkelAlloc(zor::kDefaultSystem, Z_GEOMETRIC, Z_DEFAULT, &context_);
    ASSERT_NE(context_, 0);
    // Speed 3 and two circles are the state that a restored context is compared with.
    ZkelControlDouble(context_, Z_CONTEXT, Z_SPEED, 3.0);
    ZkelDefineDouble(context_, Z_CIRCLE, kDef, 10, kDef, kDef, kDef);
    ZkelDefineDouble(context_, Z_CIRCLE, kDef, 20, kDef, kDef, kDef);
    ASSERT_EQ(Models(context_), 2);
    // Starts the tests from an empty error state, which the check for an error count of 0 relies
    // on.
    zor::ClearLastError();
  }
  void TearDown() override {
    ZkelFree(context_);
    // Turned off again, because a later call with the setting on would open a window and wait for
    // a user.
    zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 0);
    ReleaseInteractiveApp();
    HostTest::TearDown();
  }

  // Opens a window from the user thread with call(); the invoker of that thread is kept.
  template <class Call>
  void Open(UiDriver& driver, Call call) {
    // Open returns while this still runs, so call is captured by value. Whatever call itself
    // refers to must live until driver.Result() has returned.
    driver.Start([this, call] {
      // Published before call(), which does not return until the window is closed; the test thread
      // waits for this handle.
      invoker_ = MakeInvoker();
      call();
      // Only the creating thread may destroy a window. invoker_ keeps the old handle, so a test
      // that opens another window and then uses InEditorThread sets it to nullptr first.
      zwin::DestroyWindow(invoker_);
      return 0;
    });
  }
  // Runs f in the editor's thread (while its window is open).
  void InEditorThread(std::function<void()> f) {
    ASSERT_TRUE(UiDriver::WaitUntil([this] { return invoker_ != nullptr; }));
    // The send blocks until f has run, so f may live on this stack and the lambdas may write to
    // the caller's variables. For the same reason an empty function serves as a barrier: once it
    // returns, the editor's thread has been serving messages.
    zwin::SendMessageW(invoker_, kRunMessage, 0, reinterpret_cast<zwin::LPARAM>(&f));
  }

  // Paints the window in the editor's thread and writes its picture to build/pictures/editor/.
  void Snapshot(zwin::HWND h, const char* name) {
    const std::filesystem::path folder = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
    std::filesystem::create_directories(folder);
    InEditorThread([&] {
      // RDW_UPDATENOW paints the window and its children before the call returns, so the snapshot
      // on the next line does not catch a stale picture.
      zwin::RedrawWindow(h, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_ALLCHILDREN | zwin::RDW_UPDATENOW);
      EXPECT_TRUE(zwin::SaveSnapshotPng(h, false, (folder / name).string()));
    });
  }

  ZorId context_ = 0;
  // Written by the user thread and polled by the test thread, hence atomic.
  std::atomic<zwin::HWND> invoker_{nullptr};
};

TEST_F(ModelWindowTest, CancelEscapeAndCloseRestoreTheContextAndOkKeepsIt) {
  struct Case {
    const char* name;
    std::function<void(UiDriver&, zwin::HWND)> close;
    bool restored;
  } cases[] = {
      {"Cancel", [](UiDriver& d, zwin::HWND h) { d.CloseCancel(h); }, true},
      {"Escape", [](UiDriver& d, zwin::HWND) { d.Key(zwin::VK_ESCAPE); }, true},
      {"Close", [](UiDriver&, zwin::HWND h) { zwin::PostMessageW(h, zwin::WM_SYSCOMMAND, zwin::SC_CLOSE, 0); }, true},
      {"OK", [](UiDriver& d, zwin::HWND h) { d.CloseOk(h); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZkelControlDouble(context_, Z_CONTEXT, Z_SPEED, 3.0);
    // A turn that keeps its changes leaves speed 1 and one circle, so each turn first puts back
    // speed 3 and the second circle.
    if (Models(context_) < 2) ZkelDefineDouble(context_, Z_CIRCLE, kDef, 20, kDef, kDef, kDef);
    ASSERT_EQ(Models(context_), 2);
    UiDriver driver;
    // Clears the destroyed invoker of the turn before; otherwise InEditorThread would find a
    // handle at once and send to a dead window.
    invoker_ = nullptr;
    Open(driver, [this] { ZkelControlDouble(context_, Z_CONTEXT, 0, kDef); });
    zwin::HWND h = driver.WaitFor(u"Models Context");
    EXPECT_TRUE(zwin::IsWindowVisible(zwin::GetDlgItem(h, zwin::IDCANCEL)));
    EXPECT_TRUE(zwin::IsWindowVisible(zwin::GetDlgItem(h, kOpenButtonId)));
    // The context is changed through the library's own functions while the window is open, with no
    // control touched. Restoring therefore has to cover the whole context and not just what the
    // window edited.
    InEditorThread([this] {
      ZkelControlDouble(context_, Z_CONTEXT, Z_SPEED, 1.0);
      ZkelDefineDouble(context_, Z_DELETE, 0, kDef, kDef, kDef, kDef);
      EXPECT_NE(GetInteractiveApp(), nullptr);
      EXPECT_NE(GetInteractiveApp()->dialog, nullptr);
    });
    if (std::string(c.name) == "Cancel") Snapshot(h, "models_context.png");
    c.close(driver, h);
    // Waits for the user thread to finish, so the context is read below after any restoring is
    // done.
    EXPECT_EQ(driver.Result(), 0);
    EXPECT_EQ(GetInteractiveApp(), nullptr) << "the state lives while the window runs";
    EXPECT_EQ(Speed(context_), c.restored ? 3 : 1);
    // The delete took the count from 2 to 1; a restored context, asked under the unchanged id, has
    // 2 again.
    EXPECT_EQ(Models(context_), c.restored ? 2 : 1);
  }
}

// Even a window opened to inquire puts the context back on Escape: the speed goes from 3 to 1 and
// returns to 3.
TEST_F(ModelWindowTest, InquireWindowHidesCancelAndEscapeStillRestores) {
  UiDriver driver;
  Open(driver, [this] { ZkelInquire(context_, Z_CONTEXT, 0, nullptr); });
  zwin::HWND h = driver.WaitFor(u"Models Context Inquire");
  EXPECT_FALSE(zwin::IsWindowVisible(zwin::GetDlgItem(h, zwin::IDCANCEL)));
  InEditorThread([this] { ZkelControlDouble(context_, Z_CONTEXT, Z_SPEED, 1.0); });
  driver.Key(zwin::VK_ESCAPE);
  EXPECT_EQ(driver.Result(), 0);
  EXPECT_EQ(Speed(context_), 3);
}

TEST_F(ModelWindowTest, ModelAndMaskWindowsShowTheirMainViews) {
  struct Case {
    const char16_t* caption;
    std::function<void(ZorId)> call;
    bool modelPages;  // the window shows the "Model Controls" page (2003), else the masking page
  } cases[] = {
      {u"Models Control", [](ZorId c) { ZkelControlDouble(c, 1, 0, kDef); }, true},
      {u"Models Control Inquire", [](ZorId c) { ZkelInquire(c, 0, 0, nullptr); }, true},
      {u"Model Masking", [](ZorId c) { ZkelMask(c, 0, 0, 0, Z_DEFAULT); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(zwin::Utf8FromUtf16(c.caption));
    UiDriver driver;
    // Capturing c by reference is sound because driver.Result() ends the call within the same turn
    // of the loop.
    Open(driver, [this, &c] { c.call(context_); });
    zwin::HWND h = driver.WaitFor(c.caption);
    bool placeholder = false;
    // A std::function, because the lambda calls itself to get from the direct children down to the
    // nested ones. A single control with the placeholder text anywhere in the tree sets the flag.
    std::function<void(zwin::HWND)> walk = [&](zwin::HWND w) {
      for (zwin::HWND child : zwin::ChildWindows(w)) {
        placeholder |= zwin::GetWindowText(child) == kPageNotAvailable;
        walk(child);
      }
    };
    walk(h);
    EXPECT_FALSE(placeholder);
    if (c.modelPages) {
      EXPECT_NE(UiDriver::Control(h, 2003), nullptr);
    }
    driver.CloseOk(h);
    EXPECT_EQ(driver.Result(), 0);
  }
}

// A child's rectangle in its parent's client coordinates.
zwin::RECT ChildRect(zwin::HWND child) {
  zwin::RECT r{};
  zwin::GetWindowRect(child, &r);
  zwin::POINT a{r.left, r.top}, b{r.right, r.bottom};
  // GetWindowRect gives screen coordinates, so both corners are converted. The results of two
  // children can be compared directly when they have the same parent.
  zwin::ScreenToClient(zwin::GetParent(child), &a);
  zwin::ScreenToClient(zwin::GetParent(child), &b);
  return zwin::RECT{a.x, a.y, b.x, b.y};
}

// The outer size, with borders and caption, which is what SetWindowPos and the minimum track size
// work with.
zwin::SIZE WindowSize(zwin::HWND h) {
  zwin::RECT r{};
  zwin::GetWindowRect(h, &r);
  return zwin::SIZE{r.right - r.left, r.bottom - r.top};
}

TEST_F(ModelWindowTest, ContextWindowTabsSizingAndPlainInquireLayout) {
  UiDriver driver;
  Open(driver, [this] { ZkelControlDouble(context_, Z_CONTEXT, 0, kDef); });
  zwin::HWND h = driver.WaitFor(u"Models Context");
  COkCancelInteractiveDialog* dialog = nullptr;
  // The pointer is fetched in the editor's thread and is good only while that window is open.
  InEditorThread([&dialog] { dialog = GetInteractiveApp()->dialog; });
  ASSERT_NE(dialog, nullptr);
  ASSERT_NE(dialog->ImageArea(), nullptr);
  zwin::RECT view{};
  zwin::GetClientRect(dialog->MainView()->m_hWnd, &view);
  // The size of the main view is the base of the expected layout, so the numbers below are offsets
  // from w and h2 and not fixed positions.
  const int w = view.right, h2 = view.bottom;
  zwin::HWND tab = dialog->TabControl();
  zwin::HWND ok = zwin::GetDlgItem(h, zwin::IDOK);
  zwin::HWND status = dialog->StatusBar();
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(zwin::GetDlgCtrlID(tab), kEditorTabControlId);
  EXPECT_EQ(zwin::GetDlgCtrlID(status), kEditorStatusBarId);
  zwin::HWND frame = dialog->Frame()->m_hWnd;
  zwin::HWND image = dialog->ImageArea()->m_hWnd;
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(zwin::GetWindowLongPtrW(status, zwin::GWL_STYLE) & zwin::SBARS_SIZEGRIP);
  auto eq = [](const zwin::RECT& a, const zwin::RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  const zwin::RECT tabAt = ChildRect(tab);
  // For a view of 300 by 200 the tab control is 5, 5, 315, 236 and the frame 10, 31, 310, 231: 5
  // pixels of margin at the left, right and bottom, and 26 above for the row of tabs.
  EXPECT_TRUE(eq(tabAt, zwin::RECT{5, 5, w + 15, h2 + 36}))
      << tabAt.left << "," << tabAt.top << "," << tabAt.right << "," << tabAt.bottom << " W " << w << " H " << h2;
  EXPECT_TRUE(eq(ChildRect(frame), zwin::RECT{10, 31, w + 10, h2 + 31}));
  const zwin::RECT okAt = ChildRect(ok);
  // The buttons start 12 pixels to the right of the tab control, whose right edge is at w + 15.
  EXPECT_EQ(okAt.left, w + 27);
  EXPECT_EQ(ChildRect(zwin::GetDlgItem(h, zwin::IDCANCEL)).left, w + 27);
  const zwin::RECT openAt = ChildRect(zwin::GetDlgItem(h, kOpenButtonId));
  zwin::RECT client{};
  zwin::GetClientRect(h, &client);
  EXPECT_EQ(client.right, w + 30 + (okAt.right - okAt.left));
  // The taller column decides the height: the tab control, ending at h2 + 36, with 5 pixels below
  // it, or the Open button with 3. The status bar is added to either.
  EXPECT_EQ(client.bottom, std::max(h2 + 41, static_cast<int>(openAt.bottom) + 3) + kStatusBarExtraHeight);

  // Clicking the tabs: 1 shows the image area, 0 the main view.
  auto select = [&](int index) {
    InEditorThread([&] {
      zwin::SendMessageW(tab, zwin::TCM_SETCURSEL, static_cast<zwin::WPARAM>(index), 0);
      // TCM_SETCURSEL changes the tab without notifying the parent, so the notification that a
      // real click causes is sent by hand. Without it the dialog would not switch its pages.
      zwin::NMHDR n{tab, static_cast<zwin::UINT_PTR>(kEditorTabControlId), zwin::TCN_SELCHANGE};
      zwin::SendMessageW(h, zwin::WM_NOTIFY, kEditorTabControlId, reinterpret_cast<zwin::LPARAM>(&n));
    });
  };
  select(1);
  EXPECT_TRUE(zwin::IsWindowVisible(image));
  EXPECT_FALSE(zwin::IsWindowVisible(dialog->MainView()->m_hWnd));
  Snapshot(h, "models_context_image_tab.png");

  // Growing by the bottom-right corner on the image tab.
  const zwin::SIZE start = WindowSize(h);
  const zwin::RECT tabBefore = ChildRect(tab), statusBefore = ChildRect(status), imageBefore = ChildRect(image);
  auto resize = [&](zwin::UINT edge, int dx, int dy) {
    InEditorThread([&] {
      const zwin::SIZE now = WindowSize(h);
      zwin::RECT r{0, 0, now.cx + dx, now.cy + dy};
      // Imitates a drag: WM_SIZING names the edge being pulled, which a bare SetWindowPos does not
      // tell the dialog, and the new size follows. The checks below depend on that edge.
      zwin::SendMessageW(h, zwin::WM_SIZING, edge, reinterpret_cast<zwin::LPARAM>(&r));
      zwin::SetWindowPos(h, nullptr, 0, 0, now.cx + dx, now.cy + dy, zwin::SWP_NOMOVE | zwin::SWP_NOZORDER);
    });
  };
  resize(zwin::WMSZ_BOTTOMRIGHT, 40, 30);
  EXPECT_EQ(ChildRect(ok).left, okAt.left + 40);
  const zwin::RECT tabAfter = ChildRect(tab), statusAfter = ChildRect(status), imageAfter = ChildRect(image);
  EXPECT_EQ(tabAfter.right - tabBefore.right, 40);
  EXPECT_EQ(tabAfter.bottom - tabBefore.bottom, 30);
  EXPECT_EQ(statusAfter.top - statusBefore.top, 30);
  EXPECT_EQ((statusAfter.right - statusAfter.left) - (statusBefore.right - statusBefore.left), 40);
  EXPECT_EQ(imageAfter.right - imageBefore.right, 40);
  EXPECT_EQ(imageAfter.bottom - imageBefore.bottom, 30);
  // By the bottom edge the status bar only moves down.
  resize(zwin::WMSZ_BOTTOM, 0, 10);
  const zwin::RECT statusLast = ChildRect(status);
  EXPECT_EQ(statusLast.top - statusAfter.top, 10);
  // Only the height has changed, so the bar must keep the width it got from the corner drag.
  EXPECT_EQ(statusLast.right - statusLast.left, statusAfter.right - statusAfter.left);
  // Back on the main view the frame takes the view's size.
  select(0);
  zwin::RECT viewNow{};
  zwin::GetWindowRect(dialog->MainView()->m_hWnd, &viewNow);
  const zwin::RECT frameNow = ChildRect(frame);
  EXPECT_EQ(frameNow.right - frameNow.left, viewNow.right - viewNow.left);
  EXPECT_EQ(frameNow.bottom - frameNow.top, viewNow.bottom - viewNow.top);
  // The window cannot shrink below its first size.
  InEditorThread([&] {
    zwin::MINMAXINFO info{};
    zwin::SendMessageW(h, zwin::WM_GETMINMAXINFO, 0, reinterpret_cast<zwin::LPARAM>(&info));
    // The limit is the size the window opened with, not the present one, which is 40 pixels larger
    // in both directions after the two drags.
    EXPECT_EQ(info.ptMinTrackSize.x, start.cx);
    EXPECT_EQ(info.ptMinTrackSize.y, start.cy);
  });
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);

  // The inquire window keeps the plain layout.
  UiDriver second;
  // The first window's invoker has been destroyed, and InEditorThread must wait for the new one.
  invoker_ = nullptr;
  Open(second, [this] { ZkelInquire(context_, Z_CONTEXT, 0, nullptr); });
  zwin::HWND plain = second.WaitFor(u"Models Context Inquire");
  InEditorThread([] {
    EXPECT_EQ(GetInteractiveApp()->dialog->TabControl(), nullptr);
    EXPECT_EQ(GetInteractiveApp()->dialog->StatusBar(), nullptr);
  });
  // Without tabs the button sits at w + 8 instead of w + 27. Here w is still the width measured in
  // the first window, so this also relies on both windows having main views of the same width.
  EXPECT_EQ(ChildRect(zwin::GetDlgItem(plain, zwin::IDOK)).left, w + 8);
  EXPECT_FALSE(zwin::IsWindowVisible(zwin::GetDlgItem(plain, kOpenButtonId)));
  Snapshot(plain, "models_context_inquire.png");
  second.CloseOk(plain);
  EXPECT_EQ(second.Result(), 0);
}

TEST_F(ModelWindowTest, OpenButtonOffersImageFilesAndCancelChangesNothing) {
  UiDriver driver;
  Open(driver, [this] { ZkelControlDouble(context_, Z_CONTEXT, 0, kDef); });
  zwin::HWND h = driver.WaitFor(u"Models Context");
  COkCancelInteractiveDialog* dialog = nullptr;
  InEditorThread([&dialog] { dialog = GetInteractiveApp()->dialog; });
  ASSERT_NE(dialog, nullptr);
  // Posted, not sent: the click opens a modal file dialog, and a send would not return until that
  // was closed, leaving nobody to close it.
  zwin::PostMessageW(zwin::GetDlgItem(h, kOpenButtonId), zwin::BM_CLICK, 0, 0);
  zwin::HWND files = driver.WaitFor(u"Open");
  ASSERT_NE(files, nullptr);
  zwin::HWND types = zwin::GetDlgItem(files, 1136);
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(zwin::SendMessageW(types, zwin::CB_GETCOUNT, 0, 0), 1);
  // CB_GETLBTEXT takes no buffer length, so this array must be large enough for the whole entry.
  char16_t text[64] = {};
  zwin::SendMessageW(types, zwin::CB_GETLBTEXT, 0, reinterpret_cast<zwin::LPARAM>(text));
  // rfind with position 0 can match only at the start, which makes this a test for the prefix.
  EXPECT_EQ(std::u16string(text).rfind(u"Image File", 0), 0u) << zwin::Utf8FromUtf16(text);
  driver.CloseCancel(files);
  ASSERT_TRUE(UiDriver::WaitUntil([files] { return !zwin::IsWindow(files); }));
  // The file dialog's window may be gone before the click handler has finished, so a round trip
  // through the editor's thread comes before the checks that nothing changed.
  InEditorThread([] {});
  EXPECT_EQ(zwin::SendMessageW(dialog->TabControl(), zwin::TCM_GETCURSEL, 0, 0), 0);
  EXPECT_FALSE(zwin::IsWindowVisible(dialog->ImageArea()->m_hWnd));
  EXPECT_EQ(zor::ErrorCount(), 0);
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

TEST_F(ModelWindowTest, BusyCountFromAnotherThreadKeepsTheWindowOpen) {
  UiDriver driver;
  Open(driver, [this] { ZkelControlDouble(context_, Z_CONTEXT, 0, kDef); });
  zwin::HWND h = driver.WaitFor(u"Models Context");
  COkCancelInteractiveDialog* dialog = nullptr;
  InEditorThread([&dialog] { dialog = GetInteractiveApp()->dialog; });
  ASSERT_NE(dialog, nullptr);
  // Joined at once, so the count has changed when this returns. The buttons are updated by the
  // editor's thread and may follow later, which is why the tests wait for them.
  auto fromWorker = [dialog](bool enable) { std::thread([dialog, enable] { dialog->EnableSystemMenuClose(enable); }).join(); };
  auto okEnabled = [h] { return zwin::IsWindowEnabled(zwin::GetDlgItem(h, zwin::IDOK)) != zwin::FALSE; };
  fromWorker(false);
  fromWorker(false);
  // Two calls with false count as two running operations.
  EXPECT_EQ(dialog->BusyCount(), 2);
  ASSERT_TRUE(UiDriver::WaitUntil([&] { return !okEnabled(); }));
  InEditorThread([] {});  // the enabling that greyed OK has finished
  EXPECT_FALSE(zwin::IsWindowEnabled(zwin::GetDlgItem(h, zwin::IDCANCEL)));
  EXPECT_FALSE(zwin::IsWindowEnabled(zwin::GetDlgItem(h, kOpenButtonId)));
  auto closeGreyed = [h] {
    return zwin::IsSystemMenuItemEnabled(h, zwin::SC_CLOSE) == zwin::FALSE;
  };
  EXPECT_TRUE(closeGreyed());
  // Three ways to close are tried while the count is 2: the Escape key, WM_CLOSE and the Close
  // command of the system menu.
  driver.Key(zwin::VK_ESCAPE);
  zwin::SendMessageW(h, zwin::WM_CLOSE, 0, 0);
  zwin::SendMessageW(h, zwin::WM_SYSCOMMAND, zwin::SC_CLOSE, 0);
  InEditorThread([] {});  // the keys and messages above are served by now
  EXPECT_TRUE(zwin::IsWindowVisible(h)) << "a running operation keeps the window";
  fromWorker(true);
  InEditorThread([] {});
  // The count has gone from 2 to 1, and OK stays disabled until it reaches 0.
  EXPECT_FALSE(okEnabled()) << "two starts need two ends";
  fromWorker(true);
  ASSERT_TRUE(UiDriver::WaitUntil(okEnabled));
  InEditorThread([] {});
  EXPECT_FALSE(closeGreyed());
  fromWorker(true);
  // If the surplus end took the count to -1, the next start would bring it to 0 and the window
  // could be closed during an operation.
  EXPECT_EQ(dialog->BusyCount(), 0) << "an end at 0 keeps the count at 0";
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
}

TEST_F(ModelWindowTest, NoWindowWithTheSettingOffTheDirectPathOrAHostRefusal) {
  // Each of these returns at once: a window would keep the call waiting for a user.
  zor::SetDisplayGuard(1);
  // The setting is still on from SetUp, so it is the guard alone that stops the window here.
  ZkelControlDouble(context_, Z_CONTEXT, 0, kDef);
  zor::SetDisplayGuard(0);
  // Now the guard is down again and the setting alone has to stop the control, inquire and mask
  // calls.
  ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 0));
  ZkelControlDouble(context_, Z_CONTEXT, 0, kDef);
  ZkelInquire(context_, Z_CONTEXT, 0, nullptr);
  ZkelMask(context_, 0, 0, 0, Z_DEFAULT);
  EXPECT_EQ(GetInteractiveApp(), nullptr);
}

TEST_F(ModelWindowTest, ThreadRuleRefusesASecondWindowFromAnotherThread) {
  UiDriver driver;
  Open(driver, [this] { ZkelControlDouble(context_, Z_CONTEXT, 0, kDef); });
  zwin::HWND h = driver.WaitFor(u"Models Context");
  std::thread other([this] {
    // Cleared and read in the thread that makes the refused call, so the count of 1 belongs to
    // that call.
    zor::ClearLastError();
    ZkelControlDouble(context_, Z_CONTEXT, 0, kDef);  // returns without a window
    EXPECT_EQ(zor::ErrorCount(), 1);
    const auto report = zor::LastError();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->code, 35001);
    EXPECT_EQ(zor::ToUtf8(report->category), "Thread error");
    EXPECT_EQ(zor::ToUtf8(report->function), "ShowInteractive");
  });
  // The join returns only if the refused call did; had it opened a window, the test would wait
  // here.
  other.join();
  EXPECT_TRUE(zwin::IsWindowVisible(h)) << "the open window is unaffected";
  driver.CloseOk(h);
  EXPECT_EQ(driver.Result(), 0);
  // Once it is closed another thread may open one.
  UiDriver second;
  // A new driver brings its own user thread, so this shows that the refusal depended on the open
  // window and does not tie the library to the first thread.
  Open(second, [this] { ZkelInquire(context_, Z_CONTEXT, 0, nullptr); });
  zwin::HWND again = second.WaitFor(u"Models Context Inquire");
  second.CloseOk(again);
  EXPECT_EQ(second.Result(), 0);
}

}  // namespace
