/*
 * Carries out worker calls on circle and ellipse contexts and simple-shape results. An identifier
 * is turned into an object by its host type, the call goes to the object's own method, and a
 * change is then told to the host by a notice. An answer of false lets the save and stream workers
 * go on to their geometric branch, while true also covers calls that ended in a reported error.
 * Restoring builds a new context under a new identifier, whereas loading puts a new object behind
 * an existing one.
 */
#include "api/shape_workers.h"

#include <functional>
#include <memory>

#include "api/call_entry.h"
#include "api/workers.h"
#include "persistence/stream_probe.h"
#include "simpleshape/shape_context_base.h"
#include "simpleshape/shape_object_factory.h"
#include "simpleshape/shape_result.h"
#include "zor/calibration.h"
#include "zor/errors.h"
#include "zor/notify.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

// Kinds of the model-list change notice.
constexpr ZorInt64 kNoticeModelsDeleted = 3;
constexpr ZorInt64 kNoticeModelAdded = 5;
constexpr ZorInt64 kNoticeResultFilled = 2;
constexpr ZorInt64 kNoticeLoaded = 2147;
constexpr ZorInt64 kEventModelList = 2049;
constexpr ZorInt64 kEventResultChanged = 2051;

bool IsShapeType(ZorInt64 type) {
  return type == kTypeShapeResult || type == kTypeCircleContext || type == kTypeEllipseContext;
}

// The type test comes before the cast, since static_cast checks nothing at run time. The host type
// is written through hostType even when the answer is null.
CShapeObjectBase* ShapeObject(ZorId id, ZorInt64* hostType = nullptr) {
  const ZorInt64 type = zor::InquireObjectType(id);
  if (hostType != nullptr) *hostType = type;
  if (!IsShapeType(type)) return nullptr;
  return static_cast<CShapeObjectBase*>(zor::InquireObjectPointer(id));
}

// A result is refused here although ShapeObject accepts it, because the downcast to
// CShapeContextBase holds for the circle and ellipse contexts alone.
CShapeContextBase* ShapeContext(ZorId id) {
  ZorInt64 type = 0;
  CShapeObjectBase* object = ShapeObject(id, &type);
  return object == nullptr || type == kTypeShapeResult ? nullptr : static_cast<CShapeContextBase*>(object);
}

// A simple-shape result is never saved: its stream part refuses.
void RefuseSavingAResult(ZorId id, ZorInt64 controlFlag) {
  ZorInt64 type = 0;
  CShapeObjectBase* object = ShapeObject(id, &type);
  if (object != nullptr && type == kTypeShapeResult) object->Save(nullptr, controlFlag);
}

void Notify(ZorId id, ZorInt64 cause, ZorInt64 event, ZorInt64 kind, ZorInt64 index) {
  zor::NotifyChange(id, cause, event, kind, index, -1, -1);
}

}  // namespace

// The outcome of AddModel and DeleteModels is judged by the model count taken before and after: an
// unchanged count sends no notice but still answers true, as the object was a shape context.
bool DefineShapeContext(bool checking, ZorId contextId, ZorInt64 definitionType, double param1, double param2,
                        double param3, double param4, double param5) {
  CShapeContextBase* context = ShapeContext(contextId);
  if (context == nullptr) return false;
  const std::int64_t before = context->GetModelCount();
  if (definitionType == Z_DELETE) {
    context->DeleteModels(static_cast<std::int64_t>(param1), param2, param3, param4, param5, checking);
  } else {
    context->AddModel(definitionType, param1, param2, param3, param4, param5, checking);
  }
  const std::int64_t after = context->GetModelCount();
  if (after == before) return true;
  if (definitionType == Z_DELETE) {
    // The index arrives as a double, so the constants are compared as doubles too. Z_ALL and
    // Z_DEFAULT are both told as Z_ALL, while a value of 2.0 is told as index 2.
    const bool all = param1 == static_cast<double>(Z_ALL) || param1 == static_cast<double>(Z_DEFAULT);
    Notify(contextId, 0, kEventModelList, kNoticeModelsDeleted, all ? Z_ALL : static_cast<ZorInt64>(param1));
  } else {
    // The notice carries the last zero-based index: when the count goes from 3 to 4, it is 3.
    Notify(contextId, 0, kEventModelList, kNoticeModelAdded, after - 1);
  }
  Notify(contextId, 0, kShapeEventContextChanged, 4, Z_CONTEXT);
  return true;
}

bool PreprocessShapeContext(bool checking, ZorId contextId, ZorInt64 controlFlag) {
  CShapeContextBase* context = ShapeContext(contextId);
  if (context == nullptr) return false;
  context->Preprocess(controlFlag, checking);
  return true;
}

