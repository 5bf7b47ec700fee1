// The unpacking twins: the host replays a recorded call by handing its record to the twin, which
// reads the arguments back, runs its checks when the host's parameter checking is on, and calls
// the worker with the record as error owner.
#include "api/alloc_reports.h"
#include "api/call_entry.h"
#include "api/control_workers.h"
#include "engine/geo_context.h"
#include "api/draw_worker.h"
#include "engine/geo_result.h"
#include "api/result_reading.h"
#include "api/twin_checks.h"
#include "engine/value_exchange.h"
#include "api/worker_frame.h"
#include "api/workers.h"
#include "simpleshape/shape_object_factory.h"
#include "zor/calibration.h"
#include "zor/calls.h"
#include "zor/errors.h"
#include "zor/objects.h"
#include "zor/settings.h"
#include "zorkel/zorkel.h"

namespace {

// Reads the arguments of a record in order; a record that lacks one is reported once and the
// twin then does nothing.
class CArgumentReader {
 public:
  explicit CArgumentReader(ZorRecord record) : m_record(record) {}
  ZorId Identifier(int position) { return Read<ZorId>(position, &zor::ReadIdentifier); }
  ZorInt64 Int64(int position) { return Read<ZorInt64>(position, &zor::ReadInt64); }
  ZorInt64 Index(int position) { return Read<ZorInt64>(position, &zor::ReadIndex); }
  double Double(int position) { return Read<double>(position, &zor::ReadDouble); }
  void* Pointer(int position) { return Read<void*>(position, &zor::ReadPointer); }
  void* ResultArray(int position) { return Read<void*>(position, &zor::ReadResultArray); }
  void* ReturnPointer(int position) { return Read<void*>(position, &zor::ReadReturnPointer); }
  void* Memory(int position) { return Read<void*>(position, &zor::ReadMemory); }
  const char16_t* Text(int position) { return Read<const char16_t*>(position, &zor::ReadText); }
  // A file name or a memory block, as it was recorded.
  const void* NameOrBlock(int position) {
    // A failed text read does not mark the record as incomplete, because the argument may be a
    // memory block. Only when the second read fails as well does it count as missing.
    const char16_t* text = nullptr;
    if (zor::ReadText(m_record, position, &text)) return text;
    return Memory(position);
  }
  // True when every argument was there; otherwise the failure has been reported.
  bool Complete() {
    // The report is made on every call that finds something missing, so a twin asks once, after
    // its last read through this reader.
    if (m_missing) ReportCaughtException(&xGeneric::CUnexpectedError::Prototype(), m_record);
    return !m_missing;
  }
  bool Checking() const { return zor::ParameterCheckingOn(m_record) != 0; }
  ZorInt64 Count() const { return zor::ArgumentCount(m_record); }

