/*
 * Answers queries for the values of a find result. GetGeoResult splits the requested type into
 * element code, query mode and base type, then passes it to the general or the per-occurrence
 * reader; both validate first, then answer supported and available queries, and only then read.
 * Measured values are produced as doubles, converted by ConvertResultUnits where the units call
 * for it, and only afterwards narrowed to the element type. CountResultValues tells how many
 * values such a read yields by issuing reads of its own, so the caller can size the array, which
 * is written without a bounds check.
 */
#include "api/result_reading.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "api/control_workers.h"
#include "engine/geo_result.h"
#include "api/workers.h"
#include "foundation/output_units.h"
#include "models/geo_model.h"
#include "numerics/matrix.h"
#include "numerics/occurrence_record.h"
#include "zor/calibration.h"
#include "zor/errors.h"

namespace {

constexpr ZorInt64 kIndexAll = 0x40000000;
// The units of ZkelGetResult: the result's own output-units setting.
constexpr ZorInt64 kUnitsOfResult = 1302;
constexpr ZorInt64 kIndexDefault = 0x10000000;  // Z_DEFAULT as an index: every occurrence

// General value types.
constexpr ZorInt64 kTypeTimedOut = 10;
constexpr ZorInt64 kTypeDefineFromResult = 330;
constexpr ZorInt64 kTypeNumber = 1009;
constexpr ZorInt64 kTypeContextId = 4112;
// The calibration identifier of an occurrence's model copy.
constexpr ZorInt64 kTypeModelCalibration = 768;

constexpr ZorInt64 kEdgeCount = 56;
constexpr ZorInt64 kEdgeX = 65;
constexpr ZorInt64 kEdgeY = 144;
constexpr ZorInt64 kSelectModelEdges = 0x10000;
constexpr ZorInt64 kSelectTargetEdges = 0x80000;

constexpr ZorInt64 kPositionX = COccurrenceRecord::kTypePositionX;
constexpr ZorInt64 kPositionY = COccurrenceRecord::kTypePositionY;
constexpr ZorInt64 kForwardA = 16385;
constexpr ZorInt64 kForwardB = 16386;
constexpr ZorInt64 kForwardC = 16387;
constexpr ZorInt64 kForwardD = 16388;
constexpr ZorInt64 kReverseC = 16403;
constexpr ZorInt64 kReverseD = 16404;

// Query modes.
constexpr std::int32_t kQuerySupported = 1;
constexpr std::int32_t kQueryAvailable = 4;
constexpr std::int32_t kQueryRead = 64;

// Element codes.
constexpr ZorInt64 kElementInt32 = 0x3;
constexpr ZorInt64 kElementFloat = 0x4;
constexpr ZorInt64 kElementDouble = 0x5;
constexpr ZorInt64 kElementInt64 = 0x6;
constexpr ZorInt64 kElementIdentifier = 0x8;

constexpr ZorInt64 kElementShift = 36;
// The element code sits above the base type in the same 64-bit value: 6 shifted by 36 is
// 0x6000000000, to which a base type is added.
constexpr ZorInt64 kElementInt64Type = kElementInt64 << kElementShift;

const char16_t* const kTargetEdgesMissing =
    u"Target edges are not available. You must enable Z_SAVE_TARGET_EDGES before the find operation.";

bool IsGeneralType(ZorInt64 base) {
  return base == kTypeTimedOut || base == kTypeDefineFromResult || base == kTypeNumber || base == kTypeContextId;
}
// The edge family: an edge base type, alone or with one selector.
bool IsEdgeFamily(ZorInt64 base) {
  // Both selectors together name no edge type and are refused. Otherwise the selector is stripped
  // and the rest must be an edge base: 0x80000 + 65 leaves 65, kEdgeX.
  const ZorInt64 selector = base & (kSelectModelEdges | kSelectTargetEdges);
  if (selector == (kSelectModelEdges | kSelectTargetEdges)) return false;
  return IsEdgeResultBase(base & ~selector);
}
// The edge types that yield an array: the whole edge family except the count, which is a single
// number whatever selector it carries.
bool IsEdgeArrayType(ZorInt64 base) {
  return IsEdgeFamily(base) && (base & ~(kSelectModelEdges | kSelectTargetEdges)) != kEdgeCount;
}
bool IsGeometricContextType(std::int64_t contextType) {
  return contextType == kResultContextGeometric || contextType == kResultContextControlled;
}

// Writes the values in the size their element code names: integers truncated toward zero (or
// rounded half away from zero for edge values), floats converted.
class CValueWriter {
 public:
  CValueWriter(void* array, ZorInt64 element) : m_out(static_cast<unsigned char*>(array)), m_element(element) {}
  // Element code 0 also means double. The readers then let the values go straight into the
  // caller's array and skip the writer.
  bool IsDouble() const noexcept { return m_element == 0 || m_element == kElementDouble; }
  void Truncated(double v) {
    switch (m_element) {
      case kElementInt32:
        Put(static_cast<std::int32_t>(SaturateDoubleToInt64(v)));
        break;
      case kElementInt64:
      case kElementIdentifier:
        Put(static_cast<std::int64_t>(SaturateDoubleToInt64(v)));
        break;
      default:
        Real(v);
    }
  }
  void Rounded(double v) {
    switch (m_element) {
      case kElementInt32:
        Put(static_cast<std::int32_t>(RoundToInt64(v)));
        break;
      case kElementInt64:
      case kElementIdentifier:
        Put(RoundToInt64(v));
        break;
      default:
        Real(v);
    }
  }
  // An integer value (a count, an identifier): the low 32 bits, or converted.
  void Integer(std::int64_t v) {
    // Going through unsigned makes the cut to 32 bits well defined: 4294967297 is written as 1.
    switch (m_element) {
      case kElementInt32:
        Put(static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v))));
        break;
      case kElementInt64:
      case kElementIdentifier:
        Put(v);
        break;
      default:
        Real(static_cast<double>(v));
    }
  }
  // Truncated sends only the non-integer elements here, and this sends only the integer ones
  // there, so the two never call each other in a loop.
  void Real(double v) {
    if (m_element == kElementFloat) {
      Put(static_cast<float>(v));
    } else if (m_element == kElementInt32 || m_element == kElementInt64 || m_element == kElementIdentifier) {
      Truncated(v);
    } else {
      Put(v);
    }
  }

 private:
  template <class T>
  void Put(T v) {
    // The array arrives untyped, so the bytes are copied rather than stored through a typed
    // pointer. The position then moves by the size of the value, so successive calls fill
    // successive elements.
    std::memcpy(m_out, &v, sizeof v);
    m_out += sizeof v;
  }
  unsigned char* m_out;
  ZorInt64 m_element;
};

