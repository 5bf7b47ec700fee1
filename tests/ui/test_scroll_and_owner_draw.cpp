// Scroll bars (the rules of range, page and position; a window's own bars appearing and going;
// user input that only reports), form views that scroll, dialog fonts, and owner-drawn controls
// whose WM_DRAWITEM the control handles itself.
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/nonclient.h"
#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

void Pump() { PumpMessages(); }

// A parent that records the scroll messages it gets.
class CScrollParent : public CWnd {
 public:
  struct Got {
    UINT message;
    UINT code;
    UINT pos;
    HWND bar;
  };
  std::vector<Got> got;
  void OnHScroll(UINT code, UINT pos, CWnd* bar) { got.push_back({WM_HSCROLL, code, pos, bar ? bar->m_hWnd : nullptr}); }
  void OnVScroll(UINT code, UINT pos, CWnd* bar) { got.push_back({WM_VSCROLL, code, pos, bar ? bar->m_hWnd : nullptr}); }
  std::vector<UINT> Codes() const {
    std::vector<UINT> c;
    for (auto& g : got) c.push_back(g.code);
    return c;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CScrollParent, CWnd)
  ON_WM_HSCROLL()
  ON_WM_VSCROLL()
END_MESSAGE_MAP()

class ScrollBarTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(parent_.CreateEx(0, nullptr, u"P", WS_OVERLAPPED | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr));
    bar_ = CreateWindowExW(0, WC_SCROLLBARW, u"", WS_CHILD | WS_VISIBLE | SBS_HORZ, 10, 10, 200, 17, parent_.m_hWnd,
                           HandleFromValue<HMENU>(1128), nullptr, nullptr);
    ASSERT_NE(bar_, nullptr);
  }
  void TearDown() override {
    parent_.DestroyWindow();
    WindowTest::TearDown();
  }
  void SetBar(int min, int max, UINT page, int pos) {
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    si.nMin = min;
    si.nMax = max;
    si.nPage = page;
    si.nPos = pos;
    SetScrollInfo(bar_, SB_CTL, &si, TRUE);
  }
  POINT At(int x) {  // a point on the bar, x pixels from its left end
    POINT p{x, 8};
    ClientToScreen(bar_, &p);
    return p;
  }
  CScrollParent parent_;
  HWND bar_ = nullptr;
};

TEST_F(ScrollBarTest, RangePageAndPositionFollowTheRules) {
  struct Case {
    const char* name;
    int min, max;
    UINT page;
    int pos;
    int expectPos, expectLimit;
    UINT expectPage;
  } cases[] = {
      {"range 0..10, page 4", 0, 10, 4, 3, 3, 7, 4},
      {"position past the limit", 0, 10, 4, 20, 7, 7, 4},
      {"position before the start", 5, 10, 0, -3, 5, 10, 0},
      {"page larger than the range", 0, 10, 50, 5, 0, 0, 11},
      {"reversed range", 8, 2, 0, 4, 8, 8, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetBar(c.min, c.max, c.page, c.pos);
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(bar_, SB_CTL, &si));
    EXPECT_EQ(si.nPos, c.expectPos);
    EXPECT_EQ(si.nPage, c.expectPage);
    EXPECT_EQ(GetScrollLimit(bar_, SB_CTL), c.expectLimit);
  }
  SetBar(0, 10, 4, 2);
  EXPECT_EQ(SetScrollPos(bar_, SB_CTL, 6, TRUE), 2);  // answers the previous position
  EXPECT_EQ(GetScrollPos(bar_, SB_CTL), 6);
  int lo = -1, hi = -1;
  EXPECT_TRUE(GetScrollRange(bar_, SB_CTL, &lo, &hi));
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 10);
  EXPECT_EQ(GetScrollPos(HandleFromValue<HWND>(0x7777770), SB_CTL), 0);
}

