// The common controls of the window layer: the list view ("SysListView32", report view with owner
// data) and the header ("SysHeader32"), with their messages, notifications and records.
//
// Layout (pixels, in the list font; the default font is the 11-pixel dialog font):
//   header height: text height + 6 (20 with the default font); none with LVS_NOCOLUMNHEADER;
//   row height: max(text height + 3, 17);
//   column 0: indent (LVIF_INDENT x 16), then the 16 x 16 small icon at x + 2 when an image list is
//   set (also in sub-items with LVS_EX_SUBITEMIMAGES), then the label with 6 pixels of padding
//   (LVSCW_AUTOSIZE widths: the text plus 12; LVSCW_AUTOSIZE_USEHEADER: the larger of that and the
//   header text plus 12; the last column fills the rest of the client area);
//   a header divider is grabbed within 4 pixels to either side of it.
// Without LVS_OWNERDATA the list view keeps its items (LVM_INSERTITEMW, LVM_SETITEMW,
// LVM_SETITEMTEXTW, LVM_DELETEITEM): texts per column, image, indent and data; a text of
// LPSTR_TEXTCALLBACKW or an image of I_IMAGECALLBACK is asked of the parent by LVN_GETDISPINFOW,
// and ranges select item by item (LVN_ITEMCHANGED each) instead of LVN_ODSTATECHANGED. With
// LVS_OWNERDATA the insertion messages answer -1 or FALSE and LVM_SETITEMCOUNT sets the count.
// The vertical bar: position = top row, page = whole rows that fit, limit = count - page (the bar is
// shown, WS_VSCROLL, while the count exceeds the page).
#pragma once
#include <cstdint>

#include "platform/ui/gdi.h"
#include "platform/ui/zwin.h"

