/*
 * Wraps GDI handles and device contexts in classes that forward to the zwin drawing functions.
 * Creation methods pass the new handle straight to Attach or AttachShared, and since Attach
 * refuses null, a failed creation comes back as FALSE. Selecting into a CDC returns the previously
 * selected object as a wrapper owned by that CDC, so callers can select it back but must not use
 * it after the CDC is gone. The paint, client and window variants obtain their DC in the
 * constructor and give it back in the destructor.
 */
#include "platform/mfc/afxgdi.h"

#include "platform/mfc/afxwin.h"
#include "platform/ui/nonclient.h"

namespace zwin {

BOOL CGdiObject::Attach(HGDIOBJ object) {
  if (m_hObject || !object) return FALSE;
  m_hObject = object;
  m_shared = false;
  return TRUE;
}

// The flag is set after Attach because Attach clears it; in the other order the handle would count
// as unshared. A refused handle leaves the flag as it was.
BOOL CGdiObject::AttachShared(HGDIOBJ object) {
  if (!Attach(object)) return FALSE;
  m_shared = true;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ object = m_hObject;
  m_hObject = nullptr;
  m_shared = false;
  return object;
}

// Detaches first, so the wrapper is empty and reusable whatever the deletion returns.
BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  HGDIOBJ object = Detach();
  return zwin::DeleteObject(object);
}

BOOL CGdiObject::CreateStockObject(int index) { return AttachShared(GetStockObject(index)); }

BOOL CPen::CreatePen(int style, int width, COLORREF color) { return Attach(AsGdiObject(zwin::CreatePen(style, width, color))); }

BOOL CBrush::CreateSolidBrush(COLORREF color) { return Attach(AsGdiObject(zwin::CreateSolidBrush(color))); }

BOOL CBrush::CreateSysColorBrush(int index) { return AttachShared(AsGdiObject(GetSysColorBrush(index))); }

// The size is in tenths of a point, so 120 asks for 12 points. The CDC argument is ignored.
BOOL CFont::CreatePointFont(int pointSizeTenths, const char16_t* faceName, CDC*) {
  return Attach(AsGdiObject(zwin::CreatePointFont(pointSizeTenths, faceName)));
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* font) { return Attach(AsGdiObject(CreateFontIndirectW(font))); }

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  return Attach(AsGdiObject(zwin::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, width, height)));
}

BOOL CBitmap::CreateBitmap32(int width, int height, const std::uint32_t* pixels) {
  return Attach(AsGdiObject(zwin::CreateBitmap32(width, height, pixels)));
}

SIZE CBitmap::GetBitmapDimension() const {
  if (!m_hObject) return SIZE{};
  return GetBitmapSize(*this);
}

BOOL CPalette::CreatePalette(const LOGPALETTE* palette) { return Attach(AsGdiObject(zwin::CreatePalette(palette))); }

UINT CPalette::GetPaletteEntries(UINT start, UINT count, PALETTEENTRY* entries) const {
  return m_hObject ? zwin::GetPaletteEntries(*this, start, count, entries) : 0;
}

CDC::~CDC() {
  // Wrappers of earlier selections never free what they wrap.
  for (auto& temporary : m_temporaries) temporary->Detach();
  // Only a DC made by CreateCompatibleDC sets this flag; one that came through Attach is left for
  // its owner to release.
  if (m_ownsMemoryDC) DeleteDC();
}

BOOL CDC::Attach(HDC dc) {
  if (m_hDC || !dc) return FALSE;
  m_hDC = dc;
  return TRUE;
}

// Ownership goes to the caller along with the handle: with the flag cleared, the destructor
// deletes nothing.
HDC CDC::Detach() {
  HDC dc = m_hDC;
  m_hDC = nullptr;
  m_ownsMemoryDC = false;
  return dc;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
  if (m_hDC) return FALSE;
  m_hDC = zwin::CreateCompatibleDC(dc ? dc->m_hDC : nullptr);
  m_ownsMemoryDC = m_hDC != nullptr;
  return m_hDC != nullptr;
}

// Going through Detach also clears the ownership flag, so the destructor does not delete the same
// DC again. An attached DC is deleted too if this is called on it.
BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  HDC dc = Detach();
  return zwin::DeleteDC(dc);
}

CWnd* CDC::GetWindow() const {
  HWND hwnd = m_hDC ? WindowFromDC(m_hDC) : nullptr;
  return hwnd ? CWnd::FromHandle(hwnd) : nullptr;
}

// Finds or makes the wrapper for a handle that was selected earlier. Reusing wrappers keeps the
// list from growing when code swaps the same few objects repeatedly. Each wrapper is a separate
// heap object, so returned pointers stay valid while the list grows.
template <class Wrapper>
Wrapper* CDC::Temporary(HGDIOBJ previous) {
  if (!previous) return nullptr;
  for (auto& temporary : m_temporaries) {
    if (temporary->m_hObject == previous) {
      // The same handle may be listed under another type, for example as a plain CGdiObject from
      // SelectStockObject when a CPen is now wanted. The cast then fails and a second wrapper of
      // the right type is added.
      if (auto* same = dynamic_cast<Wrapper*>(temporary.get())) return same;
    }
  }
  auto wrapper = std::make_unique<Wrapper>();
  wrapper->AttachShared(previous);
  Wrapper* raw = wrapper.get();
  m_temporaries.push_back(std::move(wrapper));
  return raw;
}

