// Tooltips: rectangle tools sharing an id, the delays on the layer clock, the text asked for in
// Unicode or ANSI with an 80-unit buffer, hiding, and wrapping at the maximum width.
#include <cstring>

#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

struct Asked {
  UINT code = 0;
  UINT_PTR id = 0;
  int count = 0;
};
Asked gAsked;
bool gAnsi = false;
std::u16string gText = u"ZkelControlDouble(context, Z_ACCEPTANCE, ...)";

LRESULT ToolOwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NOTIFYFORMAT) return gAnsi ? NFR_ANSI : NFR_UNICODE;
  if (message == WM_NOTIFY) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    gAsked.code = hdr->code;
    gAsked.id = hdr->idFrom;
    ++gAsked.count;
    if (hdr->code == TTN_NEEDTEXTW) {
      auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
      std::size_t n = std::min<std::size_t>(gText.size(), 79);
      std::copy_n(gText.data(), n, info->szText);
      info->szText[n] = 0;
    } else if (hdr->code == TTN_NEEDTEXTA) {
      auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
      std::string utf8 = Utf8FromUtf16(gText);
      std::size_t n = std::min<std::size_t>(utf8.size(), 79);
      std::memcpy(info->szText, utf8.data(), n);
      info->szText[n] = 0;
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class TooltipTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    WNDCLASSW wc;
    wc.lpfnWndProc = &ToolOwnerProc;
    wc.lpszClassName = u"ZwinToolOwner";
    RegisterClassW(&wc);
    owner_ = CreateWindowExW(0, u"ZwinToolOwner", u"Owner", WS_POPUP | WS_VISIBLE, 100, 100, 500, 300, nullptr,
                             nullptr, nullptr, nullptr);
    tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, u"", WS_POPUP, 0, 0, 0, 0, owner_, nullptr, nullptr, nullptr);
    ASSERT_NE(tip_, nullptr);
    // Forty rectangle tools with the same id, as a page's code texts have.
    for (int i = 0; i < 40; ++i) {
      TOOLINFOW ti;
      ti.hwnd = owner_;
      ti.uId = 1;
      ti.rect = {(i % 10) * 40, (i / 10) * 30, (i % 10) * 40 + 40, (i / 10) * 30 + 30};
      ti.lpszText = LPSTR_TEXTCALLBACKW;
      ASSERT_TRUE(SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    }
    gAsked = {};
    gAnsi = false;
  }
  void TearDown() override {
    DestroyWindow(owner_);  // the tip window goes with its owner
    UnregisterClassW(u"ZwinToolOwner", nullptr);
    WindowTest::TearDown();
  }
  void Relay(UINT message, POINT client) {
    MSG m;
    m.hwnd = owner_;
    m.message = message;
    m.lParam = PointToLParam(client);
    SendMessageW(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
  }
  void Wait(DWORD ms) {
    AdvanceClock(ms);
    PumpMessages();
  }
  HWND owner_ = nullptr, tip_ = nullptr;
};

TEST_F(TooltipTest, RestingOnAToolShowsItsAskedText) {
  EXPECT_EQ(SendMessageW(tip_, TTM_GETTOOLCOUNT, 0, 0), 40);
  Relay(WM_MOUSEMOVE, POINT{295, 75});  // the 18th rectangle
  Wait(400);
  EXPECT_FALSE(IsWindowVisible(tip_));
  Wait(100);
  EXPECT_TRUE(IsWindowVisible(tip_));
  EXPECT_EQ(gAsked.code, TTN_NEEDTEXTW);
  EXPECT_EQ(gAsked.id, 1u);
  EXPECT_EQ(GetWindowText(tip_), gText);
  RECT r;
  GetWindowRect(tip_, &r);
  EXPECT_EQ(r.top, 100 + 75 + 20);  // below the cursor
  // Moving within the same tool keeps it; another tool hides it and starts over.
  Relay(WM_MOUSEMOVE, POINT{296, 76});
  EXPECT_TRUE(IsWindowVisible(tip_));
  Relay(WM_MOUSEMOVE, POINT{5, 5});
  EXPECT_FALSE(IsWindowVisible(tip_));
  Wait(500);
  EXPECT_TRUE(IsWindowVisible(tip_));
  Relay(WM_LBUTTONDOWN, POINT{5, 5});  // a press hides it
  EXPECT_FALSE(IsWindowVisible(tip_));
  Relay(WM_MOUSEMOVE, POINT{450, 250});  // no tool there
  Wait(600);
  EXPECT_FALSE(IsWindowVisible(tip_));
  Relay(WM_MOUSEMOVE, POINT{15, 5});
  Wait(500);
  EXPECT_TRUE(IsWindowVisible(tip_));
  Wait(5000);  // the pop delay
  EXPECT_FALSE(IsWindowVisible(tip_));
}

