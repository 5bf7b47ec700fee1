// The save, restore and stream workers, and the definition from DXF files. A geometric context
// writes and reads its exchange stream itself; a simple-shape context goes to its own operation.
#include <memory>

#include "api/stream_workers.h"

#include "api/call_entry.h"
#include "api/control_workers.h"
#include "api/alloc_reports.h"
#include "engine/geo_context.h"
#include "engine/geo_context_stream.h"
#include "settings/search_settings.h"
#include "api/shape_workers.h"
#include "api/worker_frame.h"
#include "api/workers.h"
#include "persistence/dxf_drawing.h"
#include "persistence/dxf_reader.h"
#include "persistence/dxf_stream.h"
#include "persistence/stream_archive.h"
#include "persistence/stream_probe.h"
#include "zor/errors.h"
#include "zor/notify.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

constexpr double kDefaultVersion = static_cast<double>(Z_DEFAULT);

constexpr ZorInt64 kEventModelList = 2049;
constexpr ZorInt64 kEventContext = 2050;
constexpr ZorInt64 kNoticeLoaded = 2147;
constexpr ZorInt64 kNoticeDefined = 5;
constexpr ZorInt64 kNoticeContextChanged = 4;
constexpr ZorInt64 kNoticeWholeContext = 0x8000000;

// For a save that answers 0; a source that the probe does not recognise is reported as an invalid
// parameter instead, with the same text.
void ReportInvalidFile(ZorRecord owner) {
  zor::ReportError(owner, 30004, u"File error.", u"Invalid file.", 0, 0);
}
void ReportCannotRestore(ZorRecord owner) {
  zor::ReportError(owner, 30003, u"Operation error.", u"Cannot restore the search context.", 0,
                   0);
}

bool IsGeometricKind(ZorInt64 kind) { return kind == Z_GEOMETRIC || kind == Z_GEOMETRIC_CONTROLLED; }

// The probe has its own code for memory, so Z_MEMORY cannot be passed through as it is. Anything
// else is probed as a file.
ZorInt64 ProbeType(ZorInt64 streamType) { return streamType == Z_MEMORY ? kProbeMemory : Z_FILE; }

// The stream type a geometric context is given: with the calibration flag it carries the models'
// calibrations.
ZorInt64 GeometricStreamType(ZorInt64 streamType, ZorInt64 controlFlag) {
  // The control flag is compared as a whole and not as a bit, so a combination with other flags
  // leaves the stream type as it was.
  return controlFlag == geo_stream::kCalibrationFlag ? streamType + geo_stream::kCalibrationFlag : streamType;
}

// A new geometric context of the stored kind restored from the source; its identifier, or 0 when
// it could not be made or read (nothing is left behind then).
ZorId RestoreGeometric(ZorRecord owner, const void* source, ZorId system, ZorInt64 kind, ZorInt64 streamType,
                       std::int64_t* size) {
  const ZorId id = AllocWorker(0, false, system, kind, Z_DEFAULT, nullptr);
  if (id == 0) return 0;
  const CObjectRef ref = LookUpObject(id);
  // The kind is tested first, so Restore runs on a geometric context alone; its nonzero answer is
  // a failure. Either way the identifier just allocated is given back.
  if (ref.kind != CObjectKind::kGeoContext || ref.Context()->Restore(source, streamType, size) != 0) {
    FreeWorker(0, false, id);
    ReportCannotRestore(owner);
    return 0;
  }
  return id;
}

// The load of a geometric stream into the geometric context behind the identifier: a new context
// reads the stream and takes the identifier over; the current one stays when the reading fails.
void LoadGeometric(ZorRecord owner, const void* source, ZorId id, const CObjectRef& current, ZorInt64 kind,
                   ZorInt64 streamType, ZorInt64 geoStreamType, std::int64_t* size) {
  auto loaded = std::make_unique<CGeoContext>(zor::InquireObjectSystem(id));
  // The kind is set before Restore runs, just as the restore path gives it to AllocWorker
  // beforehand.
  if (kind == Z_GEOMETRIC_CONTROLLED) loaded->SetKind(kSearchModeControlled);
  if (loaded->Restore(source, geoStreamType, size) != 0) {
    ReportCannotRestore(owner);
    return;
  }
  // A refused exchange returns without deleting the current context, and the unique_ptr deletes
  // the new one.
  if (!zor::ReplaceObject(owner, id, loaded.get())) return;
  delete current.Context();
  // The host's entry holds the new object from here on, so the unique_ptr must let go or it would
  // delete a live context.
  loaded.release();
  // The stored kind may differ from the current one, since the load asks for two geometric kinds
  // and not for the same one: a controlled stream read into a plain context turns its host type
  // into kTypeGeoControlledContext.
  zor::ChangeObjectType(id, kind == Z_GEOMETRIC_CONTROLLED ? kTypeGeoControlledContext
                                                           : kTypeGeoContext);
  // Tests the plain stream type: geoStreamType may have the calibration flag added and would then
  // no longer equal Z_FILE.
  if (streamType == Z_FILE) zor::NameRestoreSource(id, static_cast<const char16_t*>(source));
  zor::NotifyChange(id, 0, kEventModelList, kNoticeLoaded, -1, -1, -1);
  zor::NotifyChange(id, 0, kEventContext, kNoticeContextChanged, kNoticeWholeContext, -1, -1);
}

