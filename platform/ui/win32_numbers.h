// The Win32 numbers the window layer speaks, by their Win32 names: messages, styles, flags,
// system metrics and colours, and error codes. Private message ranges (WM_USER, WM_APP) pass
// through the layer unchanged.
#pragma once
#include "platform/ui/zwin_types.h"

namespace zwin {

// Window messages.
inline constexpr UINT WM_NULL = 0x0000, WM_CREATE = 0x0001, WM_DESTROY = 0x0002, WM_MOVE = 0x0003,
                      WM_SIZE = 0x0005, WM_ACTIVATE = 0x0006, WM_SETFOCUS = 0x0007, WM_KILLFOCUS = 0x0008,
                      WM_ENABLE = 0x000A, WM_SETREDRAW = 0x000B, WM_SETTEXT = 0x000C, WM_GETTEXT = 0x000D,
                      WM_GETTEXTLENGTH = 0x000E, WM_PAINT = 0x000F, WM_CLOSE = 0x0010, WM_QUIT = 0x0012,
                      WM_ERASEBKGND = 0x0014, WM_SHOWWINDOW = 0x0018, WM_ACTIVATEAPP = 0x001C,
                      WM_CANCELMODE = 0x001F, WM_SETCURSOR = 0x0020, WM_MOUSEACTIVATE = 0x0021,
                      WM_GETMINMAXINFO = 0x0024, WM_NEXTDLGCTL = 0x0028, WM_DRAWITEM = 0x002B,
                      WM_MEASUREITEM = 0x002C, WM_SETFONT = 0x0030, WM_GETFONT = 0x0031,
                      WM_WINDOWPOSCHANGING = 0x0046, WM_WINDOWPOSCHANGED = 0x0047, WM_NOTIFY = 0x004E,
                      WM_CONTEXTMENU = 0x007B, WM_STYLECHANGING = 0x007C, WM_STYLECHANGED = 0x007D,
                      WM_NCCREATE = 0x0081, WM_NCDESTROY = 0x0082, WM_NCCALCSIZE = 0x0083,
                      WM_NCHITTEST = 0x0084, WM_NCPAINT = 0x0085, WM_NCACTIVATE = 0x0086,
                      WM_GETDLGCODE = 0x0087, WM_NCMOUSEMOVE = 0x00A0, WM_NCLBUTTONDOWN = 0x00A1,
                      WM_NCLBUTTONUP = 0x00A2, WM_NCLBUTTONDBLCLK = 0x00A3, WM_NCRBUTTONDOWN = 0x00A4,
                      WM_NCRBUTTONUP = 0x00A5, WM_NCRBUTTONDBLCLK = 0x00A6, WM_KEYDOWN = 0x0100,
                      WM_KEYUP = 0x0101, WM_CHAR = 0x0102, WM_SYSKEYDOWN = 0x0104, WM_SYSKEYUP = 0x0105,
                      WM_SYSCHAR = 0x0106, WM_INITDIALOG = 0x0110, WM_COMMAND = 0x0111,
                      WM_SYSCOMMAND = 0x0112, WM_TIMER = 0x0113, WM_HSCROLL = 0x0114, WM_VSCROLL = 0x0115,
                      WM_INITMENUPOPUP = 0x0117, WM_MENUSELECT = 0x011F, WM_ENTERIDLE = 0x0121,
                      WM_CTLCOLORDLG = 0x0136, WM_CTLCOLORSTATIC = 0x0138, WM_MOUSEMOVE = 0x0200,
                      WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
                      WM_RBUTTONDOWN = 0x0204, WM_RBUTTONUP = 0x0205, WM_RBUTTONDBLCLK = 0x0206,
                      WM_MBUTTONDOWN = 0x0207, WM_MBUTTONUP = 0x0208, WM_MBUTTONDBLCLK = 0x0209,
                      WM_MOUSEWHEEL = 0x020A, WM_PARENTNOTIFY = 0x0210, WM_ENTERMENULOOP = 0x0211,
                      WM_EXITMENULOOP = 0x0212, WM_SIZING = 0x0214, WM_CAPTURECHANGED = 0x0215,
                      WM_MOVING = 0x0216, WM_ENTERSIZEMOVE = 0x0231, WM_EXITSIZEMOVE = 0x0232,
                      WM_MOUSEHOVER = 0x02A1, WM_MOUSELEAVE = 0x02A3, WM_PALETTECHANGED = 0x0311,
                      WM_QUERYNEWPALETTE = 0x030F, WM_USER = 0x0400, WM_APP = 0x8000;
// Messages reflected from a parent to the child that notified it (WM_COMMAND, WM_NOTIFY, ...).
inline constexpr UINT WM_REFLECT_BASE = 0xBC00;

// Dialog messages and codes.
inline constexpr UINT DM_GETDEFID = WM_USER + 0, DM_SETDEFID = WM_USER + 1;
// Marks a real answer to DM_GETDEFID: it fills the high word while the low word holds the button's
// id. Default button 1 is answered as 0x534B0001, and 0 means there is no default button.
inline constexpr WORD DC_HASDEFID = 0x534B;
// Bits a control combines to tell the dialog code which keys it wants and what kind of control it
// is. The tab control and the trackbar answer DLGC_WANTARROWS so that arrow keys reach them and do
// not move the focus. DLGC_WANTALLKEYS and DLGC_WANTMESSAGE are the same bit, so a receiver cannot
// tell them apart.
inline constexpr LRESULT DLGC_WANTARROWS = 0x0001, DLGC_WANTTAB = 0x0002, DLGC_WANTALLKEYS = 0x0004,
                         DLGC_WANTMESSAGE = 0x0004, DLGC_HASSETSEL = 0x0008, DLGC_DEFPUSHBUTTON = 0x0010,
                         DLGC_UNDEFPUSHBUTTON = 0x0020, DLGC_RADIOBUTTON = 0x0040, DLGC_WANTCHARS = 0x0080,
                         DLGC_STATIC = 0x0100, DLGC_BUTTON = 0x2000;
// These serve both as button ids in a dialog and as message box results. Numbering starts at 1,
// which leaves 0 free to mean failure. Dialog code also sends IDOK for Enter without a default
// button and IDCANCEL for Escape, so both can arrive without a click.
inline constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// Button messages, notifications and styles.
inline constexpr UINT BM_GETCHECK = 0x00F0, BM_SETCHECK = 0x00F1, BM_GETSTATE = 0x00F2,
                      BM_SETSTATE = 0x00F3, BM_SETSTYLE = 0x00F4, BM_CLICK = 0x00F5;
// Sent in the high word of WM_COMMAND's wParam, with the control id in the low word. For id 7 a
// click gives 0x00000007 and a double click 0x00050007. As BN_CLICKED is 0, a click looks like a
// menu command in wParam, and only lParam, the button's handle, sets it apart.
inline constexpr WORD BN_CLICKED = 0, BN_DOUBLECLICKED = 5;
// The low four bits hold one type number, not separate flags, so mask with BS_TYPEMASK and compare
// for equality. Style 0x50010003 masks to 3, BS_AUTOCHECKBOX. Testing with & BS_CHECKBOX would
// also match types 3, 6, 7 and 0xB.
inline constexpr DWORD BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2,
                       BS_AUTOCHECKBOX = 0x3, BS_RADIOBUTTON = 0x4, BS_3STATE = 0x5, BS_AUTO3STATE = 0x6,
                       BS_GROUPBOX = 0x7, BS_AUTORADIOBUTTON = 0x9, BS_OWNERDRAW = 0xB, BS_TYPEMASK = 0xF;
// Values for BM_GETCHECK and BM_SETCHECK. Compare with BST_CHECKED and not with zero, because
// BST_INDETERMINATE is nonzero as well.
inline constexpr int BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2;
// Edit and combo-box notifications (the controls themselves are separate window classes).
inline constexpr WORD EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300, EN_UPDATE = 0x0400;
// Small codes that overlap those of buttons: 5 is CBN_EDITCHANGE here and BN_DOUBLECLICKED for a
// button. A WM_COMMAND handler must therefore know which control sent the code before reading it.
// The edit codes begin at 0x0100 and stay clear of both.
inline constexpr WORD CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4,
                      CBN_EDITCHANGE = 5, CBN_EDITUPDATE = 6, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8,
                      CBN_SELENDOK = 9, CBN_SELENDCANCEL = 10;
// Values up to SS_ETCHEDFRAME are type numbers within SS_TYPEMASK, and those from SS_NOPREFIX on
// are independent flags. Style 0x203 splits into type 3, SS_ICON, and the flag SS_CENTERIMAGE. The
// mask needs five bits, one more than for buttons, because SS_ETCHEDFRAME is 0x12.
inline constexpr DWORD SS_LEFT = 0x0, SS_CENTER = 0x1, SS_RIGHT = 0x2, SS_ICON = 0x3, SS_BLACKRECT = 0x4,
                       SS_GRAYRECT = 0x5, SS_WHITERECT = 0x6, SS_BLACKFRAME = 0x7, SS_GRAYFRAME = 0x8,
                       SS_WHITEFRAME = 0x9, SS_LEFTNOWORDWRAP = 0xC, SS_OWNERDRAW = 0xD, SS_ETCHEDFRAME = 0x12,
                       SS_TYPEMASK = 0x1F, SS_NOPREFIX = 0x80, SS_NOTIFY = 0x100, SS_CENTERIMAGE = 0x200,
                       SS_SUNKEN = 0x1000;
// These lie above BS_TYPEMASK and are added to a button type. 0x49 is BS_ICON with
// BS_AUTORADIOBUTTON, and masking it still gives type 9.
inline constexpr DWORD BS_ICON = 0x40, BS_BITMAP = 0x80;
// BM_SETIMAGE takes the image kind in wParam and the handle in lParam. The kinds are numbers, not
// bits: IMAGE_BITMAP is 0, so it has to be compared for equality.
inline constexpr UINT BM_GETIMAGE = 0x00F6, BM_SETIMAGE = 0x00F7, IMAGE_BITMAP = 0, IMAGE_ICON = 1;
// The low 16 bits of a style belong to the window's class, so the same bit changes meaning between
// classes: 0x80 is ES_AUTOHSCROLL for an edit, BS_BITMAP for a button and SS_NOPREFIX for a
// static.
inline constexpr DWORD ES_AUTOHSCROLL = 0x80, ES_READONLY = 0x800, ES_NUMBER = 0x2000;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000, WS_POPUP = 0x80000000, WS_CHILD = 0x40000000,
                       WS_MINIMIZE = 0x20000000, WS_VISIBLE = 0x10000000, WS_DISABLED = 0x08000000,
                       WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000,
                       WS_MAXIMIZE = 0x01000000, WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000,
                       WS_DLGFRAME = 0x00400000, WS_VSCROLL = 0x00200000, WS_HSCROLL = 0x00100000,
                       WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000, WS_GROUP = 0x00020000,
                       WS_TABSTOP = 0x00010000, WS_MINIMIZEBOX = 0x00020000, WS_MAXIMIZEBOX = 0x00010000,
                       WS_OVERLAPPEDWINDOW = 0x00CF0000, WS_POPUPWINDOW = 0x80880000;
// Kept apart from the ordinary styles and read with GWL_EXSTYLE, not GWL_STYLE. The numbers
// collide with WS_ values: 0x00010000 is WS_EX_CONTROLPARENT here but WS_TABSTOP or WS_MAXIMIZEBOX
// there, so a bit tested against the wrong word gives a plausible but false answer.
inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001, WS_EX_NOPARENTNOTIFY = 0x00000004,
                       WS_EX_TOPMOST = 0x00000008, WS_EX_TRANSPARENT = 0x00000020,
                       WS_EX_TOOLWINDOW = 0x00000080, WS_EX_WINDOWEDGE = 0x00000100,
                       WS_EX_CLIENTEDGE = 0x00000200, WS_EX_CONTEXTHELP = 0x00000400,
                       WS_EX_CONTROLPARENT = 0x00010000, WS_EX_STATICEDGE = 0x00020000,
                       WS_EX_APPWINDOW = 0x00040000;
// Dialog template styles.
inline constexpr DWORD DS_SETFONT = 0x40, DS_MODALFRAME = 0x80, DS_3DLOOK = 0x4, DS_FIXEDSYS = 0x8,
                       DS_CONTROL = 0x400, DS_CENTER = 0x800, DS_SHELLFONT = DS_SETFONT | DS_FIXEDSYS;

// Class styles (0x220 = CS_PARENTDC | CS_OWNDC-free form used by views; 0x843 = dialogs).
inline constexpr UINT CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008, CS_OWNDC = 0x0020,
                      CS_CLASSDC = 0x0040, CS_PARENTDC = 0x0080, CS_NOCLOSE = 0x0200,
                      CS_SAVEBITS = 0x0800, CS_GLOBALCLASS = 0x4000;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_NORMAL = 1, SW_SHOWMINIMIZED = 2,
                     SW_SHOWMAXIMIZED = 3, SW_MAXIMIZE = 3, SW_SHOWNOACTIVATE = 4, SW_SHOW = 5,
                     SW_MINIMIZE = 6, SW_SHOWMINNOACTIVE = 7, SW_SHOWNA = 8, SW_RESTORE = 9,
                     SW_SHOWDEFAULT = 10;
// WM_SIZE types.
inline constexpr WPARAM SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2;
// WM_SIZING edges.
inline constexpr WPARAM WMSZ_LEFT = 1, WMSZ_RIGHT = 2, WMSZ_TOP = 3, WMSZ_TOPLEFT = 4, WMSZ_TOPRIGHT = 5,
                        WMSZ_BOTTOM = 6, WMSZ_BOTTOMLEFT = 7, WMSZ_BOTTOMRIGHT = 8;

// SetWindowPos flags and insert-after handles.
inline constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004,
                      SWP_NOREDRAW = 0x0008, SWP_NOACTIVATE = 0x0010, SWP_FRAMECHANGED = 0x0020,
                      SWP_SHOWWINDOW = 0x0040, SWP_HIDEWINDOW = 0x0080, SWP_NOCOPYBITS = 0x0100,
                      SWP_NOOWNERZORDER = 0x0200, SWP_NOSENDCHANGING = 0x0400;
// A null insert-after handle means the top of the order, not "leave it alone". Keeping the order
// takes SWP_NOZORDER. The tooltip passes this value when it shows its window.
inline const HWND HWND_TOP = nullptr;
// The insert-after values below are markers and not windows, so they belong only in the
// insert-after argument. This one puts the window beneath its siblings.
inline const HWND HWND_BOTTOM = HandleFromValue<HWND>(1);
// All 64 bits set, which is -1 when read as signed. A window placed with it stays above the
// ordinary windows even when it is not active.
inline const HWND HWND_TOPMOST = HandleFromValue<HWND>(~std::uint64_t{0});
// The complement of 1 is 0xFFFFFFFFFFFFFFFE, or -2 as signed, one less than HWND_TOPMOST. It takes
// a window out of the topmost group and puts it above the ordinary ones.
inline const HWND HWND_NOTOPMOST = HandleFromValue<HWND>(~std::uint64_t{1});

// RedrawWindow flags (0x105 = RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW).
inline constexpr UINT RDW_INVALIDATE = 0x0001, RDW_INTERNALPAINT = 0x0002, RDW_ERASE = 0x0004,
                      RDW_VALIDATE = 0x0008, RDW_NOINTERNALPAINT = 0x0010, RDW_NOERASE = 0x0020,
                      RDW_NOCHILDREN = 0x0040, RDW_ALLCHILDREN = 0x0080, RDW_UPDATENOW = 0x0100,
                      RDW_ERASENOW = 0x0200, RDW_FRAME = 0x0400, RDW_NOFRAME = 0x0800;

// WM_SYSCOMMAND codes and menu flags for the system menu.
inline constexpr WPARAM SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
                        SC_CLOSE = 0xF060, SC_KEYMENU = 0xF100, SC_RESTORE = 0xF120;
// MF_BYCOMMAND and MF_ENABLED are both 0 and cannot be tested with &. They hold when MF_BYPOSITION
// is absent, or when MF_GRAYED and MF_DISABLED are. 0x0401 means the item at a position, greyed.
inline constexpr UINT MF_BYCOMMAND = 0x0000, MF_ENABLED = 0x0000, MF_GRAYED = 0x0001,
                      MF_DISABLED = 0x0002, MF_CHECKED = 0x0008, MF_BYPOSITION = 0x0400;

// Hit-test codes.
inline constexpr LRESULT HTERROR = -2, HTTRANSPARENT = -1, HTNOWHERE = 0, HTCLIENT = 1, HTCAPTION = 2,
                         HTSYSMENU = 3, HTGROWBOX = 4, HTSIZE = 4, HTMENU = 5, HTHSCROLL = 6,
                         HTVSCROLL = 7, HTMINBUTTON = 8, HTMAXBUTTON = 9, HTLEFT = 10, HTRIGHT = 11,
                         HTTOP = 12, HTTOPLEFT = 13, HTTOPRIGHT = 14, HTBOTTOM = 15, HTBOTTOMLEFT = 16,
                         HTBOTTOMRIGHT = 17, HTBORDER = 18, HTCLOSE = 20;
// WM_MOUSEACTIVATE answers.
inline constexpr LRESULT MA_ACTIVATE = 1, MA_ACTIVATEANDEAT = 2, MA_NOACTIVATE = 3, MA_NOACTIVATEANDEAT = 4;
// WM_ACTIVATE states.
inline constexpr WPARAM WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;

// Mouse-message key flags.
inline constexpr WPARAM MK_LBUTTON = 0x0001, MK_RBUTTON = 0x0002, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008,
                        MK_MBUTTON = 0x0010;
// One notch of the wheel. WM_MOUSEWHEEL carries a signed distance in wParam's high word, so -240
// is two notches towards the user. Fine-grained devices send smaller amounts, which have to be
// added up, as dividing each by 120 would give 0.
inline constexpr int WHEEL_DELTA = 120;

// Virtual keys.
inline constexpr int VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_CANCEL = 0x03, VK_MBUTTON = 0x04,
                     VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
                     VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
                     VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25,
                     VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
                     VK_APPS = 0x5D, VK_F1 = 0x70, VK_F4 = 0x73, VK_F10 = 0x79, VK_LSHIFT = 0xA0,
                     VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
                     VK_RMENU = 0xA5;
// Key-message lParam bits.
inline constexpr LPARAM KF_REPEAT_BIT = 1LL << 30, KF_UP_BIT = 1LL << 31, KF_ALTDOWN_BIT = 1LL << 29;

// Window data offsets.
inline constexpr int GWLP_WNDPROC = -4, GWLP_HINSTANCE = -6, GWLP_HWNDPARENT = -8, GWLP_ID = -12,
                     GWL_STYLE = -16, GWL_EXSTYLE = -20, GWLP_USERDATA = -21;
// Offsets into a dialog's extra bytes, counted up from 0, whereas the GWLP_ offsets are negative.
// They are 8 apart because each slot holds a 64-bit value. The last slot ends at byte 24, inside
// the 48 bytes of DLGWINDOWEXTRA, so a dialog class must reserve at least that constant.
inline constexpr int DWLP_MSGRESULT = 0, DWLP_DLGPROC = 8, DWLP_USER = 16, DLGWINDOWEXTRA = 48;
// GetWindow relations.
inline constexpr UINT GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4,
                      GW_CHILD = 5;
// GA_PARENT goes up one level and ignores owners. GA_ROOT follows parents to the top-level window.
// GA_ROOTOWNER follows owners too, so from a control in an owned dialog GA_ROOT stops at the
// dialog and GA_ROOTOWNER goes on to its owner.
inline constexpr UINT GA_PARENT = 1, GA_ROOT = 2, GA_ROOTOWNER = 3;

// System metrics.
inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3,
                     SM_CYCAPTION = 4, SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7,
                     SM_CYDLGFRAME = 8, SM_CYVTHUMB = 9, SM_CXHTHUMB = 10, SM_CXICON = 11, SM_CYICON = 12,
                     SM_CXCURSOR = 13, SM_CYCURSOR = 14, SM_CYMENU = 15, SM_CXFULLSCREEN = 16,
                     SM_CYFULLSCREEN = 17, SM_CYVSCROLL = 20, SM_CXHSCROLL = 21, SM_CXMIN = 28,
                     SM_CYMIN = 29, SM_CXSIZE = 30, SM_CYSIZE = 31, SM_CXFRAME = 32, SM_CYFRAME = 33,
                     SM_CXMINTRACK = 34, SM_CYMINTRACK = 35, SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37,
                     SM_CXFIXEDFRAME = 7, SM_CYFIXEDFRAME = 8, SM_CXSIZEFRAME = 32, SM_CYSIZEFRAME = 33,
                     SM_CXEDGE = 45, SM_CYEDGE = 46, SM_CXSMICON = 49, SM_CYSMICON = 50,
                     SM_CYSMCAPTION = 51, SM_CXMAXIMIZED = 61, SM_CYMAXIMIZED = 62, SM_CXDRAG = 68,
                     SM_CYDRAG = 69, SM_CXPADDEDBORDER = 92;
// The action number decides what the caller's pointer must refer to: a metrics structure with its
// size filled in for the first, a RECT for the second. The work area is the primary screen without
// the taskbar.
inline constexpr UINT SPI_GETNONCLIENTMETRICS = 41, SPI_GETWORKAREA = 48;
// Indices for GetDeviceCaps. The first two give pixels per logical inch, used to turn points into
// pixels: 9 points at 96 is 9 * 96 / 72 = 12 pixels. The other two give the width and height in
// pixels.
inline constexpr int LOGPIXELSX = 88, LOGPIXELSY = 90, HORZRES = 8, VERTRES = 10;

// System colours (COLORREF is 0x00BBGGRR); a class brush of COLOR_x + 1 paints with colour x.
inline constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_ACTIVECAPTION = 2,
                     COLOR_INACTIVECAPTION = 3, COLOR_MENU = 4, COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6,
                     COLOR_MENUTEXT = 7, COLOR_WINDOWTEXT = 8, COLOR_CAPTIONTEXT = 9,
                     COLOR_ACTIVEBORDER = 10, COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12,
                     COLOR_HIGHLIGHT = 13, COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_3DFACE = 15,
                     COLOR_BTNSHADOW = 16, COLOR_3DSHADOW = 16, COLOR_GRAYTEXT = 17, COLOR_BTNTEXT = 18,
                     COLOR_INACTIVECAPTIONTEXT = 19, COLOR_BTNHIGHLIGHT = 20, COLOR_3DHILIGHT = 20,
                     COLOR_3DHIGHLIGHT = 20, COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22,
                     COLOR_INFOTEXT = 23, COLOR_INFOBK = 24, COLOR_HOTLIGHT = 26,
                     COLOR_GRADIENTACTIVECAPTION = 27, COLOR_GRADIENTINACTIVECAPTION = 28,
                     COLOR_MENUHILIGHT = 29, COLOR_MENUBAR = 30, kSysColorCount = 31;
// Markers that cannot be mistaken for a colour made by RGB, whose top byte is 0: white is
// 0x00FFFFFF, while both of these have 0xFF on top. Check for them before taking a value apart
// into channels.
inline constexpr COLORREF CLR_NONE = 0xFFFFFFFF, CLR_DEFAULT = 0xFF000000;
// Red goes in the lowest byte, the reverse of the usual web notation: RGB(255, 128, 0) is
// 0x000080FF. Pixel data stored with blue first needs its red and blue swapped.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  // Each byte is widened before the shift, so the sum stays unsigned and the top byte stays 0.
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

// Standard cursors and icons.
inline constexpr std::uint32_t IDC_ARROW = 32512, IDC_IBEAM = 32513, IDC_WAIT = 32514, IDC_CROSS = 32515,
                               IDC_UPARROW = 32516, IDC_SIZENWSE = 32642, IDC_SIZENESW = 32643,
                               IDC_SIZEWE = 32644, IDC_SIZENS = 32645, IDC_SIZEALL = 32646, IDC_NO = 32648,
                               IDC_HAND = 32649, IDC_APPSTARTING = 32650;
// The same number as IDC_ARROW without a clash, because icons and cursors are looked up under
// different resource types. The number alone does not say which is meant, so it must go to the
// loader of the right kind.
inline constexpr std::uint32_t IDI_APPLICATION = 32512;

// Resource types.
inline constexpr std::uint32_t RT_CURSOR = 1, RT_BITMAP = 2, RT_ICON = 3, RT_MENU = 4, RT_DIALOG = 5,
                               RT_STRING = 6, RT_ACCELERATOR = 9, RT_GROUP_CURSOR = 12, RT_GROUP_ICON = 14;

// Error codes (GetLastError).
inline constexpr DWORD ERROR_SUCCESS = 0, ERROR_ACCESS_DENIED = 5, ERROR_INVALID_PARAMETER = 87,
                       ERROR_CALL_NOT_IMPLEMENTED = 120, ERROR_MOD_NOT_FOUND = 126,
                       ERROR_RESOURCE_NAME_NOT_FOUND = 1814, ERROR_RESOURCE_TYPE_NOT_FOUND = 1813,
                       ERROR_INVALID_WINDOW_HANDLE = 1400, ERROR_INVALID_MENU_HANDLE = 1401,
                       ERROR_INVALID_CURSOR_HANDLE = 1402, ERROR_WINDOW_OF_OTHER_THREAD = 1408,
                       ERROR_CANNOT_FIND_WND_CLASS = 1407, ERROR_CLASS_ALREADY_EXISTS = 1410,
                       ERROR_TLW_WITH_WSCHILD = 1406, ERROR_INVALID_THREAD_ID = 1444,
                       ERROR_NOT_ENOUGH_MEMORY = 8;

// PeekMessage options.
inline constexpr UINT PM_NOREMOVE = 0x0000, PM_REMOVE = 0x0001, PM_NOYIELD = 0x0002;

}  // namespace zwin
