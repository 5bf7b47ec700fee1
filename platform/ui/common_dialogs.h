// Common dialogs: the colour dialog (classic layout: 48 basic colours, 16 custom colours and,
// opened in full, the red, green and blue edits with a preview), the file dialogs (classic
// layout over the real file system) and the extended error of the calling thread's last common
// dialog.
#pragma once
#include <string_view>

#include "platform/ui/zwin.h"

namespace zwin {

inline constexpr DWORD CC_RGBINIT = 0x1, CC_FULLOPEN = 0x2, CC_PREVENTFULLOPEN = 0x4, CC_SHOWHELP = 0x8,
                       CC_SOLIDCOLOR = 0x80, CC_ANYCOLOR = 0x100;
// Control ids of the colour dialog.
inline constexpr int COLOR_RED = 706, COLOR_GREEN = 707, COLOR_BLUE = 708, COLOR_CURRENT = 709, COLOR_ADD = 712,
                     COLOR_MIX = 719, COLOR_BOX1 = 720, COLOR_CUSTOM1 = 721;
// Our own numbering of the swatches: basic colour i is 1000 + i (0..47), custom colour i 1100 + i.
inline constexpr int kBasicColourId = 1000, kCustomColourId = 1100;
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001, CDERR_INITIALIZATION = 0x0002, FNERR_BUFFERTOOSMALL = 0x3003;

struct CHOOSECOLORW {
  DWORD lStructSize = sizeof(CHOOSECOLORW);
  HWND hwndOwner = nullptr;
  HWND hInstance = nullptr;
  COLORREF rgbResult = 0;
  COLORREF* lpCustColors = nullptr;  // 16 entries
  DWORD Flags = 0;
  LPARAM lCustData = 0;
  void* lpfnHook = nullptr;
  const char16_t* lpTemplateName = nullptr;
};

// Modal over the owner; TRUE with rgbResult set after OK, FALSE after Cancel (extended error 0)
// or a failure (CDERR_ codes). With CC_RGBINIT the dialog starts on rgbResult.
BOOL ChooseColorW(CHOOSECOLORW* cc);
// The 48 basic colours, rows of eight from the top left.
const COLORREF* BasicColours();
DWORD CommDlgExtendedError();

// ---- File dialogs ------------------------------------------------------------------------------
//
// The classic layout: the current folder (static 1088), its folders (list 1121: ".." first, then
// the folders by name; a double click opens one), its files filtered by the chosen type (list
// 1120, several selectable with OFN_ALLOWMULTISELECT), the file-name field (the edit 1148 inside
// the combo box 1148 inside the extended combo box 1148), the type combo 1136, OK and Cancel.
// Filters are "description\0patterns\0...\0\0" with patterns separated by ";" (trimmed of spaces,
// "*" and "?" wildcards, compared case-insensitively). Paths use "/".
//
// A user's choice in the file list writes the name into the field ("\"a\" \"b\"" for several) and
// sends CDN_SELCHANGE to the hook; OK (or a double click on a file) takes the field: a folder name
// opens that folder; otherwise the names are checked (OFN_FILEMUSTEXIST: a message box, the
// dialog stays), CDN_FILEOK goes to the hook (a non-zero answer in DWLP_MSGRESULT keeps the
// dialog), and the selection is written into lpstrFile: one full path, or with several names
// "folder\0name\0name\0\0". A selection longer than nMaxFile ends the dialog with 0, extended error
// FNERR_BUFFERTOOSMALL and the size needed in lpstrFile[0]. Cancel answers 0 with extended error 0.
//
// With OFN_ENABLEHOOK the hook is the procedure of a child dialog of the file dialog (its
// WM_INITDIALOG carries the OPENFILENAMEW); CDM_ messages go to the file dialog, its parent, and
// answer the length needed (terminator included), copying only into a buffer that holds it.
inline constexpr const char16_t* WC_COMBOBOXEXW = u"ComboBoxEx32";
inline constexpr int kFileNameFieldId = 1148, kFileListId = 1120, kFolderListId = 1121, kFileTypeId = 1136,
                     kFolderTextId = 1088;
inline constexpr DWORD OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_NOCHANGEDIR = 0x8,
                       OFN_ENABLEHOOK = 0x20, OFN_ALLOWMULTISELECT = 0x200, OFN_PATHMUSTEXIST = 0x800,
                       OFN_FILEMUSTEXIST = 0x1000, OFN_CREATEPROMPT = 0x2000, OFN_EXPLORER = 0x80000,
                       OFN_ENABLESIZING = 0x800000;
inline constexpr UINT CDN_FIRST = 0u - 601u, CDN_INITDONE = CDN_FIRST, CDN_SELCHANGE = CDN_FIRST - 1,
                      CDN_FOLDERCHANGE = CDN_FIRST - 2, CDN_FILEOK = CDN_FIRST - 5, CDN_TYPECHANGE = CDN_FIRST - 6;
inline constexpr UINT CDM_FIRST = 0x0400 + 100, CDM_GETSPEC = CDM_FIRST, CDM_GETFILEPATH = CDM_FIRST + 1,
                      CDM_GETFOLDERPATH = CDM_FIRST + 2;

struct OPENFILENAMEW {
  DWORD lStructSize = sizeof(OPENFILENAMEW);
  HWND hwndOwner = nullptr;
  HINSTANCE hInstance = nullptr;
  const char16_t* lpstrFilter = nullptr;
  char16_t* lpstrCustomFilter = nullptr;
  DWORD nMaxCustFilter = 0;
  DWORD nFilterIndex = 0;  // 1-based; 0 takes the first
  char16_t* lpstrFile = nullptr;
  DWORD nMaxFile = 0;
  char16_t* lpstrFileTitle = nullptr;
  DWORD nMaxFileTitle = 0;
  const char16_t* lpstrInitialDir = nullptr;
  const char16_t* lpstrTitle = nullptr;
  DWORD Flags = 0;
  WORD nFileOffset = 0;
  WORD nFileExtension = 0;
  const char16_t* lpstrDefExt = nullptr;
  LPARAM lCustData = 0;
  DLGPROC lpfnHook = nullptr;
  const char16_t* lpTemplateName = nullptr;
};

struct OFNOTIFYW {
  NMHDR hdr;
  OPENFILENAMEW* lpOFN = nullptr;
  char16_t* pszFile = nullptr;
};

// Modal over the owner: TRUE after OK with the selection in lpstrFile, FALSE after Cancel
// (extended error 0) or a failure (CDERR_ and FNERR_ codes).
BOOL GetOpenFileNameW(OPENFILENAMEW* ofn);
BOOL GetSaveFileNameW(OPENFILENAMEW* ofn);
// Whether a file name matches one pattern ("*", "?", case-insensitive).
bool FileNameMatches(std::u16string_view name, std::u16string_view pattern);

}  // namespace zwin
