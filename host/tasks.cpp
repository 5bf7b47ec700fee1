#include "zor/tasks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_set>
#include <vector>

#include "host/internal.h"
#include "zor/testing.h"

namespace zor::mp {

namespace {
constexpr std::int64_t kStartMinimumSamples = 16384;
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

// What a task slot last did.
enum class SlotState : std::uint8_t { kIdle, kRunning, kReturned, kThrew };

// A task group, built in the caller's storage.
struct Group {
  std::mutex mutex;
  std::condition_variable done;
  ZorInt64 workerCount = 1;
  ZorInt64 granted = 0;  // parts of the current run
  ZorInt64 pending = 0;  // submitted parts that have not returned yet
  ZorInt64 failed = 0;   // parts that ended with an exception since the last wait
  std::vector<SlotState> slots;  // the slots of the current run
  ZorInt64 runningSlots = 0;     // slot tasks that have not returned yet
};
static_assert(alignof(Group) <= 8, "a group must fit 8-byte aligned storage");

struct Job {
  Group* group = nullptr;
  TaskEntry entry = nullptr;
  void* record = nullptr;
  std::int32_t part = 0;
  bool slotTask = false;  // the part index is a slot
};

struct Library {
  std::mutex groupsMutex;
  std::unordered_set<Group*> groups;

  std::mutex queueMutex;
  std::condition_variable work;
  std::deque<Job> queue;
  ZorInt64 sleepers = 0;  // workers waiting on `work` (under queueMutex): a submission wakes them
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

thread_local bool t_onWorker = false;

ZorInt64 MachineThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : static_cast<ZorInt64>(n);
}

bool TakeFlag(std::atomic<int>& flag) {
  int expected = 1;
  return flag.compare_exchange_strong(expected, 0);
}

Group* FindGroup(void* handle) {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.groupsMutex);
  auto* group = static_cast<Group*>(handle);
  return lib.groups.count(group) != 0 ? group : nullptr;
}

void RunJob(const Job& job) {
  bool ok = true;
  try {
    job.entry(0, job.part, job.record, 0);
  } catch (...) {
    ok = false;
  }
  // The waiter may release the group as soon as it sees pending reach 0; nothing touches the
  // group after this lock is given back.
  std::lock_guard lock(job.group->mutex);
  if (job.slotTask) {
    job.group->slots[static_cast<std::size_t>(job.part)] = ok ? SlotState::kReturned : SlotState::kThrew;
    --job.group->runningSlots;
    job.group->done.notify_all();
    return;
  }
  if (!ok) ++job.group->failed;
  if (--job.group->pending == 0) job.group->done.notify_all();
}

bool PopJob(Job* job) {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.queueMutex);
  if (lib.queue.empty()) return false;
  *job = lib.queue.front();
  lib.queue.pop_front();
  return true;
}

void WorkerLoop() {
  t_onWorker = true;
  Library& lib = TheLibrary();
  for (;;) {
    Job job;
    {
      std::unique_lock lock(lib.queueMutex);
      ++lib.sleepers;
      lib.work.wait(lock, [&] { return !lib.queue.empty(); });
      --lib.sleepers;
      job = lib.queue.front();
      lib.queue.pop_front();
    }
    RunJob(job);
  }
}

void StartPool() {
  const ZorInt64 threads = std::clamp<ZorInt64>(MachineThreads(), 8, 64);
  for (ZorInt64 i = 0; i < threads; ++i) std::thread(WorkerLoop).detach();
}

// Waits until the condition (read under the group's lock) holds; a wait on one of the pool's own
// threads first runs queued jobs itself, so that nested waits cannot starve the pool.
template <typename Condition>
void WaitUntil(Group* group, Condition condition) {
  if (t_onWorker) {
    for (;;) {
      {
        std::lock_guard lock(group->mutex);
        if (condition()) return;
      }
      Job job;
      if (!PopJob(&job)) break;
      RunJob(job);
    }
  }
  std::unique_lock lock(group->mutex);
  group->done.wait(lock, condition);
}

// Hands jobs to the pool's queue, starting the pool on first use.
void Enqueue(const Job* jobs, ZorInt64 count) {
  Library& lib = TheLibrary();
  std::call_once(lib.poolStarted, StartPool);
  bool sleepers = false;
  {
    std::lock_guard lock(lib.queueMutex);
    for (ZorInt64 i = 0; i < count; ++i) lib.queue.push_back(jobs[i]);
    sleepers = lib.sleepers > 0;
  }
  if (sleepers) lib.work.notify_all();
}

