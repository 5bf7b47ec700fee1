// The model list pane played in an editor window opened through the exported API: the window on a
// context of a chosen kind, the pane and its utilities pane read in the editor's thread, the
// pane's controls found by id, its tabs clicked, its context menu opened, and PNG snapshots.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/core/document.h"
#include "editor/core/layout_manager.h"
#include "editor/models/model_control.h"
#include "editor/models/model_pages.h"
#include "editor/models/model_utilities.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "test_image_tab_support.h"
#include "zor/calls.h"

namespace zkeltest {

inline constexpr double kDefault = static_cast<double>(Z_DEFAULT);

class ModelPaneTest : public ImageTabTest {
 protected:
  void SetUp() override {
    ImageTabTest::SetUp();
    ZkelAlloc(zor::kDefaultSystem, Kind(), Z_DEFAULT, &context_);
    ASSERT_NE(context_, 0);
    zor::ClearLastError();
  }
  void TearDown() override {
    ZkelFree(context_);
    zwin::TakeMessageBoxRecords();
    ImageTabTest::TearDown();
  }
  virtual ZorInt64 Kind() const { return Z_GEOMETRIC; }

  // The class of the window through which the editor's thread runs the test's code (once a
  // process; the image tab fixture may have registered it already).
  static void RegisterInvoker() {
    static const bool registered = [] {
      zwin::WNDCLASSW wc;
      wc.lpfnWndProc = &EditorInvokerProc;
      wc.lpszClassName = u"ZkelImageTabTestInvoker";
      zwin::RegisterClassW(&wc);
      return true;
    }();
    (void)registered;
  }
  // "Models Context" (or its inquire form) on the context.
  zwin::HWND Open(UiDriver& driver, bool inquire = false) {
    if (!inquire) return OpenContextWindow(driver, context_);
    invoker_ = nullptr;
    driver.Start([this] {
      RegisterInvoker();
      invoker_ = zwin::CreateWindowExW(0, u"ZkelImageTabTestInvoker", u"", zwin::WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                       nullptr, nullptr);
      ZkelInquire(context_, Z_CONTEXT, 0, nullptr);
      zwin::DestroyWindow(invoker_);
      return 0;
    });
    zwin::HWND h = driver.WaitFor(u"Models Context Inquire");
    InEditorThread([this] { dialog_ = GetInteractiveApp()->dialog; });
    return h;
  }
  // "Models Control" on the context's model.
  zwin::HWND OpenModelWindow(UiDriver& driver, ZorInt64 model) {
    invoker_ = nullptr;
    driver.Start([this, model] {
      RegisterInvoker();
      invoker_ = zwin::CreateWindowExW(0, u"ZkelImageTabTestInvoker", u"", zwin::WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                       nullptr, nullptr);
      ZkelControlDouble(context_, model, 0, Z_DEFAULT);
      zwin::DestroyWindow(invoker_);
      return 0;
    });
    zwin::HWND h = driver.WaitFor(u"Models Control");
    InEditorThread([this] { dialog_ = GetInteractiveApp()->dialog; });
    return h;
  }

  CModelControl* Pane() {
    CModelControl* pane = nullptr;
    InEditorThread([&] {
      zwin::CWnd* view = dialog_ ? dialog_->MainView() : nullptr;
      if (auto* layout = dynamic_cast<CLayoutManager*>(view)) pane = layout->ModelPane();
      else pane = dynamic_cast<CModelControl*>(view);
    });
    return pane;
  }
  // The utilities pane's window: its controls are found under it (ids of the image tab and of the
  // editor dialog repeat theirs).
  zwin::HWND UtilitiesWindow() {
    CModelControl* pane = Pane();
    zwin::HWND u = nullptr;
    InEditorThread([&] { u = pane && pane->Utilities() ? pane->Utilities()->m_hWnd : nullptr; });
    EXPECT_NE(u, nullptr);
    return u;
  }
  CDoc* Document() {
    CDoc* document = nullptr;
    InEditorThread([&] { document = dialog_ ? dialog_->Document() : nullptr; });
    return document;
  }
  ZorInt64 Selected() {
    ZorInt64 s = 0;
    InEditorThread([&] { s = dialog_->Document()->selectedModel; });
    return s;
  }
  ZorInt64 Models() {
    ZorInt64 n = 0;
    InEditorThread([&] { n = ZkelInquire(context_, Z_CONTEXT, Z_NUMBER_OF_MODELS, nullptr); });
    return n;
  }
  // Runs f in the editor's thread, then the pane's refresh, as after a change the pane did not make.
  void ChangeAndRefresh(const std::function<void()>& f) {
    CModelControl* pane = Pane();
    InEditorThread([&] {
      f();
      if (pane) pane->Refresh(true);
    });
  }

