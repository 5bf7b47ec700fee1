/*
 * Runs the file dialog around a larger name buffer and turns its outcome into a folder to remember
 * and a list of names. DoModal prepares the start folder and start name, while the two overrides,
 * called as the dialog runs, record the typed text and, for a selection too long for the buffer, a
 * copy of folder and names. That copy must exist before the dialog ends, because RebuildSelection
 * works from it alone when the dialog reports a buffer that is too small. The OPENFILENAME
 * structure only borrows its buffers; the class owns the name buffer and the selection and frees
 * both.
 */
#include "editor/controls/file_dialog.h"

#include <algorithm>

#include "platform/ui/common_dialogs.h"

IMPLEMENT_DYNAMIC(CWinXPFileDialog, zwin::CFileDialog)
IMPLEMENT_DYNAMIC(CLongFileDialog, CWinXPFileDialog)

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// The edit of the file-name field: the edit inside the combo box inside the extended combo box,
// all three with the field's id.
zwin::HWND FileNameEdit(zwin::HWND dialog) {
  // Each pass goes one window deeper; a missing level gives null, which ends the loop and is the
  // answer.
  zwin::HWND window = dialog;
  for (int depth = 0; depth < 3 && window; ++depth) window = zwin::GetDlgItem(window, zwin::kFileNameFieldId);
  return window;
}

}  // namespace

// ---- CWinXPFileDialog -------------------------------------------------------------------------------

CWinXPFileDialog::CWinXPFileDialog(zwin::BOOL openFileDialog, const char16_t* defaultExtension,
                                   const char16_t* fileName, zwin::DWORD flags, const char16_t* filter,
                                   zwin::CWnd* parent)
    : zwin::CFileDialog(openFileDialog, defaultExtension, fileName, flags, filter, parent, 0, zwin::FALSE) {}

// ---- CLongFileDialog --------------------------------------------------------------------------------

CLongFileDialog::CLongFileDialog(zwin::BOOL openFileDialog, const char16_t* defaultExtension,
                                 const char16_t* fileName, zwin::DWORD flags, const char16_t* filter,
                                 zwin::CWnd* parent)
    : CWinXPFileDialog(openFileDialog, defaultExtension, fileName, flags, filter, parent) {
  SetNameBufferSize(kLongFileNameLength);
}

CLongFileDialog::~CLongFileDialog() {
  // The name pointer in m_ofn may point at either buffer, so the release goes through the two
  // owning members and not through m_ofn.
  FreeSelection();
  delete[] m_nameBuffer;
}

bool CLongFileDialog::SetNameBufferSize(std::uint32_t n) {
  // Only growth allocates, so a pointer already handed to m_ofn stays valid when a smaller or
  // equal size is asked for.
  if (n > m_ofn.nMaxFile) {
    auto* buffer = new char16_t[n]();
    // The name the dialog was made with stays its start name.
    if (m_ofn.lpstrFile) {
      const char16_t* old = m_ofn.lpstrFile;
      // The search is bounded by the old size, so a start name without a terminator is not read
      // past its buffer.
      const std::size_t length = std::find(old, old + m_ofn.nMaxFile, u'\0') - old;
      // At most n - 1 characters are copied; the zero-filled buffer supplies the terminator.
      std::copy_n(old, std::min<std::size_t>(length, n - 1), buffer);
    }
    // Freed only after the copy, since the old name may lie in this very buffer.
    delete[] m_nameBuffer;
    m_nameBuffer = buffer;
    m_nameBufferSize = n;
    m_ofn.lpstrFile = m_nameBuffer;
    m_ofn.nMaxFile = n;
  }
  // Without a buffer of its own the dialog reports the size of the one the base class set up.
  if (!m_nameBuffer) m_nameBufferSize = m_ofn.nMaxFile;
  return m_nameBuffer != nullptr;
}

