// Message queues: one per thread, made on first use. Sends to a window of the calling thread call
// its procedure directly; sends to another thread's window wait until that thread's loop ran the
// handler, serving sends to the waiting thread meanwhile. Posted messages, the generated WM_PAINT,
// WM_TIMER on the layer clock and WM_QUIT come out of GetMessage and PeekMessage.
#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/ui/layer_state.h"

namespace zwin {
namespace detail {

namespace {
// One per thread through tQueue: its destructor runs at thread exit and retires the queue under
// the layer mutex. Senders still waiting get 0 as their answer, and the thread's timers and
// windows go with it.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder() {
    if (!queue) return;
    std::lock_guard lock(L().mutex);
    // Cleared before anything else, under the mutex: sends, posts and tasks test it under the same
    // mutex, so none of them adds to this queue afterwards.
    queue->alive = false;
    for (auto& rec : queue->sends) {  // nobody will run these any more
      rec->result = 0;
      rec->done = true;
      // Records made by RunOnWindowThread have no sender; their tasks are dropped here without
      // running.
      if (rec->sender) rec->sender->wake.notify_all();
    }
    queue->sends.clear();
    queue->posted.clear();
    std::erase_if(L().timers, [&](const Timer& t) { return t.thread == queue; });
    DestroyThreadWindows(*queue);
    L().threads.erase(queue->threadId);
  }
};
thread_local QueueHolder tQueue;

// A window filter lets messages of its descendants through too. The range includes both ends, and
// 0, 0 stands for no range at all.
bool MatchesFilter(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
  if (hwnd && m.hwnd != hwnd && !IsDescendant(hwnd, m.hwnd)) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

bool IsInputMessage(UINT m) {
  return (m >= WM_KEYDOWN && m <= WM_SYSCHAR) || (m >= WM_MOUSEMOVE && m <= WM_MOUSEWHEEL) ||
         (m >= WM_NCMOUSEMOVE && m <= WM_NCRBUTTONDBLCLK);
}

// A window of this thread that waits for WM_PAINT: the oldest one (parents before children).
HWND FindPaintWindow(ThreadQueue& q, HWND filter) {
  // 0 means nothing found yet; after that the smallest handle value wins.
  std::uint64_t best = 0;
  for (auto& [v, w] : L().windows) {
    if (w->thread.get() != &q || w->life != WindowLife::kAlive) continue;
    if (!(w->hasUpdate || w->internalPaint) || !w->redraw || !VisibleChain(*w)) continue;
    if (filter && w->handle != filter && !IsDescendant(filter, w->handle)) continue;
    if (best == 0 || v < best) best = v;
  }
  return best ? HandleFromValue<HWND>(best) : nullptr;
}

// Taking a WM_TIMER out of the queue re-arms its timer. While pending stays set, MoveClock posts
// no further tick for it.
void ClearTimerPending(ThreadQueue& q, const MSG& m) {
  for (Timer& t : L().timers)
    if (t.thread.get() == &q && t.hwnd == m.hwnd && t.id == m.wParam) t.pending = false;
}

// Takes the next message for the filter (mutex held). Answers false when there is none.
bool TakeMessage(ThreadQueue& q, MSG* out, HWND hwnd, UINT lo, UINT hi, bool remove, bool* raw) {
  *raw = false;
  // The order sets the priorities: posted messages first, then the quit flag, then WM_PAINT. A
  // window is therefore asked to paint only when no posted message matches the filter.
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!MatchesFilter(it->msg, hwnd, lo, hi)) continue;
    // Copied first, since the erase ends the iterator's validity.
    Posted p = *it;
    if (remove) q.posted.erase(it);
    *out = p.msg;
    if (remove) {
      // The thread's key state moves on only as input is taken out, to the snapshot made when that
      // input was posted. A slow thread thus sees the keys as they were at that message, not as
      // they are now.
      if (p.keys && IsInputMessage(p.msg.message)) std::copy(p.keys->begin(), p.keys->end(), q.keyState);
      if (p.msg.message == WM_TIMER) ClearTimerPending(q, p.msg);
      q.messagePos = p.msg.pt;
      q.messageTime = p.msg.time;
    }
    *raw = p.rawMouse;
    return true;
  }
  // The quit flag ignores both the window filter and the range. A peek without removal leaves it
  // set, so it is answered again.
  if (q.quitPosted) {
    *out = MSG{};
    out->message = WM_QUIT;
    out->wParam = static_cast<WPARAM>(q.quitCode);
    if (remove) q.quitPosted = false;
    return true;
  }
  // WM_PAINT is never stored in the queue but made up on demand. Only internalPaint is cleared
  // here; a window with hasUpdate keeps producing the message until that flag is cleared
  // elsewhere.
  if (HWND h = FindPaintWindow(q, hwnd); h && (lo == 0 && hi == 0 ? true : (WM_PAINT >= lo && WM_PAINT <= hi))) {
    *out = MSG{};
    out->hwnd = h;
    out->message = WM_PAINT;
    out->time = Now();
    out->pt = L().cursorPos;
    if (Window* w = Find(h)) w->internalPaint = false;
    return true;
  }
  return false;
}

