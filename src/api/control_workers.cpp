// The control and inquire workers: each dispatches by the object behind the identifier (a
// geometric context to the value-exchange dispatcher, a result to its own exchange, a
// simple-shape object to its own operations), answers the few types the entry points handle
// themselves, and tells the host what changed.
#include "api/control_workers.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "api/alloc_reports.h"
#include "api/call_entry.h"
#include "engine/geo_context.h"
#include "engine/geo_result.h"
#include "engine/value_exchange.h"
#include "models/model_settings.h"
#include "api/worker_frame.h"
#include "api/workers.h"
#include "config/host_settings.h"
#include "foundation/parameter_owner.h"
#include "foundation/typed_value.h"
#include "zor/buffers.h"
#include "zor/errors.h"
#include "zor/notify.h"
#include "zor/objects.h"

namespace {

// The changed event goes out with kFlagsChanged through NotifyChanged; the model list and
// association events go out with kFlagsModel.
constexpr ZorInt64 kEventChanged = 2050;
constexpr ZorInt64 kEventModelList = 2049;
constexpr ZorInt64 kEventAssociation = 24;
constexpr ZorInt64 kFlagsChanged = 4;
constexpr ZorInt64 kFlagsModel = 0x1000;

// Element codes as ElementCode delivers them, already shifted down from the type word. Code 0, no
// element size named, is handled as a double.
constexpr ZorInt64 kCodeInt32 = 0x3;
constexpr ZorInt64 kCodeFloat = 0x4;
constexpr ZorInt64 kCodeDouble = 0x5;
constexpr ZorInt64 kCodeInt64 = 0x6;
constexpr ZorInt64 kCodeIdentifier = 0x8;

// Kinds are doubles because control values arrive as doubles; both are powers of two, so comparing
// them with == is exact.
constexpr double kKindGeometric = 8192.0;
constexpr double kKindGeometricControlled = 32768.0;
constexpr std::int64_t kStatusAutoDefineFailed = 4;
constexpr std::int64_t kSearchModeOfControlledKind = 2;

// The automatic definition's image: 8-bit, one band, at least 16 pixels a side left after the
// maximum displacements.
constexpr ZorInt64 kMinimumModelSide = 16;
constexpr ZorInt64 kInquireDisplacementX = 237;
constexpr ZorInt64 kInquireDisplacementY = 238;

// The per-model values a converted context keeps: the draw offsets and scales.
constexpr ZorInt64 kKeptModelValues[] = {319, 320, 3203, 3204};

void Notify(ZorId object, ZorInt64 cause, ZorInt64 event, ZorInt64 flags, ZorInt64 index) {
  zor::NotifyChange(object, cause, event, flags, index, -1, -1);
}

// Replaces the host's default index by the widest target: the whole result, or all models of a
// context. Other indexes pass unchanged. Inquiry does not use this mapping for contexts, since it
// must answer for one model.
ZorInt64 MappedControlIndex(ZorInt64 index, bool result) {
  if (index != zor::kDefault) return index;
  return result ? kIndexWholeResult : kAllModels;
}

// The maximum displacement of one axis as the context answers it (its default when unset); 0
// when nothing answers it.
double Displacement(CGeoContext* context, ZorInt64 index, ZorInt64 type) {
  double value = 0.0;
  // Relies on the order of the status values: whatever lies above kDoneChanged counts as no
  // answer.
  if (ExchangeContextValue(context, type, index, &value, CObjectRoot::kModeInquire) > CObjectRoot::kDoneChanged)
    return 0.0;
  // An unset displacement reads back as the kDefault marker, not as a distance, so a second
  // exchange asks for the actual default.
  if (value == static_cast<double>(zor::kDefault)) {
    value = 0.0;
    if (ExchangeContextValue(context, type, index, &value, CObjectRoot::kModeInquireDefault) >
        CObjectRoot::kDoneChanged)
      return 0.0;
  }
  return value;
}

// The checks of the automatic definition's arguments; false once one has been reported.
bool CheckAutoDefine(ZorRecord owner, const CObjectRef& object, ZorInt64 index, double value) {
  // The checks run from cheap to dependent and stop at the first report. One particular model must
  // be named, since the displacements read below belong to that index.
  if (index == kAllModels) {
    ReportInvalidParameter(owner, u"Invalid index value.");
    return false;
  }
  if (object.type == kTypeGeoControlledContext) {
    ReportInvalidParameter(owner, u"Z_AUTO_DEFINE models are supported only with Z_GEOMETRIC context.");
    return false;
  }
  const double dx = Displacement(object.Context(), index, kInquireDisplacementX);
  const double dy = Displacement(object.Context(), index, kInquireDisplacementY);
  // The control value carries the image's identifier as a double.
  const ZorId image = SaturateDoubleToInt64(value);
  if (zor::InquireBuffer(image, zor::kBufferType) != zor::kTypeUnsigned8 ||
      zor::InquireBuffer(image, zor::kBufferBands) != 1) {
    ReportInvalidParameter(owner, u"Invalid model buffer. Buffer must be 1 band, 8 bit unsigned.");
    return false;
  }
  const ZorInt64 sizeX = zor::InquireBuffer(image, zor::kBufferSizeX);
  const ZorInt64 sizeY = zor::InquireBuffer(image, zor::kBufferSizeY);
  if (sizeX < kMinimumModelSide || sizeY < kMinimumModelSide) {
    ReportInvalidParameter(owner, u"Model size smaller than minimum supported.");
    return false;
  }
  // What is left of a side once the displacement is taken off both ends (2 |d| rounded).
  const auto left = [](ZorInt64 size, double displacement) { return size - DisplacementTaken(displacement); };
  // With a 64-pixel side, a displacement of 24 takes 48 and leaves 16, which passes; 25 takes 50
  // and leaves 14, which is refused.
  if (left(sizeX, dx) < kMinimumModelSide || left(sizeY, dy) < kMinimumModelSide) {
    ReportInvalidParameter(owner, u"Maximum displacement is too high to define a model with this image.");
    return false;
  }
  return true;
}

// The object gets the caller's index as given; the mapped index is used only for the notification.
void ControlShapeObject(const CObjectRef& object, ZorId id, ZorInt64 index, ZorInt64 type, double value) {
  object.Shape()->Control(index, type, value, 1);
  const bool result = object.type == kTypeShapeResult;
  NotifyChanged(id, MappedControlIndex(index, result));
}

void ControlResult(ZorRecord owner, const CObjectRef& object, ZorId id, ZorInt64 index, ZorInt64 type,
                   double value) {
  const ZorInt64 mapped = MappedControlIndex(index, true);
  // The exchange works through a pointer, so it is handed this function's own copy of the value. A
  // read-only type is reported and sends no notification.
  if (object.Result()->ControlInquire(type, mapped, &value, CObjectRoot::kModeControl) == CObjectRoot::kReadOnly) {
    ReportInvalidParameter(owner, u"Read only value.");
    return;
  }
  NotifyChanged(id, mapped);
}

// Handles the kind conversion first, since it replaces the object, then passes the other types to
// the value exchange, with extra steps around it for the automatic definition and the calibration.
// Reports that stop the work return before the final change notification.
void ControlContext(ZorRecord owner, const CObjectRef& object, ZorId id, ZorInt64 index, ZorInt64 type,
                    double value, double givenValue) {
  CGeoContext* context = object.Context();
  const ZorInt64 mapped = MappedControlIndex(index, false);
  if (type == kControlContextKind) {
    // A successful conversion deletes the object that context points to, so this branch must
    // return without touching context again.
    if (!ConvertContextKind(owner, id, value)) {
      ReportOperationError(owner, u"Cannot convert search context.");
      return;
    }
    NotifyChanged(id, mapped);
    return;
  }
  // Checked before the find is claimed, so a refused argument leaves the context untouched.
  if (type == kControlAutoDefine && !CheckAutoDefine(owner, object, mapped, value)) return;
  // The automatic definition of a model holds the context's find, as the definition does.
  const bool automatic = type == kControlAutoDefine;
  // Kept in a local so that the claim spans the exchange, the status check and the notifications
  // below; the other control types take none.
  const CBusyClaim busy = automatic ? context->ClaimFind() : CBusyClaim::None();
  if (automatic && !busy.Held()) return ReportContextBusy(owner, context);

  // Must be read before the exchange, which can change the state; the comparison further down
  // detects that.
  const bool wasPreprocessed = context->IsPreprocessed();
  double exchanged = value;
  const int status = ExchangeContextValue(context, type, mapped, &exchanged, CObjectRoot::kModeControl);
  // A calibration comes as two values: the calibration itself in value and the caller's identifier
  // in givenValue. The second is stored under its own type so that an inquiry can hand it back.
  if (type == kControlCalibration && status != CObjectRoot::kInvalidValue) {
    double given = givenValue;
    ExchangeContextValue(context, kControlCalibrationId, mapped, &given, CObjectRoot::kModeControl);
    // The default marker means that no calibration is associated, so the host is told 0 instead of
    // the marker's number.
    const ZorId associated = givenValue == static_cast<double>(zor::kDefault) ? 0 : SaturateDoubleToInt64(givenValue);
    Notify(id, associated, kEventAssociation, kFlagsModel, mapped);
  }
  if (type == kControlAutoDefine) {
    // The failure shows in the context's status, not in the exchange's answer. Returning here
    // keeps the model list event from announcing a model that was not made.
    if (context->GetStatus() == kStatusAutoDefineFailed) {
      ReportOperationError(owner, u"Cannot automatically define a suitable model from this image.");
      return;
    }
    Notify(id, 0, kEventModelList, kFlagsModel, mapped);
  }
  // An object the context is reached through (a model) changed the context's state too.
  if (wasPreprocessed != context->IsPreprocessed() && mapped != kContextIndex) NotifyChanged(id, kContextIndex);
  NotifyChanged(id, mapped);
}

// ---- Inquiry ---------------------------------------------------------------------------------------

struct CInquiry {
  ZorInt64 bare;
  ZorInt64 code;
  std::int32_t mode;
};

// Splits the type word into the bare type, the element code and the exchange mode. When flags are
// combined, a supported or available query wins over the default flag.
CInquiry ParseInquiry(ZorInt64 type) {
  CInquiry inquiry{BareType(type), ElementCode(type), CObjectRoot::kModeInquire};
  // An unknown code falls back to 0, so a type naming code 7 is answered as a double.
  if (!IsAcceptedElementCode(inquiry.code)) inquiry.code = 0;
  if ((type & (kTypeFlagSupported | kTypeFlagAvailable)) != 0) {
    inquiry.mode = CObjectRoot::kModeSupportedQuery;
  } else if ((type & kTypeFlagDefault) != 0) {
    inquiry.mode = CObjectRoot::kModeInquireDefault;
  }
  return inquiry;
}

// Names the inquiries whose answer goes straight into the caller's buffer. The edgel count belongs
// to the edgel family but is a single number, so it is taken out; the warning count is absent for
// the same reason.
bool IsArrayOrTextInquiry(ZorInt64 bare) {
  return (IsEdgelInquiry(bare) && bare != kInquireEdgelCount) || bare == kInquireWarningCodes ||
         IsWarningTextInquiry(bare);
}

// Writes a scalar answer in the element size the code names.
void StoreScalar(void* destination, ZorInt64 code, double answer) {
  switch (code) {
    case kCodeInt32: {
      const auto v = static_cast<std::int32_t>(SaturateDoubleToInt64(answer));
      std::memcpy(destination, &v, sizeof v);
      break;
    }
    case kCodeInt64:
    case kCodeIdentifier: {
      const ZorInt64 v = SaturateDoubleToInt64(answer);
      std::memcpy(destination, &v, sizeof v);
      break;
    }
    case kCodeFloat: {
      const auto v = static_cast<float>(answer);
      std::memcpy(destination, &v, sizeof v);
      break;
    }
    // Both the double code and code 0 end here and write 8 bytes.
    default: std::memcpy(destination, &answer, sizeof answer); break;
  }
}

// Reads a stored scalar back as the returned value.
ZorInt64 ReadBack(const void* destination, ZorInt64 code) {
  switch (code) {
    case kCodeInt32: {
      std::int32_t v = 0;
      std::memcpy(&v, destination, sizeof v);
      return v;
    }
    case kCodeInt64:
    case kCodeIdentifier: {
      ZorInt64 v = 0;
      std::memcpy(&v, destination, sizeof v);
      return v;
    }
    case kCodeFloat: {
      float v = 0;
      std::memcpy(&v, destination, sizeof v);
      return SaturateDoubleToInt64(v);
    }
    default: {
      double v = 0;
      std::memcpy(&v, destination, sizeof v);
      return SaturateDoubleToInt64(v);
    }
  }
}

// The warning codes in the element size the code names (no code: doubles).
void WriteWarningCodes(CGeoContext* context, ZorInt64 index, ZorInt64 code, void* output) {
  if (output == nullptr) return;
  if (code == 0 || code == kCodeDouble) {
    context->GetWarningCodesAsDoubles(index, static_cast<double*>(output));
    return;
  }
  // Sized from the warning count of the same index, which GetWarningCodes then fills; the codes
  // are converted one by one from this copy.
  std::vector<std::int64_t> codes(static_cast<std::size_t>(context->GetWarningCount(index)));
  context->GetWarningCodes(index, codes.data());
  auto* out = static_cast<unsigned char*>(output);
  for (std::int64_t c : codes) {
    StoreScalar(out, code, static_cast<double>(c));
    // Moves by the size just stored: three codes take 12 bytes as 32-bit integers or floats and 24
    // as 64-bit values.
    out += code == kCodeInt32 || code == kCodeFloat ? 4 : 8;
  }
}

// The answers the inquire worker gives itself (edgels and warnings); false for the other types.
bool InquireFromModels(ZorRecord owner, CGeoContext* context, ZorInt64 index, const CInquiry& inquiry,
                       void* userVar, double* answer) {
  const bool edgels = IsEdgelInquiry(inquiry.bare);
  const bool warnings = inquiry.bare == kInquireWarningCount || inquiry.bare == kInquireWarningCodes ||
                        IsWarningTextInquiry(inquiry.bare);
  // False sends the caller on to the value exchange; true means the inquiry is finished here, even
  // when the answer is 0.
  if (!edgels && !warnings) return false;
  if (inquiry.mode == CObjectRoot::kModeSupportedQuery) {
    *answer = edgels && index == kContextIndex ? 0.0 : 1.0;
    return true;
  }
  *answer = 0.0;
  if (edgels) {
    // A missing model, or the context itself, has no edgels.
    if (index == kContextIndex || context->GetModelChecked(index) == nullptr) return true;
    // The count travels back through answer as a scalar, while the edgel arrays go directly to
    // userVar and leave answer at 0.
    if (inquiry.bare == kInquireEdgelCount) {
      *answer = static_cast<double>(context->GetModelEdgelCount(index));
    } else {
      context->InquireModelEdgels(index, inquiry.bare, inquiry.code, userVar);
    }
    // Running out of memory is learned from the context's status, so it is read after either kind
    // of edgel inquiry.
    if (context->GetStatus() == kContextStatusOutOfMemory) {
      zor::ReportError(owner, 30001, u"Not enough memory.", u"Cannot complete the operation.", 0,
                       0);
      *answer = 0.0;
    }
    return true;
  }
  if (inquiry.bare == kInquireWarningCount) {
    *answer = static_cast<double>(context->GetWarningCount(index));
  } else if (inquiry.bare == kInquireWarningCodes) {
    WriteWarningCodes(context, index, inquiry.code, userVar);
  } else if (inquiry.bare == kInquireWarningTextNarrow) {
    context->GetWarningTextA(index, static_cast<char*>(userVar));
  } else {
    // The wide text is the only warning type left at this point.
    context->GetWarningTextW(index, static_cast<char16_t*>(userVar));
  }
  return true;
}

// Lets the object write through a cursor, then reads the value back through the same cursor to
// form the return value. With no caller variable the local double gives room for one scalar.
ZorInt64 InquireShapeObject(const CObjectRef& object, ZorInt64 index, ZorInt64 type, void* userVar) {
  double local = 0.0;
  CTypedValueCursor cursor(userVar != nullptr ? userVar : &local);
  object.Shape()->Inquire(index, type, &cursor);
  // Only a position of exactly 1 yields a returned number; otherwise 0 is returned and the result
  // is what was written to the caller's variable.
  if (cursor.position != 1) return 0;
  cursor.ToReadCursor();
  std::int64_t answer = 0;
  cursor.ReadInt64s(&answer, 1);
  return answer;
}

// Answers in two places at once: a scalar is stored in the caller's variable, if there is one, and
// also returned as an integer. Array and text answers are only written, and the return value is
// then 0.
ZorInt64 InquireObject(ZorRecord owner, const CObjectRef& object, ZorId id, ZorInt64 index, ZorInt64 type,
                       void* userVar) {
  // Simple-shape objects get the type word whole, with its flags and element code, so this comes
  // before the parsing.
  if (object.kind == CObjectKind::kShapeObject) return InquireShapeObject(object, index, type, userVar);
  const CInquiry inquiry = ParseInquiry(type);
  double local = 0.0;
  // Eight bytes hold the largest scalar. Array and text writers are given userVar itself, so they
  // cannot overrun this local.
  void* destination = userVar != nullptr ? userVar : &local;
  const bool result = object.kind == CObjectKind::kGeoResult;
  // An inquiry has one answer, so the default index means model 0 here, where a control call means
  // all models.
  const ZorInt64 mapped = index == zor::kDefault ? (result ? kIndexWholeResult : 0) : index;
  double answer = 0.0;
  int status = CObjectRoot::kDone;
  if (result) {
    status = object.Result()->ControlInquire(inquiry.bare, mapped, &answer, inquiry.mode);
  } else if (object.kind == CObjectKind::kGeoContext) {
    CGeoContext* context = object.Context();
    // Comes before the values are read; when the check reports a change, the host is told about
    // the context as a whole.
    if (context->CheckModelsCalibration()) NotifyChanged(id, kContextIndex);
    // An inquiry for the calibration answers with the identifier that the control call stored
    // beside it.
    const ZorInt64 bare = inquiry.bare == kControlCalibration ? kControlCalibrationId : inquiry.bare;
    if (!InquireFromModels(owner, context, mapped, inquiry, userVar, &answer)) {
      status = ExchangeContextValue(context, bare, mapped, &answer, inquiry.mode);
      // What the caller set on a short decimal grid reads back as set, through the conversion.
      if (inquiry.mode != CObjectRoot::kModeSupportedQuery && IsConvertedSetting(bare, mapped)) {
        answer = RoundedForCaller(answer);
      }
    }
  } else {
    ReportInvalidObjectType(owner);  // neither a context nor a result behind the identifier
    status = CObjectRoot::kNotSupported;
  }
  // Leaves before anything is stored, so the caller's variable keeps its old content.
  if (status == CObjectRoot::kWriteOnly) {
    ReportInvalidParameter(owner, u"Write only value.");
    return 0;
  }
  if (inquiry.mode == CObjectRoot::kModeSupportedQuery) answer = status == CObjectRoot::kNotSupported ? 0.0 : 1.0;
  const bool arrayAnswer = IsArrayOrTextInquiry(inquiry.bare) && inquiry.mode != CObjectRoot::kModeSupportedQuery;
  // The caller's buffer is already filled; storing the scalar answer would overwrite its first
  // element with 0.
  if (arrayAnswer) return 0;
  StoreScalar(destination, inquiry.code, answer);
  return ReadBack(destination, inquiry.code);
}

}  // namespace

