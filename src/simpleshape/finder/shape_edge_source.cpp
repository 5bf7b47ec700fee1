/*
 * Turns a target, an image or an edge result, into chains of edge points with vertices and
 * polarity signs, and gives the finder points and index ranges from them. Prepare comes first: it
 * obtains an edge result by extraction or by copying the caller's, and BuildChains reads that into
 * m_tables, which the point, vertex and range methods then only read. Point indices in vertices
 * and segments count from the first point of their chain, not of the table. GetEdges passes the
 * edge result on, after which this object no longer frees it.
 */
#include "simpleshape/finder/shape_edge_source.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>

#include "foundation/exceptions.h"
#include "foundation/host_id_holder.h"
#include "simpleshape/finder/shape_deadline.h"
#include "simpleshape/shape_search_setup.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/edges.h"
#include "zor/graphics.h"

namespace {

// Flags of the edge results: plain, and with the target's calibration.
constexpr std::int64_t kFlagsPlain = 0x80;
constexpr std::int64_t kFlagsCalibrated = 0x87F;
// The calibration inquiry that answers whether an object carries a calibration.
constexpr zor::ZorInt64 kCalibrationOfObject = 4;
// The stream version that means the edge library's current one.
constexpr double kCurrentStreamVersion = static_cast<double>(zor::kDefault);
// A search mask is made only when the ring covers less than this share of the image.
constexpr double kMaskCoverageLimit = 0.75;
// Attribute of the mask buffer: an image for processing.
constexpr zor::ZorInt64 kMaskAttribute = zor::kAttributeImage | zor::kAttributeProcessing;
constexpr double kMaskKept = 0.0;
constexpr double kMaskRemoved = 255.0;
// Angle codes below this lie in the first group of a segment's polarity.
constexpr double kHighCodes = 128.0;
// Used together with kInverseCodeRange: a code c stands for c * 360 / 255 degrees, so 255 is a
// full turn and 63.75 a quarter.
constexpr double kDegreesPerCode = 360.0;
constexpr double kInverseCodeRange = 1.0 / 255.0;
constexpr double kRadiansPerDegree = 0.017453292519943295;
// Capacity, grow step and multiplier of an occurrence's edge ranges.
constexpr std::int64_t kRangeStep = 255;

constexpr zor::ZorInt64 kInt = zor::edge::kElementInt64;

// A failed read answers 0, which callers cannot tell from a true 0: it then counts as no chains,
// no points, an open chain or no time-out.
zor::ZorInt64 ReadInt(zor::ZorId result, zor::ZorInt64 index, zor::ZorInt64 item) {
  zor::ZorInt64 value = 0;
  if (zor::edge::GetResult(result, index, item | kInt, &value, nullptr) < 0) return 0;
  return value;
}

// An edge result freed when its holder goes, unless released.
class CEdgeResultHolder {
 public:
  explicit CEdgeResultHolder(zor::ZorId id) noexcept : m_id(id) {}
  CEdgeResultHolder(const CEdgeResultHolder&) = delete;
  CEdgeResultHolder& operator=(const CEdgeResultHolder&) = delete;
  ~CEdgeResultHolder() {
    if (m_id != 0) zor::edge::Free(m_id);
  }
  zor::ZorId Get() const noexcept { return m_id; }
  // Leaves 0 behind, so the destructor frees nothing and the id belongs to the caller.
  zor::ZorId Release() noexcept { return std::exchange(m_id, 0); }

 private:
  zor::ZorId m_id;
};

// Sets an edge result's units for the lifetime of the guard and puts the caller's back after it,
// on every way out.
class CUnitsGuard {
 public:
  // The units to put back are read here, so the guard has to be built before they are first
  // changed.
  explicit CUnitsGuard(zor::ZorId result) noexcept
      : m_result(result), m_saved(zor::edge::InquireControl(result, zor::edge::kControlUnits)) {}
  CUnitsGuard(const CUnitsGuard&) = delete;
  CUnitsGuard& operator=(const CUnitsGuard&) = delete;
  ~CUnitsGuard() { Restore(); }
  // Clearing m_result makes a second call do nothing, which lets PrepareEdgeResult restore early
  // although the destructor still runs later.
  void Restore() noexcept {
    if (m_result != 0) zor::edge::ControlDouble(m_result, zor::edge::kControlUnits, m_saved);
    m_result = 0;
  }

