// Runs a modal dialog of the editor as its panes do (in a user thread, with the editor's resource
// module current), runs code in that thread while the dialog is open, and plays a user who types
// into a field and leaves it.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#include "editor/core/window_scope.h"
#include "platform/mfc/afxwin.h"
#include "support/ui_driver.h"

namespace zkeltest {

class DialogRunner {
 public:
  static constexpr zwin::UINT kRunMessage = zwin::WM_APP + 79;

  // dialog.DoModal() in the driver's user thread; the driver's Result() is the modal result.
  void Start(UiDriver& driver, zwin::CDialog& dialog) {
    invoker_ = nullptr;
    driver.Start([this, &dialog] {
      CResourceModuleSwitch resources(kEditorModuleName);
      invoker_ = MakeInvoker();
      const zwin::INT_PTR result = dialog.DoModal();
      zwin::DestroyWindow(invoker_.exchange(nullptr));
      return result;
    });
  }

  // Runs f in the dialog's thread: its modal loop serves the send.
  void InDialogThread(std::function<void()> f) {
    ASSERT_TRUE(UiDriver::WaitUntil([this] { return invoker_.load() != nullptr; }));
    zwin::SendMessageW(invoker_, kRunMessage, 0, reinterpret_cast<zwin::LPARAM>(&f));
  }

  // A click into the field, its text replaced, and Tab: answers the text the field shows once the
  // dialog has handled the focus leaving it.
  static std::u16string TypeAndLeave(UiDriver& driver, zwin::HWND dialog, int id, const std::u16string& text) {
    zwin::HWND field = UiDriver::Control(dialog, id);
    EXPECT_NE(field, nullptr) << "no field " << id;
    if (!field) return {};
    driver.Click(dialog, id);
    EXPECT_TRUE(UiDriver::WaitUntil([field] { return zwin::GetFocus() == field; })) << "field " << id;
    zwin::SetWindowTextW(field, text.c_str());
    driver.Key(zwin::VK_TAB);
    EXPECT_TRUE(UiDriver::WaitUntil([field] { return zwin::GetFocus() != field; })) << "field " << id;
    // The loop serves this send only after it handled the Tab.
    zwin::SendMessageW(dialog, zwin::WM_NULL, 0, 0);
    return zwin::GetWindowText(field);
  }

  // A control's rectangle in the dialog's client coordinates.
  static zwin::RECT ClientRectOf(zwin::HWND dialog, int id) {
    zwin::RECT r{0, 0, 0, 0};
    zwin::HWND c = zwin::GetDlgItem(dialog, id);
    if (!c) return r;
    zwin::GetWindowRect(c, &r);
    zwin::POINT a{r.left, r.top}, b{r.right, r.bottom};
    zwin::ScreenToClient(dialog, &a);
    zwin::ScreenToClient(dialog, &b);
    return zwin::RECT{a.x, a.y, b.x, b.y};
  }

 private:
  static zwin::LRESULT InvokerProc(zwin::HWND hwnd, zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
    if (message == kRunMessage) {
      (*reinterpret_cast<std::function<void()>*>(lParam))();
      return 1;
    }
    return zwin::DefWindowProcW(hwnd, message, wParam, lParam);
  }
  static zwin::HWND MakeInvoker() {
    static const bool registered = [] {
      zwin::WNDCLASSW wc;
      wc.lpfnWndProc = &InvokerProc;
      wc.lpszClassName = u"ZkelDialogRunnerInvoker";
      return zwin::RegisterClassW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    return zwin::CreateWindowExW(0, u"ZkelDialogRunnerInvoker", u"", zwin::WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                 nullptr, nullptr);
  }

  std::atomic<zwin::HWND> invoker_{nullptr};
};

}  // namespace zkeltest
