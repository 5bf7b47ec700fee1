// The definition, mask, preprocess and find workers: each hands its call to the geometric
// context's operation (or to the simple-shape context's own), reports what the context's status
// word says of the outcome and tells the host what changed.
#include <cstdint>

#include "api/alloc_reports.h"
#include "api/call_entry.h"
#include "api/control_workers.h"
#include "engine/geo_context.h"
#include "engine/geo_result.h"
#include "api/shape_workers.h"
#include "engine/value_exchange.h"
#include "api/worker_frame.h"
#include "api/workers.h"
#include "foundation/exceptions.h"
#include "zor/calibration.h"
#include "zor/errors.h"
#include "zor/notify.h"
#include "zor/objects.h"
#include "zorkel/zorkel.h"

namespace {

constexpr ZorInt64 kDefineRemove = 3;
// Differs from kDefineImage only by bit 0x40000000. DefineWorker folds it into kDefineImage for a
// geometric context, whereas a simple-shape context gets the caller's type as passed.
constexpr ZorInt64 kDefineImageUnlimited = 0x40000004;
constexpr ZorInt64 kDefineImage = 4;
constexpr ZorInt64 kDefineCad = 512;
constexpr ZorInt64 kDefineFromResult = 0x24000004;
constexpr ZorInt64 kDefineMerge = 0x20000;
constexpr ZorInt64 kDefineAutomatic = 0x40000;

constexpr ZorInt64 kEventModelList = 2049;
constexpr ZorInt64 kEventResult = 2051;
constexpr ZorInt64 kEventMask = 2052;
constexpr ZorInt64 kKindRemoved = 3;
constexpr ZorInt64 kKindDefined = 5;
constexpr ZorInt64 kKindMask = 4096;
constexpr ZorInt64 kKindResult = 2;

constexpr ZorInt64 kPreprocessReset = 9;
constexpr ZorInt64 kPreprocessFull = 0;

// Values of the context's status word. DefineInContext tests for 4 after a definition;
// ReportFailedPreprocess tells 3, 5 and 6 apart after a preprocess.
constexpr std::int64_t kStatusNoPositiveEdges = 3;
constexpr std::int64_t kStatusAutoDefineFailed = 4;
constexpr std::int64_t kStatusEmptyModel = 5;
constexpr std::int64_t kStatusModelTooSmall = 6;

void ReportNoMemory(ZorRecord owner) {
  zor::ReportError(owner, 30001, u"Not enough memory.", u"Cannot complete the operation.", 0,
                   0);
}

// Without a buffer the host is not asked, and the notification carries cause 0.
ZorInt64 CauseOf(ZorId buffer) { return buffer != 0 ? zor::InquireCauseValue(buffer) : 0; }

// The comparison is made on doubles, before any conversion to an integer, so a fractional
// parameter close to either special value does not match by truncation.
bool IsAllModels(double p) { return p == static_cast<double>(kAllModels) || p == static_cast<double>(Z_DEFAULT); }

// The context's definition by type; false when the type was refused (nothing is counted then).
bool DefineByType(ZorRecord owner, CGeoContext* context, ZorInt64 type, double p1, double p2, double p3,
                  double p4, double p5) {
  if (type == kDefineCad || !context->SupportsModelType(type)) {
    // A CAD model comes through ZkelDefineFromFile; here its parameter would be read as an address.
    if (type == kDefineCad) {
      ReportInvalidParameter(owner, u"Invalid operation.");
    } else {
      ReportOperationError(owner, u"The search context does not support this type of model.");
    }
    return false;
  }
  switch (type) {
    case kDefineFromResult: {
      // The result's identifier travels in a double parameter and is converted back before the
      // lookup, which is exact for identifiers up to 2^53.
      const CObjectRef result = LookUpObject(SaturateDoubleToInt64(p1));
      if (result.kind != CObjectKind::kGeoResult) {
        ReportInvalidParameter(owner, u"Invalid kelvor result id.");
        return false;
      }
      if (p2 == static_cast<double>(kAllModels)) {
        // The count is read once, then each occurrence is defined by its own call, in index order.
        const std::int64_t count = result.Result()->GetOccurrenceCount();
        for (std::int64_t i = 0; i < count; ++i) context->DefineFromResult(result.Result(), i);
      } else {
        context->DefineFromResult(result.Result(), SaturateDoubleToInt64(p2));
      }
      return true;
    }
    case kDefineMerge:
      if (!context->MergeModels(SaturateDoubleToInt64(p1), SaturateDoubleToInt64(p2))) {
        ReportOperationError(owner, u"At least one of the models is not valid.");
        return false;
      }
      return true;
    case kDefineAutomatic: context->DefineAutomatic(type, SaturateDoubleToInt64(p1), p2, p3); return true;
    default: context->Define(type, p1, p2, p3, p4, p5); return true;
  }
}

// Judges a definition or a removal by comparing the model count before and after. An unchanged
// count means nothing is notified; otherwise the host hears of the model list first and of the
// context as a whole second.
void DefineInContext(ZorRecord owner, ZorId id, CGeoContext* context, ZorInt64 type, double p1, double p2,
                     double p3, double p4, double p5) {
  const std::int64_t before = context->GetModelCount();
  if (type == kDefineRemove) {
    if (IsAllModels(p1)) {
      context->RemoveAllModels();
    } else {
      context->RemoveModel(SaturateDoubleToInt64(p1));
    }
  } else {
    {
      // An automatic definition runs its trial finds for a while and changes the model list at
      // both ends: it holds the context's find, so that a find started meanwhile is refused.
      const bool automatic = type == kDefineAutomatic;
      // Types other than the automatic one run without a claim, which is why Held() is tested only
      // for the automatic type. The inner block ends the claim before any report on the count or
      // notification below.
      const CBusyClaim busy = automatic ? context->ClaimFind() : CBusyClaim::None();
      if (automatic && !busy.Held()) return ReportContextBusy(owner, context);
      // A refused type has already been reported, so returning here avoids a second message about
      // the model count.
      if (!DefineByType(owner, context, type, p1, p2, p3, p4, p5)) return;
    }
    // Success means exactly one more model: with 2 before, 3 passes, while 2 is reported and the
    // count test below then returns without notifying. Status 4 selects the message about the
    // image. The report itself does not end the function, since the count alone decides what the
    // host is told.
    if (context->GetModelCount() != before + 1) {
      ReportOperationError(owner, context->GetStatus() == kStatusAutoDefineFailed
                                      ? u"Cannot automatically define a suitable model from this image."
                                      : u"Unexpected error. Cannot define the model.");
    }
  }
  const std::int64_t after = context->GetModelCount();
  if (after == before) return;
  if (type == kDefineRemove) {
    // A removal asked for with Z_DEFAULT is announced as kAllModels, so listeners see one value
    // for "all".
    const ZorInt64 index = IsAllModels(p1) ? kAllModels : SaturateDoubleToInt64(p1);
    zor::NotifyChange(id, 0, kEventModelList, kKindRemoved, index, -1, -1);
  } else {
    // The new model is announced as the last one: when the count goes from 2 to 3, the index sent
    // is 2.
    zor::NotifyChange(id, 0, kEventModelList, kKindDefined, after - 1, -1, -1);
  }
  NotifyChanged(id, kContextIndex);
}

// Reports a preprocess that left the context unpreprocessed, by its status word.
void ReportFailedPreprocess(ZorRecord owner, std::int64_t status) {
  switch (status) {
    case kContextStatusOutOfMemory: ReportNoMemory(owner); break;
    case kStatusNoPositiveEdges: ReportOperationError(owner, u"No positively weighted edges found."); break;
    case kStatusEmptyModel: ReportOperationError(owner, u"Cannot preprocess a context containing empty models."); break;
    case kStatusModelTooSmall: ReportInvalidParameter(owner, u"Model size smaller than minimum supported."); break;
    // Covers every other status, including one that names no error, because the caller gets here
    // on finding the context still unpreprocessed.
    default: ReportOperationError(owner, u"Unable to preprocess model. Not enough edge(s) found."); break;
  }
}

// Handles three requests: the reset, the full preprocess, and any other flag, which prepares the
// model edge sets only. The host is notified only when the preprocessed state differs at the end,
// so resetting a context that was not preprocessed passes without an event.
void PreprocessContext(ZorRecord owner, ZorId id, CGeoContext* context, ZorInt64 controlFlag) {
  if (controlFlag == Z_DEFAULT || controlFlag == kAllModels) controlFlag = kPreprocessFull;
  const bool was = context->IsPreprocessed();
  // The reset has to be tested before the early return for a preprocessed context, which would
  // otherwise swallow it.
  if (controlFlag == kPreprocessReset) {
    context->ResetPreprocessing();
  } else if (was) {
    // Repeating the request on a preprocessed context is no error: it returns without a report, a
    // claim or an event.
    return;
  } else if (context->GetModelCount() <= 0) {
    ReportOperationError(owner, u"Cannot preprocess an empty context.");
    return;
  } else if (controlFlag == kPreprocessFull) {
    {
      const CBusyClaim busy = context->ClaimPreprocess();
      if (!busy.Held()) return ReportContextBusy(owner, context);
      context->RunPreprocess();
    }
    if (!context->IsPreprocessed()) {
      ReportFailedPreprocess(owner, context->GetStatus());
      return;
    }
  } else {
    {
      const CBusyClaim busy = context->ClaimPreprocess();
      if (!busy.Held()) return ReportContextBusy(owner, context);
      context->PrepareModelEdgeSets();
    }
    // On this path only a lack of memory is reported. Control then still reaches the comparison of
    // states below.
    if (context->GetStatus() == kContextStatusOutOfMemory) ReportNoMemory(owner);
  }
  if (was != context->IsPreprocessed()) NotifyChanged(id, kContextIndex);
}

// Empties the result, runs the find into it and ties it to the context. The claim covers all three
// steps and ends before the result's notification goes out.
void FindInContext(ZorRecord owner, ZorId id, CGeoContext* context, ZorId target, ZorId resultId) {
  const CObjectRef result = LookUpObject(resultId);
  // Thrown before the claim is taken and before anything is reset, so a wrong result identifier
  // leaves the context and its earlier results as they were.
  if (result.kind != CObjectKind::kGeoResult) xGeneric::CInvalidResultType::Prototype().ThrowSelf();
  // A target the host gives no type for (none, freed, never made) counts as an image buffer that
  // is not there: the find reads nothing and the result stays empty.
  const ZorInt64 hostType = target != 0 ? zor::InquireObjectType(target) : 0;
  const ZorInt64 targetType = hostType != 0 ? hostType : kTargetKindImage;
  const ZorInt64 cause = CauseOf(target);
  {
    // One find per context at a time, on both paths: the context's search state is shared.
    const CBusyClaim busy = context->ClaimFind();
    if (!busy.Held()) return ReportContextBusy(owner, context);
    // Resetting only once the claim is held matters: a find refused as busy leaves the result's
    // earlier occurrences in place.
    result.Result()->Reset();
    // The result carries the target's calibration, so that both paths convert units alike.
    if (target != 0 && zor::CalibrationsInUse()) zor::AttachCalibration(resultId, target);
    // Without a host type the search is skipped, but the result has been emptied and its
    // notification still follows.
    if (hostType != 0) context->Find(target, result.Result(), targetType);
    if (context->GetStatus() == kContextStatusOutOfMemory) {
      ReportNoMemory(owner);
      // Out of memory leaves the result reset, with neither the context's identifier set nor an
      // event sent.
      return;
    }
    result.Result()->SetContext(id);
  }
  zor::NotifyChange(resultId, cause, kEventResult, kKindResult, -1, -1, -1);
}

}  // namespace