 private:
  zor::ZorId m_result;
  double m_saved;
};

// A lower bound of -kOpen or less, or an upper bound of kOpen or more, leaves that side of a box
// unlimited.
bool IsOpenMin(double v) noexcept { return v <= -CShapeSearchSetup::kOpen; }
bool IsOpenMax(double v) noexcept { return v >= CShapeSearchSetup::kOpen; }

std::int64_t SignOf(double value) noexcept { return value > 0.0 ? 1 : (value < 0.0 ? -1 : 0); }

}  // namespace

// ---- Lifetime ----

CShapeEdgeSource::~CShapeEdgeSource() { FreeOwnEdges(); }

void CShapeEdgeSource::FreeOwnEdges() noexcept {
  // An edge result that was not copied is still the caller's own. That happens when
  // PrepareEdgeResult throws for missing angles: the caller's id then stays in m_edges with
  // m_copied at 0, and it must not be freed here.
  const bool callers = m_targetType == kEdgeResultTarget && m_copied == 0;
  if (m_edges.edgeResult != 0 && m_handedOver == 0 && !callers) zor::edge::Free(m_edges.edgeResult);
  m_edges = CShapeSavedEdges{};
  m_copied = 0;
  m_handedOver = 0;
}

void CShapeEdgeSource::SetSmoothness(double smoothness, bool polarityMatters) noexcept {
  m_smoothness = smoothness;
  m_polarityMatters = polarityMatters ? 1 : 0;
}

// ---- Preparation ----

void CShapeEdgeSource::Prepare(zor::ZorId edgeContext, zor::ZorId target, std::int64_t targetType,
                               const CShapeSearchSetup& setup, CShapeDeadline& deadline) {
  // Runs before m_targetType changes, because the test of who owns the old edge result depends on
  // the type it was prepared with.
  FreeOwnEdges();
  m_targetType = targetType;
  m_coordinateMode = kPixelMode;
  std::int64_t flags = kFlagsPlain;
  if (zor::InquireCalibration(target, kCalibrationOfObject) != 0) {
    // Kept for ComputeSigns, which asks it for the handedness of the calibration.
    m_edges.calibratedTarget = target;
    m_coordinateMode = kWorldMode;
    flags = kFlagsCalibrated;
  }
  if (targetType == kEdgeResultTarget) {
    PrepareEdgeResult(edgeContext, target, flags);
  } else {
    PrepareImage(edgeContext, target, flags, setup, deadline);
  }
  if (ReadInt(m_edges.edgeResult, zor::edge::kWholeResult, zor::edge::kItemChainCount) > 0) BuildChains();
}

// Works on a copy, so that recalculating with this object's smoothness and flags leaves the
// caller's edges as they were. Only the units of the caller's result are changed, and the guard
// puts them back on a normal return and on a throw alike.
void CShapeEdgeSource::PrepareEdgeResult(zor::ZorId edgeContext, zor::ZorId target, std::int64_t flags) {
  CUnitsGuard callersUnits(target);
  zor::edge::ControlDouble(target, zor::edge::kControlUnits, m_coordinateMode);
  m_edges.edgeResult = target;
  // Polarity signs need the angles saved with the edges, so a result without them is refused with
  // an exception.
  if (m_polarityMatters != 0) {
    double saved = 0.0;
    zor::edge::GetResult(target, zor::edge::kAllChains, zor::edge::kItemAnglesSaved, &saved, nullptr);
    if (saved == 0.0) xSimpleShape::CInvalidEdgeResultAngle::Prototype().ThrowSelf();
  }
  const zor::ZorId copy = CopyEdgeResult(target);
  callersUnits.Restore();
  if (copy == 0) {
    m_edges.edgeResult = 0;  // refused by the edge library: no edges
    return;
  }
  m_edges.edgeResult = copy;
  m_copied = 1;
  zor::edge::ControlDouble(copy, zor::edge::kControlUnits, m_coordinateMode);
  zor::edge::Control(edgeContext, zor::edge::kControlResultFlags, flags);
  zor::edge::ControlDouble(edgeContext, zor::edge::kControlFilterSmoothness, m_smoothness);
  // No image is passed: the calculation has only what the copy already holds to work from.
  zor::edge::Calculate(edgeContext, 0, 0, 0, 0, copy, zor::edge::kCalculateRecompute);
}