TEST_F(ScrollBarTest, UserInputReportsAndMovesNothing) {
  SetBar(0, 10, 4, 0);
  // The thumb is 4/11 of the 166-pixel track, at its left end: a press right of it pages down.
  input::Click(input::Button::kLeft, At(150));
  Pump();
  EXPECT_EQ(parent_.Codes(), (std::vector<UINT>{SB_PAGEDOWN, SB_ENDSCROLL}));
  ASSERT_FALSE(parent_.got.empty());
  EXPECT_EQ(parent_.got[0].message, static_cast<UINT>(WM_HSCROLL));
  EXPECT_EQ(parent_.got[0].bar, bar_);
  EXPECT_EQ(GetScrollPos(bar_, SB_CTL), 0);
  parent_.got.clear();
  input::Click(input::Button::kLeft, At(5));
  input::Click(input::Button::kLeft, At(195));
  Pump();
  EXPECT_EQ(parent_.Codes(), (std::vector<UINT>{SB_LINEUP, SB_ENDSCROLL, SB_LINEDOWN, SB_ENDSCROLL}));
  parent_.got.clear();
  // A drag of the thumb: tracking codes with positions, then the final position and the end.
  input::MouseMove(At(30));
  input::MouseDown(input::Button::kLeft, At(30));
  input::MouseMove(At(70));
  input::MouseMove(At(200));
  input::MouseUp(input::Button::kLeft, At(200));
  Pump();
  std::vector<UINT> codes = parent_.Codes();
  ASSERT_GE(codes.size(), 3u);
  EXPECT_EQ(codes.front(), SB_THUMBTRACK);
  EXPECT_EQ(codes[codes.size() - 2], SB_THUMBPOSITION);
  EXPECT_EQ(codes.back(), SB_ENDSCROLL);
  EXPECT_EQ(parent_.got[codes.size() - 2].pos, 7u);  // dragged to the end: the limit
  EXPECT_EQ(GetScrollPos(bar_, SB_CTL), 0);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ScrollBarTest, WindowsOwnBarsComeAndGoWithTheRange) {
  HWND w = parent_.m_hWnd;
  RECT before;
  GetClientRect(w, &before);
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE;
  si.nMax = 999;
  si.nPage = 100;
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  EXPECT_TRUE(parent_.GetStyle() & WS_VSCROLL);
  RECT with;
  GetClientRect(w, &with);
  EXPECT_EQ(with.right, before.right - GetSystemMetrics(SM_CXVSCROLL));
  RECT wr;
  GetWindowRect(w, &wr);
  EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, PointToLParam(POINT{wr.right - 5, wr.top + 100})), HTVSCROLL);
  si.nPage = 1000;  // everything fits: the bar goes
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  EXPECT_FALSE(parent_.GetStyle() & WS_VSCROLL);
  si.fMask |= SIF_DISABLENOSCROLL;  // ... unless it is to stay, disabled
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  EXPECT_TRUE(parent_.GetStyle() & WS_VSCROLL);
  // A press on the window's own bar reports to the window itself, without a control.
  si.fMask = SIF_RANGE | SIF_PAGE;
  si.nPage = 100;
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  input::Click(input::Button::kLeft, POINT{wr.right - 5, wr.bottom - 30});
  Pump();
  EXPECT_EQ(parent_.Codes(), (std::vector<UINT>{SB_PAGEDOWN, SB_ENDSCROLL}));
  ASSERT_FALSE(parent_.got.empty());
  EXPECT_EQ(parent_.got[0].message, static_cast<UINT>(WM_VSCROLL));
  EXPECT_EQ(parent_.got[0].bar, nullptr);
}

TEST_F(ScrollBarTest, AWindowsOwnBarIsDrawnAndTrackedFromTheStateItAnswers) {
  HWND w = parent_.m_hWnd;
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  si.nMax = 999;
  si.nPage = 100;
  si.nPos = 450;
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  Pump();
  SCROLLINFO answered;
  ASSERT_TRUE(SendMessageW(w, ZWM_GETBARSTATE, SB_VERT, reinterpret_cast<LPARAM>(&answered)));
  EXPECT_EQ(answered.nMax, 999);
  EXPECT_EQ(answered.nPage, 100u);
  EXPECT_EQ(answered.nPos, 450);
  // The bar beside the client area (window coordinates): the thumb sits in the middle of the track.
  RECT client, wr;
  GetClientRect(w, &client);
  GetWindowRect(w, &wr);
  POINT o{0, 0};
  ClientToScreen(w, &o);
  int x = o.x - wr.left + client.right + GetSystemMetrics(SM_CXVSCROLL) / 2;
  int top = o.y - wr.top, mid = top + client.bottom / 2;
  WindowImage img;
  ASSERT_TRUE(SnapshotWindow(w, false, &img));
  auto rgb = [](int c) { return (GetRValue(GetSysColor(c)) << 16) | (GetGValue(GetSysColor(c)) << 8) | GetBValue(GetSysColor(c)); };
  EXPECT_EQ(img.At(x, mid), rgb(COLOR_3DFACE));
  EXPECT_EQ(img.At(x, top + GetSystemMetrics(SM_CYVSCROLL) + 3), rgb(COLOR_3DLIGHT));
  // Dragging that thumb tracks the same state.
  POINT grab{wr.left + x, wr.top + mid};
  input::MouseDown(input::Button::kLeft, grab);
  input::MouseMove(POINT{grab.x, grab.y + 40});
  input::MouseUp(input::Button::kLeft, POINT{grab.x, grab.y + 40});
  Pump();
  ASSERT_EQ(parent_.got.size(), 3u);
  EXPECT_EQ(parent_.Codes(), (std::vector<UINT>{SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL}));
  EXPECT_GT(parent_.got[0].pos, 450u);
  EXPECT_EQ(parent_.got[1].pos, parent_.got[0].pos);
  // A new position shows at once (the frame is repainted), without waiting for a WM_PAINT.
  si.fMask = SIF_POS;
  si.nPos = 0;
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  ASSERT_TRUE(SnapshotWindow(w, false, &img));
  EXPECT_EQ(img.At(x, mid), rgb(COLOR_3DLIGHT));
  EXPECT_EQ(img.At(x, top + GetSystemMetrics(SM_CYVSCROLL) + 3), rgb(COLOR_3DFACE));
  // With both arrows disabled the window answers nothing and a press does nothing.
  parent_.got.clear();
  EnableScrollBar(w, SB_VERT, ESB_DISABLE_BOTH);
  EXPECT_FALSE(SendMessageW(w, ZWM_GETBARSTATE, SB_VERT, reinterpret_cast<LPARAM>(&answered)));
  input::Click(input::Button::kLeft, grab);
  Pump();
  EXPECT_TRUE(parent_.got.empty());
}

