// Workers whose operations are still to come: each runs its frame and reports that the operation
// is not available, doing nothing else.
#include "api/workers.h"

#include "api/worker_frame.h"
#include "zor/errors.h"

void ReportNotAvailable(ZorRecord owner) {
  zor::ReportError(owner, 21002, u"Invalid operation.", u"This operation is not available yet.", 0,
                   0);  // host ordinal 1721
}

namespace {

ZorInt64 NotAvailable(ZorRecord owner) {
  return RunWorkerFrame<ZorInt64>(owner, 0, [owner] {
    ReportNotAvailable(owner);
    return ZorInt64{0};
  });
}

}  // namespace

void GetResultWorker(ZorRecord owner, bool, ZorId, ZorInt64, ZorInt64, ZorInt64, void*) { NotAvailable(owner); }
void DrawWorker(ZorRecord owner, bool, ZorId, ZorId, ZorId, ZorInt64, ZorInt64, ZorInt64, ZorInt64) {
  NotAvailable(owner);
}
void SaveWorker(ZorRecord owner, bool, const void*, ZorId, ZorInt64) { NotAvailable(owner); }
ZorId RestoreWorker(ZorRecord owner, bool, const void*, ZorId, ZorInt64, ZorId*) { return NotAvailable(owner); }
void StreamWorker(ZorRecord owner, bool, const void*, ZorId, ZorInt64, ZorInt64, double, ZorInt64, ZorId*,
                  ZorInt64*) {
  NotAvailable(owner);
}
void DefineFromFileWorker(ZorRecord owner, bool, ZorId, ZorInt64, const void*, ZorInt64) { NotAvailable(owner); }
