// Threads, the application object, module states, resource handles and the wait cursor.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/mfc/afxwin.h"

namespace zwin {

// ---- Module state --------------------------------------------------------------------------------

namespace {
// Keeps the per-thread and per-module bookkeeping that the rest of the framework asks for: which
// module state, application, thread object and main window are current. Lookups start from the
// thread's own pointer and fall back to the process-wide state. Worker threads inherit the module
// state of the thread that started them. A CWinApp registers itself in the current state when
// constructed, and handle lookup, profile storage and the wait cursor then work through it.
// Application pointers are read and written under one mutex.
AFX_MODULE_STATE& ProcessState() {
  static auto* s = new AFX_MODULE_STATE;
  return *s;
}
AFX_MODULE_STATE& LibraryState() {
  static auto* s = new AFX_MODULE_STATE;
  return *s;
}
// Null means that no AFX_MAINTAIN_STATE2 is in force on this thread, and AfxGetModuleState then
// answers the process state.
thread_local AFX_MODULE_STATE* tModuleState = nullptr;
thread_local CWinThread* tThread = nullptr;
thread_local CWnd* tMainWnd = nullptr;
std::mutex gStateMutex;  // guards the application pointers of the module states
}  // namespace

AFX_MODULE_STATE* AfxGetModuleState() { return tModuleState ? tModuleState : &ProcessState(); }
AFX_MODULE_STATE* AfxGetStaticModuleState() { return &LibraryState(); }

// Switches the module state for the calling thread only. Since the old pointer is kept in the
// object, scopes can nest, provided they end in reverse order on the same thread.
AFX_MAINTAIN_STATE2::AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state) : previous_(tModuleState) {
  tModuleState = state;
}
AFX_MAINTAIN_STATE2::~AFX_MAINTAIN_STATE2() { tModuleState = previous_; }

HINSTANCE AfxGetInstanceHandle() {
  AFX_MODULE_STATE* s = AfxGetModuleState();
  return s->m_hCurrentInstanceHandle ? s->m_hCurrentInstanceHandle : GetModuleHandleW(nullptr);
}

HINSTANCE AfxGetResourceHandle() {
  AFX_MODULE_STATE* s = AfxGetModuleState();
  return s->m_hCurrentResourceHandle ? s->m_hCurrentResourceHandle : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE instance) { AfxGetModuleState()->m_hCurrentResourceHandle = instance; }

// Looks in the current resource module first, then in the program itself. If neither has the
// resource the current module is still returned, so the result does not prove that the resource
// exists.
HINSTANCE AfxFindResourceHandle(const char16_t* name, std::uint32_t type) {
  HINSTANCE current = AfxGetResourceHandle();
  if (FindResourceW(current, name, type)) return current;
  HINSTANCE process = GetModuleHandleW(nullptr);
  if (FindResourceW(process, name, type)) return process;
  return current;
}

BOOL AfxWinInit(HINSTANCE instance, HINSTANCE, const char16_t*, int) {
  AFX_MODULE_STATE* s = AfxGetModuleState();
  if (!instance) instance = GetModuleHandleW(nullptr);
  s->m_hCurrentInstanceHandle = instance;
  // A resource handle set earlier through AfxSetResourceHandle is kept; only an empty one takes
  // the instance.
  if (!s->m_hCurrentResourceHandle) s->m_hCurrentResourceHandle = instance;
  if (CWinApp* app = AfxGetApp()) app->m_hInstance = instance;
  return TRUE;
}

// ---- Threads -------------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

struct CWinThread::Impl {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable cv;
  bool ready = false;  // the thread object is complete
  bool go = false;     // not (or no longer) suspended
};

// A std::thread that is still joinable when destroyed ends the program, so it is joined here. When
// the object is deleted by its own thread a join would wait for itself, hence the detach.
CWinThread::~CWinThread() {
  if (m_impl && m_impl->thread.joinable()) {
    if (m_impl->thread.get_id() == std::this_thread::get_id()) m_impl->thread.detach();
    else m_impl->thread.join();
  }
  if (tThread == this) tThread = nullptr;
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) { return CWnd::WalkPreTranslateTree(nullptr, msg); }

