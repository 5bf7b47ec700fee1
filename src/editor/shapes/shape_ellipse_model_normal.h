// The "Model Controls" page of ellipse contexts: the search settings of the selected model (or of
// every model at once) in fourteen combos, among them the number and the aspect ratio, whose
// bounds come from the model, beside a view of the model in model units.
#pragma once
#include <cstdint>

#include "editor/controls/settings_combo.h"
#include "editor/core/settings_page_base.h"
#include "editor/models/model_pages.h"
#include "editor/models/model_view.h"
#include "platform/mfc/controls.h"

class CDoc;

inline constexpr std::uint32_t kShapeEllipseNormalTemplate = 2060;
inline constexpr int kShapeNumberId = 1012;
inline constexpr int kShapeAspectRatioId = 1291;

// Registers template 2060 in the editor's resource module (once).
void RegisterShapeEllipseNormalTemplate();

// The least aspect ratio a user may type for the selected model, which is also the typed value's
// default: the model's height over its width when one model with a positive width is selected,
// else 0 (with 1 as the default).
void ShapeAspectRatioBounds(const CDoc& document, double* minimum, double* defaultValue);

class CShapeEllipseModelControlNormal : public CSettingsPageBase, public IModelViewPage {
  DECLARE_DYNCREATE(CShapeEllipseModelControlNormal)

 public:
  static constexpr int kComboCount = 12;
  // The combos bound to a model setting, in the order of their settings table.
  static const int kComboIds[kComboCount];

  CShapeEllipseModelControlNormal();
  ~CShapeEllipseModelControlNormal() override;

  void OnInitialUpdate() override;
  void DoDataExchange(zwin::CDataExchange* dx) override;
  void OnValueApplied() override;
  void OnValueEdited() override;
  void Refresh(bool flag) override;
  void UpdateControls(bool flag) override;
  void RedrawModelView() override;
  zwin::LRESULT WindowProc(zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) override;

  CKelGuiComboBox& Combo(int id);
  CModelView& View() { return m_view; }

 private:
  CDoc* Document() const;
  void FillLists();
  void OnNumberSelection();
  void OnNumberTyping();
  void OnNumberKillFocus();
  void OnRatioSelection();
  void OnRatioTyping();
  void OnRatioKillFocus();
  void OnZoomIn();
  void OnZoomOut();
  void OnHScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar);
  void OnVScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar);
  void OnMouseMove(zwin::UINT flags, zwin::POINT point);

  zwin::CComboBox m_number;
  zwin::CComboBox m_ratio;
  CComboValueTable m_numberTable;
  CComboValueTable m_ratioTable;
  CComboValueTable m_tables[kComboCount];
  CKelGuiComboBox m_combos[kComboCount];
  zwin::CStatic m_readOut;
  zwin::CScrollBar m_vbar;
  zwin::CScrollBar m_hbar;
  zwin::CButton m_zoomIn;
  zwin::CButton m_zoomOut;
  zwin::CStatic m_frame;
  CModelView m_view;
  ZorInt64 m_modelCount = 0;
  std::uint8_t m_initialised = 0;
  DECLARE_MESSAGE_MAP()
};
