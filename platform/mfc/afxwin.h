// The MFC-shaped framework over the window layer: run-time classes, command targets with message
// maps, windows with a handle map and subclassing, dialogs with data exchange, documents, views,
// form views, frames, threads and the application with its profile.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/afxgdi.h"
#include "platform/mfc/cstring.h"
#include "platform/ui/dialog.h"
#include "platform/ui/owner_draw.h"
#include "platform/ui/resources.h"
#include "platform/ui/scroll.h"
#include "platform/ui/standard_controls.h"
#include "platform/ui/zwin.h"

namespace zwin {

class CObject;
class CWnd;
class CDocument;
class CView;
class CFrameWnd;
class CWinApp;
class CWinThread;
class CDataExchange;

// ---- Run-time classes ----------------------------------------------------------------------------

struct CRuntimeClass {
  const char* m_lpszClassName;
  int m_nObjectSize;
  CObject* (*m_pfnCreateObject)();  // null: not creatable
  CRuntimeClass* (*m_pfnGetBaseClass)();
  CObject* CreateObject() const;
  bool IsDerivedFrom(const CRuntimeClass* base) const;
  // Creation by name: a class made with IMPLEMENT_DYNCREATE, or null (also for an unknown name).
  static CObject* CreateObject(const char* className);
  static const CRuntimeClass* FromName(const char* className);
};

// Registers a class for creation by name when the library loads.
struct AfxClassInit {
  explicit AfxClassInit(CRuntimeClass* cls);
};

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())
#define DECLARE_DYNAMIC(class_name)                          \
 public:                                                      \
  static ::zwin::CRuntimeClass* GetThisClass();               \
  ::zwin::CRuntimeClass* GetRuntimeClass() const override;
#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static ::zwin::CObject* CreateObject();
#define ZWIN_IMPLEMENT_RUNTIME(class_name, base_name, create)                                                 \
  ::zwin::CRuntimeClass* class_name::GetThisClass() {                                                         \
    static ::zwin::CRuntimeClass rc{#class_name, static_cast<int>(sizeof(class_name)), create,                \
                                    &base_name::GetThisClass};                                                \
    return &rc;                                                                                               \
  }                                                                                                           \
  ::zwin::CRuntimeClass* class_name::GetRuntimeClass() const { return class_name::GetThisClass(); }
#define IMPLEMENT_DYNAMIC(class_name, base_name) ZWIN_IMPLEMENT_RUNTIME(class_name, base_name, nullptr)
#define IMPLEMENT_DYNCREATE(class_name, base_name)                                  \
  ::zwin::CObject* class_name::CreateObject() { return new class_name; }            \
  ZWIN_IMPLEMENT_RUNTIME(class_name, base_name, &class_name::CreateObject)          \
  static const ::zwin::AfxClassInit zwinClassInit##class_name(class_name::GetThisClass());

class CObject {
 public:
  virtual ~CObject() = default;
  static CRuntimeClass* GetThisClass();
  virtual CRuntimeClass* GetRuntimeClass() const;
  bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }
};

// ---- Message maps --------------------------------------------------------------------------------

class CCmdTarget;
// An entry's handler: answers false when it leaves the message unhandled (the _EX forms).
using AfxHandler = bool (*)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, LRESULT* result);
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;  // window message; WM_COMMAND and WM_NOTIFY entries carry a code and an id range
  UINT nCode;
  UINT nID;
  UINT nLastID;
  AfxHandler pfn;
};
struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                          \
 protected:                                             \
  static const ::zwin::AFX_MSGMAP* GetThisMessageMap(); \
  const ::zwin::AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                \
  const ::zwin::AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }  \
  const ::zwin::AFX_MSGMAP* theClass::GetThisMessageMap() {                                  \
    using ThisClass [[maybe_unused]] = theClass;                                              \
    using TheBaseClass = baseClass;                                                           \
    static const ::zwin::AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                   \
  {0, 0, 0, 0, nullptr}};                                                   \
  static const ::zwin::AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, \
                                         &entries[0]};                      \
  return &map;                                                              \
  }

// Message entries. The handlers keep MFC's signatures.
#define ZWIN_ENTRY(msg, code, id, last, body)                                                                \
  {msg, code, id, last,                                                                                      \
   [](::zwin::CCmdTarget* t_, [[maybe_unused]] ::zwin::WPARAM wParam, [[maybe_unused]] ::zwin::LPARAM lParam, \
      [[maybe_unused]] ::zwin::LRESULT* result) -> bool {                                                    \
     [[maybe_unused]] auto* self = static_cast<ThisClass*>(t_);                                              \
     body                                                                                                    \
   }},
#define ON_MESSAGE(msg, fn) ZWIN_ENTRY(msg, 0, 0, 0, *result = self->fn(wParam, lParam); return true;)
#define ON_REGISTERED_MESSAGE(msg, fn) ON_MESSAGE(msg, fn)
#define ON_COMMAND(id, fn) ZWIN_ENTRY(::zwin::WM_COMMAND, 0, id, id, self->fn(); return true;)
#define ON_COMMAND_RANGE(id, last, fn) \
  ZWIN_ENTRY(::zwin::WM_COMMAND, 0, id, last, self->fn(static_cast<::zwin::UINT>(::zwin::LOWORD(wParam))); return true;)
