// CFindSearch: the search of one target at one pyramid level in the controlled search modes: the
// target's size, the search region at the level and one CModelSearchState per model. The
// candidate evaluator takes the states' candidates from it round robin (CModelObjectTable); the
// mode-2 engine asks it for the union of the models' search boxes, the part of the target to
// search at the last level. MergePartialAccumulators adds partial accumulators into the states'
// (the mode-2 vote itself votes in bands of accumulator rows and makes none).
//
// The search is used by the thread of the find that built it; the vote's tasks reach only the
// states' accumulators, each its own rows.
#pragma once

#include <cstdint>

#include "find/candidate_source.h"
#include "find/model_search_state.h"
#include "foundation/host_id_holder.h"
#include "foundation/linked_list.h"
#include "zor/types.h"

class CFeatureStage;
class CGeoSearchSettings;

// The models' stage records, record i belonging to model i.
using CStageRecordList = CLinkedList<CFeatureStage>;
// The partial accumulators of a mode-2 worker, one per model of its chunk in model order.
using CPartialAccumulatorList = CLinkedList<CHostBufferInfoHolder>;

class CFindSearch : public CModelObjectTable {
 public:
  // Measures the target (an image buffer or an edge result), takes the region (x0, y0, x1, y1 at
  // the working level) to the level (the whole target for an edge result or a calibrated target)
  // and makes one state per model from the region, the model and its stage record.
  CFindSearch(zor::ZorId target, const double region[4], CGeoSearchSettings* settings, CModelPtrList* models,
              CStageRecordList* stages);
  ~CFindSearch() override = default;

  // Stores the flag and hands it to every state.
  void SetDrainMode(bool flag) override;
  // The next candidate of the models in turn; outside the third mode its position and its pose's
  // translation are moved by (-X0, -Y0) of the search region.
  bool TakeNext(CCandidateRecord** candidate, CCandidateRecord** record) override;

  // The part of the target to search at level 0 (x, y, width, height); true when its shorter side
  // holds at least 4 cells of the last level.
  bool ComputeUnionBox(std::int64_t* x, std::int64_t* y, std::int64_t* width, std::int64_t* height);
  // Adds the list's buffers, in order, into the accumulators of models first to last - 1, as long
  // as the list has buffers.
  void MergePartialAccumulators(const CPartialAccumulatorList& list, std::int64_t first, std::int64_t last);

  CModelSearchState* GetState(std::int64_t model) const noexcept {
    return static_cast<CModelSearchState*>(GetObject(model));
  }
  std::int64_t GetTargetSizeX() const noexcept { return m_sizeX; }
  std::int64_t GetTargetSizeY() const noexcept { return m_sizeY; }
  const std::int64_t* GetRegion() const noexcept { return m_region; }
  void SetRegion(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) noexcept {
    m_region[0] = a;
    m_region[1] = b;
    m_region[2] = c;
    m_region[3] = d;
  }
  zor::ZorId GetTarget() const noexcept { return m_target; }

 private:
  void MeasureTarget(std::int64_t targetType);
  // The union box mapped to level 0 and converted through the target's calibration.
  void CalibratedUnionBox(const double mapped[4], std::int64_t out[4]) const;

  std::int64_t m_sizeX = 0;
  std::int64_t m_sizeY = 0;
  std::int64_t m_region[4] = {0, 0, 0, 0};  // X0, Y0, X1, Y1, inclusive
  zor::ZorId m_target;
};