bool FindWithShapeContext(bool checking, ZorId contextId, ZorId target, ZorId resultId) {
  CShapeContextBase* context = ShapeContext(contextId);
  if (context == nullptr) return false;
  ZorInt64 resultType = 0;
  CShapeObjectBase* object = ShapeObject(resultId, &resultType);
  auto* result = resultType == kTypeShapeResult ? static_cast<CShapeResult*>(object) : nullptr;
  // A target of 0 is no host object, so it is not looked up: Find gets the image buffer type and
  // the notice a cause of 0.
  const ZorInt64 targetType = target != 0 ? zor::InquireObjectType(target) : zor::kTypeImageBuffer;
  const ZorInt64 cause = target != 0 ? zor::InquireCauseValue(target) : 0;
  // The result carries the target's calibration, so that both paths read world values alike.
  if (target != 0 && zor::CalibrationsInUse()) zor::AttachCalibration(resultId, target);
  context->Find(result, target, targetType, checking);
  // Sent after Find so that a listener meets the result once the search is over; an exception from
  // Find skips this line.
  Notify(resultId, cause, kEventResultChanged, kNoticeResultFilled, -1);
  return true;
}

// The caller's array is handed to the object as a typed cursor. Requested units reach a result
// alone; for a context they are ignored.
bool GetShapeResult(bool, ZorId objectId, ZorInt64 index, ZorInt64 resultType, void* resultArray,
                    ZorInt64 requestedUnits) {
  ZorInt64 hostType = 0;
  CShapeObjectBase* object = ShapeObject(objectId, &hostType);
  if (object == nullptr) return false;
  CTypedValueCursor cursor(resultArray);
  if (hostType == kTypeShapeResult) {
    static_cast<CShapeResult*>(object)->GetResult(index, resultType, requestedUnits, &cursor);
  } else {
    object->GetResultValues(index, resultType, &cursor);
  }
  return true;
}

bool DrawShapeObject(bool checking, ZorId graphicContext, ZorId objectId, ZorId destination, ZorInt64 operation,
                     ZorInt64 index, ZorInt64 controlFlag) {
  CShapeObjectBase* object = ShapeObject(objectId);
  if (object == nullptr) return false;
  object->Draw(graphicContext, destination, operation, index, controlFlag, checking);
  return true;
}

bool SaveShapeContext(bool checking, const void* nameOrBlock, ZorId contextId, ZorInt64 controlFlag) {
  // Must come first: ShapeContext gives null for a result, and the false that follows would send
  // SaveWorker on to its geometric branch before the result could refuse.
  RefuseSavingAResult(contextId, controlFlag);
  CShapeContextBase* context = ShapeContext(contextId);
  if (context == nullptr) return false;
  // A memory block is never taken for a file name.
  if (controlFlag == Z_MEMORY) {
    context->StreamSave(const_cast<void*>(nameOrBlock), Z_MEMORY, Z_DEFAULT, kValueDefaultDouble, checking);
  } else {
    context->SaveToFile(static_cast<const char16_t*>(nameOrBlock), controlFlag, kValueDefaultDouble, checking);
  }
  return true;
}

bool RestoreShapeContext(bool checking, const void* nameOrBlock, ZorId system, ZorInt64 controlFlag,
                         ZorInt64 kind, ZorId* id) {
  return RestoreShapeContext(checking, nameOrBlock, system, controlFlag, kind, id,
                             [&](CShapeContextBase* context) {
                               if (controlFlag == Z_MEMORY) {
                                 context->StreamLoad(nameOrBlock, Z_MEMORY, Z_DEFAULT, nullptr, checking);
                               } else {
                                 context->RestoreFromFile(static_cast<const char16_t*>(nameOrBlock), controlFlag,
                                                          nullptr, checking);
                                 // The source is named after RestoreFromFile has returned, so an
                                 // exception from the reading leaves no name behind. A memory
                                 // block has no name to give.
                                 zor::NameRestoreSource(context->GetObjectId(),
                                                        static_cast<const char16_t*>(nameOrBlock));
                               }
                             });
}

bool RestoreShapeContext(bool, const void*, ZorId system, ZorInt64, ZorInt64 kind, ZorId* id,
                         const std::function<void(CShapeContextBase*)>& read) {
  if (!IsShapeKind(kind)) return false;
  const ZorId created = AllocWorker(0, false, system, kind, Z_DEFAULT, nullptr);
  if (created == 0) {
    *id = 0;
    // True with an identifier of 0: the kind was a simple shape, so RestoreWorker must not report
    // an invalid object type for it.
    return true;
  }
  struct CFreeUnlessKept {  // the new context goes again when its restore raises
    ZorId id;
    bool keep = false;
    ~CFreeUnlessKept() {
      if (keep) return;
      // An exception that leaves a destructor during unwinding ends the program, so one from
      // FreeWorker is stopped here.
      try {
        FreeWorker(0, false, id);
      } catch (...) {  // nothing more to do for it: the restore's own error is on its way
      }
    }
  } holder{created};
  read(ShapeContext(created));
  // Set once read has returned: an exception from read finds keep still false, so the new context
  // is freed and the caller's *id is not written.
  holder.keep = true;
  *id = created;
  return true;
}