// The parts of a result type.
struct CTypeParts {
  ZorInt64 element = 0;
  std::int32_t mode = kQueryRead;
  ZorInt64 base = 0;
};

CTypeParts SplitType(ZorInt64 type) {
  CTypeParts parts;
  parts.element = ElementCode(type);
  // An element code that is not accepted becomes 0, which CValueWriter treats as double.
  if (!IsAcceptedElementCode(parts.element)) parts.element = 0;
  // With both flags set, the supported query wins; with neither, the mode stays at reading.
  // kElementInt64Type + kTypeNumber thus splits into element 6, mode 64 and base 1009.
  if ((type & kTypeFlagSupported) != 0) {
    parts.mode = kQuerySupported;
  } else if ((type & kTypeFlagAvailable) != 0) {
    parts.mode = kQueryAvailable;
  }
  parts.base = type & ~(kTypeElementField | kTypeFlagSupported | kTypeFlagAvailable);
  return parts;
}

// Folds the two ways of naming every occurrence into one, so the code after it compares against
// kIndexAll only. Applying it twice changes nothing.
ZorInt64 NormalIndex(ZorInt64 index) { return index == kIndexDefault ? kIndexAll : index; }

// Turns a status word of 1 into a reported error and answers true, so that the reader stops at
// once. It is asked after edge values are counted, filled or converted, and it does not clear the
// word.
bool ReportStatusMemory(ZorRecord owner, CGeoResult& result) {
  if (result.m_statusWord != 1) return false;
  zor::ReportError(owner, 30001, u"Not enough memory.", u"Cannot complete the operation.", 0,
                   0);
  return true;
}

