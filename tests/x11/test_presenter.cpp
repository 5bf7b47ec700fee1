// The X11 presenter against a display server of the test's own (Xvfb, 1920 x 1080 x 24): the X
// window's pixels are the headless snapshot's, X input reaches the window as layer messages,
// WM_DELETE_WINDOW is SC_CLOSE, and the server keeps nothing of a session once its last window is
// gone. Skipped, saying so, when Xvfb is not installed (scripts/lib.sh installs it).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/presenter.h"
#include "platform/ui/zwin.h"

namespace zkeltest {
namespace {
using namespace zwin;

// An Xvfb of the test suite's own, on a display number it chooses itself (-displayfd).
class CXvfb {
 public:
  // Forks an Xvfb that writes its display number and a newline into the pipe, so "99\n" becomes
  // ":99". Reading that number also waits until the server has got far enough to report it. False
  // means that the pipe failed or no number came.
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      // Reached only when execlp fails. _exit skips the exit handlers copied from the test
      // process, and the child's end closes its side of the pipe, which ends the parent's read.
      _exit(127);
    }
    // The parent has to drop its own copy of the write end; otherwise the read below would never
    // see end of file when the child dies without writing.
    close(fds[1]);
    std::string number;
    char ch;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
    close(fds[0]);
    if (number.empty()) {
      Stop();
      return false;
    }
    display_ = ":" + number;
    return true;
  }
  // Waits until the server has really exited, and leaves no zombie. Resetting pid_ makes a second
  // call do nothing, which matters because the last test stops the server before the suite's
  // teardown does.
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

CXvfb* gServer = nullptr;
bool gNoServer = false;

struct Seen {
  std::vector<MSG> messages;
};
// Set only between a test's SetUp and TearDown; while it is null, RecordingProc still paints and
// handles messages but records nothing.
Seen* gSeen = nullptr;

// Records the few input and system messages the tests look for, then still passes them to
// DefWindowProcW, so that a recorded SC_CLOSE can go on to destroy the window. The WM_PAINT
// picture is fixed: a solid fill, a dotted outline and text, which gives the pixel comparisons all
// three to check.
LRESULT RecordingProc(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  if (gSeen && (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_SYSCOMMAND || m == WM_KEYDOWN || m == WM_MOUSEWHEEL)) {
    MSG msg;
    msg.hwnd = hwnd;
    msg.message = m;
    msg.wParam = wp;
    msg.lParam = lp;
    gSeen->messages.push_back(msg);
  }
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r{20, 20, 120, 70};
    FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    HPEN pen = CreatePen(PS_DOT, 1, RGB(255, 0, 0));
    HPEN old = SelectObject(dc, pen);
    // With the null brush, Rectangle draws only its outline and leaves the background inside it
    // alone.
    SelectObject(dc, HandleFromValue<HBRUSH>(HandleValue(GetStockObject(NULL_BRUSH))));
    Rectangle(dc, 10, 80, 200, 150);
    // The old pen goes back first, since a pen must not be deleted while it is selected into a
    // device context.
    SelectObject(dc, old);
    DeleteObject(pen);
    TextOutW(dc, 30, 100, u"Presented", 9);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, m, wp, lp);
}

