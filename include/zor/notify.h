// Change notifications: a module tells the host what changed in one of its objects.
#pragma once
#include <functional>
#include <vector>
#include "zor/types.h"

namespace zor {

struct ChangeNotice {
  ZorId id = 0;
  ZorInt64 cause = 0;
  ZorInt64 event = 0;  // 2049 model list, 2050 context or model, 2051 result, 2052 mask, 24 association
  ZorInt64 kind = 0;
  ZorInt64 index = 0;
  ZorInt64 value1 = 0;
  ZorInt64 value2 = 0;
};

void NotifyChange(ZorId id, ZorInt64 cause, ZorInt64 event, ZorInt64 kind, ZorInt64 index,
                  ZorInt64 value1, ZorInt64 value2);  // host ordinal 2053

// Cause value of a buffer, handed on with the notices about it.
ZorInt64 InquireCauseValue(ZorId buffer);  // host ordinal 1406, item 22

// Observers see every notice, on the thread that made it. Returns a token for removal.
using ChangeObserver = std::function<void(const ChangeNotice&)>;
int AddChangeObserver(ChangeObserver observer);
void RemoveChangeObserver(int token);

// The notices made since the last call, oldest first (kept for all threads).
std::vector<ChangeNotice> TakeChangeLog();

}  // namespace zor
