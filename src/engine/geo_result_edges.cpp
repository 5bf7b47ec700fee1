// The result's edges as flat arrays: the chains of the models kept at the find and of the target
// mapped back to image (or world) coordinates, with their direction codes, as values of the edge
// result types, as segments for drawing and as the target edgels inside an occurrence's box.
#include <cstdint>

#include "engine/direction_codes.h"
#include "engine/geo_result.h"
#include "edges/chains/edge_chain.h"
#include "models/geo_model.h"
#include "numerics/occurrence_record.h"
#include "zor/calibration.h"

namespace {

constexpr std::int64_t kEdgeCount = 56;
constexpr std::int64_t kEdgeX = 65;
constexpr std::int64_t kEdgeChainNumber = 67;
constexpr std::int64_t kEdgeY = 144;
constexpr std::int64_t kEdgeCode = 258;
constexpr std::int64_t kSelectModelEdges = 0x10000;
constexpr std::int64_t kSelectTargetEdges = 0x80000;
constexpr std::int64_t kTargetEdgeResult = 0x28000004;
constexpr std::int64_t kAspectRatioOnResult = 0x80000;

// A type is a base number with optional selection bits on top: 0x80041 reduces to 0x41, which is
// 65, the x values, here of the target edges.
std::int64_t EdgeBase(std::int64_t type) { return type & ~(kSelectModelEdges | kSelectTargetEdges); }

// Reserves the count (a capacity of exactly that many elements), then sets the size to 0.
template <class T>
void ReserveEmpty(CGrowArray<T>& array, std::int64_t count) {
  // A larger capacity is kept, so arrays can be reused between calls. Appending up to count
  // elements afterwards needs no growth.
  if (array.GetCapacity() < count) array.SetCapacity(count, false);
  array.SetSize(0, false, false);
}

std::int64_t TotalEdgels(const CChainList& chains) {
  std::int64_t total = 0;
  for (const CEdgeChain& chain : chains) total += chain.GetPointCount();
  return total;
}

}  // namespace

// ---- Mapping of one chain ------------------------------------------------------------------------

namespace {

// The mapping of step 1 to 5 of one point; codes apart.
struct CPointMap {
  double levelScale;
  double pixelSize;
  double chainScale;
  // Held by reference, so the mapping must live as long as this object; the callers build it on
  // the stack for a single append.
  const CEdgelMapping& mapping;
  double regionX;
  double regionY;

  void Apply(double x, double y, double* outX, double* outY) const {
    // Whole coordinates stand for pixel centres, so the half pixel is added before scaling and
    // taken off after. At level scale 0.5, x = 10 becomes 10.5 / 0.5 - 0.5 = 20.5; plain division
    // would give 20, half a pixel off.
    if (levelScale != 1.0) {
      x = (x + 0.5) / levelScale - 0.5;
      y = (y + 0.5) / levelScale - 0.5;
    }
    // The offset is subtracted after the level scale is undone and before the division: x = 110
    // with offset 10 and pixel size 0.5 gives 200. The pixel size must not be zero.
    if (mapping.calibrated) {
      x = (x - mapping.offsetX) / pixelSize;
      y = (y - mapping.offsetY) / pixelSize;
    }
    // Applied with or without calibration, and before the pose, so the pose receives coordinates
    // at the chain's nominal scale of 1. A zero scale would yield infinite or NaN coordinates.
    x /= chainScale;
    y /= chainScale;
    // Both results are computed from the old x and y before either is replaced; writing x at once
    // would corrupt the y row.
    if (mapping.pose != nullptr) {
      const double* r0 = mapping.pose->Row(0);
      const double* r1 = mapping.pose->Row(1);
      const double px = r0[0] * x + r0[1] * y + r0[2];
      const double py = r1[0] * x + r1[1] * y + r1[2];
      x = px;
      y = py;
    }
    // Added last, so that a pose does not rotate or scale the region's corner.
    if (mapping.regionOrigin) {
      x += regionX;
      y += regionY;
    }
    *outX = x;
    *outY = y;
  }
};

// Appends the edgels first..last (inclusive, in chain order) of a chain.
void AppendRange(const CPointMap& map, const CEdgeChain& chain, std::int64_t first, std::int64_t last,
                 CGrowArray<double>& xs, CGrowArray<double>& ys, CGrowArray<std::uint8_t>& codes,
                 std::uint8_t rotation) {
  // Both bounds are included, so 3..7 gives five edgels. An empty chain arrives as 0..-1 and
  // appends nothing.
  const std::int64_t n = last - first + 1;
  if (n <= 0) return;
  // All three arrays grow by the same n, which keeps one index valid for an edgel's x, y and code.
  // Callers walking the flat arrays depend on this.
  double* outX = xs.AddCount(n);
  double* outY = ys.AddCount(n);
  std::uint8_t* outCode = codes.AddCount(n);
  for (std::int64_t i = 0; i < n; ++i) {
    const CPoint2D& p = chain.points[first + i];
    map.Apply(p.x, p.y, outX + i, outY + i);
    // The code list may be shorter than the point list. A missing code counts as 0, and under a
    // pose that 0 is rotated like a real one.
    const std::uint8_t c = first + i < chain.directionCodes.GetSize() ? chain.directionCodes[first + i] : 0;
    outCode[i] = map.mapping.pose != nullptr ? RotateDirectionCode(c, rotation) : c;
  }
}

}  // namespace

