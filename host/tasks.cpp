#include "zor/tasks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <vector>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "host/internal.h"
#include "zor/testing.h"

namespace zor::mp {

namespace {
// The grain sizes of the parallel edge stages, measured with bench_edge_pipeline_cores's
// Crossover and RoundCost rows (Release, 15 threads, load 10 to 19 on 15 cores, medians of 5):
// - Samples below which the recursive filters run on the calling thread. The gradient X+Y on
//   all threads first beats one thread at 640 x 240 (87 against 108 us); at 640 x 128 (81,920
//   samples) it still loses (65 against 60 us), at 640 x 64 by 40 against 29 us. Hence 2^17.
// - Rows of a band of the edge-point extraction (the side above which it goes parallel): at
//   640 x 480 (load 10) bands of 16, 24, 32, 48 and 64 rows took 273, 273, 285, 254 and 230 us,
//   and at load 12 bands of 64, 120 and 240 rows 216 to 361, 261 to 363 and 291 to 331 us; every
//   more part costs a wake (RoundCost: 2 parts 13 us, 4 parts 78 us, 8 parts 205 us under that
//   load), which the extra parallelism of smaller bands does not pay back, and larger bands
//   gave nothing measurable. Hence 64.
constexpr std::int64_t kStartMinimumSamples = std::int64_t{1} << 17;
constexpr std::int64_t kStartBandCap = 0;
constexpr std::int64_t kStartMinimumSide = 64;
}  // namespace

std::int64_t RecursiveMinimumSamples = kStartMinimumSamples;
std::int64_t RecursiveBandCap = kStartBandCap;
std::int64_t EdgePointsMinimumSide = kStartMinimumSide;
std::int64_t SecondDerivativeMinimumSide = kStartMinimumSide;
std::int64_t ColourGradientMinimumSide = kStartMinimumSide;
std::int64_t VotingMinimumWork = kStartVotingMinimumWork;

namespace {

#define ZOR_COUNT_MP(ordinal) ZOR_COUNT_LIBRARY_CALL(zor::testing::Library::ZorMP, ordinal)

// How long an idle worker looks for new parts, and a waiting caller for the end of its parts,
// before it sleeps: long enough to bridge the short serial stretches between two rounds of parts,
// short against the parts themselves.
constexpr auto kSpinTime = std::chrono::microseconds(40);

void CpuPause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Spins until ready() holds or the spin time is over; answers ready().
template <typename Ready>
bool SpinUntil(Ready ready) {
  const auto end = std::chrono::steady_clock::now() + kSpinTime;
  for (unsigned i = 1;; ++i) {
    if (ready()) return true;
    if (i % 32 == 0 && std::chrono::steady_clock::now() >= end) return false;
    CpuPause();
  }
}

// The trace of the parts (testing::StartTaskTrace): entries written by the thread that claims
// their index, read once the trace is stopped.
struct TaskTrace {
  std::atomic<bool> on{false};
  std::atomic<std::size_t> next{0};
  std::vector<testing::TaskTraceEntry> entries;
  std::mutex mutex;  // start and stop
};

TaskTrace& TheTaskTrace() {
  static TaskTrace* trace = new TaskTrace();
  return *trace;
}

bool Tracing() { return TheTaskTrace().on.load(std::memory_order_relaxed); }

std::uint64_t TraceNow() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

thread_local std::int32_t t_traceThread = 0;  // the pool's threads number themselves from 1

// A word that threads sleep on until it changes, through the kernel's futex: a thread that wakes
// sleepers never waits for them. (The C library's condition variables may make a signal wait
// until the waiters signalled before have been scheduled; a trace on a loaded machine showed the
// submitting thread inside its wakes for most of a 640 x 480 edge pipeline call, and its low
// percentiles fell by a quarter once the wakes went through futex words.)
class CWakeWord {
 public:
  std::uint32_t Read() const noexcept { return m_value.load(std::memory_order_seq_cst); }
  // Sleeps while the word holds `seen`, at most until the time-out when one is given; may return
  // early, so the caller checks what it waits for again. Answers whether the thread slept.
  bool Sleep(std::uint32_t seen, const timespec* timeout = nullptr) noexcept {
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    bool slept = false;
    if (m_value.load(std::memory_order_seq_cst) == seen) {
      slept = syscall(SYS_futex, Address(), FUTEX_WAIT_PRIVATE, seen, timeout, nullptr, 0) == 0;
    }
    m_sleepers.fetch_sub(1, std::memory_order_seq_cst);
    return slept;
  }
  // Moves the word on, after the change that its sleepers wait for; answers whether a thread may
  // be asleep on it (then Wake wakes it).
  bool Change() noexcept {
    m_value.fetch_add(1, std::memory_order_seq_cst);
    return m_sleepers.load(std::memory_order_seq_cst) > 0;
  }
  void* Address() noexcept { return &m_value; }
  // Wakes at most `count` threads asleep on the word at `address`. It touches no memory there, so
  // it may follow the release of the word's owner (a spurious wake of a later owner's sleeper is
  // harmless: every sleeper checks again).
  static void Wake(void* address, int count) noexcept {
    syscall(SYS_futex, address, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
  }

 private:
  std::atomic<std::uint32_t> m_value{0};
  std::atomic<std::int32_t> m_sleepers{0};
};
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "a futex word is 32 bits");

constexpr int kWakeAll = std::numeric_limits<int>::max();

// What a task slot last did.
enum class SlotState : std::uint8_t { kIdle, kRunning, kReturned, kThrew };

// A task group, built in the caller's storage. Its fields change under its mutex; `pending` and
// `changes` are atomics besides, so that a waiter may watch them while it spins. `done` moves on
// when a waiter may go on: the last pending part, the last part of a round or a slot task returned.
struct Group {
  std::mutex mutex;
  CWakeWord done;
  ZorInt64 workerCount = 1;
  ZorInt64 granted = 0;                 // parts (and slots) of the current run
  std::atomic<ZorInt64> pending{0};     // submitted parts that have not returned yet
  std::atomic<std::uint64_t> changes{0};  // moved on whenever a part or a slot task returns
  // A submission in rounds: the parts of one round (0 for a plain submission) and how many of its
  // parts have returned; part i waits for the first (i / roundParts) x roundParts to return.
  ZorInt64 roundParts = 0;
  std::atomic<ZorInt64> returnedParts{0};
  ZorInt64 failed = 0;                  // parts that ended with an exception since the last wait
  std::vector<SlotState> slots;         // the slots of the current run, made at the first slot call
  ZorInt64 runningSlots = 0;            // slot tasks that have not returned yet
};
static_assert(alignof(Group) <= 8, "a group must fit 8-byte aligned storage");

// The slots of the current run, made on first use (under the group's lock).
std::vector<SlotState>& SlotsLocked(Group& group) {
  if (static_cast<ZorInt64>(group.slots.size()) != group.granted) {
    group.slots.assign(static_cast<std::size_t>(group.granted), SlotState::kIdle);
  }
  return group.slots;
}

// One part (or slot task) to run.
struct Job {
  Group* group = nullptr;
  TaskEntry entry = nullptr;
  void* record = nullptr;
  std::int32_t part = 0;
  std::int32_t roundParts = 0;  // parts of a round of a submission in rounds, else 0
  bool slotTask = false;        // the part index is a slot
  // Trace times (0 while the trace is off).
  std::uint64_t submitted = 0;
  std::uint64_t woken = 0;
  std::uint64_t taken = 0;
};

// The parts of one submission not yet taken, next .. end - 1 (or one slot task), in the queue.
struct Batch {
  Group* group = nullptr;
  TaskEntry entry = nullptr;
  void* record = nullptr;
  std::int32_t next = 0;
  std::int32_t end = 0;
  std::int32_t roundParts = 0;  // parts of a round of a submission in rounds, else 0
  bool slotTask = false;
  std::uint64_t submitted = 0;  // trace time of the submission (0 while the trace is off)