zwin::CString CLongFileDialog::FolderOf(const zwin::CString& path) {
  const std::u16string& text = path.str();
  const std::size_t cut = text.find_last_of(u"/\\");
  return cut == std::u16string::npos ? zwin::CString() : zwin::CString(text.substr(0, cut + 1));
}

void CLongFileDialog::RememberFolder(const zwin::CString& folder) {
  // The member is set even when there is no application object; only the profile entry is then
  // skipped.
  m_folder = folder;
  if (zwin::CWinApp* app = zwin::AfxGetApp())
    app->WriteProfileString(kFileDialogSection, m_profileEntry.GetString(), m_folder.GetString());
}

// Leaves null and 0 behind, so it can be called repeatedly and RebuildSelection sees that nothing
// is kept.
void CLongFileDialog::FreeSelection() {
  delete[] m_selection;
  m_selection = nullptr;
  m_selectionSize = 0;
}

zwin::INT_PTR CLongFileDialog::DoModal() {
  if (m_nameBuffer && m_rememberFolder) {
    if (zwin::CWinApp* app = zwin::AfxGetApp())
      m_folder = app->GetProfileString(kFileDialogSection, m_profileEntry.GetString(), u"");
    // The structure keeps a pointer into m_folder, so that string must not change while the dialog
    // is open; RememberFolder runs only after it has closed.
    m_ofn.lpstrInitialDir = m_folder.GetString();
  }
  // The text typed at the last confirmation becomes the start name of the next run, cut to leave
  // room for the terminator.
  if (!m_typedName.IsEmpty() && m_ofn.lpstrFile && m_ofn.nMaxFile > 0) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(m_typedName.GetLength()), m_ofn.nMaxFile - 1);
    std::copy_n(m_typedName.GetString(), n, m_ofn.lpstrFile);
    m_ofn.lpstrFile[n] = u'\0';
  }
  const zwin::INT_PTR result = CWinXPFileDialog::DoModal();
  // The overflow arrives as result 0, the same value as a cancel, and only the extended error
  // tells them apart. It must be queried before another common dialog call can replace it.
  if (result == 0 && zwin::CommDlgExtendedError() == zwin::FNERR_BUFFERTOOSMALL)
    return RebuildSelection() ? zwin::IDOK : zwin::IDCANCEL;
  if (result == zwin::IDOK) {
    // The first path is enough, since the names of a multiple selection share one folder.
    zwin::POSITION position = GetStartPosition();
    const zwin::CString first = position ? GetNextPathName(position) : zwin::CString();
    RememberFolder(FolderOf(first));
  }
  return result;
}

bool CLongFileDialog::RebuildSelection() {
  // Without a kept selection, or with one that holds no quoted name, there is nothing to hand
  // back: the dialog counts as cancelled and the profile stays as it was.
  if (!m_selection || m_selectionSize < 2) return false;
  // Worked example: C:\a, 0, "x.txt" "y.txt" gives folderEnd 4, so reading and writing start at 5.
  // The first name lands at 5 to 9 with its 0 at 10, the second at 11 to 15 with its 0 at 16, and
  // the closing 0 goes to 17.
  char16_t* const buffer = m_selection;
  const std::size_t size = static_cast<std::size_t>(m_selectionSize);
  const std::size_t folderEnd = static_cast<std::size_t>(std::find(buffer, buffer + size, u'\0') - buffer);
  if (folderEnd >= size) return false;
  const zwin::CString folder(std::u16string(buffer, folderEnd));
  // Each name is copied in place over the quoted names: the write position never passes the read
  // one, since every name drops its two quotes and gains one terminator.
  std::size_t read = folderEnd + 1, write = folderEnd + 1;
  int names = 0;
  for (;;) {
    std::size_t open = read;
    while (open < size && buffer[open] != u'\0' && buffer[open] != u'"') ++open;
    // No further opening quote is the normal end of the list; a name without its closing quote is
    // dropped below.
    if (open >= size || buffer[open] != u'"') break;
    std::size_t close = open + 1;
    while (close < size && buffer[close] != u'\0' && buffer[close] != u'"') ++close;
    if (close >= size || buffer[close] != u'"') break;
    // An empty pair of quotes is skipped, because its lone terminator would read as the end of the
    // list.
    if (close > open + 1) {
      std::copy(buffer + open + 1, buffer + close, buffer + write);
      write += close - open - 1;
      buffer[write++] = u'\0';
      ++names;
    }
    read = close + 1;
  }
  if (names == 0) return false;
  // The second 0 in a row ends the list for GetStartPosition and GetNextPathName.
  buffer[write] = u'\0';
  m_ofn.lpstrFile = buffer;
  m_ofn.nMaxFile = static_cast<zwin::DWORD>(std::min<std::uint64_t>(m_selectionSize, 0xFFFFFFFFu));
  zwin::CString withSeparator = folder;
  // FolderOf cuts after the last separator, so without this C:\a would be remembered as C:\.
  if (withSeparator.IsEmpty() || !IsSeparator(withSeparator[withSeparator.GetLength() - 1])) withSeparator += u'/';
  RememberFolder(FolderOf(withSeparator));
  return true;
}