void CGeoResult::AppendChainEdgels(const CEdgeChain& chain, const CEdgelMapping& mapping, CGrowArray<double>& xs,
                                   CGrowArray<double>& ys, CGrowArray<std::uint8_t>& codes) {
  const CPointMap map{m_levelScale, m_pixelSize, chain.nominalScale, mapping, m_cacheKey.region[0],
                      m_cacheKey.region[1]};
  // Computed once per chain, since the pose is the same for all its edgels. Without a pose,
  // AppendRange leaves the codes as they are.
  const std::uint8_t rotation = mapping.pose != nullptr ? PoseRotationCode(*mapping.pose) : 0;
  AppendRange(map, chain, 0, chain.GetPointCount() - 1, xs, ys, codes, rotation);
}

void CGeoResult::AppendChainRunEdgels(const CChainRun& run, const CEdgelMapping& mapping, CGrowArray<double>& xs,
                                      CGrowArray<double>& ys, CGrowArray<std::uint8_t>& codes) {
  if (run.chain == nullptr) return;
  const CEdgeChain& chain = *run.chain;
  const std::int64_t n = chain.GetPointCount();
  // A run whose ends do not fit its chain is skipped entirely, not trimmed. BuildRunSegments copes
  // because AppendSegmentEnds then finds no new edgels.
  if (n == 0 || run.first < 0 || run.first >= n || run.last < 0 || run.last >= n) return;
  const CPointMap map{m_levelScale, m_pixelSize, chain.nominalScale, mapping, m_cacheKey.region[0],
                      m_cacheKey.region[1]};
  const std::uint8_t rotation = mapping.pose != nullptr ? PoseRotationCode(*mapping.pose) : 0;
  // A run may pass the end of its chain: with 10 points, first 8 and last 2 give 8, 9, 0, 1, 2.
  // Equal ends also take the second branch and go once round, so first and last 3 give 3..9 and
  // then 0..3, 11 edgels with the starting one repeated.
  if (run.first < run.last) {
    AppendRange(map, chain, run.first, run.last, xs, ys, codes, rotation);
  } else {
    AppendRange(map, chain, run.first, n - 1, xs, ys, codes, rotation);
    AppendRange(map, chain, 0, run.last, xs, ys, codes, rotation);
  }
}

std::int64_t CGeoResult::BuildEdgelArrays(const CChainList& chains, const CEdgelMapping& mapping,
                                          CGrowArray<double>& xs, CGrowArray<double>& ys,
                                          CGrowArray<std::uint8_t>& codes) {
  // The total is counted first so that the arrays are reserved once. Earlier contents of the three
  // arrays are discarded, not appended to.
  const std::int64_t total = TotalEdgels(chains);
  ReserveEmpty(xs, total);
  ReserveEmpty(ys, total);
  ReserveEmpty(codes, total);
  for (const CEdgeChain& chain : chains) AppendChainEdgels(chain, mapping, xs, ys, codes);
  return xs.GetSize();
}

