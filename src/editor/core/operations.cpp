/*
 * Runs the find on a detached worker thread and drives the two buttons that preprocess the context
 * and start or stop the find. Starting raises the dialog's busy count, sets the running flag and
 * launches the worker, which fills the image entry, brackets the find with messages to the main
 * view, then undoes the busy state. The editor state carries the request and the running and stop
 * flags between the two threads. The worker's messages are sent, not posted, so the window's
 * thread must keep handling messages and never block waiting for the worker.
 */
#include "editor/core/operations.h"

#include <thread>

#include "editor/controls/inquiry_helpers.h"
#include "editor/core/display_buffer.h"
#include "editor/core/document.h"
#include "editor/core/editor_state.h"
#include "editor/core/interactive_dialog.h"
#include "platform/ui/zwin.h"
#include "zorkel/zorkel.h"

namespace {

constexpr ZorInt64 kUndoPreprocessing = 9;
constexpr char16_t kPreprocessText[] = u"* Preprocess *";
constexpr char16_t kUnpreprocessText[] = u"UnPreprocess";
constexpr char16_t kFindText[] = u"Find";
constexpr char16_t kStopText[] = u"Stop Find";

zwin::HWND WindowOf(void* view) {
  auto* window = static_cast<zwin::CWnd*>(view);
  return window ? window->m_hWnd : nullptr;
}

// The send returns only after the window has handled the message, so the handler may use the entry
// through the pointer, and the worker does not touch it meanwhile.
zwin::LRESULT SendEntry(zwin::HWND window, zwin::UINT message, CImageEntry* entry) {
  return zwin::SendMessageW(window, message, reinterpret_cast<zwin::WPARAM>(entry), 0);
}

// The find itself, between the two messages that bracket it; a stop pressed before it began
// leaves the document without a result.
void RunOperationFind(CEditorState& state, zwin::HWND window, CDoc& document, CImageEntry& entry) {
  // The record stays attached across both messages and is released only after the done handler has
  // returned.
  CDisplayBuffer* record = CDisplayBuffer::Attach(*state.currentImage, &entry.target, &entry.displayTarget,
                                                  state.operation.useRegion != 0);
  SendEntry(window, kFindStartingMessage, &entry);
  // Tested after the starting message, so a stop pressed while that was being handled still
  // prevents the find. The done message follows either way, and its handler then finds a time of 0
  // and a reset result.
  if (state.stopRequested.load() != 0) {
    document.findTime = 0.0;
    document.result.Reset(nullptr);
  } else {
    document.RunFind(entry);
  }
  SendEntry(window, kFindDoneMessage, &entry);
  CDisplayBuffer::Release(record, true);
}

void OperationWorker(CEditorState* state) {
  // The state lives while the busy count holds the window; what the last message needs is kept
  // here, since the window may close as soon as the count drops.
  const zwin::HWND window = WindowOf(state->operation.window);
  CDoc& document = *state->operation.document;
  COkCancelInteractiveDialog* dialog = state->dialog;
  CImageEntry& entry = state->operation.image;
  const CCurrentImage& image = *state->currentImage;
  CImageDisplay& display = *state->imageDisplay;

  // The entry takes its own copy of the display's keying value and colours before the window is
  // told that it is prepared.
  entry.name.Format(u"%s", image.name.GetString());
  entry.keyingValue = display.keyingValue;
  for (int i = 0; i < 8; ++i) entry.colours[i] = display.colours[i];
  entry.display = &display;
  entry.alternativeTarget = 0;
  entry.operationFlag = 0;
  SendEntry(window, kEntryPreparedMessage, &entry);

  RunOperationFind(*state, window, document, entry);
  SendEntry(window, kEntryDoneMessage, &entry);

  // Balances the EnableSystemMenuClose(false) made in StartBackgroundOperation.
  if (dialog) dialog->EnableSystemMenuClose(true);
  // Cleared before the ended message, because UpdateControls reads this flag in response;
  // otherwise the button would go on offering "Stop Find".
  state->operationRunning.store(0);
  zwin::SendMessageW(window, kOperationEndedMessage, 0, 0);
}

}  // namespace

IMPLEMENT_DYNCREATE(COperations, CSettingsPageBase)

BEGIN_MESSAGE_MAP(COperations, CSettingsPageBase)
  ON_BN_CLICKED(kPreprocessButtonId, OnPreprocess)
  ON_BN_CLICKED(kFindButtonId, OnFind)
END_MESSAGE_MAP()

COperations::COperations() : CSettingsPageBase(kOperationsTemplate) {}

CDoc* COperations::Document() const { return dynamic_cast<CDoc*>(GetDocument()); }

void COperations::DoDataExchange(zwin::CDataExchange* dx) {
  zwin::DDX_Control(dx, kPreprocessButtonId, m_preprocessButton);
  zwin::DDX_Control(dx, kFindButtonId, m_findButton);
}