void DefineWorker(ZorRecord owner, bool checking, ZorId context, ZorInt64 definitionType, double param1,
                  double param2, double param3, double param4, double param5) {
  // The frame wants a value from its callable; the 0 returned here is not used.
  RunWorkerFrame<int>(owner, 0, [&] {
    const ZorInt64 type = definitionType == kDefineImageUnlimited ? kDefineImage : definitionType;
    const CObjectRef ref = LookUpObject(context);
    if (ref.kind == CObjectKind::kShapeObject) {
      // The shape context receives definitionType, not the folded type, so it can still tell
      // 0x40000004 from 4.
      if (!DefineShapeContext(checking, context, definitionType, param1, param2, param3, param4, param5)) {
        ReportInvalidObjectType(owner);
      }
    } else if (ref.kind == CObjectKind::kGeoContext) {
      DefineInContext(owner, context, ref.Context(), type, param1, param2, param3, param4, param5);
    } else {
      ReportInvalidObjectType(owner);
    }
    return 0;
  });
}

// Sets a mask through the same value exchange that controls use. Unlike the other workers here it
// has no branch for simple-shape contexts, which are refused as an invalid object type.
void MaskWorker(ZorRecord owner, bool, ZorId context, ZorInt64 index, ZorId maskBuffer, ZorInt64 maskType,
                ZorInt64) {
  RunWorkerFrame<int>(owner, 0, [&] {
    auto* object = static_cast<CGeoContext*>(zor::ObjectPointer(owner, context));
    if (object == nullptr || LookUpObject(context).kind != CObjectKind::kGeoContext) {
      ReportInvalidObjectType(owner);
      return 0;
    }
    const ZorInt64 model = index == Z_DEFAULT ? 0 : index;
    // The exchange takes its value as a double, so the buffer's identifier is converted;
    // identifiers up to 2^53 survive exactly.
    double value = static_cast<double>(maskBuffer);
    ExchangeContextValue(object, maskType, model, &value, CObjectRoot::kModeControl);
    // Two events go out: the first names the mask's model and type with the buffer's cause, the
    // second marks the whole context as changed.
    zor::NotifyChange(context, CauseOf(maskBuffer), kEventMask, kKindMask, model, maskType, -1);
    NotifyChanged(context, kContextIndex);
    return 0;
  });
}