// The edge arrays (step 7): through doubles, converted, then in the element type.
void ReadEdgeArray(ZorRecord owner, ZorId resultId, CGeoResult& result, const CTypeParts& parts, ZorInt64 index,
                   ZorInt64 outputUnits, void* array) {
  CValueWriter out(array, parts.element);
  // For the target edges of one occurrence the temporary buffer is sized by the count at the
  // general index, not by the occurrence's own count. ConvertResultUnits sizes the partner
  // coordinate in the same way.
  const bool occurrenceTarget = index != kResultGeneralIndex && (parts.base & kSelectTargetEdges) != 0;
  std::vector<double> temporary;
  double* values = static_cast<double*>(array);
  // Doubles are filled and converted in place in the caller's array. Other element types pass
  // through a temporary with at least one slot, so that there is always storage to point at.
  if (!out.IsDouble()) {
    const ZorInt64 size = result.CountEdgeValues(occurrenceTarget ? kResultGeneralIndex : index, parts.base);
    if (ReportStatusMemory(owner, result)) return;
    temporary.resize(static_cast<std::size_t>(size > 0 ? size : 1));
    values = temporary.data();
  }
  const ZorInt64 count = result.FillEdgeValues(index, parts.base, values);
  if (ReportStatusMemory(owner, result)) return;
  ConvertResultUnits(result, resultId, parts.base, index, count, outputUnits, values);
  if (ReportStatusMemory(owner, result)) return;
  if (out.IsDouble()) return;
  // Edge values are rounded, while GetOccurrenceResult truncates its values: with an integer
  // element, 2.7 becomes 3 here and 2 there.
  for (ZorInt64 i = 0; i < count; ++i) out.Rounded(values[i]);
}

void WriteAnswer(void* array, ZorInt64 element, bool yes) {
  if (array != nullptr) CValueWriter(array, element).Integer(yes ? 1 : 0);
}

void GetGeneralResult(ZorRecord owner, bool checking, ZorId resultId, CGeoResult& result, const CTypeParts& parts,
                      ZorInt64 index, ZorInt64 outputUnits, void* array) {
  const ZorInt64 base = parts.base;
  bool valid = false;
  bool available = true;
  if (IsGeneralType(base)) {
    // NormalIndex has turned the default index into kIndexAll, so a general type accepts that as
    // well as the general index.
    valid = index == kResultGeneralIndex || index == kIndexAll;
  } else if (IsEdgeResultBase(base)) {
    valid = IsGeometricContextType(result.GetContextType());
    available = result.GetTargetEdgesAvailable();
  }
  // A supported query reports nothing, since the verdict is its answer. An available query still
  // reports an invalid type, but takes missing target edges as its answer, 0.
  if (checking && parts.mode != kQuerySupported) {
    if (!valid) {
      ReportInvalidParameter(owner, u"Invalid result type.");
      return;
    }
    if (!available && parts.mode != kQueryAvailable) {
      ReportInvalidParameter(owner, kTargetEdgesMissing);
      return;
    }
  }
  if (parts.mode == kQuerySupported) return WriteAnswer(array, parts.element, valid);
  if (parts.mode == kQueryAvailable) return WriteAnswer(array, parts.element, available);
  // The type has been checked by now even when there is no array to write to.
  if (array == nullptr) return;

  CValueWriter out(array, parts.element);
  switch (base) {
    case kTypeTimedOut:
      return out.Integer(result.IsTimedOut() ? 1 : 0);
    case kTypeDefineFromResult:
      return out.Integer(result.IsUsableForDefinition() ? 1 : 0);
    case kTypeNumber:
      return out.Integer(result.GetOccurrenceCount());
    case kTypeContextId:
      return out.Integer(result.GetContext());
    case kEdgeCount: {
      const ZorInt64 count = result.CountEdgeValues(kResultGeneralIndex, base);
      if (ReportStatusMemory(owner, result)) return;
      return out.Integer(count);
    }
    default:
      break;
  }
  if (IsEdgeResultBase(base)) return ReadEdgeArray(owner, resultId, result, parts, kResultGeneralIndex, outputUnits, array);
  // Reached only without checking, because with checking on, a type that is neither general nor an
  // edge type was refused above.
  ReportInvalidParameter(owner, u"Invalid control value.");
}

