// The editor dialog's tab control: it never erases its background on its own and paints through
// an off-screen bitmap, so that a resize or a change of image repaints it in one copy.
#pragma once
#include "editor/results/buffered_paint.h"
#include "platform/mfc/controls.h"

class CEditorTabCtrl : public zwin::CTabCtrl, public CBufferedPaintBase {
 public:
  zwin::LRESULT CallDefault(zwin::UINT m, zwin::WPARAM w, zwin::LPARAM l) override { return DefWindowProc(m, w, l); }

 protected:
  DECLARE_MESSAGE_MAP()
};
