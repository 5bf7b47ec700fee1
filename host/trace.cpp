#include "zor/trace.h"

#include <deque>
#include <mutex>

#include "host/internal.h"

namespace zor {
namespace {

constexpr std::size_t kTraceRecordsKept = 4096;

struct TraceLog {
  std::mutex mutex;
  std::deque<TraceRecord> records;
};

TraceLog& TheTraceLog() {
  static TraceLog* log = new TraceLog();
  return *log;
}

}  // namespace

void LogTraceRecord(ZorInt64 first, ZorInt64 second, ZorInt64 third, ZorInt64 fourth) {
  ZOR_COUNT_CALL(1222);
  TraceLog& log = TheTraceLog();
  std::lock_guard lock(log.mutex);
  if (log.records.size() >= kTraceRecordsKept) log.records.pop_front();
  log.records.push_back(TraceRecord{{first, second, third, fourth}});
}

std::vector<TraceRecord> TakeTraceLog() {
  TraceLog& log = TheTraceLog();
  std::lock_guard lock(log.mutex);
  std::vector<TraceRecord> out(log.records.begin(), log.records.end());
  log.records.clear();
  return out;
}

}  // namespace zor
