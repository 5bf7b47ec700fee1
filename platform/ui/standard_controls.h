// The standard controls beyond buttons and statics: the edit control's selection and caret, and
// the combo box with its drop-down list.
//
// Edit: the selection runs from an anchor to the caret; typing replaces it; EM_SETSEL(-1, ...)
// removes the selection and leaves the caret; EM_SETSEL(s, -1) selects to the end. Text changes
// by the user send EN_UPDATE and EN_CHANGE, and so does WM_SETTEXT (as Win32). Drawn in the
// control's font on COLOR_WINDOW (COLOR_3DFACE when read-only or disabled, text in COLOR_GRAYTEXT
// when disabled), the selection in COLOR_HIGHLIGHT while focused, the caret a 1-pixel line, the
// text scrolled horizontally to keep the caret in view.
//
// Combo box ("ComboBox"): the window keeps the height of its selection field (item height + 6)
// and remembers the height it was made with as the dropped height (the list takes that height
// minus the field, whole items, whatever the number of entries; its window exists, hidden, while
// the combo is closed, as GetComboBoxInfo answers it); CBS_DROPDOWN has an edit child of id 1001, CBS_DROPDOWNLIST
// shows the selected entry. Programmatic changes notify nothing; a user's choice in the list or
// by the arrow keys sends CBN_SELCHANGE once; typing in the edit sends CBN_EDITUPDATE and
// CBN_EDITCHANGE; setting the text in code sends neither. Item height: the font's text height + 2
// (16 with the default font); the button is SM_CXVSCROLL wide.
#pragma once
#include "platform/ui/zwin.h"