#define ON_CONTROL(code, id, fn) ZWIN_ENTRY(::zwin::WM_COMMAND, code, id, id, self->fn(); return true;)
#define ON_BN_CLICKED(id, fn) ON_CONTROL(::zwin::BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(::zwin::BN_DOUBLECLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(::zwin::EN_CHANGE, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(::zwin::EN_KILLFOCUS, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(::zwin::EN_SETFOCUS, id, fn)
#define ON_EN_UPDATE(id, fn) ON_CONTROL(::zwin::EN_UPDATE, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(::zwin::CBN_SELCHANGE, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(::zwin::CBN_EDITCHANGE, id, fn)
#define ON_CBN_KILLFOCUS(id, fn) ON_CONTROL(::zwin::CBN_KILLFOCUS, id, fn)
#define ON_CBN_DROPDOWN(id, fn) ON_CONTROL(::zwin::CBN_DROPDOWN, id, fn)
#define ON_CBN_SELENDOK(id, fn) ON_CONTROL(::zwin::CBN_SELENDOK, id, fn)
#define ON_NOTIFY(code, id, fn)                                                                           \
  ZWIN_ENTRY(::zwin::WM_NOTIFY, static_cast<::zwin::UINT>(code), id, id,                                 \
             self->fn(reinterpret_cast<::zwin::NMHDR*>(lParam), result); return true;)
#define ON_NOTIFY_RANGE(code, id, last, fn)                                                               \
  ZWIN_ENTRY(::zwin::WM_NOTIFY, static_cast<::zwin::UINT>(code), id, last,                               \
             self->fn(static_cast<::zwin::UINT>(wParam), reinterpret_cast<::zwin::NMHDR*>(lParam), result); return true;)
#define ON_NOTIFY_EX(code, id, fn)                                                                        \
  ZWIN_ENTRY(::zwin::WM_NOTIFY, static_cast<::zwin::UINT>(code), id, id,                                 \
             return self->fn(static_cast<::zwin::UINT>(wParam), reinterpret_cast<::zwin::NMHDR*>(lParam), result) != 0;)
#define ON_NOTIFY_EX_RANGE(code, id, last, fn)                                                            \
  ZWIN_ENTRY(::zwin::WM_NOTIFY, static_cast<::zwin::UINT>(code), id, last,                               \
             return self->fn(static_cast<::zwin::UINT>(wParam), reinterpret_cast<::zwin::NMHDR*>(lParam), result) != 0;)
// Reflected notifications, handled by the control itself before its parent sees them.
#define ON_CONTROL_REFLECT(code, fn) \
  ZWIN_ENTRY(::zwin::WM_REFLECT_BASE + ::zwin::WM_COMMAND, code, 0, 0, self->fn(); return true;)
#define ON_CONTROL_REFLECT_EX(code, fn) \
  ZWIN_ENTRY(::zwin::WM_REFLECT_BASE + ::zwin::WM_COMMAND, code, 0, 0, return self->fn() != 0;)
#define ON_NOTIFY_REFLECT(code, fn)                                                                     \
  ZWIN_ENTRY(::zwin::WM_REFLECT_BASE + ::zwin::WM_NOTIFY, static_cast<::zwin::UINT>(code), 0, 0,       \
             self->fn(reinterpret_cast<::zwin::NMHDR*>(lParam), result); return true;)
#define ON_NOTIFY_REFLECT_EX(code, fn)                                                                  \
  ZWIN_ENTRY(::zwin::WM_REFLECT_BASE + ::zwin::WM_NOTIFY, static_cast<::zwin::UINT>(code), 0, 0,       \
             return self->fn(reinterpret_cast<::zwin::NMHDR*>(lParam), result) != 0;)
#define ON_CBN_SELCHANGE_REFLECT(fn) ON_CONTROL_REFLECT(::zwin::CBN_SELCHANGE, fn)

#define ZWIN_POINT_LP ::zwin::POINT{::zwin::GET_X_LPARAM(lParam), ::zwin::GET_Y_LPARAM(lParam)}
#define ZWIN_FLAGS_WP static_cast<::zwin::UINT>(wParam)
#define ON_WM_CREATE() \
  ZWIN_ENTRY(::zwin::WM_CREATE, 0, 0, 0, *result = self->OnCreate(reinterpret_cast<::zwin::CREATESTRUCTW*>(lParam)); return true;)
#define ON_WM_DESTROY() ZWIN_ENTRY(::zwin::WM_DESTROY, 0, 0, 0, self->OnDestroy(); return true;)
#define ON_WM_CLOSE() ZWIN_ENTRY(::zwin::WM_CLOSE, 0, 0, 0, self->OnClose(); return true;)
#define ON_WM_PAINT() ZWIN_ENTRY(::zwin::WM_PAINT, 0, 0, 0, self->OnPaint(); return true;)
#define ON_WM_ERASEBKGND() \
  ZWIN_ENTRY(::zwin::WM_ERASEBKGND, 0, 0, 0, *result = self->OnEraseBkgnd(reinterpret_cast<::zwin::HDC>(wParam)); return true;)
#define ON_WM_SIZE()                                                                                          \
  ZWIN_ENTRY(::zwin::WM_SIZE, 0, 0, 0,                                                                        \
             self->OnSize(ZWIN_FLAGS_WP, ::zwin::LOWORD(static_cast<std::uint64_t>(lParam)),                 \
                          ::zwin::HIWORD(static_cast<std::uint64_t>(lParam))); return true;)
#define ON_WM_SIZING() \
  ZWIN_ENTRY(::zwin::WM_SIZING, 0, 0, 0, self->OnSizing(ZWIN_FLAGS_WP, reinterpret_cast<::zwin::RECT*>(lParam)); *result = 1; return true;)
