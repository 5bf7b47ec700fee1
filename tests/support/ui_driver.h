// Drives the window layer from a test: runs a call in a "user" thread, waits for a window by its
// caption (an event of the layer, no polling), scripts input by control id, reads state and closes
// the dialog with OK or Cancel. On a failed test it prints the window tree.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "platform/ui/common_dialogs.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/presenter.h"
#include "platform/ui/standard_controls.h"
#include "platform/ui/zwin.h"

namespace zkeltest {

class UiDriver {
 public:
  static constexpr int kTimeoutMs = 10000;
  // While a driver lives it plays the user: the module's interactive dialogs open headless.
  UiDriver() {
    zwin::input::ResetInputState();
    zwin::BeginDrivingHeadlessWindows();
  }
  // A test that failed before its windows were closed leaves the user thread in their loops:
  // they are closed here, so that the failure is reported at once instead of the join waiting
  // for ever. A passing test that did not wait for the answer gets the timeout to finish first.
  ~UiDriver() {
    struct CEndDriving {
      ~CEndDriving() { zwin::EndDrivingHeadlessWindows(); }
    } endDriving;
    const bool failed = ::testing::Test::HasFailure();
    if (failed) std::cerr << "window tree:\n" << zwin::DumpWindowTree();
    if (!user_.joinable()) return;
    if (result_.valid() && (failed || result_.wait_for(std::chrono::milliseconds(kTimeoutMs)) != std::future_status::ready))
      CloseUserWindows();
    user_.join();
  }
  UiDriver(const UiDriver&) = delete;
  UiDriver& operator=(const UiDriver&) = delete;

  // Runs call() in the user thread; Result() waits for its answer.
  template <class F>
  void Start(F call) {
    std::packaged_task<std::int64_t()> task([call]() mutable { return static_cast<std::int64_t>(call()); });
    result_ = task.get_future();
    user_ = std::thread(std::move(task));
  }
  // The call's answer; a call still running after the timeout fails the test (the window tree is
  // printed and the process ends: the user thread cannot be abandoned).
  std::int64_t Result() {
    if (result_.wait_for(std::chrono::milliseconds(kTimeoutMs)) != std::future_status::ready) {
      ADD_FAILURE() << "the user thread did not finish";
      std::cerr << "window tree:\n" << zwin::DumpWindowTree() << std::flush;
      std::abort();
    }
    std::int64_t r = result_.get();
    user_.join();
    return r;
  }

  zwin::HWND WaitFor(const std::u16string& caption) {
    zwin::HWND h = zwin::WaitForVisibleWindow(caption, kTimeoutMs);
    EXPECT_NE(h, nullptr) << "no window \"" << zwin::Utf8FromUtf16(caption) << "\"";
    // A send is served only by the window's loop: once it answers, the window is shown, active
    // and focused, and its loop runs.
    if (h) zwin::SendMessageW(h, zwin::WM_NULL, 0, 0);
    return h;
  }