  // Whether the next part waits for the parts of an earlier round.
  bool NextIsGated() const { return roundParts > 0 && next >= roundParts; }
};

struct Library {
  std::mutex groupsMutex;
  std::vector<Group*> groups;  // the live groups (few at a time)

  std::mutex queueMutex;
  CWakeWord work;  // moves on when a batch is queued; idle workers sleep on it
  std::deque<Batch> queue;
  std::atomic<ZorInt64> queuedParts{0};  // parts in the queue (changed under queueMutex)
  ZorInt64 sleepers = 0;                 // workers on their way to sleep on `work`, or asleep (under queueMutex)
  std::atomic<ZorInt64> spinners{0};     // idle workers looking for parts before they sleep
  std::atomic<std::uint64_t> wakes{0};   // times a sleeping worker was woken
  std::once_flag poolStarted;

  std::atomic<ZorInt64> workerOverride{0};
  std::atomic<bool> use{true};
  std::atomic<ZorInt64> applicationWorkers{0};
  std::atomic<ZorInt64> cap{0};
  std::atomic<ZorInt64> groupSizeOverride{0};
  std::atomic<bool> refusalForced{false};
  std::atomic<ZorInt64> forcedRefusal{0};
  std::atomic<int> failInit{0};
  std::atomic<int> failSubmit{0};
  std::atomic<int> failStartRun{0};
};

Library& TheLibrary() {
  static Library* library = new Library();  // lives as long as the process, with its threads
  return *library;
}

thread_local bool t_onWorker = false;  // one of the pool's threads
thread_local bool t_inTask = false;    // a part or a slot task runs on this thread

// Marks the thread as running a task for the task's run (a caller that works a share of its own
// submission counts as a worker meanwhile), and gives the mark back as it was.
class CTaskMark {
 public:
  CTaskMark() : m_was(t_inTask) { t_inTask = true; }
  ~CTaskMark() { t_inTask = m_was; }
  CTaskMark(const CTaskMark&) = delete;
  CTaskMark& operator=(const CTaskMark&) = delete;

