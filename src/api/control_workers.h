// The services of the control and inquire entry points shared by the workers, the twins and the
// exports: the kinds of objects behind an identifier, the reports of the settings layer, the
// notifications and the conversion of a context between its two kinds.
#pragma once

#include <cstdint>

#include "zor/types.h"

class CGeoContext;
class CGeoResult;
class CShapeObjectBase;

using zor::ZorId;
using zor::ZorInt64;
using zor::ZorRecord;

// Special indices.
inline constexpr ZorInt64 kIndexWholeResult = 0x20000000;

// Flag bits of control and inquire types.
inline constexpr ZorInt64 kTypeFlagDefault = 0x10000000;
inline constexpr ZorInt64 kTypeElementField = 0xF000000000LL;
inline constexpr ZorInt64 kTypeFlagAvailable = ZorInt64{1} << 46;
inline constexpr ZorInt64 kTypeFlagSupported = ZorInt64{1} << 47;
inline constexpr ZorInt64 kTypeFlagNarrowText = ZorInt64{1} << 48;

// Types the entry points treat themselves.
inline constexpr ZorInt64 kControlStop = 115;
inline constexpr ZorInt64 kControlCalibration = 125;
inline constexpr ZorInt64 kControlCalibrationId = 126;
inline constexpr ZorInt64 kControlKernelWidth = 109;
inline constexpr ZorInt64 kControlContextKind = 535;
inline constexpr ZorInt64 kControlAutoDefine = 0x40000;
inline constexpr ZorInt64 kInquireEdgelCount = 56;
inline constexpr ZorInt64 kInquireWarningCount = 305;
inline constexpr ZorInt64 kInquireWarningCodes = 306;
inline constexpr ZorInt64 kInquireWarningText = 307;
inline constexpr ZorInt64 kInquireWarningTextNarrow = 307 | kTypeFlagNarrowText;
inline constexpr ZorInt64 kInquireModelWithLabel = 229;
inline constexpr ZorInt64 kInquireSizeValid = 1;

// The kinds of object behind an identifier, with the module's pointer.
enum class CObjectKind { kGeoContext, kGeoResult, kShapeObject, kOther };
struct CObjectRef {
  CObjectKind kind = CObjectKind::kOther;
  ZorInt64 type = 0;
  void* pointer = nullptr;
  CGeoContext* Context() const noexcept { return static_cast<CGeoContext*>(pointer); }
  CGeoResult* Result() const noexcept { return static_cast<CGeoResult*>(pointer); }
  CShapeObjectBase* Shape() const noexcept { return static_cast<CShapeObjectBase*>(pointer); }
};
CObjectRef LookUpObject(ZorId id);

// The base type: the type without the default, element, available and supported flags.
ZorInt64 BareType(ZorInt64 type) noexcept;
// The element code (bits 36 to 39).
ZorInt64 ElementCode(ZorInt64 type) noexcept;
// Whether the element code is one an inquiry takes: none, 0x3, 0x4, 0x5, 0x6, 0x8.
bool IsAcceptedElementCode(ZorInt64 code) noexcept;
// The edgel inquiries 56, 65, 67, 144 and 258.
bool IsEdgelInquiry(ZorInt64 bare) noexcept;
bool IsWarningTextInquiry(ZorInt64 bare) noexcept;

// A double to a 64-bit integer: truncated toward zero, saturated at 2^63 - 2048 and its negative.
ZorInt64 SaturateDoubleToInt64(double value) noexcept;

// What a maximum displacement takes off a side of an automatic definition's image: 2 |d| rounded,
// saturated; a displacement that is no number takes everything.
ZorInt64 DisplacementTaken(double displacement) noexcept;

// Whether the host setting "UseInteractiveDialogs" is on; read anew at each call.
bool ReadUseInteractiveDialogs();

// Reports through the host with the category "Invalid parameter." (30002) or "Operation error."
// (30003).
void ReportInvalidParameter(ZorRecord owner, const char16_t* message);
void ReportOperationError(ZorRecord owner, const char16_t* message);

// Reports the find or the preprocess that holds the context (30003), when a claim of it was refused.
void ReportContextBusy(ZorRecord owner, const CGeoContext* context);

// Tells the host that the object changed at the index: event 2050 (flags 4).
void NotifyChanged(ZorId object, ZorInt64 index);

// Makes the context of the identifier the kind (8192 or 32768): true when it is, or now is, of
// that kind. A failure leaves the old context and no allocation.
bool ConvertContextKind(ZorRecord owner, ZorId context, double newKind);
