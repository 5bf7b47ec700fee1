// CChainFollower: follows the marked pixels of an 8-bit edge mask into chains.
//
// A byte of 0 in the mask is no edge pixel (or one already consumed); any other byte is a marked
// pixel, whose value m places the edge (m - 65) / 128 pixel from the pixel centre along the
// gradient. Each walk starts at a seed, goes in both directions along marked pixels, clears every
// pixel it passes (and the neighbours it passes over), and appends one chain to the list: from the
// far end of its backward part through the start to the far end of its forward part. The mask is
// consumed in place; the follower writes only zeros into it, and never outside it.
//
// Before walking, the follower clears the outermost rows and columns of the mask, so that every
// pixel a walk looks at lies inside the buffer. A walk stops growing when its two parts together
// hold `capacity` points (the callers pass the number of marked pixels, which no walk can
// exceed): its chain ends at the last recorded pixel and the pixels not reached stay marked.
#pragma once

#include <cstdint>

#include "edges/chains/chain_list.h"
#include "edges/points/edge_band_points.h"
#include "foundation/obj_array.h"
#include "zor/types.h"

// For each of the 9 steps (dx, dy) from the previous to the current pixel, list d = 3 (dy + 1) +
// (dx + 1), the 5 pixel offsets of the candidates for the next pixel in the order they are tried
// (list 4, no step, is five zeros).
using CChainNeighbourTable = CObjArray<CGrowArray<std::int64_t>>;

class CChainFollower {
 public:
  CChainFollower() noexcept = default;
  virtual ~CChainFollower() = default;

  // Both follow the seeds of the list, in order, through the mask (an 8-bit host buffer) and
  // append their chains to the list; each seed entry is overwritten with the start pixel actually
  // used. FollowSubpixel places each point at its sub-pixel position from the mask byte along the
  // angle code of the angle image (8-bit, at least the mask's size); FollowPixel at its column and
  // row, without reading the angle image. Both answer the number of chains in the list afterwards,
  // those that were there before included. A mask or an angle image that is not a host-addressable
  // 8-bit buffer (or an angle image smaller than the mask), or a capacity below 2, follows nothing;
  // a seed that does not point at a pixel of the mask is skipped.
  std::int64_t FollowSubpixel(CEdgeSeedList& seeds, zor::ZorId mask, zor::ZorId angle, std::int64_t capacity,
                              CChainList& chains) const;
  std::int64_t FollowPixel(CEdgeSeedList& seeds, zor::ZorId mask, zor::ZorId angle, std::int64_t capacity,
                           CChainList& chains) const;

  // Sizes the table to 9 lists of 5 offsets and fills them for the pitch (in pixels).
  static void BuildChainNeighbourTables(std::int64_t pitch, CChainNeighbourTable& table);
  // The next pixel of a walk that came from previous to current: the first marked candidate of
  // the step's list, after which every later candidate of the list is cleared; null (and nothing
  // cleared) when none is marked.
  static std::uint8_t* NextChainPixel(const CChainNeighbourTable& table, std::int64_t pitch,
                                      const std::uint8_t* previous, std::uint8_t* current) noexcept;
  // The first step of a walk from start: null when start is the corner of a 2 x 2 block of marked
  // pixels or has no marked neighbour; otherwise the next pixel, diagonal neighbours first (the two
  // pixels beside the diagonal are cleared). A start on the corner of an L-shaped run moves to the
  // perpendicular neighbour (start is updated, the old start cleared).
  static std::uint8_t* FindChainStartStep(std::int64_t pitch, std::uint8_t*& start) noexcept;
};
