// The two palette messages: WM_QUERYNEWPALETTE reaches a top-level window as it is activated,
// WM_PALETTECHANGED follows a foreground realization on a palette device; both through the
// framework's message-map entries and their default handlers.
#include "platform/ui/gdi.h"
#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

class CPalettePopup : public CWnd {
 public:
  int queried = 0, changed = 0;
  HWND changedBy = nullptr;
  BOOL OnQueryNewPalette() {
    ++queried;
    Invalidate(TRUE);
    return CWnd::OnQueryNewPalette();
  }
  void OnPaletteChanged(CWnd* focus) {
    CWnd::OnPaletteChanged(focus);
    ++changed;
    changedBy = focus ? focus->m_hWnd : nullptr;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CPalettePopup, CWnd)
  ON_WM_QUERYNEWPALETTE()
  ON_WM_PALETTECHANGED()
END_MESSAGE_MAP()

using PaletteMessagesTest = WindowTest;

TEST_F(PaletteMessagesTest, ActivationQueriesThePaletteAndARealizationTellsOfTheChange) {
  CPalettePopup popup;
  ASSERT_TRUE(popup.CreateEx(0, AfxRegisterWndClass(0x843), u"", WS_POPUP, 10, 10, 100, 100, nullptr, nullptr, nullptr));
  EXPECT_EQ(popup.queried, 0);
  popup.ShowWindow(SW_SHOW);
  EXPECT_EQ(popup.queried, 1);
  RECT update;
  EXPECT_TRUE(GetUpdateRect(popup, &update, FALSE));
  // A palette device: realizing a new foreground palette posts WM_PALETTECHANGED.
  SetPaletteDevice(true);
  LOGPALETTE lp;
  lp.palNumEntries = 1;
  lp.palPalEntry = {PALETTEENTRY{12, 34, 56, 0}};
  HPALETTE pal = CreatePalette(&lp);
  HDC dc = GetDC(popup);
  HPALETTE old = SelectPalette(dc, pal, FALSE);
  RealizePalette(dc);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  EXPECT_EQ(popup.changed, 1);
  EXPECT_EQ(popup.changedBy, popup.m_hWnd);
  SelectPalette(dc, old, FALSE);
  ReleaseDC(popup, dc);
  DeleteObject(pal);
  SetPaletteDevice(false);
  popup.DestroyWindow();
}

}  // namespace
}  // namespace zkeltest