// ---- Form views ------------------------------------------------------------------------------------

class CScrollForm : public CFormView {
 public:
  CScrollForm() : CFormView(kTestForm) {}
};

class FormScrollTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(frame_.CreateEx(0, nullptr, u"F", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr));
    view_ = new CScrollForm;
    ASSERT_TRUE(view_->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, 0, 150, 100}, &frame_, 0));
    edit_ = GetDlgItem(view_->m_hWnd, kEditId);
  }
  void TearDown() override {
    frame_.DestroyWindow();  // the view deletes itself
    WindowTest::TearDown();
  }
  POINT EditInView() {
    RECT r;
    GetWindowRect(edit_, &r);
    POINT p{r.left, r.top};
    ScreenToClient(view_->m_hWnd, &p);
    return p;
  }
  CWnd frame_;
  CScrollForm* view_ = nullptr;
  HWND edit_ = nullptr;
};

TEST_F(FormScrollTest, OwnBarsScrollTheChildren) {
  // The 200 x 100 DLU template is 300 x 163 pixels: both bars in a 150 x 100 view.
  EXPECT_EQ(view_->GetTotalSize().cx, 300);
  EXPECT_EQ(view_->GetTotalSize().cy, 163);
  DWORD style = view_->GetStyle();
  EXPECT_TRUE(style & WS_HSCROLL);
  EXPECT_TRUE(style & WS_VSCROLL);
  RECT c;
  view_->GetClientRect(&c);
  EXPECT_EQ(view_->GetScrollLimit(SB_VERT), 163 - c.bottom);
  POINT start = EditInView();
  view_->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), 0);  // a line: a hundredth of a tenth
  EXPECT_EQ(view_->GetScrollPosition().y, 1);
  view_->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), 0);  // a page: a tenth
  EXPECT_EQ(view_->GetScrollPosition().y, 17);
  EXPECT_EQ(EditInView().y, start.y - 17);
  view_->SendMessage(WM_HSCROLL, MAKEWPARAM(SB_RIGHT, 0), 0);
  EXPECT_EQ(view_->GetScrollPosition().x, view_->GetScrollLimit(SB_HORZ));
  EXPECT_EQ(EditInView().x, start.x - view_->GetScrollLimit(SB_HORZ));
  // A control's scroll message is not the view's.
  view_->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), reinterpret_cast<LPARAM>(edit_));
  EXPECT_EQ(view_->GetScrollPosition().y, 17);
  POINT p{5, 5};
  view_->DPtoLP(&p);
  EXPECT_EQ(p.y, 22);
  view_->LPtoDP(&p);
  EXPECT_EQ(p.y, 5);
  // Grown past its total size, the view drops its bars and shows the children where they belong.
  view_->MoveWindow(0, 0, 400, 300);
  style = view_->GetStyle();
  EXPECT_FALSE(style & (WS_HSCROLL | WS_VSCROLL));
  EXPECT_EQ(view_->GetScrollPosition().y, 0);
  EXPECT_EQ(EditInView().x, start.x);
  EXPECT_EQ(EditInView().y, start.y);
}

TEST_F(FormScrollTest, UserScrollingAndScaleToFit) {
  RECT wr;
  GetWindowRect(view_->m_hWnd, &wr);
  // A press on the view's own vertical bar below its thumb pages down: the 83-pixel bar has a
  // 49-pixel track with a 24-pixel thumb at its top (pixels 17..40), so y = 55 is below it.
  input::Click(input::Button::kLeft, POINT{wr.right - 5, wr.top + 55});
  Pump();
  EXPECT_EQ(view_->GetScrollPosition().y, 16);  // a page: a tenth of 163
  view_->SetScaleToFitSize(SIZE{300, 163});
  EXPECT_FALSE(view_->GetStyle() & (WS_HSCROLL | WS_VSCROLL));
  EXPECT_EQ(view_->GetScrollPosition().y, 0);
  RECT c;
  view_->GetClientRect(&c);
  POINT p{c.right, c.bottom};
  view_->DPtoLP(&p);
  EXPECT_EQ(p.x, 300);
  EXPECT_EQ(p.y, 163);
}

