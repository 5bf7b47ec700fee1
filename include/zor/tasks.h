// The parallel task library of the host stand-in (its ordinals are numbered apart from the
// host's own), and the host's task permission.
//
// The library keeps one fixed pool of worker threads, made once on first use and kept for the
// life of the process. A caller works through a task group that lives in storage of the caller's
// (GroupSize bytes, 8-byte aligned):
//   InitGroup (storage, worker count)  -> the group handle is the storage address
//   StartRun (group, parts, limit)     -> parts granted, n
//   SubmitTask (group, entry, record)  -> entry(0, i, record, 0) runs once for each i in 0 .. n - 1,
//                                         on the pool's threads
//   WaitTasks (group, kWaitForever)    -> returns when every part of every submission returned
//   EndRun (group), ReleaseGroup (group)
// A submission that the library refuses (SubmitTask answers 0) runs nothing; the caller then
// runs the work on its own thread. A part that ends with an exception is caught on its worker
// (the process goes on) and makes the next wait answer 0.
//
// A submission wakes only as many sleeping workers as it has parts beyond the one left to the
// submitting thread: a wait without a limit runs the group's parts that no worker has taken yet
// on the waiting thread (which counts as a worker meanwhile: OnWorkerThread answers true and the
// host's task permission says no). Idle workers, and a waiting caller, spin for some tens of
// microseconds before they sleep.
//
// Task slots: a run that StartRun granted n parts also has the slots 0 .. n - 1, each running at
// most one task at a time:
//   WaitFreeSlot (group)               -> the lowest slot without a running task (waits while
//                                         every slot runs one)
//   StartSlotTask (group, slot, entry, record) -> entry(0, slot, record, 0) on the pool
//   WaitSlotTask (group, slot)         -> whether the slot's task returned
// Slot tasks are apart from submitted parts (WaitTasks does not wait for them); EndRun and
// ReleaseGroup wait for both, and a new run waits for the slot tasks of the one before.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zor/types.h"

namespace zor::mp {

// The entry of a submitted task: the second argument is the part index, the third the record
// given to SubmitTask; the first and the fourth are 0. The result is not read.
using TaskEntry = ZorInt64 (*)(ZorInt64 unused, std::int32_t part, void* record, ZorInt64 unused2);

inline constexpr ZorInt64 kWaitForever = 0xFFFFFFFF;  // any timeout whose low 32 bits are all set

// Number of worker threads that callers should plan for (the machine's threads by default).
ZorInt64 WorkerCount();  // ordinal 210
// Bytes of storage that a task group needs.
ZorInt64 GroupSize();  // ordinal 212
// Initialises a group in the storage (GroupSize bytes, 8-byte aligned) for a worker count;
// 1 when done, 0 on failure (null or misaligned storage, or a forced failure).
ZorInt64 InitGroup(void* storage, ZorInt64 workerCount);  // ordinal 214
// Waits for what is still running, then releases the group; its storage may then be reused.
ZorInt64 ReleaseGroup(void* group);  // ordinal 215
// Prepares a run: grants min(parts, limit when above 0, the group's worker count, the test cap)
// parts, and answers that number (0 when parts is below 1 or the group is unknown).
ZorInt64 StartRun(void* group, ZorInt64 parts, ZorInt64 limit);  // ordinal 216
// Waits for what is still running and ends the run (no parts granted any more).
ZorInt64 EndRun(void* group);  // ordinal 217
// Waits for every part submitted to the group; the timeout is in milliseconds (kWaitForever:
// no limit). 1 when all have returned; 0 on a timeout, for an unknown group, or when a part
// ended with an exception. A wait without a limit runs the group's queued parts itself; on one
// of the pool's own threads it runs any queued parts.
ZorInt64 WaitTasks(void* group, ZorInt64 timeout);  // ordinal 219
// Submits the entry for every granted part of the current run. 1 when submitted; 0 when not
// (unknown group, no run, null entry, or a forced refusal) and then nothing runs.
ZorInt64 SubmitTask(void* group, TaskEntry entry, void* record);  // ordinal 223
// Submits the entry for `rounds` rounds of the granted parts as one batch: entry(0, i, record, 0)
// runs once for each i in 0 .. rounds x n - 1, and part i (of round i / n) starts only after
// every part of the rounds before it has returned, so that one submission carries both passes of
// a two-pass filter (part i of round k is band i - k n of pass k). 1 when submitted; 0 as for
// SubmitTask, and for rounds below 1, rounds x n beyond 32 bits, or while parts of an earlier
// submission of the group have not returned (nothing runs then). A thread inside a task never
// takes a part that waits for an earlier round (a nested wait cannot wait on its own stack).
ZorInt64 SubmitTaskRounds(void* group, TaskEntry entry, void* record, ZorInt64 rounds);  // ordinal 224
// Starts the entry in a slot of the current run. 1 when started; 0 for a slot that runs a task,
// a slot outside the run, an unknown group, no run or a null entry, and then nothing runs.
ZorInt64 StartSlotTask(void* group, ZorInt64 slot, TaskEntry entry, void* record);  // ordinal 218
// The lowest slot of the current run without a running task, waiting while every slot runs one;
// -1 for an unknown group or without a run.
ZorInt64 WaitFreeSlot(void* group);  // ordinal 220
// Waits for the task of a slot: 1 when it returned (or no task ran in the slot), 0 when it ended
// with an exception (caught on its worker), for a slot outside the run or an unknown group.
ZorInt64 WaitSlotTask(void* group, ZorInt64 slot);  // ordinal 221

// Exported minimum sizes that callers compare their work against (read at every call), named by
// role; the host's number of each value is in its comment.
// 10002870: samples of an image below which the recursive filters stay serial.
extern std::int64_t RecursiveMinimumSamples;
// 10002880: largest number of bands for the recursive filters; 0 or below: no cap.
extern std::int64_t RecursiveBandCap;
// 10006720: image side above which edge-point extraction goes parallel.
extern std::int64_t EdgePointsMinimumSide;
// 10006730: image side above which the second-derivative measures go parallel.
extern std::int64_t SecondDerivativeMinimumSide;
// 10006740: image side above which the colour gradient goes parallel.
extern std::int64_t ColourGradientMinimumSide;
// 10008000: least amount of work for which the angle-step voting goes parallel.
inline constexpr std::int64_t kStartVotingMinimumWork = 100000;
extern std::int64_t VotingMinimumWork;

// True on one of the pool's worker threads, and on a thread while it runs a part of its own
// submission.
bool OnWorkerThread();

// The application's multi-processing settings (ZOR_MP_USE and ZOR_MP_THREADS of zor/zor.h), read
// by WorkerCount: with the use off it answers 1; else the application's count when set (1 to
// kMaxApplicationWorkers), else the machine's threads.
inline constexpr ZorInt64 kMaxApplicationWorkers = 1024;
void SetMultiProcessingUse(bool on);
bool MultiProcessingUse();
// 0 gives the default back; false for a count outside 0 .. kMaxApplicationWorkers.
bool SetApplicationWorkerCount(ZorInt64 count);

}  // namespace zor::mp