// Turns a raw mouse record into its message, outside the lock. Loops while records drop. With
// served given, a wait answers false (served set) as soon as it ran a send.
bool Retrieve(std::unique_lock<std::mutex>& lock, ThreadQueue& q, MSG* msg, HWND hwnd, UINT lo, UINT hi,
              bool remove, bool wait, bool* served = nullptr) {
  // Each round serves sends before looking at the queue, because handlers run without the lock and
  // may post messages or change windows. A wake-up carries no reason, so after every wait
  // everything is checked again.
  for (;;) {
    if (ServeIncomingSends(lock, q) && served) {
      *served = true;
      return false;
    }
    bool raw;
    if (TakeMessage(q, msg, hwnd, lo, hi, remove, &raw)) {
      if (!raw) return true;
      if (!remove) {  // a peek without removal sees raw input as the mouse message it will be
        return true;
      }
      // Cooking runs without the mutex. The raw record has already left the queue, so when it
      // yields no message the loop simply goes on to the next one.
      lock.unlock();
      bool delivered = CookRawMouse(*msg);
      lock.lock();
      if (delivered) {
        q.messagePos = msg->pt;
        q.messageTime = msg->time;
        return true;
      }
      continue;
    }
    if (!wait) return false;
    q.wake.wait(lock);
  }
}
}  // namespace

// The caller must hold the layer mutex, as threads and nextThreadId are shared. The threads map
// keeps only a weak reference; the thread's holder keeps the queue alive.
std::shared_ptr<ThreadQueue> CurrentQueue() {
  if (!tQueue.queue) {
    auto q = std::make_shared<ThreadQueue>();
    q->threadId = L().nextThreadId++;
    L().threads[q->threadId] = q;
    tQueue.queue = q;
  }
  return tQueue.queue;
}

// Expects the lock held and returns with it held, but releases it around every handler and task.
// Pointers into the layer's state taken before the call may be stale after it.
bool ServeIncomingSends(std::unique_lock<std::mutex>& lock, ThreadQueue& q) {
  bool any = !q.sends.empty();
  while (!q.sends.empty()) {
    std::shared_ptr<SendRecord> rec = q.sends.front();
    // Taken off before it runs: a handler that sends or pumps messages comes back into this
    // function and must not find the same record again.
    q.sends.pop_front();
    if (rec->task) {
      lock.unlock();
      rec->task();
      lock.lock();
      continue;
    }
    // A count, not a flag, because a handler may serve further sends while it waits. Tasks are not
    // counted, so InSendMessage does not report them.
    ++q.inSend;
    lock.unlock();
    LRESULT r = CallProc(rec->hwnd, rec->message, rec->wParam, rec->lParam);
    lock.lock();
    --q.inSend;
    // Result and done are both written under the mutex, so a sender that sees done also reads the
    // right result.
    rec->result = r;
    rec->done = true;
    rec->sender->wake.notify_all();
  }
  return any;
}

