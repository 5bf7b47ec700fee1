// Tab controls: tabs in code notify nothing; a click or TCM_SETCURFOCUS asks, then tells; a refusal
// keeps the tab; the display area and the tabs' rectangles.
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