namespace zor {

// Host task permission: positive when the calling thread should start no parallel tasks now.
// It answers 1 where OnWorkerThread holds (no nested parallel work) and 0 elsewhere.
ZorInt64 InquireTaskRefusal();  // host ordinal 1763

}  // namespace zor

namespace zor::testing {

// Worker count answered by WorkerCount (the pool itself keeps its threads); 0 restores the default.
void SetWorkerCount(ZorInt64 count);
// Largest number of parts StartRun grants; 0 removes the cap.
void CapPartsGranted(ZorInt64 cap);
// Forces the answer of InquireTaskRefusal on every thread.
void ForceTaskRefusal(ZorInt64 answer);
void ClearForcedTaskRefusal();
// Group size answered by GroupSize (never below what a group really needs); 0 restores it.
void SetTaskGroupSize(ZorInt64 bytes);
// Makes the next InitGroup, or the next SubmitTask, fail.
void FailNextGroupInit();
void FailNextSubmit();
// Makes the next StartRun grant no part (answer 0).
void FailNextStartRun();
// Sets the exported least amount of work of the angle-step voting (VotingMinimumWork).
void SetVotingMinimumWork(std::int64_t work);
// Times that a sleeping worker of the pool has been woken (a count that only grows).
std::uint64_t WorkerWakeCount();

// A trace of the submitted parts, for the benchmarks that look into a parallel stage: while it is
// on, every part that returns leaves one entry (times in nanoseconds of the steady clock).
struct TaskTraceEntry {
  std::uint64_t submitted = 0;  // the part's submission was queued
  std::uint64_t woken = 0;      // the thread woke from its sleep to take the part; 0 when it did not sleep
  std::uint64_t taken = 0;      // the part was taken from the queue
  std::uint64_t started = 0;    // its entry was called (after any wait for the rounds before it)
  std::uint64_t returned = 0;   // its entry returned
  std::int32_t part = 0;
  std::int32_t thread = 0;  // 0: a thread outside the pool (a waiting caller); 1 and up: the pool's threads
};
// Starts a trace of at most `capacity` entries (later parts are not traced), dropping any before.
void StartTaskTrace(std::size_t capacity);
// Stops the trace and answers its entries in the order the parts returned.
std::vector<TaskTraceEntry> StopTaskTrace();
// Sets the exported minimum sizes back to their start values and clears every hook above.
void ResetTaskLibrary();

}  // namespace zor::testing