// Whether the occurrences answer a type other than an edge type.
bool OccurrenceTypeSupported(CGeoResult& result, ZorInt64 base, ZorInt64 index) {
  const ZorInt64 n = result.GetOccurrenceCount();
  double ignored = 0.0;
  // With no occurrence to ask, a fresh record stands in, so the type can still be judged. An
  // answer of 2 counts as a refusal.
  if (n == 0) {
    COccurrenceRecord probe;
    return probe.Inquire(base, &ignored, kQuerySupported) != 2;
  }
  if (index == kIndexAll) {
    for (ZorInt64 i = 0; i < n; ++i) {
      // One refusing occurrence is enough to refuse the type for all of them.
      if (result.GetOccurrenceValue(base, i, &ignored, kQuerySupported) == 2) return false;
    }
    return true;
  }
  // GetOccurrenceResult takes this value from the model copy, so for a single index the record is
  // not asked.
  if (base == kTypeModelCalibration) return true;
  return result.GetOccurrenceValue(base, index, &ignored, kQuerySupported) != 2;
}

bool IsOccurrenceIndex(const CGeoResult& result, ZorInt64 index) {
  return index >= 0 && index < result.GetOccurrenceCount();
}

void GetOccurrenceResult(ZorRecord owner, bool checking, ZorId resultId, CGeoResult& result,
                         const CTypeParts& parts, ZorInt64 index, ZorInt64 outputUnits, void* array) {
  const ZorInt64 base = parts.base;
  const bool edges = IsEdgeFamily(base);
  bool supported = false;
  bool available = true;
  if (edges) {
    supported = IsGeometricContextType(result.GetContextType());
    // Each occurrence can have its own number of edges, so edge arrays are read one occurrence at
    // a time; the edge count may still be asked for all. The test precedes the query modes, so a
    // supported query with kIndexAll is reported too.
    if (checking && index == kIndexAll && IsEdgeArrayType(base)) {
      ReportInvalidParameter(owner, u"Invalid index value.");
      return;
    }
    // Only the target selector depends on what the find saved; the other edge types stay
    // available.
    if ((base & kSelectTargetEdges) != 0) available = result.GetTargetEdgesAvailable();
  } else {
    supported = OccurrenceTypeSupported(result, base, index);
  }
  if (checking) {
    if (parts.mode != kQuerySupported && !supported) {
      ReportInvalidParameter(owner, u"Invalid result type.");
      return;
    }
    if (parts.mode != kQueryAvailable && !available) {
      ReportInvalidParameter(owner, kTargetEdgesMissing);
      return;
    }
  }
  if (parts.mode == kQuerySupported) return WriteAnswer(array, parts.element, supported);
  if (parts.mode == kQueryAvailable) return WriteAnswer(array, parts.element, available);
  if (array == nullptr) return;

  // The direct path checks no index: one that names no occurrence reads nothing.
  const ZorInt64 n = result.GetOccurrenceCount();
  if (index != kIndexAll && !IsOccurrenceIndex(result, index)) return;
  CValueWriter out(array, parts.element);

  if (base == kTypeModelCalibration) {
    if (index == kIndexAll) return;
    double modelIndex = 0.0;
    result.GetOccurrenceValue(217, index, &modelIndex, kQueryRead);
    // The value comes back as a double and serves as an index into the model copies. Outside their
    // range the identifier stays 0 and no copy is touched.
    const auto m = static_cast<std::int64_t>(modelIndex);
    ZorId calibration = 0;
    if (m >= 0 && m < result.GetModelCopies().GetSize()) {
      calibration = result.GetModelCopies()[m]->GetAssociatedCalibration();
    }
    return out.Integer(calibration);
  }

  if (edges) {
    if (!IsEdgeArrayType(base)) {
      // A half-open range: index 3 gives 3 to 4, one count, and kIndexAll gives 0 to n. The writer
      // packs the counts one after another in occurrence order.
      const ZorInt64 first = index == kIndexAll ? 0 : index;
      const ZorInt64 last = index == kIndexAll ? n : index + 1;
      for (ZorInt64 i = first; i < last; ++i) {
        const ZorInt64 count = result.CountEdgeValues(i, base);
        if (ReportStatusMemory(owner, result)) return;
        out.Integer(count);
      }
      return;
    }
    // With checking on, this combination was refused above; the direct path leaves the array
    // untouched.
    if (index == kIndexAll) return;
    return ReadEdgeArray(owner, resultId, result, parts, index, outputUnits, array);
  }

  const ZorInt64 count = index == kIndexAll ? n : 1;
  std::vector<double> temporary;
  double* values = static_cast<double*>(array);
  if (!out.IsDouble()) {
    // Filled with zeros, so that a value an occurrence does not write comes out as 0.
    temporary.assign(static_cast<std::size_t>(count > 0 ? count : 1), 0.0);
    values = temporary.data();
  }
  if (index == kIndexAll) {
    for (ZorInt64 i = 0; i < n; ++i) result.GetOccurrenceValue(base, i, values + i, kQueryRead);
  } else {
    result.GetOccurrenceValue(base, index, values, kQueryRead);
  }
  // The conversion works on the doubles, before any narrowing; truncating first would lose the
  // fraction that the conversion needs.
  ConvertResultUnits(result, resultId, base, index, count, outputUnits, values);
  if (out.IsDouble()) return;
  for (ZorInt64 i = 0; i < count; ++i) out.Truncated(values[i]);
}

}  // namespace

