// The modal dialog of every model window: an editor frame holding the window's main view (made by
// run-time class with the window's document) beside the OK, Cancel and "Open..." buttons; the
// main views of the three window kinds; and the runner that opens a model window from a launcher.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "editor/core/settings_page_base.h"
#include "editor/core/window_kinds.h"
#include "editor/views/editor_frame.h"
#include "editor/views/editor_tab_ctrl.h"
#include "platform/mfc/afxgdi.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/controls.h"

class CDoc;
class CEditorWindowSession;
class CImageArea;
class CTabImage;

inline constexpr zwin::UINT kEditorDialogTemplate = 128;
inline constexpr int kOpenButtonId = 1013;
inline constexpr int kEditorTabControlId = 1;
inline constexpr int kEditorStatusBarId = 2;
// The height the status bar adds to a resizable window.
inline constexpr int kStatusBarExtraHeight = 20;
// The "Open..." button's file types.
inline constexpr char16_t kOpenImageFilter[] =
    u"Image File | *.raw;*.img;*.zpx;*.tif;*.tiff;*.bmp;*.jp2;*.jpc;*.j2k;*.j2c;*.jpg;*.jpeg;*.jpe||";
// Posted to the dialog when the busy count changed: its buttons and Close entry follow the count.
inline constexpr zwin::UINT kBusyChangedMessage = zwin::WM_APP + 0x2A1;
// The text a view shows until its page is built.
inline constexpr char16_t kPageNotAvailable[] = u"This page is not available yet.";

// Registers the editor's dialog templates in its resource module (once).
void RegisterEditorTemplates();

class COkCancelInteractiveDialog : public zwin::CDialog {
  DECLARE_DYNAMIC(COkCancelInteractiveDialog)

 public:
  explicit COkCancelInteractiveDialog(zwin::CWnd* owner);
  ~COkCancelInteractiveDialog() override;

  // Makes the document and the main view's and frame's objects and keeps the window's options;
  // false when a run-time class cannot be made.
  bool SetUp(const CEditorWindowKind& kind);
  zwin::BOOL OnInitDialog() override;
  void OnClose();
  void OnOK() override;
  void OnTabChange(zwin::NMHDR* notification, zwin::LRESULT* result);
  void OnOpen();
  void OnSizing(zwin::UINT edge, zwin::RECT* rect);
  void OnSize(zwin::UINT type, int cx, int cy);
  void OnGetMinMaxInfo(zwin::MINMAXINFO* info);
  void OnCancel() override;
  // A background operation starts (false) or ends (true): the busy count goes up, or down but not
  // below 0, at once; OK, Cancel, "Open..." and the window menu's Close follow it in the dialog's
  // thread, so this may be called from any thread.
  void EnableSystemMenuClose(bool enable);

  void SetHideCancel(bool hide) { m_hideCancel = hide ? 1 : 0; }
  void SetInitialImage(ZorId image) { m_initialImage = image; }
  bool ControlMode() const { return m_controlMode != 0; }
  CDoc* Document() const { return m_document; }
  zwin::CWnd* MainView() const { return m_mainView; }
  // The image area's window (the image tab, or the splitter over it and the results list).
  zwin::CWnd* ImageArea() const;
  CImageArea* ImageAreaHolder() const { return m_imageArea.get(); }
  // The image tab, when the window has one.
  CTabImage* ImageTab() const;
  zwin::CWnd* Frame() const { return m_frameCreated ? m_frame : nullptr; }
  // The tab control and the status bar (no window when the layout has none). Their control ids
  // are those of OK and Cancel, so GetDlgItem does not find them.
  zwin::HWND TabControl() const { return m_tab.m_hWnd; }
  zwin::HWND StatusBar() const { return m_statusBar.m_hWnd; }
  std::int64_t BusyCount() const { return m_busyCount.load(); }
  // The bands of the buffers the image tab allocates (always 1).
  std::int32_t BandCount() const { return m_bandCount; }

 private:
  // Measures the main view's template: its client size when made as a child of the dialog.
  zwin::SIZE MeasureMainView();
  void PlainLayout();
  void TabbedLayout();
  // Makes the frame over area and the main view in it; false when either could not be made.
  bool CreateFrameAndView(const zwin::RECT& area);
  void ShowTab(int tab);
  // Enables the buttons and the Close entry when nothing runs, greys them otherwise.
  zwin::LRESULT OnBusyChanged(zwin::WPARAM, zwin::LPARAM);

  zwin::CWnd* m_mainView = nullptr;  // made by the frame from m_viewClass; destroyed with its window
  std::unique_ptr<CImageArea> m_imageArea;
  const zwin::CRuntimeClass* m_viewClass = nullptr;
  CDoc* m_document = nullptr;         // deleted with its last view
  CEditorFrameWnd* m_frame = nullptr;  // deletes itself with its window
  bool m_frameCreated = false;
  zwin::UINT m_viewTemplate = 0;
  zwin::CFont m_font;
  CEditorTabCtrl m_tab;
  zwin::CWnd m_statusBar;
  zwin::CString m_caption;
  std::uint8_t m_hideCancel = 0;
  std::uint8_t m_controlMode = 0;
  std::uint8_t m_openButton = 0;
  std::uint8_t m_resizable = 0;
  std::uint8_t m_imageTabWithResults = 0;
  std::atomic<std::int64_t> m_busyCount{0};
  std::uint32_t m_sizingEdge = 0;
  int m_lastWidth = 0;
  int m_lastHeight = 0;
  zwin::RECT m_viewRect{0, 0, 0, 0};
  zwin::BOOL m_initialised = zwin::FALSE;
  int m_minWidth = 0;
  int m_minHeight = 0;
  ZorId m_initialImage = 0;
  std::int32_t m_bandCount = 1;
  DECLARE_MESSAGE_MAP()
};

// Opens a model window: snapshot, thread rule, dialog set up and run, state released, snapshot
// streamed back on Cancel, dialog and snapshot freed. Answers the modal result (0 when the window
// could not open).
zwin::INT_PTR RunModelWindow(CEditorWindowSession& session, const CEditorWindowKind& kind, ZorId initialImage = 0);