int CWinThread::Run() {
  MSG msg;
  // WM_QUIT makes GetMessageW return 0 and ends the loop. A message that PreTranslateMessage
  // consumes is neither translated nor dispatched.
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    if (!PreTranslateMessage(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return ExitInstance();
}

// Does nothing when called on the thread itself, or when there is no thread left to join.
void CWinThread::Join() {
  if (m_impl && m_impl->thread.joinable() && m_impl->thread.get_id() != std::this_thread::get_id())
    m_impl->thread.join();
}

// Answers the earlier suspend count in the Win32 manner: 1 if the thread was still held, 0 if it
// had already been released, and -1 if this object started no thread.
DWORD CWinThread::ResumeThread() {
  if (!m_impl) return static_cast<DWORD>(-1);
  std::lock_guard lock(m_impl->mutex);
  DWORD was = m_impl->go ? 0 : 1;
  m_impl->go = true;
  m_impl->cv.notify_all();
  return was;
}

// Starts proc on a new thread and ignores the two unnamed arguments. With m_bAutoDelete set the
// object is deleted once proc returns, so a caller that must adjust it first passes
// CREATE_SUSPENDED and calls ResumeThread afterwards.
CWinThread* AfxBeginThread(unsigned (*proc)(void*), void* param, int, unsigned, DWORD createFlags) {
  if (!proc) return nullptr;
  auto* t = new CWinThread;
  t->m_pfnThreadProc = proc;
  t->m_pThreadParams = param;
  t->m_impl = std::make_unique<CWinThread::Impl>();
  // Read on the starting thread, because the new thread's own tModuleState is still null.
  AFX_MODULE_STATE* state = AfxGetModuleState();
  CWinThread::Impl* impl = t->m_impl.get();
  impl->thread = std::thread([t, impl, state] {
    {
      std::unique_lock lock(impl->mutex);
      // Waits for both flags: ready means that impl->thread has been assigned, which the
      // destructor relies on, and go is withheld while the thread is suspended.
      impl->cv.wait(lock, [impl] { return impl->ready && impl->go; });
    }
    tThread = t;
    AFX_MAINTAIN_STATE2 keep(state);
    t->m_nThreadID = GetCurrentThreadId();
    t->m_pfnThreadProc(t->m_pThreadParams);
    AfxDeleteTempMap();
    tThread = nullptr;
    tMainWnd = nullptr;
    if (t->m_bAutoDelete) delete t;  // detaches itself
  });
  {
    std::lock_guard lock(impl->mutex);
    impl->ready = true;
    if (!(createFlags & CREATE_SUSPENDED)) impl->go = true;
  }
  impl->cv.notify_all();
  return t;
}

CWinThread* AfxGetThread() { return tThread; }

// ---- Application ---------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

CWinApp::CWinApp(const char16_t* appName) {
  if (appName) {
    // The name is copied first because m_pszAppName points into appName_.
    appName_ = appName;
    m_pszAppName = appName_.GetString();
  }
  {
    std::lock_guard lock(gStateMutex);
    AFX_MODULE_STATE* s = AfxGetModuleState();
    // The first application of a module state stays registered; a later one does not replace it.
    if (!s->m_pCurrentWinApp) s->m_pCurrentWinApp = this;
  }
  m_nThreadID = GetCurrentThreadId();
  if (!tThread) tThread = this;
}

CWinApp::~CWinApp() {
  std::lock_guard lock(gStateMutex);
  // Both states are searched, since the one current now need not be the one in which the
  // constructor registered.
  for (AFX_MODULE_STATE* s : {&ProcessState(), &LibraryState()})
    if (s->m_pCurrentWinApp == this) s->m_pCurrentWinApp = nullptr;
  if (tThread == this) tThread = nullptr;
}

CWinApp* AfxGetApp() {
  std::lock_guard lock(gStateMutex);
  return AfxGetModuleState()->m_pCurrentWinApp;
}

// The thread object's window wins; tMainWnd serves threads that have no thread object or whose
// object has no window set.
CWnd* AfxGetMainWnd() {
  if (tThread && tThread->m_pMainWnd) return tThread->m_pMainWnd;
  return tMainWnd;
}

void AfxSetMainWnd(CWnd* wnd) {
  if (tThread) tThread->m_pMainWnd = wnd;
  tMainWnd = wnd;
}

void CWinApp::SetRegistryKey(const char16_t* company) {
  registryKey_ = company ? company : u"";
  // Null and empty names both leave a null pointer, which makes ProfileKeyPath use its fixed path.
  m_pszRegistryKey = registryKey_.IsEmpty() ? nullptr : registryKey_.GetString();
}

// With registry key "K", application "A" and section "S" the path is Software\K\A\S. If the key or
// the application name is missing it is Software\ZORKEL\Editor\S.
std::u16string CWinApp::ProfileKeyPath(const char16_t* section) const {
  std::u16string s = section ? section : u"";
  if (m_pszRegistryKey && m_pszAppName && *m_pszAppName)
    return u"Software\\" + std::u16string(m_pszRegistryKey) + u"\\" + m_pszAppName + u"\\" + s;
  return u"Software\\ZORKEL\\Editor\\" + s;
}

CString CWinApp::GetProfileString(const char16_t* section, const char16_t* entry, const char16_t* defaultValue) {
  std::u16string v;
  if (section && entry && AfxGetProfileStore()->Read(ProfileKeyPath(section), entry, &v)) return CString(v);
  return CString(defaultValue);
}

BOOL CWinApp::WriteProfileString(const char16_t* section, const char16_t* entry, const char16_t* value) {
  if (!section || !entry) return FALSE;
  // A null value is stored as an empty string; it does not remove the entry.
  return AfxGetProfileStore()->Write(ProfileKeyPath(section), entry, value ? value : u"");
}

UINT CWinApp::GetProfileInt(const char16_t* section, const char16_t* entry, int defaultValue) {
  std::uint32_t v;
  if (section && entry && AfxGetProfileStore()->ReadInt(ProfileKeyPath(section), entry, &v)) return v;
  // A negative default comes back as its unsigned equivalent, -1 as 4294967295, just as
  // WriteProfileInt stores negative values.
  return static_cast<UINT>(defaultValue);
}

BOOL CWinApp::WriteProfileInt(const char16_t* section, const char16_t* entry, int value) {
  if (!section || !entry) return FALSE;
  return AfxGetProfileStore()->WriteInt(ProfileKeyPath(section), entry, static_cast<std::uint32_t>(value));
}

HCURSOR CWinApp::LoadCursor(UINT id) const {
  return LoadCursorW(AfxFindResourceHandle(MAKEINTRESOURCEW(id), RT_GROUP_CURSOR), MAKEINTRESOURCEW(id));
}

// Counts nested requests, so only the outermost pair touches the cursor: for +1, +1, -1, -1 the
// first call saves the old cursor and the fourth restores it. A delta of 0 shows the wait cursor
// again if a request is open, and a surplus -1 is ignored.
void CWinApp::DoWaitCursor(int delta) {
  if (delta > 0) {
    if (waitCount_++ == 0) waitRestore_ = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT)));
  } else if (delta < 0 && waitCount_ > 0) {
    if (--waitCount_ == 0) SetCursor(waitRestore_);
  } else if (waitCount_ > 0) {
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT)));
  }
}
void CWinApp::BeginWaitCursor() { DoWaitCursor(1); }
void CWinApp::EndWaitCursor() { DoWaitCursor(-1); }

namespace {
// Used by CWaitCursor when there is no application object to hold the count; the nesting rule is
// the same, but kept per thread.
thread_local HCURSOR tWaitRestore = nullptr;
thread_local int tWaitCount = 0;
}  // namespace

CWaitCursor::CWaitCursor() {
  if (CWinApp* app = AfxGetApp()) {
    app->BeginWaitCursor();
  } else if (tWaitCount++ == 0) {
    tWaitRestore = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(IDC_WAIT)));
  }
}
CWaitCursor::~CWaitCursor() {
  if (CWinApp* app = AfxGetApp()) {
    app->EndWaitCursor();
  } else if (tWaitCount > 0 && --tWaitCount == 0) {
    SetCursor(tWaitRestore);
  }
}

}  // namespace zwin
