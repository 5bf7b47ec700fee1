// The result-reading and drawing workers: a simple-shape object carries out the call itself, a
// geometric result or context goes to its own operation.
#include "api/workers.h"

#include "api/alloc_reports.h"
#include "api/control_workers.h"
#include "api/draw_worker.h"
#include "api/result_reading.h"
#include "api/shape_workers.h"
#include "api/worker_frame.h"
#include "zorkel/zorkel.h"
#include "zor/errors.h"

void GetResultWorker(ZorRecord owner, bool checking, ZorId result, ZorInt64 index, ZorInt64 resultType,
                     ZorInt64 outputUnits, void* resultArray) {
  RunWorkerFrame<int>(owner, 0, [&] {
    if (GetShapeResult(checking, result, index, resultType, resultArray, outputUnits)) return 0;
    const CObjectRef ref = LookUpObject(result);
    if (ref.kind == CObjectKind::kGeoResult) {
      GetGeoResult(owner, checking, result, *ref.Result(), index, resultType, outputUnits, resultArray);
    } else {
      ReportInvalidObjectType(owner);  // no result behind the identifier, on either path
    }
    return 0;
  });
}
void DrawWorker(ZorRecord owner, bool checking, ZorId graphicContext, ZorId object, ZorId destination,
                ZorInt64 operation, ZorInt64 index, ZorInt64 controlFlag, ZorInt64 count) {
  RunWorkerFrame<int>(owner, 0, [&] {
    if (DrawShapeObject(checking, graphicContext, object, destination, operation, index, controlFlag)) return 0;
    const CObjectRef ref = LookUpObject(object);
    if (ref.kind == CObjectKind::kGeoResult || ref.kind == CObjectKind::kGeoContext) {
      DrawGeoObject(owner, ref, object, graphicContext, destination, operation, index, controlFlag, count);
    } else {
      ReportInvalidObjectType(owner);  // neither a context nor a result behind the identifier
    }
    return 0;
  });
}
