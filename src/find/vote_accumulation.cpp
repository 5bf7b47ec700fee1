/*
 * Draws segments as lines of weighted votes into a 32-bit accumulator, and holds the helpers that
 * add vote images, pick and refine peaks, and derive windows, thresholds, widths and angles. For a
 * segment, AccumulateSegmentVotes works out a ramp of weights along the line, then WalkLine visits
 * the cells and hands each one's index to the ramp; every cell also votes into its two neighbours
 * across the line. Segment votes wrap at 32 bits, while the image sums saturate. Nothing is kept
 * between calls: results go into the caller's images, lists and coordinates.
 */
#include "find/vote_accumulation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kBinAngle = 0.09817477042468103;  // pi / 32
// Q15 fixed point.
constexpr std::int32_t kOne = 32768;
constexpr std::int32_t kHalf = 16384;

// The low 32 bits of v as a signed value.
std::int32_t Low32(std::int64_t v) noexcept { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// cell += v, wrapping like 32-bit hardware.
void AddVote(std::int32_t& cell, std::int32_t v) noexcept {
  // Added as unsigned because overflow of a signed sum is undefined in C++.
  cell = static_cast<std::int32_t>(static_cast<std::uint32_t>(cell) + static_cast<std::uint32_t>(v));
}

// Zero counts as positive. A horizontal line (dy = 0) therefore still gets a side row at y + 1; a
// sign of 0 would put both side cells on the line itself.
std::int64_t Sign(std::int64_t v) noexcept { return v < 0 ? -1 : 1; }
std::int64_t Abs(std::int64_t v) noexcept { return v < 0 ? -v : v; }

// The ramp of one line: cell i of n gets Vote(i).
struct CVoteRamp {
  std::int64_t n;
  // Cells in the rise at the start of the line, and also in the fall at its end; 0 gives a flat
  // line of unitVote.
  std::int64_t r;
  std::int32_t f;  // unitVote << 15
  std::int32_t s;  // step x unitVote

  // The weight rises by s per cell, stays at the top, then falls by s per cell from cell n - r on;
  // kHalf rounds the Q15 value before the shift. With unitVote 1, step 1.0, n = 10 and r = 3 the
  // cells get 1, 2, 3, 4, 4, 4, 4, 4, 3, 2: cell n - r still has the top value, so the last cell
  // ends one step above the first.
  std::int32_t Vote(std::int64_t i) const noexcept {
    if (i < r) return Low32(std::int64_t{f} + kHalf + i * std::int64_t{s}) >> 15;
    const std::int32_t top = Low32(std::int64_t{f} + r * std::int64_t{s} + kHalf);
    if (i < n - r) return top >> 15;
    return Low32(std::int64_t{top} - (i - (n - r)) * std::int64_t{s}) >> 15;
  }
};

// The Bresenham walk of the line of n cells from (x, y) by (dx, dy), over its cells first to last
// (0 <= first <= last < n); visit(x, y, i) per cell. The walk state at cell i is computed
// directly: the major coordinate moves by one per cell and the minor one has moved
// floor((2 minor i + major) / (2 major)) times.
template <typename Visit>
void WalkLine(std::int64_t x, std::int64_t y, std::int64_t dx, std::int64_t dy, std::int64_t first, std::int64_t last,
              Visit&& visit) {
  const bool xMajor = Abs(dx) >= Abs(dy);
  const std::int64_t major = xMajor ? Abs(dx) : Abs(dy);
  const std::int64_t minor = xMajor ? Abs(dy) : Abs(dx);
  const std::int64_t sx = Sign(dx);
  const std::int64_t sy = Sign(dy);
  std::int64_t moved = 0;
  if (first > 0 && major > 0) {
    // Distances can exceed 32 bits here, so twice the product of two of them may not fit in 64
    // bits.
    const __int128 twiceMinor = static_cast<__int128>(2) * minor;
    moved = static_cast<std::int64_t>((twiceMinor * first + major) / (static_cast<__int128>(2) * major));
  }
  // The error term a walk from cell 0 would have on reaching cell first, so a clipped line visits
  // the same cells as the whole one. For dx = 10, dy = 4, first = 3: moved = 34 / 20 = 1 and e = 8
  // - 10 + 24 - 20 = 2, which is also what three single steps from e = -2 give.
  std::int64_t e = static_cast<std::int64_t>(2 * static_cast<__int128>(minor) - major +
                                             2 * static_cast<__int128>(minor) * first -
                                             2 * static_cast<__int128>(major) * moved);
  if (xMajor) {
    x += sx * first;
    y += sy * moved;
  } else {
    y += sy * first;
    x += sx * moved;
  }
  for (std::int64_t i = first; i <= last; ++i) {
    visit(x, y, i);
    // The minor step is decided after the visit, so it takes effect from the next cell on.
    if (e >= 0) {
      if (xMajor) {
        y += sy;
      } else {
        x += sx;
      }
      e -= 2 * major;
    }
    e += 2 * minor;
    if (xMajor) {
      x += sx;
    } else {
      y += sy;
    }
  }
}

// The cells i of a walk from start by sign whose major coordinate start + sign i lies in
// [0, size - 1], within [0, n - 1]; first > last when there are none.
void MajorRange(std::int64_t start, std::int64_t sign, std::int64_t size, std::int64_t n, std::int64_t& first,
                std::int64_t& last) noexcept {
  // sign +1: start + i >= 0 and <= size - 1; sign -1: start - i <= size - 1 and >= 0.
  const std::int64_t lo = sign > 0 ? -start : start - (size - 1);
  const std::int64_t hi = sign > 0 ? size - 1 - start : start;
  // A start of -5 with sign +1, size 100 and n = 200 gives cells 5 to 104, which are coordinates 0
  // to 99.
  first = lo > 0 ? lo : 0;
  last = hi < n - 1 ? hi : n - 1;
}

// Moves the peak to the best 3x3 window among its own cell and the neighbours, then to that
// window's centre of mass. The fraction of the incoming position is dropped, but a position
// outside the interior is returned unchanged.
template <typename T>
void RefinePeak(const CImageView<const T>& view, double& x, double& y) noexcept {
  const std::int64_t px = static_cast<std::int64_t>(x);
  const std::int64_t py = static_cast<std::int64_t>(y);
  if (px < 1 || py < 1 || px + 1 >= view.width || py + 1 >= view.height) return;  // not an interior cell
  // A shift is allowed only where the shifted window still lies inside the image: at px = 1 a
  // window one column to the left would read column -1.
  const std::int64_t dx0 = px - 1 < 1 ? 0 : -1;
  const std::int64_t dx1 = px + 2 < view.width ? 1 : 0;
  const std::int64_t dy0 = py - 1 < 1 ? 0 : -1;
  const std::int64_t dy1 = py + 2 < view.height ? 1 : 0;
  const auto windowSum = [&](std::int64_t cx, std::int64_t cy) {
    std::int64_t sum = 0;
    for (std::int64_t v = cy - 1; v <= cy + 1; ++v) {
      for (std::int64_t u = cx - 1; u <= cx + 1; ++u) sum += view.At(u, v);
    }
    return sum;
  };
  std::int64_t best = -2147483648LL;
  std::int64_t bx = px;
  std::int64_t by = py;
  for (std::int64_t dy = dy0; dy <= dy1; ++dy) {
    for (std::int64_t dx = dx0; dx <= dx1; ++dx) {
      const std::int64_t sum = windowSum(px + dx, py + dy);
      // Strictly greater, so among equal sums the first in row order wins.
      if (sum > best) {
        best = sum;
        bx = px + dx;
        by = py + dy;
      }
    }
  }
  x = static_cast<double>(bx);
  y = static_cast<double>(by);
  // A zero sum has no centre of mass and would divide by zero; the whole-cell position stands.
  if (best == 0) return;
  std::int64_t left = 0, right = 0, upper = 0, lower = 0;
  for (std::int64_t k = -1; k <= 1; ++k) {
    left += view.At(bx - 1, by + k);
    right += view.At(bx + 1, by + k);
    upper += view.At(bx + k, by - 1);
    lower += view.At(bx + k, by + 1);
  }
  const double s = static_cast<double>(best);
  // Column sums of 10, 30 and 20 give a shift of (20 - 10) / 60, about 0.17 of a cell to the
  // right.
  x += static_cast<double>(right - left) / s;
  y += static_cast<double>(lower - upper) / s;
}

// Wide must hold the sum of two T, so that the clamp sees the true value: 30000 + 5000 in 16 bits
// becomes 32767. Only the area common to both images is changed.
template <typename T, typename Wide>
void AddSaturated(const CImageView<const T>& from, const CImageView<T>& into) noexcept {
  const std::int64_t w = std::min(from.width, into.width);
  const std::int64_t h = std::min(from.height, into.height);
  constexpr Wide kLeast = std::numeric_limits<T>::min();
  constexpr Wide kGreatest = std::numeric_limits<T>::max();
  for (std::int64_t y = 0; y < h; ++y) {
    const T* a = from.Row(y);
    T* d = into.Row(y);
    for (std::int64_t x = 0; x < w; ++x) d[x] = static_cast<T>(std::clamp<Wide>(Wide{a[x]} + Wide{d[x]}, kLeast, kGreatest));
  }
}

}  // namespace

