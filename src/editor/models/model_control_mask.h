// The "Masking" page of a model: the selected model in a view where the user paints its
// don't-care regions, flat regions or weight regions with a square brush, with one button per kind
// to clear and undo, a fill of the whole weight mask, the brush size and weight value as trackbars
// and edits, and a cursor read-out. Every finished stroke and every command is sent to the model
// at once. The page sits in the model list pane or is the main view of the "Model Masking" window.
#pragma once
#include <cstdint>
#include <memory>

#include "editor/controls/colour_picker.h"
#include "editor/core/settings_page_base.h"
#include "editor/models/model_view.h"
#include "editor/models/model_view_renderer.h"
#include "platform/mfc/controls.h"

class CDoc;

inline constexpr std::uint32_t kModelMaskTemplate = 2005;

// Controls of the page beside those of the view.
inline constexpr int kShowEdgesId = 1114;
inline constexpr int kShowImageId = 1115;
inline constexpr int kBrushTrackbarId = 1036;
inline constexpr int kBrushEditId = 1037;
inline constexpr int kWeightTrackbarId = 1039;
inline constexpr int kWeightEditId = 1040;
inline constexpr int kFillWeightId = 1073;
inline constexpr int kDontCarePickerId = 1003;
inline constexpr int kFlatRegionPickerId = 1004;

// The three mask kinds in their fixed order.
enum class CMaskKind { kDontCare = 0, kFlatRegion = 1, kWeight = 2 };
inline constexpr int kMaskKindCount = 3;

// Control ids of one kind's group.
struct CMaskKindControls {
  int caption, edit, undo, clear;
};
inline constexpr CMaskKindControls kMaskKindControls[kMaskKindCount] = {
    {1194, 1028, 1070, 1069},
    {1195, 1029, 1072, 1071},
    {1196, 1030, 1009, 1008},
};

// The brush range and the weight range.
inline constexpr int kBrushMinimum = 1, kBrushMaximum = 50;
inline constexpr int kWeightMinimum = -127, kWeightMaximum = 127;
// The brush cursor's side on screen is limited to this many pixels.
inline constexpr int kBrushCursorMaximum = 225;

// Registers template 2005 in the editor's resource module (once).
void RegisterModelMaskTemplate();

class CModelControlMask : public CSettingsPageBase {
  DECLARE_DYNCREATE(CModelControlMask)

 public:
  CModelControlMask();
  ~CModelControlMask() override;

  void OnInitialUpdate() override;
  void DoDataExchange(zwin::CDataExchange* dx) override;
  void OnValueApplied() override;
  void OnValueEdited() override;
  void Refresh(bool flag) override;
  void UpdateControls(bool flag) override;
  void RedrawModelView();
  // Builds the view of the selected model and a renderer for each kind it holds.
  void PaintModelView();
  void UpdateMaskAvailability();
  void WriteCodeText();
  zwin::LRESULT WindowProc(zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) override;

  CModelView& View() { return m_view; }
  CModelViewRenderer* Renderer(CMaskKind kind) const { return m_renderers[static_cast<int>(kind)].get(); }
  CModelViewRenderer* CurrentRenderer() const { return m_current; }
  ZorInt64 Availability(CMaskKind kind) const { return m_availability[static_cast<int>(kind)]; }
  std::uint32_t PaintColour(CMaskKind kind) const { return m_paintColours[kind == CMaskKind::kDontCare ? 0 : 1]; }
  bool Busy() const { return m_busy != 0; }
  bool Stroking() const { return m_leftStroke != 0 || m_rightStroke != 0; }
  // The side of the brush cursor that the last pointer move made (0 before any).
  int LastCursorSide() const { return m_lastCursorSide; }