 private:
  bool m_was;
};

// The machine's threads, asked once: the answer comes from the system's files (some 15 us a
// call), and every parallel stage asks the worker count when it starts.
ZorInt64 MachineThreads() {
  static const ZorInt64 threads = [] {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? ZorInt64{1} : static_cast<ZorInt64>(n);
  }();
  return threads;
}

bool TakeFlag(std::atomic<int>& flag) {
  int expected = 1;
  return flag.compare_exchange_strong(expected, 0);
}

bool IsLiveLocked(const Library& lib, const Group* group) {
  return std::find(lib.groups.begin(), lib.groups.end(), group) != lib.groups.end();
}

Group* FindGroup(void* handle) {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.groupsMutex);
  auto* group = static_cast<Group*>(handle);
  return IsLiveLocked(lib, group) ? group : nullptr;
}

// Waits until every part of the rounds before the job's has returned. Parts are taken in index
// order and a thread inside a task never takes a gated part, so the parts waited for are running
// on other threads (or done).
void WaitForEarlierRounds(const Job& job) {
  Group& group = *job.group;
  const ZorInt64 needed = job.part / job.roundParts * job.roundParts;
  const auto ready = [&group, needed] { return group.returnedParts.load(std::memory_order_acquire) >= needed; };
  if (SpinUntil(ready)) return;
  for (;;) {
    const std::uint32_t seen = group.done.Read();
    if (ready()) return;
    group.done.Sleep(seen);
  }
}

void RecordTrace(const testing::TaskTraceEntry& record) {
  TaskTrace& trace = TheTaskTrace();
  const std::size_t index = trace.next.fetch_add(1, std::memory_order_relaxed);
  if (index >= trace.entries.size()) return;
  trace.entries[index] = record;
}

void RecordTrace(const Job& job, std::uint64_t started) {
  testing::TaskTraceEntry entry;
  entry.submitted = job.submitted;
  entry.woken = job.woken;
  entry.taken = job.taken;
  entry.started = started;
  entry.returned = TraceNow();
  entry.part = job.part;
  entry.thread = t_traceThread;
  RecordTrace(entry);
}

void RunJob(const Job& job) {
  if (job.roundParts > 0 && job.part >= job.roundParts) WaitForEarlierRounds(job);
  bool ok = true;
  const bool traced = job.taken != 0 && Tracing();
  const std::uint64_t started = traced ? TraceNow() : 0;
  {
    const CTaskMark mark;
    try {
      job.entry(0, job.part, job.record, 0);
    } catch (...) {
      ok = false;
    }
  }
  if (traced) RecordTrace(job, started);
  // A waiter may release the group as soon as it has seen the return under this lock; nothing
  // touches the group after the lock is given back (the wake only names the word's address).
  Group& group = *job.group;
  void* const doneWord = group.done.Address();
  bool wake = false;
  {
    std::lock_guard lock(group.mutex);
    group.changes.fetch_add(1, std::memory_order_release);
    if (job.slotTask) {
      SlotsLocked(group)[static_cast<std::size_t>(job.part)] = ok ? SlotState::kReturned : SlotState::kThrew;
      --group.runningSlots;
      wake = group.done.Change();
    } else {
      if (!ok) ++group.failed;
      bool moved = group.pending.fetch_sub(1, std::memory_order_acq_rel) == 1;
      if (job.roundParts > 0) {
        const ZorInt64 returned = group.returnedParts.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (returned % job.roundParts == 0) moved = true;  // a round is complete: its gated parts may start
      }
      if (moved) wake = group.done.Change();
    }
  }
  if (wake) CWakeWord::Wake(doneWord, kWakeAll);
}

// Takes the next part of a queued batch (under queueMutex).
void TakeLocked(Library& lib, std::deque<Batch>::iterator batch, Job* job) {
  *job = Job{batch->group, batch->entry, batch->record, batch->next, batch->roundParts, batch->slotTask};
  if (batch->submitted != 0) {
    job->submitted = batch->submitted;
    job->taken = TraceNow();
  }
  if (++batch->next == batch->end) lib.queue.erase(batch);
  lib.queuedParts.fetch_sub(1, std::memory_order_relaxed);
}

// The first queued batch that this thread may take a part of: a thread inside a task (a nested
// wait) takes no gated part, since the parts it would wait for may be below it on its own stack.
std::deque<Batch>::iterator FirstTakable(Library& lib) {
  if (!t_inTask) return lib.queue.begin();
  return std::find_if(lib.queue.begin(), lib.queue.end(), [](const Batch& b) { return !b.NextIsGated(); });
}

// The next queued part of any group.
bool PopJob(Job* job) {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.queueMutex);
  const auto batch = FirstTakable(lib);
  if (batch == lib.queue.end()) return false;
  TakeLocked(lib, batch, job);
  return true;
}