namespace {

// The end points of the segments of the edgels start..size-1 just appended to x1s, y1s: each to
// the next edgel, the last to the first (closed) or to itself.
void AppendSegmentEnds(const CGrowArray<double>& x1s, const CGrowArray<double>& y1s, std::int64_t start,
                       bool closed, CGrowArray<double>& x2s, CGrowArray<double>& y2s) {
  // Must run right after the edgels were appended, with x2s and y2s still holding start elements;
  // otherwise starts and ends no longer pair up.
  const std::int64_t end = x1s.GetSize();
  if (end <= start) return;
  for (std::int64_t i = start; i + 1 < end; ++i) {
    x2s.Append(x1s[i + 1]);
    y2s.Append(y1s[i + 1]);
  }
  // One end is added per edgel so that all four arrays stay equally long. For new edgels 5, 6, 7
  // the ends are 6, 7 and then 5 if closed; if open the last end is 7 itself, a segment of zero
  // length.
  const std::int64_t join = closed ? start : end - 1;
  x2s.Append(x1s[join]);
  y2s.Append(y1s[join]);
}

// The four segment arrays and the codes' temporary reserved to the edgel count, empty.
void ReserveSegments(std::int64_t total, CGrowArray<double>& x1s, CGrowArray<double>& y1s, CGrowArray<double>& x2s,
                     CGrowArray<double>& y2s, CGrowArray<std::uint8_t>& codes) {
  for (CGrowArray<double>* array : {&x1s, &y1s, &x2s, &y2s}) ReserveEmpty(*array, total);
  ReserveEmpty(codes, total);
}

}  // namespace

std::int64_t CGeoResult::BuildEdgelSegments(const CChainList& chains, const CEdgelMapping& mapping,
                                            CGrowArray<double>& x1s, CGrowArray<double>& y1s,
                                            CGrowArray<double>& x2s, CGrowArray<double>& y2s) {
  const std::int64_t total = TotalEdgels(chains);
  // The codes are not part of the result; they exist because the append methods write them
  // together with the coordinates.
  CGrowArray<std::uint8_t> codes;
  ReserveSegments(total, x1s, y1s, x2s, y2s, codes);
  for (const CEdgeChain& chain : chains) {
    // Noting the start of each chain keeps its last edgel from being joined to the first edgel of
    // the next chain.
    const std::int64_t start = x1s.GetSize();
    AppendChainEdgels(chain, mapping, x1s, y1s, codes);
    AppendSegmentEnds(x1s, y1s, start, chain.closed == 1, x2s, y2s);
  }
  return x1s.GetSize();
}

std::int64_t CGeoResult::BuildRunSegments(const CGrowArray<CSelectableRun>& records, const CEdgelMapping& mapping,
                                          CGrowArray<double>& x1s, CGrowArray<double>& y1s,
                                          CGrowArray<double>& x2s, CGrowArray<double>& y2s) {
  // The runs' counts serve only to reserve space. The number of segments returned comes from what
  // is really appended, which can be less when a run is skipped.
  std::int64_t total = 0;
  for (const CSelectableRun& record : records) {
    if (record.selected != 0) total += record.run.count;
  }
  CGrowArray<std::uint8_t> codes;
  ReserveSegments(total, x1s, y1s, x2s, y2s, codes);
  for (const CSelectableRun& record : records) {
    if (record.selected == 0) continue;
    const std::int64_t start = x1s.GetSize();
    AppendChainRunEdgels(record.run, mapping, x1s, y1s, codes);
    // A run is treated as open even on a closed chain. One that goes all the way round already
    // repeats its first edgel, so its loop is closed without a joining segment.
    AppendSegmentEnds(x1s, y1s, start, false, x2s, y2s);
  }
  return x1s.GetSize();
}

// ---- The box of an occurrence --------------------------------------------------------------------

