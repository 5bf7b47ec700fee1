// The painting protocol: update regions (kept as their bounding rectangle, in client
// coordinates), invalidation and validation, WM_SETREDRAW, and WM_ERASEBKGND before WM_PAINT.
// Device contexts come from the drawing service through its provider.
#include <algorithm>
#include <utility>

#include "platform/ui/backdrop.h"
#include "platform/ui/layer_state.h"

namespace zwin {
using namespace detail;

namespace {
RECT Intersect(const RECT& a, const RECT& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
RECT Union(const RECT& a, const RECT& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Applies invalidation or validation to a window and, by the child rule, its children (mutex held).
void ApplyRedraw(Window& w, const RECT* rect, UINT flags, std::vector<HWND>& updateNow) {
  SIZE s = ClientSizeOf(w);
  RECT client{0, 0, s.cx, s.cy};
  RECT r = rect ? Intersect(*rect, client) : client;
  if (flags & RDW_INVALIDATE) {
    if ((flags & RDW_FRAME) && !(flags & RDW_NOFRAME) && w.redraw) w.framePending = true;
    if (w.redraw && !Empty(r)) {
      w.update = w.hasUpdate ? Union(w.update, r) : r;
      w.hasUpdate = true;
      if ((flags & RDW_ERASE) && !(flags & RDW_NOERASE)) w.erasePending = true;
      WakeOwner(w);
    }
  }
  if (flags & RDW_INTERNALPAINT) {
    w.internalPaint = true;
    WakeOwner(w);
  }
  if (flags & RDW_VALIDATE) {
    if (!rect || (w.hasUpdate && r.left <= w.update.left && r.top <= w.update.top && r.right >= w.update.right &&
                  r.bottom >= w.update.bottom)) {
      w.hasUpdate = false;
      w.erasePending = false;
    }
    if (flags & RDW_NOINTERNALPAINT) w.internalPaint = false;
  }
  if (flags & RDW_UPDATENOW) updateNow.push_back(w.handle);
  bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w.style & WS_CLIPCHILDREN));
  if (!children) return;
  for (HWND c : w.children) {
    Window* cw = Find(c);
    if (!cw) continue;
    RECT in = NonClientInsets(cw->style, cw->exStyle);
    LONG ox = cw->rect.left + in.left, oy = cw->rect.top + in.top;
    RECT cr{r.left - ox, r.top - oy, r.right - ox, r.bottom - oy};
    // The parent's erase paints over a child's frame too.
    UINT childFlags = (flags & ~RDW_NOCHILDREN) | ((flags & RDW_INVALIDATE) ? RDW_FRAME : 0);
    ApplyRedraw(*cw, &cr, childFlags, updateNow);
  }
}
}  // namespace

BOOL RedrawWindow(HWND hwnd, const RECT* rect, void*, UINT flags) {
  std::vector<HWND> updateNow;
  {
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    ApplyRedraw(*w, rect, flags, updateNow);
  }
  for (HWND h : updateNow) UpdateWindow(h);
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  return RedrawWindow(hwnd, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  return RedrawWindow(hwnd, rect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
}

BOOL UpdateWindow(HWND hwnd) {
  {
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    if (!(w->hasUpdate || w->internalPaint) || !VisibleChain(*w) || !w->redraw) return TRUE;
    w->internalPaint = false;
  }
  SendMessageW(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w) return FALSE;
  if (rect) *rect = w->hasUpdate ? w->update : RECT{};
  return w->hasUpdate;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (!ps) return nullptr;
  bool erase, frame;
  DeviceContextProvider* provider;
  {
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return nullptr;
    *ps = PAINTSTRUCT{};
    ps->rcPaint = w->hasUpdate ? w->update : RECT{};
    erase = w->erasePending;
    frame = std::exchange(w->framePending, false);
    w->hasUpdate = false;
    w->erasePending = false;
    w->internalPaint = false;
    provider = L().dcProvider;
  }
  if (frame) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
  ps->hdc = provider ? provider->Acquire(hwnd, &ps->rcPaint) : nullptr;
  ps->fErase = TRUE;
  if (erase) ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0) ? FALSE : TRUE;
  PaintBackdrop(hwnd, ps->hdc, ps->rcPaint);
  return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  DeviceContextProvider* provider;
  {
    std::lock_guard lock(L().mutex);
    provider = L().dcProvider;
  }
  if (provider && ps->hdc) provider->Release(hwnd, ps->hdc);
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  DeviceContextProvider* provider;
  {
    std::lock_guard lock(L().mutex);
    if (hwnd && !FindOrFail(hwnd)) return nullptr;
    provider = L().dcProvider;
  }
  if (!provider) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  return provider->Acquire(hwnd, nullptr);
}

int ReleaseDC(HWND hwnd, HDC dc) {
  DeviceContextProvider* provider;
  {
    std::lock_guard lock(L().mutex);
    provider = L().dcProvider;
  }
  if (!provider || !dc) return 0;
  provider->Release(hwnd, dc);
  return 1;
}

void SetDeviceContextProvider(DeviceContextProvider* provider) {
  std::lock_guard lock(L().mutex);
  L().dcProvider = provider;
}

}  // namespace zwin
