// The allocation and release workers: the choice of class by allocation type, the registration
// of the new object with the host, and its destruction when its identifier is released.
#include <memory>

#include "api/alloc_reports.h"
#include "api/call_entry.h"
#include "engine/geo_context.h"
#include "engine/geo_result.h"
#include "api/worker_frame.h"
#include "api/workers.h"
#include "foundation/parameter_owner.h"
#include "simpleshape/shape_object_factory.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

// Whether the allocation builds a simple-shape object: a circle or ellipse context, or a result
// of one of them.
bool IsShapeAllocation(ZorInt64 type, ZorInt64 controlFlag) {
  return IsShapeKind(type) || (type == kShapeResultObject && IsShapeKind(controlFlag));
}

// Registers the object under the type; 0 when the host refuses it.
ZorId Register(ZorRecord owner, ZorId system, ZorInt64 type, void* object) {
  return zor::RegisterObject(system, owner, type, object);
}

ZorId AllocShapeObject(ZorRecord owner, bool checking, ZorId system, ZorInt64 type, ZorInt64 controlFlag) {
  std::unique_ptr<CShapeObjectBase> object(CreateShapeObject(system, type, controlFlag, checking));
  if (object == nullptr) {
    ReportCannotAllocate(owner);
    return 0;
  }
  const ZorId id = Register(owner, system, object->GetHostObjectType(), static_cast<void*>(object.get()));
  if (id == 0) {
    ReportCannotAllocate(owner);
    return 0;
  }
  object->SetObjectId(id);
  object.release();  // the host's identifier owns it from here on
  return id;
}

// Registers a new geometric object under its host type; the object is deleted when the host
// refuses it.
template <class T>
ZorId RegisterGeometric(ZorRecord owner, ZorId system, ZorInt64 hostType, std::unique_ptr<T> object) {
  const ZorId id = Register(owner, system, hostType, static_cast<void*>(object.get()));
  if (id == 0) {
    ReportCannotAllocate(owner);
    return 0;
  }
  object.release();
  return id;
}

ZorId AllocGeometricObject(ZorRecord owner, ZorId system, ZorInt64 type) {
  switch (type) {
    case kShapeResultObject:
      return RegisterGeometric(owner, system, kTypeGeoResult, std::make_unique<CGeoResult>(system));
    case Z_GEOMETRIC:
      return RegisterGeometric(owner, system, kTypeGeoContext, std::make_unique<CGeoContext>(system));
    case Z_GEOMETRIC_CONTROLLED: {
      auto context = std::make_unique<CGeoContext>(system);
      context->SetKind(kSearchModeControlled);
      return RegisterGeometric(owner, system, kTypeGeoControlledContext, std::move(context));
    }
    default:
      ReportInvalidObjectType(owner);
      return 0;
  }
}

}  // namespace

ZorId AllocWorker(ZorRecord owner, bool checking, ZorId system, ZorInt64 allocationType, ZorInt64 controlFlag,
                  ZorId* idPtr) {
  const ZorId id = RunWorkerFrame<ZorId>(owner, 0, [&]() -> ZorId {
    if (IsShapeAllocation(allocationType, controlFlag)) {
      return AllocShapeObject(owner, checking, system, allocationType, controlFlag);
    }
    return AllocGeometricObject(owner, system, allocationType);
  });
  if (idPtr != nullptr) *idPtr = id;
  return id;
}

void FreeWorker(ZorRecord owner, bool, ZorId object) {
  RunWorkerFrame<int>(owner, 0, [&] {
    const ZorInt64 type = zor::InquireObjectType(object);
    void* pointer = zor::InquireObjectPointer(object);
    if (pointer != nullptr) {
      switch (type) {
        case kTypeGeoContext:
        case kTypeGeoControlledContext: delete static_cast<CGeoContext*>(pointer); break;
        case kTypeGeoResult: delete static_cast<CGeoResult*>(pointer); break;
        case kTypeShapeResult:
        case kTypeCircleContext:
        case kTypeEllipseContext: delete static_cast<CShapeObjectBase*>(pointer); break;
        default: break;  // not the module's: the host's release below decides
      }
    }
    zor::ReleaseIdentifier(owner, object);
    return 0;
  });
}