void CGeoResult::SelectEdgelsInOccurrenceBox(std::int64_t index, const CGrowArray<double>& xs,
                                             const CGrowArray<double>& ys, CGrowArray<std::uint8_t>& mask) {
  const std::int64_t n = xs.GetSize();
  mask.SetSize(n, false, false);
  // An unknown occurrence selects nothing: the mask still gets one entry per point, each set to 0,
  // so callers can index it freely.
  if (index < 0 || index >= GetOccurrenceCount()) {
    if (n > 0) mask.Fill(0);
    return;
  }
  const COccurrenceRecord& record = *GetOccurrences()[index];
  const CGeoModel* model = ModelCopyOf(record);
  CGrowArray<double> mx;
  CGrowArray<double> my;
  mx.SetSize(n, false, false);
  my.SetSize(n, false, false);
  // The points are taken back into the model's frame. There the occurrence's box, which may be
  // turned in the image, is an upright rectangle and four comparisons suffice.
  const double* r0 = record.m_reverse.Row(0);
  const double* r1 = record.m_reverse.Row(1);
  for (std::int64_t i = 0; i < n; ++i) {
    mx[i] = r0[0] * xs[i] + r0[1] * ys[i] + r0[2];
    my[i] = r1[0] * xs[i] + r1[1] * ys[i] + r1[2];
  }
  // These starting bounds form an empty box, right being less than left, so without a model copy
  // no point is selected.
  double left = 0.0, top = 0.0, right = -1.0, bottom = -1.0;
  if (model != nullptr) {
    // For a calibrated model the reverse pose yields world coordinates, while the box is compared
    // in pixels. The conversion reads and writes the same arrays.
    if (model->IsCalibrated() && n > 0) {
      model->ConvertPoints(zor::kWorldToPixel, n, mx.GetData(), my.GetData(), mx.GetData(), my.GetData());
    }
    // The box of an uncalibrated model is scaled by its pixel scale. The bounds are inclusive,
    // hence the - 1: origin 10 and width 50 give 10..59 at factor 1 and 20..119 at factor 2.
    const double f = model->IsCalibrated() ? 1.0 : model->GetPixelScale();
    left = model->GetBoxOriginX() * f;
    top = model->GetBoxOriginY() * f;
    right = left + model->GetBoxWidth() * f - 1.0;
    bottom = top + model->GetBoxHeight() * f - 1.0;
  }
  for (std::int64_t i = 0; i < n; ++i) {
    mask[i] = (mx[i] >= left && mx[i] <= right && my[i] >= top && my[i] <= bottom) ? 1 : 0;
  }
}

// ---- Values of the edge result types ----------------------------------------------------------------

const CGeoModel* CGeoResult::ModelCopyOf(const COccurrenceRecord& record) const {
  const std::int64_t m = record.m_modelIndex;
  // Returns null for a model number outside the copies, so callers must test the result before
  // use.
  if (m < 0 || m >= m_modelCopies.GetSize()) return nullptr;
  return m_modelCopies[m];
}

CSharedChainList CGeoResult::EdgeSourceOf(std::int64_t index, std::int64_t type) {
  // The target is chosen before the index is range-checked, because the general index names no
  // occurrence. For model edges, a bad occurrence index or model number gives an empty holder,
  // which callers detect through Get().
  if (index == kResultGeneralIndex || (type & kSelectTargetEdges) != 0) return m_targetEdges;
  if (index < 0 || index >= GetOccurrenceCount()) return CSharedChainList();
  const std::int64_t m = GetOccurrences()[index]->m_modelIndex;
  if (m < 0 || m >= m_modelEdges.GetSize()) return CSharedChainList();
  return m_modelEdges[m];
}

bool CGeoResult::IsTargetCalibrated() const {
  // Asked afresh on each call, so the answer follows the calibration currently attached to the
  // target reference.
  return m_targetReference != 0 && zor::AttachedCalibration(m_targetReference) != 0;
}

CEdgelMapping CGeoResult::TargetMapping() const {
  CEdgelMapping mapping;
  mapping.calibrated = IsTargetCalibrated();
  if (mapping.calibrated) {
    mapping.offsetX = m_worldOriginOffsetX;
    mapping.offsetY = m_worldOriginOffsetY;
  }
  // The region's corner is added only to uncalibrated coordinates, and not when the target is
  // itself an edge result. Calibrated ones use the world origin offsets set above.
  mapping.regionOrigin = !mapping.calibrated && m_targetType != kTargetEdgeResult;
  return mapping;
}

std::int64_t CGeoResult::OccurrenceTargetEdgels(std::int64_t index, const CChainList& chains, CGrowArray<double>& xs,
                                                CGrowArray<double>& ys, CGrowArray<std::uint8_t>& codes,
                                                CGrowArray<std::uint8_t>& mask) {
  // The selection needs the mapped coordinates, so the arrays are built first. The mask holds only
  // 0 and 1, and its sum is therefore the number of edgels inside the box.
  BuildEdgelArrays(chains, TargetMapping(), xs, ys, codes);
  SelectEdgelsInOccurrenceBox(index, xs, ys, mask);
  std::int64_t count = 0;
  for (std::uint8_t flag : mask) count += flag;
  return count;
}

std::int64_t CGeoResult::CountEdgeValues(std::int64_t index, std::int64_t type) {
  const CSharedChainList source = EdgeSourceOf(index, type);
  if (source.Get() == nullptr) return 0;
  // Without a box to test, the point totals are enough and no coordinates are computed. Only the
  // target edges of one occurrence need the full mapping below.
  if (index == kResultGeneralIndex || (type & kSelectTargetEdges) == 0) return TotalEdgels(*source);
  CGrowArray<double> xs, ys;
  CGrowArray<std::uint8_t> codes, mask;
  return OccurrenceTargetEdgels(index, *source, xs, ys, codes, mask);
}