// ---- Shared services -----------------------------------------------------------------------------------

CObjectRef LookUpObject(ZorId id) {
  CObjectRef object;
  object.type = zor::InquireObjectType(id);
  object.pointer = zor::InquireObjectPointer(id);
  switch (object.type) {
    case kTypeGeoContext:
    case kTypeGeoControlledContext: object.kind = CObjectKind::kGeoContext; break;
    case kTypeGeoResult: object.kind = CObjectKind::kGeoResult; break;
    case kTypeShapeResult:
    case kTypeCircleContext:
    case kTypeEllipseContext: object.kind = CObjectKind::kShapeObject; break;
    default: object.kind = CObjectKind::kOther; break;
  }
  // A null pointer overrides the type, so code that dispatches on kind does not reach an accessor
  // with no object behind it.
  if (object.pointer == nullptr) object.kind = CObjectKind::kOther;
  return object;
}

// Removes the flags and the element code, leaving the number the exchanges know: 0x40000000A2
// gives 162, and ElementCode gives 4 for the same word.
ZorInt64 BareType(ZorInt64 type) noexcept {
  return type & ~(kTypeFlagDefault | kTypeElementField | kTypeFlagAvailable | kTypeFlagSupported);
}

ZorInt64 ElementCode(ZorInt64 type) noexcept { return (type & kTypeElementField) >> 36; }

