/*
 * Opens the editor's modal windows for contexts, models and results. InteractiveWindowMayOpen is
 * the gate: it checks the object, then the host's permission, then the display. The model windows
 * go through Launch, which packs the identifiers and options into a launch record, builds a
 * session from it and runs the window. The results window fills its frame with rows before showing
 * it. The plain Open functions check nothing themselves, so the gate has to be passed first.
 */
#include "api/editor_launchers.h"

#include "api/alloc_reports.h"
#include "api/call_entry.h"
#include "api/control_workers.h"

#include "editor/core/interactive_dialog.h"
#include "editor/core/window_kinds.h"
#include "editor/core/window_scope.h"
#include "editor/results/results_frame.h"
#include "editor/results/results_session.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/presenter.h"
#include "zor/errors.h"
#include "zor/settings.h"

namespace {

constexpr ZorInt64 kOwnerSystemInquiry = 1101;
constexpr ZorInt64 kWindowsItem = 2;

template <class Session>
void Launch(ZorId context, ZorInt64 modelIndex, bool inquire, bool modelWindow, bool contextWindow,
            const CEditorWindowKind& kind) {
  // This has to precede the window work: it makes this module's MFC state current until the
  // function returns, so that window resources are looked up here and not in the host application.
  AFX_MANAGE_STATE(zwin::AfxGetStaticModuleState());
  CEditorLaunchRecord record;
  record.contextId = context;
  record.modelIndex = modelIndex;
  record.ownerSystemId = static_cast<ZorId>(ZkelInquire(context, Z_CONTEXT, kOwnerSystemInquiry, nullptr));
  record.inquireOnly = inquire ? 1 : 0;
  record.modelWindow = modelWindow ? 1 : 0;
  record.contextWindow = contextWindow ? 1 : 0;
  Session session(kEditorModuleName, record);
  RunModelWindow(session, kind);
}

}  // namespace

bool EditorWindowsAllowed() { return zor::InquireDisplayGuard(kWindowsItem) == 0; }

bool InteractiveDialogsReachAUser() {
  if (zwin::WindowsReachAUser()) return true;
  ReportOperationError(0, u"Interactive dialogs need a display. Without one, switch them off with the host "
                          u"setting \"UseInteractiveDialogs\" (0).");
  return false;
}

bool InteractiveWindowMayOpen(ZorId object, ZorInt64 typeMask, long reportsBefore) {
  const CObjectRef ref = LookUpObject(object);
  // Every type bit must lie inside the mask: with a mask of 0x6 a type of 0x2 passes, while 0x8 or
  // 0xA is refused.
  if (ref.kind == CObjectKind::kOther || (ref.type & ~typeMask) != 0) {
    if (zor::ErrorCount() == reportsBefore) ReportInvalidObjectType(0);
    return false;
  }
  // The host is asked first, so a window it refuses does not also cause the report about a missing
  // display.
  return EditorWindowsAllowed() && InteractiveDialogsReachAUser();
}

void OpenModelsContextWindow(ZorId context, bool inquire) {
  Launch<CModelsContextSession>(context, 0, inquire, true, true, ModelWindowKind(true, inquire));
}

void OpenModelsControlWindow(ZorId context, ZorInt64 modelIndex, bool inquire) {
  Launch<CModelsControlSession>(context, modelIndex, inquire, true, false, ModelWindowKind(false, inquire));
}

void OpenModelMaskingWindow(ZorId context, ZorInt64 modelIndex) {
  Launch<CModelMaskingSession>(context, modelIndex, false, false, false, kModelMaskingWindow);
}

namespace {

void RunResultsWindow(CResultsSession& session, ZorId result, const ZorInt64 indexRecord[2], const char16_t* label) {
  CResultsFrame window(nullptr, true);
  window.List().m_insertionMode = CResultControl::kFlushAllowed;  // rows wait for the window
  // The rows go in before DoModal, which returns only once the window is closed.
  session.FillResults(result, window, indexRecord, nullptr);
  window.SetTitle(label);
  window.DoModal();
}

}  // namespace

void OpenResultsWindow(ZorId /*system*/, ZorId result, ZorInt64 index) {
  AFX_MANAGE_STATE(zwin::AfxGetStaticModuleState());
  CResultsSession session(kEditorModuleName);
  const ZorInt64 indexRecord[2] = {index, 0};
  RunResultsWindow(session, result, indexRecord, u"Kelvor Results");
}

void OpenResultsWindowIfAllowed(ZorId result, ZorInt64 index, long reportsBefore) {
  if (InteractiveWindowMayOpen(result, kMaskAnyResult, reportsBefore)) OpenResultsWindow(0x7F000003, result, index);
}