void AddSaturated16s(const CImageView<const std::int16_t>& from, const CImageView<std::int16_t>& into) noexcept {
  AddSaturated<std::int16_t, std::int32_t>(from, into);
}

void AddSaturated32s(const CImageView<const std::int32_t>& from, const CImageView<std::int32_t>& into) noexcept {
  AddSaturated<std::int32_t, std::int64_t>(from, into);
}

void AccumulateSegmentVotes(const CCellPosition& a, const CCellPosition& b, std::int32_t offsetX, std::int32_t offsetY,
                            std::int16_t extentA, std::int16_t extentB, std::int16_t unitVote,
                            const CImageView<std::int32_t>& accumulator, std::int64_t bandWidth) noexcept {
  // Widened before the offset is added, so the sum cannot overflow 32 bits.
  const std::int64_t ax = std::int64_t{Low32(a.x)} + offsetX;
  const std::int64_t ay = std::int64_t{Low32(a.y)} + offsetY;
  const std::int64_t bx = std::int64_t{Low32(b.x)} + offsetX;
  const std::int64_t by = std::int64_t{Low32(b.y)} + offsetY;
  const auto inside = [&](std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < accumulator.width && y < accumulator.height;
  };
  // A segment of one cell gets a single vote of 1, whatever the extents, unit vote and band width.
  // This comes before the extent test, so it also holds for extents below 1.
  if (a.x == b.x && a.y == b.y) {
    if (inside(ax, ay)) AddVote(accumulator.At(ax, ay), 1);
    return;
  }
  const std::int16_t wMin = extentA < extentB ? extentA : extentB;
  if (wMin < 1) return;
  const std::int64_t dx = bx - ax;
  const std::int64_t dy = by - ay;
  const std::int64_t n = std::max(Abs(dx), Abs(dy)) + 1;
  // The slope in Q15, at least 1.0 per cell. Extents 4 and 4 over n = 5 cells give 7 / 5 = 1.4
  // (45875), over n = 10 cells 0.7, which is raised to 1.0.
  const std::int32_t q = Low32(((std::int64_t{extentA} + extentB) * kOne - kOne) / n);
  const std::int32_t step = q > kOne ? q : kOne;
  // The rise ends before the weight would pass the smaller extent in units of unitVote: extent 4
  // at step 1.0 gives r = 3 and a top of 4.
  std::int64_t r = std::int64_t{wMin} * kOne / step - 1;
  if (r < 0) r = 0;
  const CVoteRamp ramp{n, r, Low32(std::int64_t{unitVote} * kOne), Low32(std::int64_t{step} * unitVote)};

  // The line's own weight of 1 and the two side weights add up to bandWidth, from 1 on: 3 splits
  // into 1 + 1 + 1, and 4 into 1 + 2 + 1 with the extra one on the positive side. The whole width
  // goes into the two adjacent cells, not into rows further out.
  const std::int32_t positive = static_cast<std::int32_t>(bandWidth >> 1);
  const std::int32_t negative = static_cast<std::int32_t>((bandWidth & 1) != 0 ? bandWidth >> 1 : (bandWidth - 1) >> 1);
  // Must choose the same axis as WalkLine, ties included, or the side cells would lie along the
  // line instead of across it.
  const bool xMajor = Abs(dx) >= Abs(dy);
  // The side cells: one row away (x-major, the positive side toward dy's sign) or one column away
  // (y-major, the positive side at x + 1).
  const std::int64_t sideX = xMajor ? 0 : 1;
  const std::int64_t sideY = xMajor ? Sign(dy) : 0;

  // One test per line: the line's box with its side rows or columns inside the accumulator.
  const std::int64_t x0 = std::min(ax, bx) - (xMajor ? 0 : 1);
  const std::int64_t x1 = std::max(ax, bx) + (xMajor ? 0 : 1);
  const std::int64_t y0 = std::min(ay, by) - (xMajor ? 1 : 0);
  const std::int64_t y1 = std::max(ay, by) + (xMajor ? 1 : 0);
  if (x1 < 0 || y1 < 0 || x0 >= accumulator.width || y0 >= accumulator.height) return;  // nothing inside
  std::int32_t* cells = accumulator.data;
  const std::int64_t pitch = accumulator.pitch;
  const std::int64_t sideOffset = sideY * pitch + sideX;
  // The box includes the side cells, so none of the three writes needs a test.
  if (x0 >= 0 && y0 >= 0 && x1 < accumulator.width && y1 < accumulator.height) {
    WalkLine(ax, ay, dx, dy, 0, n - 1, [&](std::int64_t x, std::int64_t y, std::int64_t i) {
      const std::int32_t vote = ramp.Vote(i);
      std::int32_t* cell = cells + y * pitch + x;
      AddVote(*cell, vote);
      AddVote(cell[sideOffset], Low32(std::int64_t{vote} * positive));
      AddVote(cell[-sideOffset], Low32(std::int64_t{vote} * negative));
    });
    return;
  }
  // Only the cells whose major coordinate lies inside are walked, so that a line from far away
  // costs no more than one across the accumulator.
  std::int64_t first = 0;
  std::int64_t last = 0;
  // Side cells share the major coordinate of their line cell, so clipping on that axis loses no
  // side vote. The minor coordinate may still be outside, hence the tests per cell.
  if (xMajor) {
    MajorRange(ax, Sign(dx), accumulator.width, n, first, last);
  } else {
    MajorRange(ay, Sign(dy), accumulator.height, n, first, last);
  }
  if (first > last) return;
  WalkLine(ax, ay, dx, dy, first, last, [&](std::int64_t x, std::int64_t y, std::int64_t i) {
    const std::int32_t vote = ramp.Vote(i);
    if (inside(x, y)) AddVote(accumulator.At(x, y), vote);
    if (inside(x + sideX, y + sideY)) AddVote(accumulator.At(x + sideX, y + sideY), Low32(std::int64_t{vote} * positive));
    if (inside(x - sideX, y - sideY)) AddVote(accumulator.At(x - sideX, y - sideY), Low32(std::int64_t{vote} * negative));
  });
}

