// Texts that do not fit their controls, measured as the controls paint them: a word-wrapped static
// in its rectangle, a single-line static, a push button, a check box or radio button beside its
// box, a group box's title in its top edge, a combo's text in its selection field and its entries
// across its dropped list.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/standard_controls.h"
#include "platform/ui/zwin.h"

namespace zkeltest {

struct TextMisfit {
  int id = 0;
  std::u16string text;
  zwin::SIZE need, have;
};

// The pixels a text takes in the control's font: the wrapped rectangle with DT_WORDBREAK (its
// width grows past the given one only for a word that does not fit), one line otherwise.
inline zwin::SIZE TextNeeds(zwin::HWND control, const std::u16string& text, int width, zwin::UINT format) {
  zwin::HDC dc = zwin::GetDC(control);
  auto font = reinterpret_cast<zwin::HFONT>(zwin::SendMessageW(control, zwin::WM_GETFONT, 0, 0));
  zwin::HFONT old = font ? zwin::SelectObject(dc, font) : nullptr;
  zwin::RECT r{0, 0, width, 0};
  zwin::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | zwin::DT_CALCRECT);
  if (old) zwin::SelectObject(dc, old);
  zwin::ReleaseDC(control, dc);
  return {r.right - r.left, r.bottom - r.top};
}

inline void CollectMisfits(zwin::HWND parent, std::vector<TextMisfit>& out) {
  using namespace zwin;
  for (HWND c : ChildWindows(parent)) {
    auto style = static_cast<DWORD>(GetWindowLongPtrW(c, GWL_STYLE));
    if (!(style & WS_VISIBLE)) continue;  // a hidden control shows no text
    CollectMisfits(c, out);
    std::u16string cls = GetClassName(c);
    for (char16_t& ch : cls) ch = (ch >= u'a' && ch <= u'z') ? static_cast<char16_t>(ch - 32) : ch;
    RECT rc;
    GetClientRect(c, &rc);
    SIZE have{rc.right, rc.bottom};
    auto check = [&](const std::u16string& text, int width, int height, UINT format) {
      if (text.empty()) return;
      SIZE need = TextNeeds(c, text, width, format);
      if (need.cx > width || need.cy > height) out.push_back({GetDlgCtrlID(c), text, need, {width, height}});
    };
    std::u16string text = GetWindowText(c);
    if (cls == u"STATIC") {
      DWORD type = style & SS_TYPEMASK;
      if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP) continue;
      bool oneLine = type == SS_LEFTNOWORDWRAP || (style & SS_CENTERIMAGE);
      int inset = (style & SS_SUNKEN) ? 2 : 0;
      check(text, have.cx - inset, have.cy - inset, oneLine ? DT_SINGLELINE : DT_WORDBREAK);
    } else if (cls == u"BUTTON") {
      DWORD type = style & BS_TYPEMASK;
      if (type == BS_OWNERDRAW) continue;
      if (type == BS_GROUPBOX) check(text, have.cx - 10, have.cy, DT_SINGLELINE);
      // A push button's text is centred over its whole face (the raised edge may run under it).
      else if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) check(text, have.cx, have.cy, DT_SINGLELINE);
      else check(text, have.cx - 17, have.cy, DT_SINGLELINE);  // the 13-pixel box and its gap
    } else if (cls == u"COMBOBOX") {
      // The shown text in the selection field; each entry across the dropped list.
      COMBOBOXINFO info;
      if (!GetComboBoxInfo(c, &info)) continue;
      int field = info.rcItem.right - info.rcItem.left - 2;
      check(text, field, have.cy, DT_SINGLELINE | DT_NOPREFIX);
      auto listWidth = static_cast<int>(SendMessageW(c, CB_GETDROPPEDWIDTH, 0, 0)) - 4;
      auto n = static_cast<int>(SendMessageW(c, CB_GETCOUNT, 0, 0));
      for (int i = 0; i < n; ++i) {
        auto len = static_cast<std::size_t>(SendMessageW(c, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0));
        std::u16string entry(len + 1, u'\0');
        SendMessageW(c, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(entry.data()));
        entry.resize(len);
        check(entry, listWidth, have.cy, DT_SINGLELINE | DT_NOPREFIX);
      }
    }
  }
}

inline std::vector<TextMisfit> TextMisfits(zwin::HWND root) {
  std::vector<TextMisfit> out;
  CollectMisfits(root, out);
  return out;
}

}  // namespace zkeltest