void CShapeEdgeSource::PrepareImage(zor::ZorId edgeContext, zor::ZorId target, std::int64_t flags,
                                    const CShapeSearchSetup& setup, CShapeDeadline& deadline) {
  // BuildChains reads angle codes only when polarity matters, so they are kept only then.
  zor::edge::Control(edgeContext, zor::edge::kControlKeepAngles, m_polarityMatters != 0 ? zor::kEnable : zor::kDisable);
  zor::edge::Control(edgeContext, zor::edge::kControlResultFlags, flags);
  zor::edge::ControlDouble(edgeContext, zor::edge::kControlFilterSmoothness, m_smoothness);
  // The mask has to outlive Calculate, so it is held here until the end of the method. An id of 0
  // means no mask and is passed on as it is.
  CHostBufferHolder mask(MakeShapeSearchMask(target, setup), 0);
  zor::edge::ApplyMask(edgeContext, static_cast<zor::ZorId>(mask.GetId()), zor::kDefault);
  // Stored in m_edges at once: if Check throws below, the next Prepare or the destructor still
  // frees it.
  m_edges.edgeResult = zor::edge::AllocateResult(zor::kDefaultSystem);
  zor::edge::ControlDouble(edgeContext, zor::edge::kControlTimeLimit, deadline.RemainingMs());
  zor::edge::Calculate(edgeContext, target, 0, 0, 0, m_edges.edgeResult, zor::edge::kCalculateChains);
  zor::edge::ControlDouble(m_edges.edgeResult, zor::edge::kControlUnits, m_coordinateMode);
  if (ReadInt(m_edges.edgeResult, zor::edge::kAllChains, zor::edge::kItemTimedOut) == 1) {
    // Raising the abort word first makes sure that Check throws, even if the clock has not quite
    // reached the deadline. Prepare then ends before BuildChains.
    deadline.Abort();
    deadline.Check();
  }
  mask.Release();
}

// Copies through memory: one stream call asks for the size, one writes the source to a block, one
// loads the block into a new result. Answers 0 when the allocation or one of these calls fails;
// otherwise the caller owns the new id.
zor::ZorId CShapeEdgeSource::CopyEdgeResult(zor::ZorId source) {
  zor::ZorId from = source;
  zor::ZorInt64 size = 0;
  if (!zor::edge::StreamResult(nullptr, zor::kDefaultSystem, zor::edge::kStreamSize, zor::edge::kStreamMemory,
                               kCurrentStreamVersion, zor::kTypeEdgeResult, &from, &size) ||
      size <= 0) {
    return 0;
  }
  // Rounded up to whole 8-byte words: a size of 20 gives (20 + 7) / 8 = 3 words, and held becomes
  // 24.
  const std::int64_t words = (size + 7) / 8;
  const std::unique_ptr<std::uint64_t[]> block(new std::uint64_t[static_cast<std::size_t>(words)]);
  zor::ZorInt64 held = words * 8;
  if (!zor::edge::StreamResult(block.get(), zor::kDefaultSystem, zor::edge::kStreamWrite, zor::edge::kStreamMemory,
                               kCurrentStreamVersion, zor::kTypeEdgeResult, &from, &held)) {
    return 0;
  }
  // Held until the load has succeeded, so that a failed load frees the new result.
  CEdgeResultHolder copy(zor::edge::AllocateResult(zor::kDefaultSystem));
  if (copy.Get() == 0) return 0;
  zor::AttachCalibration(copy.Get(), source);
  zor::ZorId into = copy.Get();
  zor::ZorInt64 read = held;
  if (!zor::edge::StreamResult(block.get(), zor::kDefaultSystem, zor::edge::kStreamLoad, zor::edge::kStreamMemory,
                               kCurrentStreamVersion, zor::kTypeEdgeResult, &into, &read)) {
    return 0;
  }
  return copy.Release();
}

