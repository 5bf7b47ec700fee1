// The picture control that forwards its mouse input to an ancestor.
#include <gtest/gtest.h>

#include <vector>

#include "editor/core/mouse_forwarding_static.h"
#include "platform/mfc/afxwin.h"
#include "platform/ui/zwin.h"

namespace {

using namespace zwin;

// Builds a chain of three windows, a top window, a pane and the picture control, and checks which
// ancestor receives the picture's mouse input and in whose coordinates. The recording windows note
// three mouse messages in WindowProc before passing them on to CWnd, so their seen lists tell who
// was reached. The number of levels set on the picture decides whether that is the pane or the top
// window.
class CRecordingWnd : public CWnd {
 public:
  struct Seen {
    UINT message;
    WPARAM wParam;
    POINT point;
  };
  std::vector<Seen> seen;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONUP || message == WM_MOUSEMOVE)
      seen.push_back({message, wParam, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}});
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

TEST(MouseForwardingStatic, ClicksGoToTheAncestorInItsCoordinatesAndErasingAsksForARepaint) {
  CRecordingWnd top;
  ASSERT_TRUE(top.CreateEx(0, nullptr, u"Page", WS_OVERLAPPED, 0, 0, 300, 200, nullptr, nullptr));
  CRecordingWnd pane;
  ASSERT_TRUE(pane.Create(nullptr, u"", WS_CHILD | WS_VISIBLE, RECT{10, 20, 210, 170}, &top, 100));
  CMouseForwardingStatic picture;
  EXPECT_EQ(picture.GetLevels(), 1);
  picture.SetLevels(2);
  ASSERT_TRUE(picture.Create(u"", WS_CHILD | WS_VISIBLE, RECT{5, 7, 105, 87}, &pane, 101));

  picture.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4));
  picture.SendMessage(WM_RBUTTONUP, 0, MAKELPARAM(1, 1));
  ASSERT_EQ(top.seen.size(), 2u);
  EXPECT_TRUE(pane.seen.empty());
  EXPECT_EQ(top.seen[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
  EXPECT_EQ(top.seen[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
  // Each level adds the child's offset: (3, 4) in the picture is (8, 11) in the pane and (18, 31)
  // in the top window.
  EXPECT_EQ(top.seen[0].point.x, 10 + 5 + 3);
  EXPECT_EQ(top.seen[0].point.y, 20 + 7 + 4);
  EXPECT_EQ(top.seen[1].message, static_cast<UINT>(WM_RBUTTONUP));

  MSG msg{};
  // Empties the queue of repaint requests first, so that the one found below must come from
  // WM_ERASEBKGND.
  while (PeekMessageW(&msg, top.m_hWnd, kPictureRepaintMessage, kPictureRepaintMessage, PM_REMOVE)) {
  }
  EXPECT_EQ(picture.SendMessage(WM_ERASEBKGND, 0, 0), 1);
  EXPECT_TRUE(PeekMessageW(&msg, top.m_hWnd, kPictureRepaintMessage, kPictureRepaintMessage, PM_REMOVE));

  // One level: the pane receives.
  picture.SetLevels(1);
  picture.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(2, 2));
  ASSERT_EQ(pane.seen.size(), 1u);
  EXPECT_EQ(pane.seen[0].point.x, 5 + 2);
  top.DestroyWindow();
}

}  // namespace