// Writes one double per edgel and returns how many were written. The output must have room for the
// number CountEdgeValues gives for the same index and type, as no size is passed in to check
// against.
std::int64_t CGeoResult::FillEdgeValues(std::int64_t index, std::int64_t type, double* output) {
  const CSharedChainList source = EdgeSourceOf(index, type);
  if (source.Get() == nullptr || output == nullptr) return 0;
  const CChainList& chains = *source;
  const std::int64_t base = EdgeBase(type);
  const bool general = index == kResultGeneralIndex;
  const bool occurrenceTarget = !general && (type & kSelectTargetEdges) != 0;
  std::int64_t written = 0;

  if (occurrenceTarget) {
    CGrowArray<double> xs, ys;
    CGrowArray<std::uint8_t> codes, mask;
    OccurrenceTargetEdgels(index, chains, xs, ys, codes, mask);
    std::int64_t k = 0;
    std::int64_t runNumber = 0;
    for (const CEdgeChain& chain : chains) {
      bool inRun = false;
      // k runs on across chains because the mask and the coordinate arrays are flat. It advances
      // in the loop header, so skipped edgels are counted too.
      for (std::int64_t i = 0; i < chain.GetPointCount(); ++i, ++k) {
        if (mask[k] == 0) {
          inRun = false;
          continue;
        }
        // Numbers count unbroken stretches inside the box, not chains. Flags 1 1 0 1 in one chain
        // followed by 1 in the next give 1, 1, 2, 3, since leaving the box and starting a new
        // chain both end a stretch.
        if (!inRun) ++runNumber;
        inRun = true;
        double v = 0.0;
        if (base == kEdgeChainNumber) v = static_cast<double>(runNumber);
        else if (base == kEdgeX) v = xs[k];
        else if (base == kEdgeY) v = ys[k];
        else v = static_cast<double>(codes[k]);
        output[written++] = v;
      }
    }
  } else if (base == kEdgeChainNumber) {
    std::int64_t number = 0;
    for (const CEdgeChain& chain : chains) {
      // Numbering starts at 1 and an empty chain still uses up a number: chains of 2, 0 and 1
      // points give 1, 1, 3.
      ++number;
      for (std::int64_t i = 0; i < chain.GetPointCount(); ++i) output[written++] = static_cast<double>(number);
    }
  } else if (base == kEdgeX || base == kEdgeY || base == kEdgeCode) {
    CEdgelMapping mapping;
    if (general) {
      mapping = TargetMapping();
    } else {
      // The index is valid here: for model edges EdgeSourceOf gives an empty source when it is out
      // of range, and the method has already returned.
      const COccurrenceRecord& record = *GetOccurrences()[index];
      const CGeoModel* model = ModelCopyOf(record);
      mapping.calibrated = model != nullptr && model->IsCalibrated();
      if (mapping.calibrated) {
        mapping.offsetX = model->GetDrawOffsetX();
        mapping.offsetY = model->GetDrawOffsetY();
      }
      // Model edges are stored in the model's frame, so the forward pose is needed to place them
      // at the occurrence; it also turns their direction codes.
      mapping.pose = &record.m_forward;
    }
    CGrowArray<double> xs, ys;
    CGrowArray<std::uint8_t> codes;
    const std::int64_t n = BuildEdgelArrays(chains, mapping, xs, ys, codes);
    for (std::int64_t i = 0; i < n; ++i) {
      output[i] = base == kEdgeX ? xs[i] : base == kEdgeY ? ys[i] : static_cast<double>(codes[i]);
    }
    written = n;
  }

  // The factor is applied to the finished x values, after any box selection, because the box test
  // works on unscaled coordinates. Other value types pass through unchanged.
  if (base == kEdgeX) {
    double f = 1.0;
    if (!general) {
      f = GetOccurrences()[index]->m_secondAspectFactor;
    } else if (m_cacheKey.aspectRatioMode == kAspectRatioOnResult) {
      f = m_cacheKey.aspectRatio;
    }
    if (f != 1.0) {
      for (std::int64_t i = 0; i < written; ++i) output[i] *= f;
    }
  }
  return written;
}

// Expects a base with the selection bits already removed: 65 is accepted, but 0x80041 is not.
bool IsEdgeResultBase(std::int64_t base) {
  return base == kEdgeCount || base == kEdgeX || base == kEdgeChainNumber || base == kEdgeY || base == kEdgeCode;
}
