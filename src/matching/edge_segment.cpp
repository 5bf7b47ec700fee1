/*
 * Fits a straight chord to a range of chain points and records how far the points stray from it,
 * where to split the range, and which way the piece faces. The point counts and end references are
 * derived from the ranges, so the methods that move the inner range refresh them; the fit values
 * stay old until Measure runs again. SetAngle and ToggleDirection both go through
 * UpdateDirectionCode, which keeps the angle, the order of the ends and the 8-bit code in step. A
 * segment only borrows its chain, while CEdgeSegmentList owns its segments and deletes them.
 */
#include "matching/edge_segment.h"

#include <cfloat>
#include <cmath>
#include <numbers>
#include <utility>

#include "edges/chains/edge_chain.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kCodesPerRadian = 40.74366543152521;  // 256 / 2 pi

std::int64_t Wrap(std::int64_t i, std::int64_t n) noexcept {
  if (n <= 0) return 0;
  // The remainder keeps the sign of i in C++, so a negative one is lifted by n: with n = 10, -1
  // becomes 9 and 12 becomes 2.
  i %= n;
  return i < 0 ? i + n : i;
}

}  // namespace

CEdgeSegment::CEdgeSegment(CEdgeChain* chainValue) : chain(chainValue) {
  const std::int64_t n = GetChainPointCount();
  // A null or empty chain gives 0, not -1. The ranges are set before ResetMeasures, which counts
  // their points.
  end = outerEnd = n > 0 ? n - 1 : 0;
  ResetMeasures();
  UpdateEndReferences();
}

CEdgeSegment::CEdgeSegment(CEdgeChain* chainValue, std::int64_t startValue, std::int64_t endValue,
                           std::int64_t outerStartValue, std::int64_t outerEndValue)
    : chain(chainValue), start(startValue), end(endValue), outerStart(outerStartValue), outerEnd(outerEndValue) {
  // The given indices are not wrapped, and Measure uses them directly, so they must already lie on
  // the chain.
  ResetMeasures();
  UpdateEndReferences();
}

std::int64_t CEdgeSegment::GetChainPointCount() const noexcept {
  return chain != nullptr ? chain->GetPointCount() : 0;
}

bool CEdgeSegment::IsChainClosed() const noexcept { return chain != nullptr && chain->closed == 1; }

void CEdgeSegment::UpdatePointCounts() noexcept {
  const std::int64_t n = GetChainPointCount();
  // On a chain of 10 points, 2 to 5 counts 4 points and 8 to 2 counts 5 (8, 9, 0, 1, 2).
  pointCount = RangePointCount(start, end, n);
  outerPointCount = RangePointCount(outerStart, outerEnd, n);
}

void CEdgeSegment::UpdateEndReferences() noexcept {
  const std::int64_t n = GetChainPointCount();
  if (n <= 0) {
    firstEnd = secondEnd = nullptr;
    return;
  }
  // These point into the chain's own array, so they are valid only while that array is neither
  // resized nor freed.
  firstEnd = &chain->points[Wrap(start, n)];
  secondEnd = &chain->points[Wrap(end, n)];
}

void CEdgeSegment::ResetMeasures() noexcept {
  for (CEdgeSegment*& link : links) link = nullptr;
  parts[0] = parts[1] = nullptr;
  splitPoint = 0;
  // The largest double marks a segment as not measured, so it cannot pass for a better fit than a
  // measured one.
  maxDeviation = meanDeviation = relativeDeviation = angle = DBL_MAX;
  index = -1;
  excluded = 0;
  weight = 1;
  // The value -1 means unset, which lets the next SetAngle take the direction from the polarity.
  direction = -1;
  directionCode = -1;
  UpdatePointCounts();
}

void CEdgeSegment::SetStart(std::int64_t i) noexcept {
  start = Wrap(i, GetChainPointCount());
  UpdatePointCounts();
  UpdateEndReferences();
}

