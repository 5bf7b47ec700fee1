// Tab controls: tabs in code notify nothing; a click or TCM_SETCURFOCUS asks, then tells; a refusal
// keeps the tab; the display area and the tabs' rectangles. Status bars at the bottom with their
// size grip.
#include <string>
#include <vector>

#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

class CTabParent : public CWnd {
 public:
  std::vector<std::string> got;
  bool refuse = false;
  void OnChanging(NMHDR*, LRESULT* result) {
    got.push_back("changing");
    *result = refuse ? 1 : 0;
  }
  void OnChange(NMHDR*, LRESULT*) { got.push_back("change"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTabParent, CWnd)
  ON_NOTIFY(TCN_SELCHANGING, 1013, OnChanging)
  ON_NOTIFY(TCN_SELCHANGE, 1013, OnChange)
END_MESSAGE_MAP()

void Pump() { PumpMessages(); }

using TabControlTest = WindowTest;

TEST_F(TabControlTest, ChangesAskThenTell) {
  CTabParent parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"P", WS_OVERLAPPED | WS_VISIBLE, 50, 50, 500, 300, nullptr, nullptr));
  CTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE, RECT{10, 10, 410, 210}, &parent, 1013));
  EXPECT_EQ(tabs.InsertItem(0, u"Model Controls"), 0);
  EXPECT_EQ(tabs.InsertItem(1, u"Advanced"), 1);
  EXPECT_EQ(tabs.InsertItem(2, u"Masking"), 2);
  EXPECT_EQ(tabs.GetCurSel(), 0);
  EXPECT_EQ(tabs.SetCurSel(1), 0);  // answers the previous tab, notifies nothing
  EXPECT_TRUE(parent.got.empty());
  RECT third;
  ASSERT_TRUE(tabs.GetItemRect(2, &third));
  POINT at{(third.left + third.right) / 2, (third.top + third.bottom) / 2};
  tabs.ClientToScreen(&at);
  input::Click(input::Button::kLeft, at);
  Pump();
  EXPECT_EQ(parent.got, (std::vector<std::string>{"changing", "change"}));
  EXPECT_EQ(tabs.GetCurSel(), 2);
  parent.got.clear();
  parent.refuse = true;
  tabs.SetCurFocus(0);
  EXPECT_EQ(parent.got, (std::vector<std::string>{"changing"}));
  EXPECT_EQ(tabs.GetCurSel(), 2);
  parent.refuse = false;
  tabs.SetCurFocus(0);
  EXPECT_EQ(tabs.GetCurSel(), 0);
  // The display area and back.
  RECT area{0, 0, 400, 200};
  tabs.AdjustRect(FALSE, &area);
  EXPECT_EQ(area.left, 4);
  EXPECT_GT(area.top, third.bottom);
  tabs.AdjustRect(TRUE, &area);
  EXPECT_EQ(area.top, 0);
  EXPECT_EQ(area.right, 400);
  // Fixed widths; deleting tabs keeps the current one in step.
  tabs.ModifyStyle(0, TCS_FIXEDWIDTH);
  tabs.SendMessage(TCM_SETITEMSIZE, 0, MAKELPARAM(80, 0));
  RECT second;
  tabs.GetItemRect(1, &second);
  EXPECT_EQ(second.right - second.left, 80);
  tabs.SetCurSel(2);
  EXPECT_TRUE(tabs.DeleteItem(0));
  EXPECT_EQ(tabs.GetCurSel(), 1);
  EXPECT_TRUE(tabs.DeleteItem(1));
  EXPECT_EQ(tabs.GetCurSel(), -1);
  EXPECT_FALSE(tabs.DeleteItem(5));
  EXPECT_EQ(tabs.SetCurSel(7), -1);
  parent.DestroyWindow();
}

}  // namespace
}  // namespace zkeltest

namespace zkeltest {
namespace {
using namespace zwin;

WPARAM gSizingEdge = 0;
HWND gStatus = nullptr;
LRESULT StatusParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SIZING) gSizingEdge = wParam;
  if (message == WM_SIZE && gStatus) SendMessageW(gStatus, WM_SIZE, wParam, lParam);  // as frames forward it
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(TabControlTest, AStatusBarKeepsToTheBottomAndItsGripSizesTheWindow) {
  WNDCLASSW wc;
  wc.lpfnWndProc = &StatusParentProc;
  wc.lpszClassName = u"ZwinStatusParent";
  RegisterClassW(&wc);
  HWND top = CreateWindowExW(0, u"ZwinStatusParent", u"Results", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300,
                             nullptr, nullptr, nullptr, nullptr);
  gStatus = CreateWindowExW(0, STATUSCLASSNAMEW, u"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, top,
                            HandleFromValue<HMENU>(1), nullptr, nullptr);
  ASSERT_NE(gStatus, nullptr);
  auto bottomGap = [&] {
    RECT c, s;
    GetClientRect(top, &c);
    GetWindowRect(gStatus, &s);
    POINT p{s.left, s.bottom};
    ScreenToClient(top, &p);
    return c.bottom - p.y;
  };
  EXPECT_EQ(bottomGap(), 0);
  int parts[] = {100, -1};
  EXPECT_TRUE(SendMessageW(gStatus, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts)));
  EXPECT_TRUE(SendMessageW(gStatus, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(u"12 results")));
  char16_t text[32];
  EXPECT_EQ(SendMessageW(gStatus, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(text)), 10);
  EXPECT_EQ(std::u16string(text), u"12 results");
  // The grip: a press in the bar's bottom-right corner and a drag size the window by that corner.
  RECT before, s;
  GetWindowRect(top, &before);
  GetWindowRect(gStatus, &s);
  POINT grip{s.right - 4, s.bottom - 4};
  input::MouseMove(grip);
  input::MouseDown(input::Button::kLeft, grip);
  // (Inwards: input scripted ahead of the loop goes to the window under the cursor.)
  input::MouseMove(POINT{grip.x - 30, grip.y - 20});
  input::MouseUp(input::Button::kLeft, POINT{grip.x - 30, grip.y - 20});
  PumpMessages();
  RECT after;
  GetWindowRect(top, &after);
  EXPECT_EQ(gSizingEdge, static_cast<WPARAM>(WMSZ_BOTTOMRIGHT));
  EXPECT_EQ(after.right - before.right, -30);
  EXPECT_EQ(after.bottom - before.bottom, -20);
  EXPECT_EQ(bottomGap(), 0);  // placed again at the new bottom
  DestroyWindow(top);
  gStatus = nullptr;
  UnregisterClassW(u"ZwinStatusParent", nullptr);
}

}  // namespace
}  // namespace zkeltest