void GetGeoResult(ZorRecord owner, bool checking, ZorId resultId, CGeoResult& result, ZorInt64 index,
                  ZorInt64 resultType, ZorInt64 outputUnits, void* array) {
  const CTypeParts parts = SplitType(resultType);
  index = NormalIndex(index);
  // General types go to the general reader whatever the index. With checking on, kTypeNumber at
  // index 3 is therefore refused there as an invalid type, not looked up in an occurrence.
  if (IsGeneralType(parts.base) || index == kResultGeneralIndex) {
    GetGeneralResult(owner, checking, resultId, result, parts, index, outputUnits, array);
  } else {
    GetOccurrenceResult(owner, checking, resultId, result, parts, index, outputUnits, array);
  }
}

// True means the index is wrong. The report flag only decides whether an error is raised as well,
// so CountResultValues can ask quietly.
bool CheckResultIndex(ZorRecord owner, ZorId resultId, ZorInt64 resultType, ZorInt64 index, bool report) {
  index = NormalIndex(index);
  const ZorInt64 base = resultType & ~(kTypeElementField | kTypeFlagSupported | kTypeFlagAvailable);
  if (base == kTypeNumber || base == kTypeTimedOut || base == kTypeContextId || index == kResultGeneralIndex ||
      index == kIndexAll) {
    return false;
  }
  const CObjectRef ref = LookUpObject(resultId);
  // An identifier that is not a result counts as having no occurrences, so whatever index gets
  // this far is refused.
  const ZorInt64 n = ref.kind == CObjectKind::kGeoResult ? ref.Result()->GetOccurrenceCount() : 0;
  if (index >= 0 && index < n) return false;
  if (report) ReportInvalidParameter(owner, u"Invalid index value.");
  return true;
}

