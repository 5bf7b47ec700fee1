// The framework's wrappers of the common controls: list view, header and image list.
#pragma once
#include "platform/mfc/afxwin.h"
#include <string>
#include <utility>

#include "platform/ui/common_controls.h"
#include "platform/ui/image_list.h"

namespace zwin {

// Sole owner of an image list handle. Copying is disabled because two objects would destroy the
// same list; GetSafeHandle and the conversion only lend the handle.
class CImageList {
 public:
  CImageList() = default;
  ~CImageList() { DeleteImageList(); }
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;
  // Any list already held is destroyed first, so handles lent out earlier become invalid. After a
  // failed creation the object holds null.
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow) {
    DeleteImageList();
    m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList != nullptr;
  }
  // The member is cleared before the list is destroyed, so a second call, or the destructor after
  // an explicit call, finds null and returns FALSE.
  BOOL DeleteImageList() { return m_hImageList ? ImageList_Destroy(std::exchange(m_hImageList, nullptr)) : FALSE; }
  int Add(HICON icon) { return ImageList_AddIcon(m_hImageList, icon); }
  int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
  BOOL Draw(HDC dc, int index, POINT at, UINT style) { return ImageList_Draw(m_hImageList, index, dc, at.x, at.y, style); }
  HIMAGELIST GetSafeHandle() const { return m_hImageList; }
  operator HIMAGELIST() const { return m_hImageList; }
  HIMAGELIST m_hImageList = nullptr;
};

// Subclassable (SubclassWindow on the list view's header).
class CHeaderCtrl : public CWnd {
 public:
  int GetItemCount() const { return static_cast<int>(SendMessage(HDM_GETITEMCOUNT)); }
  int HitTest(HDHITTESTINFO* info) const { return static_cast<int>(SendMessage(HDM_HITTEST, 0, reinterpret_cast<LPARAM>(info))); }
  BOOL GetItemRect(int index, RECT* r) const {
    return static_cast<BOOL>(SendMessage(HDM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(r)));
  }
  // A view of a header window that no framework object holds (it never destroys the window).
  void ViewOf(HWND hwnd) {
    m_hWnd = hwnd;
    m_bTemporary = true;
  }
};

