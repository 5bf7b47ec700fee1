/*
 * Judges the arguments of a call before its worker runs. The small helpers return a message, or
 * null for a pass, and report nothing themselves; the public checks decide whether a failure is
 * reported as an invalid parameter or as an operation error. Sizes, types and model counts are
 * asked of the host or the context at the time of the call, so nothing is remembered between
 * calls. The order of the tests matters where a later one relies on an earlier one, as when an
 * index is verified before a model is read. Two checks do more than look: CheckPreprocess rewrites
 * the caller's flag, and CheckDefineFromFile parses its source.
 */
#include "api/twin_checks.h"

#include <algorithm>
#include <cmath>

#include "api/call_entry.h"
#include "engine/geo_context.h"
#include "engine/geo_result.h"
#include "engine/value_exchange.h"
#include "foundation/sentinel_values.h"
#include "models/cad_model.h"
#include "models/geo_model.h"
#include "persistence/dxf_stream.h"
#include "zor/buffers.h"
#include "zor/edges.h"
#include "zor/errors.h"
#include "zor/objects.h"
#include "zor/types.h"
#include "zorkel/zorkel.h"

namespace {

// Inclusive upper limits of a shape's dimensions. Circles, ellipses and rings use this smaller
// one, the other shapes the next.
constexpr double kLargestSyntheticRound = 536870891.0;
constexpr double kLargestSynthetic = 1073741813.0;
// Region offsets and sizes are clamped to this, the largest signed 32-bit value, before they are
// compared with the image.
constexpr double kLargestOffset = 2147483647.0;
// The side limits are in pixels and inclusive: a side of 16 passes, one of 15 does not.
constexpr ZorInt64 kMinimumSide = 16;
constexpr ZorInt64 kMaximumModelSide = 4096;
constexpr ZorInt64 kMaximumTargetSide = 32768;

// Definition codes are compared as whole values, not tested as bits. kTypeCad belongs to
// CheckDefineFromFile; CheckDefine refuses it as unknown.
constexpr ZorInt64 kTypeRemove = 3;
constexpr ZorInt64 kTypeImage = 4;
constexpr ZorInt64 kTypeCircle = 8;
constexpr ZorInt64 kTypeEllipse = 16;
constexpr ZorInt64 kTypeCad = 512;

// Takes in the circle and ellipse contexts too, because a stream call is judged by the host's
// object type and not by the kind in a CObjectRef.
bool IsContextType(ZorInt64 type) {
  return type == kTypeGeoContext || type == kTypeGeoControlledContext || type == kTypeCircleContext ||
         type == kTypeEllipseContext;
}
constexpr ZorInt64 kTypeSquare = 32;
constexpr ZorInt64 kTypeRectangle = 64;
constexpr ZorInt64 kTypeRing = 256;
constexpr ZorInt64 kTypeCross = 8192;
constexpr ZorInt64 kTypeDiamond = 32768;
constexpr ZorInt64 kTypeTriangle = 0x10000;
constexpr ZorInt64 kTypeMerge = 0x20000;
constexpr ZorInt64 kTypeAutomatic = 0x40000;
constexpr ZorInt64 kTypeFromResult = 0x24000004;
constexpr ZorInt64 kTypeEdgeResultRegion = 0x28000004;

// Edge results: the compatibility inquiries and the items the checks read.
constexpr ZorInt64 kEdgeCompatibility = 0x8000000013LL;
// Asked only when the first compatibility inquiry answers Z_DEFAULT.
constexpr ZorInt64 kEdgeCompatibilityAgain = 0x8010000013LL;
// Both of these items must be nonzero before TargetCheck relies on the two size items; otherwise
// it goes by the edge count.
constexpr ZorInt64 kEdgeItemHasSize = 0x408004000000LL;
constexpr ZorInt64 kEdgeItemSized = 0x6004000000LL;
constexpr ZorInt64 kEdgeItemSizeX = 0x8000000600LL;
constexpr ZorInt64 kEdgeItemSizeY = 0x8000000601LL;
constexpr ZorInt64 kEdgeItemEdgeCount = 0x8000000769LL;

// The first two mask types need an unsigned 8-bit buffer and models that are not synthetic. The
// weight type needs a signed 8-bit buffer and is not tested against synthetic models.
constexpr ZorInt64 kMaskDontCare = 32768;
constexpr ZorInt64 kMaskFlat = 501;
constexpr ZorInt64 kMaskWeight = 502;

// The answer is false every time, so a check can report and leave in one return statement.
bool Fail(ZorRecord record, const char16_t* message) {
  ReportInvalidParameter(record, message);
  return false;
}
bool FailOperation(ZorRecord record, const char16_t* message) {
  ReportOperationError(record, message);
  return false;
}

// How a caller marks a parameter that its shape does not use.
bool IsZeroOrDefault(double v) { return v == 0.0 || v == kDefaultValue; }
// These whole numbers are held exactly by a double, so plain equality works; NaN matches none of
// them and is refused.
bool IsModeWord(double v) { return v == 128.0 || v == 256.0 || v == 285212672.0 || v == kDefaultValue; }
// Zero is excluded and the limit is included. NaN fails both comparisons.
bool InOpenRange(double v, double high) { return v > 0.0 && v <= high; }

// With no models the upper bound becomes -1, so no index passes.
bool IsModelIndex(double p, std::int64_t count) { return p >= 0.0 && p <= static_cast<double>(count - 1); }

// The checks of the synthetic shapes; null when the parameters pass.
const char16_t* SyntheticCheck(ZorInt64 type, const double p[5]) {
  const char16_t* const kBad = u"Invalid parameter value";
  if (!IsModeWord(p[0])) return kBad;
  // Only the cross uses the last two parameters, so every other case below requires this to be
  // true.
  const bool tailFree = IsZeroOrDefault(p[3]) && IsZeroOrDefault(p[4]);
  switch (type) {
    case kTypeCircle:
      return InOpenRange(p[1], kLargestSyntheticRound) && IsZeroOrDefault(p[2]) && tailFree ? nullptr : kBad;
    case kTypeEllipse:
      return InOpenRange(p[1], kLargestSyntheticRound) && InOpenRange(p[2], kLargestSyntheticRound) && tailFree
                 ? nullptr
                 : kBad;
    // The second value must be strictly the larger: 10 and 20 pass, 20 and 20 do not.
    case kTypeRing:
      return InOpenRange(p[1], kLargestSyntheticRound) && InOpenRange(p[2], kLargestSyntheticRound) &&
                     p[2] > p[1] && tailFree
                 ? nullptr
                 : kBad;
    // The second side may be left out or repeated: 100 followed by 0, Z_DEFAULT or 100 passes, 100
    // followed by 80 does not.
    case kTypeSquare:
      return InOpenRange(p[1], kLargestSynthetic) && (IsZeroOrDefault(p[2]) || p[2] == p[1]) && tailFree ? nullptr
                                                                                                          : kBad;
    // The third and fourth values lie strictly between zero and the first and second. Sizes 100
    // and 80 with 20 and 30 pass; with 100 in third place they fail, as 100 is not below 100.
    case kTypeCross:
      return InOpenRange(p[1], kLargestSynthetic) && InOpenRange(p[2], kLargestSynthetic) && p[3] > 0.0 &&
                     p[3] < p[1] && p[4] > 0.0 && p[4] < p[2]
                 ? nullptr
                 : kBad;
    // CheckDefine asks IsSyntheticType first, so no unknown type reaches this case.
    default:  // rectangle, diamond, triangle
      return InOpenRange(p[1], kLargestSynthetic) && InOpenRange(p[2], kLargestSynthetic) && tailFree ? nullptr
                                                                                                      : kBad;
  }
}

// Decides whether CheckDefine runs SyntheticCheck at all. A new shape has to be added here, and
// there as well unless the default case suits it.
bool IsSyntheticType(ZorInt64 type) {
  return type == kTypeCircle || type == kTypeEllipse || type == kTypeSquare || type == kTypeRectangle ||
         type == kTypeRing || type == kTypeCross || type == kTypeDiamond || type == kTypeTriangle;
}

// The region of an image or an edge result, its parameters clamped: offsets (Z_DEFAULT: 0) and
// sizes (Z_DEFAULT: to the edge); null when it lies inside and has a model's size.
const char16_t* RegionCheck(const double p[5], ZorInt64 sizeX, ZorInt64 sizeY, bool sizeLimited) {
  // p[0] identifies the source and is not part of the region, so q takes p[1] to p[4] as offset X,
  // offset Y, width and height.
  double q[4];
  for (int i = 0; i < 4; ++i) {
    // NaN has to be stopped here: it comes through std::clamp unchanged, and every later
    // comparison with it is false, so the region would pass.
    if (std::isnan(p[i + 1])) return u"Invalid offset.";
    // Z_DEFAULT is kept out of the clamp so that it can still be recognised below. A negative
    // offset becomes 0 and may pass, while a negative size becomes 0 and is refused.
    q[i] = p[i + 1] == kDefaultValue ? kDefaultValue : std::clamp(p[i + 1], 0.0, kLargestOffset);
  }
  const double offsetX = q[0] == kDefaultValue ? 0.0 : std::trunc(q[0]);
  const double offsetY = q[1] == kDefaultValue ? 0.0 : std::trunc(q[1]);
  // A default size runs to the far edge. In an image 640 wide, an offset of 100.7 is cut to 100
  // and leaves a width of 540.
  const double width = q[2] == kDefaultValue ? static_cast<double>(sizeX) - offsetX : std::trunc(q[2]);
  const double height = q[3] == kDefaultValue ? static_cast<double>(sizeY) - offsetY : std::trunc(q[3]);
  if (width < 1.0 || height < 1.0) return u"Invalid offset.";
  // The region may touch the far edge but not cross it: in a width of 640, offset 600 with width
  // 40 passes and with width 41 fails.
  if (offsetX + width > static_cast<double>(sizeX) || offsetY + height > static_cast<double>(sizeY))
    return u"Invalid offset.";
  if (width < kMinimumSide || height < kMinimumSide) return u"Model size smaller than minimum supported.";
  // A side of exactly 4096 passes. CheckDefine always asks for the limit on edge results, so only
  // an image can be exempt.
  if (sizeLimited && (width > kMaximumModelSide || height > kMaximumModelSide))
    return u"Model size exceeds maximum supported.";
  return nullptr;
}

bool IsEightBitOneBand(ZorId image) {
  return zor::InquireBuffer(image, zor::kBufferType) == zor::kTypeUnsigned8 &&
         zor::InquireBuffer(image, zor::kBufferBands) == 1;
}

// Whether the edge result was made to be searched; null when it was.
const char16_t* EdgeCompatibilityCheck(ZorId edges) {
  // A first answer of Z_DEFAULT settles nothing, so the second inquiry decides. Of the final
  // answers, only -9999 is refused.
  double answer = zor::edge::InquireControl(edges, kEdgeCompatibility);
  if (answer == kDefaultValue) answer = zor::edge::InquireControl(edges, kEdgeCompatibilityAgain);
  if (answer == -9999.0)
    return u"Invalid target buffer. Edge result target buffer must be Z_KELVOR_COMPATIBLE enabled.";
  return nullptr;
}

// The value starts at 0, so an item the host writes nothing for reads as 0, which the callers here
// take as absent, empty or too small.
ZorInt64 EdgeItem(ZorId edges, ZorInt64 item) {
  ZorInt64 value = 0;
  zor::edge::GetResult(edges, Z_DEFAULT, item, &value, nullptr);
  return value;
}

// The minimum is tested on both axes before the maximum, so a target of 10 by 40000 is reported as
// too small.
const char16_t* TargetSizeCheck(ZorInt64 sizeX, ZorInt64 sizeY) {
  if (sizeX < kMinimumSide || sizeY < kMinimumSide) return u"Target size smaller than minimum supported.";
  if (sizeX > kMaximumTargetSide || sizeY > kMaximumTargetSide) return u"Target size exceeds maximum supported.";
  return nullptr;
}

// The target's object type; an identifier the host gives no type for (none, freed, never made) is
// taken as an image buffer, which then fails the buffer checks.
ZorInt64 TargetType(ZorId target) {
  // Identifier 0 is not sent to the host; it joins the identifiers without a type in the fallback.
  const ZorInt64 type = target != 0 ? zor::InquireObjectType(target) : 0;
  return type != 0 ? type : zor::kTypeImageBuffer;
}

const char16_t* TargetCheck(ZorId target) {
  const ZorInt64 type = TargetType(target);
  if (type == zor::kTypeEdgeResult) {
    if (const char16_t* message = EdgeCompatibilityCheck(target)) return message;
    // An edge result that knows its size is judged by that size alone, even when it holds no
    // edges. Only one without a size must contain at least one edge.
    if (EdgeItem(target, kEdgeItemHasSize) != 0 && EdgeItem(target, kEdgeItemSized) != 0)
      return TargetSizeCheck(EdgeItem(target, kEdgeItemSizeX), EdgeItem(target, kEdgeItemSizeY));
    return EdgeItem(target, kEdgeItemEdgeCount) > 0 ? nullptr : u"The edge result target buffer contains no edges.";
  }
  // Types other than edge results and image buffers get no check here.
  if (type != zor::kTypeImageBuffer) return nullptr;
  if (!IsEightBitOneBand(target)) return u"Invalid target buffer. Buffer must be 1 band, 8 bit unsigned.";
  return TargetSizeCheck(zor::InquireBuffer(target, zor::kBufferSizeX), zor::InquireBuffer(target, zor::kBufferSizeY));
}

// Null stands for every status not listed, and CheckFind takes it as a pass. CheckPreprocess does
// not come here, since it words a changed model differently.
const char16_t* CalibrationMessage(int code) {
  switch (code) {
    case kCalibrationMixedModels:
      return u"Processing of calibrated and non calibrated models in the same list is not supported.";
    case kCalibrationUncalibratedTarget:
      return u"Processing of non calibrated target with calibrated models is not supported.";
    case kCalibrationUncalibratedModels:
      return u"Processing of calibrated target with non calibrated models is not supported.";
    case kCalibrationPixelSizeMismatch:
    case kCalibrationModelChanged: return u"Target calibration pixel size is incompatible with at least one model.";
    default: return nullptr;
  }
}

// The model's size (inquiries 2 and 3) equals the buffer's.
bool MaskFitsModel(CGeoContext* context, std::int64_t index, ZorId mask) {
  // Starting from 0 means that a model which yields no size cannot match a real buffer.
  double sizeX = 0.0;
  double sizeY = 0.0;
  ExchangeContextValue(context, Z_ALLOC_SIZE_X, index, &sizeX, CObjectRoot::kModeInquire);
  ExchangeContextValue(context, Z_ALLOC_SIZE_Y, index, &sizeY, CObjectRoot::kModeInquire);
  return sizeX == static_cast<double>(zor::InquireBuffer(mask, zor::kBufferSizeX)) &&
         sizeY == static_cast<double>(zor::InquireBuffer(mask, zor::kBufferSizeY));
}

// The models a mask index names: every model for 0x40000000, else the one.
template <class F>
bool AllNamedModels(CGeoContext* context, ZorInt64 index, F test) {
  // The index reaches the test unverified, so CheckMask confirms that the model exists before it
  // calls this.
  if (index != kAllModels) return test(index);
  // The first failing model ends the walk. With no models the loop does not run and the answer is
  // true.
  for (std::int64_t i = 0; i < context->GetModelCount(); ++i) {
    if (!test(i)) return false;
  }
  return true;
}

}  // namespace

