// The drawing service: records of the calls, GDI's pixel rules on the window surfaces, memory
// bitmaps and block transfers, text and fonts, clipping by the window tree, palettes, snapshots.
#include <cstdio>
#include <filesystem>
#include <set>

#include "platform/ui/gdi.h"
#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

// Draws on a small white popup window through the flat GDI calls and compares the outcome with
// exact pixels, records or handle results. The GdiTest fixture gives each test hwnd_ and dc_, and
// Shot copies the window's pixels out at that moment, so an image taken earlier does not change
// with later drawing. Two colour orders meet here: drawing calls take COLORREF values with red in
// the low byte, while snapshots and these constants have blue there; RgbSwap turns the first into
// the second. Tests put back the old object before deleting their own, as deletion is refused
// while an object is selected.
constexpr std::uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF, kBlack = 0x000000;
// A COLORREF (0x00BBGGRR) as a snapshot pixel (0x00RRGGBB).
std::uint32_t RgbSwap(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

const char16_t* PlainClass() {
  static const char16_t* name = [] {
    WNDCLASSW wc;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"ZwinGdiTest";
    RegisterClassW(&wc);
    return u"ZwinGdiTest";
  }();
  return name;
}

// A borderless visible window whose client area is its window rectangle.
class GdiTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    hwnd_ = CreateWindowExW(0, PlainClass(), u"gdi", WS_POPUP | WS_VISIBLE, 100, 100, 64, 48, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(hwnd_, nullptr);
    dc_ = GetDC(hwnd_);
    ASSERT_NE(dc_, nullptr);
    RECT all{0, 0, 64, 48};
    // The class is given no background brush, so the white that the tests expect on untouched
    // pixels is painted here.
    FillRect(dc_, &all, HandleFromValue<HBRUSH>(HandleValue(GetStockObject(WHITE_BRUSH))));
  }
  void TearDown() override {
    ReleaseDC(hwnd_, dc_);
    DestroyWindow(hwnd_);
    WindowTest::TearDown();
  }
  WindowImage Shot(HWND h = nullptr) {
    WindowImage img;
    EXPECT_TRUE(SnapshotWindow(h ? h : hwnd_, true, &img));
    return img;
  }
  HWND hwnd_ = nullptr;
  HDC dc_ = nullptr;
};

HBRUSH StockBrush(int i) { return HandleFromValue<HBRUSH>(HandleValue(GetStockObject(i))); }
HPEN StockPen(int i) { return HandleFromValue<HPEN>(HandleValue(GetStockObject(i))); }

TEST_F(GdiTest, DottedRectangleIsRecordedWithItsObjectsAndPaintsOnlyItsFrameInThePattern) {
  HPEN red = CreatePen(PS_DOT, 1, RGB(255, 0, 0));
  HPEN oldPen = SelectObject(dc_, red);
  HBRUSH oldBrush = SelectObject(dc_, StockBrush(NULL_BRUSH));
  SetBkMode(dc_, TRANSPARENT);
  StartGdiRecording();
  Rectangle(dc_, 10, 10, 20, 16);
  auto records = TakeGdiRecords();
  StopGdiRecording();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].call, "Rectangle");
  EXPECT_EQ(records[0].args, (std::vector<int>{10, 10, 20, 16}));
  EXPECT_EQ(records[0].pen, red);
  EXPECT_EQ(records[0].brush, StockBrush(NULL_BRUSH));
  EXPECT_EQ(records[0].hwnd, hwnd_);
  WindowImage img = Shot();
  // Clockwise from the top-left pixel, every other frame pixel is red; nothing else changed.
  std::vector<POINT> frame;
  // The frame is x 10..19 by y 10..15. The four runs give 10 + 5 + 9 + 4 = 28 pixels, with each
  // corner visited once.
  for (int x = 10; x < 20; ++x) frame.push_back({x, 10});
  for (int y = 11; y < 16; ++y) frame.push_back({19, y});
  for (int x = 18; x >= 10; --x) frame.push_back({x, 15});
  for (int y = 14; y > 10; --y) frame.push_back({10, y});
  std::set<std::pair<int, int>> red_expected;
  // Even positions are red, 14 in all. As 28 is even, the walk ends on a gap at (10,11), next to
  // the red start at (10,10).
  for (std::size_t i = 0; i < frame.size(); i += 2) red_expected.insert({frame[i].x, frame[i].y});
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      EXPECT_EQ(img.At(x, y), red_expected.count({x, y}) ? kRed : kWhite) << x << "," << y;
  SelectObject(dc_, oldPen);
  SelectObject(dc_, oldBrush);
  EXPECT_TRUE(DeleteObject(red));
}

