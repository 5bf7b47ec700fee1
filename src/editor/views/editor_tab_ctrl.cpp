#include "editor/views/editor_tab_ctrl.h"

// A paint that brings its own context (a print into a caller's bitmap) goes to the control as it is.
BEGIN_MESSAGE_MAP(CEditorTabCtrl, zwin::CTabCtrl)
  ZWIN_ENTRY(::zwin::WM_PAINT, 0, 0, 0, if (wParam != 0) return false; PaintBuffered(*self, self->m_hWnd); *result = 0;
             return true;)
  ZWIN_ENTRY(::zwin::WM_ERASEBKGND, 0, 0, 0, *result = 1; return true;)
END_MESSAGE_MAP()