// A find held by the caller itself must not count as busy: ZkelFindUnpack already has its claim
// when CheckFind gets here, hence the question about finds elsewhere. Objects other than geometric
// contexts pass untested.
bool CheckNotBusy(ZorRecord record, const CObjectRef& context) {
  if (context.kind != CObjectKind::kGeoContext) return true;
  if (context.Context()->IsFindBusyElsewhere()) return FailOperation(record, u"A ZkelFind() is currently in progress.");
  if (context.Context()->IsPreprocessBusy())
    return FailOperation(record, u"A ZkelPreprocess() is currently in progress.");
  return true;
}

// The type codes are distinct, so at most one of the blocks below applies to a call. The busy test
// comes last, so a bad parameter is reported even while a find is running.
bool CheckDefine(ZorRecord record, const CObjectRef& context, ZorInt64 type, bool sizeLimited, const double p[5]) {
  if (context.kind != CObjectKind::kGeoContext) return Fail(record, u"Invalid object type.");
  CGeoContext* geo = context.Context();
  double count = 0.0;
  ExchangeContextValue(geo, kInquireModelCount, kContextIndex, &count, CObjectRoot::kModeInquire);
  const auto models = static_cast<std::int64_t>(count);
  const bool known = type == kTypeRemove || type == kTypeImage || IsSyntheticType(type) || type == kTypeMerge ||
                     type == kTypeAutomatic || type == kTypeFromResult || type == kTypeEdgeResultRegion;
  if (!known) return Fail(record, u"Invalid operation.");
  if (type == kTypeRemove) {
    // With three models, 0 to 2 pass and 3 is refused, unless the value is the one for all models
    // or Z_DEFAULT.
    if (!IsModelIndex(p[0], models) && p[0] != static_cast<double>(kAllModels) && p[0] != kDefaultValue)
      return Fail(record, u"Invalid index value.");
    // Stricter than for the shapes: an unused parameter must be Z_DEFAULT here, and 0 is refused.
    for (int i = 1; i < 5; ++i) {
      if (p[i] != kDefaultValue) return Fail(record, u"Invalid parameter value");
    }
  }
  if (IsSyntheticType(type)) {
    if (const char16_t* message = SyntheticCheck(type, p)) return Fail(record, message);
  }
  if (type == kTypeImage) {
    // Identifiers travel in the parameter array as doubles and are turned back here.
    const ZorId image = SaturateDoubleToInt64(p[0]);
    const char16_t* message = RegionCheck(p, zor::InquireBuffer(image, zor::kBufferSizeX),
                                          zor::InquireBuffer(image, zor::kBufferSizeY), sizeLimited);
    // The buffer format is looked at only once the region has passed, so a bad region is the
    // failure reported when both are wrong.
    if (message == nullptr && !IsEightBitOneBand(image))
      message = u"Invalid model buffer. Buffer must be 1 band, 8 bit unsigned.";
    if (message != nullptr) return Fail(record, message);
  }
  if (type == kTypeMerge && (!IsModelIndex(p[0], models) || !IsModelIndex(p[1], models)))
    return Fail(record, u"Invalid index value.");
  if (type == kTypeAutomatic) {
    // The kind was tested above, but here the exact object type counts as well.
    if (context.type != kTypeGeoContext)
      return Fail(record, u"Z_AUTO_DEFINE models are supported only with Z_GEOMETRIC context.");
    const ZorId image = SaturateDoubleToInt64(p[0]);
    // Image 0 skips the image tests, so a definition without an image is possible. The last two
    // parameters are still judged.
    if (image != 0) {
      if (!IsEightBitOneBand(image)) return Fail(record, u"Invalid model buffer. Buffer must be 1 band, 8 bit unsigned.");
      const ZorInt64 sizeX = zor::InquireBuffer(image, zor::kBufferSizeX);
      const ZorInt64 sizeY = zor::InquireBuffer(image, zor::kBufferSizeY);
      if (sizeX < kMinimumSide || sizeY < kMinimumSide) return Fail(record, u"Model size smaller than minimum supported.");
      // Z_DEFAULT counts as no displacement. At least 16 pixels must remain on each axis: from a
      // side of 100, taking 84 leaves 16 and passes, taking 85 leaves 15 and fails.
      const auto taken = [](double d) { return DisplacementTaken(d == kDefaultValue ? 0.0 : d); };
      if (sizeX - taken(p[1]) < kMinimumSide || sizeY - taken(p[2]) < kMinimumSide)
        return Fail(record, u"Maximum displacement is too high to define a model with this image.");
    }
    if (!IsZeroOrDefault(p[3]) || !IsZeroOrDefault(p[4])) return Fail(record, u"Invalid parameter value");
  }
  if (type == kTypeFromResult) {
    const CObjectRef result = LookUpObject(SaturateDoubleToInt64(p[0]));
    if (result.kind != CObjectKind::kGeoResult) return Fail(record, u"Invalid kelvor result id.");
    if (!result.Result()->IsUsableForDefinition())
      return Fail(record, u"The result buffer is not compatible with ZkelDefine.");
    // This index counts the occurrences of the result, not the models of the context.
    if (!IsModelIndex(p[1], result.Result()->GetOccurrenceCount())) return Fail(record, u"Invalid index value.");
  }
  if (type == kTypeEdgeResultRegion) {
    const ZorId edges = SaturateDoubleToInt64(p[0]);
    if (zor::InquireObjectType(edges) != zor::kTypeEdgeResult) return Fail(record, u"Invalid tarvex result id.");
    if (const char16_t* message = EdgeCompatibilityCheck(edges)) return Fail(record, message);
    const ZorInt64 sizeX = EdgeItem(edges, kEdgeItemSizeX);
    const ZorInt64 sizeY = EdgeItem(edges, kEdgeItemSizeY);
    // An empty edge result gets its own message here; RegionCheck would call it an invalid offset.
    if (sizeX == 0 || sizeY == 0) return Fail(record, u"Invalid parameter. Empty edge result buffer.");
    if (const char16_t* message = RegionCheck(p, sizeX, sizeY, true)) return Fail(record, message);
  }
  return CheckNotBusy(record, context);
}

