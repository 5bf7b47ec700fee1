// Fixed metrics at 96 DPI, the system colours and the text helpers of the layer.
//
// The metric table (pixels):
//   screen 1920 x 1080 (hook: SetScreenSize), logical pixels 96 x 96 (hook: SetLogPixels)
//   SM_CXBORDER/CYBORDER 1, SM_CXEDGE/CYEDGE 2, SM_CXDLGFRAME/CYDLGFRAME 3, SM_CXFRAME/CYFRAME 4,
//   SM_CYCAPTION 23, SM_CYSMCAPTION 19, SM_CXSIZE/CYSIZE 22, SM_CYMENU 20,
//   SM_CXVSCROLL/CYHSCROLL/CYVSCROLL/CXHSCROLL 17, SM_CXHTHUMB/CYVTHUMB 17,
//   SM_CXICON/CYICON/CXCURSOR/CYCURSOR 32, SM_CXSMICON/CYSMICON 16,
//   SM_CXMIN 112, SM_CYMIN 27, SM_CXMINTRACK 112, SM_CYMINTRACK 27, SM_CXDOUBLECLK/CYDOUBLECLK 4,
//   SM_CXDRAG/CYDRAG 4, SM_CXPADDEDBORDER 0; dialog base units 6 x 13; double-click time 500 ms.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/ui/dialog.h"
#include "platform/ui/layer_state.h"

