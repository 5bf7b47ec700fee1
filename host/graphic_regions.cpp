// The regions of graphic lists, kept beside the lists by identifier.
#include "zor/graphic_regions.h"

#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "zor/objects.h"

namespace zor {
namespace {

// Four bits of an item code, bits 36 to 39, choose the type of the answer; the rest names the
// item.
constexpr ZorInt64 kElementField = 0xF000000000LL;
constexpr ZorInt64 kElementDouble = 0x5000000000LL;

// Guards g_regions. RegionsOf does not lock, so its callers must hold this and use the returned
// pointer only while they do.
std::mutex g_regionsLock;
std::map<ZorId, std::vector<GraphicRegion>> g_regions;

bool IsGraphicList(ZorId id) { return id != 0 && InquireObjectType(id) == kTypeGraphicList; }

// The regions of a live list; the regions of a list that is gone are dropped first.
std::vector<GraphicRegion>* RegionsOf(ZorId list) {
  if (!IsGraphicList(list)) {
    g_regions.erase(list);
    return nullptr;
  }
  // A live list without regions gets an empty entry here, so it answers a count of 0 and not a
  // failure.
  return &g_regions[list];
}

bool RegionItem(const GraphicRegion& region, ZorInt64 item, double* answer) {
  switch (item) {
    case kListItemRegionKind: *answer = static_cast<double>(region.kind); return true;
    case kListItemUnits: *answer = static_cast<double>(region.units); return true;
    case kListItemAngle: *answer = region.angle; return true;
    case kListItemPositionX: *answer = region.positionX; return true;
    case kListItemPositionY: *answer = region.positionY; return true;
    case kListItemSizeX: *answer = region.sizeX; return true;
    case kListItemSizeY: *answer = region.sizeY; return true;
    case kListItemMode: *answer = static_cast<double>(region.mode); return true;
    default: return false;
  }
}

ZorInt64 Truncate(double v) {
  // The negated comparison also sends NaN to INT64_MIN. Both limits lie 2048 inside the 64-bit
  // range, so the cast below cannot overflow; it cuts towards zero, -2.7 to -2.
  if (!(v > -9223372036854773760.0)) return INT64_MIN;
  if (v >= 9223372036854773760.0) return INT64_MAX;
  return static_cast<ZorInt64>(v);
}

}  // namespace

bool AddGraphicRegion(ZorId graphicList, const GraphicRegion& region) {
  std::lock_guard<std::mutex> lock(g_regionsLock);
  std::vector<GraphicRegion>* regions = RegionsOf(graphicList);
  if (regions == nullptr) return false;
  regions->push_back(region);
  return true;
}

ZorInt64 InquireGraphicListItem(ZorId graphicList, ZorInt64 listClass, ZorInt64 index, ZorInt64 item, void* out) {
  const ZorInt64 element = item & kElementField;
  const ZorInt64 bare = item & ~kElementField;
  double answer = 0.0;
  {
    std::lock_guard<std::mutex> lock(g_regionsLock);
    const std::vector<GraphicRegion>* regions = RegionsOf(graphicList);
    if (regions == nullptr) return 0;
    if (listClass == kListClassList && bare == kListItemRegionCount) {
      answer = static_cast<double>(regions->size());
    } else if (listClass == kListClassRegion) {
      // A default index means the first region.
      const ZorInt64 at = index == kDefault ? 0 : index;
      if (at < 0 || at >= static_cast<ZorInt64>(regions->size())) return 0;
      if (!RegionItem((*regions)[static_cast<std::size_t>(at)], bare, &answer)) return 0;
    } else {
      return 0;
    }
  }
  // Without the double type in the code, 8 bytes of integer are written. An angle of 12.75 asked
  // for as a double stores 12.75 but returns 12. On the failing returns above, out is not written.
  if (out != nullptr) {
    if (element == kElementDouble) {
      std::memcpy(out, &answer, sizeof answer);
    } else {
      const ZorInt64 integer = Truncate(answer);
      std::memcpy(out, &integer, sizeof integer);
    }
  }
  return Truncate(answer);
}

}  // namespace zor
