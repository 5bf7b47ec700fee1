// The framework's device contexts and drawing objects: owned and shared handles, selections that
// answer the previous object, painting through CPaintDC in a message map, memory contexts.
#include "platform/mfc/afxwin.h"
#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

// Checks the MFC-style wrappers against the raw zwin calls beneath them: wrapper actions are
// followed by a look at LiveGdiObjectCount, a handle or a pixel of a window snapshot. CPaintedWnd
// supplies the known picture, a red square on white, that the blit test copies about. Inner blocks
// end the wrappers' lives before the final counts, since the handles are freed in their
// destructors. Pixel indexes row by row from the top, drops the high byte and checks no bounds, so
// callers must stay inside the image.
std::uint32_t Pixel(const WindowImage& image, int x, int y) {
  return image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)] &
         0xFFFFFFu;
}

class CPaintedWnd : public CWnd {
 public:
  int paints = 0;
  void OnPaint() {
    CPaintDC dc(this);
    ++paints;
    if (!dc.GetSafeHdc()) return;
    RECT all{0, 0, 40, 30};
    dc.FillSolidRect(&all, RGB(255, 255, 255));
    CBrush red(RGB(255, 0, 0));
    CPen none;
    none.CreateStockObject(NULL_PEN);
    CBrush* oldBrush = dc.SelectObject(&red);
    CGdiObject* oldPen = dc.SelectStockObject(NULL_PEN);
    // With the null pen the fill stops one pixel short of the frame: it covers 10..18 both ways,
    // not 10..19.
    dc.Rectangle(10, 10, 20, 20);
    // The old brush goes back before red's destructor runs, because a selected object cannot be
    // deleted.
    dc.SelectObject(oldBrush);
    if (oldPen) zwin::SelectObject(dc.m_hDC, oldPen->m_hObject);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CPaintedWnd, CWnd)
  ON_WM_PAINT()
END_MESSAGE_MAP()

using FrameworkGdiTest = WindowTest;

TEST_F(FrameworkGdiTest, ObjectsFreeWhatTheyOwnAndLeaveSharedHandles) {
  const int before = LiveGdiObjectCount();
  {
    CPen pen(PS_SOLID, 1, RGB(1, 2, 3));
    CBrush brush(RGB(4, 5, 6));
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(90, u"MS Shell Dlg"));
    LOGFONTW logFont{};
    EXPECT_GT(font.GetLogFont(&logFont), 0);
    CBrush system;
    ASSERT_TRUE(system.CreateSysColorBrush(COLOR_WINDOW));
    // Pen, brush and font make three; the system colour brush is shared and adds nothing.
    EXPECT_EQ(LiveGdiObjectCount(), before + 3);
    LOGPEN logPen{};
    EXPECT_GT(pen.GetObject(sizeof(logPen), &logPen), 0);
    EXPECT_EQ(logPen.lopnColor, RGB(1, 2, 3));
    // A second Attach on a holder is refused; Detach hands the handle over.
    EXPECT_FALSE(brush.Attach(pen.m_hObject));
    // After Detach the wrapper no longer frees the brush, so the test must delete it itself.
    HGDIOBJ taken = brush.Detach();
    EXPECT_EQ(LiveGdiObjectCount(), before + 3);
    EXPECT_TRUE(zwin::DeleteObject(taken));
  }
  EXPECT_EQ(LiveGdiObjectCount(), before);
  EXPECT_EQ(zwin::GetSysColorBrush(COLOR_WINDOW) != nullptr, true);  // the shared brush lives on
}

TEST_F(FrameworkGdiTest, PaintDcDrawsInThePaintMessageAndMemoryDcBlits) {
  const int before = LiveGdiObjectCount();
  CPaintedWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"paint", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr));
  wnd.UpdateWindow();
  PumpMessages();
  EXPECT_GE(wnd.paints, 1);
  WindowImage shot;
  ASSERT_TRUE(SnapshotWindow(wnd.m_hWnd, true, &shot));
  EXPECT_EQ(Pixel(shot, 15, 15), 0xFF0000u);
  EXPECT_EQ(Pixel(shot, 5, 5), 0xFFFFFFu);
  {
    // Copy the red square through a memory context into the top-left corner.
    CClientDC client(&wnd);
    ASSERT_NE(client.GetSafeHdc(), nullptr);
    EXPECT_EQ(client.GetWindow(), CWnd::FromHandle(wnd.m_hWnd));
    // The bitmap outlives the memory context it is selected into (a selected object is not freed).
    CBitmap bitmap;
    // Made from the client context: a new memory context holds a one-pixel monochrome bitmap, and
    // a bitmap compatible with that would lose the red.
    ASSERT_TRUE(bitmap.CreateCompatibleBitmap(&client, 10, 10));
    EXPECT_EQ(bitmap.GetBitmapDimension().cx, 10);
    CDC memory;
    ASSERT_TRUE(memory.CreateCompatibleDC(&client));
    memory.SelectObject(&bitmap);
    EXPECT_TRUE(memory.BitBlt(0, 0, 10, 10, &client, 10, 10, SRCCOPY));
    EXPECT_TRUE(client.BitBlt(0, 0, 10, 10, &memory, 0, 0, SRCCOPY));
  }
  ASSERT_TRUE(SnapshotWindow(wnd.m_hWnd, true, &shot));
  // Pixel (3,3) came from (13,13) by way of the bitmap. A repaint before the snapshot would erase
  // it, since OnPaint fills everything white first.
  EXPECT_EQ(Pixel(shot, 3, 3), 0xFF0000u);
  wnd.DestroyWindow();
  EXPECT_EQ(LiveGdiObjectCount(), before);
}

TEST_F(FrameworkGdiTest, TextExtentAndPaletteThroughTheWrappers) {
  CWnd wnd;
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"text", WS_POPUP | WS_VISIBLE, 0, 0, 80, 30, nullptr, nullptr));
  {
    CClientDC dc(&wnd);
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(90, u"Arial"));
    CFont* old = dc.SelectObject(&font);
    const SIZE one = dc.GetTextExtent(CString(u"W"));
    const SIZE three = dc.GetTextExtent(u"WWW", 3);
    EXPECT_GT(one.cx, 0);
    // Holds only when advances are whole pixels and no kerning applies between the letters.
    EXPECT_EQ(three.cx, 3 * one.cx);
    EXPECT_EQ(dc.GetCurrentFont()->m_hObject, font.m_hObject);
    dc.SelectObject(old);
    LOGPALETTE logPalette;
    logPalette.palNumEntries = 2;
    logPalette.palPalEntry = {PALETTEENTRY{10, 20, 30, 0}, PALETTEENTRY{40, 50, 60, 0}};
    CPalette palette;
    ASSERT_TRUE(palette.CreatePalette(&logPalette));
    PALETTEENTRY entries[2]{};
    EXPECT_EQ(palette.GetPaletteEntries(0, 2, entries), 2u);
    EXPECT_EQ(entries[1].peGreen, 50);
    CPalette* previous = dc.SelectPalette(&palette, FALSE);
    EXPECT_NE(previous, nullptr);
    dc.RealizePalette();
    // The palette is destroyed before dc, so the previous one must be back in the context by then.
    dc.SelectPalette(previous, FALSE);
  }
  wnd.DestroyWindow();
}

}  // namespace
}  // namespace zkeltest
