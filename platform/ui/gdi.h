// The drawing service of the window layer: device contexts over Cairo image surfaces (ARGB32),
// one surface per top-level window (its whole window rectangle: frame and client) and one per
// memory bitmap, with GDI's objects, pixel rules and calls.
//
// Pixel rules (no antialiasing except text, which is grey-antialiased without hinting):
//   FillRect(l, t, r, b) fills columns l..r-1 and rows t..b-1.
//   Rectangle(l, t, r, b) frames columns l..r-1, rows t..b-1 with the pen and fills the inside
//     with the brush; with NULL_PEN it fills columns l..r-2 and rows t..b-2.
//   LineTo draws from the current position up to, not including, its end pixel (Bresenham).
//   PS_DOT: one pixel on, one off, counted from the first pixel of a MoveToEx/LineTo run (the
//     count goes on across the LineTo calls that follow) or of a Rectangle's frame (clockwise
//     from its top-left pixel); in OPAQUE mode the gaps take the background colour.
//   Pens wider than one pixel draw their width inside the figure (Rectangle) or as a square brush
//     centred on each line pixel (lines).
// Fonts: DejaVu Sans regular and bold, loaded from the fonts-dejavu-core files; every face name
// maps to it ("MS Shell Dlg", "Arial", ...); lfHeight < 0 is the em size in pixels, > 0 the cell
// height, 0 the 11-pixel dialog font. Text extents are whole pixels (the advance rounded up, the
// ascent and descent each rounded up).
// Device contexts of windows clip to the window's client area inside its ancestors' client areas,
// minus its children (WS_CLIPCHILDREN) and the siblings above it (WS_CLIPSIBLINGS); BeginPaint's
// context also clips to the update rectangle.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/zwin.h"