bool IsAcceptedElementCode(ZorInt64 code) noexcept {
  return code == 0 || code == kCodeInt32 || code == kCodeFloat || code == kCodeDouble || code == kCodeInt64 ||
         code == kCodeIdentifier;
}

// A type added here is also treated as an array by IsArrayOrTextInquiry, unless it is excluded
// there as the count is.
bool IsEdgelInquiry(ZorInt64 bare) noexcept {
  return bare == kInquireEdgelCount || bare == 65 || bare == 67 || bare == 144 || bare == 258;
}

bool IsWarningTextInquiry(ZorInt64 bare) noexcept {
  return bare == kInquireWarningText || bare == kInquireWarningTextNarrow;
}

ZorInt64 SaturateDoubleToInt64(double value) noexcept { return IdentifierFromDouble(value); }

ZorInt64 DisplacementTaken(double displacement) noexcept {
  // NaN would pass through the arithmetic unnoticed; taken as the largest number, it leaves far
  // less than the minimum side and the size check refuses it.
  if (std::isnan(displacement)) return std::numeric_limits<ZorInt64>::max();
  // The sign does not matter, and the added 0.5 rounds to the nearest pixel: 2.3 gives 5.1 and
  // takes 5.
  return SaturateDoubleToInt64(2.0 * std::fabs(displacement) + 0.5);
}

