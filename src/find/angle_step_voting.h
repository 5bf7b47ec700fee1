// The coarse angle-step voting of the third search mode: for each angle step of a model's range
// (64 steps per turn) every long enough target piece votes, through the rotation table of the
// model's stage, the possible positions of the model's centre into the model's accumulator; the
// accumulator's peaks around the votes become the model's candidates.
#pragma once

#include <cstdint>

#include "find/accumulator_scan.h"
#include "find/vote_accumulation.h"
#include "foundation/grow_array.h"
#include "foundation/image_view.h"
#include "foundation/obj_array.h"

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

// A target piece long enough to vote, with what every step reads of it: its index, its end points,
// its direction code, half its angular spread, its length and that length held to 16 bits.
struct CVotingPiece {
  std::int64_t index;
  double x0, y0, x1, y1;
  double length;
  std::int64_t code;
  std::int64_t half;
  std::int16_t lengthT;
};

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
  // The pieces that reach the threshold, in the pieces' order (CollectVotingPieces); without them
  // every step reads the pieces themselves.
  const CVotingPiece* voting = nullptr;
  std::int64_t votingCount = 0;
};

// The input's pieces of [0, pieceCount) with both ends whose length reaches the threshold, in
// order: what the votes of every step read, gathered once instead of once a step.
void CollectVotingPieces(const CPieceVoteInput& input, CGrowArray<CVotingPiece>& voting);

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

// The rows [first, end) of the accumulator that votes may have touched (started as first = H,
// end = 0: none).
struct CVoteRows {
  std::int64_t first;
  std::int64_t end;
};

// Votes pieces [first, end) for angle index a into the cells, widening the box (and the rows
// touched, when given).
void VotePiecesForAngle(const CPieceVoteInput& input, std::int64_t a, std::int64_t first, std::int64_t end,
                        const CImageView<std::int32_t>& cells, CVoteBox& box, CVoteRows* rows = nullptr);

// The largest cell of an accumulator view (0 for an empty view).
std::int64_t LargestVoteCount(const CImageView<const std::int32_t>& cells) noexcept;
// The 16-bit vote image of an accumulator view whose largest cell is m, as the vote buffers make
// it without a count bias: cleared when m is 0, a saturating copy when m < 65536, otherwise every
// cell less the count shift m - 65535, the negatives becoming 0. Answers the count shift (0 when
// none was needed). The two views have the same size.
std::int64_t PrepareStepVoteImage(const CImageView<const std::int32_t>& cells, std::int64_t m,
                                  const CImageView<std::uint16_t>& votes) noexcept;

// PrepareStepVoteImage of the view with the largest cell m that LargestVoteCount answers (0 when
// nothing was voted), in one pass over the cells where m < 65536 (the copy needs no shift then);
// m goes to largest. Answers the count shift.
std::int64_t PrepareStepVoteImageOnce(const CImageView<const std::int32_t>& cells, bool voted,
                                      const CImageView<std::uint16_t>& votes, std::int64_t& largest) noexcept;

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

class CGeoSearchSettings;

// The buffers of one band of the parallel angle steps: its own accumulator, the vote image of
// its step's window and that window's raw peaks. Kept by the engine across finds of one size.
struct CAngleStepBand {
  CGrowArray<std::int32_t> cells;
  CGrowArray<std::uint16_t> image;
  CPeakList raw;
  CVoteRows dirty{0, 0};  // the accumulator rows the last step may have voted
  CAccumulatorWindow window{0, 0, 0, 0};
  std::int64_t largest = 0;
  std::int64_t step = 0;
  bool voted = false;  // the band has a step of the present round
  // Its accumulator view; the buffers take the size (cleared) when it changes.
  CImageView<std::int32_t> Shape(std::int64_t width, std::int64_t height);
};

// The steps voted in rounds over the bands the host grants, one step per band and round, each
// band on its own accumulator; after each round the calling thread selects the candidates of the
// round's steps in step order, so that the candidates do not depend on the number of bands.
// Before each round the find's time is tested (the settings' deadline, when given); once it is
// up no further step is voted. False, with nothing done, when the host grants no bands.
bool RunAngleStepsInParallel(const CPieceVoteInput& input, CModelSearchState& state, const CAngleSteps& steps,
                             std::int64_t tasks, COwnedPtrArray<CAngleStepBand>& bands,
                             CGeoSearchSettings* deadline = nullptr);