  std::vector<std::u16string> TabTitles(CModelControl* pane) {
    std::vector<std::u16string> titles;
    InEditorThread([&] {
      for (const CModelPageEntry& e : pane->Pages()) titles.push_back(e.title.str());
    });
    return titles;
  }
  std::uint64_t Options(CModelControl* pane) {
    std::uint64_t options = 0;
    InEditorThread([&] { options = pane->ViewOptions(); });
    return options;
  }

  static std::vector<std::u16string> Entries(zwin::HWND top, int id) {
    zwin::HWND c = UiDriver::Control(top, id);
    std::vector<std::u16string> out;
    const int n = static_cast<int>(zwin::SendMessageW(c, zwin::CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char16_t buffer[256] = {};
      zwin::SendMessageW(c, zwin::CB_GETLBTEXT, static_cast<zwin::WPARAM>(i), reinterpret_cast<zwin::LPARAM>(buffer));
      out.emplace_back(buffer);
    }
    return out;
  }
  static int Selection(zwin::HWND top, int id) {
    return static_cast<int>(zwin::SendMessageW(UiDriver::Control(top, id), zwin::CB_GETCURSEL, 0, 0));
  }
  static std::u16string Label(zwin::HWND top, int id) { return zwin::GetWindowText(UiDriver::Control(top, id)); }
  static bool IsEnabled(zwin::HWND top, int id) { return zwin::IsWindowEnabled(UiDriver::Control(top, id)) != 0; }
  // An entry of the kind list chosen (the list scrolls to its selection when it drops down, so the
  // entry is set as the list's arrow keys set it; "Define" reads it).
  void ChooseKind(zwin::HWND utilities, int position) {
    InEditorThread([&] {
      zwin::SendMessageW(zwin::GetDlgItem(utilities, kModelKindListId), zwin::CB_SETCURSEL,
                         static_cast<zwin::WPARAM>(position), 0);
    });
    ASSERT_EQ(Selection(utilities, kModelKindListId), position);
  }
  // A button clicked in the editor's thread (BM_CLICK): its handler has run when this returns.
  // Only for buttons that open no modal window.
  void Press(UiDriver&, zwin::HWND top, int id) {
    zwin::HWND button = zwin::GetDlgItem(top, id);
    ASSERT_NE(button, nullptr) << "no button " << id;
    ASSERT_TRUE(zwin::IsWindowEnabled(button)) << "button " << id << " is greyed";
    InEditorThread([&] { zwin::SendMessageW(button, zwin::BM_CLICK, 0, 0); });
  }

  // The editor window's own tab (0 the main view, 1 the image).
  void SelectEditorTab(int index) {
    InEditorThread([this, index] {
      zwin::HWND tab = dialog_->TabControl();
      zwin::SendMessageW(tab, zwin::TCM_SETCURSEL, static_cast<zwin::WPARAM>(index), 0);
      zwin::NMHDR n{tab, static_cast<zwin::UINT_PTR>(kEditorTabControlId), zwin::TCN_SELCHANGE};
      zwin::SendMessageW(zwin::GetParent(tab), zwin::WM_NOTIFY, kEditorTabControlId, reinterpret_cast<zwin::LPARAM>(&n));
    });
  }
  // A tab of the pane clicked as a user does.
  void ClickPaneTab(zwin::HWND top, int index) {
    CModelControl* pane = Pane();
    ASSERT_NE(pane, nullptr);
    const zwin::HWND tab = pane->Tabs().m_hWnd;  // the editor dialog's "Open..." has the tab control's id
    ASSERT_NE(tab, nullptr);
    zwin::RECT r{};
    zwin::SendMessageW(tab, zwin::TCM_GETITEMRECT, static_cast<zwin::WPARAM>(index), reinterpret_cast<zwin::LPARAM>(&r));
    zwin::POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    zwin::ClientToScreen(tab, &at);
    zwin::input::Click(zwin::input::Button::kLeft, at);
    ASSERT_TRUE(UiDriver::WaitUntil([&] { return zwin::SendMessageW(tab, zwin::TCM_GETCURSEL, 0, 0) == index; }));
    zwin::SendMessageW(top, zwin::WM_NULL, 0, 0);
  }
  // The screen rectangle of the current page's model view frame.
  zwin::RECT ModelViewFrame(zwin::HWND top) {
    zwin::RECT r{0, 0, 0, 0};
    InEditorThread([&] {
      CModelControl* pane = nullptr;
      zwin::CWnd* view = dialog_->MainView();
      if (auto* layout = dynamic_cast<CLayoutManager*>(view)) pane = layout->ModelPane();
      else pane = dynamic_cast<CModelControl*>(view);
      CSettingsPageBase* page = pane ? pane->CurrentPage() : nullptr;
      if (zwin::HWND frame = page ? zwin::GetDlgItem(page->m_hWnd, kModelViewFrameId) : nullptr) zwin::GetWindowRect(frame, &r);
    });
    (void)top;
    return r;
  }
  // The context menu asked of the pane at a screen point (or (-1, -1)); answers the popup shown,
  // null when the pane showed none.
  zwin::HWND AskContextMenu(zwin::POINT at) {
    CModelControl* pane = Pane();
    std::atomic<int> seen{-1};
    std::function<void()> probe = [&seen] { seen = zwin::WaitForPopupMenu(0) != nullptr ? 1 : 0; };
    zwin::PostMessageW(pane->m_hWnd, zwin::WM_CONTEXTMENU, reinterpret_cast<zwin::WPARAM>(pane->m_hWnd),
                       zwin::MAKELPARAM(static_cast<zwin::WORD>(at.x), static_cast<zwin::WORD>(at.y)));
    // Posted after the request: the menu's own loop runs it while the menu shows, the editor's
    // loop once the pane refused.
    zwin::PostMessageW(invoker_, kRunInEditorMessage, 0, reinterpret_cast<zwin::LPARAM>(&probe));
    EXPECT_TRUE(UiDriver::WaitUntil([&seen] { return seen.load() != -1; }));
    return seen.load() == 1 ? zwin::WaitForPopupMenu(0) : nullptr;
  }
  static void CloseMenu(UiDriver& driver, zwin::HWND popup) {
    if (!popup) return;
    driver.Key(zwin::VK_ESCAPE);
    UiDriver::WaitUntil([] { return zwin::WaitForPopupMenu(0) == nullptr; });
  }
  static std::vector<std::u16string> MenuTexts(zwin::HMENU menu) {
    std::vector<std::u16string> out;
    for (int i = 0; i < zwin::GetMenuItemCount(menu); ++i) {
      const zwin::UINT state = zwin::GetMenuState(menu, static_cast<zwin::UINT>(i), zwin::MF_BYPOSITION);
      out.push_back((state & zwin::MF_SEPARATOR) ? u"-" : zwin::GetMenuString(menu, static_cast<zwin::UINT>(i), zwin::MF_BYPOSITION));
    }
    return out;
  }

  void Snapshot(zwin::HWND h, const char* name) {
    const std::filesystem::path pictures = std::filesystem::path(ZKEL_BUILD_DIR) / "pictures" / "editor";
    std::filesystem::create_directories(pictures);
    InEditorThread([&] {
      zwin::RedrawWindow(h, nullptr, nullptr, zwin::RDW_INVALIDATE | zwin::RDW_ALLCHILDREN | zwin::RDW_UPDATENOW);
      EXPECT_TRUE(zwin::SaveSnapshotPng(h, false, (pictures / name).string()));
    });
  }

  ZorId context_ = 0;
};

}  // namespace zkeltest
