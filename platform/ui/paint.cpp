// The painting protocol: update regions (sets of rectangles in client coordinates), invalidation
// and validation by rectangle or region, WM_SETREDRAW, and WM_ERASEBKGND before WM_PAINT. Device
// contexts come from the drawing service through its provider; BeginPaint's clips to the region.
#include <algorithm>
#include <utility>

#include "platform/ui/backdrop.h"
#include "platform/ui/layer_state.h"
#include "platform/ui/rect_set.h"

namespace zwin {
using namespace detail;

namespace {
// Applies invalidation or validation of an area (client coordinates) to a window and, by the
// child rule, its children (mutex held).
void ApplyRedraw(Window& w, const RectSet& area, UINT flags, std::vector<HWND>& updateNow) {
  // Clipping keeps the stored update rectangles inside the client area. An area wholly outside it
  // leaves r empty, which adds nothing to the region and also ends the walk before the children.
  SIZE s = ClientSizeOf(w);
  RectSet r = CombineSets(area, SetOfRect(RECT{0, 0, s.cx, s.cy}), SetOp::kAnd);
  if (flags & RDW_INVALIDATE) {
    // The frame lies outside the client area, so this mark does not depend on r. While redraw is
    // off, frame and client invalidations are dropped, not kept for later.
    if ((flags & RDW_FRAME) && !(flags & RDW_NOFRAME) && w.redraw) w.framePending = true;
    if (w.redraw && !r.empty()) {
      w.updateRects = CombineSets(w.updateRects, r, SetOp::kOr);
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
    w.updateRects = CombineSets(w.updateRects, r, SetOp::kDiff);
    w.hasUpdate = !w.updateRects.empty();
    // A pending erase outlives a partial validation, because the remaining rectangles still need
    // their background; it goes once the region is empty.
    if (!w.hasUpdate) w.erasePending = false;
    if (flags & RDW_NOINTERNALPAINT) w.internalPaint = false;
  }
  // Only the handle is noted here, since the mutex is held and painting runs window procedures;
  // RedrawWindow updates the collected windows after it has released the lock.
  if (flags & RDW_UPDATENOW) updateNow.push_back(w.handle);
  // RDW_ALLCHILDREN wins over RDW_NOCHILDREN. With neither flag the children are included unless
  // the parent has WS_CLIPCHILDREN.
  bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w.style & WS_CLIPCHILDREN));
  if (!children || r.empty()) return;
  for (HWND c : w.children) {
    Window* cw = Find(c);
    if (!cw) continue;
    RECT in = NonClientInsets(cw->style, cw->exStyle);
    RectSet cr = r;
    // Moves the area from the parent's client coordinates to the child's: with the child at left
    // 50 and a frame inset of 2, the parent's x = 60 becomes 8.
    OffsetSet(cr, -(cw->rect.left + in.left), -(cw->rect.top + in.top));
    // The parent's erase paints over a child's frame too.
    UINT childFlags = (flags & ~RDW_NOCHILDREN) | ((flags & RDW_INVALIDATE) ? RDW_FRAME : 0);
    ApplyRedraw(*cw, cr, childFlags, updateNow);
  }
}
}  // namespace

bool detail::UpdateRects(HWND hwnd, RectSet* out) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w) return false;
  *out = w->updateRects;
  return true;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, void* region, UINT flags) {
  RectSet area;
  // A region takes precedence over rect, and one that cannot be read fails the call before any
  // window state changes. With neither given, the whole client area is meant.
  if (region) {
    if (!RegionRects(region, &area)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  std::vector<HWND> updateNow;
  {
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return FALSE;
    if (!region) {
      SIZE s = ClientSizeOf(*w);
      area = SetOfRect(rect ? *rect : RECT{0, 0, s.cx, s.cy});
    }
    ApplyRedraw(*w, area, flags, updateNow);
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
    // TRUE does not mean that a paint took place: a window with nothing due, with redraw off or
    // hidden through its parent chain is left as it is, its update region kept.
    if (!(w->hasUpdate || w->internalPaint) || !VisibleChain(*w) || !w->redraw) return TRUE;
    w->internalPaint = false;
  }
  // Sent after the lock is released, because the handler comes back into BeginPaint and other
  // calls that lock the layer.
  SendMessageW(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
  std::lock_guard lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w) return FALSE;
  if (rect) *rect = BoundsOf(w->updateRects);
  return w->hasUpdate;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  if (!ps) return nullptr;
  bool erase, frame;
  RectSet area;
  DeviceContextProvider* provider;
  {
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(hwnd);
    if (!w) return nullptr;
    *ps = PAINTSTRUCT{};
    // Taking the region and clearing the flags before any message goes out lets an invalidation
    // made during painting start a fresh region, which leads to another paint instead of being
    // wiped at the end.
    area.swap(w->updateRects);
    ps->rcPaint = BoundsOf(area);
    erase = w->erasePending;
    frame = std::exchange(w->framePending, false);
    w->hasUpdate = false;
    w->erasePending = false;
    w->internalPaint = false;
    provider = L().dcProvider;
  }
  // The frame is painted before the client context is acquired, with the frame mark already
  // cleared, so a new frame request made by the handler is kept.
  if (frame) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
  ps->hdc = provider ? provider->AcquireForPaint(hwnd, area) : nullptr;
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
  // The context is null when no provider was set at BeginPaint. Nothing is validated here, as
  // BeginPaint has already emptied the region.
  if (provider && ps->hdc) provider->Release(hwnd, ps->hdc);
  return TRUE;
}

HDC GetDC(HWND hwnd) {
  DeviceContextProvider* provider;
  {
    std::lock_guard lock(L().mutex);
    // A null window skips the lookup and reaches the provider as it is; a handle that is not null
    // must name a window.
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
