// Buttons and statics of the framework.
#include "platform/mfc/controls.h"

namespace zwin {

IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)

namespace {
// The reflected WM_DRAWITEM of an owner-drawn control: its DrawItem draws, and the parent's
// message counts as handled.
template <class Control>
bool DrawReflected(Control& control, UINT message, LPARAM lParam, LRESULT* result) {
  if (message != WM_DRAWITEM) return false;
  control.DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
  if (result) *result = TRUE;
  return true;
}
}  // namespace

BOOL CButton::Create(const char16_t* caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"BUTTON", caption, style, rect, parent, id);
}

void CButton::DrawItem(DRAWITEMSTRUCT*) {}

BOOL CButton::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return DrawReflected(*this, message, lParam, result) || CWnd::OnChildNotify(message, wParam, lParam, result);
}

BOOL CStatic::Create(const char16_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CWnd::Create(u"STATIC", text, style, rect, parent, id);
}

void CStatic::DrawItem(DRAWITEMSTRUCT*) {}

BOOL CStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return DrawReflected(*this, message, lParam, result) || CWnd::OnChildNotify(message, wParam, lParam, result);
}

}  // namespace zwin