void PreprocessWorker(ZorRecord owner, bool checking, ZorId context, ZorInt64 controlFlag) {
  RunWorkerFrame<int>(owner, 0, [&] {
    const CObjectRef ref = LookUpObject(context);
    if (ref.kind == CObjectKind::kShapeObject) {
      if (!PreprocessShapeContext(checking, context, controlFlag)) ReportInvalidObjectType(owner);
    } else if (ref.kind == CObjectKind::kGeoContext) {
      // The flag is passed on unchanged; PreprocessContext itself maps Z_DEFAULT and kAllModels to
      // the full preprocess.
      PreprocessContext(owner, context, ref.Context(), controlFlag);
    } else {
      ReportInvalidObjectType(owner);
    }
    return 0;
  });
}

void FindWorker(ZorRecord owner, bool checking, ZorId context, ZorId target, ZorId result) {
  RunWorkerFrame<int>(owner, 0, [&] {
    const CObjectRef ref = LookUpObject(context);
    if (ref.kind == CObjectKind::kShapeObject) {
      if (!FindWithShapeContext(checking, context, target, result)) ReportInvalidObjectType(owner);
    } else if (ref.kind == CObjectKind::kGeoContext) {
      // Only the context's kind is settled here. The result's kind is checked inside
      // FindInContext, and by throwing rather than reporting.
      FindInContext(owner, context, ref.Context(), target, result);
    } else {
      ReportInvalidObjectType(owner);
    }
    return 0;
  });
}
