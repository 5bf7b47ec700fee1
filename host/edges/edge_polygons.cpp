// The closed flag and the polygon of a chain.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/edges/edge_objects.h"

namespace zoredge {
namespace {

// Distance of point p from the segment a-b.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double length2 = dx * dx + dy * dy;
  double t = 0.0;
  if (length2 > 0.0) t = std::clamp(((px - ax) * dx + (py - ay) * dy) / length2, 0.0, 1.0);
  const double ex = px - (ax + t * dx);
  const double ey = py - (ay + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

// The chain's points split into runs of equal counts (within one) over `span` steps; a closed
// chain's index `span` is its point 0.
class CRunSplit {
 public:
  CRunSplit(const EdgeChain& chain, std::size_t span, double tolerance)
      : m_chain(chain), m_span(span), m_tolerance(tolerance) {}

  std::size_t Vertex(std::size_t j, std::size_t n) const { return j * m_span / n; }

  // Whether every point lies within the tolerance of its run's side when split into n runs.
  bool Fits(std::size_t n) const {
    const std::size_t m = m_chain.PointCount();
    const double* p = m_chain.points.data();
    for (std::size_t j = 0; j < n; ++j) {
      const std::size_t a = Vertex(j, n);
      const std::size_t b = Vertex(j + 1, n) % m;
      const std::size_t last = Vertex(j + 1, n);
      for (std::size_t i = a + 1; i < last; ++i) {
        if (SegmentDistance(p[2 * i], p[2 * i + 1], p[2 * a], p[2 * a + 1], p[2 * b], p[2 * b + 1]) > m_tolerance) {
          return false;
        }
      }
    }
    return true;
  }

 private:
  const EdgeChain& m_chain;
  std::size_t m_span;
  double m_tolerance;
};

}  // namespace

void ShapeChain(const EdgeContext& c, EdgeChain& chain) {
  const std::size_t m = chain.PointCount();
  const ZorInt64* q = chain.intPoints.data();
  chain.closed = m > 3 && std::llabs(q[0] - q[2 * m - 2]) <= 1 && std::llabs(q[1] - q[2 * m - 1]) <= 1;
  chain.vertices.clear();
  if (!c.polygons || m == 0) return;
  if (m == 1) {
    chain.vertices.push_back(0);
    return;
  }
  const std::size_t span = chain.closed ? m : m - 1;
  const std::size_t fewest = chain.closed ? 3 : 1;
  const CRunSplit split(chain, span, c.polygonTolerance / 100.0);
  // Counts are tried one by one up to kScanned runs; above, a split into single steps always fits,
  // and a doubling and halving search finds a count that fits.
  constexpr std::size_t kScanned = 64;
  std::size_t n = fewest;
  while (n < std::min(span, kScanned) && !split.Fits(n)) ++n;
  if (n == kScanned && !split.Fits(n)) {
    std::size_t failed = n;
    std::size_t fits = span;
    for (std::size_t trial = n * 2; trial < span; trial *= 2) {
      if (split.Fits(trial)) {
        fits = trial;
        break;
      }
      failed = trial;
    }
    while (fits - failed > 1) {
      const std::size_t middle = failed + (fits - failed) / 2;
      (split.Fits(middle) ? fits : failed) = middle;
    }
    n = fits;
  }
  const std::size_t vertices = chain.closed ? n : n + 1;
  chain.vertices.reserve(vertices);
  for (std::size_t j = 0; j < vertices; ++j) chain.vertices.push_back(static_cast<ZorInt64>(split.Vertex(j, n)));
}

}  // namespace zoredge