class PresenterTest : public ::testing::Test {
 protected:
  // One server serves the whole suite. If it cannot start, gNoServer makes each SetUp skip its
  // test, and the teardown still deletes the object.
  static void SetUpTestSuite() {
    // The test's own connection must not end the program when the server is stopped under it.
    std::signal(SIGPIPE, SIG_IGN);
    gServer = new CXvfb;
    if (!gServer->Start()) {
      gNoServer = true;
      return;
    }
    // The environment has to name this server before the first test creates a window, or the
    // windows would not appear on the display that the tests inspect.
    setenv("DISPLAY", gServer->Display().c_str(), 1);
    unsetenv("ZWIN_HEADLESS");
    WNDCLASSW wc;
    wc.lpfnWndProc = &RecordingProc;
    // Win32 convention: a class background may be a system colour index plus one, the one keeping
    // index 0 apart from a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    wc.lpszClassName = u"ZwinPresented";
    RegisterClassW(&wc);
  }
  static void TearDownTestSuite() {
    if (gServer) gServer->Stop();
    delete gServer;
    gServer = nullptr;
  }
  void SetUp() override {
    if (gNoServer) GTEST_SKIP() << "Xvfb cannot be started (install xvfb: scripts/lib.sh does)";
    input::ResetInputState();
    gSeen = &seen;
    // The test looks at the server through a connection of its own, separate from the presenter's,
    // so it sees what any other X client would see.
    c = xcb_connect(gServer->Display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  }
  // Recording stops before the window is destroyed. Both checks are needed: a skipped test has
  // neither window nor connection, some tests destroy top themselves, and the last one has already
  // closed c.
  void TearDown() override {
    gSeen = nullptr;
    if (top && IsWindow(top)) DestroyWindow(top);
    if (c) xcb_disconnect(c);
  }

  // Places the window at screen (200, 150), the origin that SendButton subtracts and the tests add
  // to their points. The condition that never holds makes Pump run for its full 50 ms, so the
  // first paints are dispatched before the flush.
  HWND Show(DWORD style = WS_OVERLAPPEDWINDOW) {
    top = CreateWindowExW(0, u"ZwinPresented", u"Presented", style | WS_VISIBLE, 200, 150, 320, 240, nullptr, nullptr,
                          nullptr, nullptr);
    Pump([] { return false; }, 50);
    EXPECT_TRUE(FlushPresenter(5000));
    return top;
  }
  // Runs the thread's messages until the condition holds (false after the timeout).
  static bool Pump(const std::function<bool()>& done, int timeoutMs = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      // Tested only after the queue is empty, so the condition sees the full effect of the
      // messages handled so far. It comes before the deadline check and is thus tried at least
      // once.
      if (done()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      // Polls, because a condition may depend on the X server or another thread and come true
      // without any message reaching this queue.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Pixels of the X window that differ from the headless snapshot (-1: none to compare).
  int DifferingPixels(HWND hwnd) {
    WindowImage shot;
    if (!SnapshotWindow(hwnd, false, &shot)) return -1;
    auto* img = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, PresentedWindow(hwnd), 0, 0, static_cast<std::uint16_t>(shot.width),
                         static_cast<std::uint16_t>(shot.height), ~0u),
        nullptr);
    // The comparison relies on four bytes a pixel: 320 x 240 would have to give 307,200 bytes.
    // Another length means a layout that cannot be compared, reported as -1 and not as a
    // difference.
    if (!img || xcb_get_image_data_length(img) != shot.width * shot.height * 4) {
      std::free(img);
      return -1;
    }
    const auto* px = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(img));
    int differ = 0;
    // At depth 24 the top byte of an X pixel carries no colour, so it is masked off before the
    // comparison.
    for (int i = 0; i < shot.width * shot.height; ++i) differ += (px[i] & 0xFFFFFF) != shot.pixels[static_cast<std::size_t>(i)];
    std::free(img);
    return differ;
  }
  // Returns the first match, not the latest. The pointer goes into seen.messages and holds only
  // until another message is recorded.
  const MSG* Find(UINT m) const {
    for (auto& x : seen.messages)
      if (x.message == m) return &x;
    return nullptr;
  }
  xcb_atom_t Atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  }
  std::vector<xcb_window_t> RootChildren() {
    std::vector<xcb_window_t> out;
    auto* r = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!r) return out;
    xcb_window_t* w = xcb_query_tree_children(r);
    out.assign(w, w + xcb_query_tree_children_length(r));
    std::free(r);
    return out;
  }
  // Fits only the window made by Show, whose origin is subtracted for the window-relative point:
  // screen (300, 240) becomes (100, 90). The flush is needed because xcb keeps requests in a
  // buffer until then.
  void SendButton(xcb_window_t window, std::uint8_t type, POINT at) {
    xcb_button_press_event_t ev{};
    ev.response_type = type;
    ev.detail = 1;
    ev.root = root;
    ev.event = window;
    ev.root_x = static_cast<std::int16_t>(at.x);
    ev.root_y = static_cast<std::int16_t>(at.y);
    ev.event_x = static_cast<std::int16_t>(at.x - 200);
    ev.event_y = static_cast<std::int16_t>(at.y - 150);
    ev.same_screen = 1;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
  }
  void SendDelete(xcb_window_t window) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = Atom("WM_PROTOCOLS");
    ev.data.data32[0] = Atom("WM_DELETE_WINDOW");
    // With an empty event mask the server delivers the event to the client that created the
    // window, here the presenter.
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
  }

  Seen seen;
  HWND top = nullptr;
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
};