// Answers kServed, with msg not filled in, as soon as a send or task has run, so the calling loop
// regains control even when no message came.
LoopMessage GetLoopMessage(MSG* msg) {
  std::unique_lock lock(L().mutex);
  auto q = CurrentQueue();
  bool served = false;
  if (!Retrieve(lock, *q, msg, nullptr, 0, 0, true, true, &served)) return LoopMessage::kServed;
  return msg->message == WM_QUIT ? LoopMessage::kQuit : LoopMessage::kMessage;
}

// Needs the mutex held. Input and raw mouse records carry a snapshot of the keys at posting time,
// which TakeMessage hands to the thread later; it is shared, so copying a record stays cheap.
void PostTo(ThreadQueue& q, const MSG& msg, bool rawMouse) {
  Posted p;
  p.msg = msg;
  p.rawMouse = rawMouse;
  if (IsInputMessage(msg.message) || rawMouse) {
    auto keys = std::make_shared<std::array<BYTE, 256>>();
    std::copy(std::begin(L().asyncKeys), std::end(L().asyncKeys), keys->begin());
    p.keys = std::move(keys);
  }
  q.posted.push_back(std::move(p));
  q.wake.notify_all();
}

void WakeOwner(const Window& w) { w.thread->wake.notify_all(); }

// Only queues the task and does not wait for it. True means queued, not done: if the thread ends
// first, the task is dropped.
bool RunOnWindowThread(HWND hwnd, std::function<void()> task) {
  std::lock_guard lock(L().mutex);
  Window* w = Find(hwnd);
  if (!w || !w->thread->alive || !task) return false;
  auto rec = std::make_shared<SendRecord>();
  rec->task = std::move(task);
  rec->hwnd = hwnd;
  w->thread->sends.push_back(std::move(rec));
  w->thread->wake.notify_all();
  return true;
}

std::uint64_t MonotonicMilliseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

void MoveClock(DWORD to) {
  Layer& l = L();
  l.clock = to;
  for (Timer& t : l.timers) {
    // The signed difference keeps the comparison right when the 32-bit clock wraps: clock 5
    // against due 0xFFFFFFFB gives 10, so the timer is due.
    if (static_cast<std::int32_t>(l.clock - t.due) < 0) continue;
    // Skips all missed periods at once: due 100, elapse 50 and clock 230 give 130 / 50 + 1 = 3
    // periods, so the next due time is 250 and a single WM_TIMER covers them.
    DWORD periods = (l.clock - t.due) / std::max<UINT>(t.elapse, 1) + 1;
    t.due += periods * std::max<UINT>(t.elapse, 1);
    // The due time has already moved on, so a timer whose last tick is still unread keeps its
    // rhythm without piling up messages.
    if (t.pending || !t.thread->alive) continue;
    t.pending = true;
    MSG m;
    m.hwnd = t.hwnd;
    m.message = WM_TIMER;
    m.wParam = t.id;
    m.lParam = reinterpret_cast<LPARAM>(t.proc);
    m.time = l.clock;
    m.pt = l.cursorPos;
    PostTo(*t.thread, m);
  }
}

// Needs the mutex held, and is more than a read: on a live clock it moves the time forward and so
// may post WM_TIMER messages. The clock never steps back here.
DWORD Now() {
  Layer& l = L();
  if (l.liveClock) {
    auto live = static_cast<DWORD>(l.liveBase + (MonotonicMilliseconds() - l.liveStart));
    if (static_cast<std::int32_t>(live - l.clock) > 0) MoveClock(live);
  }
  return l.clock;
}

}  // namespace detail

using namespace detail;