#define ON_WM_GETMINMAXINFO() \
  ZWIN_ENTRY(::zwin::WM_GETMINMAXINFO, 0, 0, 0, self->OnGetMinMaxInfo(reinterpret_cast<::zwin::MINMAXINFO*>(lParam)); return true;)
#define ON_WM_SYSCOMMAND() \
  ZWIN_ENTRY(::zwin::WM_SYSCOMMAND, 0, 0, 0, self->OnSysCommand(ZWIN_FLAGS_WP, lParam); return true;)
#define ON_WM_TIMER() ZWIN_ENTRY(::zwin::WM_TIMER, 0, 0, 0, self->OnTimer(static_cast<::zwin::UINT_PTR>(wParam)); return true;)
#define ON_WM_MOUSEMOVE() ZWIN_ENTRY(::zwin::WM_MOUSEMOVE, 0, 0, 0, self->OnMouseMove(ZWIN_FLAGS_WP, ZWIN_POINT_LP); return true;)
#define ON_WM_LBUTTONDOWN() ZWIN_ENTRY(::zwin::WM_LBUTTONDOWN, 0, 0, 0, self->OnLButtonDown(ZWIN_FLAGS_WP, ZWIN_POINT_LP); return true;)
#define ON_WM_LBUTTONUP() ZWIN_ENTRY(::zwin::WM_LBUTTONUP, 0, 0, 0, self->OnLButtonUp(ZWIN_FLAGS_WP, ZWIN_POINT_LP); return true;)
#define ON_WM_LBUTTONDBLCLK() ZWIN_ENTRY(::zwin::WM_LBUTTONDBLCLK, 0, 0, 0, self->OnLButtonDblClk(ZWIN_FLAGS_WP, ZWIN_POINT_LP); return true;)
#define ON_WM_RBUTTONDOWN() ZWIN_ENTRY(::zwin::WM_RBUTTONDOWN, 0, 0, 0, self->OnRButtonDown(ZWIN_FLAGS_WP, ZWIN_POINT_LP); return true;)
#define ON_WM_RBUTTONUP() ZWIN_ENTRY(::zwin::WM_RBUTTONUP, 0, 0, 0, self->OnRButtonUp(ZWIN_FLAGS_WP, ZWIN_POINT_LP); return true;)
#define ON_WM_RBUTTONDBLCLK() ZWIN_ENTRY(::zwin::WM_RBUTTONDBLCLK, 0, 0, 0, self->OnRButtonDblClk(ZWIN_FLAGS_WP, ZWIN_POINT_LP); return true;)
#define ON_WM_MOUSEWHEEL()                                                                                   \
  ZWIN_ENTRY(::zwin::WM_MOUSEWHEEL, 0, 0, 0,                                                                 \
             *result = self->OnMouseWheel(::zwin::LOWORD(wParam), static_cast<short>(::zwin::HIWORD(wParam)), \
                                          ZWIN_POINT_LP); return true;)
#define ON_WM_KEYDOWN()                                                                                       \
  ZWIN_ENTRY(::zwin::WM_KEYDOWN, 0, 0, 0,                                                                     \
             self->OnKeyDown(ZWIN_FLAGS_WP, static_cast<::zwin::UINT>(lParam & 0xFFFF),                      \
                             static_cast<::zwin::UINT>((lParam >> 16) & 0xFFFF)); return true;)
#define ON_WM_KEYUP()                                                                                         \
  ZWIN_ENTRY(::zwin::WM_KEYUP, 0, 0, 0,                                                                       \
             self->OnKeyUp(ZWIN_FLAGS_WP, static_cast<::zwin::UINT>(lParam & 0xFFFF),                        \
                           static_cast<::zwin::UINT>((lParam >> 16) & 0xFFFF)); return true;)
#define ON_WM_CHAR()                                                                                          \
  ZWIN_ENTRY(::zwin::WM_CHAR, 0, 0, 0,                                                                        \
             self->OnChar(ZWIN_FLAGS_WP, static_cast<::zwin::UINT>(lParam & 0xFFFF),                         \
                          static_cast<::zwin::UINT>((lParam >> 16) & 0xFFFF)); return true;)
#define ON_WM_SETCURSOR()                                                                                    \
  ZWIN_ENTRY(::zwin::WM_SETCURSOR, 0, 0, 0,                                                                  \
             *result = self->OnSetCursor(::zwin::CWnd::FromHandle(reinterpret_cast<::zwin::HWND>(wParam)),  \
                                         static_cast<short>(::zwin::LOWORD(static_cast<std::uint64_t>(lParam))), \
                                         ::zwin::HIWORD(static_cast<std::uint64_t>(lParam))); return true;)
#define ON_WM_CONTEXTMENU()                                                                                   \
  ZWIN_ENTRY(::zwin::WM_CONTEXTMENU, 0, 0, 0,                                                                 \
             self->OnContextMenu(::zwin::CWnd::FromHandle(reinterpret_cast<::zwin::HWND>(wParam)), ZWIN_POINT_LP); return true;)
#define ON_WM_HSCROLL()                                                                                       \
  ZWIN_ENTRY(::zwin::WM_HSCROLL, 0, 0, 0,                                                                     \
             self->OnHScroll(::zwin::LOWORD(wParam), static_cast<::zwin::UINT>(static_cast<short>(::zwin::HIWORD(wParam))), \
                             ::zwin::CWnd::FromHandle(reinterpret_cast<::zwin::HWND>(lParam))); return true;)
