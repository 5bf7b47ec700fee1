// The main view of the "Models Context" windows: the operations pane, the context control sheet
// and the model pane side by side, the change notifications passed between them, and the answers
// to the background find's messages (the overlay cleared before a find, the result drawn and the
// results list filled after it).
#pragma once
#include <cstdint>

#include "editor/core/settings_page_base.h"
#include "editor/core/window_kinds.h"
#include "platform/mfc/controls.h"

class CContextControl;
class CModelControl;
class COperations;
struct CImageEntry;

// The frames of the layout's template that the panes take: operations, context sheet, models.
inline constexpr int kOperationsFrameId = 1200;
inline constexpr int kContextFrameId = 1201;
inline constexpr int kModelFrameId = 1202;
// Passed on to the model pane like the image tab's image-changed message.
inline constexpr zwin::UINT kImageChangedMessage = 0x8004;
inline constexpr zwin::UINT kModelPaneMessage = 0x8006;

// Registers the templates of the layout, its panes and the context pages (once).
void RegisterLayoutTemplates();

class CLayoutManager : public CSettingsPageBase {
  DECLARE_DYNCREATE(CLayoutManager)

 public:
  CLayoutManager();

  void OnInitialUpdate() override;
  void DoDataExchange(zwin::CDataExchange* dx) override;
  zwin::LRESULT WindowProc(zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) override;

  void OnValueApplied() override;
  void OnValueEdited() override;
  void Refresh(bool flag) override;
  void UpdateControls(bool flag) override;

  COperations* OperationsPane() const { return m_operations; }
  CModelControl* ModelPane() const { return m_modelPane; }
  CContextControl* ContextPane() const { return m_contextPane; }

 protected:
  // The classes the panes are made from (operations, model pane, context sheet).
  const zwin::CRuntimeClass* m_paneClasses[3];

 private:
  // Makes a pane of the class over the frame, with the template id as its control id.
  zwin::CWnd* CreatePane(const zwin::CRuntimeClass* paneClass, zwin::CStatic& frame);
  void OnFindDone(CImageEntry& entry);

  COperations* m_operations = nullptr;
  CModelControl* m_modelPane = nullptr;
  CContextControl* m_contextPane = nullptr;
  std::uint8_t m_withOperations = 1;
  zwin::CStatic m_operationsFrame;
  zwin::CStatic m_modelFrame;
  zwin::CStatic m_contextFrame;
  std::uint8_t m_initialised = 0;
};