const CShapeSavedEdges* CShapeEdgeSource::GetEdges() {
  // A normal return of Prepare leaves either a copy or the id 0 for an edge result target. The
  // caller's own id can still be here after Prepare threw for missing angles.
  if (m_targetType == kEdgeResultTarget && m_copied == 0 && m_edges.edgeResult != 0) {
    const zor::ZorId copy = CopyEdgeResult(m_edges.edgeResult);
    if (copy != 0) zor::edge::ControlDouble(copy, zor::edge::kControlUnits, m_coordinateMode);
    m_edges.edgeResult = copy;  // never the caller's own edge result
    m_copied = 1;
  }
  // From here on the taker has to free the edge result. The pointer leads to m_edges itself, which
  // the next Prepare resets, so the record must be copied by anyone who needs it longer.
  m_handedOver = 1;
  return &m_edges;
}

// ---- Search mask ----

zor::ZorId MakeShapeSearchMask(zor::ZorId target, const CShapeSearchSetup& setup) {
  // An answer of 0 means no mask, here and at the other early returns.
  if (setup.bounded == 0) return 0;
  const zor::ZorInt64 width = zor::InquireBuffer(target, zor::kBufferSizeX);
  const zor::ZorInt64 height = zor::InquireBuffer(target, zor::kBufferSizeY);
  const bool calibrated = zor::InquireCalibration(target, kCalibrationOfObject) != 0;
  // Two opposite corners of the image, in world units when the target is calibrated and in pixels
  // otherwise; the boxes are taken to be in the same units.
  double ox = 0.0, oy = 0.0;
  double sx = static_cast<double>(width), sy = static_cast<double>(height);
  if (calibrated) {
    zor::ConvertPoint(target, zor::kPixelToWorld, 0.0, 0.0, &ox, &oy);
    zor::ConvertPoint(target, zor::kPixelToWorld, static_cast<double>(width), static_cast<double>(height), &sx, &sy);
  }
  const CShapeBox& outer = setup.outerBox;
  const CShapeBox& inner = setup.innerBox;
  // An open side takes the border of the image. World axes may run against the pixel axes, hence
  // the smaller or larger of the two corners: with ox = 50 and sx = -50, an open xMin becomes -50
  // and an open xMax 50.
  const CShapeBox region{IsOpenMin(outer.xMin) ? std::min(ox, sx) : outer.xMin,
                         IsOpenMin(outer.yMin) ? std::min(oy, sy) : outer.yMin,
                         IsOpenMax(outer.xMax) ? std::max(ox, sx) : outer.xMax,
                         IsOpenMax(outer.yMax) ? std::max(oy, sy) : outer.yMax};
  const double regionArea = (region.xMax - region.xMin) * (region.yMax - region.yMin);
  const double innerArea = (inner.xMax - inner.xMin) * (inner.yMax - inner.yMin);
  const double imageArea = std::fabs(sx - ox) * std::fabs(sy - oy);
  // In an image of 1000 x 800, a region covering all of it with a 500 x 800 box cut out gives
  // 400000 / 800000 = 0.5, and a mask is made; with a 200 x 500 box it is 700000 / 800000 = 0.875,
  // and none is. Edges outside the ring can then be extracted too, so later code must not count on
  // the mask to keep them out.
  if ((regionArea - innerArea) / imageArea >= kMaskCoverageLimit) return 0;

  CHostBufferHolder mask(zor::AllocateBuffer(zor::kDefaultSystem, width, height, zor::kTypeUnsigned8, kMaskAttribute),
                         0);
  if (mask.GetId() == 0) return 0;
  const auto maskId = static_cast<zor::ZorId>(mask.GetId());
  // The order of the fills matters, as each overwrites the one before: everything removed, then
  // the outer region kept, then the inner box removed again.
  zor::FillBuffer(maskId, kMaskRemoved);
  const zor::ZorId graphics = zor::AllocateGraphicContext(zor::kDefaultSystem);
  const zor::ZorId calibration = calibrated ? target : 0;
  const zor::ZorInt64 units = calibrated ? zor::kUnitsWorld : zor::kUnitsPixel;
  const zor::ZorInt64 mode = calibrated ? zor::kOutlineModeWorld : zor::kOutlineModePixel;
  zor::SetGraphicColour(graphics, kMaskKept);
  zor::FillRectangleInUnits(graphics, maskId, region.xMin, region.yMin, region.xMax, region.yMax, calibration, units,
                            mode);
  // A setup without an excluded box keeps it all 0: nothing to put back.
  if (inner.xMin != 0.0 || inner.yMin != 0.0 || inner.xMax != 0.0 || inner.yMax != 0.0) {
    zor::SetGraphicColour(graphics, kMaskRemoved);
    zor::FillRectangleInUnits(graphics, maskId, inner.xMin, inner.yMin, inner.xMax, inner.yMax, calibration, units,
                              mode);
  }
  zor::FreeGraphicContext(graphics);
  const std::uint64_t id = mask.GetId();
  mask.Reset(id, 1);  // handed to the caller
  return static_cast<zor::ZorId>(id);
}

