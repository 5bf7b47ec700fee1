// Workers whose operations are still to come: each runs its frame and reports that the operation
// is not available, doing nothing else, except for the simple-shape objects, which carry out the
// calls themselves.
#include "api/workers.h"

#include "api/shape_workers.h"
#include "api/worker_frame.h"
#include "zorkel/zorkel.h"
#include "zor/errors.h"

void ReportNotAvailable(ZorRecord owner) {
  zor::ReportError(owner, 21002, u"Invalid operation.", u"This operation is not available yet.", 0,
                   0);  // host ordinal 1721
}

namespace {

// A simple-shape object goes to its own operation (`branch` answers whether it was one); any other
// object is still to come.
template <class Branch>
void ShapeOrNotAvailable(ZorRecord owner, Branch&& branch) {
  RunWorkerFrame<int>(owner, 0, [&] {
    if (!branch()) ReportNotAvailable(owner);
    return 0;
  });
}

}  // namespace

void GetResultWorker(ZorRecord owner, bool checking, ZorId result, ZorInt64 index, ZorInt64 resultType, ZorInt64,
                     void* resultArray) {
  ShapeOrNotAvailable(owner, [&] { return GetShapeResult(checking, result, index, resultType, resultArray); });
}
void DrawWorker(ZorRecord owner, bool checking, ZorId graphicContext, ZorId object, ZorId destination,
                ZorInt64 operation, ZorInt64 index, ZorInt64 controlFlag, ZorInt64) {
  ShapeOrNotAvailable(owner, [&] {
    return DrawShapeObject(checking, graphicContext, object, destination, operation, index, controlFlag);
  });
}
