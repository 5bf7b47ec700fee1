// Regions on graphic lists: besides the drawn primitives, a graphic list of the host stand-in can
// hold regions (rectangles with a position, sizes, an angle, the units of their coordinates and a
// mode), which the host answers item by item. The regions live as long as the list; freeing the
// list drops them, clearing its drawing does not.
#pragma once
#include "zor/types.h"

namespace zor {

// The kind of a rectangular region.
inline constexpr ZorInt64 kRegionRectangle = 1512;
// The mode of a region whose position is its centre (any other mode: its top-left corner).
inline constexpr ZorInt64 kRegionCentred = 2;

// Items of InquireGraphicListItem; an item may carry an element code in bits 36 to 39 (0x5 double,
// any other code a 64-bit integer).
inline constexpr ZorInt64 kListItemRegionCount = 1519;  // with the list class
inline constexpr ZorInt64 kListItemRegionKind = 1518;
inline constexpr ZorInt64 kListItemUnits = 121;  // kUnitsPixel or kUnitsWorld of graphics.h
inline constexpr ZorInt64 kListItemAngle = 2048;
inline constexpr ZorInt64 kListItemPositionX = 0x3400;
inline constexpr ZorInt64 kListItemPositionY = 0x4400;
inline constexpr ZorInt64 kListItemSizeX = 1212;
inline constexpr ZorInt64 kListItemSizeY = 1213;
inline constexpr ZorInt64 kListItemMode = 1524;
// The class argument: a question about the list as a whole, or about one region of it.
inline constexpr ZorInt64 kListClassList = 0x8000000;
inline constexpr ZorInt64 kListClassRegion = 0x1000000;

struct GraphicRegion {
  ZorInt64 kind = kRegionRectangle;
  double positionX = 0.0;
  double positionY = 0.0;
  double sizeX = 0.0;
  double sizeY = 0.0;
  double angle = 0.0;  // degrees
  ZorInt64 units = 0x1000;  // kUnitsPixel
  ZorInt64 mode = 1;
};

// Appends a region to a graphic list; false for what is not a graphic list.
bool AddGraphicRegion(ZorId graphicList, const GraphicRegion& region);

// One item of a graphic list (class kListClassList) or of its region at the index (class
// kListClassRegion; kDefault: the first region). The answer goes through `out` when it is not
// null, as a double for element code 0x5 and as a 64-bit integer otherwise, and is returned
// truncated. Answers 0 and writes nothing for what is not a graphic list, an unknown item or class,
// or an index that names no region.
ZorInt64 InquireGraphicListItem(ZorId graphicList, ZorInt64 listClass, ZorInt64 index, ZorInt64 item,
                                void* out);  // host ordinal 1766

}  // namespace zor
