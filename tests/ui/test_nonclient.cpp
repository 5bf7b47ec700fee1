// The layer's non-client look: caption, close box (greyed with SC_CLOSE), frame, scroll-bar areas
// and grip, with hit-test codes that let the mouse move, size and close a window.
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/nonclient.h"
#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

// Gives each test a fresh 300 x 200 frame at screen position (100, 100) that relies on
// DefWindowProcW alone, so what is tested is the default handling. Two coordinate systems meet
// here: snapshots, CloseBoxRect and MenuBarRect count from the window's corner, while simulated
// input and hit-test messages use screen points, hence the many additions of 100.
class NonClientTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    top = CreateWindowExW(0, u"ZwinTestFrame", u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                          nullptr, nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    Pump();
  }
  void TearDown() override {
    // A test may have closed the frame through its close box already.
    if (IsWindow(top)) DestroyWindow(top);
    WindowTest::TearDown();
  }
  static void SetUpTestSuite() {
    WNDCLASSW wc;
    wc.lpfnWndProc = &DefWindowProcW;
    // A class brush may be a system colour index plus one in place of a real brush handle.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
    wc.lpszClassName = u"ZwinTestFrame";
    RegisterClassW(&wc);
  }
  static void Pump() {
    MSG msg;
    // Empties the queue without waiting, so it returns as soon as nothing is pending.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  WindowImage Shot() {
    WindowImage img;
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function returning
    // an image does not allow.
    EXPECT_TRUE(SnapshotWindow(top, false, &img));
    return img;
  }
  // Takes window coordinates and holds only while the frame is at its starting place: Hit(299,
  // 199) asks about screen point (399, 299).
  LRESULT Hit(int x, int y) { return SendMessageW(top, WM_NCHITTEST, 0, PointToLParam(POINT{100 + x, 100 + y})); }
  HWND top = nullptr;
};

// A COLORREF keeps red in its lowest byte, the snapshot's pixels keep it in the highest of three:
// RGB(255, 0, 0) is 0x0000FF and becomes 0xFF0000.
std::uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

TEST_F(NonClientTest, CaptionFrameAndCloseBoxArePaintedInTheActiveLook) {
  // The caption colour checked below is that of an active window, so activation is a precondition.
  ASSERT_EQ(GetActiveWindow(), top);
  WindowImage img = Shot();
  ASSERT_EQ(img.width, 300);
  int frame = GetSystemMetrics(SM_CXFRAME);
  EXPECT_EQ(img.At(150, frame + 2), Rgb(GetSysColor(COLOR_ACTIVECAPTION)));
  EXPECT_EQ(img.At(frame - 1, 100), Rgb(GetSysColor(COLOR_3DFACE)));  // the sizing border
  RECT close = CloseBoxRect(top);
  ASSERT_FALSE(close.right <= close.left);
  EXPECT_EQ(close.right, 300 - frame - 2);
  // The close box is a raised button with a dark glyph.
  int glyph = 0;
  for (LONG y = close.top; y < close.bottom; ++y)
    for (LONG x = close.left; x < close.right; ++x) glyph += img.At(x, y) == Rgb(GetSysColor(COLOR_BTNTEXT));
  EXPECT_GT(glyph, 8);
  // Some caption text pixels differ from the caption colour.
  int text = 0;
  for (int x = frame + 5; x < frame + 40; ++x)
    for (int y = frame; y < frame + GetSystemMetrics(SM_CYCAPTION); ++y)
      text += img.At(x, y) != Rgb(GetSysColor(COLOR_ACTIVECAPTION));
  EXPECT_GT(text, 10);
}

TEST_F(NonClientTest, GreyingSystemCloseGreysTheBoxAndMakesItInert) {
  // The box's place is read before greying, and the same rectangle serves for the pixel count and
  // both clicks.
  RECT close = CloseBoxRect(top);
  EnableMenuItem(GetSystemMenu(top, FALSE), SC_CLOSE, MF_GRAYED);
  Pump();
  WindowImage img = Shot();
  int dark = 0, grey = 0;
  for (LONG y = close.top; y < close.bottom; ++y)
    for (LONG x = close.left; x < close.right; ++x) {
      // Comparisons add 0 or 1. No pixel of the normal glyph colour may remain; the shadow colour
      // takes its place.
      dark += img.At(x, y) == Rgb(GetSysColor(COLOR_BTNTEXT));
      grey += img.At(x, y) == Rgb(GetSysColor(COLOR_3DSHADOW));
    }
  EXPECT_EQ(dark, 0);
  EXPECT_GT(grey, 8);
  POINT centre{100 + (close.left + close.right) / 2, 100 + (close.top + close.bottom) / 2};
  input::Click(input::Button::kLeft, centre);
  Pump();
  EXPECT_TRUE(IsWindow(top));
  EnableMenuItem(GetSystemMenu(top, FALSE), SC_CLOSE, MF_ENABLED);
  // The same point as the click that did nothing, so the menu item's state alone makes the
  // difference.
  input::Click(input::Button::kLeft, centre);
  Pump();
  EXPECT_FALSE(IsWindow(top));
}

TEST_F(NonClientTest, HitCodesMatchThePaintedAreas) {
  RECT close = CloseBoxRect(top);
  EXPECT_EQ(Hit((close.left + close.right) / 2, (close.top + close.bottom) / 2), HTCLOSE);
  EXPECT_EQ(Hit(100, 10), HTCAPTION);
  // Right and bottom edges are exclusive, so (299, 199) is the last pixel inside the window.
  EXPECT_EQ(Hit(299, 199), HTBOTTOMRIGHT);
  EXPECT_EQ(Hit(0, 100), HTLEFT);
  EXPECT_EQ(Hit(150, 100), HTCLIENT);
}