#define ON_WM_VSCROLL()                                                                                       \
  ZWIN_ENTRY(::zwin::WM_VSCROLL, 0, 0, 0,                                                                     \
             self->OnVScroll(::zwin::LOWORD(wParam), static_cast<::zwin::UINT>(static_cast<short>(::zwin::HIWORD(wParam))), \
                             ::zwin::CWnd::FromHandle(reinterpret_cast<::zwin::HWND>(lParam))); return true;)
#define ON_WM_CAPTURECHANGED() \
  ZWIN_ENTRY(::zwin::WM_CAPTURECHANGED, 0, 0, 0, self->OnCaptureChanged(::zwin::CWnd::FromHandle(reinterpret_cast<::zwin::HWND>(lParam))); return true;)
#define ON_WM_CANCELMODE() ZWIN_ENTRY(::zwin::WM_CANCELMODE, 0, 0, 0, self->OnCancelMode(); return true;)
#define ON_WM_QUERYNEWPALETTE() \
  ZWIN_ENTRY(::zwin::WM_QUERYNEWPALETTE, 0, 0, 0, *result = self->OnQueryNewPalette(); return true;)
#define ON_WM_PALETTECHANGED() \
  ZWIN_ENTRY(::zwin::WM_PALETTECHANGED, 0, 0, 0, self->OnPaletteChanged(::zwin::CWnd::FromHandle(reinterpret_cast<::zwin::HWND>(wParam))); return true;)
#define ON_WM_SETFOCUS() \
  ZWIN_ENTRY(::zwin::WM_SETFOCUS, 0, 0, 0, self->OnSetFocus(::zwin::CWnd::FromHandle(reinterpret_cast<::zwin::HWND>(wParam))); return true;)
#define ON_WM_KILLFOCUS() \
  ZWIN_ENTRY(::zwin::WM_KILLFOCUS, 0, 0, 0, self->OnKillFocus(::zwin::CWnd::FromHandle(reinterpret_cast<::zwin::HWND>(wParam))); return true;)
#define ON_WM_SHOWWINDOW() \
  ZWIN_ENTRY(::zwin::WM_SHOWWINDOW, 0, 0, 0, self->OnShowWindow(wParam != 0, static_cast<::zwin::UINT>(lParam)); return true;)
#define ON_WM_DRAWITEM()                                                                                      \
  ZWIN_ENTRY(::zwin::WM_DRAWITEM, 0, 0, 0, self->OnDrawItem(static_cast<int>(wParam), reinterpret_cast<::zwin::DRAWITEMSTRUCT*>(lParam)); *result = 1; return true;)
// The control's own handling of its parent's WM_DRAWITEM (reflected).
#define ON_WM_DRAWITEM_REFLECT()                                                                      \
  ZWIN_ENTRY(::zwin::WM_REFLECT_BASE + ::zwin::WM_DRAWITEM, 0, 0, 0,                                  \
             self->DrawItem(reinterpret_cast<::zwin::DRAWITEMSTRUCT*>(lParam)); *result = 1; return true;)

// ---- Command targets and windows -----------------------------------------------------------------

class CCmdTarget : public CObject {
 public:
  static CRuntimeClass* GetThisClass();
  CRuntimeClass* GetRuntimeClass() const override;
  // Routes a command (WM_COMMAND code and id) or a notification through the message maps.
  virtual bool OnCmdMsg(UINT message, UINT id, UINT code, WPARAM wParam, LPARAM lParam, LRESULT* result);

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  friend class CWnd;
};
const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id);

class CWnd : public CCmdTarget {
  DECLARE_DYNCREATE(CWnd)
 public:
  CWnd();
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  operator HWND() const { return m_hWnd; }
  HWND GetSafeHwnd() const { return m_hWnd; }

