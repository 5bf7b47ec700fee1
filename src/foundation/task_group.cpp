/*
 * Runs parallel work on one library group that is set up by the first Start and reused by later
 * ones. Start keeps the number of parts granted, and EndRun goes by that number to tell whether a
 * run is open. The destructor waits, ends the run, releases the group and then frees its storage,
 * in that order.
 */
#include "foundation/task_group.h"

#include <cstdint>

#include "foundation/aligned_block.h"
#include "zor/tasks.h"

CZorMPTaskGroup::CZorMPTaskGroup() : m_workerCount(zor::mp::WorkerCount()) {}

CZorMPTaskGroup::~CZorMPTaskGroup() {
  if (m_taskRecords != nullptr) {
    if (m_taskRecords->GetSize() >= 1) zor::mp::WaitTasks(m_groupHandle, zor::mp::kWaitForever);
    delete m_taskRecords;
    m_taskRecords = nullptr;
  }
  if (m_groupHandle != nullptr) {
    zor::mp::EndRun(m_groupHandle);
    zor::mp::ReleaseGroup(m_groupHandle);
    m_groupHandle = nullptr;
  }
  delete[] m_heapBlock;
  m_heapBlock = nullptr;
}

std::int64_t CZorMPTaskGroup::Start(std::int64_t parts, std::int64_t parameter) {
  if (m_groupHandle == nullptr) {
    const std::int64_t size = zor::mp::GroupSize();
    void* storage = nullptr;
    if (size > kInlineLimit) {
      // m_heapBlock keeps the address from new[], which delete[] needs; the handle gets the
      // aligned one.
      m_heapBlock = new unsigned char[static_cast<std::size_t>(size) + AlignmentSlack(8)];
      storage = AlignUp<void>(m_heapBlock);
    } else {
      storage = AlignUp<void>(m_inlineStorage);
    }
    m_groupHandle = storage;
    if (zor::mp::InitGroup(storage, m_workerCount) == 0) {
      delete[] m_heapBlock;
      m_heapBlock = nullptr;
      m_groupHandle = nullptr;
      m_partsGranted = 0;
      return 0;
    }
  }
  m_partsGranted = zor::mp::StartRun(m_groupHandle, parts, parameter);
  return m_partsGranted;
}

void CZorMPTaskGroup::EndRun() {
  if (m_partsGranted > 0) {
    zor::mp::EndRun(m_groupHandle);
    // Emptied but kept, so the next run can reuse the array.
    if (m_taskRecords != nullptr) m_taskRecords->RemoveTail(m_taskRecords->GetSize());
  }
  m_partsGranted = 0;
}
