// Regions: the set operations with their canonical rectangles, and update regions that are the
// union of what was invalidated (not its bounding box), down to the paint context's clip.
#include "platform/ui/region.h"
#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

bool Same(const std::vector<RECT>& a, const std::vector<RECT>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].left != b[i].left || a[i].top != b[i].top || a[i].right != b[i].right || a[i].bottom != b[i].bottom)
      return false;
  return true;
}

using RegionTest = WindowTest;

TEST_F(RegionTest, CombinationsGiveCanonicalBands) {
  int objects = LiveGdiObjectCount();
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), r = CreateRectRgn(0, 0, 0, 0);
  struct Case {
    const char* name;
    int mode;
    int kind;
    std::vector<RECT> rects;
  } cases[] = {
      {"and", RGN_AND, SIMPLEREGION, {{5, 5, 10, 10}}},
      {"or", RGN_OR, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 15, 10}, {5, 10, 15, 15}}},
      {"xor", RGN_XOR, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 5, 10}, {10, 5, 15, 10}, {5, 10, 15, 15}}},
      {"diff", RGN_DIFF, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 5, 10}}},
      {"copy", RGN_COPY, SIMPLEREGION, {{0, 0, 10, 10}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CombineRgn(r, a, b, c.mode), c.kind);
    EXPECT_TRUE(Same(GetRegionRects(r), c.rects));
  }
  // A hole: four pieces around it; filled again, the square is one rectangle, equal to the original.
  HRGN hole = CreateRectRgn(3, 3, 6, 6);
  EXPECT_EQ(CombineRgn(r, a, hole, RGN_DIFF), COMPLEXREGION);
  EXPECT_EQ(GetRegionRects(r).size(), 4u);
  EXPECT_FALSE(PtInRegion(r, 4, 4));
  EXPECT_TRUE(PtInRegion(r, 2, 4));
  EXPECT_EQ(CombineRgn(r, r, hole, RGN_OR), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(r, a));
  EXPECT_EQ(OffsetRgn(r, 100, 50), SIMPLEREGION);
  RECT box;
  EXPECT_EQ(GetRgnBox(r, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 100);
  EXPECT_EQ(box.bottom, 60);
  RECT probe{108, 58, 200, 200}, away{0, 0, 100, 50};
  EXPECT_TRUE(RectInRegion(r, &probe));
  EXPECT_FALSE(RectInRegion(r, &away));
  // Bad handles fail; deleted regions are gone.
  for (HRGN h : {a, b, r, hole}) EXPECT_TRUE(DeleteObject(h));
  EXPECT_EQ(CombineRgn(r, a, b, RGN_OR), 0);
  EXPECT_FALSE(DeleteObject(a));
  EXPECT_EQ(LiveGdiObjectCount(), objects);
}

// Paints its whole client area in the current colour whenever asked.
COLORREF gPaintColour = RGB(255, 255, 255);
LRESULT FillingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return DefWindowProcW(hwnd, message, wParam, lParam);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT all{0, 0, 1000, 1000};
  HBRUSH brush = CreateSolidBrush(gPaintColour);
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  EndPaint(hwnd, &ps);
  return 0;
}

TEST_F(RegionTest, UpdateRegionsAreUnionsAndClipThePainting) {
  WNDCLASSW wc;
  wc.lpfnWndProc = &FillingProc;
  wc.lpszClassName = u"ZwinRegionTest";
  RegisterClassW(&wc);
  HWND w = CreateWindowExW(0, u"ZwinRegionTest", u"r", WS_POPUP | WS_VISIBLE, 10, 10, 100, 80, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  UpdateWindow(w);  // all white
  RECT a{0, 0, 10, 10}, b{50, 40, 60, 50};
  InvalidateRect(w, &a, FALSE);
  InvalidateRect(w, &b, FALSE);
  HRGN update = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(GetUpdateRgn(w, update, FALSE), COMPLEXREGION);
  EXPECT_TRUE(Same(GetRegionRects(update), {a, b}));
  RECT box;
  EXPECT_TRUE(GetUpdateRect(w, &box, FALSE));
  EXPECT_EQ(box.right, 60);
  EXPECT_EQ(box.bottom, 50);
  // Validating one part leaves the other; a region validates and invalidates as well.
  ValidateRect(w, &a);
  EXPECT_EQ(GetUpdateRgn(w, update, FALSE), SIMPLEREGION);
  HRGN again = CreateRectRgn(0, 0, 10, 10);
  InvalidateRgn(w, again, FALSE);
  EXPECT_EQ(GetUpdateRgn(w, update, FALSE), COMPLEXREGION);
  // The paint context clips to the region: what lies between the parts stays white.
  gPaintColour = RGB(255, 0, 0);
  UpdateWindow(w);
  gPaintColour = RGB(255, 255, 255);
  WindowImage img;
  ASSERT_TRUE(SnapshotWindow(w, true, &img));
  EXPECT_EQ(img.At(5, 5), 0xFF0000u);
  EXPECT_EQ(img.At(55, 45), 0xFF0000u);
  EXPECT_EQ(img.At(30, 25), 0xFFFFFFu);
  EXPECT_FALSE(GetUpdateRect(w, &box, FALSE));
  ValidateRgn(w, again);  // nothing left: no harm
  EXPECT_EQ(GetUpdateRgn(w, update, FALSE), NULLREGION);
  DeleteObject(update);
  DeleteObject(again);
  DestroyWindow(w);
  UnregisterClassW(u"ZwinRegionTest", nullptr);
}

}  // namespace
}  // namespace zkeltest
