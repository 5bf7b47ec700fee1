// The parallel task library of the host stand-in: groups, runs, submissions, waits, and the
// host's task permission.
#include <array>
#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "buffer_fixture.h"
#include "zor/tasks.h"
#include "zor/testing.h"

namespace {

using zor::ZorInt64;

// Storage for a group, as a caller provides it.
struct GroupStorage {
  alignas(8) unsigned char bytes[4096];
  void* handle() { return bytes; }
};

// What the parts of one submission saw.
struct Record {
  std::array<std::atomic<int>, 64> runs{};
  std::atomic<int> returned{0};
  std::atomic<int> asTasks{0};   // parts that ran as tasks (on a worker, or as the waiting caller's share)
  std::atomic<int> byCaller{0};  // parts that the submitting thread ran
  std::atomic<int> refused{0};  // parts for which the host's task permission said no
  std::thread::id caller;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::chrono::milliseconds pause{0};
};

ZorInt64 CountPart(ZorInt64 first, std::int32_t part, void* argument, ZorInt64 fourth) {
  auto* record = static_cast<Record*>(argument);
  if (first != 0 || fourth != 0) return 1;
  std::this_thread::sleep_for(record->pause);
  record->runs[static_cast<std::size_t>(part)].fetch_add(1);
  if (zor::mp::OnWorkerThread()) record->asTasks.fetch_add(1);
  if (std::this_thread::get_id() == record->caller) record->byCaller.fetch_add(1);
  if (zor::InquireTaskRefusal() > 0) record->refused.fetch_add(1);
  {
    std::lock_guard lock(record->mutex);
    record->threads.insert(std::this_thread::get_id());
  }
  record->returned.fetch_add(1);
  return 0;
}

class TaskLibraryTest : public zkeltest::BufferTest {
 protected:
  void* NewGroup(GroupStorage& storage, ZorInt64 workers) {
    EXPECT_EQ(zor::mp::InitGroup(storage.handle(), workers), 1);
    return storage.handle();
  }
};

TEST_F(TaskLibraryTest, EachGrantedPartRunsOnceAsATaskAndTheWaitSeesThemAll) {
  zor::testing::SetWorkerCount(4);
  zor::testing::CapPartsGranted(4);
  EXPECT_EQ(zor::mp::WorkerCount(), 4);
  GroupStorage storage;
  void* group = NewGroup(storage, zor::mp::WorkerCount());
  EXPECT_EQ(zor::mp::StartRun(group, 6, 32768), 4);
  Record record;
  record.caller = std::this_thread::get_id();
  record.pause = std::chrono::milliseconds(20);
  ASSERT_EQ(zor::mp::SubmitTask(group, CountPart, &record), 1);
  EXPECT_EQ(zor::mp::WaitTasks(group, zor::mp::kWaitForever), 1);
  EXPECT_EQ(record.returned.load(), 4);  // the wait returned only after all four
  for (int part = 0; part < 64; ++part) EXPECT_EQ(record.runs[part].load(), part < 4 ? 1 : 0) << part;
  EXPECT_EQ(record.asTasks.load(), 4);
  EXPECT_EQ(record.refused.load(), 4);  // no nested parallel work in a part, wherever it ran
  EXPECT_EQ(zor::InquireTaskRefusal(), 0);

  // A second submission of the same run runs every part again.
  Record again;
  ASSERT_EQ(zor::mp::SubmitTask(group, CountPart, &again), 1);
  EXPECT_EQ(zor::mp::WaitTasks(group, -1), 1);  // all 32 low bits set: no limit
  EXPECT_EQ(again.returned.load(), 4);
  EXPECT_EQ(zor::mp::EndRun(group), 1);
  EXPECT_EQ(zor::mp::ReleaseGroup(group), 1);
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::ZorMP, 223), 2u);
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::ZorMP, 219), 2u);
}

