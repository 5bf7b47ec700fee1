// Regions: areas of the plane as GDI objects (HRGN), made of rectangles, with the region calls
// of the painting protocol (InvalidateRgn, ValidateRgn, GetUpdateRgn; RedrawWindow takes one as
// its region argument). DeleteObject frees a region as it frees the other GDI objects.
#pragma once
#include <vector>

#include "platform/ui/gdi.h"

namespace zwin {

struct HRGN__;
using HRGN = HRGN__*;

inline constexpr int NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3;  // 0: ERROR
inline constexpr int RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5;

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
// dst = a op b (RGN_COPY: dst = a); answers the kind of the result, 0 for a bad region.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
int GetRgnBox(HRGN region, RECT* box);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT* rect);  // some part of the rectangle is in the region
BOOL EqualRgn(HRGN a, HRGN b);
// The region's rectangles: bands from top to bottom, left to right in a band (empty for a bad
// handle or an empty region).
std::vector<RECT> GetRegionRects(HRGN region);

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase);  // null region: the whole client area
BOOL ValidateRgn(HWND hwnd, HRGN region);
// Copies the window's update region (client coordinates) into region; answers its kind.
int GetUpdateRgn(HWND hwnd, HRGN region, BOOL erase);

}  // namespace zwin
