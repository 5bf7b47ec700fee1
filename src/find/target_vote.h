// The vote of the second search mode: every edge point of the target votes, through the point
// template of its direction class in the model's first-level stage record, for the positions of
// the model's centre in that model's 16-bit accumulator. A vote outside the accumulator is
// skipped, and a cell saturates at the 16-bit limits after every vote, so that the order of the
// votes into one cell is part of the result.
//
// The parallel vote keeps that order: each task owns one band of accumulator rows (of every
// model) and walks every model, chain, point and template entry in the serial order, voting only
// into its own rows. No task holds a private accumulator and nothing is merged; every cell gets
// the votes of the serial vote in the serial order, whatever the number of bands. A point whose
// template reaches no row of a band is passed over by that band, and so is a chain none of whose
// points' templates can reach it (from the chain's rows, measured once on the calling thread
// before the bands start); a band reads a point's template entries sorted by row, only those
// that reach its rows (entries into one cell share a row and keep their order). Below a
// measured amount of work (the cells the vote adds to) the vote stays on the calling thread.
#pragma once

#include <cstdint>

#include "find/find_search.h"
#include "foundation/image_view.h"

class CEdgeChain;
class CFeatureStage;
class CGeoSearchSettings;
class CTargetEdgeSet;

// The direction classes of a point template (a direction code's class is code >> 2).
inline constexpr std::int64_t kTemplateClasses = 64;

// What the vote of one model reads: its accumulator, its stage record, the template centre's
// origin in the accumulator and, per direction class, the least and greatest row and column
// offsets of the class's template entries (least > greatest for an empty class). A model without an
// accumulator or a usable stage record (fewer than 64 classes) has no stage and gets no vote.
struct CModelVote {
  CImageView<std::int16_t> cells;
  const CFeatureStage* stage = nullptr;
  std::int64_t originX = 0;
  std::int64_t originY = 0;
  std::int32_t leastRow[kTemplateClasses] = {};
  std::int32_t greatestRow[kTemplateClasses] = {};
  std::int32_t leastColumn[kTemplateClasses] = {};
  std::int32_t greatestColumn[kTemplateClasses] = {};
  // The least and greatest row offset over every class with entries (least > greatest when no
  // class has one).
  std::int32_t leastAnyRow = 0;
  std::int32_t greatestAnyRow = 0;
  // The cells one point of each class adds to (its template's entries), summed over the classes.
  std::int64_t entries = 0;
};

// The vote of one model into the cells.
CModelVote MakeModelVote(const CImageView<std::int16_t>& cells, const CFeatureStage* stage, std::int64_t originX,
                         std::int64_t originY) noexcept;

// Votes the chain for the stage's template into the cells, the template centre at the origin
// (ox, oy) of the accumulator: with calibrated the chain's working points rounded half away from
// zero, else its integer positions. A vote outside the cells is skipped; a cell saturates at the
// 16-bit limits. With the model's spans (MakeModelVote) given, a point whose whole template lies
// inside the cells votes without testing each entry (the same votes).
void VoteChain(const CImageView<std::int16_t>& cells, const CFeatureStage& stage, const CEdgeChain& chain,
               std::int64_t ox, std::int64_t oy, bool calibrated, const CModelVote* spans = nullptr) noexcept;

// The whole vote of the chains for every model, in model order, chain by chain: in bands of
// accumulator rows on the host's tasks when the work is large enough and the host grants two
// tasks or more, else on the calling thread (also when the host refuses the submission). Answers
// the number of bands the vote ran in (1 on the calling thread).
std::int64_t VoteModels(const CModelVote* models, std::int64_t modelCount, const CEdgeChain* const* chains,
                        std::int64_t chainCount, bool calibrated);

// The whole vote of the target for every model of the search into the models' accumulators.
// From two units of 64 (model, chain) items on, the host's multiprocessing is switched on and
// the vote may run in bands (VoteModels).
void VoteTarget(CFindSearch& search, const CTargetEdgeSet& target, CModelPtrList* models, CStageRecordList* stages,
                CGeoSearchSettings* settings, bool calibrated);
