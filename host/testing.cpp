#include "zor/testing.h"

#include <array>
#include <atomic>
#include <mutex>

#include "host/internal.h"

namespace zor::detail {
namespace {
constexpr int kMaxOrdinal = 4096;
constexpr int kLibraries = 7;
std::array<std::atomic<std::uint64_t>, kMaxOrdinal * kLibraries> g_callCounts{};
// The number of allocations still to succeed before one fails; -1: none will fail.
std::atomic<std::int64_t> g_allocationCountdown{-1};
}  // namespace

void CountCall(int library, int ordinal) {
  if (library == 1) NoteImageCallCaller();
  if (library >= 0 && library < kLibraries && ordinal >= 0 && ordinal < kMaxOrdinal)
    g_callCounts[library * kMaxOrdinal + ordinal].fetch_add(1, std::memory_order_relaxed);
}

namespace {
struct FreeLog {
  std::mutex mutex;
  bool on = false;
  std::vector<std::int64_t> ids;
};
FreeLog& TheFreeLog() {
  static FreeLog* log = new FreeLog();
  return *log;
}
}  // namespace

void LogFreeRequest(std::int64_t id) {
  FreeLog& log = TheFreeLog();
  std::lock_guard lock(log.mutex);
  if (log.on) log.ids.push_back(id);
}

void ResetFreeLog() {
  FreeLog& log = TheFreeLog();
  std::lock_guard lock(log.mutex);
  log.on = false;
  log.ids.clear();
}

}  // namespace zor::detail

namespace zor {

void CountSiblingCall(testing::Library library, int ordinal) { detail::CountCall(static_cast<int>(library), ordinal); }

}  // namespace zor

namespace zor::testing {

std::uint64_t CallCount(Library library, int ordinal) {
  const int lib = static_cast<int>(library);
  if (lib < 0 || lib >= zor::detail::kLibraries || ordinal < 0 || ordinal >= zor::detail::kMaxOrdinal) return 0;
  return zor::detail::g_callCounts[lib * zor::detail::kMaxOrdinal + ordinal].load(std::memory_order_relaxed);
}

std::uint64_t CallCount(int ordinal) { return CallCount(Library::Zor, ordinal); }

void ResetCallCounts() {
  for (auto& c : zor::detail::g_callCounts) c.store(0, std::memory_order_relaxed);
}

void FailNextAllocation() { zor::detail::g_allocationCountdown.store(0); }

void FailAllocationAfter(ZorInt64 successes) {
  zor::detail::g_allocationCountdown.store(successes < 0 ? -1 : successes);
}

bool TakeAllocationFailure() {
  auto& countdown = zor::detail::g_allocationCountdown;
  std::int64_t left = countdown.load();
  while (left >= 0) {
    if (countdown.compare_exchange_weak(left, left == 0 ? -1 : left - 1)) return left == 0;
  }
  return false;
}

void StartFreeLog() {
  zor::detail::FreeLog& log = zor::detail::TheFreeLog();
  std::lock_guard lock(log.mutex);
  log.on = true;
  log.ids.clear();
}

std::vector<ZorId> TakeFreeLog() {
  zor::detail::FreeLog& log = zor::detail::TheFreeLog();
  std::lock_guard lock(log.mutex);
  std::vector<ZorId> ids;
  ids.swap(log.ids);
  return ids;
}

}  // namespace zor::testing