  // The handle map: the framework object of a window; for a window without one, a temporary object
  // kept until the thread's temporary map is freed (AfxDeleteTempMap, the thread's end).
  static CWnd* FromHandle(HWND hwnd);
  static CWnd* FromHandlePermanent(HWND hwnd);
  BOOL Attach(HWND hwnd);
  HWND Detach();
  BOOL SubclassWindow(HWND hwnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();

  virtual BOOL CreateEx(DWORD exStyle, const char16_t* className, const char16_t* windowName, DWORD style, int x,
                        int y, int width, int height, HWND parent, HMENU idOrMenu, void* param = nullptr);
  virtual BOOL Create(const char16_t* className, const char16_t* windowName, DWORD style, const RECT& rect,
                      CWnd* parent, UINT id, void* context = nullptr);
  virtual BOOL DestroyWindow();
  virtual BOOL PreCreateWindow(CREATESTRUCTW& cs);
  virtual void PreSubclassWindow() {}
  virtual void PostNcDestroy() {}
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Reflection: the parent offers a child's notification to the child first.
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  static BOOL ReflectChildNotify(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL PreTranslateMessage(MSG* msg);
  // Offers a message to PreTranslateMessage of the window it is for and each parent up to the
  // top-level window (stops at stop).
  static BOOL WalkPreTranslateTree(HWND stop, MSG* msg);
  virtual void CalcWindowRect(RECT* clientRect, UINT adjustType = adjustBorder);
  enum AdjustType { adjustBorder = 0, adjustOutside = 1 };
  LRESULT Default();
  const MSG* GetCurrentMessage();

  // Thin wrappers.
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const { return SendMessageW(m_hWnd, message, wParam, lParam); }
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const { return PostMessageW(m_hWnd, message, wParam, lParam); }
  CWnd* GetParent() const { return FromHandle(zwin::GetParent(m_hWnd)); }
  CWnd* GetDlgItem(int id) const { return FromHandle(zwin::GetDlgItem(m_hWnd, id)); }
  int GetDlgCtrlID() const { return zwin::GetDlgCtrlID(m_hWnd); }
  CWnd* GetTopLevelParent() const { return FromHandle(GetAncestor(m_hWnd, GA_ROOT)); }
  DWORD GetStyle() const { return static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
  DWORD GetExStyle() const { return static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)); }
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
  void SetWindowText(const char16_t* text) { SetWindowTextW(m_hWnd, text); }
  CString GetWindowText() const { return CString(zwin::GetWindowText(m_hWnd)); }
  void GetWindowText(CString& text) const { text = GetWindowText(); }
  int GetWindowTextLength() const { return GetWindowTextLengthW(m_hWnd); }
  void GetWindowRect(RECT* r) const { zwin::GetWindowRect(m_hWnd, r); }
  void GetClientRect(RECT* r) const { zwin::GetClientRect(m_hWnd, r); }
  void ClientToScreen(POINT* p) const { zwin::ClientToScreen(m_hWnd, p); }
  void ClientToScreen(RECT* r) const;
  void ScreenToClient(POINT* p) const { zwin::ScreenToClient(m_hWnd, p); }
  void ScreenToClient(RECT* r) const;
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
    return zwin::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
  }
  void MoveWindow(int x, int y, int w, int h, BOOL repaint = TRUE) { zwin::MoveWindow(m_hWnd, x, y, w, h, repaint); }
  void MoveWindow(const RECT* r, BOOL repaint = TRUE) { MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint); }
  BOOL ShowWindow(int cmd) { return zwin::ShowWindow(m_hWnd, cmd); }
  BOOL EnableWindow(BOOL enable = TRUE) { return zwin::EnableWindow(m_hWnd, enable); }
  BOOL IsWindowEnabled() const { return zwin::IsWindowEnabled(m_hWnd); }
  BOOL IsWindowVisible() const { return zwin::IsWindowVisible(m_hWnd); }
  void BringWindowToTop() { zwin::BringWindowToTop(m_hWnd); }
  void Invalidate(BOOL erase = TRUE) { zwin::InvalidateRect(m_hWnd, nullptr, erase); }
  void InvalidateRect(const RECT* r, BOOL erase = TRUE) { zwin::InvalidateRect(m_hWnd, r, erase); }
  void UpdateWindow() { zwin::UpdateWindow(m_hWnd); }
  BOOL RedrawWindow(const RECT* r = nullptr, void* rgn = nullptr, UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE) {
    return zwin::RedrawWindow(m_hWnd, r, rgn, flags);
  }
  void SetRedraw(BOOL redraw = TRUE) { SendMessage(WM_SETREDRAW, redraw ? 1 : 0, 0); }
  CWnd* SetFocus() { return FromHandle(zwin::SetFocus(m_hWnd)); }
  static CWnd* GetFocus() { return FromHandle(zwin::GetFocus()); }
  CWnd* SetCapture() { return FromHandle(zwin::SetCapture(m_hWnd)); }
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) { return zwin::SetTimer(m_hWnd, id, elapse, proc); }
  BOOL KillTimer(UINT_PTR id) { return zwin::KillTimer(m_hWnd, id); }
  void SetFont(HFONT font, BOOL redraw = TRUE) { SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw); }
  HFONT GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }
  void SetDlgItemText(int id, const char16_t* text) { SetDlgItemTextW(m_hWnd, id, text); }
  CString GetDlgItemText(int id) const { return CString(zwin::GetWindowText(zwin::GetDlgItem(m_hWnd, id))); }
  void CheckDlgButton(int id, UINT check) { zwin::CheckDlgButton(m_hWnd, id, check); }
  UINT IsDlgButtonChecked(int id) const { return zwin::IsDlgButtonChecked(m_hWnd, id); }
  HMENU GetSystemMenuHandle() const { return zwin::GetSystemMenu(m_hWnd, FALSE); }
  HMENU GetMenuHandle() const;
  BOOL SetMenuHandle(HMENU menu);
  BOOL DrawMenuBar();
  BOOL SetScrollInfo(int bar, SCROLLINFO* info, BOOL redraw = TRUE) { return zwin::SetScrollInfo(m_hWnd, bar, info, redraw) != 0 || info; }
  BOOL GetScrollInfo(int bar, SCROLLINFO* info, UINT mask = SIF_ALL) const {
    if (info) info->fMask = mask;
    return zwin::GetScrollInfo(m_hWnd, bar, info);
  }
  int SetScrollPos(int bar, int pos, BOOL redraw = TRUE) { return zwin::SetScrollPos(m_hWnd, bar, pos, redraw); }
  int GetScrollPos(int bar) const { return zwin::GetScrollPos(m_hWnd, bar); }
  void SetScrollRange(int bar, int minPos, int maxPos, BOOL redraw = TRUE) { zwin::SetScrollRange(m_hWnd, bar, minPos, maxPos, redraw); }
  void GetScrollRange(int bar, int* minPos, int* maxPos) const { zwin::GetScrollRange(m_hWnd, bar, minPos, maxPos); }
  int GetScrollLimit(int bar) const { return zwin::GetScrollLimit(m_hWnd, bar); }
  void ShowScrollBar(UINT bar, BOOL show = TRUE) { zwin::ShowScrollBar(m_hWnd, static_cast<int>(bar), show); }
  BOOL EnableScrollBar(int bar, UINT arrows = ESB_ENABLE_BOTH) { return zwin::EnableScrollBar(m_hWnd, static_cast<UINT>(bar), arrows); }
  void ScrollWindow(int dx, int dy, const RECT* scroll = nullptr, const RECT* clip = nullptr) {
    zwin::ScrollWindow(m_hWnd, dx, dy, scroll, clip);
  }
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  virtual void DoDataExchange(CDataExchange*) {}
  BOOL ExecuteDlgInit(const char16_t*) { return TRUE; }
  virtual void OnFinalRelease() {}

  // Default handlers the message-map entries call (each runs the default processing).
  int OnCreate(CREATESTRUCTW*) { return static_cast<int>(Default()); }
  void OnDestroy() { Default(); }
  void OnClose() { Default(); }
  void OnPaint() { Default(); }
  BOOL OnEraseBkgnd(HDC) { return static_cast<BOOL>(Default()); }
  void OnSize(UINT, int, int) { Default(); }
  void OnSizing(UINT, RECT*) { Default(); }
  void OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
  void OnSysCommand(UINT, LPARAM) { Default(); }
  void OnTimer(UINT_PTR) { Default(); }
  void OnMouseMove(UINT, POINT) { Default(); }
  void OnLButtonDown(UINT, POINT) { Default(); }
  void OnLButtonUp(UINT, POINT) { Default(); }
  void OnLButtonDblClk(UINT, POINT) { Default(); }
  void OnRButtonDown(UINT, POINT) { Default(); }
  void OnRButtonUp(UINT, POINT) { Default(); }
  void OnRButtonDblClk(UINT, POINT) { Default(); }
  BOOL OnMouseWheel(UINT, short, POINT) { return static_cast<BOOL>(Default()); }
  void OnKeyDown(UINT, UINT, UINT) { Default(); }
  void OnKeyUp(UINT, UINT, UINT) { Default(); }
  void OnChar(UINT, UINT, UINT) { Default(); }
  BOOL OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
  void OnContextMenu(CWnd*, POINT) { Default(); }
  void OnHScroll(UINT, UINT, CWnd*) { Default(); }
  void OnVScroll(UINT, UINT, CWnd*) { Default(); }
  void OnCaptureChanged(CWnd*) { Default(); }
  void OnCancelMode() { Default(); }
  BOOL OnQueryNewPalette() { return static_cast<BOOL>(Default()); }
  void OnPaletteChanged(CWnd*) { Default(); }
  void OnSetFocus(CWnd*) { Default(); }
  void OnKillFocus(CWnd*) { Default(); }
  void OnShowWindow(BOOL, UINT) { Default(); }
  // Tooltips for the window's children: mouse messages pretranslated in its tree go to the
  // thread's tooltip control, with the tool OnToolHitTest answers (by default the child control
  // under the point, TTF_IDISHWND, its text asked of this window with TTN_NEEDTEXTW/A).
  BOOL EnableToolTips(BOOL enable = TRUE);
  // The tool at a client point: its id, or -1 for none (ti filled for the tool).
  virtual INT_PTR OnToolHitTest(POINT point, TOOLINFOW* ti) const;
  // Offers an owner-drawn control's WM_DRAWITEM to the control first (reflection), else the
  // default processing.
  void OnDrawItem(int id, DRAWITEMSTRUCT* dis);

 protected:
  WNDPROC m_pfnSuper = nullptr;  // the procedure the framework's replaced
  bool m_bTemporary = false;
  int m_nHandlerDepth = 0;
  bool m_bPostNcDestroyPending = false;
  bool m_bToolTips = false;
  static void FilterToolTipMessage(const MSG* msg);
  friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
  friend void AfxCreateHook(HWND, void*);
  friend void AfxDeleteTempMap();
  DECLARE_MESSAGE_MAP()
};

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The creation hook that attaches a pending window object to the window being made.
void AfxCreateHook(HWND hwnd, void* context);
void AfxDeleteTempMap();
// Number of framework window objects alive that hold a window.
int AfxLiveWindowObjects();
// A window class with the given style, cursor, brush (COLOR_x + 1 or a brush) and icon, registered
// once under a name made from them ("Afx:...").
const char16_t* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                                    HICON icon = nullptr);

