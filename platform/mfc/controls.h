// The framework's wrappers of the standard controls: buttons and statics with their owner-drawn
// DrawItem (reached through the parent's reflected WM_DRAWITEM); menus.
#pragma once
#include <memory>
#include <unordered_map>

#include "platform/mfc/afxwin.h"
#include "platform/ui/menu.h"

namespace zwin {

class CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)
 public:
  using CWnd::Create;
  BOOL Create(const char16_t* caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  UINT GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE)); }
  void SetState(BOOL highlight) { SendMessage(BM_SETSTATE, highlight ? 1 : 0); }
  UINT GetButtonStyle() const { return GetStyle() & 0xFFFF; }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
  // Called for BS_OWNERDRAW buttons; a button that is owner-drawn must override it.
  virtual void DrawItem(DRAWITEMSTRUCT* dis);
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)
 public:
  using CWnd::Create;
  BOOL Create(const char16_t* text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
  // Called for SS_OWNERDRAW statics; a static that is owner-drawn must override it.
  virtual void DrawItem(DRAWITEMSTRUCT* dis);
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

// A menu object; it destroys its menu when it goes (unless detached). GetSubMenu and FromHandle
// answer objects that only view a menu (kept for the thread's life, never destroying it).
class CMenu : public CObject {
 public:
  CMenu() = default;
  ~CMenu() override;
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;
  HMENU m_hMenu = nullptr;
  operator HMENU() const { return m_hMenu; }
  HMENU GetSafeHmenu() const { return m_hMenu; }
  static CMenu* FromHandle(HMENU menu);
  BOOL Attach(HMENU menu);
  HMENU Detach();
  BOOL CreateMenu() { return Attach(zwin::CreateMenu()); }
  BOOL CreatePopupMenu() { return Attach(zwin::CreatePopupMenu()); }
  // The menu resource of the module that holds it (AfxFindResourceHandle).
  BOOL LoadMenu(UINT id);
  BOOL DestroyMenu();
  CMenu* GetSubMenu(int position) const { return FromHandle(zwin::GetSubMenu(m_hMenu, position)); }
  UINT CheckMenuItem(UINT item, UINT check) { return zwin::CheckMenuItem(m_hMenu, item, check); }
  UINT EnableMenuItem(UINT item, UINT enable) { return zwin::EnableMenuItem(m_hMenu, item, enable); }
  BOOL DeleteMenu(UINT item, UINT flags) { return zwin::DeleteMenu(m_hMenu, item, flags); }
  BOOL RemoveMenu(UINT item, UINT flags) { return zwin::RemoveMenu(m_hMenu, item, flags); }
  BOOL AppendMenu(UINT flags, UINT_PTR idOrPopup = 0, const char16_t* text = nullptr) {
    return zwin::AppendMenuW(m_hMenu, flags, idOrPopup, text);
  }
  BOOL InsertMenu(UINT position, UINT flags, UINT_PTR idOrPopup = 0, const char16_t* text = nullptr) {
    return zwin::InsertMenuW(m_hMenu, position, flags, idOrPopup, text);
  }
  int GetMenuItemCount() const { return zwin::GetMenuItemCount(m_hMenu); }
  UINT GetMenuItemID(int position) const { return zwin::GetMenuItemID(m_hMenu, position); }
  UINT GetMenuState(UINT item, UINT flags) const { return zwin::GetMenuState(m_hMenu, item, flags); }
  int GetMenuString(UINT item, CString& text, UINT flags) const {
    text = CString(zwin::GetMenuString(m_hMenu, item, flags));
    return text.GetLength();
  }
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect = nullptr) {
    return zwin::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
  }

 private:
  bool m_bTemporary = false;
};

}  // namespace zwin
