// The geometric branches of the draw entry: the twin's checks and the drawing of a context's
// models or a result's occurrences.
#include "api/draw_worker.h"

#include <cstdint>
#include <limits>

#include "api/control_workers.h"
#include "engine/draw_objects.h"
#include "engine/geo_context.h"
#include "engine/geo_result.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/errors.h"
#include "zor/objects.h"

namespace {

constexpr ZorInt64 kFunctionCodeDraw = 0x40808E06;
constexpr ZorInt64 kIndexAll = 0x40000000;
constexpr ZorInt64 kIndexDefault = 0x10000000;  // Z_DEFAULT
constexpr ZorInt64 kControlDefault = 0x10000000;
constexpr ZorInt64 kKindSourcePlace = 409;
constexpr ZorInt64 kKindResult = 0x1000;
constexpr ZorInt64 kKindContext = 0x10000;
constexpr ZorInt64 kControlFlagExtra = 0x40000000;

constexpr ZorInt64 kOperationImage = 0x2;
constexpr ZorInt64 kOperationEdges = 0x4;
constexpr ZorInt64 kOperationDontCare = 0x8;
constexpr ZorInt64 kOperationFlatRegions = 0x10;
constexpr ZorInt64 kOperationWeights = 0x100;
constexpr ZorInt64 kOperationModelEdges = 0x10000;
constexpr ZorInt64 kOperationTargetEdges = 0x80000;
constexpr ZorInt64 kOperationTargetSegments = 0x100000;
// Bits 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x100 and 0x200; an operation with any other bit is
// refused for a context.
constexpr ZorInt64 kValidContextOperations = 0x37E;
// Bits 0x4, 0x20, 0x40, 0x200 and 0x80000. It shares no bit with kRasterOperations (0x11A), and
// target segments (0x100000) are absent because they are accepted only with the general index.
constexpr ZorInt64 kValidOccurrenceOperations = 0x80264;
constexpr ZorInt64 kRasterOperations = kOperationImage | kOperationDontCare | kOperationFlatRegions | kOperationWeights;

constexpr ZorInt64 kBufferModifiedItem = 0x1000;
constexpr ZorInt64 kBufferModifiedValue = 4;

void ReportOperation(ZorRecord owner, const char16_t* message) {
  zor::ReportError(owner, 30003, u"Operation error.", message, 0, 0);
}

// An operation of 0 is refused too. For an occurrence, 0xC fails because 0x8 remains after the
// bits of 0x80264 are removed.
bool IsSubset(ZorInt64 operation, ZorInt64 valid) { return operation != 0 && (operation & ~valid) == 0; }

// The indices an index names, given the count.
struct CIndexRange {
  // Half open: first is included, end is not, so equal values make an empty range.
  ZorInt64 first;
  ZorInt64 end;
};

// The default index means every occurrence of a result but only model 0 of a context. A plain
// index is not compared with the count: index 5 with a count of 3 gives 5 to 6, and the drawing
// loops skip it.
CIndexRange RangeOf(ZorInt64 index, ZorInt64 count, bool result) {
  if (index == kIndexDefault) return result ? CIndexRange{0, count} : CIndexRange{0, 1};
  if (index == kIndexAll) return CIndexRange{0, count};
  // The largest index names nothing, and has no end to count to.
  if (index == std::numeric_limits<ZorInt64>::max()) return CIndexRange{index, index};
  return CIndexRange{index, index + 1};
}

// Draws the named occurrences in index order and stops at the first error status. False means the
// error has been reported, and the caller then neither marks the buffer as modified nor commits.
bool DrawResult(ZorRecord owner, ZorId resultId, CGeoResult& result, CGraphicContextHolder& holder,
                const CDrawDestination& destination, const CDrawTransform& transform, ZorInt64 operation,
                ZorInt64 index, ZorInt64 count) {
  // When edges are requested, the separate model edge bit is dropped.
  if ((operation & kOperationEdges) != 0) operation &= ~kOperationModelEdges;
  // Both with a calibration: the destination's; only the result: the result's.
  const bool resultCalibrated = zor::AttachedCalibration(resultId) != 0;
  const bool destinationCalibrated = zor::AttachedCalibration(destination.GetId()) != 0;
  // A calibration on the destination alone gives 0, as does none at all: without a calibrated
  // result no source is passed.
  const ZorId calibrationSource = resultCalibrated ? (destinationCalibrated ? destination.GetId() : resultId) : 0;
  const CIndexRange range = RangeOf(index, count, true);
  for (ZorInt64 i = range.first; i < range.end; ++i) {
    // An index outside the result draws nothing (the direct path checks none).
    if (i != kResultGeneralIndex && (i < 0 || i >= result.GetOccurrenceCount())) continue;
    result.Draw(holder, destination, calibrationSource, resultId, operation, kKindResult, i);
    // Restored before the status is examined, so the graphic context gets the caller's transform
    // back on the error returns too, and each entry starts from it.
    holder.RestoreTransform(transform);
    if (result.m_statusWord == 7) {
      ReportOperation(owner, u"Cannot use a scale and offset on both model and graphic context when drawing.");
      return false;
    }
    if (result.m_statusWord == 8) {
      ReportOperation(owner, u"Cannot perform the operation because a necessary calibration context has been freed.");
      return false;
    }
  }
  return true;
}

bool DrawContext(ZorRecord owner, CGeoContext& context, CGraphicContextHolder& holder,
                 const CDrawDestination& destination, const CDrawTransform& transform, ZorInt64 operation,
                 ZorInt64 index, ZorInt64 kind, ZorInt64 count) {
  // Clears what an earlier operation left, as an old 1 or 7 would be taken below for a failure of
  // this drawing.
  context.SetStatus(0);
  const CIndexRange range = RangeOf(index, count, false);
  for (ZorInt64 i = range.first; i < range.end; ++i) {
    if (i < 0 || i >= context.GetModelCount()) continue;
    // Images and weights first, under everything else.
    context.DrawModel(holder, destination, operation & (kOperationImage | kOperationWeights), kind, i);
    holder.RestoreTransform(transform);
    context.DrawModel(holder, destination, operation & ~(kOperationImage | kOperationWeights), kind, i);
    holder.RestoreTransform(transform);
    if (context.GetStatus() == 1) {
      zor::ReportError(owner, 30001, u"Not enough memory.", u"Cannot complete the operation.", 0,
                       0);
      return false;
    }
    if (context.GetStatus() == 7) {
      ReportOperation(owner, u"Cannot use a scale and offset on both model and graphic context when drawing.");
      return false;
    }
  }
  return true;
}

}  // namespace