zwin::BOOL CLongFileDialog::OnFileNameOK() {
  // The framework's window is a child of the actual dialog, so the controls are looked up from its
  // parent.
  const zwin::HWND dialog = m_hWnd ? zwin::GetParent(m_hWnd) : nullptr;
  const zwin::HWND edit = dialog ? FileNameEdit(dialog) : nullptr;
  m_typedName = edit ? zwin::CString(zwin::GetWindowText(edit)) : zwin::CString();
  return CWinXPFileDialog::OnFileNameOK();
}

void CLongFileDialog::OnFileNameChange() {
  const zwin::HWND dialog = m_hWnd ? zwin::GetParent(m_hWnd) : nullptr;
  if (dialog) {
    // A one-character buffer is too small for any real text, so the dialog answers with the length
    // it needs, terminator included.
    char16_t probe[1] = {u'\0'};
    auto length = [&](zwin::UINT message) {
      return static_cast<std::int64_t>(zwin::SendMessageW(dialog, message, 1, reinterpret_cast<zwin::LPARAM>(probe)));
    };
    std::int64_t specLength = length(zwin::CDM_GETSPEC), folderLength = length(zwin::CDM_GETFOLDERPATH);
    const bool specPresent = specLength >= 1, folderPresent = folderLength >= 1;
    // A failed or empty answer counts as one character, the terminator, so the layout below holds
    // without that part.
    specLength = std::max<std::int64_t>(specLength, 1);
    folderLength = std::max<std::int64_t>(folderLength, 1);
    // With 8192 characters, a folder of 20 and names of 8173 need 8192 and fit; one more name
    // character makes 8193 and the selection is kept here.
    if (specLength + folderLength - 1 > static_cast<std::int64_t>(m_ofn.nMaxFile)) {
      FreeSelection();
      m_selectionSize = static_cast<std::uint64_t>(specLength + folderLength);
      m_selection = new char16_t[m_selectionSize]();
      if (folderPresent)
        zwin::SendMessageW(dialog, zwin::CDM_GETFOLDERPATH, static_cast<zwin::WPARAM>(folderLength),
                           reinterpret_cast<zwin::LPARAM>(m_selection));
      // The names start right after the folder's terminator, the layout RebuildSelection expects.
      if (specPresent)
        zwin::SendMessageW(dialog, zwin::CDM_GETSPEC, static_cast<zwin::WPARAM>(specLength),
                           reinterpret_cast<zwin::LPARAM>(m_selection + folderLength));
    } else {
      // A selection that fits drops the older copy, which would otherwise be rebuilt in place of
      // the current one.
      FreeSelection();
    }
  }
  CWinXPFileDialog::OnFileNameChange();
}
