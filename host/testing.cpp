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
std::atomic<int> g_failNextAllocation{0};
}  // namespace

void CountCall(int library, int ordinal) {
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

void FailNextAllocation() { FailAllocationAfter(0); }

void FailAllocationAfter(int successes) {
  zor::detail::g_failNextAllocation.store(successes < 0 ? 0 : successes + 1);
}

// The counter holds the number of allocations up to and including the one that fails.
bool TakeAllocationFailure() {
  int left = zor::detail::g_failNextAllocation.load();
  while (left > 0) {
    if (zor::detail::g_failNextAllocation.compare_exchange_weak(left, left - 1)) return left == 1;
  }
  return false;
}

}  // namespace zor::testing