// Null means either that nothing was selected or that there was no previous object; the caller
// cannot tell which.
CPen* CDC::SelectObject(CPen* pen) {
  if (!m_hDC || !pen || !pen->m_hObject) return nullptr;
  return Temporary<CPen>(zwin::SelectObject(m_hDC, pen->m_hObject));
}

CGdiObject* CDC::SelectObject(CGdiObject* object) {
  if (!m_hDC || !object || !object->m_hObject) return nullptr;
  return Temporary<CGdiObject>(zwin::SelectObject(m_hDC, object->m_hObject));
}

CBrush* CDC::SelectObject(CBrush* brush) {
  if (!m_hDC || !brush || !brush->m_hObject) return nullptr;
  return Temporary<CBrush>(zwin::SelectObject(m_hDC, brush->m_hObject));
}

CFont* CDC::SelectObject(CFont* font) {
  if (!m_hDC || !font || !font->m_hObject) return nullptr;
  return Temporary<CFont>(zwin::SelectObject(m_hDC, font->m_hObject));
}

CBitmap* CDC::SelectObject(CBitmap* bitmap) {
  if (!m_hDC || !bitmap || !bitmap->m_hObject) return nullptr;
  return Temporary<CBitmap>(zwin::SelectObject(m_hDC, bitmap->m_hObject));
}

CGdiObject* CDC::SelectStockObject(int index) {
  HGDIOBJ stock = GetStockObject(index);
  if (!m_hDC || !stock) return nullptr;
  return Temporary<CGdiObject>(zwin::SelectObject(m_hDC, stock));
}

CPalette* CDC::SelectPalette(CPalette* palette, BOOL forceBackground) {
  if (!m_hDC || !palette || !palette->m_hObject) return nullptr;
  return Temporary<CPalette>(AsGdiObject(zwin::SelectPalette(m_hDC, *palette, forceBackground)));
}

CPen* CDC::GetCurrentPen() { return m_hDC ? Temporary<CPen>(GetCurrentObject(m_hDC, 1)) : nullptr; }
CBrush* CDC::GetCurrentBrush() { return m_hDC ? Temporary<CBrush>(GetCurrentObject(m_hDC, 2)) : nullptr; }
CFont* CDC::GetCurrentFont() { return m_hDC ? Temporary<CFont>(GetCurrentObject(m_hDC, 6)) : nullptr; }

POINT CDC::SetViewportOrg(int x, int y) {
  POINT previous{};
  zwin::SetViewportOrgEx(m_hDC, x, y, &previous);
  return previous;
}

POINT CDC::GetViewportOrg() const {
  POINT origin{};
  zwin::GetViewportOrgEx(m_hDC, &origin);
  return origin;
}

POINT CDC::OffsetViewportOrg(int dx, int dy) {
  POINT previous{};
  zwin::OffsetViewportOrgEx(m_hDC, dx, dy, &previous);
  return previous;
}

void CDC::FillSolidRect(const RECT* rect, COLORREF color) {
  if (!rect) return;
  HBRUSH brush = zwin::CreateSolidBrush(color);
  zwin::FillRect(m_hDC, rect, brush);
  zwin::DeleteObject(brush);
}

// Turns a size into exclusive right and bottom edges: x 10 with width 5 covers columns 10 to 14.
void CDC::FillSolidRect(int x, int y, int width, int height, COLORREF color) {
  RECT r{x, y, x + width, y + height};
  FillSolidRect(&r, color);
}

POINT CDC::MoveTo(int x, int y) {
  POINT previous{};
  zwin::MoveToEx(m_hDC, x, y, &previous);
  return previous;
}

SIZE CDC::GetTextExtent(const CString& text) const { return GetTextExtent(text.GetString(), text.GetLength()); }

SIZE CDC::GetTextExtent(const char16_t* text, int count) const {
  SIZE size{};
  zwin::GetTextExtentPoint32W(m_hDC, text, count, &size);
  return size;
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
  if (m_hWnd) Attach(BeginPaint(m_hWnd, &m_ps));
}

// The DC is given up by EndPaint, so it is detached first and the base destructor finds no handle.
CPaintDC::~CPaintDC() {
  if (!m_hWnd) return;
  Detach();
  EndPaint(m_hWnd, &m_ps);
}

// A null window still calls GetDC, with a null handle, which in Win32 means the whole screen.
// CPaintDC and CWindowDC stay empty in that case.
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) { Attach(GetDC(m_hWnd)); }

CClientDC::~CClientDC() {
  HDC dc = Detach();
  if (dc) ReleaseDC(m_hWnd, dc);
}

CWindowDC::CWindowDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
  if (m_hWnd) Attach(GetWindowDC(m_hWnd));
}

CWindowDC::~CWindowDC() {
  HDC dc = Detach();
  if (dc) ReleaseDC(m_hWnd, dc);
}

}  // namespace zwin
