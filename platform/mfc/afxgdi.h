// The framework's device contexts and drawing objects over the window layer's drawing service:
// CGdiObject with CPen, CBrush, CFont, CBitmap and CPalette, which own their handles; CDC, which
// selects objects and draws; CPaintDC (BeginPaint/EndPaint), CClientDC (GetDC/ReleaseDC) and
// CWindowDC (GetWindowDC/ReleaseDC), which own their context for their lifetime.
#pragma once
#include <memory>
#include <vector>

#include "platform/mfc/cstring.h"
#include "platform/ui/gdi.h"
#include "platform/ui/zwin.h"

namespace zwin {

class CWnd;
class CDC;

class CGdiObject {
 public:
  CGdiObject() = default;
  virtual ~CGdiObject() { DeleteObject(); }
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  HGDIOBJ m_hObject = nullptr;
  bool m_shared = false;
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  BOOL Attach(HGDIOBJ object);
  HGDIOBJ Detach();
  // Frees the handle (stock objects are never freed); false when there was none.
  BOOL DeleteObject();
  BOOL CreateStockObject(int index);
  // Takes a handle that others own (stock objects, the layer's system brushes): DeleteObject and
  // the destructor let it go without freeing it.
  BOOL AttachShared(HGDIOBJ object);
  int GetObject(int size, void* out) const { return m_hObject ? GetObjectW(m_hObject, size, out) : 0; }
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  BOOL CreatePen(int style, int width, COLORREF color);
  operator HPEN() const { return HandleFromValue<HPEN>(HandleValue(m_hObject)); }
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  BOOL CreateSolidBrush(COLORREF color);
  // The system-colour brush of the index: shared by the layer, never freed by this object.
  BOOL CreateSysColorBrush(int index);
  operator HBRUSH() const { return HandleFromValue<HBRUSH>(HandleValue(m_hObject)); }
};

class CFont : public CGdiObject {
 public:
  BOOL CreatePointFont(int pointSizeTenths, const char16_t* faceName, CDC* dc = nullptr);
  BOOL CreateFontIndirect(const LOGFONTW* font);
  int GetLogFont(LOGFONTW* font) const { return GetObject(sizeof(LOGFONTW), font); }
  operator HFONT() const { return HandleFromValue<HFONT>(HandleValue(m_hObject)); }
};

class CBitmap : public CGdiObject {
 public:
  BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
  BOOL CreateBitmap32(int width, int height, const std::uint32_t* pixels);
  SIZE GetBitmapDimension() const;
  operator HBITMAP() const { return HandleFromValue<HBITMAP>(HandleValue(m_hObject)); }
};

class CPalette : public CGdiObject {
 public:
  BOOL CreatePalette(const LOGPALETTE* palette);
  UINT GetPaletteEntries(UINT start, UINT count, PALETTEENTRY* entries) const;
  int GetEntryCount() const { return static_cast<int>(GetPaletteEntries(0, 0, nullptr)); }
  operator HPALETTE() const { return HandleFromValue<HPALETTE>(HandleValue(m_hObject)); }
};

class CDC {
 public:
  CDC() = default;
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC m_hDC = nullptr;
  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return m_hDC; }
  BOOL Attach(HDC dc);
  HDC Detach();
  // A memory context compatible with the other (or with the screen for null); freed by the
  // destructor or DeleteDC.
  BOOL CreateCompatibleDC(CDC* dc);
  BOOL DeleteDC();
  CWnd* GetWindow() const;

  // Selection answers the object that was selected before, as a wrapper that this context keeps
  // until it is destroyed (it never frees the handle).
  CPen* SelectObject(CPen* pen);
  // Any object, e.g. the one a stock selection handed back.
  CGdiObject* SelectObject(CGdiObject* object);
  CBrush* SelectObject(CBrush* brush);
  CFont* SelectObject(CFont* font);
  CBitmap* SelectObject(CBitmap* bitmap);
  CGdiObject* SelectStockObject(int index);
  CPalette* SelectPalette(CPalette* palette, BOOL forceBackground);
  UINT RealizePalette() { return zwin::RealizePalette(m_hDC); }
  CPen* GetCurrentPen();
  CBrush* GetCurrentBrush();
  CFont* GetCurrentFont();

  int SaveDC() { return zwin::SaveDC(m_hDC); }
  BOOL RestoreDC(int saved) { return zwin::RestoreDC(m_hDC, saved); }
  int SetBkMode(int mode) { return zwin::SetBkMode(m_hDC, mode); }
  COLORREF SetBkColor(COLORREF color) { return zwin::SetBkColor(m_hDC, color); }
  COLORREF SetTextColor(COLORREF color) { return zwin::SetTextColor(m_hDC, color); }
  POINT SetViewportOrg(int x, int y);
  POINT GetViewportOrg() const;
  POINT OffsetViewportOrg(int dx, int dy);
  int IntersectClipRect(int left, int top, int right, int bottom) {
    return zwin::IntersectClipRect(m_hDC, left, top, right, bottom);
  }
  int IntersectClipRect(const RECT& r) { return IntersectClipRect(r.left, r.top, r.right, r.bottom); }
  int GetClipBox(RECT* rect) const { return zwin::GetClipBox(m_hDC, rect); }

