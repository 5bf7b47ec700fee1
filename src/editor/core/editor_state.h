// The editor's one process-wide state while an editor window is open, and the thread rule: one
// editor window at a time in a process, running in the thread of the call that opened it.
#pragma once
#include <atomic>
#include <cstdint>

#include "editor/controls/records.h"
#include "platform/ui/zwin_types.h"
#include "zorkel/zorkel.h"

class CCurrentImage;
class CImageDisplay;
class COkCancelInteractiveDialog;
class CResultControl;

// Function codes of the calls that open an editor window (used in the thread error report).
inline constexpr ZorInt64 kOpenedByControl = 0x40008E04;
inline constexpr ZorInt64 kOpenedByInquire = 0x40088E0A;
inline constexpr ZorInt64 kOpenedByMask = 0x40008E0D;

struct CEditorState {
  zwin::HINSTANCE resourceInstance = nullptr;  // the resource handle current at creation
  ZorId systemId = 0;                          // the system on which editor pages allocate buffers
  CCurrentImage* currentImage = nullptr;       // the image tab's current image
  CImageDisplay* imageDisplay = nullptr;       // the image tab's display
  std::atomic<std::uint8_t> operationRunning{0};  // a background operation runs (read by its worker)
  // "Stop Find" was pressed for the running operation: a find that has not begun is skipped.
  std::atomic<std::uint8_t> stopRequested{0};
  COkCancelInteractiveDialog* dialog = nullptr;
  COperationBlock operation;  // window, document, image and use region of the background operation
  CResultControl* resultsList = nullptr;  // the image tab's results list, when it has one
};

// The current state, or null while no editor window is open.
CEditorState* GetInteractiveApp();

// Installs a new state when the calling thread may open an editor window; otherwise reports the
// thread error under the function code and returns false.
bool CheckInteractiveThread(ZorInt64 functionCode);

// True when an editor window is open and the calling thread is the one that opened it.
bool InEditorThread();

// Destroys the current state, if any.
void ReleaseInteractiveApp();