bool CheckMask(ZorRecord record, const CObjectRef& context, ZorInt64 index, ZorId mask, ZorInt64 maskType,
               ZorInt64 controlFlag, bool interactive) {
  if (context.kind != CObjectKind::kGeoContext) return Fail(record, u"Invalid object type.");
  // Here the busy test precedes the reading of the models, unlike in CheckDefine.
  if (!CheckNotBusy(record, context)) return false;
  CGeoContext* geo = context.Context();
  if (index != kAllModels && geo->GetModelChecked(index) == nullptr) return Fail(record, u"Invalid index value.");
  // An interactive call must come without a buffer, so its mask type is not judged either.
  if (!interactive) {
    if (maskType != kMaskDontCare && maskType != kMaskFlat && maskType != kMaskWeight)
      return Fail(record, u"Invalid type of mask.");
    if (mask != 0) {
      // For all models, one whose size differs from the mask is enough to refuse the call.
      if (!AllNamedModels(geo, index, [&](std::int64_t i) { return MaskFitsModel(geo, i, mask); }))
        return Fail(record, u"Invalid mask size.");
      const ZorInt64 depth = zor::InquireBuffer(mask, zor::kBufferType);
      const ZorInt64 bands = zor::InquireBuffer(mask, zor::kBufferBands);
      if (maskType != kMaskWeight && (depth != zor::kTypeUnsigned8 || bands != 1))
        return Fail(record, u"Invalid mask buffer. Buffer must be 1 band, 8 bit unsigned.");
      if (maskType == kMaskWeight && (depth != zor::kTypeSigned8 || bands != 1))
        return Fail(record, u"Invalid mask buffer. Buffer must be 1 band, 8 bit signed.");
    }
  } else if (mask != 0) {
    return Fail(record, u"Can't use mask Id with interactive dialogs.");
  }
  if (controlFlag != 0 && controlFlag != Z_DEFAULT) {
    return Fail(record, interactive ? u"Control Flags must be Z_NULL or Z_DEFAULT with interactive dialogs."
                                    : u"Invalid control flag.");
  }
  // GetModel can be used without a check: a single index was verified at the top, and the loop
  // over all models stays below the count.
  if (maskType != kMaskWeight && mask != 0 &&
      !AllNamedModels(geo, index, [&](std::int64_t i) { return !geo->GetModel(i)->IsSynthetic(); }))
    return Fail(record, u"Masks are not supported with synthetic models.");
  return true;
}

