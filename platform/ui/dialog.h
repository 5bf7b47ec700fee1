// Dialogs over the window layer: windows made from templates, the dialog procedure protocol, the
// keyboard interface (IsDialogMessage) and the modal loop.
#pragma once
#include <functional>

#include "platform/ui/resources.h"
#include "platform/ui/zwin.h"

namespace zwin {

inline const char16_t* const kDialogClassName = u"#32770";

// Dialog units to pixels from the fixed base units 6 x 13: x = MulDiv(dlu, 6, 4),
// y = MulDiv(dlu, 13, 8).
int DialogUnitsToPixelsX(int dlu);
int DialogUnitsToPixelsY(int dlu);
inline constexpr int kDialogBaseUnitX = 6, kDialogBaseUnitY = 13;

// Creates a dialog window (class kDialogClassName or the template's) with its controls, sends
// WM_SETFONT-free WM_INITDIALOG with param; null when a control class is unknown (nothing of it
// is left behind, last error 1407) or the template is null (1814).
HWND CreateDialogIndirectParamW(HINSTANCE instance, const DialogTemplate* tmpl, HWND parent,
                                DLGPROC proc, LPARAM param);
HWND CreateDialogParamW(HINSTANCE instance, const char16_t* templateName, HWND parent, DLGPROC proc,
                        LPARAM param);
// Modal dialog: the owner is disabled for the run and enabled again; answers the EndDialog result,
// or -1 when the dialog cannot be made.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc,
                                LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
LRESULT DefDlgProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemTextW(HWND dialog, int id, const char16_t* text);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);

// The modal loop under a made dialog: disables owner (when given), shows the dialog, pumps
// messages (pretranslate first, then IsDialogMessage, then translate and dispatch) until
// EndDialog is called for it, the dialog is destroyed or WM_QUIT arrives (which it posts again);
// enables the owner again before the dialog is hidden. Serves sends to this thread throughout.
// Answers the EndDialog result, or -1 when the loop ended another way.
using PretranslateHook = std::function<bool(MSG&)>;
INT_PTR RunModalLoop(HWND dialog, HWND owner, const PretranslateHook& pretranslate);
// True once EndDialog was called for the dialog (the result is then in *result).
bool DialogEnded(HWND dialog, INT_PTR* result);
// Moves a top-level window to the centre of its owner (of the screen when it has no shown owner),
// kept on the screen: where framework dialogs and the common dialogs open.
void CentreOverOwner(HWND window);

}  // namespace zwin
