/*
 * Draws the band into the context of the owner-draw request, which is only borrowed: Detach keeps
 * the CDC from deleting it.
 */
#include "editor/views/image_window.h"

#include "platform/mfc/afxgdi.h"
#include "platform/ui/owner_draw.h"

IMPLEMENT_DYNCREATE(CImageWindow, zwin::CStatic)

void CImageWindow::DrawItem(zwin::DRAWITEMSTRUCT* dis) {
  if (dis == nullptr || band == nullptr || zoom == nullptr || !band->IsValid()) return;
  zwin::CDC dc;
  dc.Attach(dis->hDC);
  band->Draw(dc, *zoom);
  dc.Detach();
}