  // A click in the middle of a control, found by id under the window (searched in depth).
  static zwin::HWND Control(zwin::HWND top, int id) {
    if (zwin::HWND h = zwin::GetDlgItem(top, id)) return h;
    for (zwin::HWND c : zwin::ChildWindows(top))
      if (zwin::HWND h = Control(c, id)) return h;
    return nullptr;
  }
  static zwin::POINT Centre(zwin::HWND h) {
    zwin::RECT r;
    zwin::GetWindowRect(h, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  void Click(zwin::HWND top, int id) {
    zwin::HWND c = Control(top, id);
    ASSERT_NE(c, nullptr) << "no control " << id;
    zwin::input::Click(zwin::input::Button::kLeft, Centre(c));
  }
  void Key(int vk) { zwin::input::Key(vk); }
  void Type(const std::u16string& text) {
    for (char16_t ch : text) zwin::input::Char(ch);
  }
  // Resizes by an edge (WMSZ_ value) or, with WMSZ_BOTTOMRIGHT, as the size grip does.
  void SizeBy(zwin::HWND top, zwin::WPARAM edge, int dx, int dy) { zwin::SizeWindowByEdge(top, edge, dx, dy); }
  std::u16string Text(zwin::HWND top, int id) { return zwin::GetWindowText(Control(top, id)); }
  // A combo's entry chosen as a user does: the drop-down opened by its button, the entry clicked.
  void Choose(zwin::HWND top, int id, int index) {
    zwin::HWND c = Control(top, id);
    ASSERT_NE(c, nullptr) << "no combo " << id;
    zwin::RECT wr;
    zwin::GetWindowRect(c, &wr);
    zwin::COMBOBOXINFO info;
    ASSERT_TRUE(zwin::GetComboBoxInfo(c, &info));
    int item = static_cast<int>(zwin::SendMessageW(c, zwin::CB_GETITEMHEIGHT, 0, 0));
    // Mouse input goes to the window under the point when it is scripted, so each click waits
    // for the one before it to open, or close, the list.
    auto listShown = [c] {
      zwin::COMBOBOXINFO now;
      return zwin::GetComboBoxInfo(c, &now) && now.hwndList && zwin::IsWindowVisible(now.hwndList);
    };
    zwin::input::Click(zwin::input::Button::kLeft, {wr.left + (info.rcButton.left + info.rcButton.right) / 2, wr.top + 5});
    ASSERT_TRUE(WaitUntil(listShown)) << "the list of combo " << id << " did not open";
    zwin::input::Click(zwin::input::Button::kLeft, {wr.left + 10, wr.bottom + 1 + index * item + item / 2});
    ASSERT_TRUE(WaitUntil([&] { return !listShown(); })) << "the list of combo " << id << " did not close";
  }
  // Waits (up to the timeout) until done() answers true, checking every millisecond.
  template <class F>
  static bool WaitUntil(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Text typed into a control (a combo's edit or an edit), after a click that focuses it.
  void TypeInto(zwin::HWND top, int id, const std::u16string& text) {
    zwin::HWND c = Control(top, id);
    ASSERT_NE(c, nullptr) << "no control " << id;
    zwin::RECT wr;
    zwin::GetWindowRect(c, &wr);
    zwin::input::Click(zwin::input::Button::kLeft, {wr.left + 4, (wr.top + wr.bottom) / 2});
    // Characters go to the focus when they are scripted: wait for the click to focus the control.
    ASSERT_TRUE(WaitUntil([c] {
      zwin::HWND focus = zwin::GetFocus();
      return focus == c || (focus != nullptr && zwin::IsChild(c, focus));
    })) << "control " << id << " did not take the focus";
    Type(text);
  }
  // A trackbar's thumb dragged by dx pixels.
  void DragTrackbar(zwin::HWND top, int id, int dx) {
    zwin::HWND c = Control(top, id);
    ASSERT_NE(c, nullptr) << "no trackbar " << id;
    zwin::RECT thumb;
    zwin::SendMessageW(c, zwin::TBM_GETTHUMBRECT, 0, reinterpret_cast<zwin::LPARAM>(&thumb));
    zwin::POINT at{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
    zwin::ClientToScreen(c, &at);
    zwin::input::MouseMove(at);
    zwin::input::MouseDown(zwin::input::Button::kLeft, at);
    zwin::input::MouseMove({at.x + dx, at.y});
    zwin::input::MouseUp(zwin::input::Button::kLeft, {at.x + dx, at.y});
  }
  // A press at a point of a scroll bar control (pixels from its top-left).
  void PressScrollBar(zwin::HWND top, int id, zwin::POINT at) {
    zwin::HWND c = Control(top, id);
    ASSERT_NE(c, nullptr) << "no scroll bar " << id;
    zwin::ClientToScreen(c, &at);
    zwin::input::Click(zwin::input::Button::kLeft, at);
  }
  // The item of a command in the popup menu that shows (waits for it), clicked with the given
  // button.
  void PickMenuItem(zwin::UINT command, zwin::input::Button button = zwin::input::Button::kLeft) {
    zwin::HWND popup = zwin::WaitForPopupMenu(kTimeoutMs);
    ASSERT_NE(popup, nullptr) << "no popup menu";
    zwin::HMENU menu = zwin::MenuOfPopupWindow(popup);
    int n = zwin::GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i)
      if (zwin::GetMenuItemID(menu, i) == command) {
        zwin::RECT r;
        ASSERT_TRUE(zwin::GetMenuItemRect(nullptr, menu, static_cast<zwin::UINT>(i), &r));
        zwin::POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        zwin::input::MouseMove(at);
        zwin::input::MouseDown(button, at);
        zwin::input::MouseUp(button, at);
        return;
      }
    ADD_FAILURE() << "no item " << command << " in the popup menu";
  }
  // A message box with this caption answered with a button (IDOK, IDYES, ...).
  void AnswerMessageBox(const std::u16string& caption, int button) {
    zwin::HWND box = WaitFor(caption);
    if (box) Click(box, button);
  }
  // The colour dialog filled with a colour and confirmed.
  void FillColourDialog(zwin::COLORREF colour) {
    zwin::HWND h = WaitFor(u"Color");
    if (!h) return;
    auto set = [&](int id, int value) {
      std::u16string text = zwin::Utf16FromUtf8(std::to_string(value));
      zwin::SetDlgItemTextW(h, id, text.c_str());
    };
    set(zwin::COLOR_RED, zwin::GetRValue(colour));
    set(zwin::COLOR_GREEN, zwin::GetGValue(colour));
    set(zwin::COLOR_BLUE, zwin::GetBValue(colour));
    CloseOk(h);
  }
  // A list box entry clicked (modifiers as MK_CONTROL / MK_SHIFT are not scripted: a plain click).
  void ClickEntry(zwin::HWND top, int id, int index) {
    zwin::HWND list = Control(top, id);
    ASSERT_NE(list, nullptr) << "no list " << id;
    zwin::RECT item;
    ASSERT_NE(zwin::SendMessageW(list, zwin::LB_GETITEMRECT, static_cast<zwin::WPARAM>(index), reinterpret_cast<zwin::LPARAM>(&item)),
              zwin::LB_ERR) << "no entry " << index;
    zwin::POINT p{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    zwin::ClientToScreen(list, &p);
    zwin::input::Click(zwin::input::Button::kLeft, p);
  }
  // The file dialog with this caption: a name (or several, each in double quotes) typed into its
  // file-name field and confirmed.
  void FillFileDialog(const std::u16string& caption, const std::u16string& names) {
    zwin::HWND h = WaitFor(caption);
    if (!h) return;
    TypeInto(h, zwin::kFileNameFieldId, names);
    CloseOk(h);
  }
  void CloseOk(zwin::HWND top) { Click(top, zwin::IDOK); }
  void CloseCancel(zwin::HWND top) { Click(top, zwin::IDCANCEL); }

 private:
  // Asks every window that another thread shows, and that takes input, to close (a menu popup
  // with Escape, any other window with WM_CLOSE: a dialog answers it as Cancel), round after
  // round until the user thread's call returns. A call that does not return within the timeout
  // ends the process, as in Result().
  void CloseUserWindows() {
    const zwin::DWORD self = zwin::GetCurrentThreadId();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (result_.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > end) {
        std::cerr << "the user thread did not finish after its windows were closed; window tree:\n"
                  << zwin::DumpWindowTree() << std::flush;
        std::abort();
      }
      for (zwin::HWND h : zwin::TopLevelWindows()) {
        if (!zwin::IsWindow(h) || zwin::GetWindowThreadId(h) == self || !zwin::IsWindowVisible(h) ||
            !zwin::IsWindowEnabled(h))
          continue;
        if (zwin::MenuOfPopupWindow(h) != nullptr) {
          zwin::PostMessageW(h, zwin::WM_KEYDOWN, static_cast<zwin::WPARAM>(zwin::VK_ESCAPE), 0);
        } else {
          zwin::PostMessageW(h, zwin::WM_CLOSE, 0, 0);
        }
      }
    }
  }

  std::thread user_;
  std::future<std::int64_t> result_;
};

}  // namespace zkeltest