 private:
  template <class T, class F>
  T Read(int position, F read) {
    // A missing argument reads as zero or null and is only noted. The twin can therefore read
    // everything in a row, but must ask Complete before it acts on a value.
    T value{};
    if (!read(m_record, position, &value)) m_missing = true;
    return value;
  }
  ZorRecord m_record;
  bool m_missing = false;
};

// The slot is a second place for the value a twin returns, and it may be null.
void StoreSlot(void* slot, ZorId value) {
  if (slot != nullptr) *static_cast<ZorId*>(slot) = value;
}

// The application inquiry of the platform and the system type a platform of that kind needs.
constexpr ZorInt64 kApplicationPlatform = 15006;
constexpr ZorInt64 kPlatformNeedingHostSystem = 4;
constexpr ZorInt64 kHostSystemType = 1000;

// AllocWorker makes results as well as contexts. With this type, its control flag carries the type
// of the result.
constexpr ZorInt64 kAllocateResult = kShapeResultObject;

// Whether the allocation runs on an unsupported system; checked whatever the parameter checking.
bool IsUnsupportedSystem(ZorId system) {
  // The system is asked for its type only on the platform concerned, since the && stops at the
  // first false.
  return zor::InquireApplication(kApplicationPlatform) == kPlatformNeedingHostSystem &&
         zor::InquireSystem(system, zor::kSystemType) != kHostSystemType;
}

// The message of the first failed check of ZkelAlloc's arguments, or null.
const char16_t* AllocCheck(ZorInt64 allocationType, ZorInt64 controlFlag) {
  // For a result the control flag selects the kind of shape, so here a shape kind is valid as a
  // flag.
  if (allocationType == kAllocateResult) {
    return IsShapeKind(controlFlag) || controlFlag == Z_DEFAULT ? nullptr : u"Invalid control flag.";
  }
  // The control flag of a shape context is not judged here.
  if (IsShapeKind(allocationType)) return nullptr;
  if (allocationType == Z_GEOMETRIC || allocationType == Z_GEOMETRIC_CONTROLLED) {
    return controlFlag == Z_DEFAULT ? nullptr : u"Invalid control flag.";
  }
  return u"Invalid object type.";
}

// The message of the failed check of ZkelAllocResult's result type, or null.
const char16_t* AllocResultCheck(ZorInt64 resultType) {
  // Wider than AllocCheck is for a result: the geometric types and 330 also pass here, while there
  // only a shape kind or Z_DEFAULT does.
  const bool valid = resultType == Z_DEFAULT || resultType == 330 || resultType == Z_GEOMETRIC ||
                     resultType == Z_GEOMETRIC_CONTROLLED || IsShapeKind(resultType);
  return valid ? nullptr : u"Invalid control flag.";
}

// Reports a failed allocation check and leaves identifier 0 in both outputs.
ZorId RefuseAllocation(ZorRecord record, const char16_t* message, ZorId* idPtr, void* slot) {
  ReportInvalidAllocation(record, message);
  if (idPtr != nullptr) *idPtr = 0;
  StoreSlot(slot, 0);
  // Returning 0 lets a twin refuse and leave in one statement.
  return 0;
}

// Circle and ellipse contexts are left out, so ZkelFindUnpack sends them down its shorter path.
bool IsGeometricContext(ZorId context) {
  const ZorInt64 type = zor::InquireObjectType(context);
  return type == kTypeGeoContext || type == kTypeGeoControlledContext;
}

// ---- The checks of the control and inquire twins -------------------------------------------------

// The message of an exchange status the control twin refuses, or null.
const char16_t* ControlStatusMessage(int status, const CObjectRef& object, ZorInt64 index, ZorInt64 type) {
  switch (status) {
    case CObjectRoot::kNotSupported:
      if (object.kind == CObjectKind::kGeoResult) return u"Invalid control type for a result.";
      // The index is compared as the caller gave it. A Z_DEFAULT that CheckControl maps to all
      // models therefore gets the wording for a model.
      return index == kContextIndex ? u"Invalid control type for a context." : u"Invalid control type for a model.";
    case CObjectRoot::kInvalidValue:
      return type == kControlKernelWidth ? u"Kernel width error." : u"Invalid control value.";
    case CObjectRoot::kReadOnly: return u"Read only value.";
    // Any other status gives null, which counts as a pass.
    default: return nullptr;
  }
}

// Whether the index names something of the context a control can reach: the context, every model
// (with a first model), or one model.
bool IsControlIndexValid(CGeoContext* context, ZorInt64 index) {
  if (index == kContextIndex) return true;
  if (index != kAllModels && context->GetModelChecked(index) == nullptr) return false;
  // Reached for an existing single model or for all models. An empty context has no model 0, so a
  // control of all its models is refused.
  return context->GetModelCount() > 0 && context->GetModelChecked(0) != nullptr;
}

// The control twin's checks in order; false once one has been reported. The value is judged as
// given and left as it is.
bool CheckControl(ZorRecord record, const CObjectRef& object, ZorInt64 index, ZorInt64 type, double* value,
                  bool interactive) {
  const bool result = object.kind == CObjectKind::kGeoResult;
  // Z_DEFAULT means the whole result for a result and all models for a context. CheckInquire maps
  // it differently, to model 0 of a context.
  const ZorInt64 mapped = index == Z_DEFAULT ? (result ? kIndexWholeResult : kAllModels) : index;
  int status = CObjectRoot::kDone;
  // The status is taken early because both the interactive branch and the normal path need it. A
  // copy is passed since the exchange works through a pointer.
  if (result) {
    double copy = *value;
    status = object.Result()->ControlInquire(type, mapped, &copy, CObjectRoot::kModeCheck);
  }
  if (object.kind == CObjectKind::kGeoContext) {
    // kControlStop is the one control let through while a find is running; during a preprocess
    // none is.
    if (object.Context()->IsFindBusy() && type != kControlStop) {
      ReportOperationError(record, u"A ZkelFind() is currently in progress.");
      return false;
    }
    if (object.Context()->IsPreprocessBusy()) {
      ReportOperationError(record, u"A ZkelPreprocess() is currently in progress.");
      return false;
    }
  }
  // Turns a status into the check's answer, reporting it when it is one of the refused ones.
  const auto judged = [&](int judgedStatus) {
    if (const char16_t* message = ControlStatusMessage(judgedStatus, object, index, type)) {
      ReportInvalidParameter(record, message);
      return false;
    }
    return true;
  };
  if (interactive) {
    if (*value != static_cast<double>(Z_DEFAULT) && *value != 0.0) {
      ReportInvalidParameter(record, u"Control Value must be Z_DEFAULT or Z_NULL with Interactive Dialogs");
      return false;
    }
    // The call is made for its report alone, as the answer is false either way. A control type the
    // result does not support is not reported on this path.
    if (result && (status == CObjectRoot::kInvalidValue || status == CObjectRoot::kReadOnly)) judged(status);
    return false;  // the editor takes over; the worker does not run
  }
  if (result) return judged(status);
  // What is neither a result nor a geometric context goes to the worker without further checks.
  if (object.kind != CObjectKind::kGeoContext) return true;
  CGeoContext* context = object.Context();
  // From here on the mapped index counts, so Z_DEFAULT is tested as all models and needs at least
  // one of them.
  if (!IsControlIndexValid(context, mapped)) {
    ReportInvalidParameter(record, u"Invalid index value.");
    return false;
  }
  // This control is settled here without asking the exchange: 8192 and 32768 pass, and everything
  // else is refused.
  if (type == kControlContextKind) {
    if (*value != 8192.0 && *value != 32768.0) {
      ReportInvalidParameter(record, u"Invalid control value.");
      return false;
    }
    return true;
  }
  // The check judges a copy: it converts the value into its stored form, and the worker converts
  // the caller's value itself.
  double copy = *value;
  return judged(ExchangeContextValue(context, type, mapped, &copy, CObjectRoot::kModeCheck));
}

// The inquiry twin's checks in order; false once one has been reported.
bool CheckInquire(ZorRecord record, const CObjectRef& object, ZorInt64 index, ZorInt64 type, bool interactive) {
  const bool supported = (type & kTypeFlagSupported) != 0;
  const bool result = object.kind == CObjectKind::kGeoResult;
  const ZorInt64 mapped = index == Z_DEFAULT ? (result ? kIndexWholeResult : 0) : index;
  // The type carries an element code and flags beside the inquiry itself. They are judged before
  // BareType strips them, and the supported flag cannot be combined with the default flag.
  if (!IsAcceptedElementCode(ElementCode(type)) || (supported && (type & kTypeFlagDefault) != 0)) {
    ReportInvalidParameter(record, u"Invalid operation.");
    return false;
  }
  ZorInt64 bare = BareType(type);
  // kControlCalibration is looked up under the code kControlCalibrationId.
  if (bare == kControlCalibration) bare = kControlCalibrationId;
  if (result) {
    // Only the status matters in a support query; the variable is there because the call needs
    // somewhere to point.
    double scratch = 0.0;
    if (object.Result()->ControlInquire(bare, mapped, &scratch, CObjectRoot::kModeSupportedQuery) ==
        CObjectRoot::kNotSupported) {
      ReportInvalidParameter(record, u"Invalid object type.");
      return false;
    }
    return true;
  }
  if (object.kind != CObjectKind::kGeoContext) {
    ReportInvalidParameter(record, u"Invalid object type.");
    return false;
  }
  CGeoContext* context = object.Context();
  const bool warningList = bare == kInquireWarningCount || bare == kInquireWarningCodes;
  // These calls need no existing model. For a warning text the index is the number of a warning,
  // which is tested further down.
  const bool indexFree = interactive || IsWarningTextInquiry(bare) || bare == kInquireModelWithLabel ||
                         mapped == kContextIndex;
  if (!indexFree && context->GetModelChecked(mapped) == nullptr) {
    // The value for all models names no single model, so it is let through by hand: for a support
    // query of whatever type, and for the two warning lists.
    if (mapped == kAllModels && supported) return true;
    if (mapped != kAllModels || !warningList) {
      ReportInvalidParameter(record, u"Invalid index value.");
      return false;
    }
  }
  // Whether the inquiry exists is the very question of such a call, so for a context an unknown
  // type is not an error here.
  if (supported) return true;
  if (IsWarningTextInquiry(bare)) {
    // Warnings are numbered from 1 to 13, so 0 and 14 are refused.
    if (mapped < 1 || mapped > 13) {
      ReportInvalidParameter(record, u"Invalid warning.");
      return false;
    }
    return true;
  }
  // The edgel inquiries and the two warning lists skip the support query below, so its answer
  // cannot refuse them.
  const bool answeredByWorker = IsEdgelInquiry(bare) || warningList;
  if (!interactive && !answeredByWorker) {
    double scratch = 0.0;
    if (ExchangeContextValue(context, bare, mapped, &scratch, CObjectRoot::kModeSupportedQuery) ==
        CObjectRoot::kNotSupported) {
      ReportInvalidParameter(record, mapped == kContextIndex ? u"Invalid inquire type for a context."
                                                             : u"Invalid inquire type for a model.");
      return false;
    }
  }
  // Refused in any case, whatever the exchange said about it: this type can be set but not
  // inquired.
  if (bare == kControlStop) {
    ReportInvalidParameter(record, u"Invalid inquire type for a context.");
    return false;
  }
  if (IsEdgelInquiry(bare)) {
    if (mapped == kContextIndex) {
      ReportInvalidParameter(record, u"Invalid inquire type for a context.");
      return false;
    }
    // Edgels are available only when the model's size is valid. Starting from 0 refuses the call
    // as well when the inquiry writes nothing.
    double sizeValid = 0.0;
    ExchangeContextValue(context, kInquireSizeValid, mapped, &sizeValid, CObjectRoot::kModeInquire);
    if (sizeValid == 0.0) {
      ReportOperationError(record,
                           u"Synthetic model size (combined with pixel scale and scale) exceeds the maximum supported.");
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" {

// A refusal can come in two stages: the system is tested in every case, the arguments only when
// checking is on. The worker is handed idPtr, while the slot is filled here with the returned
// identifier.
ZorInt64 ZkelAllocUnpack(ZorInt64 CallRecord) {
  CArgumentReader in(CallRecord);
  const ZorId system = in.Identifier(1);
  const ZorInt64 contextType = in.Int64(2);
  const ZorInt64 controlFlag = in.Int64(3);
  auto* idPtr = static_cast<ZorId*>(in.Pointer(4));
  void* slot = in.Pointer(5);
  if (!in.Complete()) return 0;
  const bool checking = in.Checking();
  if (IsUnsupportedSystem(system)) {
    return RefuseAllocation(CallRecord, u"Operation is not supported on the requested system.", idPtr, slot);
  }
  if (checking) {
    if (const char16_t* message = AllocCheck(contextType, controlFlag)) {
      return RefuseAllocation(CallRecord, message, idPtr, slot);
    }
  }
  const ZorId id = AllocWorker(CallRecord, checking, system, contextType, controlFlag, idPtr);
  StoreSlot(slot, id);
  return id;
}

// Follows the path of ZkelAllocUnpack, but the object type is fixed and the result type goes to
// AllocWorker in the place of the control flag.
ZorInt64 ZkelAllocResultUnpack(ZorInt64 CallRecord) {
  CArgumentReader in(CallRecord);
  const ZorId system = in.Identifier(1);
  const ZorInt64 resultType = in.Int64(2);
  auto* idPtr = static_cast<ZorId*>(in.Pointer(3));
  void* slot = in.Pointer(4);
  if (!in.Complete()) return 0;
  const bool checking = in.Checking();
  if (IsUnsupportedSystem(system)) {
    return RefuseAllocation(CallRecord, u"Operation is not supported on the requested system.", idPtr, slot);
  }
  if (checking) {
    if (const char16_t* message = AllocResultCheck(resultType)) {
      return RefuseAllocation(CallRecord, message, idPtr, slot);
    }
  }
  const ZorId id = AllocWorker(CallRecord, checking, system, kAllocateResult, resultType, idPtr);
  StoreSlot(slot, id);
  return id;
}

ZorInt64 ZkelDefineUnpack(ZorInt64 CallRecord) {
  CArgumentReader in(CallRecord);
  const ZorId context = in.Identifier(1);
  const ZorInt64 definitionType = in.Int64(2);
  double param1 = 0.0;
  // For these types the first parameter is recorded as an identifier and has to be read as one. It
  // is then converted to double so that all five parameters share one form.
  if (definitionType == 4 || definitionType == 0x40000004 || definitionType == 0x40000 ||
      definitionType == kTypeGeoResult || definitionType == zor::kTypeEdgeResult)
    param1 = static_cast<double>(in.Identifier(3));
  else
    param1 = in.Double(3);
  const double param2 = in.Double(4), param3 = in.Double(5), param4 = in.Double(6), param5 = in.Double(7);
  if (!in.Complete()) return 0;
  const bool checking = in.Checking();
  const CObjectRef ref = LookUpObject(context);
  // CheckDefine accepts geometric contexts only, so shape objects must be kept away from it. An
  // identifier with no known object does go in and is refused there.
  if (checking && ref.kind != CObjectKind::kShapeObject) {
    // The frame lasts for the checks only and is gone before the worker runs.
    CRoundingControlFrame rounding;
    const double params[5] = {param1, param2, param3, param4, param5};
    // 0x40000004 is the image type without the size limit. It is checked as type 4 with the limit
    // off, while the worker still receives the original code.
    const bool sizeLimited = definitionType != 0x40000004;
    if (!CheckDefine(CallRecord, ref, sizeLimited ? definitionType : 4, sizeLimited, params)) return 0;
  }
  DefineWorker(CallRecord, checking, context, definitionType, param1, param2, param3, param4, param5);
  return 0;
}

ZorInt64 ZkelControlUnpack(ZorInt64 CallRecord) {
  CArgumentReader in(CallRecord);
  const ZorId object = in.Identifier(1);
  const ZorInt64 index = in.Index(2);
  const ZorInt64 controlType = in.Int64(3);
  double value = 0.0;
  // These two control types take an identifier as their value, so the argument is read with the
  // identifier reader.
  if (controlType == 0x40000 || controlType == 1723)
    value = static_cast<double>(in.Identifier(4));
  else
    value = in.Double(4);
  // Keeps the value of position 4, because type 125 replaces `value` just below. The worker
  // receives both.
  const double givenValue = value;
  bool interactive = false;
  // The fifth argument is optional and has two uses: for type 0 a 1 marks an interactive call, for
  // type 125 it is an identifier. Testing the count first keeps a shorter record from being
  // reported as incomplete.
  if (in.Count() >= 5) {
    if (controlType == 0) interactive = in.Index(5) == 1;
    if (controlType == 125) value = static_cast<double>(in.Identifier(5));
  }
  if (!in.Complete()) return 0;
  const CObjectRef ref = LookUpObject(object);
  const bool checking = in.Checking();
  // An interactive call on this path ends without doing anything.
  if (ref.kind == CObjectKind::kShapeObject || !checking) {
    // Simple-shape objects judge their own controls.
    if (!interactive) ControlWorker(CallRecord, checking, object, index, controlType, value, givenValue, false);
    return 0;
  }
  CRoundingControlFrame rounding;
  // For an interactive call CheckControl answers false in every case, so the worker below is
  // reached by ordinary calls only.
  if (!CheckControl(CallRecord, ref, index, controlType, &value, interactive)) return 0;
  ControlWorker(CallRecord, checking, object, index, controlType, value, givenValue, false);
  return 0;
}

ZorInt64 ZkelPreprocessUnpack(ZorInt64 CallRecord) {
  CArgumentReader in(CallRecord);
  const ZorId context = in.Identifier(1);
  const ZorInt64 controlFlag = in.Int64(2);
  if (!in.Complete()) return 0;
  // Lives until the twin returns, so it covers the checks and the worker alike.
  CMultiProcessingOff singleThreaded;
  const bool checking = in.Checking();
  const CObjectRef ref = LookUpObject(context);
  // A working copy, since CheckPreprocess may turn 0x40000000 into 0. With checking off, the
  // worker gets the flag as it was recorded.
  ZorInt64 flag = controlFlag;
  if (checking && ref.kind == CObjectKind::kGeoContext) {
    CRoundingControlFrame rounding;
    if (!CheckPreprocess(CallRecord, ref, &flag)) return 0;
  }
  PreprocessWorker(CallRecord, checking, context, flag);
  return 0;
}

ZorInt64 ZkelDrawUnpack(ZorInt64 CallRecord) {
  CArgumentReader in(CallRecord);
  const ZorId graphicContext = in.Identifier(1);
  const ZorId object = in.Identifier(2);
  const ZorId destination = in.Identifier(3);
  const ZorInt64 operation = in.Int64(4);
  ZorInt64 index = in.Index(5);
  ZorInt64 controlFlag = in.Int64(6);
  if (!in.Complete()) return 0;
  CMultiProcessingOff singleThreaded;
  const bool checking = in.Checking();
  const CObjectRef ref = LookUpObject(object);
  // Stays -1 for an object that is neither a geometric context nor a geometric result, for which
  // no count is taken.
  ZorInt64 count = -1;
  if (ref.kind == CObjectKind::kGeoContext || ref.kind == CObjectKind::kGeoResult) {
    CRoundingControlFrame rounding;
    count = DrawCount(ref);
    if (!checking) {
      // CheckDraw does not run here, so its two adjustments are made by hand. The bit is cleared,
      // turning 0x40000001 into 1, and a default index becomes the whole result or, for a context,
      // model 0.
      controlFlag &= ~ZorInt64{0x40000000};
      if (index == Z_DEFAULT) index = ref.kind == CObjectKind::kGeoResult ? 0x40000000 : 0;
    } else if (!CheckDraw(CallRecord, ref, destination, operation, &index, &controlFlag, count)) {
      return 0;
    }
  }
  DrawWorker(CallRecord, checking, graphicContext, object, destination, operation, index, controlFlag, count);
  return 0;
}

ZorInt64 ZkelFindUnpack(ZorInt64 CallRecord) {
  CArgumentReader in(CallRecord);
  const ZorId context = in.Identifier(1);
  const ZorId target = in.Identifier(2);
  const ZorId result = in.Identifier(3);
  if (!in.Complete()) return 0;
  const bool checking = in.Checking();
  ZorId searched = target;
  // Everything else, unknown identifiers included, goes to the worker without a claim and without
  // the checks of this branch.
  if (IsGeometricContext(context)) {
    CMultiProcessingOff singleThreaded;
    const CObjectRef ref = LookUpObject(context);
    // The checks read and set the context's search state: they and the worker run under one
    // claim of the find, which the worker's own claim joins.
    const CBusyClaim busy = ref.kind == CObjectKind::kGeoContext ? ref.Context()->ClaimFind() : CBusyClaim::None();
    // The kind is tested again because the object found need not match the type the host gave. If
    // it does not, the claim is an empty one and is not looked at.
    if (ref.kind == CObjectKind::kGeoContext) {
      // Without the claim the context's search state must not be read, so the twin leaves before
      // any check.
      if (!busy.Held()) {
        ReportContextBusy(CallRecord, ref.Context());
        return 0;
      }
      CRoundingControlFrame rounding;
      if (checking && !CheckFind(CallRecord, ref, target)) return 0;
      // Whatever the checking, a find needs the search data.
      if (!ref.Context()->IsPreprocessed()) {
        ReportOperationError(CallRecord, u"Context is not preprocessed.");
        return 0;
      }
    }
    // Done after the checks, so a refused find leaves the calibration of the result alone, and
    // before the worker starts to fill the result.
    if (zor::CalibrationsInUse()) zor::AttachCalibration(result, searched);
    FindWorker(CallRecord, checking, context, searched, result);
  } else {
    if (zor::CalibrationsInUse()) zor::AttachCalibration(result, searched);
    FindWorker(CallRecord, checking, context, target, result);
  }
  return 0;
}

ZorInt64 ZkelGetResultUnpack(ZorInt64 CallRecord) {
  CArgumentReader in(CallRecord);
  const ZorId result = in.Identifier(1);
  const ZorInt64 index = in.Index(2);
  const ZorInt64 resultType = in.Int64(3);
  void* array = in.ResultArray(4);
  if (!in.Complete()) return 0;
  ZorInt64 fifth = 0;
  // Read directly from the host and not through the reader, so a missing or unreadable fifth
  // argument means an ordinary call and not an incomplete record.
  const bool interactive = in.Count() == 5 && zor::ReadWord(CallRecord, 5, &fifth) && fifth == 1;

  // The host learns how many elements the call writes, and may hand another array.
  if (zor::WantsElementCount(CallRecord) != 0 || array != nullptr) {
    // The count is set before the array argument is read a second time, and the pointer of the
    // first read is dropped, because the host may answer the count with a different array.
    zor::SetElementCount(CallRecord, CountResultValues(result, resultType, index, true));
    array = nullptr;
    zor::ReadResultArray(CallRecord, 4, &array);
    // With no array after the count there is nothing to write to, and the call ends without a
    // report. The null test below therefore concerns only calls that skipped this block.
    if (array == nullptr) return 0;
  }
  const bool checking = in.Checking();
  if (checking) {
    // An interactive call must come without an array and an ordinary one must bring one.
    if (interactive && array != nullptr) {
      ReportInvalidParameter(CallRecord, u"Result pointer must be Z_NULL with interactive dialogs.");
      return 0;
    }
    if (!interactive && array == nullptr) {
      ReportInvalidParameter(CallRecord, u"Queued results are deprecated. Result pointer cannot be Z_NULL.");
      return 0;
    }
    const ZorInt64 objectType = zor::InquireObjectType(result);
    const bool shape = objectType == kTypeShapeResult || objectType == kTypeCircleContext ||
                       objectType == kTypeEllipseContext;
    // Mind the direction: a true answer from CheckResultIndex ends the call, while the other
    // checks used by these twins answer true to go on. The three shape types do not go through it.
    if (!shape && CheckResultIndex(CallRecord, result, resultType, index, true)) return 0;
  }
  if (!interactive) GetResultWorker(CallRecord, checking, result, index, resultType, 1302, array);
  return 0;
}

ZorInt64 ZkelFreeUnpack(ZorInt64 CallRecord) {
  CArgumentReader in(CallRecord);
  const ZorId object = in.Identifier(1);
  if (!in.Complete()) return 0;
  // Checking is passed as false whatever the host's setting is.
  FreeWorker(CallRecord, false, object);
  return 0;
}

ZorInt64 ZkelInquireUnpack(ZorInt64 CallRecord) {
  CArgumentReader in(CallRecord);
  const ZorId object = in.Identifier(1);
  const ZorInt64 index = in.Index(2);
  const ZorInt64 inquireType = in.Int64(3);
  void* userVar = in.ResultArray(4);
  void* slot = in.ReturnPointer(5);
  // The count is tested before the read, so a record of five arguments is complete and simply not
  // interactive.
  const bool interactive = in.Count() >= 6 && in.Index(6) == 1;
  if (!in.Complete()) return 0;
  const CObjectRef ref = LookUpObject(object);
  const bool checking = in.Checking();
  // Shape objects go to the worker unchecked, because CheckInquire would refuse them as an invalid
  // object type.
  if (checking && ref.kind != CObjectKind::kShapeObject) {
    CRoundingControlFrame rounding;
    // A refused inquiry writes neither the slot nor the caller's variable.
    if (!CheckInquire(CallRecord, ref, index, inquireType, interactive)) return 0;
  }
  // The editor takes over an interactive inquiry; the worker does not run.
  if (interactive) return 0;
  // The worker gets the caller's variable; its integer answer goes to the slot and is also
  // returned.
  const ZorInt64 value = InquireWorker(CallRecord, checking, object, index, inquireType, userVar, false);
  StoreSlot(slot, value);
  return value;
}

ZorInt64 ZkelSaveUnpack(ZorInt64 CallRecord) {
  CArgumentReader in(CallRecord);
  const void* nameOrBlock = in.NameOrBlock(1);
  const ZorId context = in.Identifier(2);
  const ZorInt64 controlFlag = in.Int64(3);
  if (!in.Complete()) return 0;
  // The object is looked up only to let shape objects pass. Otherwise just the name or block and
  // the flag are judged here, not the context itself.
  if (in.Checking() && LookUpObject(context).kind != CObjectKind::kShapeObject &&
      !CheckPersistenceArguments(CallRecord, nameOrBlock, controlFlag)) {
    return 0;
  }
  SaveWorker(CallRecord, in.Checking(), nameOrBlock, context, controlFlag);
  return 0;
}

ZorInt64 ZkelRestoreUnpack(ZorInt64 CallRecord) {
  CArgumentReader in(CallRecord);
  const void* nameOrBlock = in.NameOrBlock(1);
  const ZorId system = in.Identifier(2);
  const ZorInt64 controlFlag = in.Int64(3);
  auto* idPtr = static_cast<ZorId*>(in.Pointer(4));
  void* slot = in.Pointer(5);
  if (!in.Complete()) return 0;
  // Tested ahead of the arguments and even with checking off, as in the two allocation twins,
  // since a restore also makes an object on the system.
  if (IsUnsupportedSystem(system)) {
    return RefuseAllocation(CallRecord, u"Operation is not supported on the requested system.", idPtr, slot);
  }
  // No object exists yet, so there is no kind to look up as there is in ZkelSaveUnpack.
  if (in.Checking() && !CheckPersistenceArguments(CallRecord, nameOrBlock, controlFlag)) return 0;
  const ZorId id = RestoreWorker(CallRecord, in.Checking(), nameOrBlock, system, controlFlag, idPtr);
  StoreSlot(slot, id);
  return id;
}

ZorInt64 ZkelMaskUnpack(ZorInt64 CallRecord) {
  CArgumentReader in(CallRecord);
  const ZorId context = in.Identifier(1);
  const ZorInt64 index = in.Index(2);
  const ZorId maskBuffer = in.Identifier(3);
  const ZorInt64 maskType = in.Int64(4);
  const ZorInt64 controlFlag = in.Int64(5);
  const bool interactive = in.Count() >= 6 && in.Index(6) == 1;
  if (!in.Complete()) return 0;
  CMultiProcessingOff singleThreaded;
  // Z_DEFAULT means model 0 here, not all models as it does for a control. Mapping it first lets
  // the check and the worker see the same index.
  const ZorInt64 model = index == Z_DEFAULT ? 0 : index;
  if (in.Checking()) {
    CRoundingControlFrame rounding;
    // The object is passed in whatever its kind is, so with checking on a shape object is refused
    // as an invalid object type.
    if (!CheckMask(CallRecord, LookUpObject(context), model, maskBuffer, maskType, controlFlag, interactive)) return 0;
  }
  // An interactive mask is drawn in the masking window, which the exported function opens.
  if (!interactive) MaskWorker(CallRecord, in.Checking(), context, model, maskBuffer, maskType, controlFlag);
  return 0;
}

ZorInt64 ZkelDefineFromFileUnpack(ZorInt64 CallRecord) {
  CArgumentReader in(CallRecord);
  const ZorId context = in.Identifier(1);
  const ZorInt64 definitionType = in.Int64(2);
  const void* nameOrBlock = in.NameOrBlock(3);
  const ZorInt64 controlFlag = in.Int64(4);
  if (!in.Complete()) return 0;
  // With checking on, the source is parsed here for its status alone. The worker is then handed
  // the source again, not anything taken from this parse.
  if (in.Checking() && !CheckDefineFromFile(CallRecord, LookUpObject(context), definitionType, nameOrBlock,
                                            controlFlag)) {
    return 0;
  }
  DefineFromFileWorker(CallRecord, in.Checking(), context, definitionType, nameOrBlock, controlFlag);
  return 0;
}

ZorInt64 ZkelStreamUnpack(ZorInt64 CallRecord) {
  CArgumentReader in(CallRecord);
  const void* nameOrBlock = in.NameOrBlock(1);
  const ZorId system = in.Identifier(2);
  const ZorInt64 operation = in.Int64(3);
  const ZorInt64 streamType = in.Int64(4);
  const double version = in.Double(5);
  const ZorInt64 controlFlag = in.Int64(6);
  auto* objectIdPtr = static_cast<ZorId*>(in.Pointer(7));
  auto* sizePtr = static_cast<ZorInt64*>(in.ReturnPointer(8));
  if (!in.Complete()) return 0;
  // The system and the size pointer are not judged; they go to the worker as recorded. Shape
  // objects need no exception here, since the check accepts circle and ellipse contexts by their
  // object type.
  if (in.Checking() && !ValidateStreamArguments(CallRecord, nameOrBlock, operation, streamType, version, controlFlag,
                                                objectIdPtr)) {
    return 0;
  }
  StreamWorker(CallRecord, in.Checking(), nameOrBlock, system, operation, streamType, version, controlFlag,
               objectIdPtr, sizePtr);
  return 0;
}

// ---- The table the host obtains ---------------------------------------------------------------------

namespace {
// The position is what ties a twin to its name: entry 7 is ZkelFindUnpack and name 7 is ZkelFind.
// Slot 0 is empty, so 16 slots hold 15 twins. A new twin must take the same position in both
// tables.
const ZkelUnpackFunction kUnpackEntries[16] = {
    nullptr,          &ZkelAllocUnpack,   &ZkelAllocResultUnpack, &ZkelDefineUnpack,
    &ZkelControlUnpack, &ZkelPreprocessUnpack, &ZkelDrawUnpack, &ZkelFindUnpack,
    &ZkelGetResultUnpack, &ZkelFreeUnpack, &ZkelInquireUnpack, &ZkelSaveUnpack,
    &ZkelRestoreUnpack, &ZkelMaskUnpack, &ZkelDefineFromFileUnpack, &ZkelStreamUnpack,
};
// Holds the names of the recorded calls, without the Unpack ending. The empty name in slot 0
// matches the null entry above.
const char16_t* const kUnpackNames[16] = {
    u"",           u"ZkelAlloc",   u"ZkelAllocResult", u"ZkelDefine",     u"ZkelControl", u"ZkelPreprocess",
    u"ZkelDraw",   u"ZkelFind",    u"ZkelGetResult",   u"ZkelFree",       u"ZkelInquire", u"ZkelSave",
    u"ZkelRestore", u"ZkelMask",   u"ZkelDefineFromFile", u"ZkelStream",
};
}  // namespace

// Each output may be null and is then skipped. The count includes the empty slot 0, so a caller
// that walks the table must expect a null entry there. Both tables are static and remain the
// module's property, so nothing is to be freed.
void ZkelUnpackInquire(const ZkelUnpackFunction** EntryTablePtr, const char16_t* const** NameTablePtr,
                       ZorInt64* CountPtr) {
  if (EntryTablePtr != nullptr) *EntryTablePtr = kUnpackEntries;
  if (NameTablePtr != nullptr) *NameTablePtr = kUnpackNames;
  if (CountPtr != nullptr) *CountPtr = 16;
}

}  // extern "C"