// The geometric branches of the stream entry; the size goes through `size`.
void StreamGeometric(ZorRecord owner, const void* nameOrBlock, ZorId system, ZorInt64 operation, ZorInt64 streamType,
                     double version, ZorInt64 controlFlag, ZorId* objectIdPtr, std::int64_t* size) {
  if (objectIdPtr == nullptr) return;
  const ZorInt64 geoStreamType = GeometricStreamType(streamType, controlFlag);
  switch (operation) {
    case Z_SAVE:
    case Z_INQUIRE_SIZE_BYTE: {
      const CObjectRef ref = LookUpObject(*objectIdPtr);
      if (ref.kind != CObjectKind::kGeoContext) {
        ReportInvalidObjectType(owner);
        return;
      }
      // A save that answers 0 is reported, an inquiry that answers 0 is not. The inquiry passes no
      // block but still adds the calibration flag, so that the size is asked for the same content
      // a save would write.
      if (operation == Z_SAVE) {
        *size = ref.Context()->Save(nameOrBlock, geoStreamType, version);
        if (*size == 0) ReportInvalidFile(owner);
      } else {
        *size = ref.Context()->Save(nullptr, GeometricStreamType(geo_stream::kStreamSizeInquiry, controlFlag), version);
      }
      return;
    }
    case Z_RESTORE: {
      *objectIdPtr = 0;
      const ZorInt64 kind = ProbeStreamObjectType(nameOrBlock, ProbeType(streamType));
      if (!IsGeometricKind(kind)) {
        if (kind == 0) {
          ReportInvalidParameter(owner, u"Invalid file.");
        } else {
          ReportInvalidObjectType(owner);
        }
        return;
      }
      const ZorId id = RestoreGeometric(owner, nameOrBlock, system, kind, geoStreamType, size);
      *objectIdPtr = id;
      if (id != 0 && streamType == Z_FILE) {
        zor::NameRestoreSource(id, static_cast<const char16_t*>(nameOrBlock));
      }
      return;
    }
    case Z_LOAD: {
      const ZorId id = *objectIdPtr;
      const CObjectRef current = LookUpObject(id);
      const ZorInt64 kind = ProbeStreamObjectType(nameOrBlock, ProbeType(streamType));
      if (kind == 0) {
        ReportInvalidParameter(owner, u"Invalid file.");
        return;
      }
      if (!IsGeometricKind(kind) || current.kind != CObjectKind::kGeoContext) {
        ReportOperationError(
            owner, u"When using Z_LOAD, the stream's object type must be the same as the current object type.");
        return;
      }
      LoadGeometric(owner, nameOrBlock, id, current, kind, streamType, geoStreamType, size);
      return;
    }
    default: return;
  }
}

}  // namespace

// The block comes without its length, so a read archive is opened on it with an unknown size and
// asked for the stream's own. A null block or an archive error gives 0.
ZorInt64 MeasureExchangeBlock(const void* block, bool withTypeName) {
  if (block == nullptr) return 0;
  const CMemoryStreamArchive archive(const_cast<void*>(block), CMemoryStreamArchive::kUnknownSize,
                                     CStreamArchive::kModeRead, withTypeName ? geo_stream::kObjectTypeName : nullptr,
                                     geo_stream::kLegacySignature, geo_stream::kDefault);
  return archive.GetErrorState() == CStreamArchive::kErrorNone ? archive.GetStreamSize() : 0;
}

// Reads the block's sections to find its length, as what the reader consumed is the size. The
// caller's drawing is handed to the reader along the way; a failed read gives 0.
ZorInt64 MeasureDxfBlock(CDxfDrawing& drawing, const void* block) {
  if (block == nullptr) return 0;
  CDxfMemoryStream stream(const_cast<void*>(block), CDxfMemoryStream::kUnknownSize, CDxfMemoryStream::kModeRead);
  return CDxfReader::ReadSections(drawing, stream) ? stream.GetConsumed() : 0;
}

