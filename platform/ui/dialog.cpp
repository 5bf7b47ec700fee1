// Dialogs: the dialog class procedure, DefDlgProc, creation from templates, the keyboard interface
// and the modal loop.
#include <algorithm>

#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/layer_state.h"

namespace zwin {
using namespace detail;

namespace {
// Builds dialogs from templates, routes their messages, handles their keys and runs them modally.
// Creation makes the window hidden, sets its procedure and font, adds the controls, sends
// WM_INITDIALOG and shows the window last. A message goes through DialogProcDefault to the
// dialog's own procedure and, when that returns zero, to DefDlgProcW. EndDialog only marks the
// window's record; RunModalLoop watches the mark and hides the dialog, and its caller destroys it.
// The order CollectTabItems yields decides both the first focus and where Tab goes.
DLGPROC DialogProcOf(HWND hwnd) { return reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hwnd, DWLP_DLGPROC)); }


// The dialog whose keyboard interface a control belongs to: climbs through child dialogs
// (DS_CONTROL) and other child windows to the top-level window.
HWND TopDialogOf(HWND dialog) {
  HWND top = dialog;
  for (;;) {
    auto style = static_cast<DWORD>(GetWindowLongPtrW(top, GWL_STYLE));
    // WS_CHILD is tested first because GetParent of a popup gives its owner, and the climb must
    // not pass into that window.
    HWND parent = (style & WS_CHILD) ? GetParent(top) : nullptr;
    if (!parent) return top;
    top = parent;
  }
}

// Lists the controls Tab can reach, depth first: A, a page holding B and C, then D gives A, B, C,
// D. The page itself is not listed, and a hidden or disabled page takes its whole content out.
void CollectTabItems(HWND parent, std::vector<HWND>& out) {
  for (HWND c : ChildWindows(parent)) {
    auto style = static_cast<DWORD>(GetWindowLongPtrW(c, GWL_STYLE));
    auto ex = static_cast<DWORD>(GetWindowLongPtrW(c, GWL_EXSTYLE));
    if (!(style & WS_VISIBLE) || (style & WS_DISABLED)) continue;
    if (ex & WS_EX_CONTROLPARENT) {
      CollectTabItems(c, out);
      continue;
    }
    if (style & WS_TABSTOP) out.push_back(c);
  }
}