namespace zwin {

struct HIMAGELIST__;
using HIMAGELIST = HIMAGELIST__*;

inline constexpr const char16_t* WC_LISTVIEWW = u"SysListView32";
inline constexpr const char16_t* WC_HEADERW = u"SysHeader32";

// List-view styles and extended styles.
inline constexpr DWORD LVS_ICON = 0x0000, LVS_REPORT = 0x0001, LVS_SMALLICON = 0x0002, LVS_LIST = 0x0003,
                       LVS_TYPEMASK = 0x0003, LVS_SINGLESEL = 0x0004, LVS_SHOWSELALWAYS = 0x0008,
                       LVS_ALIGNLEFT = 0x0800, LVS_OWNERDATA = 0x1000, LVS_NOCOLUMNHEADER = 0x4000,
                       LVS_NOSORTHEADER = 0x8000;
inline constexpr DWORD LVS_EX_GRIDLINES = 0x01, LVS_EX_SUBITEMIMAGES = 0x02, LVS_EX_FULLROWSELECT = 0x20;

// List-view messages.
inline constexpr UINT LVM_FIRST = 0x1000;
inline constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3, LVM_GETITEMCOUNT = LVM_FIRST + 4,
                      LVM_DELETEALLITEMS = LVM_FIRST + 9, LVM_GETNEXTITEM = LVM_FIRST + 12,
                      LVM_GETITEMRECT = LVM_FIRST + 14, LVM_HITTEST = LVM_FIRST + 18,
                      LVM_ENSUREVISIBLE = LVM_FIRST + 19, LVM_SCROLL = LVM_FIRST + 20, LVM_REDRAWITEMS = LVM_FIRST + 21,
                      LVM_DELETECOLUMN = LVM_FIRST + 28, LVM_GETCOLUMNWIDTH = LVM_FIRST + 29,
                      LVM_SETCOLUMNWIDTH = LVM_FIRST + 30, LVM_GETHEADER = LVM_FIRST + 31,
                      LVM_GETTOPINDEX = LVM_FIRST + 39, LVM_GETCOUNTPERPAGE = LVM_FIRST + 40,
                      LVM_SETITEMSTATE = LVM_FIRST + 43, LVM_GETITEMSTATE = LVM_FIRST + 44,
                      LVM_SETITEMCOUNT = LVM_FIRST + 47, LVM_GETSELECTEDCOUNT = LVM_FIRST + 50,
                      LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54, LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55,
                      LVM_GETSUBITEMRECT = LVM_FIRST + 56, LVM_SUBITEMHITTEST = LVM_FIRST + 57,
                      LVM_GETSELECTIONMARK = LVM_FIRST + 66, LVM_SETSELECTIONMARK = LVM_FIRST + 67,
                      LVM_GETSTRINGWIDTHW = LVM_FIRST + 87, LVM_GETCOLUMNW = LVM_FIRST + 95,
                      LVM_SETCOLUMNW = LVM_FIRST + 96, LVM_INSERTCOLUMNW = LVM_FIRST + 97;
// Items the list view keeps (without LVS_OWNERDATA).
inline constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8, LVM_GETITEMW = LVM_FIRST + 75, LVM_SETITEMW = LVM_FIRST + 76,
                      LVM_INSERTITEMW = LVM_FIRST + 77, LVM_GETITEMTEXTW = LVM_FIRST + 115,
                      LVM_SETITEMTEXTW = LVM_FIRST + 116;
// The text of an item kept as "ask the parent" (LVN_GETDISPINFOW when it is shown or read).
// The layer's own: the vertical bar (SCROLLINFO in lParam).
inline constexpr UINT LVM_GETVSCROLLINFO = LVM_FIRST + 0xF0;

inline constexpr int LVSIL_NORMAL = 0, LVSIL_SMALL = 1, LVSIL_STATE = 2;
inline constexpr int LVSCW_AUTOSIZE = -1, LVSCW_AUTOSIZE_USEHEADER = -2;
inline constexpr DWORD LVSICF_NOINVALIDATEALL = 0x1, LVSICF_NOSCROLL = 0x2;
inline constexpr UINT LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2;
inline constexpr UINT LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8, LVIF_INDENT = 0x10;
inline constexpr UINT LVCF_FMT = 0x1, LVCF_WIDTH = 0x2, LVCF_TEXT = 0x4, LVCF_SUBITEM = 0x8;
inline constexpr int LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2;
inline constexpr UINT LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2, LVNI_ABOVE = 0x100,
                      LVNI_BELOW = 0x200;
inline constexpr UINT LVHT_NOWHERE = 0x1, LVHT_ONITEMICON = 0x2, LVHT_ONITEMLABEL = 0x4,
                      LVHT_ONITEMSTATEICON = 0x8, LVHT_ONITEM = 0xE, LVHT_ABOVE = 0x8, LVHT_BELOW = 0x10;
inline constexpr int LVIR_BOUNDS = 0, LVIR_ICON = 1, LVIR_LABEL = 2;
inline constexpr int I_IMAGECALLBACK = -1, I_IMAGENONE = -2;

// Notifications (NMHDR codes).
inline constexpr UINT NM_CLICK = static_cast<UINT>(-2), NM_DBLCLK = static_cast<UINT>(-3),
                      NM_RCLICK = static_cast<UINT>(-5), NM_SETFOCUS = static_cast<UINT>(-7),
                      NM_KILLFOCUS = static_cast<UINT>(-8);
inline constexpr UINT LVN_ITEMCHANGED = static_cast<UINT>(-101), LVN_INSERTITEM = static_cast<UINT>(-102),
                      LVN_DELETEITEM = static_cast<UINT>(-103), LVN_DELETEALLITEMS = static_cast<UINT>(-104),
                      LVN_COLUMNCLICK = static_cast<UINT>(-108),
                      LVN_ODSTATECHANGED = static_cast<UINT>(-115), LVN_KEYDOWN = static_cast<UINT>(-155),
                      LVN_MARQUEEBEGIN = static_cast<UINT>(-156), LVN_GETDISPINFOW = static_cast<UINT>(-177);
inline constexpr UINT HDN_ITEMCHANGEDW = static_cast<UINT>(-321), HDN_ITEMCLICKW = static_cast<UINT>(-322),
                      HDN_DIVIDERDBLCLICKW = static_cast<UINT>(-325), HDN_BEGINTRACKW = static_cast<UINT>(-326),
                      HDN_ENDTRACKW = static_cast<UINT>(-327), HDN_TRACKW = static_cast<UINT>(-328);

struct LVITEMW {
  UINT mask = 0;
  int iItem = 0;
  int iSubItem = 0;
  UINT state = 0;
  UINT stateMask = 0;
  char16_t* pszText = nullptr;
  int cchTextMax = 0;
  int iImage = 0;
  LPARAM lParam = 0;
  int iIndent = 0;
};
struct LVCOLUMNW {
  UINT mask = 0;
  int fmt = LVCFMT_LEFT;
  int cx = 0;
  char16_t* pszText = nullptr;
  int cchTextMax = 0;
  int iSubItem = 0;
};
struct NMLISTVIEW {
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
  UINT uNewState = 0;
  UINT uOldState = 0;
  UINT uChanged = 0;
  POINT ptAction;
  LPARAM lParam = 0;
};
struct NMITEMACTIVATE {
  NMHDR hdr;
  int iItem = -1;
  int iSubItem = 0;
  UINT uNewState = 0;
  UINT uOldState = 0;
  UINT uChanged = 0;
  POINT ptAction;
  LPARAM lParam = 0;
  UINT uKeyFlags = 0;
};
struct NMLVDISPINFOW {
  NMHDR hdr;
  LVITEMW item;
};
struct NMLVODSTATECHANGE {
  NMHDR hdr;
  int iFrom = 0;
  int iTo = 0;
  UINT uNewState = 0;
  UINT uOldState = 0;
};
struct NMLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey = 0;
  UINT flags = 0;
};
struct LVHITTESTINFO {
  POINT pt;
  UINT flags = 0;
  int iItem = -1;
  int iSubItem = 0;
};
struct SCROLLINFO {
  UINT cbSize = sizeof(SCROLLINFO);
  UINT fMask = 0;
  int nMin = 0;
  int nMax = 0;
  UINT nPage = 0;
  int nPos = 0;
  int nTrackPos = 0;
};