 private:
  CDoc* Document() const;
  ZorId Context() const;
  ZorInt64 Selected() const;
  bool OperationRunning() const;
  bool SelectedIsSynthetic() const;
  bool EmptyAutoModel() const;
  bool PaintingAllowed(bool testOperation) const;
  bool HostedInPane() const;
  void SetGroup(CMaskKind kind, bool on);
  void DisableAll(bool scrollBars);
  void EnableWindowById(int id, bool enable);
  void SetCheck(int id, bool checked);
  bool Checked(int id) const;
  void SetText(int id, const char* narrow);
  void BuildRenderers();
  void ReleaseRenderers();
  void EndStroke();
  int BrushFromText() const;
  int WeightFromText() const;
  void SetBrushSizeEverywhere(int size);

  void OnEdit(CMaskKind kind);
  void OnEditDontCare() { OnEdit(CMaskKind::kDontCare); }
  void OnEditFlatRegion() { OnEdit(CMaskKind::kFlatRegion); }
  void OnEditWeight() { OnEdit(CMaskKind::kWeight); }
  void OnShowImage();
  void OnShowEdges();
  void OnClear(CMaskKind kind);
  void OnClearDontCare() { OnClear(CMaskKind::kDontCare); }
  void OnClearFlatRegion() { OnClear(CMaskKind::kFlatRegion); }
  void OnClearWeight() { OnClear(CMaskKind::kWeight); }
  void OnUndo(CMaskKind kind);
  void OnUndoDontCare() { OnUndo(CMaskKind::kDontCare); }
  void OnUndoFlatRegion() { OnUndo(CMaskKind::kFlatRegion); }
  void OnUndoWeight() { OnUndo(CMaskKind::kWeight); }
  void OnFill();
  void OnZoomIn();
  void OnZoomOut();
  void OnHScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar);
  void OnVScroll(zwin::UINT code, zwin::UINT position, zwin::CWnd* bar);
  void OnBrushReleased(zwin::NMHDR* notification, zwin::LRESULT* result);
  void OnBrushTextChange();
  void OnWeightTextChange();
  void OnWeightKillFocus();
  void OnButtonDown(bool left, zwin::POINT point);
  void OnButtonUp(bool left);
  void OnLButtonDown(zwin::UINT flags, zwin::POINT point);
  void OnRButtonDown(zwin::UINT flags, zwin::POINT point);
  void OnLButtonUp(zwin::UINT flags, zwin::POINT point);
  void OnRButtonUp(zwin::UINT flags, zwin::POINT point);
  void OnMouseMove(zwin::UINT flags, zwin::POINT point);
  void OnCaptureChanged(zwin::CWnd* window);
  void OnDestroy();

  CModelView m_view;
  std::unique_ptr<CModelViewRenderer> m_renderers[kMaskKindCount];
  CModelViewRenderer* m_current = nullptr;
  ZorInt64 m_availability[kMaskKindCount] = {0, 0, 0};
  ZorId m_maskBuffers[kMaskKindCount] = {0, 0, 0};
  ZorId m_graphicContext = 0;
  ZorId m_overlay = 0;
  ZorInt64 m_colourTable[kViewColourCount] = {};
  std::uint32_t m_paintColours[2] = {0x4000FF00u, 0x40FF0000u};
  ZorInt64 m_modelCount = 0;
  std::uint8_t m_leftStroke = 0, m_rightStroke = 0;
  std::uint8_t m_busy = 0;
  std::uint8_t m_intensity = 0;       // the intensity the read-out showed last
  std::uint8_t m_rewritingText = 0;   // a handler is rewriting 1037 or 1040
  std::uint8_t m_initialised = 0;
  std::unique_ptr<std::uint8_t[]> m_cursorPlanes;
  int m_lastCursorSide = 0;
  int m_showEdges = 0;
  int m_showImage = 1;
  zwin::CString m_brushText;
  zwin::CString m_weightText;

  zwin::CSliderCtrl m_brush;
  zwin::CSliderCtrl m_weight;
  CColourPicker m_pickers[2];
  zwin::CScrollBar m_vbar;
  zwin::CScrollBar m_hbar;
  zwin::CButton m_zoomIn;
  zwin::CButton m_zoomOut;
  zwin::CStatic m_frame;
  DECLARE_MESSAGE_MAP()
};
