/*
 * Fills a form view with child panes laid over placeholder controls, then keeps the panes in step.
 * The first initial update creates them; after that a value applied in one pane comes back here
 * and refreshes all that exist, while an edit only updates their controls. The find's messages
 * arrive through WindowProc: the overlay is cleared at the start, and at the end the result is
 * stored in the document, drawn and added to the results list. Each pane pointer may be null, so
 * every use tests it.
 */
#include "editor/core/layout_manager.h"

#include "editor/context/context_pages.h"
#include "editor/core/display_buffer.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/core/interactive_dialog.h"
#include "editor/core/operations.h"
#include "editor/core/result_columns.h"
#include "editor/models/model_control.h"
#include "editor/results/result_control.h"

IMPLEMENT_DYNCREATE(CLayoutManager, CSettingsPageBase)

namespace {

// The overlay options of a find from the editor: the occurrences only.
constexpr std::uint8_t kFindOverlayOptions[7] = {0, 0, 0, 0, 0, 1, 0};

zwin::SIZE SizeOf(const zwin::RECT& r) { return zwin::SIZE{r.right - r.left, r.bottom - r.top}; }

}  // namespace

CLayoutManager::CLayoutManager()
    : CSettingsPageBase(kLayoutTemplate),
      m_paneClasses{RUNTIME_CLASS(COperations), RUNTIME_CLASS(CModelControl), RUNTIME_CLASS(CContextControl)} {}

void CLayoutManager::DoDataExchange(zwin::CDataExchange* dx) {
  zwin::DDX_Control(dx, kOperationsFrameId, m_operationsFrame);
  zwin::DDX_Control(dx, kModelFrameId, m_modelFrame);
  zwin::DDX_Control(dx, kContextFrameId, m_contextFrame);
}

// The frame control only supplies the rectangle: its screen position is converted to this view's
// client coordinates, and the pane is created there as a visible child sharing this view's
// document. Answers null when the class is null, does not make a form view, or the window cannot
// be created.
zwin::CWnd* CLayoutManager::CreatePane(const zwin::CRuntimeClass* paneClass, zwin::CStatic& frame) {
  auto* pane = paneClass ? dynamic_cast<zwin::CFormView*>(paneClass->CreateObject()) : nullptr;
  if (!pane) return nullptr;
  zwin::RECT r{};
  frame.GetWindowRect(&r);
  ScreenToClient(&r);
  zwin::CCreateContext context;
  context.m_pNewViewClass = const_cast<zwin::CRuntimeClass*>(paneClass);
  context.m_pCurrentDoc = GetDocument();
  context.m_pCurrentFrame = dynamic_cast<zwin::CFrameWnd*>(GetParent());
  if (!pane->Create(nullptr, nullptr, zwin::WS_CHILD | zwin::WS_VISIBLE, r, this, pane->GetTemplateId(), &context)) {
    if (!pane->m_hWnd) delete pane;
    return nullptr;
  }
  // Scales the pane to the frame's size instead of giving it scroll bars.
  pane->SetScaleToFitSize(SizeOf(r));
  return pane;
}

void CLayoutManager::OnInitialUpdate() {
  // The frame's initial update reaches every view of the tree; the panes are made once.
  if (m_initialised) return;
  // Set before any pane exists, so an initial update that arrives during their creation returns at
  // once.
  m_initialised = 1;
  zwin::CFormView::OnInitialUpdate();
  // The exchange binds the three frame controls, whose rectangles CreatePane reads, so it has to
  // come before the panes.
  UpdateData(zwin::FALSE);
  // Without operations neither the operations nor the model pane is made, and both pointers stay
  // null.
  if (m_withOperations) {
    m_operations = dynamic_cast<COperations*>(CreatePane(m_paneClasses[0], m_operationsFrame));
    m_modelPane = dynamic_cast<CModelControl*>(CreatePane(m_paneClasses[1], m_modelFrame));
  }
  m_contextPane = dynamic_cast<CContextControl*>(CreatePane(m_paneClasses[2], m_contextFrame));
  CEditorState* state = GetInteractiveApp();
  auto* document = dynamic_cast<CDoc*>(GetDocument());
  if (state && document) {
    state->systemId = document->systemId;
    if (state->resultsList && document->resultColumns)
      UpdateResultColumnsLayout(*document->resultColumns, *state->resultsList, true);
  }
}

// The pane that reported the change is refreshed too; its buttons rely on this to show the new
// state.
void CLayoutManager::OnValueApplied() {
  if (m_modelPane) m_modelPane->Refresh(true);
  if (m_operations) m_operations->Refresh(true);
  if (m_contextPane) m_contextPane->Refresh(true);
}

void CLayoutManager::OnValueEdited() { UpdateControls(true); }

void CLayoutManager::Refresh(bool) {
  if (m_modelPane) m_modelPane->Refresh(true);
}

void CLayoutManager::UpdateControls(bool flag) {
  if (m_operations) m_operations->UpdateControls(flag);
  if (m_modelPane) m_modelPane->UpdateControls(flag);
  if (m_contextPane) m_contextPane->UpdateControls(flag);
}

// Copies the entry into the document, so later drawing does not depend on the caller's object. A
// result id of 0 skips the overlay but still fills a row, with the document's find time.
void CLayoutManager::OnFindDone(CImageEntry& entry) {
  auto* document = dynamic_cast<CDoc*>(GetDocument());
  if (!document) return;
  document->findImage = entry;
  for (int i = 0; i < 7; ++i) document->overlayOptions[i] = kFindOverlayOptions[i];
  const ZorId* cell = document->result.Cell();
  const ZorId result = cell ? *cell : 0;
  CEditorState* state = GetInteractiveApp();
  if (result != 0) DrawResultOverlay(document->overlayOptions, result, entry);
  if (state && state->resultsList && document->resultColumns)
    FillResultRow(*document->resultColumns, *state->resultsList, result, document, document->findTime, entry.name,
                  nullptr, kNoResultIndex, nullptr, nullptr);
}

zwin::LRESULT CLayoutManager::WindowProc(zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
  switch (message) {
    // Both ends of an operation need the same update, since the panes read the running flag from
    // the editor state themselves.
    case kOperationStartedMessage:
    case kOperationEndedMessage:
      UpdateControls(true);
      break;
    case kFindStartingMessage:
      if (const CEditorState* state = GetInteractiveApp(); state && state->imageDisplay)
        ResetOverlay(*state->imageDisplay);
      break;
    case kFindDoneMessage:
      if (wParam) OnFindDone(*reinterpret_cast<CImageEntry*>(wParam));
      break;
    case kImageChangedMessage:
    case kModelPaneMessage:
      // Calls the pane's procedure directly, and only once its window exists.
      if (m_modelPane && m_modelPane->m_hWnd) m_modelPane->WindowProc(message, wParam, lParam);
      break;
    default:
      break;
  }
  // Every case breaks to here, so the base class also sees the messages handled above.
  return CSettingsPageBase::WindowProc(message, wParam, lParam);
}