TEST_F(GdiTest, PixelRulesOfRectangleFillRectAndLineTo) {
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  HBRUSH old = SelectObject(dc_, blue);
  Rectangle(dc_, 2, 2, 8, 6);  // black frame 2..7 x 2..5, blue inside
  // Without a pen the filled area ends at right - 2 and bottom - 2: 26 gives 24 and 6 gives 4.
  SelectObject(dc_, StockPen(NULL_PEN));
  Rectangle(dc_, 20, 2, 26, 6);  // no pen: fills 20..24 x 2..4
  SelectObject(dc_, StockPen(BLACK_PEN));
  MoveToEx(dc_, 30, 10, nullptr);
  // LineTo starts at the current position, leaves out its end point and makes that the new
  // position, so the next line begins at (40,10).
  LineTo(dc_, 40, 10);  // 30..39
  LineTo(dc_, 40, 20);  // 40, 10..19
  WindowImage img = Shot();
  EXPECT_EQ(img.At(2, 2), kBlack);
  EXPECT_EQ(img.At(7, 5), kBlack);
  EXPECT_EQ(img.At(8, 5), kWhite);
  EXPECT_EQ(img.At(7, 6), kWhite);
  EXPECT_EQ(img.At(3, 3), 0x0000FFu);
  EXPECT_EQ(img.At(6, 4), 0x0000FFu);
  EXPECT_EQ(img.At(24, 4), 0x0000FFu);
  EXPECT_EQ(img.At(25, 4), kWhite);
  EXPECT_EQ(img.At(24, 5), kWhite);
  EXPECT_EQ(img.At(30, 10), kBlack);
  EXPECT_EQ(img.At(39, 10), kBlack);
  EXPECT_EQ(img.At(40, 10), kBlack);  // drawn as the first pixel of the second line
  EXPECT_EQ(img.At(40, 19), kBlack);
  EXPECT_EQ(img.At(40, 20), kWhite);  // the end pixel is left out
  SelectObject(dc_, old);
  DeleteObject(blue);
}

TEST_F(GdiTest, BitBltFromAMemoryContextCopiesExactlyAndTheInvertingOperationsXor) {
  std::vector<std::uint32_t> pattern(16 * 8);
  // Each of the 128 pixels gets its own value, from 0 through 0x010203 up to 0x7FFF7D, so a
  // shifted or flipped copy cannot match.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint32_t>(i * 0x010203u) & 0xFFFFFF;
  HBITMAP bmp = CreateBitmap32(16, 8, pattern.data());
  HDC mem = CreateCompatibleDC(dc_);
  HBITMAP oldBmp = SelectObject(mem, bmp);
  ASSERT_TRUE(BitBlt(dc_, 5, 7, 16, 8, mem, 0, 0, SRCCOPY));
  WindowImage img = Shot();
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(img.At(5 + x, 7 + y), pattern[static_cast<std::size_t>(y) * 16 + x]);
  EXPECT_EQ(img.At(4, 7), kWhite);
  EXPECT_EQ(img.At(21, 7), kWhite);
  // DSTINVERT twice restores; PATINVERT with a black brush changes nothing, with white inverts.
  BitBlt(dc_, 0, 0, 30, 20, nullptr, 0, 0, DSTINVERT);
  EXPECT_EQ(Shot().At(0, 0), kBlack);
  BitBlt(dc_, 0, 0, 30, 20, nullptr, 0, 0, DSTINVERT);
  SelectObject(dc_, StockBrush(WHITE_BRUSH));
  PatBlt(dc_, 0, 0, 2, 2, PATINVERT);
  EXPECT_EQ(Shot().At(1, 1), kBlack);
  // pattern[0] is 0, so it was inverted to white and back to black; the 2 x 2 PatBlt does not
  // reach it.
  EXPECT_EQ(Shot().At(5, 7), pattern[0]);
  SelectObject(mem, oldBmp);
  DeleteDC(mem);
  EXPECT_TRUE(DeleteObject(bmp));
}