// ---- Data exchange -------------------------------------------------------------------------------

class CDataExchange {
 public:
  CDataExchange(CWnd* dlg, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dlg) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  HWND PrepareCtrl(int id);
  void Fail();  // a failed validation: the exchange stops (UpdateData answers FALSE)
  bool failed = false;
};
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
// Sets the control's text only when it differs, so an EN_CHANGE handler that writes back its own
// text does not recurse.
void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
void DDX_Check(CDataExchange* dx, int id, int& value);

// ---- Dialogs -------------------------------------------------------------------------------------

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
 public:
  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  // Runs the dialog modally: the owner is disabled for the run and enabled again; answers the
  // EndDialog result, or -1 when the dialog cannot be made (whatever was made is destroyed).
  virtual INT_PTR DoModal();
  using CWnd::Create;
  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  BOOL CreateIndirect(const DialogTemplate* tmpl, CWnd* parent = nullptr);
  void EndDialog(int result);
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  UINT m_nIDHelp = 0;

 protected:
  UINT m_nIDTemplate = 0;
  const DialogTemplate* m_lpDialogTemplate = nullptr;
  CWnd* m_pParentWnd = nullptr;
  DECLARE_MESSAGE_MAP()
};

// ---- Documents, views, frames --------------------------------------------------------------------