// Negative when a has more votes, which sorts the greatest first.
int ComparePeakVotes(const CPeakEntry& a, const CPeakEntry& b) noexcept {
  return static_cast<int>(b.votes) - static_cast<int>(a.votes);
}

// Replaces peaks with the entries at or above the threshold, most votes first. Both passes must
// apply the same test, since the first one sizes the array the second fills. The stable sort keeps
// entries of equal votes in their raw order.
void CollectPeaks(CPeakList& raw, std::int64_t threshold, CGrowArray<CPeakEntry>& peaks) {
  const std::int64_t n = raw.GetSize();
  std::int64_t kept = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    if (raw.At(i)->votes >= threshold) ++kept;
  }
  peaks.SetSize(kept, false, false);
  std::int64_t k = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    const CPeakEntry& e = *raw.At(i);
    if (e.votes >= threshold) peaks[k++] = e;
  }
  if (kept >= 2) {
    std::stable_sort(peaks.begin(), peaks.end(),
                     [](const CPeakEntry& a, const CPeakEntry& b) { return ComparePeakVotes(a, b) < 0; });
  }
}

void RefinePeak16s(const CImageView<const std::int16_t>& accumulator, double& x, double& y) noexcept {
  RefinePeak(accumulator, x, y);
}

void RefinePeak16u(const CImageView<const std::uint16_t>& voteImage, double& x, double& y) noexcept {
  RefinePeak(voteImage, x, y);
}

