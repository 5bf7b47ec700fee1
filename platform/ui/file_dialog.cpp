// The file dialogs over the real file system: folders and filtered files in two lists, the
// file-name field inside its extended combo box, the type combo, the hook's child dialog with its
// notifications, the CDM_ inquiries, the checks of a confirmed name and the selection written
// back in single or multiple form.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog.h"
#include "platform/ui/layer_state.h"
#include "platform/ui/message_box.h"
#include "platform/ui/standard_controls.h"

namespace zwin {
using namespace detail;

namespace fs = std::filesystem;

namespace {

// Runs the Open and Save As dialogs over std::filesystem. RunFileDialog checks the caller's
// structure, builds a Run and an in-memory template, and passes the Run's address to
// FileDialogProc, which keeps it in DWLP_USER so that later messages work on the same state. List
// and combo events refill the lists or the name field; Confirm checks the names, asks the hook,
// and has WriteSelection fill the caller's buffer before the dialog ends. ComboExProc supplies the
// nested name field that Field looks up, so its class has to be registered before the dialog is
// made.
char16_t Fold(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// Orders names without regard to ASCII case, so "beta" comes before "Gamma"; other letters compare
// by code unit. Names that differ only in case count as equal, and std::sort leaves their order
// open.
bool LessFolded(const std::u16string& a, const std::u16string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char16_t x, char16_t y) { return Fold(x) < Fold(y); });
}

std::u16string Trim(std::u16string_view s) {
  std::size_t b = s.find_first_not_of(u' ');
  if (b == std::u16string_view::npos) return {};
  std::size_t e = s.find_last_not_of(u' ');
  return std::u16string(s.substr(b, e - b + 1));
}

// One row of the type combo. The patterns can be empty, when the filter text held only spaces and
// semicolons; Matches then accepts no file for this row.
struct FilterEntry {
  std::u16string description;
  std::vector<std::u16string> patterns;
};

// "description\0patterns\0...\0\0": a list that lacks its final terminator ends at the first
// empty string or a description without patterns.
std::vector<FilterEntry> ParseFilter(const char16_t* filter) {
  std::vector<FilterEntry> out;
  if (!filter) return out;
  const char16_t* p = filter;
  while (*p) {
    std::u16string description = p;
    p += description.size() + 1;
    if (!*p) break;
    std::u16string patterns = p;
    p += patterns.size() + 1;
    FilterEntry e{description, {}};
    std::size_t start = 0;
    // The <= lets an empty list through once and the step past the end stops the loop: "*.c;*.h"
    // has size 7, gives pieces at 0 and 4, and then start is 8.
    while (start <= patterns.size()) {
      std::size_t end = patterns.find(u';', start);
      if (end == std::u16string::npos) end = patterns.size();
      std::u16string one = Trim(std::u16string_view(patterns).substr(start, end - start));
      if (!one.empty()) e.patterns.push_back(one);
      start = end + 1;
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::u16string ToUtf16(const fs::path& p) { return Utf16FromUtf8(p.string()); }
fs::path ToPath(const std::u16string& s) { return fs::path(Utf8FromUtf16(s)); }

// The folder joined with a name, or the name when it is absolute.
std::u16string Join(const std::u16string& folder, const std::u16string& name) {
  // An absolute name replaces the folder altogether. Otherwise exactly one slash is put between:
  // "/" and "a" give "/a", "/home" and "a" give "/home/a".
  if (!name.empty() && name[0] == u'/') return name;
  if (folder.empty() || folder.back() == u'/') return folder + name;
  return folder + u"/" + name;
}

// The error_code form makes a missing or unreadable path answer false instead of throwing out of
// the window procedure.
bool IsFolder(const std::u16string& path) {
  std::error_code ec;
  return fs::is_directory(ToPath(path), ec);
}
bool IsFile(const std::u16string& path) {
  std::error_code ec;
  return fs::is_regular_file(ToPath(path), ec);
}

// The names of the field: one name, or several in double quotes.
std::vector<std::u16string> NamesOf(const std::u16string& spec) {
  std::vector<std::u16string> names;
  // Without quotes the whole trimmed text is one name, so inner spaces survive: my file.txt is one
  // file, not two.
  if (spec.find(u'"') == std::u16string::npos) {
    std::u16string one = Trim(spec);
    if (!one.empty()) names.push_back(one);
    return names;
  }
  std::size_t p = 0;
  // Takes only what stands between quotes and skips empty pairs. A missing closing quote lets the
  // last name run to the end of the text.
  while ((p = spec.find(u'"', p)) != std::u16string::npos) {
    std::size_t q = spec.find(u'"', p + 1);
    if (q == std::u16string::npos) q = spec.size();
    if (q > p + 1) names.push_back(spec.substr(p + 1, q - p - 1));
    p = q + 1;
    if (p >= spec.size()) break;
  }
  return names;
}

// State of one dialog run. It lives on RunFileDialog's stack, which is enough because the dialog
// is modal, and it only borrows ofn. filter is a zero-based index into filters, while the caller's
// nFilterIndex counts from one; error is what gets reported when the dialog ends without IDOK.
struct Run {
  OPENFILENAMEW* ofn = nullptr;
  bool save = false;
  std::u16string folder;
  std::vector<FilterEntry> filters;
  int filter = 0;
  HWND hook = nullptr;
  DWORD error = 0;
  bool filling = false;  // the dialog writes its field or lists: no notifications
};

// Null until WM_INITDIALOG has stored the pointer, which is why FileDialogProc tests it before
// use.
Run* RunOf(HWND dlg) { return reinterpret_cast<Run*>(GetWindowLongPtrW(dlg, DWLP_USER)); }

// The extended combo, the combo box inside it and the edit field inside that carry the same id, so
// the same lookup is made three times. Null when a level is missing.
HWND Field(HWND dlg) {
  HWND ex = GetDlgItem(dlg, kFileNameFieldId);
  HWND combo = ex ? GetDlgItem(ex, kFileNameFieldId) : nullptr;
  return combo ? GetDlgItem(combo, kFileNameFieldId) : nullptr;
}

std::u16string Spec(HWND dlg) {
  HWND field = Field(dlg);
  return field ? GetWindowText(field) : std::u16string();
}

// Setting the text makes controls send notifications before the call returns; filling is set
// around it so that FileDialogProc drops them.
void SetSpec(HWND dlg, Run& r, const std::u16string& text) {
  HWND field = Field(dlg);
  if (!field) return;
  r.filling = true;
  SetWindowTextW(field, text.c_str());
  r.filling = false;
}

UINT_PTR NotifyHook(HWND dlg, Run& r, UINT code) {
  if (!r.hook) return 0;
  OFNOTIFYW n;
  n.hdr.hwndFrom = dlg;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lpOFN = r.ofn;
  // Clears the slot so that an answer left by an earlier notification cannot be read as the answer
  // to this one.
  SetWindowLongPtrW(r.hook, DWLP_MSGRESULT, 0);
  return static_cast<UINT_PTR>(SendMessageW(r.hook, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n)));
}

bool Matches(const Run& r, const std::u16string& name) {
  if (r.filters.empty()) return true;
  // The index is in range here: RunFileDialog and the type combo's handler store it only after
  // checking it against the list, and it starts at 0.
  for (const std::u16string& pattern : r.filters[static_cast<std::size_t>(r.filter)].patterns)
    if (FileNameMatches(name, pattern)) return true;
  return false;
}

void Fill(HWND dlg, Run& r) {
  std::vector<std::u16string> folders, files;
  std::error_code ec;
  // An error ends the walk instead of throwing; a folder that cannot be opened therefore shows
  // empty lists, apart from the ".." entry.
  for (fs::directory_iterator it(ToPath(r.folder), ec), end; !ec && it != end; it.increment(ec)) {
    std::u16string name = ToUtf16(it->path().filename());
    if (name.empty() || name[0] == u'.') continue;
    // Each entry has its own error code, so one that cannot be examined is left out without
    // stopping the loop.
    std::error_code kind;
    if (it->is_directory(kind)) folders.push_back(name);
    else if (it->is_regular_file(kind) && Matches(r, name)) files.push_back(name);
  }
  std::sort(folders.begin(), folders.end(), LessFolded);
  std::sort(files.begin(), files.end(), LessFolded);
  r.filling = true;
  HWND folderList = GetDlgItem(dlg, kFolderListId);
  HWND fileList = GetDlgItem(dlg, kFileListId);
  SendMessageW(folderList, LB_RESETCONTENT, 0, 0);
  SendMessageW(fileList, LB_RESETCONTENT, 0, 0);
  if (r.folder != u"/") SendMessageW(folderList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u".."));
  // Index -1 appends without sorting, so the order made above is kept and ".." stays first.
  for (const auto& f : folders) SendMessageW(folderList, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(f.c_str()));
  for (const auto& f : files) SendMessageW(fileList, LB_INSERTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(f.c_str()));
  SetDlgItemTextW(dlg, kFolderTextId, r.folder.c_str());
  r.filling = false;
}

void OpenFolder(HWND dlg, Run& r, const std::u16string& path) {
  std::error_code ec;
  // Resolves ".." and links, which is how the ".." entry leads upwards: "/a/b/.." becomes "/a". On
  // an error the current folder and lists stay as they were.
  fs::path canonical = fs::weakly_canonical(ToPath(path), ec);
  if (ec) return;
  r.folder = ToUtf16(canonical);
  // The folder is kept without a trailing slash except for the root, which Fill recognises by
  // comparing with "/".
  if (r.folder.size() > 1 && r.folder.back() == u'/') r.folder.pop_back();
  Fill(dlg, r);
  SetSpec(dlg, r, u"");
  // Told last, so a hook that answers with CDM_GETFOLDERPATH or CDM_GETSPEC gets the new folder
  // and the emptied field.
  NotifyHook(dlg, r, CDN_FOLDERCHANGE);
}

void SelectionChanged(HWND dlg, Run& r) {
  HWND list = GetDlgItem(dlg, kFileListId);
  std::vector<std::u16string> names;
  auto text = [&](int i) {
    auto n = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    // One extra element takes the terminator that LB_GETTEXT writes; a negative length, the list's
    // error answer, becomes an empty string.
    std::u16string t(static_cast<std::size_t>(std::max<LRESULT>(n, 0)) + 1, u'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t.data()));
    t.resize(static_cast<std::size_t>(std::max<LRESULT>(n, 0)));
    return t;
  };
  if (r.ofn->Flags & OFN_ALLOWMULTISELECT) {
    auto count = SendMessageW(list, LB_GETSELCOUNT, 0, 0);
    std::vector<int> items(static_cast<std::size_t>(std::max<LRESULT>(count, 0)));
    SendMessageW(list, LB_GETSELITEMS, items.size(), reinterpret_cast<LPARAM>(items.data()));
    for (int i : items) names.push_back(text(i));
  } else {
    auto i = SendMessageW(list, LB_GETCURSEL, 0, 0);
    if (i >= 0) names.push_back(text(static_cast<int>(i)));
  }
  std::u16string spec;
  // A single name is written bare and several are quoted, as in "a.txt" "b.txt", the two forms
  // NamesOf reads back. No selection clears the field.
  if (names.size() == 1) {
    spec = names[0];
  } else {
    for (const auto& n : names) spec += (spec.empty() ? u"\"" : u" \"") + n + u"\"";
  }
  SetSpec(dlg, r, spec);
  NotifyHook(dlg, r, CDN_SELCHANGE);
}

// Copies text with its terminator into (buffer, size) when it fits; answers the length needed.
LRESULT AnswerText(const std::u16string& text, WPARAM size, LPARAM buffer) {
  // The count includes the terminator, so "ab" answers 3 even when nothing is copied; a caller can
  // ask with a null buffer first and allocate afterwards.
  const auto needed = static_cast<LRESULT>(text.size() + 1);
  auto* out = reinterpret_cast<char16_t*>(buffer);
  if (out && static_cast<std::int64_t>(size) >= needed) std::memcpy(out, text.c_str(), static_cast<std::size_t>(needed) * sizeof(char16_t));
  return needed;
}

std::u16string WithDefaultExtension(const Run& r, std::u16string name) {
  const char16_t* ext = r.ofn->lpstrDefExt;
  if (!ext || !*ext) return name;
  std::size_t slash = name.rfind(u'/');
  std::size_t dot = name.rfind(u'.');
  // Only a dot after the last slash counts as an extension: "/a.b/c" still gets the default one,
  // "/a/c.txt" does not.
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) return name;
  return name + u"." + ext;
}

// Writes the confirmed selection into lpstrFile; false (with the error set) when it does not fit.
bool WriteSelection(Run& r, const std::vector<std::u16string>& paths, const std::vector<std::u16string>& names) {
  OPENFILENAMEW& o = *r.ofn;
  std::u16string out;
  WORD offset = 0;
  if (paths.size() == 1) {
    out = paths[0];
    std::size_t slash = out.rfind(u'/');
    // Index of the name within the path: "/home/a.txt" has its last slash at 5, so the offset is
    // 6.
    offset = static_cast<WORD>(slash == std::u16string::npos ? 0 : std::min<std::size_t>(slash + 1, 0xFFFF));
    out.push_back(u'\0');
  } else {
    // Several files are written as the folder, then each name, each with its terminator, and one
    // more terminator to close the list. The offset points at the first name.
    out = r.folder;
    out.push_back(u'\0');
    offset = static_cast<WORD>(std::min<std::size_t>(out.size(), 0xFFFF));
    for (const auto& n : names) {
      out += n;
      out.push_back(u'\0');
    }
    out.push_back(u'\0');
  }
  if (!o.lpstrFile || out.size() > o.nMaxFile) {
    // The size needed, terminators included, goes into the first element so the caller can enlarge
    // the buffer and try again; it is capped at 65535 because the element has 16 bits.
    if (o.lpstrFile && o.nMaxFile >= 1) o.lpstrFile[0] = static_cast<char16_t>(std::min<std::size_t>(out.size(), 0xFFFF));
    r.error = FNERR_BUFFERTOOSMALL;
    return false;
  }
  std::memcpy(o.lpstrFile, out.data(), out.size() * sizeof(char16_t));
  o.nFileOffset = offset;
  o.nFileExtension = 0;
  if (paths.size() == 1) {
    std::size_t dot = paths[0].rfind(u'.');
    // A dot before the offset belongs to a folder name and is ignored. For "/home/a.txt" the dot
    // is at 7 and the extension starts at 8; without one the field stays 0.
    if (dot != std::u16string::npos && dot >= offset) o.nFileExtension = static_cast<WORD>(std::min<std::size_t>(dot + 1, 0xFFFF));
  }
  if (o.lpstrFileTitle && o.nMaxFileTitle > 0 && paths.size() == 1) {
    std::u16string title = paths[0].substr(offset);
    // A title that is too long is cut, with one element kept back for the terminator.
    std::size_t n = std::min<std::size_t>(title.size(), o.nMaxFileTitle - 1);
    std::memcpy(o.lpstrFileTitle, title.data(), n * sizeof(char16_t));
    o.lpstrFileTitle[n] = u'\0';
  }
  return true;
}

std::u16string Caption(const Run& r) {
  if (r.ofn->lpstrTitle && *r.ofn->lpstrTitle) return r.ofn->lpstrTitle;
  return r.save ? u"Save As" : u"Open";
}

// OK or a double click on a file: a folder opens, names are checked and confirmed.
void Confirm(HWND dlg, Run& r) {
  std::vector<std::u16string> names = NamesOf(Spec(dlg));
  if (names.empty()) return;
  // A name that denotes a folder navigates there and leaves the dialog open, so typing ".." works
  // like the list entry.
  if (names.size() == 1 && IsFolder(Join(r.folder, names[0]))) {
    OpenFolder(dlg, r, Join(r.folder, names[0]));
    return;
  }
  if (names.size() > 1 && !(r.ofn->Flags & OFN_ALLOWMULTISELECT)) names.resize(1);
  std::vector<std::u16string> paths;
  for (auto& n : names) {
    // A file that exists under the exact name wins; only otherwise is the default extension tried.
    // The loop variable is a reference because WriteSelection must later write the names with
    // their extensions.
    if (!IsFile(Join(r.folder, n))) n = WithDefaultExtension(r, n);
    paths.push_back(Join(r.folder, n));
  }
  const std::u16string caption = Caption(r);
  // All paths are checked before the hook is asked or anything is written. The first one refused
  // returns to the open dialog with the name field unchanged.
  for (const auto& p : paths) {
    const bool exists = IsFile(p);
    std::size_t slash = p.rfind(u'/');
    // A slash at index 0 means the parent is the root: for "/a.txt" an empty substring would not
    // name a folder.
    std::u16string parent = slash == std::u16string::npos ? r.folder : (slash == 0 ? u"/" : p.substr(0, slash));
    if (!exists && (r.ofn->Flags & OFN_FILEMUSTEXIST)) {
      std::u16string text = p + u"\nFile not found.\nCheck the file name and try again.";
      MessageBoxW(dlg, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    if ((r.ofn->Flags & OFN_PATHMUSTEXIST) && !IsFolder(parent)) {
      std::u16string text = p + u"\nPath does not exist.\nCheck the path and try again.";
      MessageBoxW(dlg, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    if (exists && r.save && (r.ofn->Flags & OFN_OVERWRITEPROMPT)) {
      std::u16string text = p + u" already exists.\nDo you want to replace it?";
      if (MessageBoxW(dlg, text.c_str(), caption.c_str(), MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return;
    }
  }
  if (NotifyHook(dlg, r, CDN_FILEOK) != 0) return;  // the hook keeps the dialog open
  if (!WriteSelection(r, paths, names)) {
    // Ends with 0 instead of IDOK, so that RunFileDialog answers FALSE and passes on the error
    // WriteSelection has set.
    EndDialog(dlg, 0);
    return;
  }
  EndDialog(dlg, IDOK);
}

INT_PTR FileDialogProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  Run* r = RunOf(dlg);
  switch (message) {
    case WM_INITDIALOG: {
      CentreOverOwner(dlg);  // as the common dialogs open: over their owner
      // Stored before the controls are touched, since the messages below can bring WM_COMMAND back
      // into this procedure. r was read before this point and is taken from lParam instead.
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      r = reinterpret_cast<Run*>(lParam);
      HWND types = GetDlgItem(dlg, kFileTypeId);
      for (const auto& f : r->filters)
        SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.description.c_str()));
      SendMessageW(types, CB_SETCURSEL, static_cast<WPARAM>(r->filter), 0);
      if (r->ofn->Flags & OFN_ALLOWMULTISELECT) {
        HWND files = GetDlgItem(dlg, kFileListId);
        SetWindowLongPtrW(files, GWL_STYLE, GetWindowLongPtrW(files, GWL_STYLE) | LBS_EXTENDEDSEL);
      }
      Fill(dlg, *r);
      if (r->ofn->lpstrFile && r->ofn->nMaxFile > 0 && r->ofn->lpstrFile[0]) {
        // The search for the terminator stops at nMaxFile, so a buffer without one is not read
        // past its end.
        std::u16string initial(r->ofn->lpstrFile, std::find(r->ofn->lpstrFile, r->ofn->lpstrFile + r->ofn->nMaxFile, u'\0'));
        SetSpec(dlg, *r, initial);
      }
      if ((r->ofn->Flags & OFN_ENABLEHOOK) && r->ofn->lpfnHook) {
        DialogTemplate child;
        child.style = WS_CHILD | WS_VISIBLE | DS_CONTROL;
        // The hook runs as the procedure of a child dialog without controls and gets the caller's
        // structure in its WM_INITDIALOG. r->hook is set only when this returns, so notifications
        // to it start with CDN_INITDONE.
        r->hook = CreateDialogIndirectParamW(nullptr, &child, dlg, r->ofn->lpfnHook, reinterpret_cast<LPARAM>(r->ofn));
      }
      NotifyHook(dlg, *r, CDN_INITDONE);
      if (HWND field = Field(dlg)) SetFocus(field);
      // FALSE tells the dialog code that the focus has been set here; TRUE would let it choose the
      // first control.
      return FALSE;
    }
    case WM_COMMAND: {
      if (!r) return FALSE;
      const int id = LOWORD(wParam);
      const WORD code = HIWORD(wParam);
      if (id == IDOK && code == BN_CLICKED) {
        Confirm(dlg, *r);
        return TRUE;
      }
      if (id == IDCANCEL && code == BN_CLICKED) {
        // Cancelling is no failure, so the extended error reported afterwards is 0.
        r->error = 0;
        EndDialog(dlg, IDCANCEL);
        return TRUE;
      }
      if (r->filling) return TRUE;
      if (id == kFileListId && code == LBN_SELCHANGE) {
        SelectionChanged(dlg, *r);
      } else if (id == kFileListId && code == LBN_DBLCLK) {
        Confirm(dlg, *r);
      } else if (id == kFolderListId && code == LBN_DBLCLK) {
        HWND list = GetDlgItem(dlg, kFolderListId);
        auto i = SendMessageW(list, LB_GETCURSEL, 0, 0);
        if (i >= 0) {
          char16_t name[1024] = {};
          // The limit leaves room for the terminator in the 1024-element buffer; a double click on
          // a longer name does nothing.
          if (SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0) < 1024) {
            SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(name));
            OpenFolder(dlg, *r, Join(r->folder, name));
          }
        }
      } else if (id == kFileTypeId && code == CBN_SELCHANGE) {
        auto i = SendMessageW(GetDlgItem(dlg, kFileTypeId), CB_GETCURSEL, 0, 0);
        if (i >= 0 && i < static_cast<LRESULT>(r->filters.size())) {
          r->filter = static_cast<int>(i);
          // The caller's index counts from one, so the first row is stored as 1. It is updated at
          // once, before the hook hears of the change.
          r->ofn->nFilterIndex = static_cast<DWORD>(i + 1);
          Fill(dlg, *r);
          NotifyHook(dlg, *r, CDN_TYPECHANGE);
        }
      }
      return TRUE;
    }
    case CDM_GETSPEC:
    case CDM_GETFOLDERPATH:
    case CDM_GETFILEPATH: {
      if (!r) return FALSE;
      std::u16string text = message == CDM_GETSPEC ? Spec(dlg)
                            : message == CDM_GETFOLDERPATH ? r->folder
                                                           : Join(r->folder, Spec(dlg));
      // A dialog procedure's own return value only says that the message was handled, so the
      // length travels to the sender through DWLP_MSGRESULT.
      SetWindowLongPtrW(dlg, DWLP_MSGRESULT, AnswerText(text, wParam, lParam));
      return TRUE;
    }
    default: return FALSE;
  }
}

BOOL RunFileDialog(OPENFILENAMEW* ofn, bool save) {
  SetCommDlgExtendedError(0);
  if (!ofn) {
    SetCommDlgExtendedError(CDERR_INITIALIZATION);
    return FALSE;
  }
  // The size is checked before the other members are read, since a structure of another size may
  // be laid out differently.
  if (ofn->lStructSize != sizeof(OPENFILENAMEW)) {
    SetCommDlgExtendedError(CDERR_STRUCTSIZE);
    return FALSE;
  }
  Run run;
  run.ofn = ofn;
  run.save = save;
  run.filters = ParseFilter(ofn->lpstrFilter);
  // Index 2 selects filters[1]; 0 or an index past the list falls back to the first filter.
  if (!run.filters.empty() && ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= run.filters.size())
    run.filter = static_cast<int>(ofn->nFilterIndex - 1);
  std::error_code ec;
  std::u16string initial = ofn->lpstrInitialDir ? std::u16string(ofn->lpstrInitialDir) : std::u16string();
  // An initial folder that is missing or not a folder gives way to the current directory, and if
  // that cannot be read either the root is used.
  run.folder = !initial.empty() && IsFolder(initial) ? initial : ToUtf16(fs::current_path(ec));
  if (run.folder.empty()) run.folder.assign(1, u'/');
  if (run.folder.size() > 1 && run.folder.back() == u'/') run.folder.pop_back();

  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  // Sizes are in dialog units: with base units of 6 by 13, 280 by 170 becomes 420 by 276 pixels.
  t.cx = 280;
  t.cy = 170;
  t.caption = Caption(run);
  t.fontName = u"MS Shell Dlg";
  t.pointSize = 8;
  // Labels stand before the controls they name, because the mnemonic of a static moves the focus
  // to a following control. They share the id 0xFFFF, as nothing looks them up.
  t.items.push_back({u"STATIC", u"Look &in:", 0xFFFF, 7, 7, 40, 9, WS_VISIBLE, 0});
  t.items.push_back({u"STATIC", u"", kFolderTextId, 50, 7, 223, 9, WS_VISIBLE, 0});
  t.items.push_back({u"LISTBOX", u"", kFolderListId, 7, 20, 100, 100,
                     WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 0});
  t.items.push_back({u"LISTBOX", u"", kFileListId, 112, 20, 161, 100,
                     WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, 0});
  t.items.push_back({u"STATIC", u"File &name:", 0xFFFF, 7, 128, 45, 9, WS_VISIBLE, 0});
  t.items.push_back({WC_COMBOBOXEXW, u"", kFileNameFieldId, 55, 126, 160, 80, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWN, 0});
  t.items.push_back({u"STATIC", u"Files of &type:", 0xFFFF, 7, 146, 45, 9, WS_VISIBLE, 0});
  t.items.push_back({u"COMBOBOX", u"", kFileTypeId, 55, 144, 160, 80, WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0});
  t.items.push_back({u"BUTTON", save ? u"&Save" : u"&Open", IDOK, 223, 126, 50, 14,
                     WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0});
  t.items.push_back({u"BUTTON", u"Cancel", IDCANCEL, 223, 144, 50, 14, WS_VISIBLE | WS_TABSTOP, 0});
  INT_PTR answer = DialogBoxIndirectParamW(nullptr, &t, ofn->hwndOwner, &FileDialogProc, reinterpret_cast<LPARAM>(&run));
  // The value -1 means the dialog could not be made, so run.error says nothing and a general
  // initialization error is reported.
  if (answer == -1) {
    SetCommDlgExtendedError(CDERR_INITIALIZATION);
    return FALSE;
  }
  SetCommDlgExtendedError(answer == IDOK ? 0 : run.error);
  return answer == IDOK;
}

// ---- The extended combo box: a combo box child with the same id and type -------------------------

struct ComboEx {
  HWND combo = nullptr;
};

LRESULT ComboExProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  ComboEx* c = ControlState<ComboEx>(h, message);
  if (!c) return DefWindowProcW(h, message, wParam, lParam);
  switch (message) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE));
      const int id = GetDlgCtrlID(h);
      // The low 16 style bits hold the CBS_ styles, so the inner box takes the drop-down kind
      // asked of the outer control. It also gets the same id, which Field relies on.
      c->combo = CreateWindowExW(0, WC_COMBOBOXW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | (style & 0xFFFF), 0, 0,
                                 cs ? cs->cx : 100, cs ? cs->cy : 100, h,
                                 HandleFromValue<HMENU>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(id))), nullptr, nullptr);
      // Answering -1 to WM_CREATE makes the creation of the outer window fail too.
      if (!c->combo) return -1;
      COMBOBOXINFO info;
      if (GetComboBoxInfo(c->combo, &info) && info.hwndItem && info.hwndItem != c->combo)
        SetWindowLongPtrW(info.hwndItem, GWLP_ID, id);  // the field carries the control's id
      // The requested height includes room for the drop-down list, so the outer window is resized
      // to the height the inner box really has.
      RECT r;
      GetWindowRect(c->combo, &r);
      SetWindowPos(h, nullptr, 0, 0, cs ? cs->cx : 100, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SETFONT:
      DefWindowProcW(h, message, wParam, lParam);
      if (c->combo) SendMessageW(c->combo, WM_SETFONT, wParam, lParam);
      return 0;
    case WM_SETFOCUS:
      if (c->combo) SetFocus(c->combo);
      return 0;
    case WM_COMMAND:
      // Passes the inner box's notifications on with the outer control's id and handle, so the
      // dialog deals with one control. The null test keeps a WM_COMMAND without a control handle
      // from matching a missing box.
      if (reinterpret_cast<HWND>(lParam) == c->combo && c->combo) {
        if (HWND parent = GetParent(h))
          SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<std::uint32_t>(GetDlgCtrlID(h)), HIWORD(wParam)),
                       reinterpret_cast<LPARAM>(h));
      }
      return 0;
    // The text lives in the inner box, so setting and reading it go there.
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: return c->combo ? SendMessageW(c->combo, message, wParam, lParam) : 0;
    case WM_ENABLE:
      if (c->combo) EnableWindow(c->combo, wParam != 0);
      return 0;
    default:
      // Forwards the combo box message range, so callers can treat this control as a plain combo
      // box.
      if (message >= CB_GETEDITSEL && message <= CB_GETCOMBOBOXINFO && c->combo)
        return SendMessageW(c->combo, message, wParam, lParam);
      return DefWindowProcW(h, message, wParam, lParam);
  }
}

}  // namespace

// Has to run before a template names this class, because an unknown control class makes the whole
// dialog fail.
void detail::EnsureComboBoxExClass() { RegisterControlClass(WC_COMBOBOXEXW, &ComboExProc, 8, CS_PARENTDC); }

// Matches the whole name, ignoring ASCII case, with ? for one character and * for any run,
// including an empty one.
bool FileNameMatches(std::u16string_view name, std::u16string_view pattern) {
  // "*.*" takes names without an extension too, as the classic dialogs do.
  if (pattern == u"*.*" || pattern == u"*") return true;
  // Only the last star is remembered. On a mismatch it takes one more character and matching
  // resumes behind it: for "a.tar.gz" and "*.gz" the dot at 1 matches but t is not g, so the star
  // grows until the dot at 5 fits and the rest follows.
  std::size_t n = 0, p = 0, star = std::u16string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      mark = n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // Pattern characters still left once the name is used up mean no match: "a." fails against
  // "a.c".
  return p == pattern.size();
}

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn) { return RunFileDialog(ofn, false); }
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn) { return RunFileDialog(ofn, true); }

}  // namespace zwin
