// The per-thread timer of the host: a start time per thread on the host clock.
#include <optional>

#include "host/internal.h"
#include "zor/errors.h"
#include "zor/settings.h"

namespace zor {
namespace {
thread_local std::optional<double> t_timerStart;
}  // namespace

double HostTimer(ZorInt64, ZorInt64 mode, double* seconds) {
  ZOR_COUNT_CALL(1824);
  const double now = detail::SessionSeconds();
  if (mode == kTimerReset) {
    t_timerStart = now;
    return 0.0;
  }
  if (mode != kTimerRead && mode != kTimerReadSeconds) {
    ReportFunctionError(u"HostTimer", 1, u"Invalid argument.", u"The timer is reset (0x20000) or read (0x30000).");
    return 0.0;
  }
  const double elapsed = now - t_timerStart.value_or(0.0);
  if (seconds != nullptr) *seconds = elapsed;
  return elapsed;
}

}  // namespace zor
