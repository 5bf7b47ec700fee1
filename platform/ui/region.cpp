// Regions: the canonical rectangle sets and the HRGN objects over them (in the drawing service's
// object space, under its mutex).
#include <algorithm>
#include <unordered_map>

#include "platform/ui/gdi_state.h"
#include "platform/ui/rect_set.h"
#include "platform/ui/region.h"

namespace zwin {
namespace detail {

namespace {
// A half-open stretch [left, right) of one band. The equality operator lets CombineSets compare
// whole rows when it decides whether two bands can be joined.
struct Span {
  LONG left, right;
  friend bool operator==(const Span&, const Span&) = default;
};

// The spans of a set within the band [top, bottom) (the set's rectangles either cover the band
// or miss it, since the band edges include every rectangle edge).
std::vector<Span> SpansIn(const RectSet& s, LONG top, LONG bottom) {
  std::vector<Span> spans;
  for (const RECT& r : s)
    if (r.top <= top && r.bottom >= bottom) spans.push_back({r.left, r.right});
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.left < b.left; });
  return spans;
}

// The right edge is outside, so of two touching spans just the second holds their shared x.
bool Inside(const std::vector<Span>& spans, LONG x) {
  for (const Span& s : spans)
    if (x >= s.left && x < s.right) return true;
  return false;
}

bool Apply(SetOp op, bool a, bool b) {
  switch (op) {
    case SetOp::kAnd: return a && b;
    case SetOp::kOr: return a || b;
    case SetOp::kXor: return a != b;
    case SetOp::kDiff: return a && !b;
  }
  return false;
}
}  // namespace

// Cuts the plane at the y edges of both sets, then cuts each band at its x edges and asks the
// operation cell by cell. With a = {0,0,10,10} and b = {5,5,15,15} the bands are [0,5), [5,10) and
// [10,15); kOr gives the rows 0-10, 0-15 and 5-15, while kAnd keeps just {5,5,10,10}.
RectSet CombineSets(const RectSet& a, const RectSet& b, SetOp op) {
  std::vector<LONG> ys;
  for (const RectSet* s : {&a, &b})
    for (const RECT& r : *s) {
      ys.push_back(r.top);
      ys.push_back(r.bottom);
    }
  std::sort(ys.begin(), ys.end());
  // Duplicate edges would make bands of no height, and with them empty rectangles in the result.
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  RectSet out;
  std::vector<Span> previous;
  std::size_t previousStart = 0;
  LONG previousBottom = 0;
  // Two empty sets leave ys empty; the test i + 1 < size then ends at once without wrapping below
  // zero.
  for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
    LONG top = ys[i], bottom = ys[i + 1];
    std::vector<Span> sa = SpansIn(a, top, bottom), sb = SpansIn(b, top, bottom);
    std::vector<LONG> xs;
    for (const auto* spans : {&sa, &sb})
      for (const Span& s : *spans) {
        xs.push_back(s.left);
        xs.push_back(s.right);
      }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::vector<Span> row;
    for (std::size_t j = 0; j + 1 < xs.size(); ++j) {
      // No edge lies between xs[j] and xs[j + 1], so the answer at the left end holds for the
      // whole cell.
      if (!Apply(op, Inside(sa, xs[j]), Inside(sb, xs[j]))) continue;
      // Extends the last span when the cell touches it, which keeps the spans of a row apart from
      // each other.
      if (!row.empty() && row.back().right == xs[j]) row.back().right = xs[j + 1];
      else row.push_back({xs[j], xs[j + 1]});
    }
    if (row.empty()) {
      // A band with nothing in it breaks the run, so the rows above and below it stay separate
      // bands.
      previous.clear();
      continue;
    }
    // A row equal to the one directly above makes no new rectangles: those from previousStart on
    // grow downwards. {0,0,10,5} joined with {0,5,10,10} thus ends as the single {0,0,10,10},
    // which KindOf and EqualRgn rely on.
    if (!previous.empty() && previousBottom == top && row == previous) {
      for (std::size_t k = previousStart; k < out.size(); ++k) out[k].bottom = bottom;  // join the bands
    } else {
      previousStart = out.size();
      for (const Span& s : row) out.push_back({s.left, top, s.right, bottom});
      previous = row;
    }
    previousBottom = bottom;
  }
  return out;
}

// Inverted rectangles count as empty too. Keeping them out of the sets lets empty() stand for an
// empty area.
RectSet SetOfRect(const RECT& r) {
  if (r.right <= r.left || r.bottom <= r.top) return {};
  return {r};
}