// The next queued part of one group's submissions (not its slot tasks).
bool PopPartOf(const Group* group, Job* job) {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.queueMutex);
  const auto batch = std::find_if(lib.queue.begin(), lib.queue.end(), [group](const Batch& b) {
    return b.group == group && !b.slotTask && !(t_inTask && b.NextIsGated());
  });
  if (batch == lib.queue.end()) return false;
  TakeLocked(lib, batch, job);
  return true;
}

// An idle worker's wait for its next part: it looks for one for the spin time, then sleeps until
// a submission wakes it.
void WaitForJob(Job* job) {
  Library& lib = TheLibrary();
  lib.spinners.fetch_add(1);
  const bool found = SpinUntil([&] { return lib.queuedParts.load(std::memory_order_relaxed) > 0 && PopJob(job); });
  lib.spinners.fetch_sub(1);
  if (found) return;
  std::unique_lock lock(lib.queueMutex);
  ++lib.sleepers;
  while (lib.queue.empty()) {
    const std::uint32_t seen = lib.work.Read();
    lock.unlock();
    const bool slept = lib.work.Sleep(seen);
    lock.lock();
    if (slept) lib.wakes.fetch_add(1, std::memory_order_relaxed);
  }
  --lib.sleepers;
  const std::uint64_t woken = Tracing() ? TraceNow() : 0;
  TakeLocked(lib, lib.queue.begin(), job);
  if (job->taken != 0) job->woken = woken;
}