void CEdgeSegment::SetEnd(std::int64_t i) noexcept {
  end = Wrap(i, GetChainPointCount());
  UpdatePointCounts();
  UpdateEndReferences();
}

void CEdgeSegment::Measure() noexcept {
  const std::int64_t n = GetChainPointCount();
  if (n <= 0) return;
  const CPoint2D* p = chain->points.GetData();
  if (start == end) {
    maxDeviation = meanDeviation = relativeDeviation = DBL_MAX;
    innerLength = length = 0.0;
    alongLength = 0;
    // The range is the whole ring and has no chord, so it is split halfway round: with n = 10 and
    // start = 3, pointCount is 11 and the split is point 8.
    splitPoint = Wrap(start + pointCount / 2, n);
    return;
  }
  const CPoint2D& a = p[start];
  const CPoint2D& b = p[end];
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double chordSquared = dx * dx + dy * dy;
  const double chord = std::sqrt(chordSquared);
  // Coinciding ends get length 1, which keeps the divisions below defined.
  innerLength = chord == 0.0 ? 1.0 : chord;
  const double ox = p[outerEnd].x - p[outerStart].x;
  const double oy = p[outerEnd].y - p[outerStart].y;
  length = std::sqrt(ox * ox + oy * oy);
  alongLength = static_cast<std::int64_t>(8.0 * length);
  // A unit normal makes a x + b y + c a signed distance: for a chord from (0, 0) to (4, 0), the
  // point (2, 3) gives 3.
  lineA = -dy / innerLength;
  lineB = dx / innerLength;
  lineC = -(lineA * a.x + lineB * a.y);

  double sum = 0.0;
  double maximum = 0.0;
  std::int64_t split = -1;
  const auto measurePoint = [&](std::int64_t i) {
    double t = 0.0;
    if (chordSquared > 0.0) {
      t = ((p[i].x - a.x) * dx + (p[i].y - a.y) * dy) / chordSquared;
      // Clamping measures a point that lies beyond an end to that end, not to the extended line.
      if (t < 0.0) t = 0.0;
      if (t > 1.0) t = 1.0;
    }
    const double ex = p[i].x - (a.x + t * dx);
    const double ey = p[i].y - (a.y + t * dy);
    const double squared = ex * ex + ey * ey;
    sum += squared;
    // The first measured point is the fallback split when all deviations are 0. With equal maxima
    // the earlier point wins.
    if (split < 0) split = i;
    if (squared > maximum) {
      maximum = squared;
      split = i;
    }
  };
  // The end points are left out: 2 to 7 measures 3 and 5. A wrapped range starts again at point 0,
  // so 8 to 3 on 10 points measures 9, 0 and 2.
  if (start < end) {
    for (std::int64_t i = start + 1; i < end; i += 2) measurePoint(i);
  } else {
    for (std::int64_t i = start + 1; i < n; i += 2) measurePoint(i);
    for (std::int64_t i = 0; i < end; i += 2) measurePoint(i);
  }
  // This is a squared distance, and so are the terms of the mean.
  maxDeviation = maximum;
  splitPoint = split >= 0 ? split : Wrap(start + 1, n);
  // With two points there is nothing between the ends, and meanDeviation keeps its earlier value.
  if (pointCount > 2) meanDeviation = sum / static_cast<double>(pointCount - 2);
  // A ratio of squares: a deviation of 1 on a chord of 10 gives 0.01.
  relativeDeviation = chordSquared > 0.0 ? maxDeviation / chordSquared : 1.0;
  const double innerSquared = innerLength * innerLength;
  // With this scaling, the dot product with an offset from the start gives the position along the
  // chord, 0 at the start and 1 at the end.
  chordDx = dx / innerSquared;
  chordDy = dy / innerSquared;
}