// A thin layer over list view messages: items, columns and selection live in the control, and the
// only state added here is the header view. SendMessage returns after the message has been
// handled, which is why the methods can pass pointers to local structures and buffers.
class CListCtrl : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(WC_LISTVIEWW, nullptr, style, rect, parent, id);
  }
  // Only fields named in the mask count. A negative width or subItem leaves its bit out and the
  // control uses its default, while a width of 0 is passed on as a real width. The heading is
  // copied because pszText is a pointer to writable text; a null heading becomes an empty one.
  int InsertColumn(int at, const char16_t* heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1) {
    LVCOLUMNW c;
    c.mask = LVCF_TEXT | LVCF_FMT;
    std::u16string text = heading ? heading : u"";
    c.pszText = text.data();
    c.fmt = format;
    if (width >= 0) c.mask |= LVCF_WIDTH, c.cx = width;
    if (subItem >= 0) c.mask |= LVCF_SUBITEM, c.iSubItem = subItem;
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&c)));
  }
  BOOL DeleteColumn(int column) { return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(column))); }
  int GetColumnWidth(int column) const { return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column))); }
  BOOL SetColumnWidth(int column, int width) {
    // The width travels in the low 16 bits, so -1 is sent as 0xFFFF.
    return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(static_cast<std::uint32_t>(width), 0)));
  }
  int GetStringWidth(const char16_t* text) const {
    return static_cast<int>(SendMessage(LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text)));
  }
  // The default flag asks the control not to invalidate the whole list, so visible rows whose data
  // changed need a RedrawItems.
  BOOL SetItemCountEx(int count, DWORD flags = LVSICF_NOINVALIDATEALL) {
    return static_cast<BOOL>(SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(static_cast<std::int64_t>(count)), flags));
  }
  int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
  // Kept items (a list view without LVS_OWNERDATA).
  int InsertItem(const LVITEMW* item) { return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(item))); }
  int InsertItem(int at, const char16_t* text, int image = I_IMAGENONE) {
    LVITEMW it;
    // Without LVIF_IMAGE the iImage value set below is ignored, so I_IMAGENONE never reaches the
    // control as an index.
    it.mask = LVIF_TEXT | (image != I_IMAGENONE ? LVIF_IMAGE : 0);
    it.iItem = at;
    it.pszText = const_cast<char16_t*>(text);
    it.iImage = image;
    return InsertItem(&it);
  }
  BOOL DeleteItem(int item) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(static_cast<std::int64_t>(item)))); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
  BOOL SetItem(const LVITEMW* item) { return static_cast<BOOL>(SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item))); }
  BOOL GetItem(LVITEMW* item) const { return static_cast<BOOL>(SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item))); }
  // The row goes in the message's WPARAM and only the column in the structure, so iItem and mask
  // are left alone here.
  BOOL SetItemText(int item, int subItem, const char16_t* text) {
    LVITEMW it;
    it.iSubItem = subItem;
    it.pszText = const_cast<char16_t*>(text);
    return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(static_cast<std::int64_t>(item)), reinterpret_cast<LPARAM>(&it)));
  }
  std::u16string GetItemText(int item, int subItem) const {
    // Holds at most 1023 characters and the terminator; longer text is cut. It starts zeroed, so
    // an empty string comes back when the control writes nothing.
    char16_t buffer[1024] = {};
    LVITEMW it;
    it.iSubItem = subItem;
    it.pszText = buffer;
    it.cchTextMax = 1024;
    SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(static_cast<std::int64_t>(item)), reinterpret_cast<LPARAM>(&it));
    return buffer;
  }
  BOOL SetItemData(int item, LPARAM data) {
    LVITEMW it;
    it.mask = LVIF_PARAM;
    it.iItem = item;
    it.lParam = data;
    return SetItem(&it);
  }
  LPARAM GetItemData(int item) const {
    LVITEMW it;
    it.mask = LVIF_PARAM;
    it.iItem = item;
    // A result of 0 can mean either a failed lookup or a stored 0.
    return GetItem(&it) ? it.lParam : 0;
  }
  // Only bits set in mask change. State 0 with mask LVIS_SELECTED deselects the item and leaves
  // its focus as it was.
  BOOL SetItemState(int item, UINT state, UINT mask) {
    LVITEMW it;
    it.state = state;
    it.stateMask = mask;
    return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(static_cast<std::int64_t>(item)), reinterpret_cast<LPARAM>(&it)));
  }
  UINT GetItemState(int item, UINT mask) const {
    return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(static_cast<std::int64_t>(item)), mask));
  }
  UINT GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
  // The search starts after the given item, so -1 includes item 0. To walk the selection, pass
  // each result back in until -1 is returned.
  int GetNextItem(int item, int flags) const {
    return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(static_cast<std::int64_t>(item)), flags));
  }
  BOOL EnsureVisible(int item, BOOL partialOk) {
    return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(static_cast<std::int64_t>(item)), partialOk));
  }
  int SubItemHitTest(LVHITTESTINFO* info) { return static_cast<int>(SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(info))); }
  int HitTest(LVHITTESTINFO* info) const { return static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info))); }
  int GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
  int GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }
  // The zero WPARAM means that no mask is given, so the whole extended style is replaced. To add a
  // bit, combine it with GetExtendedStyle first.
  DWORD SetExtendedStyle(DWORD style) { return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style)); }
  DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
  // Only the handle is passed on: the CImageList still destroys it in its destructor and so has to
  // outlive the control's use of it. A null list removes the current one; the result is the handle
  // set before.
  HIMAGELIST SetImageList(CImageList* list, int which) {
    return reinterpret_cast<HIMAGELIST>(SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr)));
  }
  BOOL RedrawItems(int first, int last) { return static_cast<BOOL>(SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(first), last)); }
  BOOL GetVScrollInfo(SCROLLINFO* info) const { return static_cast<BOOL>(SendMessage(LVM_GETVSCROLLINFO, 0, reinterpret_cast<LPARAM>(info))); }
  // The header: its framework object when one subclassed it, else a view of the window.
  CHeaderCtrl* GetHeaderCtrl() {
    HWND h = reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER));
    if (!h) return nullptr;
    // The cast also fails when the header is held by an object of another class, or by none; both
    // cases fall through to the view.
    if (auto* hc = dynamic_cast<CHeaderCtrl*>(CWnd::FromHandlePermanent(h))) return hc;
    m_headerView.ViewOf(h);
    return &m_headerView;
  }

 private:
  // Reused by each GetHeaderCtrl call that finds no CHeaderCtrl object, so the pointer it returns
  // belongs to this list and must not be deleted or kept beyond it.
  CHeaderCtrl m_headerView;
};

}  // namespace zwin