bool ReadUseInteractiveDialogs() {
  const CHostSettings settings;  // read afresh at each use
  return settings.GetInt32(CHostSettings::kGeneralSection, CWideString(u"UseInteractiveDialogs"), 1) != 0;
}

void ReportInvalidParameter(ZorRecord owner, const char16_t* message) {
  zor::ReportError(owner, 30002, u"Invalid parameter.", message, 0, 0);
}

// Code 30003 is for requests that could not be carried out, while 30002 above is for arguments
// that were refused.
void ReportOperationError(ZorRecord owner, const char16_t* message) {
  zor::ReportError(owner, 30003, u"Operation error.", message, 0, 0);
}

void ReportContextBusy(ZorRecord owner, const CGeoContext* context) {
  // Whatever is not preprocessing is named as a find, including an automatic definition, which
  // holds the same claim.
  ReportOperationError(owner, context->IsPreprocessBusy() ? u"A ZkelPreprocess() is currently in progress."
                                                          : u"A ZkelFind() is currently in progress.");
}

void NotifyChanged(ZorId object, ZorInt64 index) { Notify(object, 0, kEventChanged, kFlagsChanged, index); }

// Converts by saving the old context to memory and restoring it into a new one of the wanted kind,
// then puts the new one behind the same identifier. On a false answer the identifier still leads
// to the old context, though its preprocessing may already have been reset.
bool ConvertContextKind(ZorRecord owner, ZorId id, double newKind) {
  // The host's identifier owns the old context until the new one takes its place.
  CGeoContext* old = static_cast<CGeoContext*>(zor::ObjectPointer(owner, id));
  if (old == nullptr) return false;
  old->ResetPreprocessing();
  double kind = 0.0;
  old->ExchangeValue(162, &kind, CObjectRoot::kModeInquire);
  // Nothing to convert, but the preprocessing has been reset by now.
  if (kind == newKind) return true;

  std::vector<unsigned char> block(static_cast<std::size_t>(old->StreamSize()));
  if (!old->SaveToMemory(block.data(), static_cast<std::int64_t>(block.size()))) return false;
  // Only the two geometric kinds can be made; another number ends here, before a new context is
  // built.
  if (newKind != kKindGeometric && newKind != kKindGeometricControlled) return false;
  // Held by a unique_ptr so that a failed restore frees the new context on return.
  auto fresh = std::make_unique<CGeoContext>(old->GetOwnerSystem());
  // The search mode is set before the saved state is restored; the plain kind keeps the mode the
  // constructor gave it.
  if (newKind == kKindGeometricControlled) fresh->SetKind(kSearchModeOfControlledKind);
  if (!fresh->RestoreFromMemory(block.data(), static_cast<std::int64_t>(block.size()))) return false;
  const std::int64_t count = old->GetModelCount();
  // Reads each kept value from the old context and sets it in the new one at the same index, so
  // two models take eight such transfers. The old context must therefore outlive this loop.
  for (std::int64_t i = 0; i < count; ++i) {
    for (ZorInt64 type : kKeptModelValues) {
      double value = 0.0;
      ExchangeContextValue(old, type, i, &value, CObjectRoot::kModeInquire);
      ExchangeContextValue(fresh.get(), type, i, &value, CObjectRoot::kModeControl);
    }
  }
  // The host receives the new pointer, and with it the ownership, before the old object is
  // deleted, so the identifier does not point to freed memory in between.
  zor::ReplaceObject(owner, id, fresh.release());
  delete old;
  // LookUpObject and the automatic definition's checks go by the host's type, so it must follow
  // the new kind.
  zor::ChangeObjectType(id, newKind == kKindGeometric ? kTypeGeoContext
                                                      : kTypeGeoControlledContext);
  return true;
}

