// The settings page base: code-text tooltips by control id (cut to the notification's buffer, none
// for a control without a line), and the two messages a page sends its parent.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editor/core/interactive_dialog.h"
#include "editor/models/model_control.h"
#include "editor/core/window_scope.h"
#include "platform/ui/standard_controls.h"

namespace {

int gDestroyed = 0, gFocused = 0;
zwin::LRESULT ParentProc(zwin::HWND hwnd, zwin::UINT message, zwin::WPARAM wParam, zwin::LPARAM lParam) {
  // The messages are only counted and still go on to the default handling.
  if (message == kPageDestroyedMessage) ++gDestroyed;
  if (message == kPageFocusedMessage) ++gFocused;
  return zwin::DefWindowProcW(hwnd, message, wParam, lParam);
}

// Adds nothing; the behaviour under test is all inherited.
class CTestPage : public CModelControl {};

TEST(SettingsPage, TooltipsComeFromTheCodeTextAndThePageTellsItsParent) {
  RegisterEditorTemplates();
  const zwin::HINSTANCE before = zwin::AfxGetResourceHandle();
  zwin::AfxSetResourceHandle(EditorResourceModule());
  // A window class stays registered for the life of the process, so the static keeps a repeated
  // run of the test from registering it twice.
  static const bool registered = [] {
    zwin::WNDCLASSW wc;
    wc.lpfnWndProc = &ParentProc;
    wc.lpszClassName = u"ZkelSettingsPageParent";
    return zwin::RegisterClassW(&wc) != 0;
  }();
  ASSERT_TRUE(registered);
  zwin::HWND parent = zwin::CreateWindowExW(0, u"ZkelSettingsPageParent", u"", zwin::WS_POPUP | zwin::WS_VISIBLE, 0, 0,
                                            500, 400, nullptr, nullptr, nullptr, nullptr);
  auto* page = new CTestPage;  // a view deletes itself with its window
  ASSERT_TRUE(page->Create(nullptr, nullptr, zwin::WS_CHILD | zwin::WS_VISIBLE, zwin::RECT{0, 0, 400, 300},
                           zwin::CWnd::FromHandle(parent), kModelListTemplate));
  // The line is filed under 1050, the id given to the button below; that id is the only link
  // between the two.
  page->AddCodeLine(1050, u"ZkelControl", u"Z_CONTEXT", u"Z_NUMBER");
  zwin::HWND control = zwin::CreateWindowExW(0, u"Button", u"x", zwin::WS_CHILD | zwin::WS_VISIBLE, 0, 0, 20, 20,
                                             page->m_hWnd, zwin::HandleFromValue<zwin::HMENU>(1050), nullptr, nullptr);
  auto ask = [&](zwin::UINT code, zwin::HWND tool, zwin::LRESULT* handled) {
    zwin::NMTTDISPINFOW wide;
    zwin::NMTTDISPINFOA narrow;
    // Either structure begins with the header, so one pointer serves both the wide and the narrow
    // request.
    zwin::NMHDR* header = code == zwin::TTN_NEEDTEXTW ? &wide.hdr : &narrow.hdr;
    header->code = code;
    header->idFrom = reinterpret_cast<zwin::UINT_PTR>(tool);
    // The flag says that idFrom carries a window handle and not an id, so the page has to get the
    // control's id from the window.
    wide.uFlags = narrow.uFlags = zwin::TTF_IDISHWND;
    *handled = zwin::SendMessageW(page->m_hWnd, zwin::WM_NOTIFY, 0, reinterpret_cast<zwin::LPARAM>(header));
    return code == zwin::TTN_NEEDTEXTW ? zwin::Utf8FromUtf16(wide.szText) : std::string(narrow.szText);
  };
  zwin::LRESULT handled = 0;
  EXPECT_EQ(ask(zwin::TTN_NEEDTEXTW, control, &handled), "ZkelControl (..., Z_CONTEXT..., Z_NUMBER...)");
  EXPECT_EQ(ask(zwin::TTN_NEEDTEXTA, control, &handled), "ZkelControl (..., Z_CONTEXT..., Z_NUMBER...)");
  zwin::HWND other = zwin::CreateWindowExW(0, u"Button", u"y", zwin::WS_CHILD | zwin::WS_VISIBLE, 30, 0, 20, 20,
                                           page->m_hWnd, zwin::HandleFromValue<zwin::HMENU>(1051), nullptr, nullptr);
  EXPECT_EQ(ask(zwin::TTN_NEEDTEXTW, other, &handled), "") << "no line, no tip";

  // Creating the windows may already have raised the counters, so they start again from 0.
  gDestroyed = gFocused = 0;
  zwin::SetFocus(page->m_hWnd);
  EXPECT_EQ(gFocused, 1);
  // The page goes before its parent, so the parent is still there to receive the message. The page
  // object is deleted with its window and must not be used from here on.
  zwin::DestroyWindow(page->m_hWnd);
  EXPECT_EQ(gDestroyed, 1);
  zwin::DestroyWindow(parent);
  zwin::AfxSetResourceHandle(before);
}

}  // namespace
