/*
 * Erases the background while painting, by handing the default procedure the paint context as
 * WM_ERASEBKGND's wParam.
 */
#include "editor/views/editor_frame.h"

#include "platform/mfc/afxgdi.h"

BEGIN_MESSAGE_MAP(CEditorFrameWnd, zwin::CFrameWnd)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

void CEditorFrameWnd::OnPaint() {
  zwin::CPaintDC dc(this);
  CallDefault(zwin::WM_ERASEBKGND, reinterpret_cast<zwin::WPARAM>(dc.GetSafeHdc()), 0);
}
