// The file-name dialog that the save, restore, stream and define-from-file entries open, on the
// recorded path, when they are given no file name.
#pragma once
#include <cstdint>

#include "foundation/wide_string.h"
#include "platform/ui/zwin_types.h"

// Who asks for a file name; each has its title, filter, pattern and default extension.
enum class CFileDialogCaller : std::int32_t {
  kDefineFromFile, kRestore, kSave, kStreamSave, kStreamRestore, kStreamLoad
};

struct CFileDialogText {
  const char16_t* title;
  const char16_t* filterName;
  const char16_t* filterPattern;
  const char16_t* defaultExtension;
  bool save;
};
const CFileDialogText& FileDialogText(CFileDialogCaller caller);

// The classic file dialog, modal in the calling thread over its first visible top-level window:
// with "UseInteractiveDialogs" at 0 it answers false at once; otherwise true when the user chose a
// name, which `name` then holds (a cancelled dialog, or a name longer than 32768 characters, leaves
// it empty and answers false). Without a default extension the pattern's ("*.dxf": "dxf") is used.
bool SelectFileInteractively(CWideString& name, const char16_t* title, const char16_t* filterName,
                             const char16_t* filterPattern, bool save, std::int32_t filterIndex,
                             const char16_t* defaultExtension = nullptr);
// The owner of the dialog: the calling thread's first visible top-level window without a parent,
// not a tool window, with a non-empty rectangle (null when there is none).
zwin::HWND FileDialogOwner();

// The dialog for the caller; when a name was chosen `name` holds it and the answer is true.
bool SelectFileFor(CFileDialogCaller caller, CWideString& name);