// ---- Tables ----

void CShapeEdgeSource::BuildChains() {
  const zor::ZorId result = m_edges.edgeResult;
  CShapeChainTables& t = m_tables;
  // Emptied first, so that an early return leaves no chains behind from the previous target.
  t.points.SetSize(0);
  t.chains.SetSize(0);
  t.chainVertices.SetSize(0);
  t.vertices.SetSize(0);
  const zor::ZorInt64 n = ReadInt(result, zor::edge::kWholeResult, zor::edge::kItemChainCount);
  if (n <= 0) return;
  // 1. The chains.
  t.chains.SetSize(n);
  // The first point of the next chain in the shared point table: chains of 5, 3 and 4 points start
  // at 0, 5 and 8, and running ends at 12.
  std::int64_t running = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    const zor::ZorInt64 count = std::max<zor::ZorInt64>(
        0, ReadInt(result, zor::edge::kChainIndex + i, zor::edge::kItemPointCount));
    const bool closed = ReadInt(result, zor::edge::kChainIndex + i, zor::edge::kItemClosed) == 1;
    t.chains[i] = CShapeChain{running, count, static_cast<std::uint8_t>(closed ? 1 : 0)};
    running += count;
  }
  // 2. The points (and the angle codes when polarity matters).
  const zor::ZorInt64 m = ReadInt(result, zor::edge::kAllChains, zor::edge::kItemPointCount);
  if (m != running) {  // an inconsistent edge result gives no tables
    t.chains.SetSize(0);
    return;
  }
  // Each of these reads fills one value per point for all chains in a row, which is why m had to
  // equal the sum of the chain counts.
  CGrowArray<double> xs(m), ys(m), codes;
  zor::edge::GetResult(result, zor::edge::kAllChains, zor::edge::kItemX, xs.GetData(), nullptr);
  zor::edge::GetResult(result, zor::edge::kAllChains, zor::edge::kItemY, ys.GetData(), nullptr);
  t.points.SetSize(m);
  for (std::int64_t i = 0; i < m; ++i) t.points[i] = CShapePoint{xs[i], ys[i]};
  if (m_polarityMatters != 0) {
    codes.SetSize(m);
    if (zor::edge::GetResult(result, zor::edge::kAllChains, zor::edge::kItemAngleCodes, codes.GetData(), nullptr) != m) {
      // Without codes step 5 is skipped, and the vertices keep polarity 0.
      codes.SetSize(0);
    }
  }
  // 3. The vertices of all chains.
  const zor::ZorInt64 k = std::max<zor::ZorInt64>(0, ReadInt(result, zor::edge::kAllChains, zor::edge::kItemVertexCount));
  CGrowArray<zor::ZorInt64> all(k);
  if (k > 0 && zor::edge::GetResult(result, zor::edge::kAllChains, zor::edge::kItemVertices | kInt, all.GetData(),
                                    nullptr) != k) {
    // -1 fails the range test of step 4, so after a failed read the chains keep their points but
    // have no vertices.
    all.Fill(-1);
  }
  // 4. Each chain's vertices, rotated to start after the first decrease of their point indices.
  t.chainVertices.SetSize(n);
  t.vertices.SetGrowStep(std::max<std::int64_t>(1, k));
  t.vertices.Reserve(k);
  std::int64_t firstVertex = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    const zor::ZorInt64 count = ReadInt(result, zor::edge::kChainIndex + i, zor::edge::kItemVertexCount);
    const std::int64_t at = t.vertices.GetSize();
    // Entered with count 0; the real count is set only after the vertices have passed the check,
    // so a refused chain has an empty range.
    t.chainVertices[i] = CShapeChainVertices{at, 0};
    if (count <= 0 || count > k - firstVertex) {
      // A count larger than what is left moves firstVertex past k. The later chains are then
      // refused as well, since their place in the list is no longer known.
      firstVertex += std::max<zor::ZorInt64>(0, count);
      continue;
    }
    const zor::ZorInt64* v = all.GetData() + firstVertex;
    // Moved on before the check, so that a refused chain does not shift the vertices of the next
    // one.
    firstVertex += count;
    bool valid = true;
    std::int64_t start = 0;
    for (std::int64_t j = 0; j < count; ++j) {
      if (v[j] < 0 || v[j] >= t.chains[i].pointCount) valid = false;
      // A drop shows where the chain passes its first point: 40, 70, 5, 20 gives start = 2 and is
      // stored as 5, 20, 40, 70. VertexAt relies on this ascending order.
      if (start == 0 && j > 0 && v[j] < v[j - 1]) start = j;
    }
    if (!valid) continue;  // vertices that name no point of the chain: the chain has none
    // Vertices that run past the last point back to the first belong to a chain that goes round,
    // whatever the library answered. ComputeSigns and VertexAt choose by this flag.
    if (start != 0) t.chains[i].closed = 1;
    for (std::int64_t j = 0; j < count; ++j) t.vertices.Append(CShapeVertex{v[(start + j) % count], 0});
    t.chainVertices[i].count = count;
  }
  // 5. The polarity signs.
  if (m_polarityMatters != 0 && codes.GetSize() == m) ComputeSigns(codes);
}

