// Basic types of the window layer: opaque handles, message parameters, geometry and the records
// that pass through window messages. Handles are 64-bit numbers below 2^53 (so they survive a trip
// through a double) and are never reused while the process runs.
#pragma once
#include <cstdint>

namespace zwin {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using BOOL = int;
// A BOOL is a plain int, so test it against zero: a value such as 2 is true but differs from TRUE.
inline constexpr BOOL TRUE = 1, FALSE = 0;
using ATOM = std::uint16_t;
using COLORREF = std::uint32_t;
using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;
using LONG_PTR = std::int64_t;
using UINT_PTR = std::uint64_t;
using INT_PTR = std::int64_t;

// Each handle is a pointer to a struct of its own that has no definition here, so passing an HMENU
// where an HWND is expected does not compile and no handle can be dereferenced by mistake.
#define ZWIN_DECLARE_HANDLE(name) \
  struct name##__;                \
  using name = name##__*
ZWIN_DECLARE_HANDLE(HWND);
ZWIN_DECLARE_HANDLE(HINSTANCE);
ZWIN_DECLARE_HANDLE(HCURSOR);
ZWIN_DECLARE_HANDLE(HICON);
ZWIN_DECLARE_HANDLE(HBRUSH);
ZWIN_DECLARE_HANDLE(HDC);
ZWIN_DECLARE_HANDLE(HMENU);
ZWIN_DECLARE_HANDLE(HFONT);
ZWIN_DECLARE_HANDLE(HRSRC);
#undef ZWIN_DECLARE_HANDLE
using HMODULE = HINSTANCE;

// The number behind a handle, and a handle from its number (no check: IsWindow and friends check).
template <class H>
inline std::uint64_t HandleValue(H h) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(h));
}
template <class H>
inline H HandleFromValue(std::uint64_t v) {
  // The cast through uintptr_t keeps the whole number only where pointers have 64 bits; on a
  // narrower build the upper bits would be lost.
  return reinterpret_cast<H>(static_cast<std::uintptr_t>(v));
}

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

struct POINT {
  LONG x = 0;
  LONG y = 0;
  friend bool operator==(const POINT&, const POINT&) = default;
};
struct SIZE {
  LONG cx = 0;
  LONG cy = 0;
  friend bool operator==(const SIZE&, const SIZE&) = default;
};
// Holds edges, not a size: the width is right - left. Nothing here keeps left at or below right.
struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
  friend bool operator==(const RECT&, const RECT&) = default;
};

struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
};

// The two name pointers are borrowed: the record neither copies nor frees the text.
struct WNDCLASSW {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  const char16_t* lpszMenuName = nullptr;
  const char16_t* lpszClassName = nullptr;
};

// Height comes before width and y before x, so a positional initialiser must follow that order.
struct CREATESTRUCTW {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  HMENU hMenu = nullptr;
  HWND hwndParent = nullptr;
  int cy = 0;
  int cx = 0;
  int y = 0;
  int x = 0;
  LONG style = 0;
  const char16_t* lpszName = nullptr;
  const char16_t* lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

struct WINDOWPOS {
  HWND hwnd = nullptr;
  HWND hwndInsertAfter = nullptr;
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  UINT flags = 0;
};

struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = 0;
  RECT rcPaint;
  BOOL fRestore = 0;
  BOOL fIncUpdate = 0;
  BYTE rgbReserved[32] = {};
};

struct NMHDR {
  HWND hwndFrom = nullptr;
  UINT_PTR idFrom = 0;
  UINT code = 0;
};
// A text a control asks of its parent by a notification when it is needed (list views, tooltips).
inline char16_t* const LPSTR_TEXTCALLBACKW = reinterpret_cast<char16_t*>(static_cast<std::intptr_t>(-1));

struct STYLESTRUCT {
  DWORD styleOld = 0;
  DWORD styleNew = 0;
};

struct LOGFONTW {
  LONG lfHeight = 0;
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  char16_t lfFaceName[32] = {};
};
// Five LONGs take 20 bytes, eight BYTEs 8 and the 32 UTF-16 units 64, which makes 92; a field
// added or widened stops the build here.
static_assert(sizeof(LOGFONTW) == 92);

struct NONCLIENTMETRICSW {
  UINT cbSize = 0;
  int iBorderWidth = 0;
  int iScrollWidth = 0;
  int iScrollHeight = 0;
  int iCaptionWidth = 0;
  int iCaptionHeight = 0;
  LOGFONTW lfCaptionFont;
  int iSmCaptionWidth = 0;
  int iSmCaptionHeight = 0;
  LOGFONTW lfSmCaptionFont;
  int iMenuWidth = 0;
  int iMenuHeight = 0;
  LOGFONTW lfMenuFont;
  LOGFONTW lfStatusFont;
  LOGFONTW lfMessageFont;
  int iPaddedBorderWidth = 0;
};
// Five LOGFONTW of 92 bytes make 460 and the eleven 4-byte fields 44, so 504 with no padding.
static_assert(sizeof(NONCLIENTMETRICSW) == 504);

// Word helpers of the message parameters.
constexpr WORD LOWORD(std::uint64_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(std::uint64_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(std::uint32_t lo, std::uint32_t hi) {
  return static_cast<WPARAM>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16));
}
// The 32-bit word is made signed before it is widened, so a high half with its top bit set gives a
// negative LPARAM: (1, 0x8000) becomes 0xFFFFFFFF80000001, where MAKEWPARAM gives 0x80000001.
constexpr LPARAM MAKELPARAM(std::uint32_t lo, std::uint32_t hi) {
  return static_cast<LPARAM>(static_cast<std::int32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
// Signed coordinates packed in an LPARAM (each half is a signed 16-bit value).
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<std::int16_t>(lp & 0xFFFF); }
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<std::int16_t>((lp >> 16) & 0xFFFF); }
// Only coordinates from -32768 to 32767 survive the trip: (-5, 10) packs as 0x000AFFFB and reads
// back unchanged, while x = 40000 comes back as -25536.
constexpr LPARAM PointToLParam(POINT p) {
  return MAKELPARAM(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y));
}
// Carries a number in a pointer that must not be dereferenced; the id is cut to 16 bits, so 70000
// becomes 4464.
inline const char16_t* MAKEINTRESOURCEW(std::uint32_t id) {
  return reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(id & 0xFFFF));
}
// True for null as well, so a caller that tells a missing name from a numeric one must test for
// null itself.
inline bool IS_INTRESOURCE(const char16_t* p) {
  return (reinterpret_cast<std::uintptr_t>(p) >> 16) == 0;
}

}  // namespace zwin