// An id stored by DM_SETDEFID wins over the button styles. Otherwise the first default push button
// among the direct children counts, and 0 means there is none.
int DefaultButtonId(HWND dialog) {
  {
    std::lock_guard lock(L().mutex);
    Window* w = Find(dialog);
    if (w && w->defId) return w->defId;
  }
  for (HWND c : ChildWindows(dialog)) {
    // The class has to be checked first, because other classes use the same style bits
    // differently: the value of BS_DEFPUSHBUTTON is SS_CENTER on a static.
    if (UpperName(GetClassName(c)) != u"BUTTON") continue;
    if ((GetWindowLongPtrW(c, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) return GetDlgCtrlID(c);
  }
  return 0;
}

// The font a template names (DS_SETFONT with a point size and face), made at the screen's logical
// pixels; null for a template without one (its controls keep the system font). The layer draws
// every face with one typeface, wider than the fonts the templates were sized for, and keeps the
// templates' units (kDialogBaseUnitX x kDialogBaseUnitY, those of that font): the font is made at
// the largest size whose line fits a one-line control (8 units tall), condensed so that its
// average character (of the 52 letters) is half a pixel under the horizontal unit, as that of the
// templates' font. The templates' texts then fit the controls they were sized for.
HFONT DialogFontOf(const DialogTemplate& tmpl) {
  if (tmpl.pointSize == 0 || tmpl.fontName.empty()) return nullptr;
  LOGFONTW f;
  // Points become pixels, and the negative sign asks for the character height: 8 points at 96 dots
  // per inch give -11.
  f.lfHeight = -MulDiv(tmpl.pointSize, GetDeviceCaps(nullptr, LOGPIXELSY), 72);
  f.lfWeight = FW_NORMAL;
  // At most 31 characters leave room for the terminator in the face name.
  std::size_t n = std::min<std::size_t>(tmpl.fontName.size(), 31);
  std::copy_n(tmpl.fontName.data(), n, f.lfFaceName);
  f.lfFaceName[n] = 0;
  constexpr std::u16string_view kLetters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  for (;;) {
    HFONT font = CreateFontIndirectW(&f);
    if (!font) return nullptr;
    SIZE letters = TextExtentInFont(font, kLetters);
    DeleteObject(font);
    // The second test ends the search at one pixel, before the height reaches 0, which would ask
    // for a default size.
    if (letters.cy <= DialogUnitsToPixelsY(8) || f.lfHeight >= -1) {
      double average = letters.cx / static_cast<double>(kLetters.size());
      // If the unit were 6 and the average letter 7 pixels, the factor would be 5.5 / 7, about
      // 0.79. The outer limit keeps narrow fonts from being widened, and the inner one avoids a
      // division by zero. The caller owns the font.
      return CreateCondensedFont(&f, std::min(1.0, (kDialogBaseUnitX - 0.5) / std::max(average, 1.0)));
    }
    ++f.lfHeight;  // one pixel smaller
  }
}

void FocusFirstTabItem(HWND dialog) {
  std::vector<HWND> items;
  CollectTabItems(dialog, items);
  if (!items.empty()) SetFocus(items.front());
}

void ClickButton(HWND top, int id) {
  HWND button = GetDlgItem(top, id);
  if (button && !IsWindowEnabled(button)) return;  // a disabled button does not answer the key
  // An id without a button is still sent, with a null handle, so a dialog can answer IDOK without
  // having such a control.
  SendMessageW(top, WM_COMMAND, MAKEWPARAM(static_cast<std::uint32_t>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
}
}  // namespace

LRESULT detail::DialogProcDefault(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  DLGPROC proc = DialogProcOf(hwnd);
  // There is no procedure yet while CreateWindowExW runs, since creation stores it afterwards;
  // those first messages go straight to DefDlgProcW.
  if (proc) {
    INT_PTR r = proc(hwnd, message, wParam, lParam);
    switch (message) {
      case WM_INITDIALOG:
      case WM_CTLCOLORDLG:
      case WM_CTLCOLORSTATIC:
        // For these messages the return value is itself the answer, such as a brush.
        if (r) return r;
        break;
      default:
        // Elsewhere a nonzero return just means "handled", and the answer is what the procedure
        // stored in DWLP_MSGRESULT before returning.
        if (r) return GetWindowLongPtrW(hwnd, DWLP_MSGRESULT);
        break;
    }
  }
  return DefDlgProcW(hwnd, message, wParam, lParam);
}

LRESULT DefDlgProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(hwnd, IDCANCEL);
      // A disabled Cancel button blocks closing as well.
      if (cancel && !IsWindowEnabled(cancel)) return 0;
      // Closing becomes a Cancel command, so the dialog's procedure decides how to end. Nothing is
      // destroyed here.
      PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID: {
      int id = DefaultButtonId(hwnd);
      // The id goes in the low word and DC_HASDEFID in the high one, which lets the receiver tell
      // an answer from a plain 0.
      return id ? static_cast<LRESULT>(MAKELPARAM(static_cast<std::uint32_t>(id), DC_HASDEFID) & 0xFFFFFFFF) : 0;
    }
    case DM_SETDEFID: {
      std::lock_guard lock(L().mutex);
      // Storing 0 brings back the search through the button styles.
      if (Window* w = Find(hwnd)) w->defId = static_cast<int>(wParam);
      return TRUE;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND f = GetFocus();
        std::lock_guard lock(L().mutex);
        // Focus outside the dialog is not recorded, so an earlier remembered control stays.
        if (Window* w = Find(hwnd); w && f && IsDescendant(hwnd, f)) w->lastFocus = f;
      } else {
        HWND last;
        {
          std::lock_guard lock(L().mutex);
          Window* w = Find(hwnd);
          // The remembered control may have been destroyed since, so its handle is looked up again
          // before use.
          last = w && w->lastFocus && Find(w->lastFocus) ? w->lastFocus : nullptr;
        }
        HWND f = GetFocus();
        if (f && IsChild(hwnd, f)) return 0;
        if (last) SetFocus(last); else FocusFirstTabItem(hwnd);
      }
      return 0;
    // The dialog does not keep the focus itself but passes it to its first tab item.
    case WM_SETFOCUS: FocusFirstTabItem(hwnd); return 0;
    case WM_NCDESTROY: {
      HFONT font = nullptr;
      {
        std::lock_guard lock(L().mutex);
        // The swap takes the font out of the record under the lock, so it is deleted just once. By
        // this message the controls that drew with it are already gone.
        if (Window* w = Find(hwnd)) std::swap(font, w->dialogFont);
      }
      if (font) DeleteObject(font);
      return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    case WM_NEXTDLGCTL: {
      // With a nonzero low word in lParam, wParam is the window to focus; otherwise it is the
      // direction, nonzero for backwards.
      HWND next = (lParam & 0xFFFF) ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(hwnd, GetFocus(), wParam != 0);
      if (next) SetFocus(next);
      return 0;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, const DialogTemplate* tmpl, HWND parent, DLGPROC proc,
                                LPARAM param) {
  if (!tmpl) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  EnsureSystemClasses();
  // Visibility is held back until WM_INITDIALOG has run, so the user does not see the controls
  // being filled in.
  DWORD style = tmpl->style & ~WS_VISIBLE;
  DWORD ex = tmpl->exStyle;
  // This makes CollectTabItems descend into the page, so its controls join the outer dialog's tab
  // order.
  if (style & DS_CONTROL) ex |= WS_EX_CONTROLPARENT;
  if (style & DS_MODALFRAME) ex |= WS_EX_DLGMODALFRAME;
  // The template's size is the client area; the fixed frame (with any scroll bars) goes around it.
  RECT in = NonClientInsets(style, ex);
  // The insets go around the client size: 200 pixels with 3 on either side give r from -3 to 203,
  // a width of 206.
  RECT r{-in.left, -in.top, DialogUnitsToPixelsX(tmpl->cx) + in.right, DialogUnitsToPixelsY(tmpl->cy) + in.bottom};
  int x = DialogUnitsToPixelsX(tmpl->x), y = DialogUnitsToPixelsY(tmpl->y);
  int w = r.right - r.left, h = r.bottom - r.top;
  if (!(style & WS_CHILD)) {
    if (parent) {
      RECT pr;
      // A template's position counts from the owner's top-level window, not from the control that
      // may have been passed as parent.
      GetWindowRect(GetAncestor(parent, GA_ROOT), &pr);
      x += pr.left;
      y += pr.top;
    }
    // Centring is on the screen and replaces the position worked out above.
    if (style & DS_CENTER) {
      x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
      y = (GetSystemMetrics(SM_CYSCREEN) - h) / 2;
    }
  }
  const char16_t* cls = tmpl->className.empty() ? kDialogClassName : tmpl->className.c_str();
  HWND dlg = CreateWindowExW(ex, cls, tmpl->caption.c_str(), style, x, y, w, h, parent, nullptr, instance, nullptr);
  if (!dlg) return nullptr;
  SetWindowLongPtrW(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  HFONT font = DialogFontOf(*tmpl);
  if (font) {
    {
      std::lock_guard lock(L().mutex);
      // From here the record owns the font, so destroying the dialog, also after a failed control
      // below, frees it.
      if (Window* d = Find(dlg)) d->dialogFont = font;
    }
    SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  for (const DialogItemTemplate& item : tmpl->items) {
    // The id is cut to 16 bits before it is widened, so -1 becomes 65535. WS_EX_NOPARENTNOTIFY
    // keeps the controls from reporting their creation to the dialog.
    HWND c = CreateWindowExW(item.exStyle | WS_EX_NOPARENTNOTIFY, item.className.c_str(), item.text.c_str(),
                             item.style | WS_CHILD, DialogUnitsToPixelsX(item.x), DialogUnitsToPixelsY(item.y),
                             DialogUnitsToPixelsX(item.cx), DialogUnitsToPixelsY(item.cy), dlg,
                             HandleFromValue<HMENU>(static_cast<std::uint64_t>(static_cast<std::uint16_t>(item.id))),
                             instance, nullptr);
    if (!c) {
      // Destroying the dialog may change the last error, so the reason for the failure is saved
      // across it.
      DWORD error = GetLastError();
      DestroyWindow(dlg);
      SetLastError(error);
      return nullptr;
    }
    if (font) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  std::vector<HWND> items;
  // This works although the dialog is still hidden, because each control's own WS_VISIBLE bit is
  // tested.
  CollectTabItems(dlg, items);
  HWND first = items.empty() ? nullptr : items.front();
  LRESULT r2 = SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  // The handler may have destroyed the dialog.
  if (!IsWindow(dlg)) return nullptr;
  // A nonzero answer leaves the focus to the dialog: the control is only remembered, and
  // WM_ACTIVATE focuses it once the window is shown. After zero nothing is stored, as the handler
  // chose for itself.
  if (r2 && first && IsWindow(first) && !(style & WS_CHILD)) {
    std::lock_guard lock(L().mutex);
    if (Window* d = Find(dlg)) d->lastFocus = first;
  }
  if (tmpl->style & WS_VISIBLE) ShowWindow(dlg, (style & WS_CHILD) ? SW_SHOWNA : SW_SHOW);
  return dlg;
}

HWND CreateDialogParamW(HINSTANCE instance, const char16_t* templateName, HWND parent, DLGPROC proc, LPARAM param) {
  // Templates are found by number only; a name given as a string fails as not found.
  if (!IS_INTRESOURCE(templateName)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const DialogTemplate* t =
      FindDialogTemplate(instance, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(templateName)));
  return CreateDialogIndirectParamW(instance, t, parent, proc, param);
}

bool DialogEnded(HWND dialog, INT_PTR* result) {
  std::lock_guard lock(L().mutex);
  auto it = L().windows.find(HandleValue(dialog));
  // A destroyed window counts as not ended, so a loop must test IsWindow as well. The result is
  // written only on true.
  if (it == L().windows.end() || !it->second->dialogEnded) return false;
  if (result) *result = it->second->dialogResult;
  return true;
}

// Only records the end and the result; the window lives on until someone destroys it.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  {
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(dialog);
    if (!w) return FALSE;
    w->dialogEnded = true;
    w->dialogResult = result;
  }
  PostMessageW(dialog, WM_NULL, 0, 0);  // wakes the modal loop when the end came from a sent message
  return TRUE;
}

// Returns the value given to EndDialog, or -1 when the dialog is no window, was destroyed without
// ending, or a quit message came first.
INT_PTR RunModalLoop(HWND dialog, HWND owner, const PretranslateHook& pretranslate) {
  if (!IsWindow(dialog)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  bool enableOwner = false;
  // An owner that is already disabled, say by an outer modal dialog, is left alone and so is not
  // enabled at the end either.
  if (owner && IsWindow(owner) && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    enableOwner = true;
  }
  INT_PTR result = -1;
  bool quit = false;
  int quitCode = 0;
  // A dialog that ended itself during WM_INITDIALOG is never shown here.
  if (!DialogEnded(dialog, nullptr)) {
    ShowWindow(dialog, SW_SHOW);
    MSG msg;
    while (!DialogEnded(dialog, &result) && IsWindow(dialog)) {
      LoopMessage got = GetLoopMessage(&msg);
      if (got == LoopMessage::kServed) continue;
      if (got == LoopMessage::kQuit) {
        quit = true;
        quitCode = static_cast<int>(msg.wParam);
        break;
      }
      // The hook sees a message before the keyboard interface does, and a true result uses it up.
      if (pretranslate && pretranslate(msg)) continue;
      if (IsDialogMessageW(dialog, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (!DialogEnded(dialog, &result)) result = -1;
  // The owner is enabled before the dialog hides; a disabled window cannot take the activation,
  // which would then pass to some other window.
  if (enableOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (IsWindow(dialog)) {
    ShowWindow(dialog, SW_HIDE);
    if (enableOwner && IsWindow(owner) && GetActiveWindow() == nullptr) SetActiveWindow(owner);
  }
  // Posted again so that the loop outside this one ends too.
  if (quit) PostQuitMessage(quitCode);
  return result;
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc,
                                LPARAM param) {
  HWND dlg = CreateDialogIndirectParamW(instance, tmpl, owner, proc, param);
  if (!dlg) return -1;
  // The owner is raised to its top-level window, because disabling just a control would leave the
  // rest usable.
  INT_PTR r = RunModalLoop(dlg, owner ? GetAncestor(owner, GA_ROOT) : nullptr, nullptr);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  return r;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> items;
  CollectTabItems(dialog, items);
  if (items.empty()) return nullptr;
  auto it = std::find(items.begin(), items.end(), control);
  // A control outside the list, or none, starts at the near end: the first item forwards, the last
  // backwards.
  if (it == items.end()) return previous ? items.back() : items.front();
  std::size_t i = static_cast<std::size_t>(it - items.begin());
  std::size_t n = items.size();
  // Wraps at both ends: of three items, back from 0 is (0 + 3 - 1) % 3 = 2, and on from 2 is 0.
  // Adding n keeps the unsigned value from going below zero.
  return items[previous ? (i + n - 1) % n : (i + 1) % n];
}

// TRUE means the message is finished, including the case where it was dispatched here, so the
// caller must not dispatch it again.
BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
  if (!msg || !msg->hwnd || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  LRESULT code = 0;
  if (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) {
    // The control is asked which keys it wants for itself, and it gets the message so that it can
    // decide by key.
    code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
  }
  if (msg->message == WM_KEYDOWN && !(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))) {
    // Keys act on the outermost window, so a control on a nested page reaches that window's OK and
    // Cancel.
    HWND top = TopDialogOf(dialog);
    switch (static_cast<int>(msg->wParam)) {
      case VK_TAB:
        // Leaves the switch, so the key is dispatched to the control like any other.
        if (code & DLGC_WANTTAB) break;
        if (HWND next = GetNextDlgTabItem(top, GetFocus(), GetKeyState(VK_SHIFT) < 0)) SetFocus(next);
        return TRUE;
      case VK_ESCAPE: {
        HWND cancel = GetDlgItem(top, IDCANCEL);
        if (cancel && !IsWindowEnabled(cancel)) return TRUE;  // a disabled Cancel: Escape does nothing
        SendMessageW(top, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return TRUE;
      }
      case VK_RETURN: {
        HWND focus = GetFocus();
        int id = 0;
        // Return presses the focused push button if there is one, then the dialog's default
        // button, and falls back to IDOK.
        if (focus && (code & DLGC_UNDEFPUSHBUTTON)) id = GetDlgCtrlID(focus);
        if (!id) {
          LRESULT def = SendMessageW(top, DM_GETDEFID, 0, 0);
          id = HIWORD(static_cast<std::uint64_t>(def)) == DC_HASDEFID ? LOWORD(static_cast<std::uint64_t>(def)) : IDOK;
        }
        ClickButton(top, id);
        return TRUE;
      }
      default: break;
    }
  }
  if (msg->message == WM_CHAR && !(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE | DLGC_WANTCHARS))) {
    // These characters belong to the dialog's keys, so they are dropped unless the control asked
    // for characters.
    if (msg->wParam == u'\t' || msg->wParam == u'\r' || msg->wParam == 0x1B) return TRUE;
  }
  TranslateMessage(msg);
  DispatchMessageW(msg);
  return TRUE;
}

void CentreOverOwner(HWND window) {
  HWND owner = GetParent(window);
  owner = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT area = screen, r;
  if (owner && IsWindowVisible(owner)) GetWindowRect(owner, &area);
  GetWindowRect(window, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  // The limits keep the window on the screen: an owner from 900 to 1100 and a width of 400 give
  // 800, which a 1024 screen cuts to 624. A window wider than the screen starts at 0.
  int x = std::clamp<int>(area.left + (area.right - area.left - w) / 2, 0, std::max<int>(screen.right - w, 0));
  int y = std::clamp<int>(area.top + (area.bottom - area.top - h) / 2, 0, std::max<int>(screen.bottom - h, 0));
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dialog, id);
  // A missing control gives 0, which cannot be told from a control that answers 0.
  return c ? SendMessageW(c, message, wParam, lParam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, const char16_t* text) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SetWindowTextW(c, text) : FALSE;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) return FALSE;
  SendMessageW(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND c = GetDlgItem(dialog, id);
  // A missing control reads as unchecked, since BST_UNCHECKED is 0.
  return c ? static_cast<UINT>(SendMessageW(c, BM_GETCHECK, 0, 0)) : 0;
}

}  // namespace zwin
