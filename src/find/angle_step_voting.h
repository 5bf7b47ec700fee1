// The coarse angle-step voting of the third search mode: for each angle step of a model's range
// (64 steps per turn) every long enough target piece votes, through the rotation table of the
// model's stage, the possible positions of the model's centre into the model's accumulator; the
// accumulator's peaks around the votes become the model's candidates.
#pragma once

#include <cstdint>

#include "find/vote_accumulation.h"
#include "foundation/grow_array.h"
#include "foundation/image_view.h"

class CEdgeSegmentList;
class CFeatureStage;
class CModelSearchState;

// The steps searched: k0, k0 + 1, ..., k0 + count - 1 (stepCount of them).
struct CAngleSteps {
  std::int64_t negative;
  std::int64_t positive;
  std::int64_t count;
  std::int64_t first;
  std::int64_t stepCount;
};
// The steps of a model whose angle less reference angle is d (brought into [-pi, pi] here) with
// the negative and positive deltas (radians); the self-test form searches step 0 alone.
CAngleSteps ComputeAngleSteps(double d, double deltaNegative, double deltaPositive, bool selfTest) noexcept;
// The rotation-table index of step k: k modulo 64 into 0..63.
inline std::int64_t AngleIndexOfStep(std::int64_t k) noexcept { return ((k % 64) + 64) % 64; }

// What one vote of target pieces reads; none of it owned.
struct CPieceVoteInput {
  const CEdgeSegmentList* pieces = nullptr;
  const std::uint8_t* codes = nullptr;
  const std::uint8_t* spreads = nullptr;
  std::int64_t pieceCount = 0;
  const CFeatureStage* stage = nullptr;
  std::int64_t threshold = 1;  // t: the least length of target and model pieces
  double ratio = 0.2;          // r: the least length ratio of matching pieces
  double scale = 1.0;          // s: the coordinate scale of the votes
  std::int64_t width = 1;      // w: the vote width
  bool sharing = false;        // the table-sharing form of the length pair
  std::int64_t originX = 0;
  std::int64_t originY = 0;
};

// A vote box: the extremes of the votes' end points (accumulator cells), started from minimum
// (W, H) and maximum (0, 0).
struct CVoteBox {
  std::int64_t minX;
  std::int64_t minY;
  std::int64_t maxX;
  std::int64_t maxY;
};

// Whether a model piece of scaled length lenM may pair with a target piece of length lenT.
bool LengthsPair(std::int64_t lenM, std::int64_t lenT, std::int64_t threshold, double ratio) noexcept;

// Votes pieces [first, end) for angle index a into the cells, widening the box.
void VotePiecesForAngle(const CPieceVoteInput& input, std::int64_t a, std::int64_t first, std::int64_t end,
                        const CImageView<std::int32_t>& cells, CVoteBox& box);

// The accumulator window (x, y, width, height) of a vote box: a margin of (w >> 1) + 1, a width
// made 2 modulo 16, clamped to the W x H accumulator.
struct CAccumulatorWindow {
  std::int64_t x;
  std::int64_t y;
  std::int64_t width;
  std::int64_t height;
};
CAccumulatorWindow WindowOfVoteBox(const CVoteBox& box, std::int64_t w, std::int64_t sizeX, std::int64_t sizeY) noexcept;

// The refinement's angle index of a candidate angle (model convention): ((trunc(a 128 / pi) & 255)
// + 2) >> 2 in 0..63, a taken into [0, 2 pi).
std::int64_t RefinementAngleIndex(double angle) noexcept;
// The candidate angle in the other convention: 2 pi - angle when positive, else -angle.
double RefinementTheta(double angle) noexcept;
// The first distance bucket searched for a line at the distance: max(0, (trunc |d| >> 1) - 4).
std::int64_t RefinementFirstBucket(double distance) noexcept;

struct CAngleSteps;
class CGeoSearchSettings;
// The steps voted as jobs over the task slots the host grants: vote jobs into pooled private
// accumulators, peak jobs one after the other in angle order. Once the find's time is up (the
// deadline of the settings, when given, is tested before each vote job starts) the remaining
// vote jobs vote nothing. False, with nothing done, when the host refuses (fewer than 2 workers,
// nested parallel work, no group, no slot).
bool RunAngleStepsInParallel(const CPieceVoteInput& input, CModelSearchState& state, const CAngleSteps& steps,
                             std::int64_t tasks, std::int64_t model, std::int64_t level,
                             CGeoSearchSettings* deadline = nullptr);
