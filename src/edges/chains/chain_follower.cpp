#include "edges/chains/chain_follower.h"

#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "foundation/image_view.h"
#include "zor/buffers.h"

namespace {

// The view of an identifier when it is a host-addressable 8-bit unsigned buffer (one
// descriptor inquiry).
bool ViewByteImage(zor::ZorId id, CImageView<std::uint8_t>& image) {
  const CAnyImageView described = DescribeImage(id);
  if (!described.Is(zor::kTypeUnsigned8)) return false;
  image = described.As<std::uint8_t>();
  return image.width >= 1 && image.height >= 1 && image.pitch >= image.width;
}

// Clears the outermost rows and columns, so that every marked pixel has its eight neighbours
// inside the image.
void ClearBorder(const CImageView<std::uint8_t>& mask) {
  const auto width = static_cast<std::size_t>(mask.width);
  std::memset(mask.data, 0, width);
  std::memset(mask.data + (mask.height - 1) * mask.pitch, 0, width);
  for (std::int64_t y = 1; y + 1 < mask.height; ++y) {
    std::uint8_t* row = mask.data + y * mask.pitch;
    row[0] = 0;
    row[mask.width - 1] = 0;
  }
}

// Whether a seed points at a pixel of the mask (not before it, past it, or into the padding of a
// row).
bool IsMaskPixel(const CImageView<std::uint8_t>& mask, const std::uint8_t* seed) noexcept {
  const auto address = reinterpret_cast<std::uintptr_t>(seed);
  const auto base = reinterpret_cast<std::uintptr_t>(mask.data);
  if (address < base) return false;
  const std::uintptr_t offset = address - base;
  const auto pitch = static_cast<std::uintptr_t>(mask.pitch);
  const std::uintptr_t row = offset / pitch;
  return row < static_cast<std::uintptr_t>(mask.height) && offset - row * pitch < static_cast<std::uintptr_t>(mask.width);
}

constexpr double kSubpixelUnit = 1.0 / 524288.0;  // 2^-19: Q12 times the 1/128 pixel of a mask byte

// Places and consumes the pixels of a walk: the sub-pixel form from the mask byte along the
// pixel's angle code (folded onto half a turn), the pixel form at column and row.
template <bool kSubpixel>
class CPixelRecorder {
 public:
  CPixelRecorder(const CImageView<std::uint8_t>& mask, const CImageView<std::uint8_t>& angle, CPoint2D* work) noexcept
      : m_mask(mask), m_angle(angle), m_work(work), m_sin(SinQ12Table()), m_cos(CosQ12Table()) {}

  void Record(std::uint8_t* pixel, std::int64_t slot) const noexcept {
    const auto offset = static_cast<std::uint64_t>(pixel - m_mask.data);
    const std::uint64_t row = offset / static_cast<std::uint64_t>(m_mask.pitch);
    const std::uint64_t column = offset - row * static_cast<std::uint64_t>(m_mask.pitch);
    CPoint2D& point = m_work[slot];
    point.x = static_cast<double>(column);
    point.y = static_cast<double>(row);
    if constexpr (kSubpixel) {
      std::int32_t a = m_angle.data[row * static_cast<std::uint64_t>(m_angle.pitch) + column];
      if (a >= 128) a -= 128;
      const std::int32_t m = *pixel;
      point.x += static_cast<double>(m_cos[a] * (m - 65)) * kSubpixelUnit;
      point.y += static_cast<double>(m_sin[a] * (65 - m)) * kSubpixelUnit;
    }
    *pixel = 0;
  }

 private:
  const CImageView<std::uint8_t>& m_mask;
  const CImageView<std::uint8_t>& m_angle;
  CPoint2D* m_work;
  const std::int16_t* m_sin;
  const std::int16_t* m_cos;
};

// The candidates of each list as (dx, dy), tried in order.
constexpr std::int8_t kNeighbourSteps[9][5][2] = {
    {{-1, -1}, {+1, -1}, {-1, +1}, {-1, 0}, {0, -1}},  // step (-1, -1)
    {{-1, -1}, {+1, -1}, {+1, 0}, {-1, 0}, {0, -1}},   // step (0, -1)
    {{+1, -1}, {+1, +1}, {-1, -1}, {0, -1}, {+1, 0}},  // step (+1, -1)
    {{-1, +1}, {-1, -1}, {0, -1}, {0, +1}, {-1, 0}},   // step (-1, 0)
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},          // no step
    {{+1, -1}, {+1, +1}, {0, +1}, {0, -1}, {+1, 0}},   // step (+1, 0)
    {{-1, +1}, {-1, -1}, {+1, +1}, {0, +1}, {-1, 0}},  // step (-1, +1)
    {{+1, +1}, {-1, +1}, {-1, 0}, {+1, 0}, {0, +1}},   // step (0, +1)
    {{+1, +1}, {-1, +1}, {+1, -1}, {0, +1}, {+1, 0}},  // step (+1, +1)
};