// ---- The workers -----------------------------------------------------------------------------------

void ControlWorker(ZorRecord owner, bool, ZorId object, ZorInt64 index, ZorInt64 controlType, double value,
                   double givenValue, bool) {
  RunWorkerFrame<int>(owner, 0, [&] {
    // Looked up once, inside the frame; the reference is not used again after a conversion has
    // replaced the object.
    const CObjectRef ref = LookUpObject(object);
    switch (ref.kind) {
      case CObjectKind::kShapeObject: ControlShapeObject(ref, object, index, controlType, value); break;
      case CObjectKind::kGeoResult: ControlResult(owner, ref, object, index, controlType, value); break;
      case CObjectKind::kGeoContext: ControlContext(owner, ref, object, index, controlType, value, givenValue); break;
      // No object of the module behind the identifier: nothing to change or to notify.
      case CObjectKind::kOther: ReportInvalidObjectType(owner); break;
    }
    return 0;
  });
}

// Returns the integer form of a scalar answer, while userVar receives it in the element size the
// type names; a fractional answer is therefore complete only in userVar.
ZorInt64 InquireWorker(ZorRecord owner, bool, ZorId object, ZorInt64 index, ZorInt64 inquireType, void* userVar,
                       bool) {
  return RunWorkerFrame<ZorInt64>(owner, 0, [&] {
    return InquireObject(owner, LookUpObject(object), object, index, inquireType, userVar);
  });
}
