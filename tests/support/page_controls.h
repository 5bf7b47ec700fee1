// The controls of an editor page (a window made from a dialog template) by their ids, read and set
// as a user does, the notifications going to the page as its controls send them. A page fixture
// derives from it and names its page window:
//
//   class MyPageTest : public zkeltest::LeakCheckedHostTest, protected zkeltest::CPageControls {
//     zwin::HWND PageWindow() const override { return page_->m_hWnd; }
//   };
//   ...  Choose(kKindCombo, u"Edges");  EXPECT_EQ(Text(kValueEdit), u"12");
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/zwin.h"

namespace zkeltest {

class CPageControls {
 public:
  using Texts = std::vector<std::u16string>;

  virtual ~CPageControls() = default;

 protected:
  // The window whose controls these are, and which hears their notifications.
  virtual zwin::HWND PageWindow() const = 0;

  zwin::HWND Control(int id) const { return zwin::GetDlgItem(PageWindow(), id); }
  std::u16string Text(int id) const { return zwin::GetWindowText(Control(id)); }
  bool Enabled(int id) const { return zwin::IsWindowEnabled(Control(id)) != zwin::FALSE; }
  // The control's own visible style, whatever its parents show.
  bool Visible(int id) const {
    return (zwin::GetWindowLongPtrW(Control(id), zwin::GWL_STYLE) & zwin::WS_VISIBLE) != 0;
  }
  bool Checked(int id) const {
    return zwin::SendMessageW(Control(id), zwin::BM_GETCHECK, 0, 0) == zwin::BST_CHECKED;
  }
  // The entries of a combo, in its order.
  Texts Entries(int id) const {
    Texts out;
    const auto n = static_cast<int>(zwin::SendMessageW(Control(id), zwin::CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char16_t buffer[400] = {};
      zwin::SendMessageW(Control(id), zwin::CB_GETLBTEXT, static_cast<zwin::WPARAM>(i),
                         reinterpret_cast<zwin::LPARAM>(buffer));
      out.emplace_back(buffer);
    }
    return out;
  }
  // The combo's selected entry, "<none>" without one.
  std::u16string Selected(int id) const {
    const auto i = static_cast<int>(zwin::SendMessageW(Control(id), zwin::CB_GETCURSEL, 0, 0));
    const Texts entries = Entries(id);
    return i >= 0 && i < static_cast<int>(entries.size()) ? entries[static_cast<std::size_t>(i)] : u"<none>";
  }
  // A notification of the control to the page, as the control sends it.
  void Notify(int id, zwin::UINT code) {
    zwin::SendMessageW(PageWindow(), zwin::WM_COMMAND,
                       zwin::MAKEWPARAM(static_cast<zwin::WORD>(id), static_cast<zwin::WORD>(code)),
                       reinterpret_cast<zwin::LPARAM>(Control(id)));
  }
  // The combo's entry at the index chosen, as the list reports it.
  void Choose(int id, int index) {
    zwin::SendMessageW(Control(id), zwin::CB_SETCURSEL, static_cast<zwin::WPARAM>(index), 0);
    Notify(id, zwin::CBN_SELCHANGE);
  }
  // The combo's entry of that text chosen (a failure when the combo has none).
  void Choose(int id, const std::u16string& entry) {
    const Texts entries = Entries(id);
    const auto at = std::find(entries.begin(), entries.end(), entry);
    ASSERT_NE(at, entries.end()) << "no entry";
    Choose(id, static_cast<int>(at - entries.begin()));
  }
  // Text typed into a combo's field (an edit field's notification is zwin::EN_CHANGE).
  void Type(int id, const std::u16string& text, zwin::UINT code = zwin::CBN_EDITCHANGE) {
    zwin::SetWindowTextW(Control(id), text.c_str());
    Notify(id, code);
  }
  // A button clicked, as it tells the page.
  void Click(int id) { Notify(id, zwin::BN_CLICKED); }
};

}  // namespace zkeltest
