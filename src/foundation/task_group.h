// CZorMPTaskGroup: one task group of the host's parallel task library, held by a parallel driver
// on its stack.
//
// The group is created lazily by the first Start, in the holder's own inline storage when the
// library asks for at most 768 bytes and in a heap block otherwise, and released by the
// destructor. The driver submits and waits through the library itself, on GetGroupHandle():
//
//   CZorMPTaskGroup group;                       // worker count from the library
//   const std::int64_t n = group.Start(parts, 32768);
//   if (n >= 1 && zor::mp::SubmitTask(group.GetGroupHandle(), entry, &record) != 0) {
//     zor::mp::WaitTasks(group.GetGroupHandle(), zor::mp::kWaitForever);
//   } else {
//     ... run the work on the calling thread ...
//   }
//   group.EndRun();                              // when parts were granted
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"

class CZorMPTaskGroup {
 public:
  static constexpr std::int64_t kInlineLimit = 768;  // largest group held in the inline storage
  static constexpr std::int64_t kInlineBytes = 776;

  // Asks the library for its number of worker threads; no group exists yet.
  CZorMPTaskGroup();
  // Waits for pending task records, ends the run, releases the group and its heap block.
  ~CZorMPTaskGroup();
  CZorMPTaskGroup(const CZorMPTaskGroup&) = delete;
  CZorMPTaskGroup& operator=(const CZorMPTaskGroup&) = delete;

  // Creates the group on first use, then prepares a run of `parts` parts with the library's
  // parameter; answers the number of parts granted, 0 when the group could not be created
  // (nothing is left behind then, and a later Start tries again).
  std::int64_t Start(std::int64_t parts, std::int64_t parameter);

  // Ends the run when parts were granted (the library's end of run; the task records emptied)
  // and sets the parts granted back to 0.
  void EndRun();

  std::int64_t GetWorkerCount() const noexcept { return m_workerCount; }
  void SetWorkerCount(std::int64_t count) noexcept { m_workerCount = count; }
  std::int64_t GetPartsGranted() const noexcept { return m_partsGranted; }
  void ClearPartsGranted() noexcept { m_partsGranted = 0; }
  void* GetGroupHandle() const noexcept { return m_groupHandle; }
  void* GetHeapBlock() const noexcept { return m_heapBlock; }
  const unsigned char* GetInlineStorage() const noexcept { return m_inlineStorage; }

  // Task records of the run, owned by the group once set: the destructor waits for the tasks
  // when it holds any, and deletes it.
  CGrowArray<void*>* GetTaskRecords() const noexcept { return m_taskRecords; }
  void SetTaskRecords(CGrowArray<void*>* records) noexcept { m_taskRecords = records; }

 private:
  std::int64_t m_workerCount = 0;
  std::int64_t m_partsGranted = 0;
  void* m_groupHandle = nullptr;
  unsigned char* m_heapBlock = nullptr;
  alignas(8) unsigned char m_inlineStorage[kInlineBytes];
  CGrowArray<void*>* m_taskRecords = nullptr;
};