TEST_F(PresenterTest, TheXWindowShowsExactlyTheHeadlessSnapshot) {
  Show();
  ASSERT_TRUE(PresenterConnected());
  ASSERT_NE(PresentedWindow(top), 0u);
  EXPECT_EQ(DifferingPixels(top), 0);
  // The drawing is really there (not two blank images).
  WindowImage shot;
  ASSERT_TRUE(SnapshotWindow(top, false, &shot));
  // GetSysColor gives 0x00BBGGRR while the snapshot holds 0xRRGGBB, so red and blue change places:
  // 0xD77800 is expected as 0x0078D7.
  EXPECT_EQ(shot.At(50 + 4, 40 + 4 + 23), (GetSysColor(COLOR_HIGHLIGHT) & 0xFF) << 16 | (GetSysColor(COLOR_HIGHLIGHT) & 0xFF00) |
                                              ((GetSysColor(COLOR_HIGHLIGHT) >> 16) & 0xFF));
}

TEST_F(PresenterTest, ASentPressAndReleaseArriveAtTheirClientPoint) {
  Show();
  xcb_window_t id = PresentedWindow(top);
  ASSERT_NE(id, 0u);
  POINT at{200 + 100, 150 + 90};
  SendButton(id, XCB_BUTTON_PRESS, at);
  SendButton(id, XCB_BUTTON_RELEASE, at);
  // Both events travel over one connection in order, so once the release has been recorded the
  // press must be there too.
  ASSERT_TRUE(Pump([&] { return Find(WM_LBUTTONUP) != nullptr; }));
  const MSG* down = Find(WM_LBUTTONDOWN);
  ASSERT_NE(down, nullptr);
  POINT client = at;
  ScreenToClient(top, &client);
  EXPECT_EQ(GET_X_LPARAM(down->lParam), client.x);
  EXPECT_EQ(GET_Y_LPARAM(down->lParam), client.y);
  const MSG* up = Find(WM_LBUTTONUP);
  EXPECT_EQ(GET_X_LPARAM(up->lParam), client.x);
}

