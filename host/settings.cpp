/*
 * Holds process-wide host state and answers inquiries about it: multi-processing control, display
 * guard, session clock, application and system answers, and named settings. Single values sit in
 * atomics, the code path value and count share a mutex, and the lookup maps share another inside
 * one table object. The testing functions write the same state that the inquiries read, so a
 * forced answer takes effect at the next inquiry that consults it. ResetHostState puts this state
 * back to its starting answers and also resets the task library and other host parts.
 */
#include "zor/settings.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "host/internal.h"
#include "zor/cache_info.h"
#include "zor/calls.h"
#include "zor/objects.h"
#include "zor/tasks.h"
#include "zor/testing.h"

namespace zor {
namespace {

std::atomic<ZorInt64> g_multiProcessing{kEnable};
std::atomic<ZorInt64> g_displayGuard{0};
std::mutex g_codePathMutex;
ZorInt64 g_codePathValue = 0;  // under g_codePathMutex
ZorInt64 g_codePathCount = 0;
// 0.0 stands for "not forced", so a forced version has to be positive.
std::atomic<double> g_forcedExchangeVersion{0.0};
// The forced time of the host timer; the real timer answers while it is not forced.
std::atomic<bool> g_clockForced{false};
std::atomic<double> g_forcedClock{0.0};
std::atomic<double> g_clockStep{0.0};

struct Tables {
  std::mutex mutex;
  std::map<ZorInt64, ZorInt64> forcedSystemAnswers;
  std::map<ZorInt64, ZorInt64> forcedApplicationAnswers;
  std::map<std::string, ZorInt64> namedSettings;
};

// Built on first use and never deleted, so the maps and their mutex stay usable while other static
// objects are being destroyed at exit.
Tables& TheTables() {
  static Tables* tables = new Tables();
  return *tables;
}

ZorInt64 ProcessorAnswer(ZorInt64 item) {
  // Needed before __builtin_cpu_supports when this runs ahead of the static constructors;
  // repeating it does no harm.
  __builtin_cpu_init();
  bool has = false;
  switch (item) {
    case kSystemHasSse3: has = __builtin_cpu_supports("sse3"); break;
    case kSystemHasSse41: has = __builtin_cpu_supports("sse4.1"); break;
    case kSystemHasSse2: has = __builtin_cpu_supports("sse2"); break;
    case kSystemHasAvx2: has = __builtin_cpu_supports("avx2"); break;
    default: return 0;
  }
  return has ? kEnable : kDisable;
}

}  // namespace

ZorInt64 InquireHostControl(ZorInt64 control) {
  ZOR_COUNT_CALL(1787);
  if (control == kControlMultiProcessing) return g_multiProcessing.load();
  return 0;
}

bool SetHostControl(ZorInt64 control, ZorInt64 value) {
  ZOR_COUNT_CALL(1786);
  if (control == kControlMultiProcessing && (value == kEnable || value == kDisable)) {
    g_multiProcessing.store(value);
    return true;
  }
  // kDefault is not stored as such: it becomes kEnable, the starting value, so an inquiry reads
  // back kEnable.
  if (control == kControlMultiProcessing && value == kDefault) {
    g_multiProcessing.store(kEnable);
    return true;
  }
  return false;
}

void ReportModuleControl(ZorId, ZorInt64 control, ZorInt64 value) {
  ZOR_COUNT_CALL(1819);
  if (control != kControlCodePath) return;
  std::lock_guard lock(g_codePathMutex);
  g_codePathValue = value;
  ++g_codePathCount;
}

ZorInt64 InquireDisplayGuard(ZorInt64 item) {
  ZOR_COUNT_CALL(1820);
  return item == 2 ? g_displayGuard.load() : 0;
}

void SetDisplayGuard(ZorInt64 value) { g_displayGuard.store(value); }

double ClockSeconds() {
  ZOR_COUNT_CALL(1824);
  return detail::SessionSeconds();
}

// A forced read returns the time before its own step. With SetClock(5.0) and a step of 0.5, three
// reads give 5.0, 5.5 and 6.0. A failed exchange reloads `now`, so concurrent readers each take a
// step of their own; with step 0.0 the loop is skipped and the time stands still.
double detail::SessionSeconds() {
  if (g_clockForced.load()) {
    const double step = g_clockStep.load();
    double now = g_forcedClock.load();
    while (step != 0.0 && !g_forcedClock.compare_exchange_weak(now, now + step)) {
    }
    return now;
  }
  using namespace std::chrono;
  // The origin is set by the first unforced read, not at program start, so that read answers close
  // to zero.
  static const steady_clock::time_point start = steady_clock::now();
  return duration<double>(steady_clock::now() - start).count();
}

ZorInt64 InquireApplication(ZorInt64 item) {
  ZOR_COUNT_CALL(1823);
  // 15006, the application's platform code, is 0 here like every other item unless forced.
  Tables& t = TheTables();
  std::lock_guard lock(t.mutex);
  auto it = t.forcedApplicationAnswers.find(item);
  return it != t.forcedApplicationAnswers.end() ? it->second : 0;
}

double InquireApplicationDouble(ZorInt64 item) {
  ZOR_COUNT_CALL(1823);
  if (item != kApplicationExchangeVersion) return 0.0;
  const double forced = g_forcedExchangeVersion.load();
  return forced > 0.0 ? forced : 10.2;
}

// Forced answers are looked up only after the identifier proves to be a system, and they win over
// the built-in ones, processor features included. Items unknown to every branch end in
// ProcessorAnswer, which gives 0.
ZorInt64 InquireSystem(ZorId system, ZorInt64 item) {
  ZOR_COUNT_CALL(276);
  const bool processorItem = item == kSystemHasSse3 || item == kSystemHasSse41 || item == kSystemHasSse2 ||
                             item == kSystemHasAvx2;
  // A feature is never claimed for a processor that lacks it, whatever system is named.
  if (detail::PeekType(system) != kTypeSystem) return processorItem ? ProcessorAnswer(item) : 0;
  {
    Tables& t = TheTables();
    std::lock_guard lock(t.mutex);
    auto it = t.forcedSystemAnswers.find(item);
    if (it != t.forcedSystemAnswers.end()) return it->second;
  }
  if (item == kSystemType) return 1000;
  if (item == kSystemRowAlignment || item == (kSystemRowAlignment | kDefault)) return detail::BufferRowAlignment();
  if (item == kSystemRowBorder || item == (kSystemRowBorder | kDefault)) return detail::BufferRowBorder();
  return ProcessorAnswer(item);
}

ZorInt64 InquireNamedSetting(const char* name) {
  if (name == nullptr) return 0;
  Tables& t = TheTables();
  std::lock_guard lock(t.mutex);
  auto it = t.namedSettings.find(name);
  // A name never set and a name set to 0 give the same answer.
  return it == t.namedSettings.end() ? 0 : it->second;
}

void SetNamedSetting(const char* name, ZorInt64 value) {
  if (name == nullptr) return;
  Tables& t = TheTables();
  std::lock_guard lock(t.mutex);
  t.namedSettings[name] = value;
}

namespace testing {

void ForceSystemAnswer(ZorInt64 item, ZorInt64 answer) {
  Tables& t = TheTables();
  std::lock_guard lock(t.mutex);
  t.forcedSystemAnswers[item] = answer;
}

void ForceApplicationAnswer(ZorInt64 item, ZorInt64 answer) {
  Tables& t = TheTables();
  std::lock_guard lock(t.mutex);
  t.forcedApplicationAnswers[item] = answer;
}

void RefuseNextRegistration() { detail::SetRegistrationRefusal(true); }

void ForceApplicationDouble(ZorInt64 item, double answer) {
  // Zero or a negative answer lifts the forcing, so the next inquiry gives 10.2 again.
  if (item == kApplicationExchangeVersion) g_forcedExchangeVersion.store(answer > 0.0 ? answer : 0.0);
}

// Forced application answers stay in place; ResetHostState clears those too.
void ClearForcedSystemAnswers() {
  Tables& t = TheTables();
  std::lock_guard lock(t.mutex);
  t.forcedSystemAnswers.clear();
}

void SetClock(double seconds) {
  // The time is stored before the flag, so a reader that sees the clock forced does not pick up
  // the time from before this call.
  g_forcedClock.store(seconds);
  g_clockForced.store(true);
}

void AdvanceClock(double seconds) {
  double now = g_forcedClock.load();
  while (!g_forcedClock.compare_exchange_weak(now, now + seconds)) {
  }
}

void SetClockStepPerRead(double seconds) { g_clockStep.store(seconds); }

void ReleaseClock() {
  g_clockForced.store(false);
  g_clockStep.store(0.0);
}

// Reading and zeroing happen under one lock, so a report arriving meanwhile counts in this take or
// the next. Reports of 4, 4 and 7 give value 7 and count 3; a second take gives 0 and 0.
CodePathReports TakeCodePathReports() {
  std::lock_guard lock(g_codePathMutex);
  CodePathReports reports{g_codePathValue, g_codePathCount};
  g_codePathValue = 0;
  g_codePathCount = 0;
  return reports;
}

void ResetHostState() {
  ReleaseClock();
  TakeCodePathReports();
  g_multiProcessing.store(kEnable);
  g_displayGuard.store(0);
  g_forcedExchangeVersion.store(0.0);
  {
    Tables& t = TheTables();
    std::lock_guard lock(t.mutex);
    t.forcedSystemAnswers.clear();
    t.forcedApplicationAnswers.clear();
    t.namedSettings.clear();
  }
  detail::SetRegistrationRefusal(false);
  SetCallMode(CallMode::Recorded);
  SetParameterChecking(true);
  SetUnrecordedCallsAllowed(true);
  SetElementCountWanted(false);
  FailAllocationAfter(-1);
  detail::ResetBufferLayout();
  // Restores the grain sizes, worker limits and forced failures; the pool's threads and live
  // groups carry on.
  ResetTaskLibrary();
  detail::ResetCalibrationState();
  detail::ResetFreeLog();
  ClearForcedCacheInfo();
}

}  // namespace testing
}  // namespace zor