TEST_F(TaskLibraryTest, GrantsAreBoundedByPartsLimitWorkersAndCap) {
  GroupStorage storage;
  void* group = NewGroup(storage, 8);
  struct Case {
    ZorInt64 parts, limit, cap, granted;
  };
  for (const Case& c : {Case{6, 32768, 0, 6}, Case{20, 32768, 0, 8}, Case{20, 3, 0, 3}, Case{20, 0, 0, 8},
                        Case{20, -1, 0, 8}, Case{5, 32768, 2, 2}, Case{1, 32768, 0, 1}, Case{0, 32768, 0, 0},
                        Case{-4, 32768, 0, 0}}) {
    zor::testing::CapPartsGranted(c.cap);
    EXPECT_EQ(zor::mp::StartRun(group, c.parts, c.limit), c.granted)
        << c.parts << " parts, limit " << c.limit << ", cap " << c.cap;
  }
  EXPECT_EQ(zor::mp::StartRun(storage.bytes + 8, 4, 32768), 0);  // not a group
  zor::mp::ReleaseGroup(group);
  // A group for one worker grants one part; a worker count below 1 counts as 1.
  void* single = NewGroup(storage, 0);
  EXPECT_EQ(zor::mp::StartRun(single, 6, 32768), 1);
  zor::mp::ReleaseGroup(single);
}

TEST_F(TaskLibraryTest, RefusedSubmissionsRunNothing) {
  GroupStorage storage;
  void* group = NewGroup(storage, 4);
  Record record;
  EXPECT_EQ(zor::mp::SubmitTask(group, CountPart, &record), 0);  // no run started
  ASSERT_EQ(zor::mp::StartRun(group, 4, 32768), 4);
  EXPECT_EQ(zor::mp::SubmitTask(group, nullptr, &record), 0);
  EXPECT_EQ(zor::mp::SubmitTask(storage.bytes + 16, CountPart, &record), 0);
  zor::testing::FailNextSubmit();
  EXPECT_EQ(zor::mp::SubmitTask(group, CountPart, &record), 0);
  EXPECT_EQ(zor::mp::WaitTasks(group, zor::mp::kWaitForever), 1);  // nothing pending
  EXPECT_EQ(record.returned.load(), 0);
  // The refusal was used up; after the end of the run nothing may be submitted.
  EXPECT_EQ(zor::mp::SubmitTask(group, CountPart, &record), 1);
  EXPECT_EQ(zor::mp::EndRun(group), 1);  // waits for the parts
  EXPECT_EQ(record.returned.load(), 4);
  EXPECT_EQ(zor::mp::SubmitTask(group, CountPart, &record), 0);
  EXPECT_EQ(zor::mp::ReleaseGroup(group), 1);
  EXPECT_EQ(zor::mp::ReleaseGroup(group), 0);
  EXPECT_EQ(zor::mp::WaitTasks(group, zor::mp::kWaitForever), 0);
}

ZorInt64 ThrowOnPartOne(ZorInt64, std::int32_t part, void* argument, ZorInt64) {
  if (part == 1) throw std::runtime_error("part one fails");
  static_cast<std::atomic<int>*>(argument)->fetch_add(1);
  return 0;
}

TEST_F(TaskLibraryTest, APartThatThrowsIsCaughtAndReportedByTheWait) {
  GroupStorage storage;
  void* group = NewGroup(storage, 3);
  ASSERT_EQ(zor::mp::StartRun(group, 3, 32768), 3);
  std::atomic<int> done{0};
  ASSERT_EQ(zor::mp::SubmitTask(group, ThrowOnPartOne, &done), 1);
  EXPECT_EQ(zor::mp::WaitTasks(group, zor::mp::kWaitForever), 0);
  EXPECT_EQ(done.load(), 2);
  EXPECT_EQ(zor::mp::WaitTasks(group, zor::mp::kWaitForever), 1);  // reported once
  zor::mp::ReleaseGroup(group);
}

