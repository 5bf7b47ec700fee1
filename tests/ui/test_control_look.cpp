// The classic look of the standard controls, checked on chosen pixels: a check box's mark, grey
// text of a disabled static, the thumb of a trackbar at its position, a pressed push button. A
// press and release on a push button clicks it.
#include "platform/ui/gdi.h"
#include "platform/ui/standard_controls.h"
#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

constexpr int kChecked = 1100, kUnchecked = 1101, kGreyText = 1102, kBlackText = 1103,
              kSlider = 1104, kPush = 1105;

const DialogTemplate* LookTemplate() {
  static DialogTemplate t{WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 0, 0, 200, 100, u"Look", u"MS Shell Dlg", 8, u"",
                          {{u"BUTTON", u"Checked", kChecked, 7, 7, 80, 10, WS_VISIBLE | BS_AUTOCHECKBOX, 0},
                           {u"BUTTON", u"Unchecked", kUnchecked, 7, 20, 80, 10, WS_VISIBLE | BS_AUTOCHECKBOX, 0},
                           {u"STATIC", u"Disabled text", kGreyText, 100, 7, 90, 10, WS_VISIBLE | WS_DISABLED, 0},
                           {u"STATIC", u"Enabled text", kBlackText, 100, 20, 90, 10, WS_VISIBLE, 0},
                           {u"msctls_trackbar32", u"", kSlider, 7, 40, 150, 15, WS_VISIBLE, 0},
                           {u"BUTTON", u"Push", kPush, 7, 70, 50, 14, WS_VISIBLE, 0}}};
  return &t;
}

class ControlLookTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    dlg_ = CreateDialogIndirectParamW(nullptr, LookTemplate(), nullptr, nullptr, 0);
    ASSERT_NE(dlg_, nullptr);
    CheckDlgButton(dlg_, kChecked, BST_CHECKED);
    SendDlgItemMessageW(dlg_, kSlider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendDlgItemMessageW(dlg_, kSlider, TBM_SETPOS, TRUE, 75);
    ShowWindow(dlg_, SW_SHOW);
    Paint();
  }
  void TearDown() override {
    DestroyWindow(dlg_);
    WindowTest::TearDown();
  }
  void Paint() {
    RedrawWindow(dlg_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    for (HWND c : ChildWindows(dlg_)) UpdateWindow(c);
  }
  WindowImage Shot(int id) {
    WindowImage img;
    EXPECT_TRUE(SnapshotWindow(GetDlgItem(dlg_, id), true, &img));
    return img;
  }
  static int Count(const WindowImage& img, std::uint32_t colour, RECT in) {
    int n = 0;
    for (int y = std::max<LONG>(in.top, 0); y < std::min<LONG>(in.bottom, img.height); ++y)
      for (int x = std::max<LONG>(in.left, 0); x < std::min<LONG>(in.right, img.width); ++x) n += img.At(x, y) == colour;
    return n;
  }
  // Pixels within a smoothing step (each channel within 0x30) of a colour.
  static int CountNear(const WindowImage& img, std::uint32_t colour, RECT in) {
    auto near = [colour](std::uint32_t p) {
      for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF)) > 0x30) return false;
      return true;
    };
    int n = 0;
    for (int y = std::max<LONG>(in.top, 0); y < std::min<LONG>(in.bottom, img.height); ++y)
      for (int x = std::max<LONG>(in.left, 0); x < std::min<LONG>(in.right, img.width); ++x) n += near(img.At(x, y) & 0xFFFFFF);
    return n;
  }
  static std::uint32_t Pixel(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
  HWND dlg_ = nullptr;
};

TEST_F(ControlLookTest, ChosenPixelsShowTheStates) {
  RECT box{2, 0, 12, 20};  // the inside of the 13 x 13 box
  std::uint32_t ink = Pixel(GetSysColor(COLOR_WINDOWTEXT));
  EXPECT_GT(Count(Shot(kChecked), ink, box), 10);  // the mark
  EXPECT_EQ(Count(Shot(kUnchecked), ink, box), 0);
  RECT all{0, 0, 1000, 1000};
  WindowImage grey = Shot(kGreyText), black = Shot(kBlackText);
  // Text is smoothed: its darkest pixels are its colour, give or take a little.
  std::uint32_t greyInk = Pixel(GetSysColor(COLOR_GRAYTEXT));
  EXPECT_GT(CountNear(grey, greyInk, all), 3);
  EXPECT_EQ(CountNear(grey, ink, all), 0);
  EXPECT_GT(CountNear(black, ink, all), 10);
  // The trackbar's thumb (raised: a 3D-light left edge) sits at 75 % of the channel.
  WindowImage slider = Shot(kSlider);
  RECT thumb;
  SendDlgItemMessageW(dlg_, kSlider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  int centre = (thumb.left + thumb.right) / 2;
  EXPECT_NEAR(centre, 8 + (slider.width - 16) * 75 / 100, 1);
  EXPECT_EQ(slider.At(thumb.left, thumb.top + 5), Pixel(GetSysColor(COLOR_3DLIGHT)));
  // A push button pressed loses its raised edge.
  HWND push = GetDlgItem(dlg_, kPush);
  std::uint32_t light = Pixel(GetSysColor(COLOR_3DLIGHT));
  WindowImage up = Shot(kPush);
  EXPECT_EQ(up.At(0, up.height / 2), light);
  SendMessageW(push, BM_SETSTATE, TRUE, 0);
  UpdateWindow(push);
  WindowImage down = Shot(kPush);
  EXPECT_NE(down.At(0, down.height / 2), light);
}

}  // namespace
}  // namespace zkeltest

namespace zkeltest {
namespace {
using namespace zwin;

class CClickParent : public CWnd {
 public:
  int clicks = 0;
  void OnPush() { ++clicks; }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CClickParent, CWnd)
  ON_BN_CLICKED(1105, OnPush)
END_MESSAGE_MAP()

TEST_F(WindowTest, APressAndReleaseOnAButtonClicksIt) {
  CClickParent parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"P", WS_OVERLAPPED | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr));
  CButton push;
  ASSERT_TRUE(push.Create(u"Push", WS_CHILD | WS_VISIBLE, RECT{10, 10, 90, 40}, &parent, 1105));
  POINT inside = UiDriver::Centre(push.m_hWnd), outside{inside.x + 150, inside.y};
  input::Click(input::Button::kLeft, inside);
  PumpMessages();
  EXPECT_EQ(parent.clicks, 1);
  // Released elsewhere: no click, and the capture goes.
  input::MouseMove(inside);
  input::MouseDown(input::Button::kLeft, inside);
  input::MouseMove(outside);
  input::MouseUp(input::Button::kLeft, outside);
  PumpMessages();
  EXPECT_EQ(parent.clicks, 1);
  EXPECT_EQ(GetCapture(), nullptr);
  // A button destroyed while pressed leaves no capture behind.
  input::MouseMove(inside);
  input::MouseDown(input::Button::kLeft, inside);
  PumpMessages();
  EXPECT_EQ(GetCapture(), push.m_hWnd);
  EXPECT_TRUE(push.GetState() & 0x4);  // pushed
  push.DestroyWindow();
  EXPECT_EQ(GetCapture(), nullptr);
  input::MouseUp(input::Button::kLeft, inside);
  PumpMessages();
  EXPECT_EQ(parent.clicks, 1);
  parent.DestroyWindow();
}

}  // namespace
}  // namespace zkeltest