ZorInt64 CountResultValues(ZorId resultId, ZorInt64 resultType, ZorInt64 index, bool check) {
  const CTypeParts parts = SplitType(resultType);
  // Supported and available queries write one answer, and a general type holds one value, whatever
  // the index.
  if (parts.mode != kQueryRead || IsGeneralType(parts.base)) return 1;
  // The counts are read as an application reads them, without a recording of their own.
  auto read = [resultId](ZorInt64 at, ZorInt64 type) {
    // The variable is a 64-bit integer, so the types passed in must carry kElementInt64Type;
    // without it the bytes of a double would land here. It starts at 0 so that a read that writes
    // nothing counts as none.
    std::int64_t value = 0;
    GetResultWorker(0, false, resultId, at, type, kUnitsOfResult, &value);
    return static_cast<ZorInt64>(value);
  };
  if (IsEdgeArrayType(parts.base)) {
    if (check && CheckResultIndex(0, resultId, resultType, index, false)) return 0;
    // Replaces the array type by the count behind it: 0x80000 + 65 is counted as 0x80000 + 56,
    // plus the element code. The model selector is not carried over.
    const ZorInt64 countType = kElementInt64Type + kEdgeCount + (parts.base & kSelectTargetEdges);
    if (NormalIndex(index) == kIndexAll) {
      const ZorInt64 n = read(kIndexDefault, kElementInt64Type + kTypeNumber);
      ZorInt64 total = 0;
      // Occurrences with 10, 0 and 25 edges give a total of 35.
      for (ZorInt64 i = 0; i < n; ++i) total += read(i, countType);
      return total;
    }
    return read(index, countType);
  }
  if (NormalIndex(index) == kIndexAll) return read(kIndexDefault, kElementInt64Type + kTypeNumber);
  return 1;
}

// ---- Units ----------------------------------------------------------------------------------------

namespace {

// The point (x', y') in pixels of the model origin under the forward pose of an occurrence, with
// the elements a, b of the pose.
bool ConvertedPoseOrigin(CGeoResult& result, ZorId resultId, ZorInt64 occurrence, double* a, double* b,
                         double* x, double* y) {
  double c = 0.0, d = 0.0, modelIndex = 0.0;
  result.GetOccurrenceValue(kForwardA, occurrence, a, kQueryRead);
  result.GetOccurrenceValue(kForwardB, occurrence, b, kQueryRead);
  result.GetOccurrenceValue(kForwardC, occurrence, &c, kQueryRead);
  result.GetOccurrenceValue(kForwardD, occurrence, &d, kQueryRead);
  result.GetOccurrenceValue(217, occurrence, &modelIndex, kQueryRead);
  // The origin stays (0, 0) without a calibrated model copy, and the point is then just (c, d).
  // With a = 0, b = 1, c = 10, d = 20 and an origin of (2, 3), the world point is (0*2 + 1*3 + 10,
  // 0*3 - 1*2 + 20) = (13, 18), which is then converted to pixels.
  double ox = 0.0, oy = 0.0;
  const auto m = static_cast<std::int64_t>(modelIndex);
  if (m >= 0 && m < result.GetModelCopies().GetSize()) {
    const CGeoModel* model = result.GetModelCopies()[m];
    if (model->IsCalibrated()) model->ConvertPoint(zor::kPixelToWorld, 0.0, 0.0, &ox, &oy);
  }
  *x = *a * ox + *b * oy + c;
  *y = *a * oy - *b * ox + d;
  return zor::ConvertPoint(resultId, zor::kWorldToPixel, *x, *y, x, y);
}

}  // namespace