// Any other kind counts 0, so an index of "all" then names an empty range.
ZorInt64 DrawCount(const CObjectRef& object) {
  if (object.kind == CObjectKind::kGeoResult) return object.Result()->GetOccurrenceCount();
  if (object.kind == CObjectKind::kGeoContext) return object.Context()->GetModelCount();
  return 0;
}

// Validates a draw request and normalizes it in place: the index and the control flag are written
// back through their pointers. The first failed check reports and returns false, and the later
// checks rely on the earlier ones having passed.
bool CheckDraw(ZorRecord record, const CObjectRef& object, ZorId destination, ZorInt64 operation,
               ZorInt64* index, ZorInt64* controlFlag, ZorInt64 count) {
  *controlFlag &= ~kControlFlagExtra;
  const bool result = object.kind == CObjectKind::kGeoResult;
  // Replaced before the range test, which would otherwise take 0x10000000 for an ordinary index.
  if (*index == kIndexDefault) *index = result ? kIndexAll : 0;
  const ZorInt64 i = *index;

  if (*controlFlag != kKindSourcePlace && *controlFlag != kControlDefault) {
    ReportInvalidParameter(record, u"Invalid control flag.");
    return false;
  }
  if (result && *controlFlag == kKindSourcePlace) {
    ReportInvalidParameter(record, u"Invalid control flag.");
    return false;
  }
  // "All" passes even when the count is 0. The general index passes here for both kinds and is
  // refused for contexts just below.
  if (i != kIndexAll && i != kResultGeneralIndex && (i < 0 || i >= count)) {
    ReportInvalidParameter(record, u"Invalid index value.");
    return false;
  }
  if (!result && i == kResultGeneralIndex) {
    ReportInvalidParameter(record, u"Invalid Index for a context identifier.");
    return false;
  }
  if (result) {
    CGeoResult& r = *object.Result();
    // The general index takes exactly 0x80004 or 0x100000, with no other mix; an occurrence takes
    // any nonempty subset of its mask.
    const bool valid = i == kResultGeneralIndex
                           ? (operation == (kOperationTargetEdges | kOperationEdges) ||
                              operation == kOperationTargetSegments)
                           : IsSubset(operation, kValidOccurrenceOperations);
    if (!valid) {
      ReportInvalidParameter(record, u"Invalid drawing operation.");
      return false;
    }
    if ((operation & (kOperationTargetEdges | kOperationTargetSegments)) != 0) {
      const std::int64_t contextType = r.GetContextType();
      // A geometric context must have kept its target edges. A controlled one may draw target
      // edges but not segments, and other context types may draw neither.
      if (contextType == kResultContextGeometric) {
        if (!r.GetTargetEdgesAvailable()) {
          ReportInvalidParameter(record, u"Target edges are not available. You must enable Z_SAVE_TARGET_EDGES "
                                         u"before the find operation.");
          return false;
        }
      } else if (contextType != kResultContextControlled || (operation & kOperationTargetSegments) != 0) {
        ReportInvalidParameter(record, u"Invalid drawing operation.");
        return false;
      }
    }
  } else {
    CGeoContext& c = *object.Context();
    if (!IsSubset(operation, kValidContextOperations)) {
      ReportInvalidParameter(record, u"Invalid drawing operation.");
      return false;
    }
    // The draw entry's own "all" index is translated to kAllModels for the context's methods.
    if (c.IsEmptyAutoDefineModel(i == kIndexAll ? kAllModels : i)) {
      ReportOperation(record, u"Cannot perform drawing of an empty model.");
      return false;
    }
    // The size matters only when edges or the image are drawn. Sizes 2 and 4 are refused, each
    // with its message; other answers pass.
    if ((operation & (kOperationEdges | kOperationImage)) != 0) {
      const int size = c.CheckModelSize(i == kIndexAll ? kAllModels : i, false);
      if (size == 2) {
        ReportOperation(record,
                        u"Synthetic model size (combined with pixel scale and scale) is smaller than the minimum "
                        u"supported.");
        return false;
      }
      if (size == 4) {
        ReportOperation(record, u"The pixel size of the calibrated synthetic model is smaller than the minimum supported.");
        return false;
      }
    }
  }
  // In effect this concerns contexts only, as no operation accepted above for a result contains a
  // raster bit.
  if (zor::InquireObjectType(destination) == CDrawDestination::kTypeGraphicList &&
      (operation & kRasterOperations) != 0) {
    ReportInvalidParameter(record, u"Z_DRAW_IMAGE, Z_DRAW_DONT_CARE, Z_DRAW_FLAT_REGIONS and Z_DRAW_WEIGHT_REGIONS "
                                   u"are not valid draw operations with a graphic list destination.");
    return false;
  }
  return true;
}

