// CModelSearchState: the search state of one model at one pyramid level in the controlled search
// modes. It owns the model's vote buffers (CVoteAccumulator), the raw and kept peaks of the last
// extraction, the candidates made from those peaks and the model's search box at the level, and
// hands the candidates to the candidate evaluator through the CCandidateSource protocol, whose
// release thresholds it keeps from the outcomes the evaluator reports.
//
// What the state reads of the model's stage record (CFeatureStage) and of the model:
//   vote normaliser N        stage feature count
//   count bias B             stage negative weight total
//   filter switch (mode 2)   stage negative weight total: a model with negatively weighted points
//                            votes negative counts, which the unsigned scan would take for peaks
//   normaliser byte          stage features-present byte (set with the ok flag when N > 0: N can
//                            normalise the votes)
//   readiness                stage ok flag
//   corner offsets           stage entry bounds (minimum x, y and maximum x, y offsets)
//   reference point          stage centre
//   length D                 stage axis length; the similarity set's reference segment is the
//                            stage's axis (its two end points)
//   value of the candidate   stage tolerance, the first two search measures (fit tolerance and
//   source                   scale uncertainty)
//   level bytes              stage collection level (scaled accumulators) and pyramid level
//                            (view side)
//   first, second score      model acceptance and certainty (the fractions the candidate sources
//   fractions                put in the same places)
//   third fraction           model's derived value of its fourth percentage setting (0.8)
//   quota factor             model setting 204 (the queue's bias of the same formula)
//   two fractions and sizes  model minimum separations X and Y, and its width and height
//   two angles               model reference angle (a) and search angle (b)
//   model box                box origin to origin + size; with the calibrated flag mapped by the
//                            settings' calibrated pixel scale and the model's calibration offsets
//
// The state is used by one thread at a time (the engines never run two of its operations at once;
// the mode-2 merge of partial accumulators runs under the engine's critical section).
#pragma once

#include <cstdint>

#include "find/candidate_source.h"
#include "find/peak_candidate.h"
#include "find/running_stats.h"
#include "find/vote_accumulation.h"
#include "find/vote_accumulator.h"
#include "foundation/grow_array.h"
#include "foundation/obj_array.h"

class CFeatureStage;
class CGeoModel;
class CGeoSearchSettings;

class CModelSearchState : public CCandidateSource {
 public:
  // The state of the model over the region (x0, y0, x1, y1 at the working level); a ready stage
  // gets its buffers and its starting search box. The stage is not owned.
  CModelSearchState(const double region[4], CGeoSearchSettings* settings, CGeoModel* model, CFeatureStage* data);
  ~CModelSearchState() override = default;

  // ---- The candidate-source slots ----------------------------------------------------------------
  void SetDrainMode(bool flag) override;
  void SetStatus(CCandidateRecord* record, std::uint32_t status) override;
  bool TakeNext(CCandidateRecord** candidate, CCandidateRecord** record) override;
  void ReleaseAbsorbed(CCandidateRecord*) override {}
  double CandidateDistance(const CCandidateRecord*, const CCandidateRecord*) override { return 0.0; }
  void UpdateQuota() override;
  void UpdateThresholds() override;
  virtual bool HasMoreCandidates() const { return m_moreCandidates; }
  void SetHasCandidates(bool value) noexcept { m_moreCandidates = value; }

  // ---- Voting ------------------------------------------------------------------------------------
  void ClearAccumulator() { m_votes.ClearAccumulator(); }
  void MoveAccumulatorViews(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    m_votes.MoveAccumulatorViews(x, y, width, height);
  }
  bool CenterViewsOn(const CCellPosition& position) { return m_votes.CenterViewsOn(position); }
  void PrepareVoteImage();
  void AddToAccumulator(std::uint64_t bufferId) { m_votes.AddToAccumulator(bufferId); }