namespace zwin {

// Edit messages.
inline constexpr UINT EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_SCROLLCARET = 0x00B7, EM_GETMODIFY = 0x00B8,
                      EM_SETMODIFY = 0x00B9, EM_REPLACESEL = 0x00C2, EM_LIMITTEXT = 0x00C5,
                      EM_SETLIMITTEXT = 0x00C5, EM_SETREADONLY = 0x00CF, EM_GETLIMITTEXT = 0x00D5;
inline constexpr DWORD ES_LEFT = 0x0, ES_CENTER = 0x1, ES_RIGHT = 0x2, ES_MULTILINE = 0x4, ES_PASSWORD = 0x20;

// Combo boxes.
inline constexpr const char16_t* WC_COMBOBOXW = u"ComboBox";
inline constexpr const char16_t* kComboListClassName = u"ComboLBox";
inline constexpr int kComboEditId = 1001;
inline constexpr DWORD CBS_SIMPLE = 0x1, CBS_DROPDOWN = 0x2, CBS_DROPDOWNLIST = 0x3, CBS_TYPEMASK = 0x3,
                       CBS_OWNERDRAWFIXED = 0x10, CBS_AUTOHSCROLL = 0x40, CBS_SORT = 0x100,
                       CBS_HASSTRINGS = 0x200, CBS_NOINTEGRALHEIGHT = 0x400;
inline constexpr UINT CB_GETEDITSEL = 0x0140, CB_LIMITTEXT = 0x0141, CB_SETEDITSEL = 0x0142, CB_ADDSTRING = 0x0143,
                      CB_DELETESTRING = 0x0144, CB_GETCOUNT = 0x0146, CB_GETCURSEL = 0x0147, CB_GETLBTEXT = 0x0148,
                      CB_GETLBTEXTLEN = 0x0149, CB_INSERTSTRING = 0x014A, CB_RESETCONTENT = 0x014B,
                      CB_FINDSTRING = 0x014C, CB_SELECTSTRING = 0x014D, CB_SETCURSEL = 0x014E,
                      CB_SHOWDROPDOWN = 0x014F, CB_GETITEMDATA = 0x0150, CB_SETITEMDATA = 0x0151,
                      CB_GETDROPPEDCONTROLRECT = 0x0152, CB_SETITEMHEIGHT = 0x0153, CB_GETITEMHEIGHT = 0x0154,
                      CB_GETDROPPEDSTATE = 0x0157, CB_FINDSTRINGEXACT = 0x0158, CB_GETDROPPEDWIDTH = 0x015F,
                      CB_SETDROPPEDWIDTH = 0x0160, CB_GETCOMBOBOXINFO = 0x0164;
inline constexpr LRESULT CB_OKAY = 0, CB_ERR = -1, CB_ERRSPACE = -2;

struct COMBOBOXINFO {
  DWORD cbSize = sizeof(COMBOBOXINFO);
  RECT rcItem;    // the selection field, client coordinates
  RECT rcButton;  // the drop-down button, client coordinates
  DWORD stateButton = 0;
  HWND hwndCombo = nullptr;
  HWND hwndItem = nullptr;  // the edit of CBS_DROPDOWN, else the combo
  HWND hwndList = nullptr;
  int listHeight = 0;  // the layer's own: the height of the dropped list
};
BOOL GetComboBoxInfo(HWND combo, COMBOBOXINFO* info);

// List box ("ListBox"): entries with item data, one selection (or, with LBS_EXTENDEDSEL or
// LBS_MULTIPLESEL, a selection per entry), a caret, the first shown entry. A user's click
// selects (Ctrl toggles and Shift extends with LBS_EXTENDEDSEL; a click toggles with
// LBS_MULTIPLESEL), the arrows, Home, End and the page keys move the caret and the selection;
// with LBS_NOTIFY the parent gets LBN_SELCHANGE for a user's change and LBN_DBLCLK for a double
// click. Programmatic changes notify nothing. LBS_SORT adds in case-insensitive order. Item
// height: the font's text height + 2; a window bar (WS_VSCROLL) follows the first shown entry.
inline constexpr const char16_t* WC_LISTBOXW = u"ListBox";
inline constexpr DWORD LBS_NOTIFY = 0x1, LBS_SORT = 0x2, LBS_MULTIPLESEL = 0x8, LBS_HASSTRINGS = 0x40,
                       LBS_NOINTEGRALHEIGHT = 0x100, LBS_EXTENDEDSEL = 0x800;
inline constexpr UINT LB_ADDSTRING = 0x0180, LB_INSERTSTRING = 0x0181, LB_DELETESTRING = 0x0182,
                      LB_RESETCONTENT = 0x0184, LB_SETSEL = 0x0185, LB_SETCURSEL = 0x0186, LB_GETSEL = 0x0187,
                      LB_GETCURSEL = 0x0188, LB_GETTEXT = 0x0189, LB_GETTEXTLEN = 0x018A, LB_GETCOUNT = 0x018B,
                      LB_GETTOPINDEX = 0x018E, LB_GETSELCOUNT = 0x0190, LB_GETSELITEMS = 0x0191,
                      LB_SETTOPINDEX = 0x0197, LB_GETITEMRECT = 0x0198, LB_GETITEMDATA = 0x0199,
                      LB_SETITEMDATA = 0x019A, LB_SETCARETINDEX = 0x019E, LB_GETCARETINDEX = 0x019F,
                      LB_GETITEMHEIGHT = 0x01A1, LB_FINDSTRINGEXACT = 0x01A2;
inline constexpr LRESULT LB_OKAY = 0, LB_ERR = -1;
inline constexpr WORD LBN_SELCHANGE = 1, LBN_DBLCLK = 2;

}  // namespace zwin