namespace zwin {

struct HPEN__;
struct HBITMAP__;
struct HPALETTE__;
struct HGDIOBJ__;
using HPEN = HPEN__*;
using HBITMAP = HBITMAP__*;
using HPALETTE = HPALETTE__*;
using HGDIOBJ = HGDIOBJ__*;

template <class H>
inline HGDIOBJ AsGdiObject(H h) {
  return HandleFromValue<HGDIOBJ>(HandleValue(h));
}

// ---- Numbers ------------------------------------------------------------------------------------
inline constexpr int WHITE_BRUSH = 0, LTGRAY_BRUSH = 1, GRAY_BRUSH = 2, DKGRAY_BRUSH = 3, BLACK_BRUSH = 4,
                     NULL_BRUSH = 5, HOLLOW_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8,
                     SYSTEM_FONT = 13, DEFAULT_PALETTE = 15, DEFAULT_GUI_FONT = 17;
inline constexpr int PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_NULL = 5;
inline constexpr int TRANSPARENT = 1, OPAQUE = 2;
inline constexpr DWORD SRCCOPY = 0x00CC0020, PATCOPY = 0x00F00021, PATINVERT = 0x005A0049,
                       DSTINVERT = 0x00550009, BLACKNESS = 0x00000042, WHITENESS = 0x00FF0062;
inline constexpr int ALTERNATE = 1, WINDING = 2;
inline constexpr UINT BDR_RAISEDOUTER = 0x1, BDR_SUNKENOUTER = 0x2, BDR_RAISEDINNER = 0x4,
                      BDR_SUNKENINNER = 0x8, EDGE_RAISED = 0x5, EDGE_SUNKEN = 0xA, EDGE_ETCHED = 0x6,
                      EDGE_BUMP = 0x9;
inline constexpr UINT BF_LEFT = 0x1, BF_TOP = 0x2, BF_RIGHT = 0x4, BF_BOTTOM = 0x8, BF_RECT = 0xF,
                      BF_MIDDLE = 0x800, BF_SOFT = 0x1000, BF_ADJUST = 0x2000, BF_FLAT = 0x4000,
                      BF_MONO = 0x8000;
inline constexpr UINT DFC_CAPTION = 1, DFC_MENU = 2, DFC_SCROLL = 3, DFC_BUTTON = 4;
inline constexpr UINT DFCS_SCROLLUP = 0x0, DFCS_SCROLLDOWN = 0x1, DFCS_SCROLLLEFT = 0x2,
                      DFCS_SCROLLRIGHT = 0x3, DFCS_SCROLLSIZEGRIP = 0x8, DFCS_CAPTIONCLOSE = 0x0,
                      DFCS_BUTTONPUSH = 0x10, DFCS_INACTIVE = 0x100, DFCS_PUSHED = 0x200,
                      DFCS_CHECKED = 0x400, DFCS_FLAT = 0x4000;
inline constexpr UINT DT_TOP = 0x0, DT_LEFT = 0x0, DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4,
                      DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10, DT_SINGLELINE = 0x20, DT_NOCLIP = 0x100,
                      DT_CALCRECT = 0x400, DT_NOPREFIX = 0x800, DT_END_ELLIPSIS = 0x8000;
inline constexpr int RASTERCAPS = 38, BITSPIXEL = 12, PLANES = 14, NUMCOLORS = 24, SIZEPALETTE = 104,
                     NUMRESERVED = 106;
inline constexpr int RC_BITBLT = 0x1, RC_PALETTE = 0x100, RC_DI_BITMAP = 0x80, RC_STRETCHBLT = 0x800;
inline constexpr int FW_NORMAL = 400, FW_BOLD = 700;
inline constexpr UINT PC_RESERVED = 0x1, PC_EXPLICIT = 0x2, PC_NOCOLLAPSE = 0x4;
inline constexpr WORD kPaletteVersion = 0x300;

// COLORREF forms: 0x00BBGGRR, PALETTEINDEX (0x01000000 | index) and PALETTERGB (0x02BBGGRR).
constexpr COLORREF PALETTEINDEX(WORD index) { return 0x01000000u | index; }
constexpr COLORREF PALETTERGB(BYTE r, BYTE g, BYTE b) { return 0x02000000u | RGB(r, g, b); }
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

struct LOGPEN {
  UINT lopnStyle = PS_SOLID;
  POINT lopnWidth;
  COLORREF lopnColor = 0;
};
struct PALETTEENTRY {
  BYTE peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
  friend bool operator==(const PALETTEENTRY&, const PALETTEENTRY&) = default;
};
// A palette description: the version (0x300), the count, and the entries.
struct LOGPALETTE {
  WORD palVersion = kPaletteVersion;
  WORD palNumEntries = 0;
  std::vector<PALETTEENTRY> palPalEntry;
};
struct TEXTMETRICW {
  LONG tmHeight = 0, tmAscent = 0, tmDescent = 0, tmInternalLeading = 0, tmExternalLeading = 0,
       tmAveCharWidth = 0, tmMaxCharWidth = 0, tmWeight = 0;
};

// ---- Objects ------------------------------------------------------------------------------------
HGDIOBJ GetStockObject(int index);
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HFONT CreateFontIndirectW(const LOGFONTW* font);
// A font of a point size in tenths of a point (as MFC's CFont::CreatePointFont).
HFONT CreatePointFont(int pointSizeTenths, const char16_t* faceName);
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A bitmap from 32-bit pixels 0x00RRGGBB, rows top first (a null pointer: black).
HBITMAP CreateBitmap32(int width, int height, const std::uint32_t* pixels);
HPALETTE CreatePalette(const LOGPALETTE* palette);
BOOL DeleteObject(HGDIOBJ object);
template <class H>
BOOL DeleteObject(H h) {
  return DeleteObject(AsGdiObject(h));
}
int GetObjectW(HGDIOBJ object, int size, void* out);  // LOGPEN, LOGFONTW; a bitmap: SIZE
SIZE GetBitmapSize(HBITMAP bitmap);
// A bitmap's pixels (0x00RRGGBB, rows top first); empty for a bad handle.
std::vector<std::uint32_t> GetBitmapPixels(HBITMAP bitmap);
// Live GDI objects made by the Create calls (stock objects excluded).
int LiveGdiObjectCount();

// ---- Device contexts ----------------------------------------------------------------------------
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
HWND WindowFromDC(HDC dc);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
inline HPEN SelectObject(HDC dc, HPEN pen) {
  return HandleFromValue<HPEN>(HandleValue(SelectObject(dc, AsGdiObject(pen))));
}
inline HBRUSH SelectObject(HDC dc, HBRUSH brush) {
  return HandleFromValue<HBRUSH>(HandleValue(SelectObject(dc, AsGdiObject(brush))));
}
inline HFONT SelectObject(HDC dc, HFONT font) {
  return HandleFromValue<HFONT>(HandleValue(SelectObject(dc, AsGdiObject(font))));
}
inline HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
  return HandleFromValue<HBITMAP>(HandleValue(SelectObject(dc, AsGdiObject(bitmap))));
}
HGDIOBJ GetCurrentObject(HDC dc, int kind);  // OBJ_PEN 1, OBJ_BRUSH 2, OBJ_FONT 6, OBJ_BITMAP 7
inline constexpr int OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_PAL = 5, OBJ_FONT = 6, OBJ_BITMAP = 7;
int SaveDC(HDC dc);
BOOL RestoreDC(HDC dc, int saved);  // -1: the last saved state
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC dc, POINT* origin);
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous);
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, RECT* rect);