void COperations::OnInitialUpdate() {
  // The frame's initial update reaches every view of the tree: the pane fills itself once.
  if (m_initialised) return;
  m_initialised = 1;
  UpdateData(zwin::FALSE);
  AddCodeLine(kPreprocessButtonId, u"ZkelPreprocess", u"", u"");
  AddCodeLine(kFindButtonId, u"ZkelFind", u"", u"");
  EnableToolTips(zwin::TRUE);
  UpdateControls(false);
}

void COperations::OnValueApplied() { ForwardToParentPage(*this, CPageNotification::kValueApplied); }
void COperations::OnValueEdited() { ForwardToParentPage(*this, CPageNotification::kValueEdited); }

void COperations::Refresh(bool) {
  UpdateData(zwin::FALSE);
  UpdateControls(false);
}

bool IsContextPreprocessed(ZorId context) {
  return InquireResolvingDefault(context, Z_CONTEXT, Z_PREPROCESSED, nullptr) != 0;
}

// Derives both buttons from the context and the running flag. With 2 models, nothing running and
// no preprocessing, "* Preprocess *" is enabled and "Find" is grey; once preprocessed, the first
// reads "UnPreprocess" and "Find" is enabled. With 0 models or an inquire-only document, both are
// grey unless a find runs.
void COperations::UpdateControls(bool) {
  const CDoc* document = Document();
  // Updates can arrive before the exchange has bound the buttons, so they are ignored until both
  // have windows.
  if (!document || !m_preprocessButton.m_hWnd || !m_findButton.m_hWnd) return;
  m_preprocessed = IsContextPreprocessed(document->contextId) ? 1 : 0;
  const ZorInt64 models = InquireResolvingDefault(document->contextId, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr);
  const CEditorState* state = GetInteractiveApp();
  const bool running = state && state->operationRunning.load() != 0;
  if (models >= 1 && !running && !document->inquireOnly) {
    m_findButton.SetWindowText(kFindText);
    m_preprocessButton.EnableWindow(zwin::TRUE);
    m_preprocessButton.SetWindowText(m_preprocessed ? kUnpreprocessText : kPreprocessText);
    m_findButton.EnableWindow(m_preprocessed ? zwin::TRUE : zwin::FALSE);
  } else {
    m_preprocessButton.EnableWindow(zwin::FALSE);
    m_preprocessButton.SetWindowText(kPreprocessText);
    m_findButton.EnableWindow(zwin::FALSE);
    // During a find the same button becomes the stop button, so it has to be enabled again.
    if (running) {
      m_findButton.SetWindowText(kStopText);
      m_findButton.EnableWindow(zwin::TRUE);
    }
  }
  UpdateData(zwin::FALSE);
}

void COperations::OnPreprocess() {
  const CDoc* document = Document();
  if (!document) return;
  // Asks the context afresh rather than relying on m_preprocessed, which is only as recent as the
  // last UpdateControls.
  ZkelPreprocess(document->contextId, IsContextPreprocessed(document->contextId) ? kUndoPreprocessing : Z_DEFAULT);
  // The parent page answers by refreshing its panes, this one included, which updates the button
  // texts.
  OnValueApplied();
}

void COperations::OnFind() {
  CDoc* document = Document();
  CEditorState* state = GetInteractiveApp();
  if (!document || !state) return;
  if (state->operationRunning.load() != 0)
    StopBackgroundOperation(*state, *document);
  else
    StartBackgroundOperation(*state, *document);
}

void StopBackgroundOperation(CEditorState& state, const CDoc& document) {
  // The find clears its stop mark when it begins: the flag keeps a stop that comes before.
  state.stopRequested.store(1);
  // Reaches a find already under way. Neither step waits: the buttons change back when the
  // worker's ended message arrives.
  ZkelControlInt64(document.contextId, Z_CONTEXT, Z_STOP_FIND, Z_DEFAULT);
}

// Answers false, with nothing changed, when there is no image display, no current image or an
// operation already running.
bool StartBackgroundOperation(CEditorState& state, CDoc& document) {
  if (!state.imageDisplay || !state.currentImage || state.operationRunning.load() != 0) return false;
  // The busy count goes up before the worker exists, so the worker's matching decrease cannot come
  // first.
  if (state.dialog) state.dialog->EnableSystemMenuClose(false);
  state.operation.window = state.dialog ? state.dialog->MainView() : nullptr;
  state.operation.document = &document;
  state.operation.useRegion = 1;
  // Set before the started message, whose handler reads it to show "Stop Find".
  state.operationRunning.store(1);
  // A stop left from an earlier find would cancel this one, so it is cleared before the worker
  // starts.
  state.stopRequested.store(0);
  zwin::SendMessageW(WindowOf(state.operation.window), kOperationStartedMessage, 0, 0);
  // The worker ends on its own after its last message; nothing waits for it.
  std::thread(&OperationWorker, &state).detach();
  return true;
}