namespace zwin {
using namespace detail;

namespace {
// Answers the layer's questions about sizes, colours and dialog units, and converts between UTF-8
// and UTF-16. GetSystemMetrics looks for a forced value first, then for the screen size in the
// layer state, then in a fixed table; SystemParametersInfoW builds several of its answers from it,
// so forced values show there too. System brushes are made together on first use and published
// through an atomic flag, which lets SysColorOfBrush map them back to colours without a lock. The
// dialog-unit conversions all go through MulDiv and share its rounding.
constexpr int kMetricOverrideCount = 128;
// Zero-initialised before any code runs: no metric is forced.
std::atomic<bool> gMetricForced[kMetricOverrideCount];
// Meaningful only while the flag of the same index is set; clearing the overrides leaves old
// values here.
std::atomic<int> gMetricOverride[kMetricOverrideCount];
}  // namespace

void SetSystemMetricOverride(int index, int value) {
  if (index < 0 || index >= kMetricOverrideCount) return;
  // The value goes first and the flag follows with release order. A reader that sees the flag
  // through its acquire load therefore sees this value too, not an older one.
  gMetricOverride[index].store(value, std::memory_order_relaxed);
  gMetricForced[index].store(true, std::memory_order_release);
}

void ClearSystemMetricOverrides() {
  for (auto& forced : gMetricForced) forced.store(false, std::memory_order_release);
}

int GetSystemMetrics(int index) {
  // An index outside the override table skips this test and goes on to the switch.
  if (index >= 0 && index < kMetricOverrideCount && gMetricForced[index].load(std::memory_order_acquire))
    return gMetricOverride[index].load(std::memory_order_relaxed);
  const Layer& l = L();
  switch (index) {
    case SM_CXSCREEN: case SM_CXFULLSCREEN: case SM_CXMAXIMIZED: return l.screenWidth;
    case SM_CYSCREEN: case SM_CYMAXIMIZED: return l.screenHeight;
    // The screen height less the fixed caption height: 1080 - 23 = 1057. Forcing SM_CYCAPTION does
    // not change it.
    case SM_CYFULLSCREEN: return l.screenHeight - 23;
    case SM_CXBORDER: case SM_CYBORDER: return 1;
    case SM_CXEDGE: case SM_CYEDGE: return 2;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return 3;
    case SM_CXFRAME: case SM_CYFRAME: return 4;
    case SM_CYCAPTION: return 23;
    case SM_CYSMCAPTION: return 19;
    case SM_CXSIZE: case SM_CYSIZE: return 22;
    case SM_CYMENU: return 20;
    case SM_CXVSCROLL: case SM_CYHSCROLL: case SM_CYVSCROLL: case SM_CXHSCROLL: return 17;
    case SM_CXHTHUMB: case SM_CYVTHUMB: return 17;
    case SM_CXICON: case SM_CYICON: case SM_CXCURSOR: case SM_CYCURSOR: return 32;
    case SM_CXSMICON: case SM_CYSMICON: return 16;
    case SM_CXMIN: case SM_CXMINTRACK: return 112;
    case SM_CYMIN: case SM_CYMINTRACK: return 27;
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: return 4;
    case SM_CXDRAG: case SM_CYDRAG: return 4;
    case SM_CXPADDEDBORDER: return 0;
    default: return 0;
  }
}

namespace {
// Resets the whole structure first, so fields not set here keep no value from the caller.
void SetFace(LOGFONTW& f, const char16_t* face, LONG height, LONG weight) {
  f = LOGFONTW{};
  f.lfHeight = height;
  f.lfWeight = weight;
  f.lfCharSet = 1;  // DEFAULT_CHARSET
  std::size_t n = std::char_traits<char16_t>::length(face);
  // At most 31 units are copied, which leaves room for the terminator in the 32-unit face name.
  std::copy_n(face, std::min<std::size_t>(n, 31), f.lfFaceName);
}
}  // namespace

BOOL SystemParametersInfoW(UINT action, UINT param, void* data, UINT) {
  if (action == SPI_GETNONCLIENTMETRICS) {
    auto* m = static_cast<NONCLIENTMETRICSW*>(data);
    // The caller must fill in cbSize before the call and pass the same size in param; a mismatch
    // means a different layout of the structure, and nothing is written.
    if (!m || param != sizeof(NONCLIENTMETRICSW) || m->cbSize != sizeof(NONCLIENTMETRICSW)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *m = NONCLIENTMETRICSW{};
    // The reset above wiped the caller's cbSize, so it is put back.
    m->cbSize = sizeof(NONCLIENTMETRICSW);
    m->iBorderWidth = 1;
    m->iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
    m->iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
    m->iCaptionWidth = GetSystemMetrics(SM_CXSIZE);
    m->iCaptionHeight = GetSystemMetrics(SM_CYSIZE);
    // A negative height asks for the character height in pixels: 8 points at 96 DPI are 8 * 96 /
    // 72 = 10.67, rounded to 11.
    SetFace(m->lfCaptionFont, u"MS Shell Dlg", -11, 400);
    m->iSmCaptionWidth = m->iSmCaptionHeight = 22;
    SetFace(m->lfSmCaptionFont, u"MS Shell Dlg", -11, 400);
    m->iMenuWidth = m->iMenuHeight = 19;
    SetFace(m->lfMenuFont, u"MS Shell Dlg", -11, 400);
    SetFace(m->lfStatusFont, u"MS Shell Dlg", -11, 400);
    SetFace(m->lfMessageFont, u"MS Shell Dlg", -11, 400);
    return TRUE;
  }
  if (action == SPI_GETWORKAREA) {
    // The work area is the whole screen, with no room kept for a task bar.
    auto* r = static_cast<RECT*>(data);
    if (!r) return FALSE;
    *r = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

COLORREF GetSysColor(int index) {
  // The default colours of the classic 96-DPI desktop, 0x00BBGGRR.
  static constexpr COLORREF kColours[kSysColorCount] = {
      0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
      0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969,
      0xE3E3E3, 0x000000, 0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0};
  // An unknown index gives 0, which is also black, so the result alone does not reveal a bad
  // index.
  return index >= 0 && index < kSysColorCount ? kColours[index] : 0;
}

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= kSysColorCount) return nullptr;
  std::lock_guard lock(L().mutex);
  auto& b = L().sysBrushes;
  if (b.empty()) {
    // All brushes are made in one go, in colour order, so a brush's position in the list is its
    // colour index. SysColorOfBrush relies on that.
    for (int i = 0; i < kSysColorCount; ++i) b.push_back(HandleFromValue<HBRUSH>(NewHandleValue()));
    // Set only after the last brush is added. The release order makes the complete list visible to
    // a reader that sees the flag without holding the mutex.
    L().sysBrushesReady.store(true, std::memory_order_release);
  }
  return b[static_cast<std::size_t>(index)];
}

// Accepts both forms of a system brush: the small number COLOR_x + 1 that Win32 allows in place of
// a handle, where 6 means colour 5, and a handle from GetSysColorBrush. Anything else gives -1.
int SysColorOfBrush(HBRUSH brush) {
  std::uint64_t v = HandleValue(brush);
  if (v >= 1 && v <= static_cast<std::uint64_t>(kSysColorCount)) return static_cast<int>(v - 1);  // COLOR_x + 1
  // Read without the layer's mutex (drawing asks this with the drawing service's lock held): the
  // brushes are made once and never change after they are published.
  if (!L().sysBrushesReady.load(std::memory_order_acquire)) return -1;  // no system brush exists yet
  const auto& b = L().sysBrushes;
  auto it = std::find(b.begin(), b.end(), brush);
  return it == b.end() ? -1 : static_cast<int>(it - b.begin());
}

// The resolution comes straight from the layer state, so a forced SM_CXSCREEN or SM_CYSCREEN does
// not show here.
int GetDeviceCaps(HDC, int index) {
  switch (index) {
    case LOGPIXELSX: return L().logPixelsX;
    case LOGPIXELSY: return L().logPixelsY;
    case HORZRES: return L().screenWidth;
    case VERTRES: return L().screenHeight;
    default: return DrawingDeviceCaps(index);
  }
}

void SetScreenSize(int width, int height) {
  // Kept at 1 or more, so zero and negative sizes never reach the metrics.
  L().screenWidth = std::max(width, 1);
  L().screenHeight = std::max(height, 1);
}

void SetLogPixels(int x, int y) {
  L().logPixelsX = std::max(x, 1);
  L().logPixelsY = std::max(y, 1);
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  // The product of two 32-bit values fits in 64 bits, so only the final quotient can be out of
  // range.
  std::int64_t p = static_cast<std::int64_t>(number) * numerator;
  // Rounds half away from zero, as Win32.
  std::int64_t d = denominator;
  bool negative = (p < 0) != (d < 0);
  std::int64_t a = p < 0 ? -p : p, b = d < 0 ? -d : d;
  // Works on magnitudes and restores the sign afterwards, so both signs round alike: 7 * 6 / 4 is
  // 10.5 and gives (42 + 2) / 4 = 11, and -7 gives -11.
  std::int64_t q = (a + b / 2) / b;
  // A result too large for an int gives -1, the same answer as a zero denominator.
  if (q > 0x7FFFFFFF) return -1;
  return static_cast<int>(negative ? -q : q);
}

// The horizontal unit is in the low word and the vertical in the high word: 6 and 13 give 13 *
// 65536 + 6 = 851974.
LONG GetDialogBaseUnits() { return MAKELPARAM(kDialogBaseUnitX, kDialogBaseUnitY) & 0xFFFFFFFF; }

// Four horizontal units make one base unit, so a 50-unit button is 50 * 6 / 4 = 75 pixels wide.
int DialogUnitsToPixelsX(int dlu) { return MulDiv(dlu, kDialogBaseUnitX, 4); }
// Eight vertical units make one base unit: 14 units are 14 * 13 / 8 = 22.75, rounded to 23 pixels.
int DialogUnitsToPixelsY(int dlu) { return MulDiv(dlu, kDialogBaseUnitY, 8); }

BOOL MapDialogRect(HWND dialog, RECT* rect) {
  if (!rect || !IsWindow(dialog)) {
    SetLastError(rect ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Each edge is converted and rounded on its own, so rectangles that share an edge in dialog
  // units still share it in pixels.
  rect->left = DialogUnitsToPixelsX(rect->left);
  rect->right = DialogUnitsToPixelsX(rect->right);
  rect->top = DialogUnitsToPixelsY(rect->top);
  rect->bottom = DialogUnitsToPixelsY(rect->bottom);
  return TRUE;
}

// ---- Text ----------------------------------------------------------------------------------------

std::u16string Utf16FromUtf8(std::string_view s) {
  std::u16string out;
  // Enough for the whole result: no sequence yields more UTF-16 units than it has bytes.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    std::size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { out.push_back(0xFFFD); ++i; continue; }
    if (i + len > s.size()) { out.push_back(0xFFFD); break; }
    bool ok = true;
    // Each continuation byte must look like 10xxxxxx and adds six bits: C3 A9 gives 3, then (3 <<
    // 6) | 0x29 = 0xE9.
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Only the lead byte is skipped after a bad sequence, so a valid character right behind it
    // survives: E2 28 A1 becomes U+FFFD, "(", U+FFFD.
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { out.push_back(0xFFFD); ++i; continue; }
    if (cp >= 0x10000) {
      // Splits the 20 bits left after the subtraction into a surrogate pair: U+1F600 leaves
      // 0xF600, giving D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string Utf8FromUtf16(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // Checks that a next unit exists before reading it, so a high surrogate at the end of the text
    // falls through to the replacement below.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      // The low surrogate was consumed with the high one; without this step it would be seen again
      // as a lone surrogate.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC. A replaced surrogate also comes
      // here, as EF BF BD.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace zwin