// For even n the window runs from position - h to position + h - 1 before clipping. With n = 8 and
// size 100, position 2 gives x = 0 and width 6, and position 98 gives x = 94 and width 6.
CViewWindow WindowAround(const CCellPosition& position, std::int64_t n, std::int64_t sizeX, std::int64_t sizeY) noexcept {
  const std::int64_t h = n / 2;
  CViewWindow w{position.x - h, position.y - h, n, n};
  if (w.x < 0) {
    w.width += w.x;
    w.x = 0;
  }
  if (w.y < 0) {
    w.height += w.y;
    w.y = 0;
  }
  if (position.x - 1 + h >= sizeX) w.width -= position.x - 1 + h - sizeX + 1;
  if (position.y - 1 + h >= sizeY) w.height -= position.y - 1 + h - sizeY + 1;
  // A window wholly outside would come out negative; it becomes empty instead.
  if (w.width < 0) w.width = 0;
  if (w.height < 0) w.height = 0;
  return w;
}

std::int64_t LevelPeakThreshold(std::int64_t normaliser, std::int64_t countShift, std::int64_t countBias,
                                double firstFraction, double thirdFraction) noexcept {
  // In doubles: exact for every count below 2^53, and no overflow beyond.
  const double difference = std::fabs(static_cast<double>(countShift) - static_cast<double>(countBias));
  // For example (1000 - |30 - 10|) * 0.5 * 0.5 = 245; a fraction is cut off toward zero.
  const double threshold = (static_cast<double>(normaliser) - difference) * firstFraction * thirdFraction;
  // Written negated so that a value that is not a number also ends here; converting it, or one
  // beyond 64 bits, to an integer would be undefined.
  if (!(threshold > -9.0e18)) return std::numeric_limits<std::int64_t>::min();
  if (threshold >= 9.0e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(threshold);
}

// The result leaves remainder 2 when divided by 8. A width that already does is kept, others grow
// by 3 to 10: 100 becomes 106, and so does 96.
std::int64_t AlignAccumulatorWidth(std::int64_t width) noexcept {
  const std::int64_t q = width % 8;
  return q == 2 ? width : width + 10 - q;
}

// There are 64 bins to a turn. One correction brings bins -96 to 96 into -pi to pi: bin 48 becomes
// -pi / 2, while bins 32 and -32 stay at pi and -pi.
double AngleOfBin(std::int64_t bin) noexcept {
  double angle = static_cast<double>(bin) * kBinAngle;
  if (angle > kPi) {
    angle -= kTwoPi;
  } else if (angle < -kPi) {
    angle += kTwoPi;
  }
  return angle;
}