namespace zwin {

// Trackbars ("msctls_trackbar32"): the range's halves in TBM_SETRANGE are signed 16-bit; the page
// is a fifth of the range and the line 1 unless set. Programmatic moves notify nothing. A drag
// moves the thumb and sends WM_HSCROLL (WM_VSCROLL with TBS_VERT) TB_THUMBTRACK with the position
// while it moves, then at the release TB_THUMBPOSITION, TB_ENDTRACK and WM_NOTIFY
// NM_RELEASEDCAPTURE; a press on the channel pages (TB_PAGEUP / TB_PAGEDOWN), keys step
// (TB_LINE*, TB_PAGE*, TB_TOP, TB_BOTTOM) and end with TB_ENDTRACK. Look: a sunken channel 4 pixels
// high, 8 pixels in from each end, and an 11 x 21 raised thumb centred on the position.
inline constexpr const char16_t* TRACKBAR_CLASSW = u"msctls_trackbar32";
inline constexpr DWORD TBS_AUTOTICKS = 0x1, TBS_VERT = 0x2, TBS_HORZ = 0x0, TBS_BOTH = 0x8, TBS_NOTICKS = 0x10;
inline constexpr UINT TBM_GETPOS = WM_USER, TBM_GETRANGEMIN = WM_USER + 1, TBM_GETRANGEMAX = WM_USER + 2,
                      TBM_SETPOS = WM_USER + 5, TBM_SETRANGE = WM_USER + 6, TBM_SETRANGEMIN = WM_USER + 7,
                      TBM_SETRANGEMAX = WM_USER + 8, TBM_SETPAGESIZE = WM_USER + 21, TBM_GETPAGESIZE = WM_USER + 22,
                      TBM_SETLINESIZE = WM_USER + 23, TBM_GETLINESIZE = WM_USER + 24, TBM_GETTHUMBRECT = WM_USER + 25,
                      TBM_GETCHANNELRECT = WM_USER + 26;
inline constexpr WORD TB_LINEUP = 0, TB_LINEDOWN = 1, TB_PAGEUP = 2, TB_PAGEDOWN = 3, TB_THUMBPOSITION = 4,
                      TB_THUMBTRACK = 5, TB_TOP = 6, TB_BOTTOM = 7, TB_ENDTRACK = 8;
inline constexpr UINT NM_RELEASEDCAPTURE = static_cast<UINT>(-16);

}  // namespace zwin

namespace zwin {

// Tab controls ("SysTabControl32"): one row of tabs from (2, 2), each its text's width plus 12
// (TCS_FIXEDWIDTH: the TCM_SETITEMSIZE width, 96 unless set), the row's height the text height plus
// 6; the display area lies 4 pixels inside the window below the row (TCM_ADJUSTRECT). The current
// tab is drawn 2 pixels larger. A click on another tab or TCM_SETCURFOCUS sends TCN_SELCHANGING
// (a non-zero answer keeps the current tab) then TCN_SELCHANGE; TCM_SETCURSEL notifies nothing.
inline constexpr const char16_t* WC_TABCONTROLW = u"SysTabControl32";
inline constexpr DWORD TCS_FIXEDWIDTH = 0x0400, TCS_FOCUSNEVER = 0x8000;
inline constexpr UINT TCM_FIRST = 0x1300;
inline constexpr UINT TCM_GETITEMCOUNT = TCM_FIRST + 4, TCM_DELETEITEM = TCM_FIRST + 8,
                      TCM_DELETEALLITEMS = TCM_FIRST + 9, TCM_GETITEMRECT = TCM_FIRST + 10,
                      TCM_GETCURSEL = TCM_FIRST + 11, TCM_SETCURSEL = TCM_FIRST + 12, TCM_HITTEST = TCM_FIRST + 13,
                      TCM_ADJUSTRECT = TCM_FIRST + 40, TCM_SETITEMSIZE = TCM_FIRST + 41,
                      TCM_GETCURFOCUS = TCM_FIRST + 47, TCM_SETCURFOCUS = TCM_FIRST + 48,
                      TCM_GETITEMW = TCM_FIRST + 60, TCM_SETITEMW = TCM_FIRST + 61, TCM_INSERTITEMW = TCM_FIRST + 62;
inline constexpr UINT TCIF_TEXT = 0x1, TCIF_IMAGE = 0x2, TCIF_PARAM = 0x8;
inline constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551), TCN_SELCHANGING = static_cast<UINT>(-552);
struct TCITEMW {
  UINT mask = 0;
  DWORD dwState = 0, dwStateMask = 0;
  char16_t* pszText = nullptr;
  int cchTextMax = 0;
  int iImage = -1;
  LPARAM lParam = 0;
};
struct TCHITTESTINFO {
  POINT pt;
  UINT flags = 0;
};

}  // namespace zwin

