/*
 * Guards the single editor state of the process with two atomics, the state pointer and the thread
 * that installed it. CheckInteractiveThread claims the slot, GetInteractiveApp and InEditorThread
 * read it, and ReleaseInteractiveApp empties it for the next window. A successful check must be
 * paired with a release, or later openings are refused.
 */
#include "editor/core/editor_state.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

#include "foundation/recording_answer.h"
#include "platform/mfc/afxwin.h"
#include "zor/calls.h"
#include "zor/errors.h"

namespace {

std::atomic<CEditorState*> g_state{nullptr};
// The thread of the last successful opening; consulted only while a state exists.
std::atomic<std::int32_t> g_editorThread{0};

constexpr ZorInt64 kErrorContextFlags = 0x2000041;
constexpr ZorInt64 kThreadErrorCode = 35001;

std::int32_t CurrentThreadId() { return static_cast<std::int32_t>(::syscall(SYS_gettid)); }

// The host error context of the report: opened, given the standard answer routine, reported
// into and closed.
void ReportThreadError(ZorInt64 functionCode) {
  void* record = nullptr;
  const ZorInt64 query = zor::BeginRecording(u"ShowInteractive", 0, nullptr, 0, 0, functionCode,
                                             kErrorContextFlags, &record);
  // The answer routine has to be in place before ReportError, and is skipped when no recording was
  // opened.
  if (query != 0) zor::SetAnswerRoutine(query, &RecordingAnswerRoutine);
  const zor::ZorRecord owner = static_cast<zor::ZorRecord>(reinterpret_cast<std::uintptr_t>(record));
  zor::ReportError(owner, kThreadErrorCode, u"Thread error",
                   u"It is impossible to show interactives dialogs in differents threads.", 0, 0);
  zor::CompleteCall(owner);
}

}  // namespace

CEditorState* GetInteractiveApp() { return g_state.load(std::memory_order_acquire); }

bool CheckInteractiveThread(ZorInt64 functionCode) {
  const std::int32_t thread = CurrentThreadId();
  // A quick refusal for a foreign thread, before a state is built. The same thread asking twice
  // passes this test and is refused by the exchange below.
  if (GetInteractiveApp() != nullptr && g_editorThread.load(std::memory_order_acquire) != thread) {
    ReportThreadError(functionCode);
    return false;
  }
  auto state = std::make_unique<CEditorState>();
  state->resourceInstance = zwin::AfxGetResourceHandle();
  CEditorState* expected = nullptr;
  // The exchange succeeds only from null, so of two threads opening at once one wins; the loser's
  // state is freed by its unique_ptr.
  if (g_state.compare_exchange_strong(expected, state.get(), std::memory_order_acq_rel)) {
    g_editorThread.store(thread, std::memory_order_release);
    state.release();
    return true;
  }
  // One editor window at a time, whichever thread asks.
  ReportThreadError(functionCode);
  return false;
}

bool InEditorThread() {
  return GetInteractiveApp() != nullptr && g_editorThread.load(std::memory_order_acquire) == CurrentThreadId();
}

// Exchanging before deleting means that two callers can't both get the same pointer; deleting null
// does nothing.
void ReleaseInteractiveApp() { delete g_state.exchange(nullptr, std::memory_order_acq_rel); }
