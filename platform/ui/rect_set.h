// Areas as sets of rectangles, the layer's representation of regions (update regions, HRGN
// objects, clips). A set is kept canonical: bands from top to bottom, each a row of disjoint
// rectangles from left to right that share the band's top and bottom, with touching rectangles of
// a band merged and equal neighbouring bands joined; so two equal areas have equal sets.
#pragma once
#include <vector>

#include "platform/ui/zwin_types.h"

namespace zwin::detail {

using RectSet = std::vector<RECT>;

enum class SetOp { kAnd, kOr, kXor, kDiff };
RectSet CombineSets(const RectSet& a, const RectSet& b, SetOp op);
RectSet SetOfRect(const RECT& r);  // empty for an empty rectangle
RECT BoundsOf(const RectSet& s);   // all zero for an empty set
void OffsetSet(RectSet& s, int dx, int dy);
bool SetContains(const RectSet& s, POINT p);

// The rectangles of an HRGN (false for a bad handle), and a window's update region in client
// coordinates (false for a bad window).
bool RegionRects(void* region, RectSet* out);
bool UpdateRects(HWND hwnd, RectSet* out);

}  // namespace zwin::detail
