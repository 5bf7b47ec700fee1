// Menus: menu objects (bars and popups) made in code or loaded from menu resources, item queries
// and changes, menu bars of top-level windows, TrackPopupMenu as a real popup window with its own
// loop, and accelerator tables.
//
// Menu bars: a top-level window with a menu (CreateWindowEx's menu, SetMenu) has one row of
// SM_CYMENU pixels between its caption and its client area (no wrapping); a press on it (HTMENU)
// or F10 / Alt+mnemonic opens the popup of its item and runs the popup loop.
// Popups (class "#32768", topmost, never active): 3-pixel frame; text items SM_CYMENU high,
// separators 9; width the widest text plus 40 (check-mark column 20 and arrow column 20) plus the
// widest accelerator text (after "\t") and its 12-pixel gap. Hovering an item highlights it and
// opens its popup; a release of the left button (or the right one with TPM_RIGHTBUTTON) over an
// enabled command chooses it; Up/Down/Return/Escape/Left/Right and mnemonics work; a press
// outside every open popup or Escape at the top ends the loop choosing nothing. A choice is
// posted to the owner as WM_COMMAND (the id in the low word, 0 above), or answered with
// TPM_RETURNCMD.
#pragma once
#include <string>
#include <vector>

#include "platform/ui/resources.h"
#include "platform/ui/zwin.h"

namespace zwin {

struct HACCEL__;
using HACCEL = HACCEL__*;

inline constexpr UINT MF_STRING = 0x0000, MF_UNCHECKED = 0x0000, MF_POPUP = 0x0010, MF_MENUBARBREAK = 0x0020,
                      MF_MENUBREAK = 0x0040, MF_HILITE = 0x0080, MF_OWNERDRAW = 0x0100, MF_SEPARATOR = 0x0800,
                      MF_DEFAULT = 0x1000;
inline constexpr UINT TPM_LEFTBUTTON = 0x0000, TPM_RIGHTBUTTON = 0x0002, TPM_LEFTALIGN = 0x0000,
                      TPM_CENTERALIGN = 0x0004, TPM_RIGHTALIGN = 0x0008, TPM_TOPALIGN = 0x0000,
                      TPM_VCENTERALIGN = 0x0010, TPM_BOTTOMALIGN = 0x0020, TPM_NONOTIFY = 0x0080,
                      TPM_RETURNCMD = 0x0100;
inline constexpr BYTE FVIRTKEY = 0x01, FNOINVERT = 0x02, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10;
inline constexpr UINT WM_INITMENU = 0x0116, WM_UNINITMENUPOPUP = 0x0125;
inline constexpr const char16_t* kPopupMenuClassName = u"#32768";

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);  // with its popups
BOOL IsMenu(HMENU menu);
// idOrPopup is the command id, or with MF_POPUP the popup's handle (the menu then owns it).
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, const char16_t* text);
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, const char16_t* text);
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, const char16_t* text);
BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);  // a popup item destroys its popup
BOOL RemoveMenu(HMENU menu, UINT item, UINT flags);  // ... leaves it to the caller
// The menu of a resource module (the first menu of the process module with a null instance).
HMENU LoadMenuW(HINSTANCE instance, const char16_t* name);
HMENU LoadMenuIndirectW(const MenuTemplate* tmpl);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);  // -1 for a bad menu
UINT GetMenuItemID(HMENU menu, int position);  // -1 (as UINT) for a popup or a bad position
// MF_ flags of an item (a popup's: its item count in the high byte); -1 (as UINT) when not found.
// By command, the popups are searched too.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuStringW(HMENU menu, UINT item, char16_t* buffer, int count, UINT flags);
std::u16string GetMenuString(HMENU menu, UINT item, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);  // answers the previous check, -1 if none
// EnableMenuItem (in zwin.h) serves these menus as well as the system menus.

BOOL SetMenu(HWND hwnd, HMENU menu);  // top-level windows; the client area shrinks by the bar
HMENU GetMenu(HWND hwnd);
BOOL DrawMenuBar(HWND hwnd);
// The bar's area in window coordinates of hwnd (empty without a menu), and an item's rectangle
// in screen coordinates: of the window's bar (menu = its menu) or of an open popup.
RECT MenuBarRect(HWND hwnd);
BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT position, RECT* item);
int MenuItemFromPoint(HWND hwnd, HMENU menu, POINT screen);
// Paints a window's menu bar into a context of its whole window (origin at the window's top-left),
// for the non-client painter.
void PaintMenuBar(HWND hwnd, HDC windowDc);

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* notUsed);
BOOL EndMenu();  // ends the calling thread's menu loop, choosing nothing

// The open popup of the calling process (the innermost), null when no menu loop runs; waits up
// to the timeout for one to show (for test drivers in another thread).
HWND WaitForPopupMenu(int timeoutMilliseconds);
HMENU MenuOfPopupWindow(HWND popup);

HACCEL LoadAcceleratorsW(HINSTANCE instance, const char16_t* name);
HACCEL CreateAcceleratorTableW(const AcceleratorEntry* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// A key message that matches an entry (FVIRTKEY: the virtual key with exactly the FSHIFT,
// FCONTROL and FALT keys down; else WM_CHAR of the character) sends WM_COMMAND (id, 1) to hwnd
// and answers 1.
int TranslateAcceleratorW(HWND hwnd, HACCEL table, MSG* msg);

}  // namespace zwin
