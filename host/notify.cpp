/*
 * Passes change notices on to registered observers and keeps a bounded log of them that can be
 * taken away. NotifyChange records the notice and copies the observer list under one mutex, then
 * calls the observers with the mutex released. The log and the observers share a single
 * process-wide state.
 */
#include "zor/notify.h"

#include <map>
#include <mutex>

#include "host/internal.h"

namespace zor {
namespace {

struct Notices {
  std::mutex mutex;
  std::vector<ChangeNotice> log;
  std::map<int, ChangeObserver> observers;
  int nextToken = 1;
};

// Allocated once and not deleted, so notices can still be sent while other static objects are
// being destroyed.
Notices& TheNotices() {
  static Notices* notices = new Notices();
  return *notices;
}

}  // namespace

void NotifyChange(ZorId id, ZorInt64 cause, ZorInt64 event, ZorInt64 kind, ZorInt64 index, ZorInt64 value1,
                  ZorInt64 value2) {
  ZOR_COUNT_CALL(2053);
  const ChangeNotice notice{id, cause, event, kind, index, value1, value2};
  std::vector<ChangeObserver> observers;
  {
    Notices& n = TheNotices();
    std::lock_guard lock(n.mutex);
    // The log is for inspection; keep it bounded when nobody takes it.
    if (n.log.size() >= 65536) n.log.erase(n.log.begin(), n.log.begin() + 32768);
    n.log.push_back(notice);
    for (auto& [token, observer] : n.observers) observers.push_back(observer);
  }
  // Called in token order, outside the lock, so an observer may itself notify, add or remove
  // observers. One removed after the copy was made can still receive this notice.
  for (auto& observer : observers) observer(notice);
}

ZorInt64 InquireCauseValue(ZorId buffer) {
  ZOR_COUNT_CALL(1406);
  return buffer;
}

int AddChangeObserver(ChangeObserver observer) {
  Notices& n = TheNotices();
  std::lock_guard lock(n.mutex);
  const int token = n.nextToken++;
  n.observers[token] = std::move(observer);
  return token;
}

void RemoveChangeObserver(int token) {
  Notices& n = TheNotices();
  std::lock_guard lock(n.mutex);
  n.observers.erase(token);
}

std::vector<ChangeNotice> TakeChangeLog() {
  Notices& n = TheNotices();
  std::lock_guard lock(n.mutex);
  std::vector<ChangeNotice> out;
  out.swap(n.log);
  return out;
}

}  // namespace zor
