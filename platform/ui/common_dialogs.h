// Common dialogs: the colour dialog (classic layout: 48 basic colours, 16 custom colours and,
// opened in full, the red, green and blue edits with a preview), and the extended error of the
// calling thread's last common dialog.
#pragma once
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

}  // namespace zwin