// The object kind is not tested, so the caller must pass a geometric context. ZkelFindUnpack does
// so while it holds the find claim.
bool CheckFind(ZorRecord record, const CObjectRef& context, ZorId target) {
  if (const char16_t* message = TargetCheck(target)) return Fail(record, message);
  if (!CheckNotBusy(record, context)) return false;
  CGeoContext* geo = context.Context();
  if (!geo->IsPreprocessed()) return FailOperation(record, u"Context is not preprocessed.");
  // The type goes through TargetType again, so a target without a type is treated as an image
  // buffer just as in TargetCheck.
  if (const char16_t* message = CalibrationMessage(geo->CheckTargetCalibration(target, TargetType(target))))
    return FailOperation(record, message);
  return true;
}

// As in CheckFind, the caller must already know that the object is a geometric context.
bool CheckPreprocess(ZorRecord record, const CObjectRef& context, ZorInt64* controlFlag) {
  const ZorInt64 flag = *controlFlag;
  if (flag != Z_DEFAULT && flag != 9 && flag != 0 && flag != 1 && flag != kAllModels)
    return Fail(record, u"Invalid control flag.");
  // Written through the pointer because the worker is to receive the replaced flag. It stays
  // replaced even if a later check fails.
  if (flag == kAllModels) *controlFlag = 0;
  CGeoContext* geo = context.Context();
  // There is no target at this point, so 0 is passed and only the two statuses about the models
  // themselves are refused.
  const int calibration = geo->CheckTargetCalibration(0, zor::kTypeImageBuffer);
  if (calibration == kCalibrationMixedModels)
    return FailOperation(record, u"Processing of calibrated and non calibrated models in the same list is not supported.");
  if (calibration == kCalibrationModelChanged)
    return FailOperation(record, u"The calibration status of at least one of the models was modified.");
  // Only the answers 2 and 4 stop the call; any other lets it go on.
  const int size = geo->CheckModelSize(kAllModels, false);
  if (size == 2)
    return FailOperation(record,
                         u"Synthetic model size (combined with pixel scale and scale) is smaller than the minimum supported.");
  if (size == 4)
    return FailOperation(record, u"The pixel size of the calibrated synthetic model is smaller than the minimum supported.");
  return CheckNotBusy(record, context);
}

