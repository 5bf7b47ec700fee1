// CModelPrepData: the search data that the preprocessing of the first search mode builds for all
// models of a context at once: the scale bounds of the target chain selection, the chain-length
// histograms (one bin layout shared by every model), and, by the kind of the presearch, the
// voting tables of the local presearch (kind 1) or the chain correspondences of the global one
// (kind 2). The context owns it and deletes it through its virtual destructor. The target chain
// selection of a find reads its chain-length tables through CChainLengthTables.
//
// A model is addressed by its index in the model list; the level list (model edge sets), the
// model list and the model search list hold the models in the same order. The tables that the
// candidate stage reads per grid have one grid (column 0).
//
// Built and changed on the thread of the preprocess or the find; the find's parallel candidate
// stage only reads it. A failed allocation ends the process.
#pragma once

#include <cstdint>

#include "foundation/array_2d.h"
#include "foundation/bin_grid.h"
#include "foundation/grow_array.h"
#include "foundation/linked_list.h"
#include "foundation/obj_array.h"
#include "matching/chain_length_tables.h"
#include "numerics/vector.h"

class CEdgeChain;
class CGeoModel;
class CGeoSearchSettings;
class CModelEdgeSet;
class CModelSearchRecord;

class CModelPrepData : public CChainLengthTables {
 public:
  using CEdgeSetList = CLinkedList<CModelEdgeSet>;
  using CSearchRecordList = CLinkedList<CModelSearchRecord>;
  using CModelPtrList = CLinkedList<CGeoModel*>;

  // The kinds: local presearch (voting tables) and global presearch (chain correspondences).
  static constexpr std::uint32_t kKindLocal = 1;
  static constexpr std::uint32_t kKindGlobal = 2;
  // The marker of a length bin that holds a feature selected in the score phase.
  static constexpr std::uint32_t kMarkerSelected = 2;

  // An empty object of kind 0 with no references and no tables.
  CModelPrepData();
  // Builds everything for the models of the level list: the scale bounds, the chain-length
  // tables and the tables of the kind (global presearch setting: kind 2, else kind 1). Needs at
  // least one model, with its edge set, search record and selected features built.
  CModelPrepData(CGeoSearchSettings& settings, CModelPtrList& models, CSearchRecordList& records,
                 CEdgeSetList& levelList);
  CModelPrepData(const CModelPrepData&) = delete;
  CModelPrepData& operator=(const CModelPrepData&) = delete;
  virtual ~CModelPrepData();

  // ---- Operations of a find ---------------------------------------------------------------------

  // Recomputes the scale-search and fixed-scale pairs and the smallest mean chain length from the
  // current settings (the target's pixel sizes); the chain-length range keeps its value.
  void UpdateFromContext();
  // Rebuilds the combined chain-length histogram from the models' windowed histograms weighted by
  // their occurrence counts, the no-limit flag and the low-limit index. No allocation.
  void FillSegmentTable(CModelPtrList& models) override;
  // Empties the deferred-length list and makes room for n lengths.
  void SetTableCapacity(std::int64_t n) override;
  // Appends a length to the deferred-length list.
  void AddDeferredLength(double length) override;
  // The length score of the deferred lengths against model i's exact chain-length histogram at
  // scale k: the sum of count x length over the bins the lengths / k fall into, each bin counted
  // once. 0 for an empty list or a model outside the tables. Safe to call from several threads
  // at once; no allocation once a thread's scratch has grown to the bin count.
  double ScoreScale(std::int64_t model, double k) const;

  // ---- Tests of the candidate stage -------------------------------------------------------------

  // Whether the angle-by-direction (length-by-direction) pre-filter grid of the grid has a
  // non-zero count at (angle, direction) ((length, direction)); false for a grid outside the table.
  bool CountInAngleFilter(std::int64_t grid, double angle, double direction) const noexcept;
  bool CountInLengthFilter(std::int64_t grid, double length, double direction) const noexcept;
  // Whether the model's mask grid cell (row, column) is non-zero; false outside the tables.
  bool MaskHasCount(std::int64_t model, std::int64_t grid, std::int64_t row, std::int64_t column) const noexcept;

  // ---- Per-bin tables of the chain selection ----------------------------------------------------