void WorkerLoop() {
  static std::atomic<std::int32_t> s_threads{0};
  t_traceThread = s_threads.fetch_add(1) + 1;
  t_onWorker = true;
  for (;;) {
    Job job;
    if (!PopJob(&job)) WaitForJob(&job);
    RunJob(job);
  }
}

void StartPool() {
  const ZorInt64 threads = std::clamp<ZorInt64>(MachineThreads(), 8, 64);
  for (ZorInt64 i = 0; i < threads; ++i) std::thread(WorkerLoop).detach();
}

// Waits until the condition (read under the group's lock) holds. A wait on one of the pool's own
// threads first runs queued jobs itself, so that nested waits cannot starve the pool; then the
// waiter watches the group for the spin time before it sleeps.
template <typename Condition>
void WaitUntil(Group* group, Condition condition) {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::lock_guard lock(group->mutex);
      if (condition()) return;
      seen = group->changes.load(std::memory_order_relaxed);
    }
    Job job;
    if (!t_onWorker || !PopJob(&job)) break;
    RunJob(job);
  }
  if (SpinUntil([&] { return group->changes.load(std::memory_order_acquire) != seen; })) {
    std::lock_guard lock(group->mutex);
    if (condition()) return;
  }
  for (;;) {
    const std::uint32_t moved = group->done.Read();
    {
      std::lock_guard lock(group->mutex);
      if (condition()) return;
    }
    group->done.Sleep(moved);
  }
}

// Hands a batch to the pool's queue, starting the pool on first use, and wakes as many sleeping
// workers as the batch has parts that can run at once (one round of a submission in rounds) and
// that the waiting caller will not take: `share` of them are left to the submitting thread, which
// runs them while it waits. (Waking them in a tree, each woken worker waking the
// next, was measured slower: on a loaded machine a wake waits for the scheduler far longer than
// the submitting thread takes to notify every sleeper itself.)
void Enqueue(const Batch& batch, ZorInt64 share) {
  Library& lib = TheLibrary();
  std::call_once(lib.poolStarted, StartPool);
  ZorInt64 wake = 0;
  {
    std::lock_guard lock(lib.queueMutex);
    lib.queue.push_back(batch);
    const ZorInt64 parts = batch.end - batch.next;
    const ZorInt64 atOnce = batch.roundParts > 0 ? std::min<ZorInt64>(parts, batch.roundParts) : parts;
    lib.queuedParts.fetch_add(parts, std::memory_order_relaxed);
    // Spinning workers are not counted against the wakes: one spinner could be counted by several
    // submissions in a row and take only the first, leaving the others' parts with nobody awake
    // (a part that blocks, such as a slot task waiting for its caller, then waited for ever).
    wake = std::min(lib.sleepers, atOnce - share);
    // Moved on under the lock, so that a worker that read the word before the batch was queued
    // does not sleep past it.
    if (!lib.work.Change()) wake = 0;
  }
  // One call wakes them all.
  if (wake > 0) CWakeWord::Wake(lib.work.Address(), static_cast<int>(std::min<ZorInt64>(wake, kWakeAll)));
}

// Waits until every submitted part of the group has returned; false on a timeout. A wait without
// a limit works a share: it runs the group's queued parts itself (on a pool thread, queued parts
// of any group, so that nested waits cannot starve the pool), then spins for the spin time before
// it sleeps.
bool WaitForParts(Group* group, ZorInt64 timeout) {
  const auto finished = [group] { return group->pending.load(std::memory_order_acquire) == 0; };
  const bool forever = (timeout & 0xFFFFFFFF) == 0xFFFFFFFF;
  const std::uint64_t entered = Tracing() ? TraceNow() : 0;
  std::uint64_t worked = 0;
  std::uint64_t spun = 0;
  if (forever) {
    Job job;
    while (!finished() && (t_onWorker ? PopJob(&job) : PopPartOf(group, &job))) RunJob(job);
    if (entered != 0) worked = TraceNow();
    SpinUntil(finished);
    if (entered != 0) spun = TraceNow();
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<ZorInt64>(timeout, 0));
  for (;;) {
    const std::uint32_t seen = group->done.Read();
    if (finished()) break;
    if (forever) {
      group->done.Sleep(seen);
      continue;
    }
    const auto left = limit - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds(0)) break;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    group->done.Sleep(seen, &wait);
  }
  // Taken even when the parts are seen finished: the last part's worker has then let go of the group.
  const std::lock_guard lock(group->mutex);
  // Traced as part -2: entered the wait, ran its last part, stopped spinning, returned.
  if (entered != 0) RecordTrace(testing::TaskTraceEntry{entered, worked, spun, spun, TraceNow(), -2, t_traceThread});
  return finished();
}

}  // namespace