// Gives each vertex the sign of the segment that ends at it, so a chain of n vertices needs no
// separate list of segments. The codes must match the point table one to one.
void CShapeEdgeSource::ComputeSigns(const CGrowArray<double>& codes) {
  CShapeChainTables& t = m_tables;
  m_orientation = 1;
  const CShapePoint* positions = t.points.GetData();
  CGrowArray<CShapePoint> pixels;
  // The angle codes are compared with segment directions in pixels, but in world mode the point
  // table holds world positions, so pixel positions are read separately. The units are switched
  // just for these two reads and put back, because the edge result is later handed on in
  // m_coordinateMode.
  if (m_coordinateMode == kWorldMode) {
    if (zor::InquireCalibrationItem(m_edges.calibratedTarget, zor::kCalibrationHandedness) ==
        static_cast<double>(zor::kHandednessReversed)) {
      m_orientation = -1;
    }
    const std::int64_t m = t.points.GetSize();
    CGrowArray<double> xs(m), ys(m);
    zor::edge::ControlDouble(m_edges.edgeResult, zor::edge::kControlUnits, kPixelMode);
    zor::edge::GetResult(m_edges.edgeResult, zor::edge::kAllChains, zor::edge::kItemX, xs.GetData(), nullptr);
    zor::edge::GetResult(m_edges.edgeResult, zor::edge::kAllChains, zor::edge::kItemY, ys.GetData(), nullptr);
    zor::edge::ControlDouble(m_edges.edgeResult, zor::edge::kControlUnits, m_coordinateMode);
    pixels.SetSize(m);
    for (std::int64_t i = 0; i < m; ++i) pixels[i] = CShapePoint{xs[i], ys[i]};
    positions = pixels.GetData();
  }
  for (std::int64_t c = 0; c < t.chains.GetSize(); ++c) {
    const CShapeChain& chain = t.chains[c];
    const CShapeChainVertices& range = t.chainVertices[c];
    const std::int64_t n = range.count;
    if (n == 0) continue;
    CShapeVertex* v = t.vertices.GetData() + range.firstVertex;
    const double* code = codes.GetData() + chain.firstPoint;
    const CShapePoint* p = positions + chain.firstPoint;
    // The sign of the segment from vertex a to vertex b of the chain.
    auto sign = [&](std::int64_t a, std::int64_t b) {
      double lowSum = 0.0, highSum = 0.0;
      std::int64_t lowCount = 0, highCount = 0;
      auto add = [&](std::int64_t i) {
        // Codes near 0 and near 255 mean almost the same direction, yet their common mean points
        // the opposite way: 2 and 253 average 127.5, which is 180 degrees. The two halves are
        // therefore summed apart, and SegmentPolarity joins their means as vectors.
        if (code[i] < kHighCodes) {
          lowSum += code[i];
          ++lowCount;
        } else {
          highSum += code[i];
          ++highCount;
        }
      };
      const std::int64_t from = v[a].point, to = v[b].point;
      // The end point is left out, so that it counts for the next segment only. When the segment
      // passes the end of the chain it continues at point 0: of 100 points, 90 to 10 takes 90..99
      // and 0..9, 20 codes in all.
      if (to > from) {
        for (std::int64_t i = from; i < to; ++i) add(i);
      } else {
        for (std::int64_t i = from; i < chain.pointCount; ++i) add(i);
        for (std::int64_t i = 0; i < to; ++i) add(i);
      }
      return SegmentPolarity(lowSum, lowCount, highSum, highCount, p[from], p[to]) * m_orientation;
    };
    for (std::int64_t j = 0; j + 1 < n; ++j) v[j + 1].polarity = sign(j, j + 1);
    if (chain.closed != 0) {
      // The closing segment, from the last vertex back to the first.
      v[0].polarity = sign(n - 1, 0);
    } else if (n > 1) {
      // No segment ends at the first vertex of an open chain, so it takes the sign of the first
      // segment. A lone vertex keeps 0.
      v[0].polarity = v[1].polarity;
    }
  }
}