TEST_F(GdiTest, DeletingASelectedObjectIsRefusedAndStockObjectsStay) {
  int before = LiveGdiObjectCount();
  HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_EQ(LiveGdiObjectCount(), before + 1);
  HBRUSH old = SelectObject(dc_, b);
  // b is still selected into dc_, so the deletion fails and the handle stays usable for the second
  // try below.
  EXPECT_FALSE(DeleteObject(b));
  SelectObject(dc_, old);
  EXPECT_TRUE(DeleteObject(b));
  EXPECT_FALSE(DeleteObject(GetStockObject(BLACK_PEN)));
  EXPECT_EQ(LiveGdiObjectCount(), before);
}

// Dark pixels' bounding box.
RECT InkBox(const WindowImage& img) {
  // Starts inside out, so the first dark pixel sets all four edges. With no dark pixel at all the
  // box comes back as it is, with right and bottom at -1.
  RECT box{img.width, img.height, -1, -1};
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x)
      if ((img.At(x, y) & 0xFF) < 0x80) {
        // Only the low byte, blue, decides darkness, which is enough for black text on white.
        // Right and bottom are exclusive: a lone pixel at (3,5) gives {3,5,4,6}.
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
  return box;
}

TEST_F(GdiTest, TextExtentsMatchTheDrawnTextAndEscapementRotates) {
  HFONT dialogFont = CreatePointFont(80, u"MS Shell Dlg");
  LOGFONTW lf;
  ASSERT_EQ(GetObjectW(AsGdiObject(dialogFont), sizeof lf, &lf), static_cast<int>(sizeof lf));
  // 80 tenths of a point is 8 pt, which at 96 dots per inch is 8 * 96 / 72 = 10.67, rounded to 11.
  // The minus sign marks a character height rather than a cell height.
  EXPECT_EQ(lf.lfHeight, -11);
  HFONT old = SelectObject(dc_, dialogFont);
  SIZE ext;
  ASSERT_TRUE(GetTextExtentPoint32W(dc_, u"Model", 5, &ext));
  EXPECT_GT(ext.cx, 20);
  EXPECT_LT(ext.cx, 40);
  EXPECT_EQ(ext.cy, 14);  // DejaVu Sans at 11 px: ascent 10.2 and descent 2.6, each rounded up
  RECT calc{0, 0, 0, 0};
  // DT_CALCRECT draws nothing and only sets the rectangle; the length -1 means the text is
  // null-terminated.
  DrawTextW(dc_, u"Model", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(calc.right, ext.cx);
  EXPECT_EQ(calc.bottom, ext.cy);
  EXPECT_EQ(TextExtentInFont(dialogFont, u"Model"), ext);
  SetBkMode(dc_, TRANSPARENT);
  TextOutW(dc_, 4, 4, u"Model", 5);
  RECT ink = InkBox(Shot());
  EXPECT_GE(ink.left, 4);
  EXPECT_LE(ink.right, 4 + ext.cx + 1);
  EXPECT_GT(ink.right - ink.left, ink.bottom - ink.top);  // runs to the right
  // The same text at escapement 900 runs upward from its origin.
  RECT all{0, 0, 64, 48};
  FillRect(dc_, &all, StockBrush(WHITE_BRUSH));
  // Escapement counts tenths of a degree counterclockwise, so 900 is a quarter turn.
  lf.lfEscapement = 900;
  HFONT up = CreateFontIndirectW(&lf);
  SelectObject(dc_, up);
  // The origin sits near the bottom of the 48-pixel window because the text may need up to 39
  // pixels above it.
  TextOutW(dc_, 10, 44, u"Model", 5);
  ink = InkBox(Shot());
  EXPECT_GT(ink.bottom - ink.top, ink.right - ink.left);
  EXPECT_LE(ink.bottom, 45);
  EXPECT_GE(ink.top, 44 - ext.cx - 1);
  EXPECT_GE(ink.left, 10);  // the cell lies to the right of the origin after turning
  SelectObject(dc_, old);
  DeleteObject(up);
  DeleteObject(dialogFont);
}

TEST_F(GdiTest, EdgesFocusAndInversion) {
  RECT r{4, 4, 20, 14};
  RECT adjusted = r;
  // A sunken edge is two lines thick, an outer and an inner, so BF_ADJUST moves each side in by 2:
  // left 4 to 6, right 20 to 18.
  DrawEdge(dc_, &adjusted, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  EXPECT_EQ(adjusted, (RECT{6, 6, 18, 12}));
  WindowImage img = Shot();
  EXPECT_EQ(img.At(4, 4), RgbSwap(GetSysColor(COLOR_3DSHADOW)));
  EXPECT_EQ(img.At(19, 13), RgbSwap(GetSysColor(COLOR_3DHILIGHT)));
  EXPECT_EQ(img.At(5, 5), RgbSwap(GetSysColor(COLOR_3DDKSHADOW)));
  EXPECT_EQ(img.At(18, 12), RgbSwap(GetSysColor(COLOR_3DLIGHT)));
  RECT f{30, 4, 40, 10};
  WindowImage before = Shot();
  DrawFocusRect(dc_, &f);
  EXPECT_NE(Shot().pixels, before.pixels);
  DrawFocusRect(dc_, &f);
  InvertRect(dc_, &f);
  InvertRect(dc_, &f);
  // Both calls invert pixels, so each pair cancels itself; one comparison with the image from
  // before covers both pairs.
  EXPECT_EQ(Shot().pixels, before.pixels);
}

TEST_F(GdiTest, ChildrenAreClippedOutOfAParentWithClipChildren) {
  for (DWORD clip : {DWORD{0}, WS_CLIPCHILDREN}) {
    SCOPED_TRACE(clip);
    HWND parent = CreateWindowExW(0, PlainClass(), u"p", WS_POPUP | WS_VISIBLE | clip, 0, 0, 40, 40, nullptr, nullptr,
                                  nullptr, nullptr);
    HWND child = CreateWindowExW(0, PlainClass(), u"c", WS_CHILD | WS_VISIBLE, 10, 10, 10, 10, parent, nullptr,
                                 nullptr, nullptr);
    HDC c = GetDC(child);
    RECT cr{0, 0, 10, 10};
    FillRect(c, &cr, StockBrush(BLACK_BRUSH));
    RECT big{-5, -5, 50, 50};  // the child's context stays inside the child
    FillRect(c, &big, StockBrush(BLACK_BRUSH));
    ReleaseDC(child, c);
    HDC p = GetDC(parent);
    RECT all{0, 0, 40, 40};
    // Without WS_CLIPCHILDREN this fill also covers the child's square at 10..19; with the style
    // the black there survives.
    FillRect(p, &all, StockBrush(WHITE_BRUSH));
    ReleaseDC(parent, p);
    WindowImage img;
    ASSERT_TRUE(SnapshotWindow(parent, true, &img));
    EXPECT_EQ(img.At(15, 15), clip ? kBlack : kWhite);
    EXPECT_EQ(img.At(9, 9), kWhite);
    WindowImage childImg;
    ASSERT_TRUE(SnapshotWindow(child, true, &childImg));
    EXPECT_EQ(childImg.width, 10);
    EXPECT_EQ(childImg.At(5, 5), clip ? kBlack : kWhite);
    DestroyWindow(parent);
  }
}

TEST_F(GdiTest, PaintingErasesWithTheClassBrushAndTheSnapshotIsAPng) {
  WNDCLASSW wc;
  wc.lpfnWndProc = &DefWindowProcW;
  // A background brush may be a system colour index plus one; the added one keeps index 0 apart
  // from no brush.
  wc.hbrBackground = HandleFromValue<HBRUSH>(COLOR_3DFACE + 1);
  wc.lpszClassName = u"ZwinGdiFaced";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, u"ZwinGdiFaced", u"f", WS_POPUP | WS_VISIBLE, 0, 0, 30, 20, nullptr, nullptr, nullptr,
                           nullptr);
  UpdateWindow(w);
  WindowImage img = Shot(w);
  EXPECT_EQ(img.At(15, 10), RgbSwap(GetSysColor(COLOR_3DFACE)));
  auto path = std::filesystem::temp_directory_path() / "zwin_gdi_snapshot.png";
  EXPECT_TRUE(SaveSnapshotPng(w, false, path.string()));
  EXPECT_GT(std::filesystem::file_size(path), 50u);
  std::filesystem::remove(path);
  DestroyWindow(w);
  UnregisterClassW(u"ZwinGdiFaced", nullptr);
}

TEST_F(GdiTest, PalettesTheFixedSystemPaletteAndRasterCaps) {
  EXPECT_FALSE(GetDeviceCaps(dc_, RASTERCAPS) & RC_PALETTE);
  PALETTEENTRY sys[256];
  ASSERT_EQ(GetSystemPaletteEntries(dc_, 0, 256, sys), 256u);
  EXPECT_EQ(sys[0], (PALETTEENTRY{0, 0, 0, 0}));
  EXPECT_EQ(sys[7], (PALETTEENTRY{192, 192, 192, 0}));
  EXPECT_EQ(sys[249], (PALETTEENTRY{255, 0, 0, 0}));
  EXPECT_EQ(sys[255], (PALETTEENTRY{255, 255, 255, 0}));
  LOGPALETTE bad;
  // A LOGPALETTE must carry version 0x300, so creation fails here; lp below leaves the field at
  // its default and is accepted.
  bad.palVersion = 0x200;
  bad.palNumEntries = 1;
  bad.palPalEntry = {{1, 2, 3, 0}};
  EXPECT_EQ(CreatePalette(&bad), nullptr);
  LOGPALETTE lp;
  lp.palNumEntries = 2;
  lp.palPalEntry = {{10, 20, 30, 0}, {200, 100, 50, 0}};
  HPALETTE pal = CreatePalette(&lp);
  ASSERT_NE(pal, nullptr);
  HPALETTE oldPal = SelectPalette(dc_, pal, FALSE);
  EXPECT_EQ(RealizePalette(dc_), 2u);
  GetSystemPaletteEntries(dc_, 10, 1, sys);
  EXPECT_EQ(sys[0], (PALETTEENTRY{0, 0, 0, 0}));  // a true-colour display keeps its palette
  // PALETTEINDEX(1) names the second entry of the selected palette, which GetPixel returns as a
  // plain colour.
  SetPixel(dc_, 1, 1, PALETTEINDEX(1));
  EXPECT_EQ(GetPixel(dc_, 1, 1), RGB(200, 100, 50));
  SetPaletteDevice(true);
  EXPECT_TRUE(GetDeviceCaps(dc_, RASTERCAPS) & RC_PALETTE);
  RealizePalette(dc_);
  GetSystemPaletteEntries(dc_, 10, 2, sys);
  // Reading began at index 10, so sys[1] is system entry 11: the first ten entries stay fixed and
  // logical entry 1 lands at 10 + 1.
  EXPECT_EQ(sys[1], (PALETTEENTRY{200, 100, 50, 0}));
  MSG msg;
  EXPECT_TRUE(PeekMessageW(&msg, hwnd_, WM_PALETTECHANGED, WM_PALETTECHANGED, PM_REMOVE));
  // The setting is not made through a context, so releasing dc_ would not undo it for later tests.
  SetPaletteDevice(false);
  SelectPalette(dc_, oldPal, FALSE);
  EXPECT_TRUE(DeleteObject(pal));
}

}  // namespace
}  // namespace zkeltest