  void FillRect(const RECT* rect, CBrush* brush) { zwin::FillRect(m_hDC, rect, brush ? HBRUSH(*brush) : nullptr); }
  void FillSolidRect(const RECT* rect, COLORREF color);
  void FillSolidRect(int x, int y, int width, int height, COLORREF color);
  void FrameRect(const RECT* rect, CBrush* brush) { zwin::FrameRect(m_hDC, rect, brush ? HBRUSH(*brush) : nullptr); }
  BOOL Rectangle(int left, int top, int right, int bottom) { return zwin::Rectangle(m_hDC, left, top, right, bottom); }
  BOOL Rectangle(const RECT* r) { return Rectangle(r->left, r->top, r->right, r->bottom); }
  BOOL Ellipse(int left, int top, int right, int bottom) { return zwin::Ellipse(m_hDC, left, top, right, bottom); }
  BOOL Ellipse(const RECT* r) { return Ellipse(r->left, r->top, r->right, r->bottom); }
  BOOL Polygon(const POINT* points, int count) { return zwin::Polygon(m_hDC, points, count); }
  POINT MoveTo(int x, int y);
  BOOL LineTo(int x, int y) { return zwin::LineTo(m_hDC, x, y); }
  BOOL BeginPath() { return zwin::BeginPath(m_hDC); }
  BOOL EndPath() { return zwin::EndPath(m_hDC); }
  BOOL StrokeAndFillPath() { return zwin::StrokeAndFillPath(m_hDC); }
  BOOL StrokePath() { return zwin::StrokePath(m_hDC); }
  BOOL FillPath() { return zwin::FillPath(m_hDC); }
  COLORREF SetPixel(int x, int y, COLORREF color) { return zwin::SetPixel(m_hDC, x, y, color); }
  COLORREF GetPixel(int x, int y) const { return zwin::GetPixel(m_hDC, x, y); }
  BOOL BitBlt(int x, int y, int width, int height, CDC* src, int srcX, int srcY, DWORD rop) {
    return zwin::BitBlt(m_hDC, x, y, width, height, src ? src->m_hDC : nullptr, srcX, srcY, rop);
  }
  BOOL PatBlt(int x, int y, int width, int height, DWORD rop) { return zwin::PatBlt(m_hDC, x, y, width, height, rop); }
  BOOL DrawEdge(RECT* rect, UINT edge, UINT flags) { return zwin::DrawEdge(m_hDC, rect, edge, flags); }
  BOOL DrawFrameControl(RECT* rect, UINT type, UINT state) { return zwin::DrawFrameControl(m_hDC, rect, type, state); }
  void DrawFocusRect(const RECT* rect) { zwin::DrawFocusRect(m_hDC, rect); }
  void InvertRect(const RECT* rect) { zwin::InvertRect(m_hDC, rect); }
  int DrawText(const CString& text, RECT* rect, UINT format) {
    return zwin::DrawTextW(m_hDC, text.GetString(), text.GetLength(), rect, format);
  }
  int DrawText(const char16_t* text, int count, RECT* rect, UINT format) {
    return zwin::DrawTextW(m_hDC, text, count, rect, format);
  }
  BOOL TextOut(int x, int y, const CString& text) { return zwin::TextOutW(m_hDC, x, y, text.GetString(), text.GetLength()); }
  BOOL TextOut(int x, int y, const char16_t* text, int count) { return zwin::TextOutW(m_hDC, x, y, text, count); }
  SIZE GetTextExtent(const CString& text) const;
  SIZE GetTextExtent(const char16_t* text, int count) const;
  BOOL GetTextMetrics(TEXTMETRICW* metrics) const { return zwin::GetTextMetricsW(m_hDC, metrics); }

 private:
  template <class Wrapper>
  Wrapper* Temporary(HGDIOBJ previous);
  std::vector<std::unique_ptr<CGdiObject>> m_temporaries;  // wrappers of previous selections
  bool m_ownsMemoryDC = false;
};

// BeginPaint's context for the window, ended with EndPaint when the object goes.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps;

 private:
  HWND m_hWnd = nullptr;
};

// The window's client context (GetDC), released when the object goes.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 private:
  HWND m_hWnd = nullptr;
};

// The whole window's context, frame included (GetWindowDC), released when the object goes.
class CWindowDC : public CDC {
 public:
  explicit CWindowDC(CWnd* wnd);
  ~CWindowDC() override;

 private:
  HWND m_hWnd = nullptr;
};

}  // namespace zwin