// ---- Drawing ------------------------------------------------------------------------------------
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL Polygon(HDC dc, const POINT* points, int count);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
BOOL LineTo(HDC dc, int x, int y);
BOOL BeginPath(HDC dc);
BOOL EndPath(HDC dc);
BOOL StrokeAndFillPath(HDC dc);
BOOL StrokePath(HDC dc);
BOOL FillPath(HDC dc);
int SetPolyFillMode(HDC dc, int mode);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC dc, int x, int y);  // CLR_INVALID outside
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
BOOL DrawFrameControl(HDC dc, RECT* rect, UINT type, UINT state);
BOOL DrawFocusRect(HDC dc, const RECT* rect);
BOOL InvertRect(HDC dc, const RECT* rect);

// ---- Text ---------------------------------------------------------------------------------------
BOOL TextOutW(HDC dc, int x, int y, const char16_t* text, int count);
int DrawTextW(HDC dc, const char16_t* text, int count, RECT* rect, UINT format);  // answers the height
BOOL GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, SIZE* size);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
// A font whose glyphs are drawn widthScale times as wide as the face's (0.9: a condensed face).
HFONT CreateCondensedFont(const LOGFONTW* font, double widthScale);
// The extent of a text in a font without a context.
SIZE TextExtentInFont(HFONT font, std::u16string_view text);

// ---- Palettes -----------------------------------------------------------------------------------
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
UINT RealizePalette(HDC dc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries);
// The display answers RASTERCAPS without RC_PALETTE; this hook makes it a palette device (the
// realization of a foreground palette then fills the free system entries 10..245 and posts
// WM_PALETTECHANGED to the top-level windows).
void SetPaletteDevice(bool palette);

// ---- Records of the drawing (for tests) ----------------------------------------------------------
struct GdiRecord {
  HDC dc = nullptr;
  HWND hwnd = nullptr;  // null for a memory context
  std::string call;     // "Rectangle", "LineTo", "TextOut", ...
  std::vector<int> args;  // the call's coordinates (logical), in its parameter order
  std::u16string text;
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  COLORREF textColor = 0, bkColor = 0;
  int bkMode = OPAQUE;
  DWORD flags = 0;  // rop, format or edge flags of the call
  // The selected objects as they were at the call (their handles may be gone by the time the
  // records are read): the pen, the font (its requested face, height and escapement) and the
  // brush colour (0x00BBGGRR; hollowBrush for the null brush).
  LOGPEN penLog;
  LOGFONTW fontLog;
  COLORREF brushColor = 0;
  bool hollowBrush = false;
};
// Starts keeping a record of every drawing call (clearing the records kept so far).
void StartGdiRecording();
void StopGdiRecording();
std::vector<GdiRecord> TakeGdiRecords();

// ---- Surfaces and snapshots ----------------------------------------------------------------------
struct WindowImage {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows top first
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
// The pixels of a window (its window rectangle) or of its client area, read from its top-level
// window's surface. False for a bad or hidden window.
bool SnapshotWindow(HWND hwnd, bool clientOnly, WindowImage* out);
// PNG files of those pixels, written only to a regular file (a new one, or one replaced): false
// for a directory, FIFO, socket or device, without waiting on any of them.
bool SaveSnapshotPng(HWND hwnd, bool clientOnly, const std::string& path);
bool SaveImagePng(const WindowImage& image, const std::string& path);
// Reads a PNG file (any format) as 0x00RRGGBB pixels; false for a missing or broken file.
bool LoadImagePng(const std::string& path, WindowImage* image);

// Who learns of painted pixels: the presenter. Called after a context of a top-level window's
// surface is released, with the changed rectangle (window coordinates of the top-level window).
using SurfaceChangedHook = void (*)(HWND topLevel, RECT changed, void* context);
void SetSurfaceChangedHook(SurfaceChangedHook hook, void* context);
// Copies a rectangle of a top-level window's surface (window coordinates) as 0x00RRGGBB pixels,
// rows top first; the part inside the surface is read (and written to *read when given).
bool ReadSurface(HWND topLevel, RECT area, std::vector<std::uint32_t>* pixels, RECT* read = nullptr);

}  // namespace zwin