namespace zwin {

// Tooltips ("tooltips_class32"): tools are windows (TTF_IDISHWND: uId is the window) or
// rectangles of a window with an id (several may share one id; hit-testing is by rectangle).
// TTM_RELAYEVENT feeds mouse messages: resting on a tool for the initial delay (500 ms of the
// layer clock) shows the tip below the cursor, a button press or leaving the tool hides it, and it
// goes after the pop delay (5000 ms). A tool's text is its own or, with LPSTR_TEXTCALLBACKW, asked
// for at every showing with WM_NOTIFY TTN_NEEDTEXTW (TTN_NEEDTEXTA when the tool's window answers
// WM_NOTIFYFORMAT with NFR_ANSI) to the tool's window, with an 80-unit buffer; lines wrap at
// TTM_SETMAXTIPWIDTH. The tip window's text is the text shown.
inline constexpr const char16_t* TOOLTIPS_CLASSW = u"tooltips_class32";
inline constexpr UINT TTM_ACTIVATE = WM_USER + 1, TTM_SETDELAYTIME = WM_USER + 3, TTM_RELAYEVENT = WM_USER + 7,
                      TTM_GETTOOLCOUNT = WM_USER + 13, TTM_SETMAXTIPWIDTH = WM_USER + 24,
                      TTM_GETMAXTIPWIDTH = WM_USER + 25, TTM_POP = WM_USER + 28, TTM_ADDTOOLW = WM_USER + 50,
                      TTM_DELTOOLW = WM_USER + 51, TTM_NEWTOOLRECTW = WM_USER + 52, TTM_UPDATETIPTEXTW = WM_USER + 57;
inline constexpr UINT TTF_IDISHWND = 0x1, TTF_CENTERTIP = 0x2, TTF_SUBCLASS = 0x10, TTF_TRANSPARENT = 0x100;
inline constexpr WPARAM TTDT_AUTOMATIC = 0, TTDT_RESHOW = 1, TTDT_AUTOPOP = 2, TTDT_INITIAL = 3;
inline constexpr UINT TTN_NEEDTEXTW = static_cast<UINT>(-530), TTN_GETDISPINFOW = static_cast<UINT>(-530),
                      TTN_NEEDTEXTA = static_cast<UINT>(-520), TTN_SHOW = static_cast<UINT>(-521),
                      TTN_POP = static_cast<UINT>(-522);
inline constexpr UINT WM_NOTIFYFORMAT = 0x0055;
inline constexpr LRESULT NFR_ANSI = 1, NFR_UNICODE = 2;
inline constexpr LPARAM NF_QUERY = 3;

struct TOOLINFOW {
  UINT cbSize = sizeof(TOOLINFOW);
  UINT uFlags = 0;
  HWND hwnd = nullptr;
  UINT_PTR uId = 0;
  RECT rect;
  HINSTANCE hinst = nullptr;
  char16_t* lpszText = nullptr;
  LPARAM lParam = 0;
};
struct NMTTDISPINFOW {
  NMHDR hdr;
  char16_t* lpszText = nullptr;
  char16_t szText[80] = {};
  HINSTANCE hinst = nullptr;
  UINT uFlags = 0;
  LPARAM lParam = 0;
};
struct NMTTDISPINFOA {
  NMHDR hdr;
  char* lpszText = nullptr;
  char szText[80] = {};
  HINSTANCE hinst = nullptr;
  UINT uFlags = 0;
  LPARAM lParam = 0;
};

}  // namespace zwin

namespace zwin {

// Status bars ("msctls_statusbar32"): a strip of the text height plus 8 along the parent's bottom
// (placed again whenever it gets WM_SIZE, which its parent forwards), parts ending at the
// SB_SETPARTS edges (-1: the right end), texts per part; SBARS_SIZEGRIP draws a grip in the
// bottom-right SM_CXVSCROLL square, and a press on it sizes the top-level window from its
// bottom-right corner (WMSZ_BOTTOMRIGHT).
inline constexpr const char16_t* STATUSCLASSNAMEW = u"msctls_statusbar32";
inline constexpr DWORD SBARS_SIZEGRIP = 0x0100;
inline constexpr UINT SB_SETTEXTW = WM_USER + 11, SB_GETTEXTW = WM_USER + 13, SB_GETTEXTLENGTHW = WM_USER + 12,
                      SB_SETPARTS = WM_USER + 4, SB_GETPARTS = WM_USER + 6, SB_GETRECT = WM_USER + 10,
                      SB_SIMPLE = WM_USER + 9;

}  // namespace zwin
