// The "Models Control" pane: the model utilities pane on its left and the model pages of the
// context's kind in tabs beside it (only the current tab's page exists), the view options that the
// pages' model views read, offered in a context menu over the current page's model view, and the
// settings-page notifications passed between the pages, the utilities pane and the pane's parent.
#pragma once
#include <cstdint>
#include <vector>

#include "editor/core/settings_page_base.h"
#include "editor/core/window_kinds.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/controls.h"

class CDoc;
class CModelUtilities;
class COkCancelInteractiveDialog;

inline constexpr int kUtilitiesFrameId = 1203;
inline constexpr int kModelTabId = 1013;
inline constexpr int kModelPageFrameId = 1021;
inline constexpr zwin::UINT kModelViewMenu = 2019;

// The commands of the model view's context menu.
inline constexpr zwin::UINT kShowImageCommand = 42810;
inline constexpr zwin::UINT kShowEdgesCommand = 42811;
inline constexpr zwin::UINT kShowDontCaresCommand = 42812;
inline constexpr zwin::UINT kShowFlatRegionsCommand = 42813;
inline constexpr zwin::UINT kAutoZoomCommand = 42826;
inline constexpr zwin::UINT kModelPropertiesCommand = 42803;

// The view options: what the model views draw, and whether they zoom to fit.
inline constexpr std::uint64_t kViewImage = 1;
inline constexpr std::uint64_t kViewEdges = 2;
inline constexpr std::uint64_t kViewDontCares = 4;
inline constexpr std::uint64_t kViewFlatRegions = 8;
inline constexpr std::uint64_t kViewAutoZoom = 32;

// The document's page index that remembers the pane's tab.
inline constexpr int kModelPageIndex = 1;

// Registers the pane's, the utilities pane's and the model pages' templates and the context menu
// in the editor's resource module (once).
void RegisterModelListTemplates();

struct CModelPageEntry {
  CSettingsPageBase* page = nullptr;  // null while the tab's page does not exist
  const zwin::CRuntimeClass* pageClass = nullptr;
  std::int32_t templateId = 0;
  zwin::CString title;
};

class CModelControl : public CSettingsPageBase {
  DECLARE_DYNCREATE(CModelControl)

 public:
  CModelControl();

  void OnInitialUpdate() override;
  void DoDataExchange(zwin::CDataExchange* dx) override;
  zwin::LRESULT WindowProc(zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) override;

  void OnValueApplied() override;
  void OnValueEdited() override;
  void Refresh(bool flag) override;
  void UpdateControls(bool flag) override;
  // The current page's model view drawn again (after the view options or its model changed).
  void RefreshModelPages();

  std::uint64_t ViewOptions() const { return m_viewOptions; }
  CModelUtilities* Utilities() const { return m_utilities; }
  // The editor dialog that holds the pane (found at initial update).
  COkCancelInteractiveDialog* EditorDialog() const { return m_editorDialog; }
  const std::vector<CModelPageEntry>& Pages() const { return m_pages; }
  int CurrentTab() const;
  CSettingsPageBase* CurrentPage() const;
  zwin::CTabCtrl& Tabs() { return m_tab; }

  void OnContextMenu(zwin::CWnd* window, zwin::POINT point);

 private:
  CDoc* Document() const;
  void CreateUtilities();
  // Makes the page of tab i in the page frame's place, hidden.
  void CreatePage(int i);
  void OnTabChange(zwin::NMHDR* notification, zwin::LRESULT* result);
  // Whether the context menu may show now (steps that do not depend on the point).
  bool MenuAllowed() const;
  void OnShowImage();
  void OnShowEdges();
  void OnShowDontCares();
  void OnShowFlatRegions();
  void OnAutoZoom();
  void OnProperties();

  CModelUtilities* m_utilities = nullptr;
  zwin::CStatic m_utilitiesFrame;
  zwin::CTabCtrl m_tab;
  zwin::CStatic m_pageFrame;
  [[maybe_unused]] std::uint64_t m_reserved = 0;
  std::uint64_t m_viewOptions = kViewImage;
  std::vector<CModelPageEntry> m_pages;
  COkCancelInteractiveDialog* m_editorDialog = nullptr;
  std::uint8_t m_initialised = 0;
  DECLARE_MESSAGE_MAP()
};