// Waits until every submitted part of the group has returned; false on a timeout.
bool WaitForParts(Group* group, ZorInt64 timeout) {
  if (t_onWorker) {
    // A worker that waits runs queued parts itself, so that nested waits cannot starve the pool.
    for (;;) {
      {
        std::lock_guard lock(group->mutex);
        if (group->pending == 0) return true;
      }
      Job job;
      if (!PopJob(&job)) break;
      RunJob(job);
    }
  }
  std::unique_lock lock(group->mutex);
  if ((timeout & 0xFFFFFFFF) == 0xFFFFFFFF) {
    group->done.wait(lock, [&] { return group->pending == 0; });
    return true;
  }
  return group->done.wait_for(lock, std::chrono::milliseconds(std::max<ZorInt64>(timeout, 0)),
                              [&] { return group->pending == 0; });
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
    if (lib.groups.count(static_cast<Group*>(storage)) != 0) return 0;  // already a live group
  }
  // The whole announced size belongs to the group.
  const ZorInt64 size = std::max(static_cast<ZorInt64>(sizeof(Group)), lib.groupSizeOverride.load());
  std::memset(storage, 0, static_cast<std::size_t>(size));
  auto* group = new (storage) Group();
  group->workerCount = std::max<ZorInt64>(workerCount, 1);
  std::lock_guard lock(lib.groupsMutex);
  lib.groups.insert(group);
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
    lib.groups.erase(group);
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
  group->slots.assign(static_cast<std::size_t>(granted), SlotState::kIdle);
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

ZorInt64 SubmitTask(void* handle, TaskEntry entry, void* record) {
  ZOR_COUNT_MP(223);
  Library& lib = TheLibrary();
  Group* group = FindGroup(handle);
  if (group == nullptr || entry == nullptr) return 0;
  ZorInt64 parts = 0;
  {
    std::lock_guard lock(group->mutex);
    parts = group->granted;
    if (parts < 1) return 0;
    if (TakeFlag(lib.failSubmit)) return 0;
    group->pending += parts;
  }
  std::vector<Job> jobs;
  jobs.reserve(static_cast<std::size_t>(parts));
  for (ZorInt64 part = 0; part < parts; ++part) {
    jobs.push_back(Job{group, entry, record, static_cast<std::int32_t>(part), false});
  }
  Enqueue(jobs.data(), parts);
  return 1;
}

ZorInt64 StartSlotTask(void* handle, ZorInt64 slot, TaskEntry entry, void* record) {
  ZOR_COUNT_MP(218);
  Group* group = FindGroup(handle);
  if (group == nullptr || entry == nullptr) return 0;
  {
    std::lock_guard lock(group->mutex);
    if (slot < 0 || slot >= static_cast<ZorInt64>(group->slots.size())) return 0;
    SlotState& state = group->slots[static_cast<std::size_t>(slot)];
    if (state == SlotState::kRunning) return 0;
    state = SlotState::kRunning;
    ++group->runningSlots;
  }
  const Job job{group, entry, record, static_cast<std::int32_t>(slot), true};
  Enqueue(&job, 1);
  return 1;
}

ZorInt64 WaitFreeSlot(void* handle) {
  ZOR_COUNT_MP(220);
  Group* group = FindGroup(handle);
  if (group == nullptr) return -1;
  ZorInt64 free = -1;
  WaitUntil(group, [group, &free] {
    free = -1;
    for (std::size_t i = 0; i < group->slots.size(); ++i) {
      if (group->slots[i] != SlotState::kRunning) {
        free = static_cast<ZorInt64>(i);
        return true;
      }
    }
    return group->slots.empty();  // no run: nothing to wait for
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
    inRun = slot >= 0 && slot < static_cast<ZorInt64>(group->slots.size());
    if (!inRun) return true;
    state = group->slots[static_cast<std::size_t>(slot)];
    return state != SlotState::kRunning;
  });
  if (!inRun) return 0;
  return state == SlotState::kThrew ? 0 : 1;
}

bool OnWorkerThread() { return t_onWorker; }

}  // namespace zor::mp

namespace zor {

ZorInt64 InquireTaskRefusal() {
  ZOR_COUNT_CALL(1763);
  auto& lib = mp::TheLibrary();
  if (lib.refusalForced.load()) return lib.forcedRefusal.load();
  return mp::t_onWorker ? 1 : 0;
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