ZorInt64 WorkerCount() {
  ZOR_COUNT_MP(210);
  const Library& lib = TheLibrary();
  const ZorInt64 forced = lib.workerOverride.load();
  if (forced > 0) return forced;
  if (!lib.use.load()) return 1;
  const ZorInt64 chosen = lib.applicationWorkers.load();
  return chosen > 0 ? chosen : MachineThreads();
}

void SetMultiProcessingUse(bool on) { TheLibrary().use.store(on); }

bool MultiProcessingUse() { return TheLibrary().use.load(); }

bool SetApplicationWorkerCount(ZorInt64 count) {
  if (count < 0 || count > kMaxApplicationWorkers) return false;
  TheLibrary().applicationWorkers.store(count);
  return true;
}

ZorInt64 GroupSize() {
  ZOR_COUNT_MP(212);
  const ZorInt64 needed = static_cast<ZorInt64>((sizeof(Group) + 7) / 8 * 8);
  return std::max(needed, TheLibrary().groupSizeOverride.load());
}

ZorInt64 InitGroup(void* storage, ZorInt64 workerCount) {
  ZOR_COUNT_MP(214);
  Library& lib = TheLibrary();
  if (TakeFlag(lib.failInit)) return 0;
  if (storage == nullptr || reinterpret_cast<std::uintptr_t>(storage) % 8 != 0) return 0;
  {
    std::lock_guard lock(lib.groupsMutex);
    if (IsLiveLocked(lib, static_cast<Group*>(storage))) return 0;  // already a live group
  }
  // The whole announced size belongs to the group.
  const ZorInt64 size = std::max(static_cast<ZorInt64>(sizeof(Group)), lib.groupSizeOverride.load());
  std::memset(storage, 0, static_cast<std::size_t>(size));
  auto* group = new (storage) Group();
  group->workerCount = std::max<ZorInt64>(workerCount, 1);
  std::lock_guard lock(lib.groupsMutex);
  lib.groups.push_back(group);
  return 1;
}

ZorInt64 ReleaseGroup(void* handle) {
  ZOR_COUNT_MP(215);
  Group* group = FindGroup(handle);
  if (group == nullptr) return 0;
  WaitForParts(group, kWaitForever);
  WaitUntil(group, [group] { return group->runningSlots == 0; });
  {
    Library& lib = TheLibrary();
    std::lock_guard lock(lib.groupsMutex);
    lib.groups.erase(std::find(lib.groups.begin(), lib.groups.end(), group));
  }
  group->~Group();
  return 1;
}

ZorInt64 StartRun(void* handle, ZorInt64 parts, ZorInt64 limit) {
  ZOR_COUNT_MP(216);
  Group* group = FindGroup(handle);
  if (group == nullptr || parts < 1) return 0;
  if (TakeFlag(TheLibrary().failStartRun)) return 0;
  ZorInt64 granted = std::min<ZorInt64>(parts, std::numeric_limits<std::int32_t>::max());
  if (limit > 0) granted = std::min(granted, limit);
  const ZorInt64 cap = TheLibrary().cap.load();
  if (cap > 0) granted = std::min(granted, cap);
  WaitUntil(group, [group] { return group->runningSlots == 0; });
  std::lock_guard lock(group->mutex);
  granted = std::min(granted, group->workerCount);
  group->granted = granted;
  group->slots.clear();
  return granted;
}