// The sign of the angle from the mean edge direction to the segment's own direction; 0 when no
// point was counted. With a mean code of 63.75 (90 degrees, so direction -90) and a segment from
// (0, 0) to (10, 0), c = 0 and s = -1, the angle is atan2(10, 0), and the answer is 1. Swapping
// start and end gives -1.
std::int64_t CShapeEdgeSource::SegmentPolarity(double lowSum, std::int64_t lowCount, double highSum,
                                               std::int64_t highCount, const CShapePoint& start,
                                               const CShapePoint& end) noexcept {
  const std::int64_t total = lowCount + highCount;
  if (total == 0) return 0;
  double c = 0.0, s = 0.0;
  auto group = [&](double sum, std::int64_t count) {
    if (count == 0) return;
    const double degrees = sum / static_cast<double>(count) * kDegreesPerCode * kInverseCodeRange;
    // Both branches negate the angle and differ by a full turn, which keeps the result within half
    // a turn of 0: 90 becomes -90, and 270 becomes 90.
    const double direction = (degrees <= 180.0 ? -degrees : 360.0 - degrees) * kRadiansPerDegree;
    // Weighting by the count makes each point pull equally, however the points are split between
    // the groups.
    c += static_cast<double>(count) * std::cos(direction);
    s += static_cast<double>(count) * std::sin(direction);
  };
  group(lowSum, lowCount);
  group(highSum, highCount);
  c /= static_cast<double>(total);
  s /= static_cast<double>(total);
  const double dx = end.x - start.x;
  const double dy = end.y - start.y;
  // The first argument is the cross product and the second the dot product of (c, s) with (dx,
  // dy), so atan2 gives the signed angle between them.
  return SignOf(std::atan2(dy * c - dx * s, dy * s + dx * c));
}

// ---- Vertices ----

std::int64_t CShapeEdgeSource::VertexAt(std::int64_t chain, std::int64_t point) const noexcept {
  // Finds the vertex that ends the segment holding the point, as an index into the table of all
  // vertices; -1 when the chain has none. With vertices at 5, 20, 40 and 70, point 25 gives the
  // one at 40. Point 80 lies past the last: a closed chain answers its first vertex, which ends
  // the closing segment, and an open one its last.
  const CShapeChainVertices& range = m_tables.chainVertices[chain];
  if (range.count == 0) return -1;
  for (std::int64_t j = 0; j < range.count; ++j) {
    if (m_tables.vertices[range.firstVertex + j].point >= point) return range.firstVertex + j;
  }
  return m_tables.chains[chain].closed != 0 ? range.firstVertex : range.firstVertex + range.count - 1;
}

// 0 stands for no known sign: polarity does not matter, or the chain has no vertices. Otherwise
// the sign is found at the segment's end vertex, where ComputeSigns put it.
std::int64_t CShapeEdgeSource::SegmentSign(std::int64_t chain, std::int64_t point) const noexcept {
  if (m_polarityMatters == 0) return 0;
  const std::int64_t vertex = VertexAt(chain, point);
  return vertex < 0 ? 0 : m_tables.vertices[vertex].polarity;
}