// Header messages and records.
inline constexpr UINT HDM_FIRST = 0x1200;
inline constexpr UINT HDM_GETITEMCOUNT = HDM_FIRST + 0, HDM_DELETEITEM = HDM_FIRST + 2, HDM_HITTEST = HDM_FIRST + 6,
                      HDM_GETITEMRECT = HDM_FIRST + 7, HDM_INSERTITEMW = HDM_FIRST + 10,
                      HDM_GETITEMW = HDM_FIRST + 11, HDM_SETITEMW = HDM_FIRST + 12;
inline constexpr UINT HDI_WIDTH = 0x1, HDI_TEXT = 0x2, HDI_FORMAT = 0x4;
inline constexpr UINT HHT_NOWHERE = 0x1, HHT_ONHEADER = 0x2, HHT_ONDIVIDER = 0x4, HHT_TOLEFT = 0x800,
                      HHT_TORIGHT = 0x400;
struct HDITEMW {
  UINT mask = 0;
  int cxy = 0;
  char16_t* pszText = nullptr;
  int cchTextMax = 0;
  int fmt = 0;
};
struct HDHITTESTINFO {
  POINT pt;
  UINT flags = 0;
  int iItem = -1;
};
struct NMHEADERW {
  NMHDR hdr;
  int iItem = -1;
  int iButton = 0;
  HDITEMW* pitem = nullptr;
};

// The small images a list view draws (image_list.cpp).
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
SIZE ImageList_IconSize(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);

}  // namespace zwin
