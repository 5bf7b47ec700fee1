// The editor's cursors and icons, loaded from the module that holds them.
#pragma once
#include "platform/ui/zwin.h"

// A cursor by resource id (MAKEINTRESOURCEW) or name from the module that holds it; a system
// cursor id, which no module holds, is loaded without an instance.
zwin::HCURSOR LoadModuleCursor(const char16_t* name);
// An icon by resource id from the module that holds it.
zwin::HICON LoadModuleIcon(const char16_t* name);

// Registers the model views' pointer (1077) and the zoom buttons' icons (136 zoom in, 137 zoom
// out) in the editor's resource module; runs once.
void RegisterModelViewResources();
