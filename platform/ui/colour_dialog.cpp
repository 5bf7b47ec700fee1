// The colour dialog: swatches drawn by the dialog (owner-drawn buttons), the RGB edits and the
// preview, custom colours, and the modal run.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/layer_state.h"
#include "platform/ui/owner_draw.h"

namespace zwin {
using namespace detail;

namespace {

// Runs the modal colour dialog on a template built in memory, with one Run record on the stack of
// ChooseColorW that the dialog reaches through DWLP_USER. Clicks on swatches and typing in the
// edits change the record's current colour, and WM_DRAWITEM paints swatches and preview from the
// record and this table. OK copies the current colour to the caller, and Cancel leaves the
// caller's result as it was. The order of the table is the order on screen, eight to a row, so
// entry 8, pure red, starts the second row.
constexpr COLORREF kBasic[48] = {
    RGB(255, 128, 128), RGB(255, 255, 128), RGB(128, 255, 128), RGB(0, 255, 128),   RGB(128, 255, 255), RGB(0, 128, 255),
    RGB(255, 128, 192), RGB(255, 128, 255), RGB(255, 0, 0),     RGB(255, 255, 0),   RGB(128, 255, 0),   RGB(0, 255, 64),
    RGB(0, 255, 255),   RGB(0, 128, 192),   RGB(128, 128, 192), RGB(255, 0, 255),   RGB(128, 64, 64),   RGB(255, 128, 64),
    RGB(0, 255, 0),     RGB(0, 128, 128),   RGB(0, 64, 128),    RGB(128, 128, 255), RGB(128, 0, 64),    RGB(255, 0, 128),
    RGB(128, 0, 0),     RGB(255, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 64),    RGB(0, 0, 255),     RGB(0, 0, 160),
    RGB(128, 0, 128),   RGB(128, 0, 255),   RGB(64, 0, 0),      RGB(128, 64, 0),    RGB(0, 64, 0),      RGB(0, 64, 64),
    RGB(0, 0, 128),     RGB(0, 0, 64),      RGB(64, 0, 64),     RGB(64, 0, 128),    RGB(0, 0, 0),       RGB(128, 128, 0),
    RGB(128, 128, 64),  RGB(128, 128, 128), RGB(64, 128, 128),  RGB(192, 192, 192), RGB(64, 0, 64),     RGB(255, 255, 255)};

struct Run {
  CHOOSECOLORW* cc = nullptr;
  COLORREF current = 0;
  COLORREF custom[16] = {};
  // The slot that the next added colour takes, from 0 to 15.
  int nextCustom = 0;
  bool updating = false;  // the dialog writes its edits
};

// Null until WM_INITDIALOG has stored the pointer, so messages that come earlier must be checked
// for it.
Run* RunOf(HWND dlg) { return reinterpret_cast<Run*>(GetWindowLongPtrW(dlg, DWLP_USER)); }

void ShowColour(HWND dlg, Run& r) {
  // Setting an edit's text sends EN_CHANGE before the call returns. Without the flag, the first
  // edit written would rebuild the current colour from one new channel and two old ones.
  r.updating = true;
  for (auto [id, value] : {std::pair{COLOR_RED, GetRValue(r.current)}, std::pair{COLOR_GREEN, GetGValue(r.current)},
                           std::pair{COLOR_BLUE, GetBValue(r.current)}}) {
    std::u16string text = Utf16FromUtf8(std::to_string(value));
    if (GetWindowText(GetDlgItem(dlg, id)) != text) SetDlgItemTextW(dlg, id, text.c_str());
  }
  r.updating = false;
  // The preview exists only in the full layout.
  if (HWND preview = GetDlgItem(dlg, COLOR_CURRENT)) InvalidateRect(preview, nullptr, TRUE);
}

// Text without a leading number reads as 0, and values are brought into range: "300" gives 255 and
// an empty edit gives 0.
int ReadChannel(HWND dlg, int id) {
  std::string t = Utf8FromUtf16(GetWindowText(GetDlgItem(dlg, id)));
  long v = std::strtol(t.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(v, 0, 255));
}

INT_PTR ColourProc(HWND dlg, UINT message, WPARAM wParam, LPARAM lParam) {
  Run* r = RunOf(dlg);
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dlg, DWLP_USER, lParam);
      // The local pointer was read before the line above stored it and is still null, so the
      // record is taken from lParam.
      ShowColour(dlg, *reinterpret_cast<Run*>(lParam));
      return TRUE;
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      if (!r || !dis || !dis->hDC) return TRUE;
      int id = static_cast<int>(dis->CtlID);
      COLORREF c = id == COLOR_CURRENT                                  ? r->current
                   : (id >= kCustomColourId && id < kCustomColourId + 16) ? r->custom[id - kCustomColourId]
                   : (id >= kBasicColourId && id < kBasicColourId + 48)   ? kBasic[id - kBasicColourId]
                                                                          : RGB(0, 0, 0);
      RECT box = dis->rcItem;
      // BF_ADJUST shrinks the box to the inside of the edge, so the fill below does not paint over
      // the border.
      DrawEdge(dis->hDC, &box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
      HBRUSH b = CreateSolidBrush(c);
      FillRect(dis->hDC, &box, b);
      // A brush is made for each drawing and has to be deleted each time, or GDI objects would
      // pile up with every repaint.
      DeleteObject(b);
      if ((dis->itemState & ODS_FOCUS) && id != COLOR_CURRENT) DrawFocusRect(dis->hDC, &dis->rcItem);
      return TRUE;
    }
    case WM_COMMAND: {
      if (!r) return FALSE;
      int id = LOWORD(wParam), code = HIWORD(wParam);
      if (id == IDOK) {
        // The caller's colour is written only here, which is why cancelling leaves it alone.
        r->cc->rgbResult = r->current;
        EndDialog(dlg, IDOK);
      } else if (id == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
      } else if (code == BN_CLICKED && id >= kBasicColourId && id < kBasicColourId + 48) {
        r->current = kBasic[id - kBasicColourId];
        ShowColour(dlg, *r);
      } else if (code == BN_CLICKED && id >= kCustomColourId && id < kCustomColourId + 16) {
        r->current = r->custom[id - kCustomColourId];
        ShowColour(dlg, *r);
      } else if (code == BN_CLICKED && id == COLOR_ADD) {
        r->custom[r->nextCustom] = r->current;
        // The caller's array is updated at once, so an added colour stays there even if the dialog
        // is then cancelled.
        if (r->cc->lpCustColors) r->cc->lpCustColors[r->nextCustom] = r->current;
        InvalidateRect(GetDlgItem(dlg, kCustomColourId + r->nextCustom), nullptr, TRUE);
        // After slot 15 the next colour goes to slot 0 again and replaces what was there.
        r->nextCustom = (r->nextCustom + 1) % 16;
      } else if (code == EN_CHANGE && !r->updating && (id == COLOR_RED || id == COLOR_GREEN || id == COLOR_BLUE)) {
        // The edits are not written back, so typing is not disturbed: after "300" the colour uses
        // 255 while the edit still shows 300.
        r->current = RGB(ReadChannel(dlg, COLOR_RED), ReadChannel(dlg, COLOR_GREEN), ReadChannel(dlg, COLOR_BLUE));
        if (HWND preview = GetDlgItem(dlg, COLOR_CURRENT)) InvalidateRect(preview, nullptr, TRUE);
      }
      return TRUE;
    }
    default: return FALSE;
  }
}
}  // namespace

