/*
 * Asks the user for a file name through the common open or save dialog. SelectFileFor picks a row
 * of the text table by caller and hands it to SelectFileInteractively, which builds the filter and
 * the extension, runs the dialog between the two modal-section calls, and leaves the choice in the
 * caller's string or empties it. With interactive dialogs switched off, it returns before touching
 * the string.
 */
#include "api/file_dialog.h"

#include <vector>

#include "api/control_workers.h"
#include "api/workers.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/zwin.h"
#include "zor/calls.h"

namespace {

// The rows are indexed by the numeric value of CFileDialogCaller, so their order must follow the
// enumerators: kSave is 2 and reads the third row.
const CFileDialogText kDialogTexts[] = {
    {u"Define Geometric Kelvor model from a DXF file", u"DXF File", u"*.dxf", u"dxf", false},
    {u"Restore Geometric Kelvor context", u"Kelvor File", u"*.zkv", u"zkv", false},
    {u"Save Geometric Kelvor context", u"Kelvor File", u"*.zkv", u"zkv", true},
    {u"Save Geometric Kelvor object", u"Kelvor File", u"*.zkv", u"zkv", true},
    {u"Restore Geometric Kelvor object", u"Kelvor File", u"*.zkv", u"zkv", false},
    {u"Load Geometric Kelvor object", u"Kelvor File", u"*.zkv", u"zkv", false},
};

// OPENFILENAMEW counts its filters from 1, so this is the single pair that FilterText builds.
constexpr std::int32_t kFirstFilter = 1;
// The characters of a chosen name, without its terminator.
constexpr std::int64_t kNameLength = 32768;
constexpr zwin::DWORD kSaveFlags = zwin::OFN_OVERWRITEPROMPT;
constexpr zwin::DWORD kOpenFlags = zwin::OFN_PATHMUSTEXIST | zwin::OFN_FILEMUSTEXIST;

// The extension of a "*.ext" pattern ("" without one).
std::u16string ExtensionOf(const char16_t* pattern) {
  const std::u16string p = pattern ? pattern : u"";
  const std::size_t dot = p.rfind(u'.');
  // A wildcard after the last dot leaves nothing usable as an extension: "*.*" gives "", while
  // "*.dxf" gives "dxf".
  if (dot == std::u16string::npos || p.find_first_of(u"*?", dot) != std::u16string::npos) return u"";
  return p.substr(dot + 1);
}

// "name\0pattern\0\0".
std::vector<char16_t> FilterText(const char16_t* filterName, const char16_t* filterPattern) {
  std::vector<char16_t> filter;
  for (const char16_t* text : {filterName, filterPattern}) {
    for (const char16_t* c = text ? text : u""; *c; ++c) filter.push_back(*c);
    filter.push_back(u'\0');
  }
  // The dialog reads name and pattern pairs until it meets an empty string, so this second
  // terminator ends the list.
  filter.push_back(u'\0');
  return filter;
}

}  // namespace

const CFileDialogText& FileDialogText(CFileDialogCaller caller) {
  return kDialogTexts[static_cast<std::int32_t>(caller)];
}

zwin::HWND FileDialogOwner() {
  const zwin::DWORD thread = zwin::GetCurrentThreadId();
  for (zwin::HWND h : zwin::TopLevelWindows()) {
    if (zwin::GetWindowThreadId(h) != thread || !zwin::IsWindowVisible(h) || zwin::GetParent(h) != nullptr) continue;
    if (zwin::GetWindowLongPtrW(h, zwin::GWL_EXSTYLE) & zwin::WS_EX_TOOLWINDOW) continue;
    zwin::RECT r{};
    zwin::GetWindowRect(h, &r);
    if (r.right > r.left && r.bottom > r.top) return h;
  }
  return nullptr;
}

bool SelectFileInteractively(CWideString& name, const char16_t* title, const char16_t* filterName,
                             const char16_t* filterPattern, bool save, std::int32_t filterIndex,
                             const char16_t* defaultExtension) {
  if (!ReadUseInteractiveDialogs()) return false;
  name.Resize(kNameLength, u'\0');
  // One element more than kNameLength, so that a name of 32768 characters still fits with its
  // terminator.
  std::vector<char16_t> chosen(static_cast<std::size_t>(kNameLength) + 1, u'\0');
  const std::vector<char16_t> filter = FilterText(filterName, filterPattern);
  const std::u16string extension = defaultExtension ? std::u16string(defaultExtension) : ExtensionOf(filterPattern);

  // The structure only borrows the storage of chosen, filter and extension, so these locals must
  // outlive the dialog call.
  zwin::OPENFILENAMEW ofn;
  ofn.hwndOwner = FileDialogOwner();
  ofn.lpstrFilter = filter.data();
  ofn.nFilterIndex = static_cast<zwin::DWORD>(filterIndex);
  ofn.lpstrFile = chosen.data();
  ofn.nMaxFile = static_cast<zwin::DWORD>(chosen.size());
  ofn.lpstrInitialDir = nullptr;
  ofn.lpstrTitle = title;
  ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  ofn.Flags = save ? kSaveFlags : kOpenFlags;

  ZorInt64 section = 0;
  zor::OpenModalDialogSection(&section);
  const zwin::BOOL ok = save ? zwin::GetSaveFileNameW(&ofn) : zwin::GetOpenFileNameW(&ofn);
  // Closed before the outcome is tested, so that a cancelled dialog closes the section too.
  zor::CloseModalDialogSection(&section);
  // A cancelled dialog, or a name longer than the buffer, leaves no name.
  if (!ok || chosen[0] == u'\0') {
    // The string was resized to kNameLength above, so it has to be emptied here.
    name.Assign(nullptr);
    return false;
  }
  name.Assign(chosen.data());
  return true;
}

bool SelectFileFor(CFileDialogCaller caller, CWideString& name) {
  const CFileDialogText& text = FileDialogText(caller);
  return SelectFileInteractively(name, text.title, text.filterName, text.filterPattern, text.save, kFirstFilter,
                                 text.defaultExtension);
}
