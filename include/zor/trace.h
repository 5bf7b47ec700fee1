// Trace records that a module hands to the host for an application that traces its work.
#pragma once
#include <vector>
#include "zor/types.h"

namespace zor {

struct TraceRecord {
  ZorInt64 values[4] = {0, 0, 0, 0};
};

// Logs one record of four values, in the order given.
void LogTraceRecord(ZorInt64 first, ZorInt64 second, ZorInt64 third, ZorInt64 fourth);  // host ordinal 1222, query 9

// The records logged since the last call, oldest first (kept for all threads, bounded).
std::vector<TraceRecord> TakeTraceLog();

}  // namespace zor
