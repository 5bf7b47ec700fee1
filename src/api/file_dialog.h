// The file-name dialog that the save, restore, stream and define-from-file entries open, on the
// recorded path, when they are given no file name.
#pragma once
#include <cstdint>

#include "foundation/wide_string.h"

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

// With "UseInteractiveDialogs" at 0 answers false at once. The dialog itself comes with the
// editor: until then it reports that the operation is not available (error owner 0) and answers
// false, so that the name stays unset.
bool SelectFileInteractively(CWideString& name, const char16_t* title, const char16_t* filterName,
                             const char16_t* filterPattern, bool save, std::int32_t filterIndex);

// The dialog for the caller; when a name was chosen `name` holds it and the answer is true.
bool SelectFileFor(CFileDialogCaller caller, CWideString& name);
