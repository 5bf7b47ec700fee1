// Owner drawing: the record a control sends its parent in WM_DRAWITEM (BS_OWNERDRAW buttons and
// SS_OWNERDRAW statics when they paint; owner-drawn menu items are not supported).
#pragma once
#include "platform/ui/zwin.h"

namespace zwin {

inline constexpr UINT ODT_MENU = 1, ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4, ODT_STATIC = 5;
inline constexpr UINT ODA_DRAWENTIRE = 0x1, ODA_SELECT = 0x2, ODA_FOCUS = 0x4;
inline constexpr UINT ODS_SELECTED = 0x1, ODS_GRAYED = 0x2, ODS_DISABLED = 0x4, ODS_CHECKED = 0x8,
                      ODS_FOCUS = 0x10, ODS_DEFAULT = 0x20, ODS_NOACCEL = 0x100, ODS_NOFOCUSRECT = 0x200;

struct DRAWITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemAction = 0;
  UINT itemState = 0;
  HWND hwndItem = nullptr;
  HDC hDC = nullptr;
  RECT rcItem;
  UINT_PTR itemData = 0;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

struct MEASUREITEMSTRUCT {
  UINT CtlType = 0;
  UINT CtlID = 0;
  UINT itemID = 0;
  UINT itemWidth = 0;
  UINT itemHeight = 0;
  UINT_PTR itemData = 0;
};

// Paints an owner-drawn control: sends WM_DRAWITEM to its parent with the whole client area, the
// given action and the control's state, into dc (the context of WM_PAINT's wParam) or, when dc is
// null, into BeginPaint's context. Answers the parent's answer.
LRESULT PaintOwnerDrawn(HWND control, UINT ctlType, UINT action, UINT state, HDC dc);

}  // namespace zwin
