// The controls of an editor page (a window made from a dialog template) by their ids, read and set
// as a user does, the notifications going to the page as its controls send them. A page fixture
// derives from it and names its page window:
//
//   class MyPageTest : public zkeltest::LeakCheckedHostTest, protected zkeltest::CPageControls {
//     zwin::HWND PageWindow() const override { return page_->m_hWnd; }
//   };
//   ...  Choose(kKindCombo, u"Edges");  EXPECT_EQ(Text(kValueEdit), u"12");
//
// A model page opens on a document of the test's inside a stand-in of the model list pane
// (OpenModelPage), as the pane makes its pages.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "editor/core/document.h"
#include "editor/core/settings_page_base.h"
#include "editor/core/window_scope.h"
#include "editor/models/model_view.h"
#include "platform/mfc/controls.h"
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

// The model list pane's stand-in: the view options it gives its pages and the notifications it
// hears from them.
class CModelPaneStandIn : public zwin::CWnd, public IModelViewOptions, public ISettingsPage {
 public:
  std::uint64_t options = kViewImage;
  int applied = 0, edited = 0, refreshed = 0;
  std::uint64_t ModelViewOptions() const override { return options; }
  bool RefreshModelPages() override {
    ++refreshed;
    return false;
  }
  void OnValueApplied() override { ++applied; }
  void OnValueEdited() override { ++edited; }
  void Refresh(bool) override {}
  void UpdateControls(bool) override {}
};

// A page of the type made from the template on the document, in a new pane stand-in of the size
// (the page 20 pixels narrower and lower), the editor's resources switched in first.
template <class Page>
void OpenModelPage(CDoc& document, zwin::UINT templateId, std::unique_ptr<CResourceModuleSwitch>& resources,
                   std::unique_ptr<CModelPaneStandIn>& pane, Page*& page, zwin::SIZE size = {720, 420}) {
  if (!resources) resources = std::make_unique<CResourceModuleSwitch>(kEditorModuleName);
  pane = std::make_unique<CModelPaneStandIn>();
  ASSERT_TRUE(pane->CreateEx(0, nullptr, u"Models", zwin::WS_OVERLAPPED | zwin::WS_VISIBLE, 0, 0, size.cx, size.cy,
                             nullptr, nullptr));
  page = new Page;
  zwin::CCreateContext context;
  context.m_pCurrentDoc = &document;
  ASSERT_TRUE(page->Create(nullptr, nullptr, zwin::WS_CHILD | zwin::WS_VISIBLE,
                           zwin::RECT{0, 0, size.cx - 20, size.cy - 20}, pane.get(), templateId, &context));
  page->OnInitialUpdate();
}

// The pane closed; the page goes with its window.
template <class Page>
void CloseModelPage(std::unique_ptr<CModelPaneStandIn>& pane, Page*& page) {
  if (pane) pane->DestroyWindow();
  pane.reset();
  page = nullptr;
}

}  // namespace zkeltest