// ---- Dialog fonts ----------------------------------------------------------------------------------

TEST_F(WindowTest, DialogsHandTheirTemplateFontToTheirControls) {
  int objects = LiveGdiObjectCount();
  CDialog dlg(kTestDialog);
  ASSERT_TRUE(dlg.Create(kTestDialog));
  HFONT font = dlg.GetFont();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(CWnd::FromHandle(GetDlgItem(dlg.m_hWnd, kEditId))->GetFont(), font);
  EXPECT_EQ(CWnd::FromHandle(GetDlgItem(dlg.m_hWnd, IDOK))->GetFont(), font);
  LOGFONTW lf;
  ASSERT_GT(GetObjectW(AsGdiObject(font), sizeof lf, &lf), 0);
  // 8 points at 96 pixels an inch are 11 pixels; the font is made at the largest size whose line
  // fits a one-line control of the template (8 units), condensed to the template's units.
  EXPECT_EQ(lf.lfHeight, -10);
  SIZE letters = TextExtentInFont(font, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  EXPECT_LE(letters.cy, DialogUnitsToPixelsY(8));
  EXPECT_LE(letters.cx, 52 * kDialogBaseUnitX - 26);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"MS Shell Dlg");
  dlg.DestroyWindow();
  EXPECT_EQ(LiveGdiObjectCount(), objects);  // the dialog's font went with it
}

// ---- Owner drawing ---------------------------------------------------------------------------------

class COwnerButton : public CButton {
 public:
  std::vector<DRAWITEMSTRUCT> draws;
  void DrawItem(DRAWITEMSTRUCT* dis) override { draws.push_back(*dis); }
};

class COwnerStatic : public CStatic {
 public:
  int draws = 0;
  void DrawItem(DRAWITEMSTRUCT*) override { ++draws; }
};

class CDrawingParent : public CWnd {
 public:
  bool handle = false;
  int saw = 0;
  void OnDrawItem(int id, DRAWITEMSTRUCT* dis) {
    ++saw;
    if (!handle) CWnd::OnDrawItem(id, dis);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CDrawingParent, CWnd)
  ON_WM_DRAWITEM()
END_MESSAGE_MAP()

using OwnerDrawTest = WindowTest;

TEST_F(OwnerDrawTest, TheControlDrawsItselfWithItsState) {
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"P", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
  COwnerButton button;
  ASSERT_TRUE(button.Create(u"B", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{10, 10, 60, 40}, &parent, 1034));
  COwnerStatic picture;
  ASSERT_TRUE(picture.Create(u"", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, RECT{70, 10, 170, 90}, &parent, 1018));
  button.UpdateWindow();
  picture.UpdateWindow();
  ASSERT_EQ(button.draws.size(), 1u);
  EXPECT_EQ(picture.draws, 1);
  const DRAWITEMSTRUCT& d = button.draws[0];
  EXPECT_EQ(d.CtlType, ODT_BUTTON);
  EXPECT_EQ(d.CtlID, 1034u);
  EXPECT_EQ(d.hwndItem, button.m_hWnd);
  EXPECT_EQ(d.rcItem.right, 50);
  EXPECT_EQ(d.rcItem.bottom, 30);
  EXPECT_EQ(d.itemState, 0u);
  button.SetState(TRUE);  // pressed: drawn again, selected
  button.UpdateWindow();
  button.EnableWindow(FALSE);
  button.UpdateWindow();
  ASSERT_EQ(button.draws.size(), 3u);
  EXPECT_TRUE(button.draws[1].itemState & ODS_SELECTED);
  EXPECT_TRUE(button.draws[2].itemState & ODS_DISABLED);
  parent.DestroyWindow();
}

TEST_F(OwnerDrawTest, AParentHandlerComesFirst) {
  for (bool handle : {true, false}) {
    SCOPED_TRACE(handle ? "the parent draws" : "the parent passes it on");
    CDrawingParent parent;
    parent.handle = handle;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, u"P", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    COwnerButton button;
    ASSERT_TRUE(button.Create(u"B", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{10, 10, 60, 40}, &parent, 7));
    button.UpdateWindow();
    EXPECT_EQ(parent.saw, 1);
    EXPECT_EQ(button.draws.size(), handle ? 0u : 1u);
    parent.DestroyWindow();
  }
}

}  // namespace
}  // namespace zkeltest