bool ValidateStreamArguments(ZorRecord record, const void* nameOrBlock, ZorInt64 operation, ZorInt64 streamType,
                             double version, ZorInt64 controlFlag, const ZorId* idPtr) {
  // The tests form one chain, so the message is that of the first failure, and a later test can
  // count on the earlier ones: idPtr is known not to be null before it is read.
  const char16_t* message = nullptr;
  const bool defaultVersion = version == kDefaultValue;
  if (operation != Z_SAVE && operation != Z_LOAD && operation != Z_INQUIRE_SIZE_BYTE && operation != Z_RESTORE) {
    message = u"Invalid operation.";
  } else if (streamType != Z_FILE && streamType != Z_MEMORY) {
    message = u"Invalid stream type.";
  } else if (controlFlag != Z_DEFAULT && controlFlag != kStreamCalibrationFlag) {
    message = u"Invalid control flag.";
  } else if (operation == Z_INQUIRE_SIZE_BYTE && nameOrBlock != nullptr) {
    message = u"Memory or FileName pointer must be Z_NULL when operation is Z_INQUIRE_SIZE_BYTE";
  } else if (operation != Z_INQUIRE_SIZE_BYTE && nameOrBlock == nullptr) {
    message = streamType == Z_FILE ? u"Invalid file." : u"Invalid memory pointer.";
  } else if (idPtr == nullptr) {
    message = u"Invalid Id pointer.";
  } else if ((operation == Z_SAVE || operation == Z_LOAD) && !IsContextType(zor::InquireObjectType(*idPtr))) {
    // Save and load need an existing context behind the pointer. A restore or a size inquiry
    // leaves the identifier unexamined.
    message = u"Invalid kelvor Id.";
  } else if (operation == Z_SAVE || operation == Z_INQUIRE_SIZE_BYTE || defaultVersion) {
    // A load or a restore gets here only with Z_DEFAULT, so the range concerns saves and size
    // inquiries. The negated form also refuses NaN, and both 7.0 and 10.2 pass.
    if (!defaultVersion && !(version >= 7.0 && version <= 10.2)) message = u"Invalid stream version.";
  } else {
    message = u"Version must be set to Z_DEFAULT for load or restore operation.";
  }
  if (message == nullptr) return true;
  ReportInvalidParameter(record, message);
  return false;
}

