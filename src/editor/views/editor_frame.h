// The frame that holds an editor window's main view. Its background is erased only inside its
// own painting, with the paint context, never by a separate erase message.
#pragma once
#include "editor/results/buffered_paint.h"
#include "platform/mfc/afxwin.h"

class CEditorFrameWnd : public zwin::CFrameWnd, public CBufferedPaintBase {
  DECLARE_DYNCREATE(CEditorFrameWnd)

 public:
  zwin::LRESULT CallDefault(zwin::UINT m, zwin::WPARAM w, zwin::LPARAM l) override { return DefWindowProc(m, w, l); }

 protected:
  void OnPaint();
  zwin::BOOL OnEraseBkgnd(zwin::HDC) { return zwin::TRUE; }
  DECLARE_MESSAGE_MAP()
};