// The pointer is to the static table of 48 colours, which the caller must not free.
const COLORREF* BasicColours() { return kBasic; }
namespace {
// One value for each thread, so a dialog on another thread cannot overwrite the error of this one.
thread_local DWORD tExtendedError = 0;
}  // namespace

DWORD CommDlgExtendedError() { return tExtendedError; }
void detail::SetCommDlgExtendedError(DWORD code) { tExtendedError = code; }

BOOL ChooseColorW(CHOOSECOLORW* cc) {
  // Cleared on entry, so that after FALSE a zero error means that the user cancelled and another
  // value means a failure.
  tExtendedError = 0;
  if (!cc) {
    tExtendedError = CDERR_INITIALIZATION;
    return FALSE;
  }
  if (cc->lStructSize != sizeof(CHOOSECOLORW)) {
    tExtendedError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  Run run;
  run.cc = cc;
  // The mask drops the top byte, which is no part of the colour and would otherwise come back in
  // the result.
  run.current = (cc->Flags & CC_RGBINIT) ? (cc->rgbResult & 0x00FFFFFF) : RGB(0, 0, 0);
  // A caller that gives this array must provide all 16 entries; without it the custom swatches
  // start black.
  if (cc->lpCustColors) std::copy_n(cc->lpCustColors, 16, run.custom);
  // CC_PREVENTFULLOPEN wins when both flags are set.
  bool full = (cc->Flags & CC_FULLOPEN) && !(cc->Flags & CC_PREVENTFULLOPEN);
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  t.cx = full ? 300 : 150;
  t.cy = 200;
  t.caption = u"Color";
  t.fontName = u"MS Shell Dlg";
  t.pointSize = 8;
  t.items.push_back({u"STATIC", u"&Basic colors:", 0xFFFF, 4, 4, 140, 9, WS_VISIBLE, 0});
  // Eight swatches to a row, 18 units apart across and 14 down: number 10 is in column 2 of row 1,
  // at x 42 and y 28.
  for (int i = 0; i < 48; ++i)
    t.items.push_back({u"BUTTON", u"", kBasicColourId + i, static_cast<short>(6 + (i % 8) * 18),
                       static_cast<short>(14 + (i / 8) * 14), 14, 11, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0});
  t.items.push_back({u"STATIC", u"&Custom colors:", 0xFFFF, 4, 104, 140, 9, WS_VISIBLE, 0});
  for (int i = 0; i < 16; ++i)
    t.items.push_back({u"BUTTON", u"", kCustomColourId + i, static_cast<short>(6 + (i % 8) * 18),
                       static_cast<short>(114 + (i / 8) * 14), 14, 11, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0});
  if (!full && !(cc->Flags & CC_PREVENTFULLOPEN))
    t.items.push_back({u"BUTTON", u"&Define Custom Colors >>", COLOR_MIX, 4, 150, 138, 14, WS_VISIBLE | WS_TABSTOP | WS_DISABLED, 0});
  t.items.push_back({u"BUTTON", u"OK", IDOK, 4, 180, 44, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0});
  t.items.push_back({u"BUTTON", u"Cancel", IDCANCEL, 52, 180, 44, 14, WS_VISIBLE | WS_TABSTOP, 0});
  if (full) {
    // Disabled because it only shows the colour and takes no clicks; owner-drawn so that
    // WM_DRAWITEM fills it.
    t.items.push_back({u"BUTTON", u"", COLOR_CURRENT, 152, 120, 40, 26, WS_VISIBLE | BS_OWNERDRAW | WS_DISABLED, 0});
    const char16_t* names[] = {u"&Red:", u"&Green:", u"Bl&ue:"};
    int ids[] = {COLOR_RED, COLOR_GREEN, COLOR_BLUE};
    for (int i = 0; i < 3; ++i) {
      t.items.push_back({u"STATIC", names[i], 0xFFFF, 200, static_cast<short>(122 + i * 14), 24, 9, WS_VISIBLE | SS_RIGHT, 0});
      t.items.push_back({u"EDIT", u"", ids[i], 226, static_cast<short>(120 + i * 14), 24, 12,
                         WS_VISIBLE | WS_TABSTOP | ES_NUMBER, WS_EX_CLIENTEDGE});
    }
    t.items.push_back({u"BUTTON", u"&Add to Custom Colors", COLOR_ADD, 152, 180, 142, 14, WS_VISIBLE | WS_TABSTOP, 0});
  }
  // The call returns only when the dialog has ended, so the record and the template on this stack
  // outlive their use.
  INT_PTR answer = DialogBoxIndirectParamW(nullptr, &t, cc->hwndOwner, &ColourProc, reinterpret_cast<LPARAM>(&run));
  // -1 means that the dialog could not be run, which must not be taken for a cancel.
  if (answer == -1) {
    tExtendedError = CDERR_INITIALIZATION;
    return FALSE;
  }
  return answer == IDOK;
}

}  // namespace zwin