  // ---- Peaks and candidates ----------------------------------------------------------------------
  // Mode 2: the accumulator's peaks (filtered first when the model votes negatively), the
  // selection, then the search box; answers its bottom edge.
  std::int64_t ExtractPeaks();
  // Mode 3, one orientation bin: the peaks around the position (or of the views the engine has
  // prepared, against the level threshold), then the selection; answers the more-candidates flag.
  bool ExtractPeaksForLevel(std::int16_t angleIndex, const CCellPosition* position);
  // Mode 3, one orientation bin whose vote image was prepared outside the state's buffers (cells
  // at offset in the accumulator, its raw peaks scanned): the peaks against the level threshold of
  // the state's count shift, then the selection, as ExtractPeaksForLevel without a position.
  bool SelectPreparedPeaks(std::int16_t angleIndex, const CImageView<const std::uint16_t>& cells,
                           const CCellPosition& offset, CPeakList& raw);
  void SelectCandidates();
  bool SelectCandidatesForLevel(std::int16_t angleIndex, bool positionGiven);
  void ContinueCandidates();
  // Appends to the accepted candidates, which own it.
  void AppendCandidate(CPeakCandidate* candidate);
  void SortCandidatesByScore() { ::SortCandidatesByScore(m_accepted); }
  // Deletes the accepted candidates; their cursors start again.
  void ReleaseCandidates() {
    m_accepted.SetSize(0);
    m_takenCursor = 0;
    m_peakCursor = -1;
  }

  // ---- Search box --------------------------------------------------------------------------------
  // The box of the model box under every accepted candidate's pose, widened by 5 cells; the zero
  // box without a candidate. Answers the bottom edge.
  std::int64_t ComputeSearchBox();
  void GetSearchBox(std::int64_t* x, std::int64_t* y, std::int64_t* width, std::int64_t* height) const noexcept;
  const std::int64_t* SearchBox() const noexcept { return m_searchBox; }

  // ---- Accessors ---------------------------------------------------------------------------------
  CVoteAccumulator& Votes() noexcept { return m_votes; }
  const CFeatureStage* GetSearchData() const noexcept { return m_data; }
  std::int64_t GetOriginX() const noexcept { return m_originX; }
  std::int64_t GetOriginY() const noexcept { return m_originY; }
  const std::int64_t* GetRegion() const noexcept { return m_region; }
  std::int64_t GetCountShift() const noexcept { return m_votes.GetCountShift(); }
  const COwnedPtrArray<CPeakCandidate>& Accepted() const noexcept { return m_accepted; }
  const CGrowArray<CPeakEntry>& Peaks() const noexcept { return m_peaks; }
  std::int64_t GetPeakCursor() const noexcept { return m_peakCursor; }
  bool IsReady() const noexcept;

 private:
  // The walk statistics of the ratios accepted in one selection walk.
  struct CWalkStats {
    std::int64_t n = 0;
    double sum = 0.0;
    double sumSquares = 0.0;
    double mean = 0.0;
    double sd = 0.0;
    void Add(double r) noexcept;
  };

  void InitialiseSource();
  void AllocateBuffers(const double region[4]);
  // The peak at index i refined over the 16-bit accumulator (mode 2) or the vote-image view.
  void RefinedPeak(std::int64_t i, double& x, double& y) const { RefinedPeak(m_votes.ScannedCells(), i, x, y); }
  void RefinedPeak(const CImageView<const std::uint16_t>& cells, std::int64_t i, double& x, double& y) const;
  // The selection of one orientation bin over the scanned cells at offset in the accumulator.
  bool SelectLevelPeaks(std::int16_t angleIndex, bool positionGiven, const CImageView<const std::uint16_t>& cells,
                        const CCellPosition& offset);
  std::int64_t LevelThreshold() const;
  // A mode-2 candidate of a refined peak.
  CPeakCandidate* MakeModeTwoCandidate(double x, double y, double angle) const;
  std::int64_t CandidatePolarity() const;
  std::int64_t VoteNormaliser() const noexcept;
  std::int64_t CountBias() const noexcept;
  bool NormaliserByte() const noexcept;

  CFeatureStage* m_data;
  CVoteAccumulator m_votes;
  std::int64_t m_originX = 0;
  std::int64_t m_originY = 0;
  COwnedPtrArray<CPeakCandidate> m_accepted;
  COwnedPtrArray<CPeakCandidate> m_second;
  std::int64_t m_takenCursor = 0;
  std::int64_t m_peakCursor = -1;
  bool m_moreCandidates = false;
  std::int64_t m_searchBox[4] = {0, 0, 0, 0};
  std::int64_t m_region[4] = {0, 0, 0, 0};
  CGrowArray<std::int64_t> m_work;
  // The raw peak list and the kept peaks of the last extraction.
  CPeakList m_rawPeaks;
  CGrowArray<CPeakEntry> m_peaks;
};
