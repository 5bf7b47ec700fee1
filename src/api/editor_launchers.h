// The launchers of the editor's model windows: after the host ran a control, an inquiry or a mask
// of type 0 with interactive dialogs on, the exported function opens the window for the context
// (index Z_CONTEXT) or the model, modal in the calling thread.
#pragma once
#include "zorkel/zorkel.h"

// Whether the host lets editor windows open (it may refuse them for the calling process).
bool EditorWindowsAllowed();
// Whether an interactive dialog can reach a user: the window layer shows its windows on a display,
// or a driver plays the user on headless ones. When not, reports 30003 "Operation error." (no call
// is recorded then: error owner 0) and answers false; a modal dialog there would wait for ever.
bool InteractiveDialogsReachAUser();
// Whether the window of an interactive call opens for the object: it is an object of the module
// with a type in the mask (any other is reported as "Invalid object type." unless the call made a
// report since `reportsBefore`, the calling thread's report count before it), the host lets editor
// windows open, and the dialog reaches a user (reported when not).
bool InteractiveWindowMayOpen(ZorId object, ZorInt64 typeMask, long reportsBefore);
void OpenModelsContextWindow(ZorId context, bool inquire);
void OpenModelsControlWindow(ZorId context, ZorInt64 modelIndex, bool inquire);
void OpenModelMaskingWindow(ZorId context, ZorInt64 modelIndex);

// The "Kelvor Results" window of ZkelGetResult type 0: the result's rows for the index, modal in
// the calling thread; no thread rule and no snapshot. The system id is not used.
void OpenResultsWindow(ZorId system, ZorId result, ZorInt64 index);
// OpenResultsWindow(0x7F000003, result, index) when InteractiveWindowMayOpen for a result.
void OpenResultsWindowIfAllowed(ZorId result, ZorInt64 index, long reportsBefore);