// Parts that wait at a gate until it opens.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  void Open() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
};

ZorInt64 WaitAtGate(ZorInt64, std::int32_t, void* argument, ZorInt64) {
  auto* gate = static_cast<Gate*>(argument);
  std::unique_lock lock(gate->mutex);
  gate->opened.wait(lock, [&] { return gate->open; });
  return 0;
}

TEST_F(TaskLibraryTest, AWaitWithATimeoutCanGiveUp) {
  GroupStorage storage;
  void* group = NewGroup(storage, 2);
  ASSERT_EQ(zor::mp::StartRun(group, 2, 32768), 2);
  Gate gate;
  ASSERT_EQ(zor::mp::SubmitTask(group, WaitAtGate, &gate), 1);
  EXPECT_EQ(zor::mp::WaitTasks(group, 10), 0);
  gate.Open();
  EXPECT_EQ(zor::mp::WaitTasks(group, zor::mp::kWaitForever), 1);
  zor::mp::ReleaseGroup(group);
}

// Every worker of the pool is held at a gate by parts that another thread submitted (more parts
// than the pool has threads, so that some stay queued): the waiting caller runs its own parts,
// past the queued ones of the other group, as tasks, and its wait returns.
// Runs `caller` on a thread of its own while every worker of the pool is held at a gate; answers
// its answer, or -3 when it did not return within 20 s (the gate is opened then, so that a wait
// that waited for the held workers ends too).
template <typename Caller>
ZorInt64 RunWithEveryWorkerHeld(Caller caller) {
  constexpr ZorInt64 kHeld = 256;  // more than the pool's threads
  GroupStorage heldStorage;
  void* held = heldStorage.handle();
  if (zor::mp::InitGroup(held, kHeld) != 1 || zor::mp::StartRun(held, kHeld, 0) != kHeld) return -4;
  Gate gate;
  if (zor::mp::SubmitTask(held, WaitAtGate, &gate) != 1) return -4;
  std::future<ZorInt64> waited = std::async(std::launch::async, caller);
  const bool returned = waited.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  gate.Open();  // lets the held parts, and a wait that never returned, go on
  const ZorInt64 answer = waited.get();
  EXPECT_EQ(zor::mp::WaitTasks(held, zor::mp::kWaitForever), 1);
  EXPECT_EQ(zor::mp::ReleaseGroup(held), 1);
  return returned ? answer : -3;
}

TEST_F(TaskLibraryTest, TheWaitingCallerRunsThePartsThatNoWorkerTook) {
  Record record;
  const ZorInt64 answer = RunWithEveryWorkerHeld([&record] {
    record.caller = std::this_thread::get_id();
    GroupStorage storage;
    if (zor::mp::InitGroup(storage.handle(), 3) != 1 || zor::mp::StartRun(storage.handle(), 3, 0) != 3) {
      return ZorInt64{-1};
    }
    ZorInt64 answer = zor::mp::SubmitTask(storage.handle(), CountPart, &record);
    if (answer == 1) answer = zor::mp::WaitTasks(storage.handle(), zor::mp::kWaitForever);
    zor::mp::ReleaseGroup(storage.handle());
    return answer;
  });
  EXPECT_EQ(answer, 1) << "-3: the caller's wait waited for the held workers";
  EXPECT_EQ(record.returned.load(), 3);
  EXPECT_EQ(record.byCaller.load(), 3);
  EXPECT_EQ(record.asTasks.load(), 3);
  EXPECT_EQ(record.refused.load(), 3);  // no nested parallel work in the caller's share either
}