struct CCreateContext {
  CRuntimeClass* m_pNewViewClass = nullptr;
  CDocument* m_pCurrentDoc = nullptr;
  CFrameWnd* m_pCurrentFrame = nullptr;
  CView* m_pLastView = nullptr;
};

class CDocument : public CCmdTarget {
  DECLARE_DYNAMIC(CDocument)
 public:
  CDocument() = default;
  ~CDocument() override;
  void AddView(CView* view);
  void RemoveView(CView* view);
  const std::vector<CView*>& Views() const { return views_; }
  virtual void OnChangedViewList();
  void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);
  BOOL m_bAutoDelete = TRUE;
  void SetTitle(const char16_t* t) { title_ = t; }
  const CString& GetTitle() const { return title_; }

 private:
  std::vector<CView*> views_;
  CString title_;
};

class CView : public CWnd {
  DECLARE_DYNAMIC(CView)
 public:
  ~CView() override;
  CDocument* GetDocument() const { return m_pDocument; }
  virtual void OnInitialUpdate();
  virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
  virtual void OnDraw(HDC) {}
  virtual void OnPrepareDC(HDC, void* info = nullptr) { (void)info; }
  BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
  // A view deletes itself when its window goes.
  void PostNcDestroy() override { delete this; }
  bool OnCmdMsg(UINT message, UINT id, UINT code, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  int OnCreate(CREATESTRUCTW* cs);
  void OnPaint();
  LRESULT OnInitialUpdateMessage(WPARAM, LPARAM);

 protected:
  CDocument* m_pDocument = nullptr;
  friend class CDocument;
  DECLARE_MESSAGE_MAP()
};

inline constexpr int MM_TEXT = 1;

// A form view: a child dialog made from a template; its control id is the template id unless
// given. It scrolls as MFC's scroll view: the total size is the template's client size (or
// SetScrollSizes'), its own WS_HSCROLL/WS_VSCROLL bars appear while the client area is smaller,
// with a page of the visible size; the default WM_HSCROLL/WM_VSCROLL of its own bars (not of
// controls) moves the children and sets the position (line: a hundredth of the total, page: a
// tenth, unless given). SetScaleToFitSize maps logical to device coordinates without moving the
// children and takes the bars away.
class CFormView : public CView {
  DECLARE_DYNAMIC(CFormView)
 public:
  explicit CFormView(UINT templateId);
  BOOL Create(const char16_t* className, const char16_t* windowName, DWORD style, const RECT& rect, CWnd* parent,
              UINT id, void* context = nullptr) override;
  void OnInitialUpdate() override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void SetScaleToFitSize(SIZE total);
  void SetScrollSizes(SIZE total) { SetScrollSizes(MM_TEXT, total); }
  void SetScrollSizes(int mapMode, SIZE total, SIZE page = SIZE{0, 0}, SIZE line = SIZE{0, 0});
  void OnPrepareDC(HDC dc, void* info = nullptr) override;
  void DPtoLP(POINT* points, int count = 1) const;
  void LPtoDP(POINT* points, int count = 1) const;
  SIZE GetTotalSize() const { return m_totalLog; }
  bool IsScaledToFit() const { return m_bScaleToFit; }
  UINT GetTemplateId() const { return m_nIDTemplate; }
  // The position of the view's origin in the scrolled area (0, 0 when scaled to fit).
  POINT GetScrollPosition() const;
  POINT GetDeviceScrollPosition() const { return GetScrollPosition(); }
  void ScrollToPosition(POINT position);
  // Scrolls by scroll codes of the view's own bars, as MFC: the low byte the horizontal code, the
  // high byte the vertical one, 0xFF for none; answers whether it moved.
  virtual BOOL OnScroll(UINT scrollCode, UINT pos, BOOL doScroll = TRUE);
  virtual BOOL OnScrollBy(SIZE scrollSize, BOOL doScroll = TRUE);
  // Shows or hides the bars for the client size and keeps the position within the new limits.
  void UpdateBars();
  void OnHScroll(UINT code, UINT pos, CWnd* bar);
  void OnVScroll(UINT code, UINT pos, CWnd* bar);
  void OnSize(UINT type, int cx, int cy);
  BOOL OnMouseWheel(UINT flags, short delta, POINT pt);

 protected:
  UINT m_nIDTemplate;
  SIZE m_totalLog{0, 0};
  SIZE m_pageDev{0, 0};
  SIZE m_lineDev{0, 0};
  bool m_bScaleToFit = false;
  bool m_bInsideUpdate = false;
  DECLARE_MESSAGE_MAP()
};

class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)
 public:
  BOOL Create(const char16_t* className, const char16_t* windowName, DWORD style, const RECT& rect,
              CWnd* parent = nullptr, const char16_t* menuName = nullptr, DWORD exStyle = 0,
              CCreateContext* context = nullptr);
  using CWnd::Create;
  // Makes a view of the context's class, as a child with the given id, connected to the document.
  CWnd* CreateView(CCreateContext* context, UINT id = 0xE900);  // AFX_IDW_PANE_FIRST
  void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
  CView* GetActiveView() const { return m_pViewActive; }
  void SetActiveView(CView* view) { m_pViewActive = view; }
  CDocument* GetActiveDocument() const;
  bool OnCmdMsg(UINT message, UINT id, UINT code, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void PostNcDestroy() override { delete this; }
  int OnCreate(CREATESTRUCTW* cs);
  // The accelerator table the frame translates key messages through (PreTranslateMessage).
  BOOL LoadAccelTable(const char16_t* name);
  BOOL PreTranslateMessage(MSG* msg) override;
  ~CFrameWnd() override;

 protected:
  CView* m_pViewActive = nullptr;
  void* m_hAccelTable = nullptr;
  DECLARE_MESSAGE_MAP()
};