ZorInt64 EndRun(void* handle) {
  ZOR_COUNT_MP(217);
  Group* group = FindGroup(handle);
  if (group == nullptr) return 0;
  WaitForParts(group, kWaitForever);
  WaitUntil(group, [group] { return group->runningSlots == 0; });
  std::lock_guard lock(group->mutex);
  group->granted = 0;
  group->failed = 0;
  group->slots.clear();
  return 1;
}

ZorInt64 WaitTasks(void* handle, ZorInt64 timeout) {
  ZOR_COUNT_MP(219);
  Group* group = FindGroup(handle);
  if (group == nullptr) return 0;
  if (!WaitForParts(group, timeout)) return 0;
  std::lock_guard lock(group->mutex);
  const bool ok = group->failed == 0;
  group->failed = 0;
  return ok ? 1 : 0;
}

namespace {

// Queues `rounds` rounds of the granted parts as one batch (rounds 0: a plain submission).
ZorInt64 SubmitRounds(void* handle, TaskEntry entry, void* record, ZorInt64 rounds) {
  Library& lib = TheLibrary();
  Group* group = FindGroup(handle);
  if (group == nullptr || entry == nullptr) return 0;
  ZorInt64 parts = 0;
  ZorInt64 roundParts = 0;
  {
    std::lock_guard lock(group->mutex);
    parts = group->granted;
    if (parts < 1) return 0;
    if (rounds > 0) {
      // The rounds need the group to themselves, and every part index must fit 32 bits.
      if (rounds > std::numeric_limits<std::int32_t>::max() / parts) return 0;
      if (group->pending.load(std::memory_order_relaxed) != 0) return 0;
      roundParts = parts;
      parts *= rounds;
    }
    if (TakeFlag(lib.failSubmit)) return 0;
    group->pending.fetch_add(parts, std::memory_order_relaxed);
    if (rounds > 0) {
      group->roundParts = roundParts;
      group->returnedParts.store(0, std::memory_order_relaxed);
    }
  }
  // The submitting thread runs a share of the parts when it waits for them.
  const std::uint64_t submitted = Tracing() ? TraceNow() : 0;
  Enqueue(Batch{group, entry, record, 0, static_cast<std::int32_t>(parts), static_cast<std::int32_t>(roundParts),
                false, submitted},
          1);
  // Traced as part -1: the submission queued and its workers woken.
  if (submitted != 0) RecordTrace(testing::TaskTraceEntry{submitted, 0, 0, submitted, TraceNow(), -1, t_traceThread});
  return 1;
}

}  // namespace

ZorInt64 SubmitTask(void* handle, TaskEntry entry, void* record) {
  ZOR_COUNT_MP(223);
  return SubmitRounds(handle, entry, record, 0);
}

ZorInt64 SubmitTaskRounds(void* handle, TaskEntry entry, void* record, ZorInt64 rounds) {
  ZOR_COUNT_MP(224);
  if (rounds < 1) return 0;
  return SubmitRounds(handle, entry, record, rounds);
}

ZorInt64 StartSlotTask(void* handle, ZorInt64 slot, TaskEntry entry, void* record) {
  ZOR_COUNT_MP(218);
  Group* group = FindGroup(handle);
  if (group == nullptr || entry == nullptr) return 0;
  {
    std::lock_guard lock(group->mutex);
    if (slot < 0 || slot >= group->granted) return 0;
    SlotState& state = SlotsLocked(*group)[static_cast<std::size_t>(slot)];
    if (state == SlotState::kRunning) return 0;
    state = SlotState::kRunning;
    ++group->runningSlots;
  }
  const auto part = static_cast<std::int32_t>(slot);
  Enqueue(Batch{group, entry, record, part, part + 1, 0, true}, 0);
  return 1;
}

ZorInt64 WaitFreeSlot(void* handle) {
  ZOR_COUNT_MP(220);
  Group* group = FindGroup(handle);
  if (group == nullptr) return -1;
  ZorInt64 free = -1;
  WaitUntil(group, [group, &free] {
    free = -1;
    const std::vector<SlotState>& slots = SlotsLocked(*group);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (slots[i] != SlotState::kRunning) {
        free = static_cast<ZorInt64>(i);
        return true;
      }
    }
    return slots.empty();  // no run: nothing to wait for
  });
  return free;
}