  // The bin's marker (0 or 2); 0 for a bin outside the table.
  std::uint32_t LengthBinMarker(std::int64_t bin) const noexcept override;
  // The model's number of score-phase features over the bin; 0 outside the table.
  std::int64_t ModelCountInLengthBin(std::int64_t bin, std::int64_t model) const noexcept override;
  // The model's number of score-phase features; 0 outside the table.
  std::int64_t ModelChainTotal(std::int64_t model) const noexcept override;
  // The model chains whose windowed length covers the bin (trusted index).
  const CGrowArray<CEdgeChain*>& ChainsInLengthBin(std::int64_t bin) const noexcept { return m_binChains[bin]; }
  // The sum of the lengths of the model's chains over the bin (trusted indices).
  double LengthSumInBin(std::int64_t bin, std::int64_t model) const noexcept { return m_binLengthSums[bin][model]; }

  // ---- Read access --------------------------------------------------------------------------------

  std::uint32_t GetKind() const noexcept { return m_kind; }
  // The number of length bins n, shared by every chain-length histogram.
  std::int64_t GetLengthBinCount() const noexcept { return m_binMarkers.GetSize(); }
  // The number of models the chain-length tables were built for.
  std::int64_t GetModelCount() const noexcept override { return m_exactHistograms.GetSize(); }
  // The unit of the vote-length axis of the grid (1.0 when there is no such grid).
  double GetLengthScale(std::int64_t grid = 0) const noexcept {
    return grid >= 0 && grid < m_lengthScale.GetSize() ? m_lengthScale[grid] : 1.0;
  }
  double GetWidestAngleRange() const noexcept { return m_widestAngleRange; }

  // Per-model tables of the local presearch (trusted indices; grid 0).
  CValueBins& AngleHistogram(std::int64_t model, std::int64_t grid = 0) noexcept { return *m_angleHistograms.At(model, grid); }
  const CValueBins& AngleHistogram(std::int64_t model, std::int64_t grid = 0) const noexcept {
    return *m_angleHistograms.At(model, grid);
  }
  CValueBins& LengthHistogram(std::int64_t model, std::int64_t grid = 0) noexcept { return *m_lengthHistograms.At(model, grid); }
  const CValueBins& LengthHistogram(std::int64_t model, std::int64_t grid = 0) const noexcept {
    return *m_lengthHistograms.At(model, grid);
  }
  CBinGrid2D& VoteGrid(std::int64_t model, std::int64_t grid = 0) noexcept { return *m_voteGrids.At(model, grid); }
  const CBinGrid2D& VoteGrid(std::int64_t model, std::int64_t grid = 0) const noexcept { return *m_voteGrids.At(model, grid); }
  CBinGrid2D& MaskGrid(std::int64_t model, std::int64_t grid = 0) noexcept { return *m_maskGrids.At(model, grid); }
  const CBinGrid2D& MaskGrid(std::int64_t model, std::int64_t grid = 0) const noexcept { return *m_maskGrids.At(model, grid); }
  // The whole tables (models as rows, grids as columns).
  const CRowArray2D<CValueBins>& AngleHistograms() const noexcept { return m_angleHistograms; }
  const CRowArray2D<CValueBins>& LengthHistograms() const noexcept { return m_lengthHistograms; }
  const CRowArray2D<CBinGrid2D>& VoteGrids() const noexcept { return m_voteGrids; }
  const CRowArray2D<CBinGrid2D>& MaskGrids() const noexcept { return m_maskGrids; }
  // The pre-filter grids of a grid (trusted index; grid 0).
  CBinGrid2D& AngleFilterGrid(std::int64_t grid = 0) noexcept { return m_angleFilterGrids[grid]; }
  const CBinGrid2D& AngleFilterGrid(std::int64_t grid = 0) const noexcept { return m_angleFilterGrids[grid]; }
  CBinGrid2D& LengthFilterGrid(std::int64_t grid = 0) noexcept { return m_lengthFilterGrids[grid]; }
  const CBinGrid2D& LengthFilterGrid(std::int64_t grid = 0) const noexcept { return m_lengthFilterGrids[grid]; }

  // The chain-length histograms: the combined one of the find, and per model (trusted index) the
  // exact one (one count per chain) and the windowed one (each chain over its bin window).
  CValueBins& CombinedHistogram() noexcept { return m_combinedHistogram; }
  const CValueBins& CombinedHistogram() const noexcept override { return m_combinedHistogram; }
  const CValueBins& ExactHistogram(std::int64_t model) const noexcept { return m_exactHistograms[model]; }
  const CValueBins& WindowedHistogram(std::int64_t model) const noexcept { return m_windowedHistograms[model]; }