// The candidate offsets of the nine steps for a pitch, without heap storage.
struct CStepOffsets {
  std::int64_t offsets[9][5];

  explicit CStepOffsets(std::int64_t pitch) noexcept {
    for (int d = 0; d < 9; ++d) {
      for (int k = 0; k < 5; ++k) offsets[d][k] = kNeighbourSteps[d][k][0] + kNeighbourSteps[d][k][1] * pitch;
    }
  }
};

// The next pixel from the nine lists (see CChainFollower::NextChainPixel).
std::uint8_t* NextPixel(const std::int64_t* const* lists, std::int64_t pitch, const std::uint8_t* previous,
                        std::uint8_t* current) noexcept {
  const std::int64_t step = current - previous;
  std::int64_t d;
  if (step < -1) {
    d = step + pitch + 1;
  } else if (step <= 1) {
    d = step + 4;
  } else {
    d = step - pitch + 7;
  }
  const std::int64_t* offsets = lists[d];
  for (int k = 0; k < 5; ++k) {
    std::uint8_t* candidate = current + offsets[k];
    if (*candidate == 0) continue;
    for (int j = k + 1; j < 5; ++j) current[offsets[j]] = 0;
    return candidate;
  }
  return nullptr;
}

// One walk at a time through the mask into a work array of `capacity` points: the forward part
// from index 0 upwards, the backward part from capacity - 1 downwards.
template <bool kSubpixel>
class CWalker {
 public:
  CWalker(const CImageView<std::uint8_t>& mask, const CImageView<std::uint8_t>& angle, const CStepOffsets& steps,
          CPoint2D* work) noexcept
      : m_mask(mask), m_work(work), m_recorder(mask, angle, work) {
    for (int d = 0; d < 9; ++d) m_lists[d] = steps.offsets[d];
  }

  // The walk from a seed whose pixel is marked: answers whether it made a chain (its points are
  // then in the work array). The seed gets the start used.
  bool Follow(std::uint8_t*& seed, std::int64_t capacity) {
    std::uint8_t* start = seed;
    std::uint8_t* next = CChainFollower::FindChainStartStep(m_mask.pitch, start);
    seed = start;
    if (next == nullptr) {
      *start = 0;
      return false;
    }
    m_capacity = capacity;
    Walk(start, next);
    return true;
  }

  std::int64_t GetCount() const noexcept { return m_forward + m_backward; }

  // The chain's points, the backward part in reverse order of visiting then the forward part,
  // and their integer points.
  void CopyChain(CPoint2D* points, CChainIntPoint* intPoints) const noexcept {
    CopyRange(points, m_work + (m_capacity - m_backward), m_backward);
    CopyRange(points + m_backward, m_work, m_forward);
    const std::int64_t count = GetCount();
    for (std::int64_t j = 0; j < count; ++j) {
      const CPoint2D& p = points[j];
      intPoints[j] = {static_cast<std::int64_t>(std::trunc(p.x + 0.5)), static_cast<std::int64_t>(std::trunc(p.y + 0.5))};
    }
  }

 private:
  std::uint8_t* Next(const std::uint8_t* previous, std::uint8_t* current) const noexcept {
    return NextPixel(m_lists, m_mask.pitch, previous, current);
  }

  void Walk(std::uint8_t* start, std::uint8_t* next) {
    m_forward = 0;
    m_backward = 0;
    std::uint8_t* previous = start;
    std::uint8_t* current = next;
    for (;;) {
      m_recorder.Record(previous, m_forward++);
      if (current == nullptr) break;
      if (m_forward == m_capacity) {
        assert(!"a walk reached the chain capacity");
        return;
      }
      std::uint8_t* following = Next(previous, current);
      previous = current;
      current = following;
    }
    previous = start;
    current = Next(next, start);  // as if the walk had come to the start from the other side
    while (current != nullptr) {
      if (m_forward + m_backward == m_capacity) {
        assert(!"a walk reached the chain capacity");
        return;
      }
      m_recorder.Record(current, m_capacity - 1 - m_backward++);
      std::uint8_t* following = Next(previous, current);
      previous = current;
      current = following;
    }
  }

  const CImageView<std::uint8_t>& m_mask;
  CPoint2D* m_work;
  CPixelRecorder<kSubpixel> m_recorder;
  const std::int64_t* m_lists[9] = {};
  std::int64_t m_capacity = 0;
  std::int64_t m_forward = 0;
  std::int64_t m_backward = 0;
};

// Appends the walker's chain to the list.
template <bool kSubpixel>
void AppendChain(const CWalker<kSubpixel>& walker, CChainList& chains) {
  CEdgeChain& chain = chains.Append();
  const std::int64_t count = walker.GetCount();
  chain.points.SetSize(count);
  chain.intPoints.SetSize(count);
  walker.CopyChain(chain.points.GetData(), chain.intPoints.GetData());
}

