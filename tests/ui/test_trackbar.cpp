// Trackbars: signed ranges, positions set in code without notifications, and the order of the
// codes of a drag, a channel press and keys, ending with the released-capture notification.
#include <string>
#include <vector>

#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

// Keeps "code:position" of the scroll messages and "released" for NM_RELEASEDCAPTURE, in order.
class CSliderParent : public CWnd {
 public:
  std::vector<std::string> got;
  void OnHScroll(UINT code, UINT pos, CWnd*) {
    got.push_back(std::to_string(code) + (code == TB_THUMBTRACK || code == TB_THUMBPOSITION ? ":" + std::to_string(static_cast<int>(static_cast<short>(pos))) : ""));
  }
  void OnReleased(NMHDR*, LRESULT*) { got.push_back("released"); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CSliderParent, CWnd)
  ON_WM_HSCROLL()
  ON_NOTIFY(NM_RELEASEDCAPTURE, 1036, OnReleased)
END_MESSAGE_MAP()

void Pump() { PumpMessages(); }

class TrackbarTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(parent_.CreateEx(0, nullptr, u"P", WS_OVERLAPPED | WS_VISIBLE, 100, 100, 400, 200, nullptr, nullptr));
    ASSERT_TRUE(slider_.Create(TRACKBAR_CLASSW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, RECT{10, 10, 226, 40}, &parent_, 1036));
  }
  void TearDown() override {
    parent_.DestroyWindow();
    WindowTest::TearDown();
  }
  POINT OnSlider(int x) {
    POINT p{x, 15};
    slider_.ClientToScreen(&p);
    return p;
  }
  CSliderParent parent_;
  CSliderCtrl slider_;
};

TEST_F(TrackbarTest, RangesAndPositionsSetInCode) {
  slider_.SetRange(0, 1000);
  slider_.SetPos(345);
  EXPECT_EQ(slider_.GetPos(), 345);
  EXPECT_EQ(slider_.GetPageSize(), 200);  // a fifth of the range
  slider_.SetPos(5000);
  EXPECT_EQ(slider_.GetPos(), 1000);
  slider_.SetRange(-127, 127);  // signed halves
  int lo = 0, hi = 0;
  slider_.GetRange(lo, hi);
  EXPECT_EQ(lo, -127);
  EXPECT_EQ(hi, 127);
  EXPECT_EQ(slider_.GetPos(), 127);
  slider_.SetPos(-300);
  EXPECT_EQ(slider_.GetPos(), -127);
  EXPECT_TRUE(parent_.got.empty());
}

TEST_F(TrackbarTest, ADragReportsTrackingThenItsEnd) {
  slider_.SetRange(0, 200);  // 200 pixels of channel: a pixel a step
  slider_.SetPos(0);
  RECT thumb;
  slider_.GetThumbRect(&thumb);
  int grab = (thumb.left + thumb.right) / 2;
  input::MouseMove(OnSlider(grab));
  input::MouseDown(input::Button::kLeft, OnSlider(grab));
  input::MouseMove(OnSlider(grab + 30));
  input::MouseMove(OnSlider(grab + 50));
  input::MouseUp(input::Button::kLeft, OnSlider(grab + 50));
  Pump();
  EXPECT_EQ(parent_.got, (std::vector<std::string>{"5:30", "5:50", "4:50", "8", "released"}));
  EXPECT_EQ(slider_.GetPos(), 50);
  EXPECT_EQ(GetCapture(), nullptr);
  // A press on the channel right of the thumb pages; keys step; each ends its movement.
  parent_.got.clear();
  input::Click(input::Button::kLeft, OnSlider(190));
  Pump();
  EXPECT_EQ(parent_.got, (std::vector<std::string>{"3", "8", "released"}));
  EXPECT_EQ(slider_.GetPos(), 90);
  parent_.got.clear();
  input::Key(VK_LEFT);
  input::Key(VK_END);
  Pump();
  EXPECT_EQ(parent_.got, (std::vector<std::string>{"0", "8", "7", "8"}));
  EXPECT_EQ(slider_.GetPos(), 200);
}

}  // namespace
}  // namespace zkeltest