void SaveWorker(ZorRecord owner, bool checking, const void* nameOrBlock, ZorId context, ZorInt64 controlFlag) {
  RunWorkerFrame<int>(owner, 0, [&] {
    // The shape branch goes first and answers false for a geometric context, which is then saved
    // with the control flag as its stream type.
    if (SaveShapeContext(checking, nameOrBlock, context, controlFlag)) return 0;
    const CObjectRef ref = LookUpObject(context);
    if (ref.kind != CObjectKind::kGeoContext) {
      ReportInvalidObjectType(owner);
    } else if (ref.Context()->Save(nameOrBlock, controlFlag, kDefaultVersion) == 0) {
      ReportInvalidFile(owner);
    }
    return 0;
  });
}

ZorId RestoreWorker(ZorRecord owner, bool checking, const void* nameOrBlock, ZorId system, ZorInt64 controlFlag,
                    ZorId* idPtr) {
  // Kept outside the frame so that it is still 0 when the frame's body ends early, and so that
  // idPtr and the return value agree.
  ZorId id = 0;
  RunWorkerFrame<int>(owner, 0, [&] {
    const ZorInt64 kind = ProbeStreamObjectType(nameOrBlock, controlFlag == Z_MEMORY ? kProbeMemory : Z_FILE);
    if (kind == 0) {
      ReportInvalidParameter(owner, u"Invalid file.");
    } else if (IsGeometricKind(kind)) {
      // This entry has no size to return, hence the null; the control flag serves as the stream
      // type.
      id = RestoreGeometric(owner, nameOrBlock, system, kind, controlFlag, nullptr);
      if (id != 0 && controlFlag != Z_MEMORY) {
        zor::NameRestoreSource(id, static_cast<const char16_t*>(nameOrBlock));
      }
    } else if (!RestoreShapeContext(checking, nameOrBlock, system, controlFlag, kind, &id)) {
      // Reached for kinds that are neither geometric nor a simple shape; a shape context that
      // could not be made answers true with an id of 0.
      ReportInvalidObjectType(owner);
    }
    return 0;
  });
  if (idPtr != nullptr) *idPtr = id;
  return id;
}

void StreamWorker(ZorRecord owner, bool checking, const void* nameOrBlock, ZorId system, ZorInt64 operation,
                  ZorInt64 streamType, double version, ZorInt64 controlFlag, ZorId* objectIdPtr, ZorInt64* sizePtr) {
  // Cleared before the frame so that a rejected stream type or an early error leaves 0 and not an
  // old value.
  if (sizePtr != nullptr) *sizePtr = 0;
  RunWorkerFrame<int>(owner, 0, [&] {
    // Only a file or a memory block is a stream: any other type would have the block read as a
    // file name, past its end.
    if (streamType != Z_FILE && streamType != Z_MEMORY) {
      ReportInvalidParameter(owner, u"Invalid stream type.");
      return 0;
    }
    // True covers shape errors already reported, so the geometric branch must not run after it and
    // report again.
    if (StreamShapeContext(owner, checking, nameOrBlock, system, operation, streamType, version, controlFlag,
                           objectIdPtr, sizePtr)) {
      return 0;
    }
    // StreamGeometric writes the size without a null test, and sizePtr may be null, so a local
    // stands between them.
    std::int64_t size = 0;
    StreamGeometric(owner, nameOrBlock, system, operation, streamType, version, controlFlag, objectIdPtr, &size);
    if (sizePtr != nullptr) *sizePtr = size;
    return 0;
  });
}

void DefineFromFileWorker(ZorRecord owner, bool, ZorId contextId, ZorInt64 definitionType, const void* nameOrBlock,
                          ZorInt64 controlFlag) {
  RunWorkerFrame<int>(owner, 0, [&] {
    const CObjectRef ref = LookUpObject(contextId);
    if (ref.kind != CObjectKind::kGeoContext) {
      ReportInvalidObjectType(owner);
      return 0;
    }
    CGeoContext* context = ref.Context();
    // The outcome of DefineCadModel is read from the model count. A count that stays at 2 is
    // reported as an error; one that goes from 2 to 3 is told as a new model at index 2.
    const std::int64_t before = context->GetModelCount();
    context->DefineCadModel(definitionType, nameOrBlock, controlFlag);
    const std::int64_t after = context->GetModelCount();
    if (after == before) {
      ReportOperationError(owner, u"Unexpected error. Cannot define the model.");
      return 0;
    }
    zor::NotifyChange(contextId, 0, kEventModelList, kNoticeDefined, after - 1, -1, -1);
    zor::NotifyChange(contextId, 0, kEventContext, kNoticeContextChanged, kNoticeWholeContext, -1, -1);
    return 0;
  });
}