// The work array of the walks, kept by each calling thread across its calls, so that repeated
// calls of the same size take no new heap block for it.
CPointArray& ThreadWorkArray() {
  thread_local CPointArray work;
  return work;
}

template <bool kSubpixel>
std::int64_t Follow(CEdgeSeedList& seeds, zor::ZorId maskId, zor::ZorId angleId, std::int64_t capacity,
                    CChainList& chains) {
  const std::int64_t before = chains.GetCount();
  CImageView<std::uint8_t> mask;
  CImageView<std::uint8_t> angle;
  if (capacity < 2 || !ViewByteImage(maskId, mask)) return before;
  if constexpr (kSubpixel) {
    if (!ViewByteImage(angleId, angle) || angle.width < mask.width || angle.height < mask.height) return before;
  }
  ClearBorder(mask);
  // No walk holds more points than the mask has pixels.
  const std::int64_t pixels = mask.width * mask.height;
  if (capacity > pixels) capacity = pixels;
  if (capacity < 2) return before;
  const CStepOffsets steps(mask.pitch);
  CPointArray& work = ThreadWorkArray();
  if (work.GetSize() < capacity) work.SetSize(capacity);
  CWalker<kSubpixel> walker(mask, angle, steps, work.GetData());
  const std::int64_t seedCount = seeds.GetSize();
  for (std::int64_t i = 0; i < seedCount; ++i) {
    if (!IsMaskPixel(mask, seeds[i]) || *seeds[i] == 0) continue;
    if (walker.Follow(seeds[i], capacity)) AppendChain(walker, chains);
  }
  return chains.GetCount();
}

}  // namespace

std::int64_t CChainFollower::FollowSubpixel(CEdgeSeedList& seeds, zor::ZorId mask, zor::ZorId angle,
                                            std::int64_t capacity, CChainList& chains) const {
  return Follow<true>(seeds, mask, angle, capacity, chains);
}

std::int64_t CChainFollower::FollowPixel(CEdgeSeedList& seeds, zor::ZorId mask, zor::ZorId angle,
                                         std::int64_t capacity, CChainList& chains) const {
  return Follow<false>(seeds, mask, angle, capacity, chains);
}

void CChainFollower::BuildChainNeighbourTables(std::int64_t pitch, CChainNeighbourTable& table) {
  table.SetSize(9);
  for (std::int64_t d = 0; d < 9; ++d) {
    CGrowArray<std::int64_t>& list = table[d];
    list.SetSize(5);
    for (std::int64_t k = 0; k < 5; ++k) {
      list[k] = kNeighbourSteps[d][k][0] + kNeighbourSteps[d][k][1] * pitch;
    }
  }
}

std::uint8_t* CChainFollower::NextChainPixel(const CChainNeighbourTable& table, std::int64_t pitch,
                                             const std::uint8_t* previous, std::uint8_t* current) noexcept {
  const std::int64_t* lists[9];
  for (int d = 0; d < 9; ++d) lists[d] = table[d].GetData();
  return NextPixel(lists, pitch, previous, current);
}

std::uint8_t* CChainFollower::FindChainStartStep(std::int64_t pitch, std::uint8_t*& start) noexcept {
  std::uint8_t* s = start;
  std::uint8_t* const right = s + 1;
  std::uint8_t* const left = s - 1;
  std::uint8_t* const up = s - pitch;
  std::uint8_t* const down = s + pitch;
  std::uint8_t* const upRight = up + 1;
  std::uint8_t* const upLeft = up - 1;
  std::uint8_t* const downRight = down + 1;
  std::uint8_t* const downLeft = down - 1;
  const bool r = *right != 0, l = *left != 0, u = *up != 0, dn = *down != 0;
  if ((r && u && *upRight != 0) || (r && dn && *downRight != 0) || (l && u && *upLeft != 0) ||
      (l && dn && *downLeft != 0)) {
    return nullptr;
  }
  const auto moveStart = [&](std::uint8_t* to) {
    *s = 0;
    start = to;
  };
  if (*downRight != 0) {
    *down = 0;
    *right = 0;
    return downRight;
  }
  if (*downLeft != 0) {
    *down = 0;
    *left = 0;
    return downLeft;
  }
  if (*upLeft != 0) {
    *up = 0;
    *left = 0;
    return upLeft;
  }
  if (*upRight != 0) {
    *up = 0;
    *right = 0;
    return upRight;
  }
  if (r) {
    if (u) {
      moveStart(up);
    } else if (dn) {
      moveStart(down);
    }
    return right;
  }
  if (dn) {
    if (l) moveStart(left);
    return down;
  }
  if (l) {
    if (u) moveStart(up);
    return left;
  }
  if (u) return up;
  return nullptr;
}