void CEdgeSegment::InitClosedChain() noexcept {
  const std::int64_t n = GetChainPointCount();
  if (n <= 0) return;
  const CPoint2D* p = chain->points.GetData();
  double cx = 0.0;
  double cy = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    cx += p[i].x;
    cy += p[i].y;
  }
  cx /= static_cast<double>(n);
  cy /= static_cast<double>(n);
  const auto farthest = [&](double x, double y) {
    std::int64_t best = 0;
    // Starting below 0 lets point 0 be taken even at distance 0; on a tie the lowest index stays.
    double bestDistance = -1.0;
    for (std::int64_t i = 0; i < n; ++i) {
      const double ex = p[i].x - x;
      const double ey = p[i].y - y;
      const double d = ex * ex + ey * ey;
      if (d > bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    return best;
  };
  const std::int64_t a = farthest(cx, cy);
  const std::int64_t b = farthest(p[a].x, p[a].y);
  // Only the half from a to b is covered; the points from b round to a are left for another
  // segment.
  start = outerStart = a;
  end = outerEnd = b;
  UpdatePointCounts();
  UpdateEndReferences();
}

void CEdgeSegment::TrimEnds(std::int64_t n, std::int32_t mode) noexcept {
  const std::int64_t chainCount = GetChainPointCount();
  if (mode == 0 || mode == 1) {
    // Two points must remain: with n = 2, a range of 3 is left alone and a range of 4 shrinks to
    // 2. The outer range is not trimmed.
    if (pointCount < n + 2) return;
    if (mode == 0) start = Wrap(start + n, chainCount);
    else end = Wrap(end - n, chainCount);
  } else if (mode == 2) {
    if (pointCount < 2 * n + 2) return;
    start = Wrap(start + n, chainCount);
    end = Wrap(end - n, chainCount);
  } else {
    return;
  }
  UpdatePointCounts();
  UpdateEndReferences();
}

void CEdgeSegment::SetAngle(std::uint8_t polarityValue, double angleValue) noexcept {
  polarity = polarityValue;
  angle = angleValue;
  // Once the direction is set, a later call stores the new angle but leaves the code as it was.
  if (direction == -1) {
    direction = static_cast<std::int8_t>(polarityValue);
    UpdateDirectionCode();
  }
}

void CEdgeSegment::UpdateDirectionCode() noexcept {
  if (direction == 0) {
    std::swap(firstEnd, secondEnd);
    direction = 1;
    // Turning towards zero keeps an angle between -pi and pi in that range: 1.0 becomes about
    // -2.14.
    angle = angle >= 0.0 ? angle - kPi : angle + kPi;
  }
  const double positive = angle < 0.0 ? angle + 2.0 * kPi : angle;
  // An angle of -1.0 becomes 5.283 and gives code 215. The mask brings a full turn, 256, back to
  // 0.
  directionCode = static_cast<std::int16_t>(static_cast<std::int64_t>(positive * kCodesPerRadian) & 255);
}

void CEdgeSegment::ToggleDirection() noexcept {
  // From 1 this sets 0, which UpdateDirectionCode answers by reversing the segment and setting 1
  // again, so direction is 1 after each call.
  direction = direction == 0 ? 1 : 0;
  UpdateDirectionCode();
}

// ---- Lists --------------------------------------------------------------------------------------

void CEdgeSegmentList::TakeAll(CEdgeSegmentList& other) {
  // Without this check the list would append its own pointers to itself and then be emptied,
  // losing its segments.
  if (&other == this) return;
  m_segments.AppendArray(other.m_segments);
  // Drops the pointers without deleting, because this list now owns the segments.
  other.m_segments.SetSize(0);
}

void CEdgeSegmentList::DeleteAll() noexcept {
  for (std::int64_t i = 0; i < m_segments.GetSize(); ++i) delete m_segments[i];
  // Emptying the list keeps a second call, or the destructor, from deleting the same segments
  // again.
  m_segments.SetSize(0);
}
