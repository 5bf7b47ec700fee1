// Shared pieces of the window-layer tests: a resource module with test templates, and a fixture
// that checks every test leaves no window behind.
#pragma once
#include <gtest/gtest.h>

#include "platform/mfc/afxwin.h"
#include "support/ui_driver.h"

namespace zkeltest {

// Gives window tests one shared resource module and checks that each test leaves as many windows
// alive as it found. Setup makes the module the current resource source, clears the input state
// and then counts the live windows; teardown counts again and prints the window tree if the
// numbers differ. A derived fixture therefore calls the base SetUp before it creates windows and
// destroys them before the base TearDown.
inline constexpr int kTestDialog = 128, kTestForm = 2036, kEditId = 1001, kCheckId = 1002;

inline zwin::HMODULE TestModule() {
  using namespace zwin;
  // The initialiser of a function-local static runs once, so later calls return the same handle
  // without registering the module or its dialogs again.
  static HMODULE module = [] {
    HMODULE m = RegisterModule(u"ZorKel.dll");
    // Static because the resource entry holds only a pointer to the template, which must stay
    // valid after the lambda returns.
    static DialogTemplate dialog{WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0, 0, 404, 261, u"Dialog",
                                 u"MS Shell Dlg", 8, u"",
                                 {{u"BUTTON", u"OK", IDOK, 340, 7, 50, 14, WS_TABSTOP | WS_VISIBLE | BS_DEFPUSHBUTTON, 0},
                                  {u"BUTTON", u"Cancel", IDCANCEL, 340, 24, 50, 14, WS_TABSTOP | WS_VISIBLE, 0},
                                  {u"EDIT", u"", kEditId, 7, 7, 100, 14, WS_TABSTOP | WS_VISIBLE, WS_EX_CLIENTEDGE},
                                  {u"BUTTON", u"Check", kCheckId, 7, 30, 100, 10, WS_TABSTOP | WS_VISIBLE | BS_AUTOCHECKBOX, 0}}};
    static DialogTemplate form{WS_CHILD | DS_CONTROL, 0, 0, 0, 200, 100, u"", u"MS Shell Dlg", 8, u"",
                               {{u"EDIT", u"", kEditId, 7, 7, 100, 14, WS_TABSTOP | WS_VISIBLE, 0}}};
    ResourceEntry e;
    e.type = RT_DIALOG;
    e.id = kTestDialog;
    e.dialog = &dialog;
    AddResource(m, e);
    // The entry is reused: its type is still RT_DIALOG, only the id and the template change.
    e.id = kTestForm;
    e.dialog = &form;
    AddResource(m, e);
    return m;
  }();
  return module;
}

// Runs the calling thread's queued messages (input, posted commands, paints) until none is left.
inline void PumpMessages() {
  zwin::MSG msg;
  while (zwin::PeekMessageW(&msg, nullptr, 0, 0, zwin::PM_REMOVE)) {
    zwin::TranslateMessage(&msg);
    zwin::DispatchMessageW(&msg);
  }
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zwin::AfxSetResourceHandle(TestModule());
    zwin::input::ResetInputState();
    before_ = zwin::LiveWindowCount();
  }
  void TearDown() override { EXPECT_EQ(zwin::LiveWindowCount(), before_) << zwin::DumpWindowTree(); }
  int before_ = 0;
};

}  // namespace zkeltest
