// Input state: key states of delivered input, repeats, cursor clipping, hit testing past disabled
// children and transparent statics, context menus, bad handles.
#include <chrono>
#include <thread>
#include <vector>

#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

// Feeds synthetic mouse and keyboard input to a window and checks which messages come out, where
// they go and what they carry. Input is queued; Pump dispatches it, and RecordingProc then appends
// the chosen messages to the fixture's Seen through gSeen, so a test must pump before it looks.
// The two key states are sampled while a double click is being handled, so they show what a real
// handler would see. Double-click timing runs on a test clock that AdvanceClock moves, except
// under UseLiveClock.
struct Seen {
  std::vector<MSG> messages;
  short ctrl = 0, b = 0;
};
Seen* gSeen = nullptr;

LRESULT RecordingProc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  if (gSeen && (m == WM_RBUTTONDBLCLK || m == WM_RBUTTONDOWN || m == WM_KEYDOWN || m == WM_LBUTTONDOWN ||
                m == WM_CONTEXTMENU || m == WM_MOUSEMOVE)) {
    MSG msg;
    msg.time = static_cast<DWORD>(GetMessageTime());
    msg.hwnd = hwnd;
    msg.message = m;
    msg.wParam = wp;
    msg.lParam = lp;
    gSeen->messages.push_back(msg);
    if (m == WM_RBUTTONDBLCLK) {
      gSeen->ctrl = GetKeyState(VK_CONTROL);
      gSeen->b = GetKeyState('B');
    }
  }
  // Passing everything on matters: the default procedure is what turns a right-button release into
  // WM_CONTEXTMENU.
  return DefWindowProcW(hwnd, m, wp, lp);
}

class InputTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    WNDCLASSW wc;
    // Without CS_DBLCLKS the window gets a second WM_RBUTTONDOWN and never WM_RBUTTONDBLCLK.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = &RecordingProc;
    wc.lpszClassName = u"ZwinTestInput";
    RegisterClassW(&wc);
    gSeen = &seen;
    top = CreateWindowExW(0, u"ZwinTestInput", u"Top", WS_OVERLAPPED | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                          nullptr, nullptr, nullptr);
    SetFocus(top);
  }
  void TearDown() override {
    // Destroying the window can still run RecordingProc, so gSeen is cleared only afterwards; the
    // class can be unregistered only once its windows are gone.
    DestroyWindow(top);
    gSeen = nullptr;
    UnregisterClassW(u"ZwinTestInput", nullptr);
    WindowTest::TearDown();
  }
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // Returns the first match, not the latest, or null. The pointer goes into seen.messages, so
  // another pump or a clear can make it invalid.
  const MSG* Find(UINT m) const {
    for (auto& x : seen.messages)
      if (x.message == m) return &x;
    return nullptr;
  }
  Seen seen;
  HWND top = nullptr;
};

TEST_F(InputTest, KeysHeldDuringARightDoubleClickAreDown) {
  input::KeyDown(VK_CONTROL);
  input::KeyDown('B');
  POINT p{150, 150};
  input::Click(input::Button::kRight, p);
  AdvanceClock(100);
  input::Click(input::Button::kRight, p);
  Pump();
  ASSERT_NE(Find(WM_RBUTTONDBLCLK), nullptr);
  // A negative value has the high bit set, which means the key is down.
  EXPECT_LT(seen.ctrl, 0);
  EXPECT_LT(seen.b, 0);
  input::KeyUp('B');
  input::KeyUp(VK_CONTROL);
  Pump();
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
}

TEST_F(InputTest, SlowSecondClickIsNoDoubleClick) {
  POINT p{150, 150};
  input::Click(input::Button::kRight, p);
  // One millisecond past the limit, so the second press starts over as a single click.
  AdvanceClock(GetDoubleClickTime() + 1);
  input::Click(input::Button::kRight, p);
  Pump();
  EXPECT_EQ(Find(WM_RBUTTONDBLCLK), nullptr);
}