TEST_F(PresenterTest, AnExposedPartIsSentAgain) {
  Show();
  ASSERT_EQ(DifferingPixels(top), 0);
  // Another client's window covers ours, then goes: the server asks for the uncovered part.
  xcb_window_t cover = xcb_generate_id(c);
  // The values follow the order of the mask bits: background pixel first, then override-redirect.
  std::uint32_t values[] = {0x00FF00, 1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, root, 250, 200, 150, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
  xcb_map_window(c, cover);
  // A round trip: the reply proves that the server has handled the mapping, so the cover was
  // really up before it is destroyed.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_destroy_window(c, cover);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  // The expose event reaches the presenter on another connection at no fixed time, so flush and
  // comparison are repeated until the pixels agree.
  EXPECT_TRUE(Pump([&] { return FlushPresenter(1000) && DifferingPixels(top) == 0; }));
}

TEST_F(PresenterTest, AWheelStepIsOneNotchToTheFocus) {
  Show();
  ASSERT_EQ(GetFocus(), top);
  xcb_window_t id = PresentedWindow(top);
  xcb_button_press_event_t ev{};
  ev.response_type = XCB_BUTTON_PRESS;
  ev.detail = 5;  // towards the user
  ev.root = root;
  ev.event = id;
  ev.root_x = 300;
  ev.root_y = 250;
  ev.same_screen = 1;
  xcb_send_event(c, 0, id, XCB_EVENT_MASK_BUTTON_PRESS, reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
  ASSERT_TRUE(Pump([&] { return Find(WM_MOUSEWHEEL) != nullptr; }));
  // The high word is signed: a step of -120 is stored as 0xFF88, which only the cast to short
  // turns back into -120.
  EXPECT_EQ(static_cast<short>(HIWORD(Find(WM_MOUSEWHEEL)->wParam)), -WHEEL_DELTA);
}

TEST_F(PresenterTest, TheXFocusActivatesItsWindow) {
  Show();
  HWND second = CreateWindowExW(0, u"ZwinPresented", u"Second", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 150, 200, 100,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(FlushPresenter(5000));
  // Creating the second window may have activated it, so top is made active first; otherwise the
  // focus event would have nothing to change.
  SetActiveWindow(top);
  ASSERT_EQ(GetActiveWindow(), top);
  xcb_focus_in_event_t ev{};
  ev.response_type = XCB_FOCUS_IN;
  ev.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
  ev.event = PresentedWindow(second);
  ev.mode = XCB_NOTIFY_MODE_NORMAL;
  xcb_send_event(c, 0, ev.event, XCB_EVENT_MASK_FOCUS_CHANGE, reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
  EXPECT_TRUE(Pump([&] { return GetActiveWindow() == second; }));
  // TearDown destroys only top, so a further window is the test's own to remove.
  DestroyWindow(second);
}

TEST_F(PresenterTest, DeleteWindowIsSystemCloseAndInertWhileGreyed) {
  Show();
  xcb_window_t id = PresentedWindow(top);
  ASSERT_NE(id, 0u);
  EnableMenuItem(GetSystemMenu(top, FALSE), SC_CLOSE, MF_GRAYED);
  SendDelete(id);
  ASSERT_TRUE(Pump([&] { return Find(WM_SYSCOMMAND) != nullptr; }));
  // The system uses the low four bits of a WM_SYSCOMMAND wParam itself, so they are masked off
  // before comparing.
  EXPECT_EQ(Find(WM_SYSCOMMAND)->wParam & 0xFFF0, static_cast<WPARAM>(SC_CLOSE));
  EXPECT_TRUE(IsWindow(top));
  EnableMenuItem(GetSystemMenu(top, FALSE), SC_CLOSE, MF_ENABLED);
  SendDelete(id);
  // Waits for the window to go, not for a message, since Find would still return the WM_SYSCOMMAND
  // of the first attempt.
  EXPECT_TRUE(Pump([&] { return !IsWindow(top); }));
}

TEST_F(PresenterTest, AfterTheLastWindowTheServerHoldsNoneOfTheSession) {
  // Taken before Show, so the later counts are relative to whatever the root already holds.
  std::vector<xcb_window_t> before = RootChildren();
  Show();
  HWND second = CreateWindowExW(0, u"ZwinPresented", u"Second", WS_POPUP | WS_VISIBLE, 600, 150, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_TRUE(FlushPresenter(5000));
  xcb_window_t id = PresentedWindow(top), id2 = PresentedWindow(second);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id2, 0u);
  EXPECT_EQ(RootChildren().size(), before.size() + 2);
  DestroyWindow(second);
  ASSERT_TRUE(FlushPresenter(5000));
  EXPECT_TRUE(PresenterConnected());
  DestroyWindow(top);
  ASSERT_TRUE(Pump([] { return !PresenterConnected(); }));
  // A round trip of our own sees the server after the session's connection closed.
  xcb_flush(c);
  auto gone = [&] { return RootChildren().size() == before.size(); };
  EXPECT_TRUE(Pump(gone));
  // A null reply means the server no longer knows the id, which the count of root children alone
  // would not prove.
  auto* attrs = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
  EXPECT_EQ(attrs, nullptr);
  std::free(attrs);
}

TEST_F(PresenterTest, SetCursorPosWarpsThePointerAndAClipHeldByTheCaptureGrabsIt) {
  Show();
  SetCursorPos(333, 222);
  ASSERT_TRUE(FlushPresenter(5000));
  auto* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(pointer->root_x, 333);
  EXPECT_EQ(pointer->root_y, 222);
  std::free(pointer);
  // Probes whether another client holds the pointer by trying to grab it from the test's
  // connection. A successful grab is given back at once, or it would block the presenter's next
  // one; 255 stands for no reply and matches neither status expected below.
  auto grabByUs = [&] {
    auto* r = xcb_grab_pointer_reply(c, xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                                                         XCB_NONE, XCB_CURRENT_TIME),
                                     nullptr);
    std::uint8_t status = r ? r->status : 255;
    std::free(r);
    if (status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    // A round trip: the server has taken our grab back before the presenter asks for its own.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return status;
  };
  RECT clip{250, 200, 400, 300};
  ClipCursor(&clip);
  ASSERT_TRUE(FlushPresenter(5000));
  EXPECT_EQ(grabByUs(), XCB_GRAB_STATUS_SUCCESS);  // no capture: no grab
  SetCapture(top);
  ASSERT_TRUE(FlushPresenter(5000));
  EXPECT_EQ(grabByUs(), XCB_GRAB_STATUS_ALREADY_GRABBED);
  ReleaseCapture();
  ClipCursor(nullptr);
  ASSERT_TRUE(FlushPresenter(5000));
  EXPECT_EQ(grabByUs(), XCB_GRAB_STATUS_SUCCESS);
}

TEST_F(PresenterTest, AKeyPressIsTheVirtualKeyOfItsKeysym) {
  Show();
  xcb_window_t id = PresentedWindow(top);
  ASSERT_NE(id, 0u);
  SetFocus(top);
  // The keycode of "q" in the server's core mapping.
  const xcb_setup_t* setup = xcb_get_setup(c);
  auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  auto* map = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
  ASSERT_NE(map, nullptr);
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  std::uint8_t keycode = 0;
  // The table holds keysyms_per_keycode entries for each keycode, the unshifted one first. With a
  // minimum of 8 and 7 entries a key, i = 16 reads entry 112 and gives keycode 24. Zero can mean
  // "not found" because X keycodes start at 8.
  for (int i = 0; i < count && !keycode; ++i)
    if (syms[i * map->keysyms_per_keycode] == 'q') keycode = static_cast<std::uint8_t>(setup->min_keycode + i);
  std::free(map);
  ASSERT_NE(keycode, 0);
  xcb_key_press_event_t ev{};
  ev.response_type = XCB_KEY_PRESS;
  ev.detail = keycode;
  ev.root = root;
  ev.event = id;
  ev.same_screen = 1;
  xcb_send_event(c, 0, id, XCB_EVENT_MASK_KEY_PRESS, reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
  ASSERT_TRUE(Pump([&] { return Find(WM_KEYDOWN) != nullptr; }));
  EXPECT_EQ(Find(WM_KEYDOWN)->wParam, static_cast<WPARAM>('Q'));
  // Only a press was sent, so the key would otherwise still count as held down.
  input::ResetInputState();
}

TEST_F(PresenterTest, WindowsOfTwoThreadsAreShownAtOnceAndEachGetsItsClicks) {
  Show();
  std::atomic<HWND> other{nullptr};
  std::atomic<bool> clicked{false};
  // A window's messages go to the queue of the thread that created it, so this thread needs its
  // own loop. The handle and the click result cross between the threads as atomics.
  std::thread user([&] {
    HWND w = CreateWindowExW(0, u"ZwinPresented", u"Other thread", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 150, 320, 240,
                             nullptr, nullptr, nullptr, nullptr);
    other = w;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      if (msg.message == WM_LBUTTONUP && msg.hwnd == w) {
        clicked = true;
        DestroyWindow(w);
        PostQuitMessage(0);
      }
      DispatchMessageW(&msg);
    }
  });
  ASSERT_TRUE(Pump([&] { return other.load() != nullptr && PresentedWindow(other.load()) != 0; }));
  EXPECT_NE(PresentedWindow(top), 0u);
  xcb_window_t id = PresentedWindow(other.load());
  POINT at{700 + 100, 150 + 100};
  xcb_button_press_event_t ev{};
  ev.response_type = XCB_BUTTON_PRESS;
  ev.detail = 1;
  ev.root = root;
  ev.event = id;
  ev.root_x = static_cast<std::int16_t>(at.x);
  ev.root_y = static_cast<std::int16_t>(at.y);
  ev.same_screen = 1;
  xcb_send_event(c, 0, id, XCB_EVENT_MASK_BUTTON_PRESS, reinterpret_cast<const char*>(&ev));
  // The same structure can be changed and sent again, because xcb has already copied the press.
  ev.response_type = XCB_BUTTON_RELEASE;
  xcb_send_event(c, 0, id, XCB_EVENT_MASK_BUTTON_RELEASE, reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
  // After the join the other thread can no longer add to seen.messages, which is read next.
  user.join();
  EXPECT_TRUE(clicked);
  for (const MSG& m : seen.messages) EXPECT_NE(m.hwnd, top);  // nothing reached this thread's window
  EXPECT_TRUE(PresenterConnected());         // this thread's window is still shown
}

// Last: once its connection is lost, the process stays headless.
TEST_F(PresenterTest, ALostConnectionLeavesTheWindowsHeadlessAndWorking) {
  Show();
  ASSERT_TRUE(PresenterConnected());
  testing::internal::CaptureStderr();
  // The test's own connection is closed before the server stops, and the null keeps TearDown from
  // closing it twice.
  xcb_disconnect(c);
  c = nullptr;
  gServer->Stop();
  // Makes the window repaint while the server is gone, giving the presenter something to show on
  // the lost connection.
  InvalidateRect(top, nullptr, TRUE);
  ASSERT_TRUE(Pump([] { return !PresenterConnected(); }));
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("headless"), std::string::npos) << said;
  // Exactly one line may be printed, however many operations run into the lost connection during
  // the wait.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
  EXPECT_TRUE(IsWindow(top));
  // Posted directly to the queue, since X can no longer deliver input; it shows that messages
  // still reach the window procedure.
  PostMessageW(top, WM_LBUTTONDOWN, 0, 0);
  EXPECT_TRUE(Pump([&] { return Find(WM_LBUTTONDOWN) != nullptr; }));
  WindowImage shot;
  EXPECT_TRUE(SnapshotWindow(top, false, &shot));
}

}  // namespace
}  // namespace zkeltest
