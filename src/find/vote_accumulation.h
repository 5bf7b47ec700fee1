// The voting of the controlled search modes: a segment pairing adds votes along a line of a
// model's 32-bit accumulator (a Q15 ramp along a Bresenham walk, with side cells for the band
// width); the peaks that the accumulator scan finds are kept above a threshold, ordered by votes
// and refined over their 3 x 3 neighbourhood. Also the small geometry of the accumulators: the
// width alignment of their rows, the window of the views around a position and the angle of an
// orientation bin.
#pragma once

#include <cstdint>

#include "find/accumulator_scan.h"
#include "foundation/grow_array.h"
#include "foundation/image_view.h"

// A cell position of an accumulator.
struct CCellPosition {
  std::int64_t x;
  std::int64_t y;
};

// Votes the line from a to b, both shifted by (offsetX, offsetY), into the accumulator: a equal to
// b (before the shift) adds exactly 1 at its cell; otherwise, when the smaller extent is at least
// 1, every cell of the walk gets the ramp's vote (rising over the first r cells, the plateau, then
// falling over the last r) and its two side cells that vote times their side weight (the positive
// side bandWidth >> 1, the other side the same for an odd and (bandWidth - 1) >> 1 for an even
// width). Only the low 32 bits of the coordinates enter the arithmetic. A line whose cells or side
// cells leave the accumulator votes only its cells inside.
void AccumulateSegmentVotes(const CCellPosition& a, const CCellPosition& b, std::int32_t offsetX, std::int32_t offsetY,
                            std::int16_t extentA, std::int16_t extentB, std::int16_t unitVote,
                            const CImageView<std::int32_t>& accumulator, std::int64_t bandWidth) noexcept;

// The order of peak entries: positive when b has more votes than a, negative when fewer, 0 when
// equal (most votes first).
int ComparePeakVotes(const CPeakEntry& a, const CPeakEntry& b) noexcept;

// The entries of the raw list with votes >= threshold, in list order, then ordered by votes (most
// first; equal votes keep their list order).
void CollectPeaks(CPeakList& raw, std::int64_t threshold, CGrowArray<CPeakEntry>& peaks);

// Moves (x, y) to the centre, among the cells around (trunc x, trunc y) whose 3 x 3 windows lie in
// the buffer, with the strictly largest window sum (the first in row, then column order), then by
// the window's column and row balance divided by that sum (nothing more when it is 0).
void RefinePeak16s(const CImageView<const std::int16_t>& accumulator, double& x, double& y) noexcept;
void RefinePeak16u(const CImageView<const std::uint16_t>& voteImage, double& x, double& y) noexcept;

// The window of side n (even) around a position, cut to an accumulator of sizeX x sizeY: columns
// x - n/2 to x + n/2 - 1 (rows likewise); a window cut to nothing has a width or height of 0.
struct CViewWindow {
  std::int64_t x;
  std::int64_t y;
  std::int64_t width;
  std::int64_t height;
};
CViewWindow WindowAround(const CCellPosition& position, std::int64_t n, std::int64_t sizeX, std::int64_t sizeY) noexcept;

// The vote threshold of a bin scanned without a position: trunc((normaliser - |countShift -
// countBias|) x firstFraction x thirdFraction).
std::int64_t LevelPeakThreshold(std::int64_t normaliser, std::int64_t countShift, std::int64_t countBias,
                                double firstFraction, double thirdFraction) noexcept;

// into(x, y) becomes from(x, y) + into(x, y), held to the limits of the type, over the columns
// and rows the two have in common: what the host's image addition stores for two buffers of the
// type.
void AddSaturated16s(const CImageView<const std::int16_t>& from, const CImageView<std::int16_t>& into) noexcept;
void AddSaturated32s(const CImageView<const std::int32_t>& from, const CImageView<std::int32_t>& into) noexcept;

// Accumulator rows hold 8k + 2 cells: a width with another remainder by 8 grows to the next such.
std::int64_t AlignAccumulatorWidth(std::int64_t width) noexcept;

// The angle of an orientation bin: bin x pi / 32, brought into [-pi, pi] by one turn.
double AngleOfBin(std::int64_t bin) noexcept;