// Once the pool is idle and asleep, a submission of n parts wakes at most n - 1 workers (the
// caller runs a share itself), not every sleeping worker.
TEST_F(TaskLibraryTest, ASubmissionWakesNoMoreWorkersThanItHasPartsBeyondTheCallersShare) {
  GroupStorage storage;
  void* group = NewGroup(storage, 3);
  // Rounds 0: a plain submission; a submission in rounds wakes for one round's parts.
  const struct {
    ZorInt64 parts;
    ZorInt64 rounds;
  } cases[] = {{1, 0}, {3, 0}, {3, 2}};
  for (const auto& c : cases) {
    const ZorInt64 parts = c.parts;
    ASSERT_EQ(zor::mp::StartRun(group, parts, 0), parts);
    Record warm;  // starts the pool in the first round
    ASSERT_EQ(zor::mp::SubmitTask(group, CountPart, &warm), 1);
    ASSERT_EQ(zor::mp::WaitTasks(group, zor::mp::kWaitForever), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // every worker has stopped spinning
    const std::uint64_t before = zor::testing::WorkerWakeCount();
    Record record;
    record.pause = std::chrono::milliseconds(5);
    ASSERT_EQ(c.rounds == 0 ? zor::mp::SubmitTask(group, CountPart, &record)
                            : zor::mp::SubmitTaskRounds(group, CountPart, &record, c.rounds),
              1);
    ASSERT_EQ(zor::mp::WaitTasks(group, zor::mp::kWaitForever), 1);
    EXPECT_EQ(record.returned.load(), parts * std::max<ZorInt64>(c.rounds, 1));
    EXPECT_LE(zor::testing::WorkerWakeCount() - before, static_cast<std::uint64_t>(parts - 1))
        << parts << " parts, " << c.rounds << " rounds";
    zor::mp::EndRun(group);
  }
  zor::mp::ReleaseGroup(group);
}

// Parts that submit to groups of their own and wait: the waiting workers run queued parts.
ZorInt64 NestedPart(ZorInt64, std::int32_t, void* argument, ZorInt64) {
  auto* total = static_cast<std::atomic<int>*>(argument);
  GroupStorage storage;
  if (zor::mp::InitGroup(storage.handle(), 4) == 0) return 0;
  std::atomic<int> inner{0};
  if (zor::mp::StartRun(storage.handle(), 4, 32768) == 4 &&
      zor::mp::SubmitTask(
          storage.handle(),
          [](ZorInt64, std::int32_t, void* counter, ZorInt64) -> ZorInt64 {
            static_cast<std::atomic<int>*>(counter)->fetch_add(1);
            return 0;
          },
          &inner) == 1) {
    zor::mp::WaitTasks(storage.handle(), zor::mp::kWaitForever);
  }
  zor::mp::ReleaseGroup(storage.handle());
  total->fetch_add(inner.load());
  return 0;
}

TEST_F(TaskLibraryTest, NestedSubmissionsFromWorkersDoNotStarveThePool) {
  GroupStorage storage;
  void* group = NewGroup(storage, 64);
  ASSERT_EQ(zor::mp::StartRun(group, 64, 32768), 64);
  std::atomic<int> total{0};
  ASSERT_EQ(zor::mp::SubmitTask(group, NestedPart, &total), 1);
  EXPECT_EQ(zor::mp::WaitTasks(group, zor::mp::kWaitForever), 1);
  EXPECT_EQ(total.load(), 64 * 4);
  zor::mp::ReleaseGroup(group);
}

TEST_F(TaskLibraryTest, SeveralCallersRunTheirGroupsAtOnce) {
  std::vector<std::thread> callers;
  std::atomic<int> wrong{0};
  for (int c = 0; c < 4; ++c) {
    callers.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        GroupStorage storage;
        if (zor::mp::InitGroup(storage.handle(), 3) != 1 || zor::mp::StartRun(storage.handle(), 3, 32768) != 3) {
          ++wrong;
          continue;
        }
        Record record;
        record.caller = std::this_thread::get_id();
        if (zor::mp::SubmitTask(storage.handle(), CountPart, &record) != 1 ||
            zor::mp::WaitTasks(storage.handle(), zor::mp::kWaitForever) != 1 || record.returned.load() != 3)
          ++wrong;
        zor::mp::EndRun(storage.handle());
        zor::mp::ReleaseGroup(storage.handle());
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(wrong.load(), 0);
}

// What the parts of a submission in rounds saw: a part of round k that started before every
// part of the rounds below k had returned is a fault.
struct RoundRecord {
  ZorInt64 roundParts = 0;
  std::array<std::atomic<int>, 64> runs{};
  std::atomic<int> returned{0};
  std::atomic<int> early{0};
  std::atomic<int> nested{0};  // parts of nested submissions that ran
  bool nestInFirstRound = false;
};

ZorInt64 RoundPart(ZorInt64, std::int32_t part, void* argument, ZorInt64) {
  auto* record = static_cast<RoundRecord*>(argument);
  const ZorInt64 round = part / record->roundParts;
  if (record->returned.load() < round * record->roundParts) record->early.fetch_add(1);
  // Uneven parts, so that a missing wait would let a later round overtake a slow part.
  std::this_thread::sleep_for(std::chrono::microseconds(200 * ((part * 7) % 5)));
  if (record->nestInFirstRound && round == 0) {
    std::atomic<int> total{0};
    NestedPart(0, part, &total, 0);
    record->nested.fetch_add(total.load());
  }
  record->runs[static_cast<std::size_t>(part)].fetch_add(1);
  record->returned.fetch_add(1);
  return 0;
}

// Submits `rounds` rounds over `parts` parts and waits; answers the submission's answer.
ZorInt64 RunRounds(void* group, ZorInt64 parts, ZorInt64 rounds, RoundRecord& record) {
  if (zor::mp::StartRun(group, parts, 0) != parts) return -1;
  record.roundParts = parts;
  const ZorInt64 answer = zor::mp::SubmitTaskRounds(group, RoundPart, &record, rounds);
  if (answer == 1 && zor::mp::WaitTasks(group, zor::mp::kWaitForever) != 1) return -2;
  zor::mp::EndRun(group);
  return answer;
}

TEST_F(TaskLibraryTest, ASubmissionInRoundsRunsEachPartOnceAfterTheRoundsBeforeIt) {
  const struct {
    ZorInt64 parts;
    ZorInt64 rounds;
  } cases[] = {{1, 2}, {2, 2}, {6, 2}, {5, 3}, {15, 4}};
  GroupStorage storage;
  void* group = NewGroup(storage, 16);
  for (const auto& c : cases) {
    RoundRecord record;
    ASSERT_EQ(RunRounds(group, c.parts, c.rounds, record), 1) << c.parts << " x " << c.rounds;
    EXPECT_EQ(record.early.load(), 0) << c.parts << " x " << c.rounds;
    EXPECT_EQ(record.returned.load(), c.parts * c.rounds);
    for (ZorInt64 i = 0; i < 64; ++i) EXPECT_EQ(record.runs[i].load(), i < c.parts * c.rounds ? 1 : 0) << i;
  }
  EXPECT_EQ(zor::testing::CallCount(zor::testing::Library::ZorMP, 224), std::size(cases));
  zor::mp::ReleaseGroup(group);
}

// The trace of a submission in rounds: one entry a part with its times in order, each part of a
// later round started after every part of the rounds before it returned, the submission's marks
// (queued, the caller's wait) apart; nothing is traced once it is stopped.
TEST_F(TaskLibraryTest, TheTraceHasEveryPartOfARoundsSubmissionInItsOrder) {
  GroupStorage storage;
  void* group = NewGroup(storage, 16);
  constexpr ZorInt64 kParts = 5;
  constexpr ZorInt64 kRounds = 3;
  zor::testing::StartTaskTrace(256);
  RoundRecord record;
  ASSERT_EQ(RunRounds(group, kParts, kRounds, record), 1);
  const std::vector<zor::testing::TaskTraceEntry> entries = zor::testing::StopTaskTrace();
  std::vector<zor::testing::TaskTraceEntry> parts;
  int queued = 0;
  int waits = 0;
  for (const auto& e : entries) {
    if (e.part == -1) ++queued;
    if (e.part == -2) ++waits;
    if (e.part >= 0) parts.push_back(e);
  }
  EXPECT_EQ(queued, 1);
  EXPECT_GE(waits, 1);  // the caller's wait, and the end of the run's
  ASSERT_EQ(parts.size(), static_cast<std::size_t>(kParts * kRounds));
  std::set<std::int32_t> seen;
  for (const auto& e : parts) {
    seen.insert(e.part);
    EXPECT_LE(e.submitted, e.taken) << e.part;
    EXPECT_LE(e.taken, e.started) << e.part;
    EXPECT_LE(e.started, e.returned) << e.part;
    if (e.woken != 0) {
      EXPECT_LE(e.woken, e.taken) << e.part;
    }
    for (const auto& earlier : parts) {
      if (earlier.part / kParts < e.part / kParts) {
        EXPECT_LE(earlier.returned, e.started) << earlier.part << " " << e.part;
      }
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kParts * kRounds));
  RoundRecord after;
  ASSERT_EQ(RunRounds(group, kParts, 1, after), 1);
  EXPECT_TRUE(zor::testing::StopTaskTrace().empty());
  zor::mp::ReleaseGroup(group);
}

// With every worker held elsewhere the waiting caller runs all rounds itself, in order.
TEST_F(TaskLibraryTest, TheWaitingCallerRunsEveryRoundWhenNoWorkerIsFree) {
  RoundRecord record;
  const ZorInt64 answer = RunWithEveryWorkerHeld([&record] {
    GroupStorage storage;
    if (zor::mp::InitGroup(storage.handle(), 4) != 1) return ZorInt64{-1};
    const ZorInt64 rounds = RunRounds(storage.handle(), 4, 3, record);
    zor::mp::ReleaseGroup(storage.handle());
    return rounds;
  });
  EXPECT_EQ(answer, 1) << "-3: the caller's wait waited for the held workers";
  EXPECT_EQ(record.returned.load(), 12);
  EXPECT_EQ(record.early.load(), 0);
}

// Parts of the first round that submit and wait themselves: a nested wait runs queued parts, but
// never a part of a later round, which would wait for the part below it on the same thread.
TEST_F(TaskLibraryTest, NestedWaitsInsideARoundDoNotTakeTheNextRound) {
  GroupStorage storage;
  void* group = NewGroup(storage, 64);
  RoundRecord record;
  record.nestInFirstRound = true;
  std::future<ZorInt64> waited =
      std::async(std::launch::async, [group, &record] { return RunRounds(group, 32, 2, record); });
  ASSERT_EQ(waited.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the rounds never ended";
  EXPECT_EQ(waited.get(), 1);
  EXPECT_EQ(record.returned.load(), 64);
  EXPECT_EQ(record.early.load(), 0);
  EXPECT_EQ(record.nested.load(), 32 * 4);
  zor::mp::ReleaseGroup(group);
}

TEST_F(TaskLibraryTest, RefusedSubmissionsInRoundsRunNothing) {
  GroupStorage storage;
  void* group = NewGroup(storage, 4);
  ASSERT_EQ(zor::mp::StartRun(group, 4, 0), 4);
  RoundRecord record;
  record.roundParts = 4;
  EXPECT_EQ(zor::mp::SubmitTaskRounds(group, RoundPart, &record, 0), 0);
  EXPECT_EQ(zor::mp::SubmitTaskRounds(group, RoundPart, &record, -1), 0);
  EXPECT_EQ(zor::mp::SubmitTaskRounds(group, nullptr, &record, 2), 0);
  EXPECT_EQ(zor::mp::SubmitTaskRounds(group, RoundPart, &record, ZorInt64{1} << 30), 0);  // beyond 32 bits
  zor::testing::FailNextSubmit();
  EXPECT_EQ(zor::mp::SubmitTaskRounds(group, RoundPart, &record, 2), 0);
  // Parts of an earlier submission still out: the rounds would count them as their own.
  Gate gate;
  ASSERT_EQ(zor::mp::SubmitTask(group, WaitAtGate, &gate), 1);
  EXPECT_EQ(zor::mp::SubmitTaskRounds(group, RoundPart, &record, 2), 0);
  gate.Open();
  EXPECT_EQ(zor::mp::WaitTasks(group, zor::mp::kWaitForever), 1);
  EXPECT_EQ(record.returned.load(), 0);
  // Without a run nothing is granted to submit.
  zor::mp::EndRun(group);
  EXPECT_EQ(zor::mp::SubmitTaskRounds(group, RoundPart, &record, 2), 0);
  zor::mp::ReleaseGroup(group);
  EXPECT_EQ(zor::mp::SubmitTaskRounds(group, RoundPart, &record, 2), 0);  // released group
  EXPECT_EQ(record.returned.load(), 0);
}

TEST_F(TaskLibraryTest, GroupInitialisationAndItsRefusals) {
  const ZorInt64 size = zor::mp::GroupSize();
  EXPECT_GT(size, 0);
  EXPECT_LE(size, 768);
  EXPECT_EQ(size % 8, 0);
  zor::testing::SetTaskGroupSize(769);
  EXPECT_EQ(zor::mp::GroupSize(), 769);
  zor::testing::SetTaskGroupSize(8);  // never below what a group needs
  EXPECT_EQ(zor::mp::GroupSize(), size);
  zor::testing::SetTaskGroupSize(0);

  GroupStorage storage;
  EXPECT_EQ(zor::mp::InitGroup(nullptr, 4), 0);
  EXPECT_EQ(zor::mp::InitGroup(storage.bytes + 4, 4), 0);  // not 8-byte aligned
  zor::testing::FailNextGroupInit();
  EXPECT_EQ(zor::mp::InitGroup(storage.handle(), 4), 0);
  EXPECT_EQ(zor::mp::InitGroup(storage.handle(), 4), 1);
  EXPECT_EQ(zor::mp::InitGroup(storage.handle(), 4), 0);  // already a live group
  EXPECT_EQ(zor::mp::ReleaseGroup(storage.handle()), 1);
}

TEST_F(TaskLibraryTest, TaskPermissionAndExportedValues) {
  EXPECT_EQ(zor::InquireTaskRefusal(), 0);
  zor::testing::ForceTaskRefusal(1);
  EXPECT_EQ(zor::InquireTaskRefusal(), 1);
  zor::testing::ClearForcedTaskRefusal();
  EXPECT_EQ(zor::InquireTaskRefusal(), 0);
  EXPECT_EQ(zor::testing::CallCount(1763), 3u);

  EXPECT_GT(zor::mp::RecursiveMinimumSamples, 0);
  EXPECT_GE(zor::mp::EdgePointsMinimumSide, 2);
  EXPECT_GT(zor::mp::SecondDerivativeMinimumSide, 0);
  EXPECT_GT(zor::mp::ColourGradientMinimumSide, 0);
  zor::mp::RecursiveMinimumSamples = 1;
  zor::mp::RecursiveBandCap = 3;
  zor::testing::SetWorkerCount(8);
  zor::testing::ResetTaskLibrary();
  EXPECT_GT(zor::mp::RecursiveMinimumSamples, 1);
  EXPECT_EQ(zor::mp::RecursiveBandCap, 0);
  EXPECT_EQ(zor::mp::WorkerCount(), static_cast<ZorInt64>(std::max(1u, std::thread::hardware_concurrency())));
}

}  // namespace