  double GetLengthBinWidth() const noexcept override { return m_lengthBinWidth; }
  bool GetNoLimit() const noexcept override { return m_noLimit != 0; }
  std::int64_t GetLowLimitIndex() const noexcept override { return m_lowLimitIndex; }
  // The ranges of the ratio between a target length and a model length with a scale search
  // (scale-search pair) and without one (fixed-scale pair).
  double GetScaleSearchLow() const noexcept override { return m_scaleSearchLow; }
  double GetScaleSearchHigh() const noexcept override { return m_scaleSearchHigh; }
  double GetFixedScaleLow() const noexcept override { return m_fixedScaleLow; }
  double GetFixedScaleHigh() const noexcept override { return m_fixedScaleHigh; }
  // The models' chain lengths times their nominal scales: shortest and longest.
  double GetChainLengthLow() const noexcept { return m_chainLengthLow; }
  double GetChainLengthHigh() const noexcept { return m_chainLengthHigh; }
  double GetSmallestMeanChainLength() const noexcept { return m_smallestMeanChainLength; }
  const CVector& DeferredLengths() const noexcept { return m_deferredLengths; }

  // The references (null for the empty object).
  CGeoSearchSettings* GetSettings() const noexcept { return m_settings; }
  CEdgeSetList* GetLevelList() const noexcept { return m_levelList; }

  // ---- Construction steps (the constructor runs them in order) -----------------------------------

  // Empties every table; clears the level-list and settings references.
  void Clear();
  // The chain-length tables over the chain-length range.
  void BuildLengthHistograms();
  // Local presearch: the voting tables of every model and the two pre-filter grids.
  void BuildVotingTables(CModelPtrList& models, CSearchRecordList& records);
  // Lays out every voting table from the work values.
  void SizeVotingTables(CSearchRecordList& records);
  // Empty voting tables of the local presearch for n models and one grid (kind 1, length scale
  // 1.0), for a caller that lays out and fills the grids and histograms itself.
  void SetEmptyVotingTables(std::int64_t n);
  // One model's vote, mask and histogram tables and its votes in the pre-filter grids.
  void FillModelVotingTables(CModelSearchRecord& record, CGeoModel& model);
  // Local presearch with correspondences: each record's largest chain item count.
  void MeasureChainGroups(CSearchRecordList& records);
  // Global presearch: a forward and a backward correspondence per featured model chain.
  void BuildCorrespondenceLists(CModelPtrList& models, CSearchRecordList& records);

 private:
  // Step 3 of the construction: the scale pairs (and, with withChainRange, the chain-length
  // range) and the smallest mean chain length over every model.
  void ComputeScaleBounds(bool withChainRange);
  CGeoModel& ModelAt(std::int64_t index);
  CModelEdgeSet& EdgeSetAt(std::int64_t index);

  std::uint32_t m_kind = 0;
  CEdgeSetList* m_levelList = nullptr;
  CModelPtrList* m_models = nullptr;
  CSearchRecordList* m_records = nullptr;
  CGeoSearchSettings* m_settings = nullptr;
  // Work arrays of the construction (one element each meanwhile).
  CVector m_smallestVoteLength;
  CVector m_largestVoteLength;
  CVector m_smallestCornerAngle;
  CVector m_largestCornerAngle;
  CVector m_smallestNeighbourLength;
  CVector m_lengthScale;
  double m_widestAngleRange = 0.0;
  CRowArray2D<CValueBins> m_angleHistograms;
  CRowArray2D<CValueBins> m_lengthHistograms;
  CRowArray2D<CBinGrid2D> m_voteGrids;
  CObjArray<CBinGrid2D> m_angleFilterGrids;
  CObjArray<CBinGrid2D> m_lengthFilterGrids;
  CRowArray2D<CBinGrid2D> m_maskGrids;
  CValueBins m_combinedHistogram;
  CObjArray<CValueBins> m_exactHistograms;
  CObjArray<CValueBins> m_windowedHistograms;
  CObjArray<CGrowArray<CEdgeChain*>> m_binChains;
  CObjArray<CGrowArray<double>> m_binLengthSums;
  CObjArray<CGrowArray<std::int64_t>> m_binFeatureCounts;
  CGrowArray<std::uint32_t> m_binMarkers;
  CGrowArray<std::int64_t> m_featureTotals;
  CVector m_deferredLengths;
  double m_chainLengthLow = 0.0;
  double m_chainLengthHigh = 0.0;
  double m_scaleSearchLow = 0.0;
  double m_scaleSearchHigh = 0.0;
  double m_fixedScaleLow = 0.0;
  double m_fixedScaleHigh = 0.0;
  double m_smallestMeanChainLength = 0.0;
  double m_lengthBinWidth = 0.0;
  std::uint8_t m_noLimit = 0;
  std::int64_t m_lowLimitIndex = 0;
};