namespace {

// The restore and load of a stream into a simple-shape context: a new context of the stored kind
// reads the stream; it is freed again (restore) or deleted (load) when the reading raises.
bool StreamInShapeContext(ZorRecord owner, bool checking, const void* nameOrBlock, ZorId system, ZorInt64 operation,
                          ZorInt64 streamType, ZorInt64 controlFlag, ZorId* objectIdPtr, ZorInt64* size) {
  const bool memory = streamType == Z_MEMORY;
  const ZorInt64 kind = ProbeStreamObjectType(nameOrBlock, memory ? kProbeMemory : Z_FILE);
  if (kind == 0) {
    // Answering true after the report keeps StreamWorker from probing the same source again in its
    // geometric branch and reporting a second time.
    zor::ReportError(owner, 30002, u"Invalid parameter.", u"Invalid file.", 0, 0);
    return true;
  }
  // Leaves before *objectIdPtr is touched, so that a geometric load still finds its identifier
  // there.
  if (!IsShapeKind(kind) || objectIdPtr == nullptr) return false;
  auto read = [&](CShapeContextBase* context) {
    context->StreamLoad(nameOrBlock, memory ? Z_MEMORY : Z_FILE, controlFlag, size, checking);
  };
  if (operation == Z_RESTORE) {
    *objectIdPtr = 0;
    // A local takes the identifier, so *objectIdPtr stays 0 when the reading raises. The source is
    // passed as null because this overload leaves it to the read function, which has captured it.
    ZorId created = 0;
    if (!RestoreShapeContext(checking, nullptr, system, controlFlag, kind, &created, read)) return false;
    *objectIdPtr = created;
    if (created != 0 && !memory) zor::NameRestoreSource(created, static_cast<const char16_t*>(nameOrBlock));
    return true;
  }
  // Load: the object behind the identifier is replaced by a new one of the same kind.
  const ZorId id = *objectIdPtr;
  CShapeContextBase* current = ShapeContext(id);
  if (current == nullptr) return false;
  if (current->GetContextKind() != kind) {
    zor::ReportError(owner, 30003, u"Operation error.",
                     u"When using Z_LOAD, the stream's object type must be the same as the current object type.", 0,
                     0);
    return true;
  }
  // The stream is read into a separate object, owned by the unique_ptr until the exchange. When
  // the reading raises, the half-read object is deleted and the current context keeps its
  // identifier.
  std::unique_ptr<CShapeContextBase> loaded(
      static_cast<CShapeContextBase*>(CreateShapeObject(current->GetOwnerSystem(), kind, Z_DEFAULT, false)));
  read(loaded.get());
  loaded->SetObjectId(id);
  // The cast to CShapeObjectBase matches ShapeObject, which casts the host's pointer back to that
  // same class.
  zor::ReplaceObject(owner, id, static_cast<CShapeObjectBase*>(loaded.get()));
  zor::ChangeObjectType(id, loaded->GetHostObjectType());
  loaded.release();
  delete current;
  if (!memory) zor::NameRestoreSource(id, static_cast<const char16_t*>(nameOrBlock));
  Notify(id, 0, kEventModelList, kNoticeLoaded, -1);
  Notify(id, 0, kShapeEventContextChanged, 4, Z_CONTEXT);
  return true;
}

}  // namespace

bool StreamShapeContext(ZorRecord owner, bool checking, const void* nameOrBlock, ZorId system, ZorInt64 operation,
                        ZorInt64 streamType, double version, ZorInt64 controlFlag, ZorId* objectIdPtr,
                        ZorInt64* sizePtr) {
  // Collected locally because sizePtr may be null. An operation this function does not know, or a
  // save of something other than a shape context, returns early and leaves *sizePtr as it was.
  ZorInt64 size = 0;
  bool handled = true;
  if (operation == Z_RESTORE || operation == Z_LOAD) {
    handled = StreamInShapeContext(owner, checking, nameOrBlock, system, operation, streamType, controlFlag,
                                   objectIdPtr, &size);
  } else if (operation == Z_SAVE || operation == Z_INQUIRE_SIZE_BYTE) {
    if (objectIdPtr != nullptr) RefuseSavingAResult(*objectIdPtr, controlFlag);
    CShapeContextBase* context = objectIdPtr != nullptr ? ShapeContext(*objectIdPtr) : nullptr;
    if (context == nullptr) return false;
    if (operation == Z_SAVE) {
      size = context->StreamSave(const_cast<void*>(nameOrBlock), streamType, controlFlag, version, checking);
    } else {
      size = context->StreamSave(nullptr, kShapeStreamInquireSize, controlFlag, version, checking);
    }
  } else {
    return false;
  }
  if (sizePtr != nullptr) *sizePtr = size;
  return handled;
}