// ---- Points ----

void CShapeEdgeSource::AppendRange(std::int64_t chain, std::int64_t first, std::int64_t last,
                                   CGrowArray<CShapePointRef>& list) const {
  // Both ends are included, and first > last means that the range passes the end of the chain: of
  // 100 points, 90 to 10 appends 90..99 and 0..10. The list receives pointers into
  // m_tables.points, so it must not be used after the next BuildChains.
  const CShapeChain& record = m_tables.chains[chain];
  const CShapePoint* p = m_tables.points.GetData() + record.firstPoint;
  if (first <= last) {
    for (std::int64_t i = first; i <= last; ++i) list.Append(CShapePointRef{p + i, 1.0});
    return;
  }
  for (std::int64_t i = first; i < record.pointCount; ++i) list.Append(CShapePointRef{p + i, 1.0});
  for (std::int64_t i = 0; i <= last; ++i) list.Append(CShapePointRef{p + i, 1.0});
}

void CShapeEdgeSource::CollectSegmentPoints(const CShapeSegment& segment, CGrowArray<CShapePointRef>& list) const {
  AppendRange(segment.chain, segment.startPoint, segment.endPoint, list);
}

// Changes the arc: its removed segments are dropped for good before the points are collected. The
// answer is the number of segments left, not of points. A point at which two segments meet is
// listed twice, since each range includes its ends.
std::int64_t CShapeEdgeSource::CollectArcPoints(CShapeArc& arc, CGrowArray<CShapePointRef>& list) const {
  arc.DropRemovedSegments();
  for (const CShapeSegmentRef& ref : arc.segments) CollectSegmentPoints(ref.Get(), list);
  return arc.segments.GetSize();
}

const CShapePoint& CShapeEdgeSource::MidPoint(std::int64_t chain, std::int64_t first, std::int64_t last) const noexcept {
  const CShapeChain& record = m_tables.chains[chain];
  std::int64_t middle = 0;
  if (first <= last) {
    middle = (first + last) / 2;
  } else {
    // The steps from first to last across the end of the chain: with 100 points, 80 to 10 gives
    // span = 30, and the middle is (80 + 15) % 100 = 95.
    const std::int64_t span = record.pointCount - first + last;
    middle = (first + span / 2) % record.pointCount;
  }
  return m_tables.points[record.firstPoint + middle];
}

void CShapeEdgeSource::AppendMidPoint(const CShapeSegment& segment, CGrowArray<CShapePointRef>& list) const {
  list.Append(CShapePointRef{&MidPoint(segment.chain, segment.startPoint, segment.endPoint), 1.0});
}

// ---- Saved target edges ----

void CShapeEdgeSource::CopyCandidateEdges(CGrowArray<CShapeEdgeRange>& ranges, const CShapeCandidate& candidate) const {
  ranges.SetGrowStep(kRangeStep);
  ranges.SetGrowMultiplier(2);
  ranges.Reserve(kRangeStep);
  auto add = [&](const CShapeSegment& segment) {
    const std::int64_t p0 = segment.startPoint, p1 = segment.endPoint;
    // Equal ends do not pass this test and are treated as a full round: 30 to 30 of 100 points
    // gives 30..99 and 0..30.
    if (p0 < p1) {
      ranges.Append(CShapeEdgeRange{segment.chain, p0, p1});
      return;
    }
    const std::int64_t last = m_tables.chains[segment.chain].pointCount - 1;
    // A range has to rise, so a segment that passes the end of the chain is split in two. A part
    // that would hold a single point is left out: of 100 points, 99 to 10 gives only 0..10.
    if (p0 != last) ranges.Append(CShapeEdgeRange{segment.chain, p0, last});
    if (p1 != 0) ranges.Append(CShapeEdgeRange{segment.chain, 0, p1});
  };
  for (const CShapeArcRef& arcRef : candidate.arcs) {
    const CShapeArc& arc = arcRef.Get();
    // Arcs that the candidate refers to but does not own add no ranges.
    if (!candidate.Owns(arc)) continue;
    for (const CShapeSegmentRef& ref : arc.segments) add(ref.Get());
  }
  for (const CShapeSegmentRef& ref : candidate.looseSegments) add(ref.Get());
}