// The control flag and the file or block of a save or a restore.
bool CheckPersistenceArguments(ZorRecord record, const void* nameOrBlock, ZorInt64 controlFlag) {
  // The flag is one choice out of three, compared as a whole, so the values cannot be combined.
  if (controlFlag != Z_DEFAULT && controlFlag != Z_MEMORY && controlFlag != kStreamCalibrationFlag) {
    ReportInvalidParameter(record, u"Invalid control flag.");
    return false;
  }
  if (nameOrBlock == nullptr) {
    ReportInvalidParameter(record, u"Invalid file.");
    return false;
  }
  return true;
}

bool CheckDefineFromFile(ZorRecord record, const CObjectRef& context, ZorInt64 definitionType, const void* source,
                         ZorInt64 controlFlag) {
  if (definitionType != kTypeCad) return Fail(record, u"Invalid operation.");
  if (controlFlag != Z_DEFAULT && controlFlag != Z_MEMORY) return Fail(record, u"Invalid control flag.");
  if (source == nullptr) return Fail(record, u"Invalid file.");
  // The source is parsed before the context is looked at, so a bad source is reported even when
  // the context is busy or of the wrong kind. A block comes without its length, hence
  // kUnknownSize.
  const int code = controlFlag == Z_DEFAULT ? DefineModelFromCadFile(static_cast<const char16_t*>(source))
                                            : DefineModelFromCadStream(source, CDxfMemoryStream::kUnknownSize);
  // The bits can be set together; a code of 3 is reported as an invalid file, because this bit is
  // tested first.
  if ((code & 1) != 0) {
    zor::ReportError(record, 30004, u"File error.", u"Invalid file.", 0, 0);
    return false;
  }
  if ((code & 2) != 0) {
    zor::ReportError(record, 30004, u"File error.", u"DXF file is empty or contains only unsupported features.", 0,
                     0);
    return false;
  }
  if (!CheckNotBusy(record, context)) return false;
  // CheckNotBusy lets other kinds through, so the kind is tested here, and before Context() is
  // called.
  if (context.kind != CObjectKind::kGeoContext || !context.Context()->SupportsModelType(definitionType)) {
    return FailOperation(record, u"The search context does not support this type of model.");
  }
  return true;
}
