// The editor's file dialogs: the framework's file dialog fixed to the classic layout, and the one
// the panes open files with, which starts in the folder of the last chosen file (kept in the
// application profile), keeps the name the user typed and rebuilds a multiple selection that does
// not fit the dialog's name buffer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/mfc/afxwin.h"
#include "platform/mfc/controls.h"

class CWinXPFileDialog : public zwin::CFileDialog {
  DECLARE_DYNAMIC(CWinXPFileDialog)

 public:
  CWinXPFileDialog(zwin::BOOL openFileDialog, const char16_t* defaultExtension, const char16_t* fileName,
                   zwin::DWORD flags, const char16_t* filter, zwin::CWnd* parent);
};

// The profile section and the default entry of the remembered folder.
inline constexpr char16_t kFileDialogSection[] = u"Settings";
inline constexpr char16_t kFileDialogFolderEntry[] = u"LastPath";
// The characters of the name buffer a long file dialog starts with.
inline constexpr std::uint32_t kLongFileNameLength = 8192;

class CLongFileDialog : public CWinXPFileDialog {
  DECLARE_DYNAMIC(CLongFileDialog)

 public:
  CLongFileDialog(zwin::BOOL openFileDialog, const char16_t* defaultExtension, const char16_t* fileName,
                  zwin::DWORD flags, const char16_t* filter, zwin::CWnd* parent);
  ~CLongFileDialog() override;
  CLongFileDialog(const CLongFileDialog&) = delete;
  CLongFileDialog& operator=(const CLongFileDialog&) = delete;

  // Grows the name buffer to n characters of 0 (a smaller n keeps the buffer); answers whether a
  // name buffer exists.
  bool SetNameBufferSize(std::uint32_t n);
  // IDOK, IDCANCEL, or 0 when the dialog failed.
  zwin::INT_PTR DoModal() override;

  void SetRememberFolder(bool remember) { m_rememberFolder = remember ? 1 : 0; }
  void SetProfileEntry(const char16_t* entry) { m_profileEntry = entry; }
  const zwin::CString& Folder() const { return m_folder; }
  const zwin::CString& TypedName() const { return m_typedName; }
  std::uint32_t NameBufferSize() const { return m_nameBufferSize; }

  // The folder of a path: the path cut after its last "/" or "\" (empty without one).
  static zwin::CString FolderOf(const zwin::CString& path);

 protected:
  zwin::BOOL OnFileNameOK() override;
  void OnFileNameChange() override;

 private:
  // The selection buffer (folder, 0, quoted names) turned into the dialog's multiple-selection
  // form; false when there is nothing to rebuild.
  bool RebuildSelection();
  void RememberFolder(const zwin::CString& folder);
  void FreeSelection();

  std::uint8_t m_rememberFolder = 1;
  char16_t* m_nameBuffer = nullptr;
  std::uint32_t m_nameBufferSize = 0;
  zwin::CString m_folder;
  zwin::CString m_profileEntry{kFileDialogFolderEntry};
  zwin::CString m_typedName;
  char16_t* m_selection = nullptr;
  std::uint64_t m_selectionSize = 0;
};
