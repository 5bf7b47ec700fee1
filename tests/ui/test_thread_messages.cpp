// Cross-thread sends: a worker's SendMessage runs on the window's thread while that thread sits in
// a modal loop; threads sending to each other both finish; sends to gone windows answer 0.
#include <future>
#include <thread>
#include <vector>

#include "ui_fixture.h"

namespace zkeltest {
namespace {
using namespace zwin;

constexpr UINT kStart = WM_USER + 7;

// Records the operation messages it handles; at start it sends the first itself and lets a worker
// send the rest, then the worker closes it with OK.
class COperationDialog : public CDialog {
 public:
  COperationDialog() : CDialog(kTestDialog) {}
  std::vector<UINT> order;
  std::vector<bool> onOwnThread;
  std::vector<LRESULT> workerAnswers;
  DWORD ownThread = 0;
  CWinThread* worker = nullptr;

  BOOL OnInitDialog() override {
    ownThread = GetCurrentThreadId();
    PostMessage(kStart);
    return CDialog::OnInitDialog();
  }
  LRESULT OnStart(WPARAM, LPARAM) {
    SendMessage(33268, 1, 0);  // from the window's own thread
    worker = AfxBeginThread(&Worker, this, 0, 0, CREATE_SUSPENDED);
    worker->m_bAutoDelete = FALSE;
    worker->ResumeThread();
    return 0;
  }
  LRESULT OnOperation(WPARAM wParam, LPARAM) {
    UINT m = GetCurrentMessage()->message;
    order.push_back(m);
    onOwnThread.push_back(GetCurrentThreadId() == ownThread);
    return static_cast<LRESULT>(m) * 10 + static_cast<LRESULT>(wParam);
  }
  static unsigned Worker(void* p) {
    auto* self = static_cast<COperationDialog*>(p);
    HWND h = self->m_hWnd;
    for (UINT m : {33270u, 33272u, 33273u, 33271u, 33269u}) self->workerAnswers.push_back(SendMessageW(h, m, 2, 0));
    PostMessageW(h, WM_COMMAND, IDOK, 0);
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(COperationDialog, CDialog)
  ON_MESSAGE(kStart, OnStart)
  ON_MESSAGE(33268, OnOperation)
  ON_MESSAGE(33269, OnOperation)
  ON_MESSAGE(33270, OnOperation)
  ON_MESSAGE(33271, OnOperation)
  ON_MESSAGE(33272, OnOperation)
  ON_MESSAGE(33273, OnOperation)
END_MESSAGE_MAP()

using ThreadMessagesTest = WindowTest;

TEST_F(ThreadMessagesTest, WorkerSendsToAModalDialogRunOnItsThreadInOrder) {
  UiDriver driver;
  std::vector<UINT> order;
  std::vector<bool> own;
  std::vector<LRESULT> answers;
  driver.Start([&] {
    COperationDialog dlg;
    INT_PTR r = dlg.DoModal();
    dlg.worker->Join();
    delete dlg.worker;
    order = dlg.order;
    own = dlg.onOwnThread;
    answers = dlg.workerAnswers;
    return r;
  });
  EXPECT_EQ(driver.Result(), IDOK);
  EXPECT_EQ(order, (std::vector<UINT>{33268, 33270, 33272, 33273, 33271, 33269}));
  EXPECT_EQ(own, std::vector<bool>(6, true));
  EXPECT_EQ(answers, (std::vector<LRESULT>{332702, 332722, 332732, 332712, 332692}));
}

// A window whose procedure sends to a window of the other thread and answers.
LRESULT CALLBACK_Echo(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 1) {
    auto other = reinterpret_cast<HWND>(lp);
    return other ? SendMessageW(other, WM_USER + 1, wp + 1, 0) + 1 : static_cast<LRESULT>(wp);
  }
  return DefWindowProcW(hwnd, m, wp, lp);
}

TEST_F(ThreadMessagesTest, TwoThreadsSendingToEachOtherBothFinish) {
  WNDCLASSW wc;
  wc.lpfnWndProc = &CALLBACK_Echo;
  wc.lpszClassName = u"ZwinTestEcho";
  RegisterClassW(&wc);
  HWND mine = CreateWindowExW(0, u"ZwinTestEcho", u"a", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(mine, nullptr);
  std::promise<HWND> made;
  std::promise<void> done;
  LRESULT theirs = 0;
  std::thread other([&] {
    HWND w = CreateWindowExW(0, u"ZwinTestEcho", u"b", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    made.set_value(w);
    // While this thread's send waits, the main thread's send to w is served here.
    theirs = SendMessageW(mine, WM_USER + 1, 100, reinterpret_cast<LPARAM>(w));
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    DestroyWindow(w);
  });
  HWND w = made.get_future().get();
  LRESULT r = SendMessageW(w, WM_USER + 1, 1, 0);  // answered by the other thread's loop or wait
  other.join();
  EXPECT_EQ(r, 1);
  // mine (this thread) sends to w (other thread, waiting) which answers 101: 101 + 1.
  EXPECT_EQ(theirs, 102);
  DestroyWindow(mine);
  UnregisterClassW(u"ZwinTestEcho", nullptr);
}

// A send served while a loop of the layer waits can take away the loop's reason to run; the loop
// must notice at once, not at the next posted message (none may come).
constexpr UINT kDestroyMe = WM_USER + 9;

class CDestroyedBySendDialog : public CDialog {
 public:
  CDestroyedBySendDialog() : CDialog(kTestDialog) {}
  LRESULT OnDestroyMe(WPARAM, LPARAM) {
    DestroyWindow();
    return 7;
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDestroyedBySendDialog, CDialog)
  ON_MESSAGE(kDestroyMe, OnDestroyMe)
END_MESSAGE_MAP()

TEST_F(ThreadMessagesTest, ADialogDestroyedBySendFromAnotherThreadEndsItsModalLoop) {
  UiDriver driver;
  driver.Start([] {
    CDestroyedBySendDialog dlg;
    return dlg.DoModal();
  });
  HWND h = driver.WaitFor(u"Dialog");
  EXPECT_EQ(SendMessageW(h, kDestroyMe, 0, 0), 7);
  EXPECT_EQ(driver.Result(), -1);  // destroyed, never ended
  EXPECT_FALSE(IsWindow(h));
}

LRESULT CALLBACK_Frame(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd, m, wp, lp); }

TEST_F(ThreadMessagesTest, ACancelModeSentFromAnotherThreadEndsTheSizingLoop) {
  WNDCLASSW wc;
  wc.lpfnWndProc = &CALLBACK_Frame;
  wc.lpszClassName = u"ZwinTestFrame";
  RegisterClassW(&wc);
  std::promise<HWND> made;
  UiDriver driver;
  driver.Start([&made] {
    HWND w = CreateWindowExW(0, u"ZwinTestFrame", u"f", WS_POPUP | WS_THICKFRAME | WS_VISIBLE, 0, 0, 200, 100,
                             nullptr, nullptr, nullptr, nullptr);
    made.set_value(w);
    // The press on the right border runs the sizing loop; the other thread's send is served there.
    SendMessageW(w, WM_NCLBUTTONDOWN, HTRIGHT, MAKELPARAM(199, 50));
    bool released = GetCapture() == nullptr;
    DestroyWindow(w);
    return released;
  });
  HWND w = made.get_future().get();
  EXPECT_EQ(SendMessageW(w, WM_CANCELMODE, 0, 0), 0);
  EXPECT_EQ(driver.Result(), 1);
  UnregisterClassW(u"ZwinTestFrame", nullptr);
}

TEST_F(ThreadMessagesTest, SendToAWindowOfAnEndedThreadAnswersZeroAtOnce) {
  HWND w = nullptr;
  std::thread t([&] {
    w = CreateWindowExW(0, kDialogClassName, u"gone", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  });
  t.join();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(SendMessageW(w, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

}  // namespace
}  // namespace zkeltest
