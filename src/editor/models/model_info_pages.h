// The two read-only pages about the selected model of the synthetic-model pages: the allocation
// page (offset, size and reference point, and for an automatically defined model its maximum
// displacement) and the model-box page (the model box's size and offset beside a labelled sketch
// of the shape drawn from the model's own values). Both are created by run-time class name inside
// the synthetic configuration page or its tab container; they write nothing to the context.
#pragma once
#include <cstdint>

#include "editor/core/settings_page_base.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/controls.h"
#include "zorkel/zorkel.h"

inline constexpr std::uint32_t kAllocInfoTemplate = 2013;
inline constexpr std::uint32_t kMoreModelInfoTemplate = 2015;

// The value texts of both pages (the model-box page has the first four).
inline constexpr int kInfoOffsetXId = 1117;
inline constexpr int kInfoOffsetYId = 1118;
inline constexpr int kInfoSizeXId = 1119;
inline constexpr int kInfoSizeYId = 1120;
inline constexpr int kInfoReferenceXId = 1121;
inline constexpr int kInfoReferenceYId = 1122;
// The automatic model's rows: value texts and their labels.
inline constexpr int kInfoDisplacementXId = 1123;
inline constexpr int kInfoDisplacementYId = 1124;
inline constexpr int kInfoDisplacementXLabelId = 1224;
inline constexpr int kInfoDisplacementYLabelId = 1225;
// The allocation page's group box, and the model-box page's hidden sketch frame.
inline constexpr int kAllocationGroupId = 1136;
inline constexpr int kModelBoxFrameId = 1132;

// Registers templates 2013 and 2015 in the editor's resource module (once; the pages' constructors
// do it too).
void RegisterModelInfoTemplates();

class CModelPropertiesAllocInfo : public CSettingsPageBase {
  DECLARE_DYNCREATE(CModelPropertiesAllocInfo)

 public:
  CModelPropertiesAllocInfo();
  ~CModelPropertiesAllocInfo() override;

  // The form view's initial update, then Refresh(false).
  void OnInitialUpdate() override;
  void DoDataExchange(zwin::CDataExchange*) override {}
  void OnValueApplied() override;
  void OnValueEdited() override;
  void Refresh(bool flag) override;
  // Fills the page from the selected model (the flag is not used).
  void UpdateControls(bool flag) override;

 private:
  // Lets the group box end 10 pixels below the text, without moving it.
  void EndGroupBelow(int textId);
  void ShowDisplacementRows(bool show);
};

class CModelPropertiesMoreModelInfo : public CSettingsPageBase {
  DECLARE_DYNCREATE(CModelPropertiesMoreModelInfo)

 public:
  CModelPropertiesMoreModelInfo();
  ~CModelPropertiesMoreModelInfo() override;

  void DoDataExchange(zwin::CDataExchange* dx) override;
  void OnValueApplied() override;
  void OnValueEdited() override;
  // Nothing to reread: the page shows what UpdateControls filled and its paint draws.
  void Refresh(bool) override {}
  // Clears the sketch's area, fills the four texts from the model box and redraws the page (the
  // flag is not used).
  void UpdateControls(bool flag) override;
  // The standard painting, then the sketch of the selected model.
  void OnPaint();
  // The rectangle of the hidden frame in the page's client coordinates.
  zwin::RECT FrameRect() const;

 private:
  void DrawSketch();
  // The context of the owning pane and the selected model, when the context holds models and the
  // selection names one model.
  bool SelectedModel(ZorId* context, ZorInt64* index) const;

  zwin::CStatic m_frame;
  DECLARE_MESSAGE_MAP()
};