TEST_F(NonClientTest, DraggingTheCaptionMovesAndDraggingTheBorderSizes) {
  // This point is (100, 10) in the window, on the caption. The drag by (30, 40) shifts all four
  // edges: 100, 100, 400, 300 become 130, 140, 430, 340.
  input::MouseDown(input::Button::kLeft, POINT{200, 110});
  input::MouseMove(POINT{230, 150});
  input::MouseUp(input::Button::kLeft, POINT{230, 150});
  Pump();
  RECT r;
  GetWindowRect(top, &r);
  EXPECT_EQ(r, (RECT{130, 140, 430, 340}));
  // (The moves stay over the window: without a capture yet, input outside it reaches nobody.)
  input::MouseDown(input::Button::kLeft, POINT{429, 339});
  // The press was on the last pixel of the moved window, its bottom right corner. Going back by 20
  // each way takes right from 430 to 410 and bottom from 340 to 320; left and top stay.
  input::MouseMove(POINT{409, 319});
  input::MouseUp(input::Button::kLeft, POINT{409, 319});
  Pump();
  GetWindowRect(top, &r);
  EXPECT_EQ(r, (RECT{130, 140, 410, 320}));
}

TEST_F(NonClientTest, BothBarsShowTheGripInTheirCorner) {
  HWND child = CreateWindowExW(WS_EX_CLIENTEDGE, u"ZwinTestFrame", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_THICKFRAME,
                               10, 10, 150, 120, top, nullptr, nullptr, nullptr);
  Pump();
  WindowImage img;
  ASSERT_TRUE(SnapshotWindow(child, false, &img));
  // The insets include the scroll bars besides the frame and the client edge, so the corner box
  // starts at the child's size less the right and bottom insets and is one bar's width square.
  RECT in = NonClientInsets(WS_THICKFRAME | WS_VSCROLL | WS_HSCROLL, WS_EX_CLIENTEDGE);
  int sb = GetSystemMetrics(SM_CXVSCROLL);
  // The corner box: face colour with the grip's highlight and shadow diagonals.
  int hil = 0, shadow = 0;
  for (int y = 120 - in.bottom; y < 120 - in.bottom + sb; ++y)
    for (int x = 150 - in.right; x < 150 - in.right + sb; ++x) {
      hil += img.At(x, y) == Rgb(GetSysColor(COLOR_3DHILIGHT));
      shadow += img.At(x, y) == Rgb(GetSysColor(COLOR_3DSHADOW));
    }
  EXPECT_GT(hil, 3);
  EXPECT_GT(shadow, 3);
  // The client edge's outer ring: shadow on top.
  int f = GetSystemMetrics(SM_CXFRAME);
  // Row f is the first one inside the sizing frame, where the client edge begins.
  EXPECT_EQ(img.At(75, f), Rgb(GetSysColor(COLOR_3DSHADOW)));
  DestroyWindow(child);
}

TEST_F(NonClientTest, TheMenuBarIsPaintedInItsRowBelowTheCaptionAndAboveTheEdge) {
  HMENU menu = CreateMenu();
  AppendMenuW(menu, MF_STRING, 1, u"File");
  // Placed at the same origin as the fixture's frame, so 100 again converts between window and
  // screen. The menu handle of a window that is no child becomes its menu bar and is destroyed
  // along with it.
  HWND framed = CreateWindowExW(WS_EX_CLIENTEDGE, u"ZwinTestFrame", u"Menu", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                300, 200, nullptr, menu, nullptr, nullptr);
  ASSERT_NE(framed, nullptr);
  Pump();
  int f = GetSystemMetrics(SM_CXFRAME), edge = GetSystemMetrics(SM_CXEDGE);
  RECT bar = MenuBarRect(framed);
  EXPECT_EQ(bar, (RECT{f, f + GetSystemMetrics(SM_CYCAPTION), 300 - f, f + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU)}));
  POINT origin{0, 0};
  ClientToScreen(framed, &origin);
  EXPECT_EQ(origin.y - 100, bar.bottom + edge);  // the client edge lies between the bar and the client area
  auto hit = [&](int x, int y) { return SendMessageW(framed, WM_NCHITTEST, 0, PointToLParam(POINT{100 + x, 100 + y})); };
  EXPECT_EQ(hit(bar.left + 2, bar.top), HTMENU);
  // The bar's last row is bottom - 1; the row at bottom already belongs to the client edge, as the
  // next check shows.
  EXPECT_EQ(hit(bar.right - 2, bar.bottom - 1), HTMENU);
  EXPECT_NE(hit(150, bar.bottom), HTMENU);
  EXPECT_EQ(hit(150, bar.top - 1), HTCAPTION);
  WindowImage img;
  ASSERT_TRUE(SnapshotWindow(framed, false, &img));
  // Sampled near the right end, clear of the item's text at the left.
  EXPECT_EQ(img.At(bar.right - 3, bar.top + 2), Rgb(GetSysColor(COLOR_MENU)));
  EXPECT_EQ(img.At(150, bar.bottom), Rgb(GetSysColor(COLOR_3DSHADOW)));  // the edge's outer ring under the bar
  RECT file;
  // The item is named by position 0 and its rectangle is in screen coordinates, so the loops take
  // off the window's origin to reach image pixels.
  ASSERT_TRUE(GetMenuItemRect(framed, menu, 0, &file));
  int text = 0;
  for (int y = file.top - 100; y < file.bottom - 100; ++y)
    for (int x = file.left - 100; x < file.right - 100; ++x) text += img.At(x, y) != Rgb(GetSysColor(COLOR_MENU));
  EXPECT_GT(text, 10);  // "File"
  DestroyWindow(framed);
}

}  // namespace
}  // namespace zkeltest