// A live run's clock follows real time: presses further apart than the double-click time are two
// single clicks and their messages carry the times they came at; quick ones still pair.
TEST_F(InputTest, WithTheLiveClockPressesApartInTimeAreTwoClicks) {
  // The destructor restores the test clock, also when a failed ASSERT leaves the test early.
  struct LiveClock {
    LiveClock() { UseLiveClock(true); }
    ~LiveClock() { UseLiveClock(false); }
  } live;
  POINT p{150, 150};
  input::Click(input::Button::kRight, p);
  // Real waiting is needed here; the extra 100 ms keep the gap over the limit despite coarse
  // timing.
  std::this_thread::sleep_for(std::chrono::milliseconds(GetDoubleClickTime() + 100));
  input::Click(input::Button::kRight, p);
  Pump();
  EXPECT_EQ(Find(WM_RBUTTONDBLCLK), nullptr);
  std::vector<DWORD> times;
  for (auto& m : seen.messages)
    if (m.message == WM_RBUTTONDOWN) times.push_back(m.time);
  ASSERT_EQ(times.size(), 2u);
  EXPECT_GT(times[1] - times[0], GetDoubleClickTime());
  input::Click(input::Button::kRight, p);
  input::Click(input::Button::kRight, p);
  Pump();
  EXPECT_NE(Find(WM_RBUTTONDBLCLK), nullptr);
}

TEST_F(InputTest, RepeatedKeySetsBit30) {
  input::KeyDown('X');
  input::KeyDown('X');
  input::KeyUp('X');
  Pump();
  std::vector<LPARAM> downs;
  for (auto& m : seen.messages)
    if (m.message == WM_KEYDOWN) downs.push_back(m.lParam);
  ASSERT_EQ(downs.size(), 2u);
  // Bit 30 of lParam tells whether the key was already down: clear for the first press, set for
  // the second, as no release came between.
  EXPECT_EQ(downs[0] & KF_REPEAT_BIT, 0);
  EXPECT_NE(downs[1] & KF_REPEAT_BIT, 0);
}

TEST_F(InputTest, ClipCursorConfinesTheCursorAndNullFreesIt) {
  RECT clip{10, 10, 20, 20};
  ClipCursor(&clip);
  SetCursorPos(100, 100);
  POINT p;
  GetCursorPos(&p);
  // The clip's right and bottom are exclusive, so 100 is pulled back to 20 - 1 = 19.
  EXPECT_EQ(p, (POINT{19, 19}));
  ClipCursor(nullptr);
  SetCursorPos(150, 120);
  GetCursorPos(&p);
  EXPECT_EQ(p, (POINT{150, 120}));
  Pump();
  // The earlier position (19,19) lay outside top, which starts at (100,100), so the first recorded
  // move is the one to (150,120).
  const MSG* move = Find(WM_MOUSEMOVE);  // SetCursorPos moves the mouse as input does
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(GET_X_LPARAM(move->lParam), 150 - 100);
}

TEST_F(InputTest, HitTestingSkipsDisabledChildrenAndPlainStatics) {
  HWND page = CreateWindowExW(0, u"ZwinTestInput", u"page", WS_CHILD | WS_VISIBLE, 0, 0, 300, 200, top, nullptr,
                              nullptr, nullptr);
  HWND frame = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE, 10, 10, 100, 100, top, nullptr, nullptr, nullptr);
  HWND view = CreateWindowExW(0, u"ZwinTestInput", u"view", WS_CHILD | WS_VISIBLE | WS_DISABLED, 10, 10, 100, 100,
                              top, nullptr, nullptr, nullptr);
  // Raised in this order, view lies over frame and frame over page; (130,130) is (30,30) in top
  // and inside all three.
  BringWindowToTop(frame);
  BringWindowToTop(view);
  EXPECT_EQ(WindowFromPoint(POINT{130, 130}), page);
  EnableWindow(view, TRUE);
  EXPECT_EQ(WindowFromPoint(POINT{130, 130}), view);
  // A static without SS_NOTIFY answers the hit test as transparent; with the style it counts as a
  // target.
  SetWindowLongPtrW(frame, GWL_STYLE, GetWindowLongPtrW(frame, GWL_STYLE) | SS_NOTIFY);
  ShowWindow(view, SW_HIDE);
  EXPECT_EQ(WindowFromPoint(POINT{130, 130}), frame);
  DestroyWindow(page);
  DestroyWindow(frame);
  DestroyWindow(view);
}