// Also serves callers that skip CheckDraw, so it resolves the default index, the extra flag bit
// and a missing count itself.
void DrawGeoObject(ZorRecord owner, const CObjectRef& object, ZorId objectId, ZorId graphicContext,
                   ZorId destinationId, ZorInt64 operation, ZorInt64 index, ZorInt64 controlFlag, ZorInt64 count) {
  CDrawDestination destination(destinationId);
  // Nothing to draw into: refused as the host refuses its own drawing there.
  if (!destination.IsImage() && !destination.IsGraphicList()) {
    ReportInvalidParameter(owner, u"The destination is not an image buffer or a graphic list.");
    return;
  }
  CGraphicContextHolder holder(graphicContext);
  // Read once, before anything is drawn; the loops restore this copy after every drawing call.
  const CDrawTransform transform = holder.ReadTransform();
  CDrawTargetBuffer target(destination, kFunctionCodeDraw);
  // The direct path is given no count: "all" then means every entry.
  if (count < 0) count = DrawCount(object);
  const bool result = object.kind == CObjectKind::kGeoResult;
  if (result) {
    // A context keeps its default index, which RangeOf turns into model 0.
    if (index == kIndexDefault) index = kIndexAll;
    if (!DrawResult(owner, objectId, *object.Result(), holder, destination, transform, operation, index, count)) return;
  } else {
    // Any flag other than 409, the default included, draws with the context kind; 409 combined
    // with 0x40000000 still counts as 409.
    const ZorInt64 kind = (controlFlag & ~kControlFlagExtra) == kKindSourcePlace ? kKindSourcePlace : kKindContext;
    if (!DrawContext(owner, *object.Context(), holder, destination, transform, operation, index, kind, count)) return;
  }
  // Reached only when all drawing succeeded. A graphic list has no buffer to mark as modified, but
  // is committed all the same.
  if (destination.IsImage()) zor::ControlBuffer(destination.GetId(), kBufferModifiedItem, kBufferModifiedValue);
  target.Commit();
}