// With the live clock (a person at a display) the tip appears by itself after the initial delay.
TEST_F(TooltipTest, WithTheLiveClockRestingOnAToolShowsItByItself) {
  UseLiveClock(true);
  Relay(WM_MOUSEMOVE, POINT{295, 75});
  EXPECT_TRUE(UiDriver::WaitUntil([&] {
    PumpMessages();
    return IsWindowVisible(tip_) != FALSE;
  }));
  UseLiveClock(false);
  EXPECT_EQ(GetWindowText(tip_), gText);
}

TEST_F(TooltipTest, AnsiWindowsAndLongTexts) {
  gAnsi = true;
  gText = std::u16string(50, u'\u00e9');  // fifty two-byte characters: the handler passes 39 whole ones
  Relay(WM_MOUSEMOVE, POINT{10, 10});
  Wait(500);
  EXPECT_EQ(gAsked.code, TTN_NEEDTEXTA);
  std::u16string shown = GetWindowText(tip_);
  EXPECT_EQ(shown.substr(0, 39), std::u16string(39, u'\u00e9'));
  // Unicode: the 80-unit buffer holds 79 units and the terminator.
  gAnsi = false;
  gText = std::u16string(100, u'w');
  Relay(WM_MOUSEMOVE, POINT{450, 250});
  Relay(WM_MOUSEMOVE, POINT{50, 10});
  Wait(500);
  EXPECT_EQ(GetWindowText(tip_).size(), 79u);
  // Wrapped at the maximum width.
  SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, 120);
  gText = u"The acceptance of the score for every model of the context";
  Relay(WM_MOUSEMOVE, POINT{450, 250});
  Relay(WM_MOUSEMOVE, POINT{90, 10});
  Wait(500);
  RECT r;
  GetWindowRect(tip_, &r);
  EXPECT_LE(r.right - r.left, 120 + 8);
  EXPECT_GT(r.bottom - r.top, 30);  // more than one line
  gText = u"ZkelControlDouble(context, Z_ACCEPTANCE, ...)";
}

}  // namespace
}  // namespace zkeltest

namespace zkeltest {
namespace {
using namespace zwin;

// A dialog whose controls show the API call they stand for, as the settings pages do.
class CTipDialog : public CDialog {
 public:
  CTipDialog() : CDialog(kTestDialog) {}
  UINT askedFor = 0;
  BOOL OnInitDialog() override {
    EnableToolTips(TRUE);
    return CDialog::OnInitDialog();
  }
  BOOL OnToolTipText(UINT, NMHDR* n, LRESULT*) {
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(n);
    askedFor = static_cast<UINT>(zwin::GetDlgCtrlID(reinterpret_cast<HWND>(n->idFrom)));
    std::u16string text = askedFor == static_cast<UINT>(kEditId) ? u"ZkelControlDouble(context, Z_SCALE, ...)" : u"";
    std::copy(text.begin(), text.end(), info->szText);
    info->szText[text.size()] = 0;
    return TRUE;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTipDialog, CDialog)
  ON_NOTIFY_EX_RANGE(TTN_NEEDTEXTW, 0, 0xFFFF, OnToolTipText)
END_MESSAGE_MAP()

TEST_F(WindowTest, EnabledToolTipsAskTheWindowForTheControlUnderTheMouse) {
  CTipDialog dlg;
  ASSERT_TRUE(dlg.Create(kTestDialog));
  dlg.ShowWindow(SW_SHOW);
  auto pump = [&] {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (CWnd::WalkPreTranslateTree(dlg.m_hWnd, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  };
  input::MouseMove(UiDriver::Centre(GetDlgItem(dlg.m_hWnd, kEditId)));
  pump();
  AdvanceClock(500);
  pump();
  EXPECT_EQ(dlg.askedFor, static_cast<UINT>(kEditId));
  HWND tip = WaitForVisibleWindow(u"ZkelControlDouble(context, Z_SCALE, ...)", 0);
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(GetClassName(tip), TOOLTIPS_CLASSW);
  input::MouseDown(input::Button::kLeft, UiDriver::Centre(GetDlgItem(dlg.m_hWnd, kEditId)));
  pump();
  EXPECT_FALSE(IsWindowVisible(tip));
  input::MouseUp(input::Button::kLeft, UiDriver::Centre(GetDlgItem(dlg.m_hWnd, kEditId)));
  pump();
  dlg.DestroyWindow();
}

}  // namespace
}  // namespace zkeltest
