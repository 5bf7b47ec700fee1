// Message boxes as real modal dialogs (a static text, an icon mark, and the buttons of the type),
// each recorded (text, caption, flags and the answer) for tests; the in-process clipboard with
// global memory blocks; the text conversions between UTF-16 and code pages (CP_ACP is UTF-8).
#pragma once
#include <string>
#include <vector>

#include "platform/ui/zwin.h"

namespace zwin {

inline constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
                      MB_RETRYCANCEL = 0x5, MB_TYPEMASK = 0xF, MB_ICONHAND = 0x10, MB_ICONSTOP = 0x10,
                      MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30,
                      MB_ICONASTERISK = 0x40, MB_ICONINFORMATION = 0x40, MB_ICONMASK = 0xF0, MB_DEFBUTTON1 = 0x0,
                      MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFMASK = 0xF00, MB_APPLMODAL = 0x0,
                      MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000;

// Runs the box modally over owner (disabled meanwhile); the caption defaults to "Error". Answers
// the button's id: Escape and the close box give IDCANCEL when the box has a Cancel button, IDOK
// for MB_OK, and nothing otherwise. 0 when the box cannot be made.
int MessageBoxW(HWND owner, const char16_t* text, const char16_t* caption, UINT flags);

struct MessageBoxRecord {
  std::u16string text, caption;
  UINT flags = 0;
  int answer = 0;  // 0 while the box is open
};
// The boxes shown so far (the oldest first), and taking them (clearing the record).
std::vector<MessageBoxRecord> MessageBoxRecords();
std::vector<MessageBoxRecord> TakeMessageBoxRecords();

// ---- Clipboard ---------------------------------------------------------------------------------

struct HGLOBAL__;
using HGLOBAL = HGLOBAL__*;
using HANDLE = HGLOBAL;
inline constexpr UINT GMEM_FIXED = 0x0, GMEM_MOVEABLE = 0x2, GMEM_ZEROINIT = 0x40, GHND = 0x42;
inline constexpr UINT CF_TEXT = 1, CF_UNICODETEXT = 13;

HGLOBAL GlobalAlloc(UINT flags, std::size_t bytes);  // null for a request over 256 MiB
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
std::size_t GlobalSize(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);  // null on success, the block when it is not one

// One clipboard for the process. Open fails while another window (or thread) holds it open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();  // the clipboard must be open by the caller
// The clipboard takes the block (freed when replaced or emptied); answers it, null when not open.
HANDLE SetClipboardData(UINT format, HANDLE data);
HANDLE GetClipboardData(UINT format);  // the clipboard's own block: not to be freed
BOOL IsClipboardFormatAvailable(UINT format);
// For tests: another owner holds the clipboard open (OpenClipboard then fails) until released.
void HoldClipboardForTest(bool busy);

// ---- Code pages ----------------------------------------------------------------------------------

inline constexpr UINT CP_ACP = 0, CP_UTF8 = 65001;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122, ERROR_NO_UNICODE_TRANSLATION = 1113;
// As Win32: a length of -1 takes the text to its terminator (and counts it); a zero output size
// answers the size needed; a buffer too short fails with 0 and ERROR_INSUFFICIENT_BUFFER (what
// fitted may have been written). CP_ACP is UTF-8 here; invalid UTF-8 becomes U+FFFD, a lone
// surrogate becomes U+FFFD in UTF-8.
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* wide, int wideCount, char* out, int outBytes,
                        const char* defaultChar, BOOL* usedDefault);
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* bytes, int byteCount, char16_t* out, int outCount);

}  // namespace zwin
