// A dialog of the window layer's standard controls in their states: push buttons (plain, default,
// disabled), check boxes (checked, unchecked, disabled), radio buttons, a group box, statics
// (left, centred, right, sunken, disabled), edits, both combo kinds, a list box with a selection,
// a scroll bar, two trackbars and a tab control. Shown by the gallery and checked by the tests.
#pragma once
#include "platform/ui/dialog.h"
#include "platform/ui/scroll.h"
#include "platform/ui/standard_controls.h"

namespace zwin::gallery {

// The procedure finds the controls by these identifiers and the template creates them with the
// same ones. The remaining controls have literal numbers in the template, among them 305 and 306
// for the radio buttons.
inline constexpr int kChecked = 301, kUnchecked = 302, kDisabledCheck = 303, kDisabledText = 310,
                     kTrackLow = 320, kTrackHigh = 321, kListId = 330, kComboList = 331, kComboEdit = 332,
                     kScroll = 333, kTabs = 334;

// Called when the gallery dialog goes (OK, Cancel or its close box destroy it).
inline void (*gControlGalleryClosed)() = nullptr;

// Answers TRUE for the messages it has dealt with and FALSE for the rest, which leaves them to the
// dialog's default handling.
inline INT_PTR ControlGalleryProc(HWND dlg, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    // The dialog is modeless, so it is destroyed here; EndDialog belongs to modal ones.
    DestroyWindow(dlg);
    return TRUE;
  }
  // Runs the hook and then goes on to return FALSE, so the default handling of WM_DESTROY still
  // takes place.
  if (message == WM_DESTROY && gControlGalleryClosed) gControlGalleryClosed();
  if (message != WM_INITDIALOG) return FALSE;
  CheckDlgButton(dlg, kChecked, BST_CHECKED);
  CheckDlgButton(dlg, kDisabledCheck, BST_CHECKED);
  // 305 is the radio button "First"; "Second" (306) stays clear.
  CheckDlgButton(dlg, 305, BST_CHECKED);
  for (int id : {kComboList, kComboEdit}) {
    for (const char16_t* t : {u"Same", u"Reverse", u"Any"})
      SendDlgItemMessageW(dlg, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    // Selections count from 0 and neither combo has CBS_SORT, so 1 is the second text added,
    // "Reverse".
    SendDlgItemMessageW(dlg, id, CB_SETCURSEL, 1, 0);
  }
  for (const char16_t* t : {u"circle.dxf", u"gasket.dxf", u"plate.dxf", u"washer.dxf"})
    SendDlgItemMessageW(dlg, kListId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  // The list has no LBS_SORT either: index 1 is "gasket.dxf".
  SendDlgItemMessageW(dlg, kListId, LB_SETCURSEL, 1, 0);
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = 10;
  // A page of 4 in the range 0 to 10 lets the position go up to 10 - (4 - 1) = 7, so the thumb at
  // 3 stands clear of both ends.
  si.nPage = 4;
  si.nPos = 3;
  SetScrollInfo(GetDlgItem(dlg, kScroll), SB_CTL, &si, TRUE);
  for (auto [id, pos] : {std::pair{kTrackLow, 20}, std::pair{kTrackHigh, 80}}) {
    // The range goes first because a trackbar holds its position inside the range in force.
    // MAKELPARAM packs the minimum 0 in the low word and the maximum 100 in the high word.
    SendDlgItemMessageW(dlg, id, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    SendDlgItemMessageW(dlg, id, TBM_SETPOS, TRUE, pos);
  }
  const char16_t* tabs[] = {u"Model", u"Mask", u"Advanced"};
  for (int i = 0; i < 3; ++i) {
    TCITEMW item;
    item.mask = TCIF_TEXT;
    // pszText is not const because the same structure also receives text; an insertion only reads
    // it.
    item.pszText = const_cast<char16_t*>(tabs[i]);
    SendDlgItemMessageW(dlg, kTabs, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  return TRUE;
}

inline const DialogTemplate& ControlGalleryTemplate() {
  // Built on the first call and kept until the program ends, so the reference and the pointers to
  // its literals stay good for any dialog made from it.
  static const DialogTemplate t = [] {
    DialogTemplate d;
    d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
    d.x = 767;  // right of the gallery's other windows on a 1920 x 1080 screen
    d.y = 25;
    d.cx = 330;
    d.cy = 190;
    d.caption = u"Controls";
    d.fontName = u"MS Shell Dlg";
    d.pointSize = 8;
    // Adds one control and makes it visible. Positions and sizes are dialog units, which scale
    // with the font set above, and the order of the calls is the tab order.
    auto add = [&](const char16_t* cls, const char16_t* text, int id, short x, short y, short cx, short cy, DWORD style,
                   DWORD ex = 0) { d.items.push_back({cls, text, id, x, y, cx, cy, WS_VISIBLE | style, ex}); };
    // 0xFFFF is the customary identifier of controls that no code addresses; the group box and
    // four of the statics share it.
    add(u"BUTTON", u"Buttons", 0xFFFF, 7, 5, 100, 62, BS_GROUPBOX);
    add(u"BUTTON", u"Push", 201, 14, 17, 40, 14, WS_TABSTOP);
    add(u"BUTTON", u"Default", 202, 60, 17, 40, 14, WS_TABSTOP | BS_DEFPUSHBUTTON);
    add(u"BUTTON", u"Disabled", 203, 14, 35, 40, 14, WS_DISABLED);
    add(u"BUTTON", u"Checked", kChecked, 115, 8, 60, 10, WS_TABSTOP | BS_AUTOCHECKBOX);
    add(u"BUTTON", u"Unchecked", kUnchecked, 115, 22, 60, 10, WS_TABSTOP | BS_AUTOCHECKBOX);
    add(u"BUTTON", u"Disabled", kDisabledCheck, 115, 36, 60, 10, WS_DISABLED | BS_AUTOCHECKBOX);
    // WS_GROUP starts the radio group here. "Second" goes without it and so belongs to the same
    // group, where checking one clears the other.
    add(u"BUTTON", u"First", 305, 180, 8, 50, 10, WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON);
    add(u"BUTTON", u"Second", 306, 180, 22, 50, 10, BS_AUTORADIOBUTTON);
    add(u"STATIC", u"Left", 0xFFFF, 240, 8, 80, 9, SS_LEFT);
    add(u"STATIC", u"Centred", 0xFFFF, 240, 20, 80, 9, SS_CENTER);
    add(u"STATIC", u"Right", 0xFFFF, 240, 32, 80, 9, SS_RIGHT);
    add(u"STATIC", u"Sunken", 0xFFFF, 240, 44, 80, 10, SS_SUNKEN);
    add(u"STATIC", u"Disabled text", kDisabledText, 180, 50, 56, 9, WS_DISABLED);
    add(u"EDIT", u"Edit text", 340, 7, 74, 100, 12, WS_TABSTOP | WS_BORDER);
    add(u"EDIT", u"Read only", 341, 7, 90, 100, 12, WS_BORDER | WS_DISABLED);
    // A combo's height includes its dropped list: 60 units from y 74 would reach 134, yet the
    // closed box ends above the next combo at y 90.
    add(u"COMBOBOX", u"", kComboList, 115, 74, 80, 60, WS_TABSTOP | CBS_DROPDOWNLIST);
    add(u"COMBOBOX", u"", kComboEdit, 115, 90, 80, 60, WS_TABSTOP | CBS_DROPDOWN);
    add(u"LISTBOX", u"", kListId, 205, 62, 115, 44, WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY);
    add(WC_SCROLLBARW, u"", kScroll, 7, 112, 150, 10, SBS_HORZ);
    add(TRACKBAR_CLASSW, u"", kTrackLow, 7, 126, 150, 18, WS_TABSTOP);
    add(TRACKBAR_CLASSW, u"", kTrackHigh, 7, 146, 150, 18, WS_TABSTOP);
    add(WC_TABCONTROLW, u"", kTabs, 165, 112, 155, 52, WS_TABSTOP);
    add(u"BUTTON", u"OK", IDOK, 216, 170, 50, 14, WS_TABSTOP);
    add(u"BUTTON", u"Cancel", IDCANCEL, 270, 170, 50, 14, WS_TABSTOP);
    return d;
  }();
  return t;
}

// The gallery dialog, modeless and shown.
inline HWND MakeControlGallery(HWND owner = nullptr) {
  // Returns null when the dialog can't be made. The caller has to run a message loop for it, and
  // the handle is dead once OK or Cancel has destroyed the window.
  HWND dlg = CreateDialogIndirectParamW(nullptr, &ControlGalleryTemplate(), owner, &ControlGalleryProc, 0);
  if (dlg) ShowWindow(dlg, SW_SHOW);
  return dlg;
}

}  // namespace zwin::gallery
