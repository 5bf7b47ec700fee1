// The "Advanced" page of ellipse contexts: the reference point and angle, the fit error
// weighting, the position with its deltas, the minimum separations, the separation factor of
// ellipses and the sagitta tolerance, each written to the context as the user chooses or types
// it, with a view of the model in which the reference point and angle are placed with the mouse.
#pragma once
#include <cstdint>

#include "editor/controls/settings_combo.h"
#include "editor/core/settings_page_base.h"
#include "editor/models/model_control_advanced.h"
#include "editor/models/model_pages.h"
#include "editor/models/model_view.h"
#include "editor/models/reference_placement.h"
#include "foundation/host_id_holder.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/controls.h"
#include "zorkel/zorkel.h"

class CDoc;

inline constexpr std::uint32_t kShapeEllipseAdvancedTemplate = 2061;

// Registers the page's dialog template in the editor's resource module (once).
void RegisterShapeEllipseAdvancedTemplate();

class CShapeEllipseModelControlAdvanced : public CSettingsPageBase, public CPlacementHost, public IModelViewPage {
  DECLARE_DYNCREATE(CShapeEllipseModelControlAdvanced)

 public:
  // Control ids of the template.
  enum : int {
    kReferenceX = 1025,
    kReferenceY = 1026,
    kReferenceAngle = 1027,
    kFitError = 1013,
    kPositionX = 1005,
    kPositionY = 1006,
    kDeltaNegX = 1014,
    kDeltaNegY = 1015,
    kDeltaPosX = 1016,
    kDeltaPosY = 1017,
    kSeparationX = 1019,
    kSeparationY = 1020,
    kSeparationAngle = 1021,
    kSeparationScale = 1022,
    kSeparationFactor = 1295,
    kSagitta = 1289,
    kVScroll = 1130,
    kHScroll = 1128,
    kZoomIn = 1034,
    kZoomOut = 1035,
    kViewFrame = 1018,
    kZoomText = 1131,
    kReadOut = 1080,
    kReferenceGroup = 1218,
  };
  static constexpr int kComboCount = 16;
  // The combos in the order of their value tables.
  static constexpr int kTableOrder[kComboCount] = {1025, 1026, 1027, 1013, 1005, 1006, 1014, 1015,
                                                   1016, 1017, 1019, 1020, 1021, 1022, 1295, 1289};

  CShapeEllipseModelControlAdvanced();
  ~CShapeEllipseModelControlAdvanced() override;

  void OnInitialUpdate() override;
  void DoDataExchange(zwin::CDataExchange* dx) override;
  zwin::BOOL PreTranslateMessage(zwin::MSG* msg) override;
  void OnValueApplied() override;
  void OnValueEdited() override;
  void Refresh(bool flag) override;
  void UpdateControls(bool flag) override;

  void FillSettings();
  void WriteCodeText();
  void RefreshReferenceDefaults();
  void RedrawModelView() override;
  void PaintModelView();
  void ClearViewFrame();

  double GetZoomFactor() const { return m_view.GetZoomFactor(); }
  CModelView& View() { return m_view; }

  CReferencePlacement& Placement() { return m_placement; }
  zwin::CComboBox& Combo(int id);
  CComboValueTable& Table(int id);
  CKelGuiComboBox* BoundCombo(int id);
  CFitErrorCombo& FitErrorCombo() { return m_fitError; }
  ZorId ProbeBuffer() const { return static_cast<ZorId>(m_probe.GetId()); }

  // CPlacementHost.
  CDoc* PlacementDocument() const override;
  zwin::CWnd& PlacementPage() override { return *this; }
  zwin::HWND ViewFrame() const override { return m_frame.m_hWnd; }
  zwin::HWND ViewWindow() const override { return m_view.ViewWindow() ? m_view.ViewWindow()->m_hWnd : nullptr; }
  zwin::POINT ViewScroll() const override;
  bool ViewToModel(zwin::POINT point, zwin::POINT* rounded, double* x, double* y) const override {
    return m_view.ClientToModel(point, rounded, x, y);
  }
  double ZoomFactor() const override { return GetZoomFactor(); }
  double PixelScale() const override;
  ZorId CalibrationProbe() const override { return ProbeBuffer(); }
  ZorInt64 ModelCount() const override { return m_modelCount; }
  void ShowPlacedPoint(const zwin::CString& x, const zwin::CString& y) override;
  void ShowPlacedAngle(const zwin::CString& angle) override;
  void ShowCursorReadOut(const zwin::CString& text) override;
  void RefreshCalibrationProbe() override;
  void PlacementEnded(CPlacementState ended) override;

  // Handlers.
  void OnMouseMove(zwin::UINT flags, zwin::POINT point);
  void OnLButtonDown(zwin::UINT flags, zwin::POINT point);
  void OnZoomIn();
  void OnZoomOut();
  void OnHScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar);
  void OnVScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar);
  void OnDestroy();
  void OnCancelMode();
  void OnCaptureChanged(zwin::CWnd* window);
  void OnPlainSelection(zwin::UINT id);
  void OnPlainEdit(zwin::UINT id);
  void OnPlainKillFocus(zwin::UINT id);

 private:
  CDoc* Document() const;
  bool IsModelShownNow();
  void FillReferenceCombo(int id, ZorInt64 type);
  void FillPlainCombo(int id, const struct CShapeAdvancedEntry* entries, int count);
  void OnReferenceSelection(int id, ZorInt64 type);
  void RefreshPlain(int id);

  ZorInt64 m_modelCount = 0;
  zwin::CComboBox m_plain[12];
  CFitErrorCombo m_fitError;
  CKelGuiComboBox m_positionX;
  CKelGuiComboBox m_positionY;
  CKelGuiComboBox m_sagitta;
  CComboValueTable m_tables[kComboCount];
  CReferencePlacement m_placement;
  CHostBufferHolder m_probe;
  zwin::CScrollBar m_vScroll;
  zwin::CScrollBar m_hScroll;
  zwin::CButton m_zoomIn;
  zwin::CButton m_zoomOut;
  zwin::CStatic m_frame;
  CModelView m_view;
  std::uint8_t m_initialised = 0;
  DECLARE_MESSAGE_MAP()
};
