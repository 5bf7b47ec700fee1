// The "Advanced 2" page of circle and ellipse contexts: the maximum coverage and the minimum fit
// score of the selected model (or of every model at once), beside a view of the model with its
// zoom, scroll bars and a cursor read-out in model units.
#pragma once
#include <cstdint>

#include "editor/controls/settings_combo.h"
#include "editor/core/settings_page_base.h"
#include "editor/models/model_pages.h"
#include "editor/models/model_view.h"
#include "platform/mfc/controls.h"

class CDoc;

inline constexpr std::uint32_t kShapeAdvanced2PageTemplate = 2065;

// Registers template 2065 in the editor's resource module (once).
void RegisterShapeAdvanced2Template();

// The cursor read-out of a shape model page: the origin without a model to show, two decimals when
// the view enlarges or the model is synthetic, else whole units; false when the point lies outside
// the view (the read-out keeps its text).
bool ShapeReadOutText(CModelView& view, zwin::POINT point, char* text, std::size_t size);

class CShapeModelControlAdvanced2 : public CSettingsPageBase, public IModelViewPage {
  DECLARE_DYNCREATE(CShapeModelControlAdvanced2)

 public:
  static constexpr int kComboCount = 2;
  static constexpr int kComboIds[kComboCount] = {1296, 1297};

  CShapeModelControlAdvanced2();
  ~CShapeModelControlAdvanced2() override;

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
  void OnZoomIn();
  void OnZoomOut();
  void OnHScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar);
  void OnVScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar);
  void OnMouseMove(zwin::UINT flags, zwin::POINT point);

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
