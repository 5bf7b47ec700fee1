// The static splitter: pane ids, row sizes and layout, and bar drags through the tracker hook.
#include "platform/mfc/afxext.h"
#include "platform/ui/gdi.h"
#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

// Checks a two-row static splitter by the screen rectangles of its panes; the frame is a popup at
// 0,0, so they compare with plain numbers. CPane fills the rows and deletes itself once its window
// is gone, while CLiveSplitter records the tracker rectangles and can resize the rows from them.
// Scripted mouse input takes effect when Pump dispatches it, so the drag test pumps before it
// reads positions.
class CPane : public CWnd {
  DECLARE_DYNCREATE(CPane)
 public:
  BOOL Create(const char16_t*, const char16_t* name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
              void* context) override {
    return CWnd::Create(AfxRegisterWndClass(0), name, style, rect, parent, id, context);
  }
  void PostNcDestroy() override { delete this; }
};
IMPLEMENT_DYNCREATE(CPane, CWnd)

// Follows the bar while it is dragged, as a live resize does.
class CLiveSplitter : public CSplitterWnd {
 public:
  bool live = false;
  std::vector<RECT> calls;
  void OnInvertTracker(const RECT& rect) override {
    calls.push_back(rect);
    if (!live) return CSplitterWnd::OnInvertTracker(rect);
    // The first pane starts 3 below the splitter's top, so a bar top of 153 gives a row of 150.
    SetRowInfo(0, rect.top - 3, 0);
    RecalcLayout();
  }
};

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

RECT PaneRect(CWnd* pane) {
  RECT r;
  pane->GetWindowRect(&r);
  return r;
}

using SplitterTest = WindowTest;

TEST_F(SplitterTest, PanesHaveTheirIdsAndRowsFollowTheirInfo) {
  CFrameWnd* frame = new CFrameWnd;
  ASSERT_TRUE(frame->Create(nullptr, u"Split", WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 400}));
  CLiveSplitter split;
  ASSERT_TRUE(split.CreateStatic(frame, 2, 1));
  EXPECT_FALSE(split.CreateStatic(frame, 2, 1));
  ASSERT_TRUE(split.CreateView(0, 0, RUNTIME_CLASS(CPane), SIZE{300, 200}, nullptr));
  ASSERT_TRUE(split.CreateView(1, 0, RUNTIME_CLASS(CPane), SIZE{300, 100}, nullptr));
  EXPECT_FALSE(split.CreateView(2, 0, RUNTIME_CLASS(CPane), SIZE{300, 100}, nullptr));
  EXPECT_EQ(split.GetPane(0, 0)->GetDlgCtrlID(), 0xE900);
  // Ids step by 16 for each row: 0xE900 + 1 * 16.
  EXPECT_EQ(split.GetPane(1, 0)->GetDlgCtrlID(), 0xE910);
  // Starting at -1 shows that the minimum of 0 was really written.
  int current = 0, minimum = -1;
  split.GetRowInfo(0, current, minimum);
  EXPECT_EQ(current, 200);
  EXPECT_EQ(minimum, 0);
  RECT top = PaneRect(split.GetPane(0, 0)), bottom = PaneRect(split.GetPane(1, 0));
  EXPECT_EQ(top.top, 3);
  EXPECT_EQ(top.bottom, 203);
  EXPECT_EQ(bottom.top, 203 + CSplitterWnd::kBar);
  // The last row takes what is left, 209 to 397, not the 100 it was created with.
  EXPECT_EQ(bottom.bottom, 400 - 3);
  EXPECT_EQ(split.RowBarRect(0).top, 203);
  split.SetRowInfo(0, 120, 10);
  split.RecalcLayout();
  EXPECT_EQ(PaneRect(split.GetPane(1, 0)).top, 123 + CSplitterWnd::kBar);
  // The splitter is a local, so its window must go before the scope ends; the frame came from new
  // and deletes itself when destroyed.
  split.DestroyWindow();
  frame->DestroyWindow();
}

TEST_F(SplitterTest, ALiveTrackerMovesThePanesDuringTheDragAndTheDefaultAtTheEnd) {
  for (bool live : {true, false}) {
    SCOPED_TRACE(live);
    CFrameWnd* frame = new CFrameWnd;
    ASSERT_TRUE(frame->Create(nullptr, u"Split", WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 400}));
    CLiveSplitter split;
    split.live = live;
    ASSERT_TRUE(split.CreateStatic(frame, 2, 1));
    split.CreateView(0, 0, RUNTIME_CLASS(CPane), SIZE{300, 200}, nullptr);
    split.CreateView(1, 0, RUNTIME_CLASS(CPane), SIZE{300, 100}, nullptr);
    UpdateWindow(split);
    RECT bar = split.RowBarRect(0);
    // The bar spans 203 to 209, so the press is at 206 and moving up 50 brings its top to 153.
    POINT p{100, (bar.top + bar.bottom) / 2};
    split.ClientToScreen(&p);
    input::MouseMove(p);
    input::MouseDown(input::Button::kLeft, p);
    Pump();
    input::MouseMove(POINT{p.x, p.y - 50});
    Pump();
    // The button is still down: only the live splitter has moved its panes by now.
    EXPECT_EQ(PaneRect(split.GetPane(0, 0)).bottom, live ? 153 : 203);
    EXPECT_EQ(PaneRect(split.GetPane(1, 0)).top, live ? 159 : 209);
    input::MouseUp(input::Button::kLeft, POINT{p.x, p.y - 50});
    Pump();
    EXPECT_EQ(PaneRect(split.GetPane(0, 0)).bottom, 153);
    EXPECT_EQ(PaneRect(split.GetPane(1, 0)).top, 159);
    // Start, the old and the new rectangle of the move, the end.
    ASSERT_EQ(split.calls.size(), 4u);
    EXPECT_EQ(split.calls[2].top, 153);
    split.DestroyWindow();
    frame->DestroyWindow();
  }
}

}  // namespace
}  // namespace zkeltest
