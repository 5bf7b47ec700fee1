// The "Configuration" page of the model list pane: the selected model in a model view with its
// own zoom, scroll bars and a cursor read-out in the model's world units, the model's user label,
// and below the label one child page: the synthetic-model tabs while a synthetic model is
// selected, else the model information page (also while no model or every model is selected).
#pragma once
#include <cstdint>

#include "editor/controls/settings_combo.h"
#include "editor/core/settings_page_base.h"
#include "editor/models/model_pages.h"
#include "editor/models/model_view.h"
#include "platform/mfc/controls.h"

class CDoc;

inline constexpr int kUserLabelComboId = 1261;
inline constexpr int kChildAreaId = 1118;
// The document's page zoom that the page keeps its user zoom in.
inline constexpr int kSynthConfigZoomSlot = 3;

// Registers template 2012 in the editor's resource module (once).
void RegisterSynthConfigTemplate();

class CModelControlSynthConfig : public CSettingsPageBase, public IModelViewPage {
  DECLARE_DYNCREATE(CModelControlSynthConfig)

 public:
  // The child pages: the information page and the synthetic-model tabs.
  static constexpr int kInfoChild = 0;
  static constexpr int kSynthTabsChild = 1;
  static constexpr int kChildCount = 2;
  static constexpr std::int32_t kLabelTableSize = 3;

  struct CChildEntry {
    CSettingsPageBase* page = nullptr;  // null while the child does not exist
    const char* className;              // its run-time class, looked up when it is made
    std::uint32_t templateId;
  };

  CModelControlSynthConfig();
  ~CModelControlSynthConfig() override;

  void OnInitialUpdate() override;
  void DoDataExchange(zwin::CDataExchange* dx) override;
  void OnValueApplied() override;
  void OnValueEdited() override;
  void Refresh(bool flag) override;
  void UpdateControls(bool flag) override;
  void RedrawModelView() override;

  // Makes the child page of the kind in the child area and makes it the current one (nothing is
  // made while the kind's class is not registered). The other child stays until
  // DestroyOtherChildPages.
  void ShowChildPage(int kind);
  void DestroyOtherChildPages();

  CSettingsPageBase* ChildPage(int kind) const;
  int CurrentChild() const { return static_cast<int>(m_currentChild); }
  bool Synthetic() const { return m_synthetic != 0; }
  zwin::CComboBox& LabelCombo() { return m_label; }
  const CComboValueTable& LabelTable() const { return m_labelTable; }
  CModelView& View() { return m_view; }
  // How often the model view was drawn again since the page was made.
  std::int64_t RedrawCount() const { return m_redraws; }

 private:
  CDoc* Document() const;
  ZorId Context() const;
  ZorInt64 Selected() const;
  ZorInt64 ModelCount() const;
  // A child's settings-page operations, when the current child exists.
  CSettingsPageBase* CurrentChildPage() const;
  void FillLabelCombo();
  void ShowLabel();
  void SetZoomButtons(bool enabled);
  void OnLabelSelection();
  void OnLabelTyping();
  void OnLabelKillFocus();
  void OnZoomIn();
  void OnZoomOut();
  void OnHScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar);
  void OnVScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar);
  void OnMouseMove(zwin::UINT flags, zwin::POINT point);

  zwin::CComboBox m_label;
  CComboValueTable m_labelTable;
  zwin::CStatic m_childArea;
  CChildEntry m_children[kChildCount];
  std::int64_t m_currentChild = kInfoChild;
  std::uint8_t m_synthetic = 0;
  zwin::CEdit m_readOut;
  zwin::CScrollBar m_vbar;
  zwin::CScrollBar m_hbar;
  zwin::CButton m_zoomIn;
  zwin::CButton m_zoomOut;
  zwin::CStatic m_frame;
  CModelView m_view;
  std::int64_t m_redraws = 0;
  std::uint8_t m_initialised = 0;
  DECLARE_MESSAGE_MAP()
};