ZorInt64 WaitSlotTask(void* handle, ZorInt64 slot) {
  ZOR_COUNT_MP(221);
  Group* group = FindGroup(handle);
  if (group == nullptr) return 0;
  SlotState state = SlotState::kIdle;
  bool inRun = true;
  WaitUntil(group, [group, slot, &state, &inRun] {
    inRun = slot >= 0 && slot < group->granted;
    if (!inRun) return true;
    state = SlotsLocked(*group)[static_cast<std::size_t>(slot)];
    return state != SlotState::kRunning;
  });
  if (!inRun) return 0;
  return state == SlotState::kThrew ? 0 : 1;
}

bool OnWorkerThread() { return t_onWorker || t_inTask; }

}  // namespace zor::mp

namespace zor {

ZorInt64 InquireTaskRefusal() {
  ZOR_COUNT_CALL(1763);
  auto& lib = mp::TheLibrary();
  if (lib.refusalForced.load()) return lib.forcedRefusal.load();
  return mp::OnWorkerThread() ? 1 : 0;
}

}  // namespace zor

namespace zor::testing {

void SetWorkerCount(ZorInt64 count) { mp::TheLibrary().workerOverride.store(std::max<ZorInt64>(count, 0)); }

void CapPartsGranted(ZorInt64 cap) { mp::TheLibrary().cap.store(std::max<ZorInt64>(cap, 0)); }

void ForceTaskRefusal(ZorInt64 answer) {
  auto& lib = mp::TheLibrary();
  lib.forcedRefusal.store(answer);
  lib.refusalForced.store(true);
}

void ClearForcedTaskRefusal() { mp::TheLibrary().refusalForced.store(false); }

void SetTaskGroupSize(ZorInt64 bytes) { mp::TheLibrary().groupSizeOverride.store(std::max<ZorInt64>(bytes, 0)); }

void SetVotingMinimumWork(std::int64_t work) { mp::VotingMinimumWork = work; }

void FailNextGroupInit() { mp::TheLibrary().failInit.store(1); }

void FailNextSubmit() { mp::TheLibrary().failSubmit.store(1); }

void FailNextStartRun() { mp::TheLibrary().failStartRun.store(1); }

std::uint64_t WorkerWakeCount() { return mp::TheLibrary().wakes.load(); }

void StartTaskTrace(std::size_t capacity) {
  mp::TaskTrace& trace = mp::TheTaskTrace();
  std::lock_guard lock(trace.mutex);
  trace.on.store(false);
  trace.entries.assign(capacity, TaskTraceEntry{});
  trace.next.store(0);
  trace.on.store(true);
}

std::vector<TaskTraceEntry> StopTaskTrace() {
  mp::TaskTrace& trace = mp::TheTaskTrace();
  std::lock_guard lock(trace.mutex);
  trace.on.store(false);
  const std::size_t count = std::min(trace.next.load(), trace.entries.size());
  std::vector<TaskTraceEntry> out(trace.entries.begin(), trace.entries.begin() + static_cast<std::ptrdiff_t>(count));
  trace.entries.clear();
  trace.next.store(0);
  return out;
}

void ResetTaskLibrary() {
  mp::RecursiveMinimumSamples = mp::kStartMinimumSamples;
  mp::RecursiveBandCap = mp::kStartBandCap;
  mp::EdgePointsMinimumSide = mp::kStartMinimumSide;
  mp::SecondDerivativeMinimumSide = mp::kStartMinimumSide;
  mp::ColourGradientMinimumSide = mp::kStartMinimumSide;
  mp::VotingMinimumWork = mp::kStartVotingMinimumWork;
  auto& lib = mp::TheLibrary();
  lib.workerOverride.store(0);
  lib.use.store(true);
  lib.applicationWorkers.store(0);
  lib.cap.store(0);
  lib.groupSizeOverride.store(0);
  lib.refusalForced.store(false);
  lib.failInit.store(0);
  lib.failSubmit.store(0);
  lib.failStartRun.store(0);
}

}  // namespace zor::testing
