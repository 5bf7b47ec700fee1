// Message boxes, the clipboard and its memory blocks, and the code-page conversions.
#include "platform/ui/message_box.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/layer_state.h"

namespace zwin {
using namespace detail;

namespace {

// Shows modal message boxes and logs each one, keeps an in-process clipboard with its memory
// blocks, and converts text between UTF-16 and UTF-8. MessageBoxW logs the request, measures the
// text, builds a dialog template and runs it with BoxProc, which looks up the box's flags by
// window and ends the dialog with the chosen button's id. The log and the flag table share one
// mutex, which must not be held while the dialog runs. Blocks and clipboard state share a second
// mutex; setting, reading or emptying clipboard data works only between OpenClipboard and
// CloseClipboard on the same thread.
std::mutex& RecordMutex() {
  static std::mutex m;
  return m;
}
// Callers hold RecordMutex. The vector is allocated once and not destroyed, so it stays usable
// during static destruction.
std::vector<MessageBoxRecord>& Records() {
  static auto* r = new std::vector<MessageBoxRecord>;
  return *r;
}

struct Buttons {
  std::vector<std::pair<int, const char16_t*>> list;
  bool hasCancel = false;
};

// Expects the flags already masked with MB_TYPEMASK. An unlisted type falls back to a single OK
// button.
Buttons ButtonsOf(UINT type) {
  switch (type) {
    case MB_OKCANCEL: return {{{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}}, true};
    case MB_ABORTRETRYIGNORE: return {{{IDABORT, u"&Abort"}, {IDRETRY, u"&Retry"}, {IDIGNORE, u"&Ignore"}}, false};
    case MB_YESNOCANCEL: return {{{IDYES, u"&Yes"}, {IDNO, u"&No"}, {IDCANCEL, u"Cancel"}}, true};
    case MB_YESNO: return {{{IDYES, u"&Yes"}, {IDNO, u"&No"}}, false};
    case MB_RETRYCANCEL: return {{{IDRETRY, u"&Retry"}, {IDCANCEL, u"Cancel"}}, true};
    default: return {{{IDOK, u"OK"}}, false};
  }
}

// The box's state while it runs: its flags (by window).
std::unordered_map<std::uint64_t, UINT>& Boxes() {
  static auto* m = new std::unordered_map<std::uint64_t, UINT>;
  return *m;
}

INT_PTR BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    {
      // The lock covers just the table access, so a message delivered to this procedure by the
      // window calls below can take the non-recursive mutex again.
      std::lock_guard lock(RecordMutex());
      Boxes()[HandleValue(hwnd)] = static_cast<UINT>(lParam);
    }
    // The focus starts on the default button (MB_DEFBUTTONn).
    for (HWND c : ChildWindows(hwnd))
      if ((GetWindowLongPtrW(c, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON && UpperName(GetClassName(c)) == u"BUTTON") {
        SetFocus(c);
        // FALSE tells the dialog manager that the focus has been set here; TRUE would let it
        // choose the control itself.
        return FALSE;
      }
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  UINT flags;
  {
    std::lock_guard lock(RecordMutex());
    flags = Boxes()[HandleValue(hwnd)];
  }
  int id = LOWORD(wParam);
  if (id == IDCANCEL && !GetDlgItem(hwnd, IDCANCEL)) {
    // Escape or the close box: the Cancel of a box without one.
    if ((flags & MB_TYPEMASK) != MB_OK) return TRUE;
    // Turned into IDOK so that the search below finds the OK button. In a Yes/No box the return
    // above swallows the command instead, and the box stays open.
    id = IDOK;
  }
  // Only an id from this box's own button list ends the dialog; other commands are reported as
  // unhandled.
  for (auto& b : ButtonsOf(flags & MB_TYPEMASK).list)
    if (b.first == id) {
      EndDialog(hwnd, id);
      return TRUE;
    }
  return FALSE;
}

// Dialog units of a pixel width (base unit 6 across).
short Dlu(int pixels) { return static_cast<short>((pixels * 4 + 5) / 6); }
}  // namespace

int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT flags) {
  // A null caption becomes "Error", but an empty one stays empty.
  std::u16string body = text ? text : u"", title = caption ? caption : u"Error";
  std::size_t index;
  {
    std::lock_guard lock(RecordMutex());
    // Logged before the dialog runs, so a test can see a box that is still open. The index is kept
    // rather than a reference, because another box logged meanwhile may move the vector's storage.
    Records().push_back({body, title, flags, 0});
    index = Records().size() - 1;
  }
  // Layout in dialog units: the icon mark (when asked), the text's lines, the buttons in a row.
  HFONT font = CreatePointFont(80, u"MS Shell Dlg");
  int widest = 0, lines = 0;
  // Each newline starts a line, so the count is newlines plus one: "A\nBC" gives 2 lines, and an
  // empty text still gives 1.
  for (std::size_t at = 0;;) {
    std::size_t end = body.find(u'\n', at);
    std::u16string line = body.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
    widest = std::max<int>(widest, TextExtentInFont(font, line).cx);
    ++lines;
    if (end == std::u16string::npos) break;
    at = end + 1;
  }
  DeleteObject(font);
  Buttons buttons = ButtonsOf(flags & MB_TYPEMASK);
  bool icon = (flags & MB_ICONMASK) != 0;
  // Dlu rounds up, so the text is not clipped: 100 pixels give (400 + 5) / 6 = 67 units, and textW
  // becomes 71. Each line takes 8 units of height.
  short textX = icon ? 41 : 11, textW = static_cast<short>(Dlu(widest) + 4), textH = static_cast<short>(8 * lines);
  auto count = static_cast<short>(buttons.list.size());
  short buttonsW = static_cast<short>(count * 50 + (count - 1) * 4);
  // The wider of text and button row decides. Yes/No needs 2 * 50 + 4 = 104 units, so the box is
  // at least 126 wide and its buttons start at x = 11 and x = 65.
  short width = std::max<short>(static_cast<short>(textX + textW + 11), static_cast<short>(buttonsW + 22));
  // The content starts at y = 10, and 8 more units separate it from the buttons. One line without
  // an icon puts the buttons at 26; an icon raises that to 38.
  short top = static_cast<short>(std::max<int>(textH, icon ? 20 : 0) + 18);
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  t.cx = width;
  t.cy = static_cast<short>(top + 14 + 7);
  t.caption = title;
  t.fontName = u"MS Shell Dlg";
  // Keep face and size in step with the font measured above, or the computed width no longer fits
  // the text.
  t.pointSize = 8;
  if (icon) {
    // The icon's place: a framed mark (the icon images are not drawn).
    const char16_t* mark = (flags & MB_ICONMASK) == MB_ICONSTOP ? u"X" : (flags & MB_ICONMASK) == MB_ICONQUESTION ? u"?"
                           : (flags & MB_ICONMASK) == MB_ICONEXCLAMATION ? u"!" : u"i";
    t.items.push_back({u"STATIC", mark, 0xFFFF, 11, 10, 20, 20, SS_CENTER | SS_SUNKEN | WS_VISIBLE, 0});
  }
  t.items.push_back({u"STATIC", body, 0xFFFF, textX, 10, textW, textH, SS_LEFT | WS_VISIBLE, 0});
  // MB_DEFBUTTON2 is 0x100, which gives index 1. An index past the last button falls back to the
  // first.
  int defIndex = static_cast<int>((flags & MB_DEFMASK) >> 8);
  if (defIndex >= count) defIndex = 0;
  short x = static_cast<short>((width - buttonsW) / 2);
  for (int i = 0; i < count; ++i) {
    DWORD style = WS_VISIBLE | WS_TABSTOP | (i == defIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    t.items.push_back({u"BUTTON", buttons.list[static_cast<std::size_t>(i)].second, buttons.list[static_cast<std::size_t>(i)].first,
                       x, top, 50, 14, style, 0});
    x = static_cast<short>(x + 54);
  }
  INT_PTR r = DialogBoxIndirectParamW(nullptr, &t, owner, &BoxProc, static_cast<LPARAM>(flags));
  int answer = r > 0 ? static_cast<int>(r) : 0;
  // Locked only now, because BoxProc takes the same mutex on this thread while the dialog runs.
  std::lock_guard lock(RecordMutex());
  // The records may have been taken while the box was open: only a record still there is answered.
  if (index < Records().size()) Records()[index].answer = answer;
  // Drops the flags of windows that are gone; boxes still open on other threads keep theirs.
  std::erase_if(Boxes(), [](const auto& kv) { return !IsWindow(HandleFromValue<HWND>(kv.first)); });
  return answer;
}

std::vector<MessageBoxRecord> MessageBoxRecords() {
  std::lock_guard lock(RecordMutex());
  return Records();
}

std::vector<MessageBoxRecord> TakeMessageBoxRecords() {
  std::lock_guard lock(RecordMutex());
  std::vector<MessageBoxRecord> r;
  // Swapping empties the log and hands over its contents under one lock, so no record is lost or
  // returned twice.
  r.swap(Records());
  return r;
}

// ---- Global memory and the clipboard -------------------------------------------------------------

namespace {
struct Block {
  std::unique_ptr<BYTE[]> bytes;
  // The size asked for, which may be 0 although one byte is then allocated.
  std::size_t size = 0;
  int locks = 0;
};
// One mutex guards both the blocks and the clipboard, because handing a block over or freeing it
// touches the two together.
struct Clipboard {
  std::mutex mutex;
  std::unordered_map<std::uint64_t, Block> blocks;
  // Handles are plain numbers, not addresses. They step by 8 and are not reused, so a freed handle
  // is not mistaken for a newer block.
  std::uint64_t nextBlock = 0x7000000000ull;
  bool open = false;
  std::thread::id openBy;
  HWND owner = nullptr;
  bool heldForTest = false;
  std::unordered_map<UINT, HGLOBAL> data;
};
Clipboard& C() {
  static auto* c = new Clipboard;
  return *c;
}
constexpr std::size_t kMaxBlock = std::size_t{256} << 20;

// The caller holds the mutex. Erasing the entry releases the bytes, so pointers obtained from
// GlobalLock end here whatever the lock count.
void FreeLocked(HGLOBAL block) { C().blocks.erase(HandleValue(block)); }
// The caller holds the mutex. Ownership goes by thread, not by the window passed to OpenClipboard.
bool OpenedHere() { return C().open && C().openBy == std::this_thread::get_id(); }
}  // namespace

HGLOBAL GlobalAlloc(UINT, std::size_t bytes) {
  if (bytes > kMaxBlock) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard lock(C().mutex);
  std::uint64_t h = C().nextBlock;
  C().nextBlock += 8;
  Block& b = C().blocks[h];
  b.size = bytes;
  b.bytes = std::make_unique<BYTE[]>(std::max<std::size_t>(bytes, 1));  // zeroed
  return HandleFromValue<HGLOBAL>(h);
}

// The bytes do not move, so nested locks return the same address, valid until the block is freed.
void* GlobalLock(HGLOBAL block) {
  std::lock_guard lock(C().mutex);
  auto it = C().blocks.find(HandleValue(block));
  if (it == C().blocks.end()) return nullptr;
  ++it->second.locks;
  return it->second.bytes.get();
}

BOOL GlobalUnlock(HGLOBAL block) {
  std::lock_guard lock(C().mutex);
  auto it = C().blocks.find(HandleValue(block));
  if (it == C().blocks.end() || it->second.locks == 0) return FALSE;
  // TRUE means locks remain. After two locks the first unlock returns TRUE and the second FALSE,
  // so FALSE on the last unlock is not a failure.
  return --it->second.locks > 0;
}

std::size_t GlobalSize(HGLOBAL block) {
  std::lock_guard lock(C().mutex);
  auto it = C().blocks.find(HandleValue(block));
  return it == C().blocks.end() ? 0 : it->second.size;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  std::lock_guard lock(C().mutex);
  if (!C().blocks.count(HandleValue(block))) return block;
  for (auto& [f, h] : C().data)
    if (h == block) return block;  // the clipboard's own
  FreeLocked(block);
  return nullptr;
}

BOOL OpenClipboard(HWND owner) {
  std::lock_guard lock(C().mutex);
  // The same thread may open again, which just replaces the owner. Opens are not counted, so one
  // CloseClipboard ends them all.
  if (C().heldForTest || (C().open && !OpenedHere())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  C().open = true;
  C().openBy = std::this_thread::get_id();
  C().owner = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  std::lock_guard lock(C().mutex);
  if (!OpenedHere()) return FALSE;
  // The data stays on the clipboard for the next opener; only EmptyClipboard or a replacement
  // frees it.
  C().open = false;
  return TRUE;
}

BOOL EmptyClipboard() {
  std::lock_guard lock(C().mutex);
  if (!OpenedHere()) return FALSE;
  for (auto& [f, h] : C().data) FreeLocked(h);
  C().data.clear();
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  std::lock_guard lock(C().mutex);
  if (!OpenedHere() || !C().blocks.count(HandleValue(data))) return nullptr;
  // The comparison keeps a block that is set again under its own format from being freed just
  // before it is stored.
  if (auto it = C().data.find(format); it != C().data.end() && it->second != data) FreeLocked(it->second);
  C().data[format] = data;
  return data;
}

HANDLE GetClipboardData(UINT format) {
  std::lock_guard lock(C().mutex);
  if (!OpenedHere()) return nullptr;
  auto it = C().data.find(format);
  return it == C().data.end() ? nullptr : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  std::lock_guard lock(C().mutex);
  return C().data.count(format) ? TRUE : FALSE;
}

void HoldClipboardForTest(bool busy) {
  std::lock_guard lock(C().mutex);
  C().heldForTest = busy;
}

// ---- Code pages ----------------------------------------------------------------------------------

int WideCharToMultiByte(UINT codePage, DWORD, const char16_t* wide, int wideCount, char* out, int outBytes, const char*,
                        BOOL* usedDefault) {
  // UTF-8 can encode every code point, so the default character is not used and this stays FALSE,
  // even when a lone surrogate was replaced.
  if (usedDefault) *usedDefault = FALSE;
  if (!wide || wideCount < -1 || outBytes < 0 || (codePage != CP_ACP && codePage != CP_UTF8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminator is converted and counted too: u"é" gives 3 bytes, C3 A9 00.
  std::size_t n = wideCount == -1 ? std::char_traits<char16_t>::length(wide) + 1 : static_cast<std::size_t>(wideCount);
  std::string bytes = Utf8FromUtf16(std::u16string_view(wide, n));
  // Answered before out is checked, so a size query may pass a null buffer.
  if (outBytes == 0) return static_cast<int>(bytes.size());
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (bytes.size() > static_cast<std::size_t>(outBytes)) {
    // The cut is made by bytes and may fall inside a multi-byte character.
    std::memcpy(out, bytes.data(), static_cast<std::size_t>(outBytes));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}

int MultiByteToWideChar(UINT codePage, DWORD, const char* bytes, int byteCount, char16_t* out, int outCount) {
  if (!bytes || byteCount < -1 || outCount < 0 || (codePage != CP_ACP && codePage != CP_UTF8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::size_t n = byteCount == -1 ? std::strlen(bytes) + 1 : static_cast<std::size_t>(byteCount);
  std::u16string wide = Utf16FromUtf8(std::string_view(bytes, n));
  // Counted in UTF-16 units, so a character above U+FFFF counts as two.
  if (outCount == 0) return static_cast<int>(wide.size());
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (wide.size() > static_cast<std::size_t>(outCount)) {
    std::copy_n(wide.data(), outCount, out);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(wide.begin(), wide.end(), out);
  return static_cast<int>(wide.size());
}

}  // namespace zwin