// A press posted while a child still held the capture, released before the press is read, goes to
// the window under the point (a click on OK right after a click on another button).
TEST_F(InputTest, APressPostedUnderAReleasedCaptureReachesTheWindowUnderThePoint) {
  HWND left = CreateWindowExW(0, u"ZwinTestInput", u"left", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, top, nullptr,
                              nullptr, nullptr);
  HWND right = CreateWindowExW(0, u"ZwinTestInput", u"right", WS_CHILD | WS_VISIBLE, 150, 0, 100, 100, top, nullptr,
                               nullptr, nullptr);
  Pump();
  SetCapture(left);
  input::MouseDown(input::Button::kLeft, POINT{300, 150});  // inside "right", on the screen
  ReleaseCapture();
  // Drops only what was already recorded; the press is still queued and is read by the next Pump.
  seen.messages.clear();
  Pump();
  input::MouseUp(input::Button::kLeft, POINT{300, 150});
  Pump();
  const MSG* down = Find(WM_LBUTTONDOWN);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->hwnd, right);
  DestroyWindow(left);
  DestroyWindow(right);
}

TEST_F(InputTest, ContextMenuRisesFromChildAndMenuKeyGivesMinusOne) {
  HWND child = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, 0, 50, 50, top, nullptr,
                               nullptr, nullptr);
  input::Click(input::Button::kRight, POINT{110, 110});
  Pump();
  const MSG* cm = Find(WM_CONTEXTMENU);
  ASSERT_NE(cm, nullptr);
  // The static does not keep the message: default handling sends it up to top, while wParam still
  // names the child that was clicked.
  EXPECT_EQ(cm->hwnd, top);
  EXPECT_EQ(reinterpret_cast<HWND>(cm->wParam), child);
  // The position is in screen coordinates, so it is 110 and not 10.
  EXPECT_EQ(GET_X_LPARAM(cm->lParam), 110);
  seen.messages.clear();
  SetFocus(top);
  input::Key(VK_APPS);
  Pump();
  cm = Find(WM_CONTEXTMENU);
  ASSERT_NE(cm, nullptr);
  // A menu asked for by key has no mouse position, which -1 in both coordinates signals.
  EXPECT_EQ(GET_X_LPARAM(cm->lParam), -1);
  EXPECT_EQ(GET_Y_LPARAM(cm->lParam), -1);
  DestroyWindow(child);
}

TEST_F(InputTest, BadHandlesAndClassesFailWithoutHarm) {
  HWND bogus = HandleFromValue<HWND>(0x7777777);
  struct Case {
    const char* call;
    std::function<bool()> fails;
  } cases[] = {
      {"SendMessage", [&] { return SendMessageW(bogus, WM_USER, 0, 0) == 0; }},
      {"SetWindowText", [&] { return !SetWindowTextW(bogus, u"x"); }},
      {"GetParent", [&] { return GetParent(bogus) == nullptr; }},
      {"DestroyWindow", [&] { return !DestroyWindow(bogus); }},
      {"ShowWindow", [&] { return !ShowWindow(bogus, SW_SHOW); }},
      {"PostMessage", [&] { return !PostMessageW(bogus, WM_USER, 0, 0); }},
  };
  for (auto& c : cases) {
    // Reset for each case, so an error left by the one before cannot pass for this one's.
    SetLastError(0);
    EXPECT_TRUE(c.fails()) << c.call;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE) << c.call;
  }
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  // A destroyed handle is never handed out again and stays invalid.
  HWND gone = CreateWindowExW(0, u"Static", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(gone);
  // Created right after the destruction, when a reused handle value would be most likely to turn
  // up.
  HWND next = CreateWindowExW(0, u"Static", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(next, gone);
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_LT(HandleValue(next), std::uint64_t{1} << 53);
  DestroyWindow(next);
}

}  // namespace
}  // namespace zkeltest