void ConvertResultUnits(CGeoResult& result, ZorId resultId, ZorInt64 type, ZorInt64 index, ZorInt64 count,
                        ZorInt64 outputUnits, double* values) {
  // The values stay as they were read unless this call answers nonzero.
  if (!ZkelResultCalibrationError(0, resultId, result.GetOutputUnits(), outputUnits, kOutputUnitsWorld)) return;
  if (count <= 0) return;
  const ZorInt64 first = index == kIndexAll ? 0 : index;
  const auto n = static_cast<std::size_t>(count);

  // A point converts only as a pair, so the other coordinate is read for the same occurrences,
  // converted along with the requested one and then dropped.
  if (type == kPositionX || type == kPositionY) {
    const ZorInt64 other = type == kPositionX ? kPositionY : kPositionX;
    std::vector<double> others(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      result.GetOccurrenceValue(other, first + static_cast<ZorInt64>(i), &others[i], kQueryRead);
    }
    // The caller's array takes the x or the y role according to the type, and the conversion
    // writes back over its input, so the answer ends up in values.
    double* xs = type == kPositionX ? values : others.data();
    double* ys = type == kPositionX ? others.data() : values;
    zor::ConvertPointArrays(resultId, zor::kWorldToPixel, count, xs, ys, xs, ys);
    return;
  }
  const ZorInt64 edgeBase = type & ~(kSelectModelEdges | kSelectTargetEdges);
  if (IsEdgeFamily(type) && (edgeBase == kEdgeX || edgeBase == kEdgeY)) {
    // Subtracting the base leaves the selector, so the partner comes from the same edges: 0x80000
    // + 65 pairs with 0x80000 + 144.
    const ZorInt64 otherType = (type - edgeBase) + (edgeBase == kEdgeX ? kEdgeY : kEdgeX);
    const ZorInt64 otherSize = result.CountEdgeValues(
        index != kResultGeneralIndex && (type & kSelectTargetEdges) != 0 ? kResultGeneralIndex : index, otherType);
    // At least count elements, because the conversion walks that many in both arrays.
    std::vector<double> others(static_cast<std::size_t>(otherSize > count ? otherSize : count), 0.0);
    result.FillEdgeValues(index, otherType, others.data());
    double* xs = edgeBase == kEdgeX ? values : others.data();
    double* ys = edgeBase == kEdgeX ? others.data() : values;
    zor::ConvertPointArrays(resultId, zor::kWorldToPixel, count, xs, ys, xs, ys);
    return;
  }
  if (type == kForwardC || type == kForwardD || type == kReverseC || type == kReverseD) {
    for (std::size_t i = 0; i < n; ++i) {
      double a = 0.0, b = 0.0, x = 0.0, y = 0.0;
      // When the origin does not convert, the value keeps its unconverted form and the loop goes
      // on with the next occurrence.
      if (!ConvertedPoseOrigin(result, resultId, first + static_cast<ZorInt64>(i), &a, &b, &x, &y)) continue;
      if (type == kForwardC) {
        values[i] = x;
      } else if (type == kForwardD) {
        values[i] = y;
      } else {
        // The reverse offset is the forward one put through the inverse of the matrix (a, b; -b,
        // a), whose determinant is norm. With a = 0, b = 2 and the point (10, 6), norm is 4 and
        // the offset is (3, -5); the forward pose takes that back to 2*(-5) + 10 = 0 and -2*3 + 6
        // = 0.
        const double norm = a * a + b * b;
        values[i] = type == kReverseC ? -(a * x - b * y) / norm : -(a * y + b * x) / norm;
      }
    }
  }
}