// ---- Threads and the application -----------------------------------------------------------------

class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)
 public:
  CWinThread() = default;
  ~CWinThread() override;
  CWnd* m_pMainWnd = nullptr;
  BOOL m_bAutoDelete = TRUE;
  DWORD m_nThreadID = 0;
  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }
  virtual int Run();
  virtual BOOL PreTranslateMessage(MSG* msg);
  // Waits for the thread to end (the object must not be auto-deleting).
  void Join();
  DWORD ResumeThread();

  std::function<unsigned(void*)> m_pfnThreadProc;
  void* m_pThreadParams = nullptr;
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// Starts a worker thread running proc(param); its CWinThread deletes itself when it ends unless
// m_bAutoDelete is cleared before (the thread starts suspended only in that it waits for this
// function to return).
inline constexpr DWORD CREATE_SUSPENDED = 4;
inline constexpr UINT WM_INITIALUPDATE = 0x0364;
CWinThread* AfxBeginThread(unsigned (*proc)(void*), void* param, int priority = 0, unsigned stackSize = 0,
                           DWORD createFlags = 0);
CWinThread* AfxGetThread();

// The profile behind Get/WriteProfileString and -Int: a store of sections and entries.
class CProfileStore {
 public:
  virtual ~CProfileStore() = default;
  // Key path: "Software\<company>\<application>\<section>" (backslashes).
  virtual bool Read(const std::u16string& keyPath, const std::u16string& entry, std::u16string* value) = 0;
  virtual bool ReadInt(const std::u16string& keyPath, const std::u16string& entry, std::uint32_t* value) = 0;
  virtual bool Write(const std::u16string& keyPath, const std::u16string& entry, const std::u16string& value) = 0;
  virtual bool WriteInt(const std::u16string& keyPath, const std::u16string& entry, std::uint32_t value) = 0;
};
// The store the applications use; null restores the default one, which keeps the profile in the
// current user's registry hive (a section is a key, an entry a REG_SZ or REG_DWORD value).
void AfxSetProfileStore(CProfileStore* store);
CProfileStore* AfxGetProfileStore();

class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)
 public:
  explicit CWinApp(const char16_t* appName = nullptr);
  ~CWinApp() override;
  const char16_t* m_pszAppName = nullptr;
  const char16_t* m_pszRegistryKey = nullptr;
  HINSTANCE m_hInstance = nullptr;
  void SetRegistryKey(const char16_t* company);
  // A nameless application keeps its profile under Software\ZORKEL\Editor\<section>.
  std::u16string ProfileKeyPath(const char16_t* section) const;
  CString GetProfileString(const char16_t* section, const char16_t* entry, const char16_t* defaultValue = nullptr);
  BOOL WriteProfileString(const char16_t* section, const char16_t* entry, const char16_t* value);
  UINT GetProfileInt(const char16_t* section, const char16_t* entry, int defaultValue);
  BOOL WriteProfileInt(const char16_t* section, const char16_t* entry, int value);
  HCURSOR LoadCursor(UINT id) const;
  HCURSOR LoadStandardCursor(const char16_t* name) const { return LoadCursorW(nullptr, name); }
  void BeginWaitCursor();
  void EndWaitCursor();
  void DoWaitCursor(int delta);

 private:
  CString appName_, registryKey_;
  int waitCount_ = 0;
  HCURSOR waitRestore_ = nullptr;
};

CWinApp* AfxGetApp();
// The calling thread's main window (its CWinThread's, else the application's when on its thread).
CWnd* AfxGetMainWnd();
void AfxSetMainWnd(CWnd* wnd);  // the calling thread's main window
BOOL AfxWinInit(HINSTANCE instance, HINSTANCE previous, const char16_t* commandLine, int show);
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE instance);
// The module that holds a resource: the current resource module first, then the process module.
HINSTANCE AfxFindResourceHandle(const char16_t* name, std::uint32_t type);

// The module state of one library, made current for a scope (AFX_MANAGE_STATE).
struct AFX_MODULE_STATE {
  HINSTANCE m_hCurrentResourceHandle = nullptr;
  HINSTANCE m_hCurrentInstanceHandle = nullptr;
  CWinApp* m_pCurrentWinApp = nullptr;
};
AFX_MODULE_STATE* AfxGetModuleState();
AFX_MODULE_STATE* AfxGetStaticModuleState();
class AFX_MAINTAIN_STATE2 {
 public:
  explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state);
  ~AFX_MAINTAIN_STATE2();
  AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2&) = delete;
  AFX_MAINTAIN_STATE2& operator=(const AFX_MAINTAIN_STATE2&) = delete;

 private:
  AFX_MODULE_STATE* previous_;
};
#define AFX_MANAGE_STATE(p) ::zwin::AFX_MAINTAIN_STATE2 zwinManageState_(p)

// The wait cursor for a scope.
class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};

}  // namespace zwin

#include "platform/mfc/controls.h"
