// CParallelFindEngine: the find engine of the third search mode. At the first (coarsest) level
// every model votes, for each of its angle steps, the positions of its centre into its vote
// accumulator and keeps the peaks as candidates (RunParallelStage, angle_step_voting.cpp); at
// each finer level the next batch of candidates of the level above is voted again locally
// (RefineModelAtLevel); the candidate evaluation fits, scores and accepts them at the last level
// and asks for more until enough occurrences are found, the candidates run out or the deadline
// passes. The per-level target data and search objects live in the embedded level table.
//
// The engine refers to the context's settings, models, last-level edge sets and preprocess
// tables without owning them: it must not outlive them (a new preprocess deletes it before it
// installs new tables). The find runs in the caller's thread; only the coarse voting may run
// worker tasks, and it returns once they have all ended.
#pragma once

#include <cstdint>

#include "find/angle_step_voting.h"
#include "find/find_engine.h"
#include "find/level_table.h"
#include "foundation/grow_array.h"
#include "foundation/linked_list.h"

class CCandidateRecord;
class CGeoModel;
class CGeoSearchSettings;
class CModelEdgeSet;
class CPreprocessTables;
struct CRotationTableEntry;
class CEdgeSet;
class CTargetEdgeSet;

// The speed's defaults: the effective speed factor (2.0, 1.0, 0.75, 0.5 for speeds 1 to 4 when
// the factor setting is automatic), every model's percent settings and, where a model leaves them
// unset, the derived values of its settings 134, 133 and 136 and of 131.
void ResolveSpeedDependentDefaults(CGeoSearchSettings& settings, CLinkedList<CGeoModel*>& models);

// The refinement batch of a model's occurrence number: 20 for up to 20 or all, else the number.
std::int64_t RefinementBatchLimit(std::int64_t occurrenceNumber) noexcept;

class CParallelFindEngine : public CFindEngine {
 public:
  using CModelList = CLinkedList<CGeoModel*>;
  using CEdgeSetList = CLinkedList<CModelEdgeSet>;

  // No references: Find answers false.
  CParallelFindEngine() : CParallelFindEngine(nullptr, nullptr, nullptr, nullptr) {}
  // One target record per level, or one shared record in table-sharing mode.
  CParallelFindEngine(CGeoSearchSettings* settings, CModelList* models, CEdgeSetList* edgeSets,
                      CPreprocessTables* tables);
  ~CParallelFindEngine() override;

  // True.
  bool Initialise() override;
  // The whole search of one find; the target edge set argument is not used.
  bool Find(zor::ZorId target, CTargetEdgeSet* unused, CObjArray<COccurrenceRecord>& records,
            double region[4]) override;
  // The target stages of every level (the argument is not used): see PrepareLevels.
  void PrepareTarget(CTargetEdgeSet& unused) override;
  // Target ready, level table reset.
  void BeginFind() override;

  // The first level's target, the coarse stage of every model, the finer levels' targets, the
  // lowest refinement level, then the first batch of refinements.
  void PrepareLevels();
  // For every level from first - 1 down to the lowest refinement level and every model: the next
  // batch of the level above refined at the level.
  void DescendLevels();
  // The coarse angle-step voting of model m at the level (angle_step_voting.cpp).
  void RunParallelStage(const CEdgeSet& target, std::int64_t model, std::int64_t level, bool selfTest);
  // The refinement voting of the candidates of model m at the level (refinement_voting.cpp).
  void RefineModelAtLevel(std::int64_t level, std::int64_t model, const CGrowArray<CCandidateRecord*>& candidates);

  CLevelTable& GetLevelTable() noexcept { return m_levelTable; }
  bool IsTargetReady() const noexcept { return m_targetReady != 0; }
  zor::ZorId GetTarget() const noexcept { return m_target; }

 private:
  // The largest high collection threshold of the last-level model edge sets.
  std::int64_t ExtractionValue() const;
  void SetModelOffsets(double x, double y);
  // The evaluation at the last level of the candidates pending at the lowest refinement level.
  void Evaluate(CFindSearch& search, CTargetEdgeSet& lastEdges, CObjArray<COccurrenceRecord>& records,
                double region[4], std::int64_t sizeX, std::int64_t sizeY);

  // Members, in order.
  CGeoSearchSettings* m_settings;
  CModelList* m_models;
  CEdgeSetList* m_edgeSets;
  CPreprocessTables* m_tables;
  CLevelTable m_levelTable;
  CLevelTable* m_levels;
  zor::ZorId m_target = 0;
  std::uint8_t m_targetReady = 1;
  CGrowArray<double> m_lineA;
  CGrowArray<double> m_lineB;
  CGrowArray<double> m_lineC;
  // The bands of the parallel angle steps, kept across finds.
  COwnedPtrArray<CAngleStepBand> m_angleStepBands;
  // The target pieces that vote in the angle steps, gathered once a stage.
  CGrowArray<CVotingPiece> m_votingPieces;
  std::int64_t m_lowestRefinementLevel = 0;
  // The refinement's working array of distance lists of one target piece.
  CGrowArray<const CGrowArray<const CRotationTableEntry*>*> m_refinementLists;
};
