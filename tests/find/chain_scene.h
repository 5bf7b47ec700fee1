// Small edge scenes for the chain-matcher and pose-fit suites: chains built from point lists (with
// the direction codes of their normals), straight segments cut at given indices, and the chain
// matcher of an edge set over them.
#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "edges/chains/edge_chain.h"
#include "matching/edge_set.h"
#include "matching/chain_matcher.h"
#include "matching/chain_segmenter.h"
#include "matching/edge_segment.h"

namespace zkeltest {

inline constexpr double kScenePi = 3.14159265358979323846;

// The angle code (256 per turn) of a vector, y counted upwards as the gradient codes do.
inline std::uint8_t CodeOfVector(double x, double y) {
  double a = std::atan2(-y, x);
  if (a < 0.0) a += 2.0 * kScenePi;
  return static_cast<std::uint8_t>(static_cast<std::int64_t>(std::lround(a * 128.0 / kScenePi)) & 255);
}

// Points from a to b (b left out), at most `step` apart.
inline void AppendLine(std::vector<CPoint2D>& points, CPoint2D a, CPoint2D b, double step = 1.0) {
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  const auto n = static_cast<std::int64_t>(std::ceil(length / step));
  for (std::int64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / static_cast<double>(n);
    points.push_back(CPoint2D{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
  }
}

// An edge set with chains, segments and a matcher built from them.
class CChainScene {
 public:
  explicit CChainScene(CEdgeSet& set) : m_set(set) {}

  // A chain of the points; the codes are those of the normals (the tangent turned clockwise) unless
  // given; closed or open as asked.
  CEdgeChain* AddChain(const std::vector<CPoint2D>& points, bool closed, int fixedCode = -1) {
    m_chains.emplace_back();
    CEdgeChain& chain = m_chains.back();
    const auto n = static_cast<std::int64_t>(points.size());
    for (const CPoint2D& p : points) {
      chain.points.Append(p);
      chain.intPoints.Append(CChainIntPoint{static_cast<std::int64_t>(std::floor(p.x + 0.5)),
                                            static_cast<std::int64_t>(std::floor(p.y + 0.5))});
    }
    for (std::int64_t i = 0; i < n; ++i) {
      std::int64_t a = i > 0 ? i - 1 : (closed ? n - 1 : 0);
      std::int64_t b = i + 1 < n ? i + 1 : (closed ? 0 : n - 1);
      const double tx = points[static_cast<std::size_t>(b)].x - points[static_cast<std::size_t>(a)].x;
      const double ty = points[static_cast<std::size_t>(b)].y - points[static_cast<std::size_t>(a)].y;
      chain.directionCodes.Append(fixedCode >= 0 ? static_cast<std::uint8_t>(fixedCode) : CodeOfVector(ty, -tx));
    }
    chain.closed = closed ? 1 : 0;
    chain.closedFixed = 1;
    chain.UpdateBoundingBox();
    chain.chainIndex = static_cast<std::int64_t>(m_chains.size()) - 1;
    m_set.allChains.Append(&chain);
    m_set.boundsValid = 0;
    return &chain;
  }

  // A segment with the given inner range (the outer range the same unless given).
  CEdgeSegment* AddSegment(CEdgeChain* chain, std::int64_t start, std::int64_t end, std::int64_t outerStart = -1,
                           std::int64_t outerEnd = -1) {
    auto* segment = new CEdgeSegment(chain, start, end, outerStart < 0 ? start : outerStart,
                                     outerEnd < 0 ? end : outerEnd);
    segment->Measure();
    segment->maxDistance = std::sqrt(segment->maxDeviation);
    segment->index = m_segments.GetCount();
    m_segments.Append(segment);
    return segment;
  }
  // One segment over the whole chain.
  CEdgeSegment* AddWholeSegment(CEdgeChain* chain) { return AddSegment(chain, 0, chain->GetPointCount() - 1); }

  // A straight open chain from a to b, one point per pixel, b included, with its segment.
  CEdgeSegment* AddLine(CPoint2D a, CPoint2D b, int fixedCode = -1) {
    std::vector<CPoint2D> points;
    AppendLine(points, a, b);
    points.push_back(b);
    return AddWholeSegment(AddChain(points, false, fixedCode));
  }

  // The per-chain lists from the segments added so far.
  void RefreshLists() { BuildChainSegmentLists(m_segments, m_lists); }
  const CChainSegmentLists& Lists() const { return m_lists; }
  const CEdgeSegmentList& Segments() const { return m_segments; }

  // The matcher over every chain of the set (replacing one built before).
  CChainMatcher& Build(double cellSize) {
    RefreshLists();
    m_set.chainMatcher.reset();
    m_set.boundsValid = 0;
    m_set.ComputeBounds(m_set.allChains);
    m_set.chainMatcher = std::make_unique<CChainMatcher>(&m_set, m_set.allChains, cellSize, &m_lists);
    return *m_set.chainMatcher;
  }

  CEdgeSegment* Segment(std::int64_t i) const { return m_segments[i]; }
  std::int64_t SegmentCount() const { return m_segments.GetCount(); }
  CEdgeChain& Chain(std::size_t i) { return m_chains[i]; }
  CGrowArray<CEdgeSegment*> AllSegments() const {
    CGrowArray<CEdgeSegment*> all;
    for (std::int64_t i = 0; i < m_segments.GetCount(); ++i) all.Append(m_segments[i]);
    return all;
  }

 private:
  CEdgeSet& m_set;
  std::deque<CEdgeChain> m_chains;
  CEdgeSegmentList m_segments;
  CChainSegmentLists m_lists;
};

}  // namespace zkeltest