RECT BoundsOf(const RectSet& s) {
  if (s.empty()) return RECT{};
  RECT b = s.front();
  for (const RECT& r : s) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

// Every rectangle moves by the same amount, so order, gaps and bands stay canonical and no rebuild
// is needed.
void OffsetSet(RectSet& s, int dx, int dy) {
  for (RECT& r : s) r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

bool SetContains(const RectSet& s, POINT p) {
  for (const RECT& r : s)
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return true;
  return false;
}

}  // namespace detail

// ---- HRGN objects --------------------------------------------------------------------------------

namespace {
using detail::RectSet;

// The map is allocated on first use and not destroyed at exit, so regions can still be reached
// while static objects are torn down.
std::unordered_map<std::uint64_t, RectSet>& Regions() {  // under the drawing service's mutex
  static auto* regions = new std::unordered_map<std::uint64_t, RectSet>;
  return *regions;
}

// The pointer leads into the map and survives insertions, but not the erasure of its region, so
// use it only while the mutex is held.
RectSet* FindRegion(HRGN region) {
  auto it = Regions().find(HandleValue(region));
  return it == Regions().end() ? nullptr : &it->second;
}

// Counting rectangles is enough because a canonical set holds a rectangular area as exactly one
// rectangle.
int KindOf(const RectSet& s) { return s.empty() ? NULLREGION : s.size() == 1 ? SIMPLEREGION : COMPLEXREGION; }
}  // namespace

// Takes no lock, so the caller must hold the mutex. The count drops only when a region was really
// erased, matching the increment in CreateRectRgn.
bool gdi::DeleteRegionLocked(std::uint64_t handle) {
  if (Regions().erase(handle) == 0) return false;
  --S().liveCreated;
  return true;
}

// An empty rectangle still gives a live region, with an empty set, that can serve as the
// destination of CombineRgn.
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  std::lock_guard lock(gdi::S().mutex);
  std::uint64_t h = gdi::NewHandle();
  Regions()[h] = detail::SetOfRect(RECT{left, top, right, bottom});
  ++gdi::S().liveCreated;
  return HandleFromValue<HRGN>(h);
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
  std::lock_guard lock(gdi::S().mutex);
  RectSet* s = FindRegion(region);
  if (!s) return FALSE;
  *s = detail::SetOfRect(RECT{left, top, right, bottom});
  return TRUE;
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  std::lock_guard lock(gdi::S().mutex);
  RectSet* d = FindRegion(dst);
  RectSet* sa = FindRegion(a);
  // A copy needs no second source; using sa again lets the check below pass whatever b is.
  RectSet* sb = mode == RGN_COPY ? sa : FindRegion(b);
  if (!d || !sa || !sb) return 0;
  // The result is built apart from the operands, so dst may be the same region as a or b, and an
  // unknown mode leaves dst unchanged.
  RectSet result;
  switch (mode) {
    case RGN_COPY: result = *sa; break;
    case RGN_AND: result = detail::CombineSets(*sa, *sb, detail::SetOp::kAnd); break;
    case RGN_OR: result = detail::CombineSets(*sa, *sb, detail::SetOp::kOr); break;
    case RGN_XOR: result = detail::CombineSets(*sa, *sb, detail::SetOp::kXor); break;
    case RGN_DIFF: result = detail::CombineSets(*sa, *sb, detail::SetOp::kDiff); break;
    default: return 0;
  }
  *d = std::move(result);
  return KindOf(*d);
}

int OffsetRgn(HRGN region, int dx, int dy) {
  std::lock_guard lock(gdi::S().mutex);
  RectSet* s = FindRegion(region);
  if (!s) return 0;
  detail::OffsetSet(*s, dx, dy);
  return KindOf(*s);
}

int GetRgnBox(HRGN region, RECT* box) {
  std::lock_guard lock(gdi::S().mutex);
  RectSet* s = FindRegion(region);
  if (!s || !box) return 0;
  *box = detail::BoundsOf(*s);
  return KindOf(*s);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  std::lock_guard lock(gdi::S().mutex);
  RectSet* s = FindRegion(region);
  return s && detail::SetContains(*s, POINT{x, y});
}

// Tests for a non-empty intersection, so touching is not enough: a region ending at x = 10 does
// not meet a rectangle starting at x = 10.
BOOL RectInRegion(HRGN region, const RECT* rect) {
  if (!rect) return FALSE;
  std::lock_guard lock(gdi::S().mutex);
  RectSet* s = FindRegion(region);
  return s && !detail::CombineSets(*s, detail::SetOfRect(*rect), detail::SetOp::kAnd).empty();
}

BOOL EqualRgn(HRGN a, HRGN b) {
  std::lock_guard lock(gdi::S().mutex);
  RectSet* sa = FindRegion(a);
  RectSet* sb = FindRegion(b);
  if (!sa || !sb) return FALSE;
  if (sa->size() != sb->size()) return FALSE;
  // Equal areas have identical canonical lists, so comparing them in order is a complete test.
  for (std::size_t i = 0; i < sa->size(); ++i) {
    const RECT &x = (*sa)[i], &y = (*sb)[i];
    if (x.left != y.left || x.top != y.top || x.right != y.right || x.bottom != y.bottom) return FALSE;
  }
  return TRUE;
}

// Returns a copy, which the caller can use after the mutex is released.
std::vector<RECT> GetRegionRects(HRGN region) {
  std::lock_guard lock(gdi::S().mutex);
  RectSet* s = FindRegion(region);
  return s ? *s : RectSet{};
}

bool detail::RegionRects(void* region, RectSet* out) {
  std::lock_guard lock(gdi::S().mutex);
  RectSet* s = FindRegion(static_cast<HRGN>(region));
  if (!s) return false;
  *out = *s;
  return true;
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
  return RedrawWindow(hwnd, nullptr, region, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL ValidateRgn(HWND hwnd, HRGN region) {
  // RedrawWindow would get neither rectangle nor region here, so a null region goes to
  // ValidateRect instead.
  if (!region) return ValidateRect(hwnd, nullptr);
  return RedrawWindow(hwnd, nullptr, region, RDW_VALIDATE | RDW_NOCHILDREN);
}

int GetUpdateRgn(HWND hwnd, HRGN region, BOOL) {
  RectSet update;
  // The update area is fetched before the drawing mutex is taken, so UpdateRects runs without that
  // lock held.
  if (!detail::UpdateRects(hwnd, &update)) return 0;
  std::lock_guard lock(gdi::S().mutex);
  RectSet* s = FindRegion(region);
  if (!s) return 0;
  *s = std::move(update);
  return KindOf(*s);
}

}  // namespace zwin