DWORD GetCurrentThreadId() {
  std::lock_guard lock(L().mutex);
  return CurrentQueue()->threadId;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::unique_lock lock(L().mutex);
  Window* w = FindOrFail(hwnd);
  if (!w) return 0;
  std::shared_ptr<ThreadQueue> me = CurrentQueue();
  if (w->thread == me) {
    // The mutex is not recursive, so it must be free before the procedure runs, which may well
    // call back into the layer.
    lock.unlock();
    return CallProc(hwnd, message, wParam, lParam);
  }
  if (!w->thread->alive) return 0;
  auto rec = std::make_shared<SendRecord>();
  rec->hwnd = hwnd;
  rec->message = message;
  rec->wParam = wParam;
  rec->lParam = lParam;
  rec->sender = me;
  w->thread->sends.push_back(rec);
  w->thread->wake.notify_all();
  // Sends to this thread are served before the answer is looked at: the target's thread can queue
  // a send to us and then answer ours before we wake, and returning on the answer alone would leave
  // that send, and the thread waiting for it, stuck until this thread next runs a loop.
  for (;;) {
    ServeIncomingSends(lock, *me);
    if (rec->done) break;
    me->wake.wait(lock);
  }
  return rec->result;
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(L().mutex);
  MSG m;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  // Reading the clock may post timers that are due, so these land in the queue ahead of this
  // message.
  m.time = Now();
  m.pt = L().cursorPos;
  if (!hwnd) {
    PostTo(*CurrentQueue(), m);
    return TRUE;
  }
  Window* w = FindOrFail(hwnd);
  if (!w || !w->thread->alive) return FALSE;
  m.hwnd = hwnd;
  PostTo(*w->thread, m);
  return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard lock(L().mutex);
  auto it = L().threads.find(threadId);
  // The map's reference may have expired, or the queue may be retired but still held by others;
  // both count as a bad thread id.
  std::shared_ptr<ThreadQueue> q = it == L().threads.end() ? nullptr : it->second.lock();
  if (!q || !q->alive) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  MSG m;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = Now();
  m.pt = L().cursorPos;
  PostTo(*q, m);
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  std::lock_guard lock(L().mutex);
  auto q = CurrentQueue();
  // A flag rather than a posted message, so messages already posted come out first. A second call
  // just replaces the exit code.
  q->quitPosted = true;
  q->quitCode = exitCode;
  q->wake.notify_all();
}

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  // Errors answer -1, which is not FALSE: a loop that tests only for nonzero carries on after one.
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  std::unique_lock lock(L().mutex);
  if (hwnd && !FindOrFail(hwnd)) return -1;
  auto q = CurrentQueue();
  Retrieve(lock, *q, msg, hwnd, filterMin, filterMax, true, true);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::unique_lock lock(L().mutex);
  auto q = CurrentQueue();
  // Even a peek that finds nothing has run the sends waiting for this thread.
  return Retrieve(lock, *q, msg, hwnd, filterMin, filterMax, (remove & PM_REMOVE) != 0, false) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  std::unique_lock lock(L().mutex);
  auto q = CurrentQueue();
  for (;;) {
    // Serving a send does not end the wait by itself; only a posted message, the quit flag or a
    // window to paint does. Whatever ended it stays in the queue.
    ServeIncomingSends(lock, *q);
    if (!q->posted.empty() || q->quitPosted || FindPaintWindow(*q, nullptr)) return TRUE;
    q->wake.wait(lock);
  }
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  bool sys = msg->message == WM_SYSKEYDOWN;
  int vk = static_cast<int>(msg->wParam);
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  char16_t ch = 0;
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl wins over Shift and gives control codes: Ctrl+C is 67 - 65 + 1 = 3. A plain A key gives
    // 65 - 65 + 97, a small a.
    ch = ctrl ? static_cast<char16_t>(vk - 'A' + 1) : static_cast<char16_t>(shift ? vk : vk - 'A' + 'a');
  } else if (vk >= '0' && vk <= '9' && !ctrl) {
    ch = static_cast<char16_t>(vk);
  } else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB) {
    ch = static_cast<char16_t>(vk == VK_RETURN ? u'\r' : vk);
  }
  // Among the system keys only letters and digits make a character; Alt+Space, for one, makes
  // none.
  if (!ch || (sys && !((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')))) return FALSE;
  std::lock_guard lock(L().mutex);
  Window* w = Find(msg->hwnd);
  if (!w) return FALSE;
  MSG m = *msg;
  m.message = sys ? WM_SYSCHAR : WM_CHAR;
  m.wParam = ch;
  // The character comes next, before anything posted after the key.
  Posted p;
  p.msg = m;
  w->thread->posted.push_front(p);
  w->thread->wake.notify_all();
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  // MoveClock puts the timer's callback in lParam. This comes before the window test, so thread
  // timers, which have no window, still reach their callback.
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  if (!msg->hwnd) return 0;
  {
    // The block ends the lock before CallProc, which must run without it.
    std::lock_guard lock(L().mutex);
    Window* w = FindOrFail(msg->hwnd);
    if (!w) return 0;
    if (w->thread != CurrentQueue()) {
      SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
      return 0;
    }
  }
  return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

DWORD GetMessagePos() {
  std::lock_guard lock(L().mutex);
  auto q = CurrentQueue();
  return static_cast<DWORD>(PointToLParam(q->messagePos) & 0xFFFFFFFF);
}

LONG GetMessageTime() {
  std::lock_guard lock(L().mutex);
  return static_cast<LONG>(CurrentQueue()->messageTime);
}

BOOL InSendMessage() {
  std::lock_guard lock(L().mutex);
  return CurrentQueue()->inSend > 0;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---- Timers --------------------------------------------------------------------------------------

DWORD GetTickCount() {
  std::lock_guard lock(L().mutex);
  return Now();
}

void AdvanceClock(DWORD milliseconds) {
  std::lock_guard lock(L().mutex);
  Layer& l = L();
  // Without this, Now would find the live time behind the clock after a step of 1000 and hold the
  // clock still for a second.
  l.liveBase += milliseconds;  // a live clock keeps the step as well
  MoveClock(l.clock + milliseconds);
}

void UseLiveClock(bool live) {
  std::lock_guard lock(L().mutex);
  Layer& l = L();
  if (live == l.liveClock) return;
  if (live) {
    // The clock goes on from where it stands.
    l.liveBase = l.clock;
    l.liveStart = MonotonicMilliseconds();
    l.liveClock = true;
    // The ticker thread is started once and stays; while the clock is not live it merely wakes and
    // does nothing.
    if (!l.clockTicker) {
      l.clockTicker = true;
      // Detached: the layer is never destroyed. It fires due timers while no other call reads the clock.
      std::thread([] {
        for (;;) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          std::lock_guard tick(L().mutex);
          if (L().liveClock) Now();
        }
      }).detach();
    }
  } else {
    // Brings the clock up to the present, firing due timers, before it freezes.
    Now();
    l.liveClock = false;
  }
}

bool LiveClock() {
  std::lock_guard lock(L().mutex);
  return L().liveClock;
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  std::lock_guard lock(L().mutex);
  std::shared_ptr<ThreadQueue> q;
  if (hwnd) {
    Window* w = FindOrFail(hwnd);
    if (!w) return 0;
    q = w->thread;
  } else {
    q = CurrentQueue();
    // The caller's id is ignored without a window, so each such call makes a new timer; the
    // returned id is the one KillTimer needs.
    id = NewHandleValue();  // a thread timer gets a fresh id
  }
  elapse = std::max<UINT>(elapse, 10);  // USER_TIMER_MINIMUM
  // The same window, id and thread restart the existing timer with the new period and callback
  // instead of adding a second.
  for (Timer& t : L().timers)
    if (t.hwnd == hwnd && t.id == id && t.thread == q) {
      t.elapse = elapse;
      t.due = Now() + elapse;
      t.proc = proc;
      return hwnd ? 1 : id;
    }
  Timer t;
  t.hwnd = hwnd;
  t.id = id;
  t.elapse = elapse;
  t.due = Now() + elapse;
  t.proc = proc;
  t.thread = q;
  L().timers.push_back(t);
  // 0 would mean failure, so a window timer with id 0 answers 1.
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard lock(L().mutex);
  auto& timers = L().timers;
  auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto q = it->thread;
  timers.erase(it);
  // A tick already posted goes too, so none arrives after the timer is killed. The queue was
  // copied out first because the erase destroys the timer's entry.
  std::erase_if(q->posted, [&](const Posted& p) {
    return p.msg.message == WM_TIMER && p.msg.hwnd == hwnd && p.msg.wParam == id;
  });
  return TRUE;
}

}  // namespace zwin
