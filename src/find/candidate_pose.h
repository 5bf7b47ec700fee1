// CCandidatePose: one pose candidate while the candidate evaluator works on it: the occurrence
// record of the hypothesis (model, position, angle, scale, pose matrix, measures) with what is
// needed to measure how well it explains the target: the edge sets and the model, the image views
// of the model and the target, the correspondences of the fit, the target runs and segments the
// pose claims (a working and a saved pair), the fit-error statistics, and the tracker's state of
// the pose.
//
// The pose matrix is a similarity in level coordinates: with first row (a, b, tx) and second row
// (c, d, ty), a model point (x, y) maps to (a x + b y + tx, a y - b x + ty); the inverse uses the
// full 2 x 2 part.
//
// What the measures read of their neighbours: the model edge set's chains, point step, point
// count, total weight and definition record (kind and image); the target edge set's chains, buffer
// and segments; each set's source object (magnitudes GetPixel16, direction codes GetPixel8, its
// sizes, lowThreshold as the magnitude threshold, imagesValid as the direction-source flag, and a
// buffer present when its pixel address is set); of the model its box (origin and size), its
// reference scale over its nominal scale (the factor of its box under a pose), pixel scale,
// calibrated flag and calibration offsets, fit-error weighting and its masks; of the settings the
// working scale, target kind, target calibration carrier, calibrated pixel scale and world origin.
// A chain point without a weight label weighs 1; the model's and the target's unit sizes are both
// 1. Nothing is read outside a chain, a view, a source's size or the square-root table.
//
// The target is an edge set: the target edge set of a find, or, when one model is fitted on
// another (a merge of two models), the second model's edge set, whose chains, buffer, source and
// segments then play the target's part.
#pragma once

#include <cstdint>

#include "matching/fit_correspondence.h"
#include "foundation/grow_array.h"
#include "foundation/image_view.h"
#include "foundation/linked_list.h"
#include "numerics/occurrence_record.h"
#include "zor/buffers.h"
#include "zor/types.h"

class CCandidateRecord;
class CEdgeChain;
class CEdgeSet;
class CGeoModel;
class CGeoSearchSettings;
class CModelEdgeSet;
class CModelSource;
class CTargetEdgeSet;

// What the pose sees of one image: the buffer (0 = none), its host descriptor (type, bands and
// samples; empty without host memory, and without samples where only a usable image is read)
// and whether direction codes come from the edge set's source object. The size bounds every read
// of the samples (0 x 0 without them).
struct CPoseImageView {
  std::uint64_t buffer = 0;
  CAnyImageView image;
  std::uint8_t directionSource = 0;

  // A view gives direction codes when it has a buffer of one 8-bit band.
  bool GivesDirections() const noexcept {
    return buffer != 0 && image.bands == 1 && image.type == zor::kTypeUnsigned8;
  }
  // The buffer and its samples as the host describes them: none for 0.
  void FillAddress(zor::ZorId id);
  // The same from a view already taken of the buffer.
  void FillAddress(zor::ZorId id, const CAnyImageView& view) noexcept;
  // The sample at (x, y) of an 8-bit view with samples; 0 outside it.
  std::uint8_t ByteAt(std::int64_t x, std::int64_t y) const noexcept;
  bool HasSamples() const noexcept { return image.data != nullptr; }
  bool Contains(std::int64_t x, std::int64_t y) const noexcept {
    return image.data != nullptr && x >= 0 && y >= 0 && x < image.width && y < image.height;
  }
};

// The bounding boxes of an edge set's chains in list order, side by side: the target score tests
// every chain's box against the pose's window, and read from the chains themselves the boxes miss
// the cache once a chain. Filled once the chains are final (they stay so while a pose of them
// lives); a pose reads it only for the edge set and the chain count it was filled for.
class CChainBoxTable {
 public:
  struct CBox {
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;
  };
  // The boxes of the edge set's chains as they stand (none for a null edge set).
  void Fill(const CEdgeSet* edgeSet);
  bool Describes(const CEdgeSet* edgeSet, std::int64_t chainCount) const noexcept {
    return edgeSet != nullptr && edgeSet == m_edgeSet && chainCount == m_boxes.GetSize();
  }
  const CBox* Boxes() const noexcept { return m_boxes.GetData(); }

 private:
  const CEdgeSet* m_edgeSet = nullptr;
  CGrowArray<CBox> m_boxes;
};

// What the poses of one model on one target see of their images: the model's two masks and its
// image, and the target's image. A find inquires them once and hands them to every pose it starts,
// with the target chains' boxes where it keeps them (not owned; null: read from the chains).
struct CPoseImageViews {
  CPoseImageView modelCombinedMask;
  CPoseImageView modelMask;
  CPoseImageView modelImage;
  CPoseImageView target;
  const CChainBoxTable* targetChainBoxes = nullptr;

  // The model's views from the host (none for a null model or edge set).
  void FillModel(CGeoModel* model, const CModelEdgeSet* modelEdgeSet);
  // The target's view from the host: its buffer when that is an image, the image an edge-result
  // target carries (settings' target kind), none without a buffer.
  void FillTarget(const CEdgeSet* targetEdgeSet, const CGeoSearchSettings* settings);
};

// A list of target point indices: the first or the last indices of the given runs of one chain.
using CRunIndexList = CLinkedList<std::int64_t>;

// Target chain points claimed by the pose: a chain and an inclusive range of its point indices.
struct CPoseRunRecord {
  std::int64_t chainId = 0;
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// The fraction (0 to 1) of a target segment (its position in the segment list) claimed.
struct CSegmentCoverageRecord {
  std::int64_t segmentIndex = 0;
  double fraction = 0.0;
};

using CPoseRunArray = CGrowArray<CPoseRunRecord>;
using CSegmentCoverageArray = CGrowArray<CSegmentCoverageRecord>;

// The inputs of a run-list sampling that are not arrays, as bits (doubles by their bit patterns,
// pointers by their addresses): the pose's fit stamp, its objects, the correspondence array's
// storage and size, the pose matrix, angle, scale, polarity, fit tolerance, sampling step, target
// window and contrast mapping, the image views, what the scoring reads of the settings, the model
// and the two edge sets. Two keys are equal only when every word is.
struct CResampleKey {
  static constexpr int kWords = 93;
  std::uint64_t words[kWords] = {};
  std::uint8_t complete = 0;  // every word written
  bool operator==(const CResampleKey& other) const noexcept;
};

// The last run-list sampling of a pose: its key, the flags and runs it read, and everything it
// wrote (the measures in CCandidatePose::kResampledMeasures order, the fit-error count and the
// coverage). Its arrays are as long as the pose's flags, runs and coverage.
struct CResampleRecord {
  static constexpr int kMeasures = 14;
  std::uint8_t valid = 0;
  CResampleKey key;
  CGrowArray<std::uint8_t> flags;
  CPoseRunArray runs;
  CSegmentCoverageArray coverage;
  double measures[kMeasures] = {};
  std::int64_t fitErrorCount = 0;
  // The weight the score took from sampling the target image under the model points: it reads
  // neither the flags nor the runs, so a sampling with the same key and other flags or runs takes it.
  double sampledWeight = 0.0;
};

// What a target score under one key sampled of the target, whatever the claim: for each chain
// inside the window (its position in the edge set's list and its step phase), the step positions
// inside the window that the model image counts, in order, with the amount each leaves
// unexplained. A target score under the same key with another claim sums those of the positions
// not claimed, in the same order, instead of sampling the model image again.
struct CTargetSampleCache {
  std::uint8_t valid = 0;
  CGrowArray<std::int64_t> chains;
  CGrowArray<std::int64_t> phases;
  CGrowArray<std::int64_t> firsts;  // a chain's entries: [firsts[k], firsts[k + 1])
  CGrowArray<std::int64_t> points;
  CGrowArray<double> amounts;
};

class CCandidatePose : public COccurrenceRecord {
 public:
  // The record part copied from the candidate; the references and the fit tolerance stored;
  // every array empty; measures 0, squared tolerances -1, sampling step -1, state 0, evidence 0,
  // every flag clear; the working pair current.
  CCandidatePose(const CCandidateRecord& record, CModelEdgeSet* modelEdgeSet, CTargetEdgeSet* targetEdgeSet,
                 CGeoModel* model, CGeoSearchSettings* settings, double fitTolerance);
  // The same with the image views given (as the host would answer them for these objects): no
  // buffer is inquired.
  CCandidatePose(const CCandidateRecord& record, CModelEdgeSet* modelEdgeSet, CTargetEdgeSet* targetEdgeSet,
                 CGeoModel* model, CGeoSearchSettings* settings, double fitTolerance, const CPoseImageViews& views);
  // The same, a pose of the other model's edges on the first's: the other model's edge set stands
  // as the target (its chains are the ones the matched runs name).
  CCandidatePose(const CCandidateRecord& record, CModelEdgeSet* modelEdgeSet, CModelEdgeSet& otherModelEdgeSet,
                 CGeoModel* model, CGeoSearchSettings* settings, double fitTolerance);
  ~CCandidatePose() override = default;
  CCandidatePose(const CCandidatePose&) = delete;
  CCandidatePose& operator=(const CCandidatePose&) = delete;

  // Measures the current pose; reset after a new fit. A reset sampling takes the model's point
  // step, the target window and the contrast mapping anew; the first sampling after a reset also
  // becomes the saved pair. "Using saved" stays as it is.
  void SamplePose(bool reset);
  // The same measurement with the claimed target runs given: for each of count chains (chainIds),
  // the i-th nodes of starts[c] and ends[c] are the first and last index of one run. Sets "using
  // saved" to 0. Without a reset, with the saved pair valid, and with the same key, flags and runs
  // as the pose's last run-list sampling, that sampling's outputs are taken instead of measuring
  // again (answers true then): every other input is either in the key or fixed while the pose
  // lives (the edge sets' chains, segments and sources, the images, the model's masks). The
  // correspondences are rewritten only by a fit, and each fit ends in a reset sampling, which
  // moves the fit stamp; whatever else rewrites them calls NoteFitChanged.
  bool SamplePoseWithRuns(bool reset, const CRunIndexList* starts, const CRunIndexList* ends,
                          const std::int64_t* chainIds, std::int64_t count);
  // The correspondences (or anything else a sampling reads of the fit) changed outside a fit:
  // no later run-list sampling takes an earlier one's outputs.
  void NoteFitChanged() noexcept { ++fitStamp; }
  // The key of a run-list sampling of the pose as it stands.
  CResampleKey ResampleKey() const;
  // The working runs from the matched correspondences, each claiming the target points within
  // the half-width of its target point (see matched_runs.h).
  void BuildMatchedRuns(std::int64_t halfWidth);
  // The working runs as given (see SamplePoseWithRuns).
  void SetMatchedRuns(const CRunIndexList* starts, const CRunIndexList* ends, const std::int64_t* chainIds,
                      std::int64_t count);
  // The claimed target points on each side of a matched target point: at least 1, about the
  // model's point step under the pose scale.
  std::int64_t MatchedRunHalfWidth() const;
  // The working coverage of the target segments by the working runs (none without segments).
  void ComputeSegmentCoverage();
  // The bounding box of the model box under the pose, in target level pixels.
  void ComputeTargetWindow();

  // The measures (pose_scoring.cpp): the contrast mapping of model to target magnitudes from
  // the matched pairs; the fit error and its normaliser; the score, model to target; the target
  // score, target to model.
  void ComputeContrastMapping();
  void ComputeFitError();
  void ComputeScore();
  void ComputeTargetScore();
  // The similarity of two direction codes under the pose's polarity mode.
  double DirectionSimilarity(std::int32_t code1, std::int32_t code2) const noexcept;
  // The Sobel code of an 8-bit one-band view at (x, y); -1 when the view gives no directions or
  // the pixel is not interior.
  static std::int32_t SobelDirectionCode(const CPoseImageView& view, std::int64_t x, std::int64_t y) noexcept;

  // The saved pair current, with the saved score and target score.
  void UseSavedPoints() noexcept;
  // The working pair current, with the last score and target score.
  void UseCurrentPoints() noexcept;
  // The working pair becomes a copy of the saved pair, and the last scores the saved ones.
  void CopySavedPointsToCurrent();

  bool IsUsingSaved() const noexcept { return usingSaved != 0; }
  CPoseRunArray& CurrentRuns() noexcept { return *currentRuns; }
  CSegmentCoverageArray& CurrentCoverage() noexcept { return *currentCoverage; }

  // Own fields, in order.
  double positiveCoverage = 0.0;
  double negativeCoverage = 0.0;
  CModelEdgeSet* modelEdgeSet;   // not owned
  CEdgeSet* targetEdgeSet;       // not owned: a target edge set or another model's edge set
  CGeoModel* model;              // not owned
  CGeoSearchSettings* settings;  // not owned
  double fitTolerance;
  CPoseImageView modelMaskView;
  CPoseImageView modelCombinedMaskView;
  CPoseImageView modelImageView;
  CPoseImageView targetImageView;
  std::int64_t targetWindow[4] = {0, 0, 0, 0};  // x1, y1, x2, y2 in target level pixels
  CGrowArray<CFitCorrespondence> correspondences;
  CGrowArray<std::uint8_t> correspondenceFlags;  // non-zero: matched
  CPoseRunArray matchedRuns;
  CSegmentCoverageArray segmentCoverage;
  CPoseRunArray* currentRuns;
  CSegmentCoverageArray* currentCoverage;
  CPoseRunArray savedRuns;
  CSegmentCoverageArray savedCoverage;
  double savedScore = 0.0;
  double savedTargetScore = 0.0;
  double lastScore = 0.0;
  double lastTargetScore = 0.0;
  std::uint8_t usingSaved = 0;
  double fitErrorNormaliser = 0.0;
  double squaredTolerances[2] = {-1.0, -1.0};
  std::int64_t samplingStep = -1;
  std::int64_t contrastCount = 0;
  double modelToTargetGain = 1.0;
  double modelToTargetOffset = 0.0;
  double targetToModelGain = 1.0;
  double targetToModelOffset = 0.0;
  double targetMeanMagnitude = 0.0;
  double modelMeanMagnitude = 0.0;
  std::uint8_t savedValid = 0;
  double fitErrorMean = 0.0;
  double fitErrorSum = 0.0;
  double fitErrorMinimum = -1.7e307;
  double fitErrorMaximum = 1.7e307;
  std::int64_t fitErrorCount = 0;
  std::uint32_t state = 0;                  // the state in its model's tracker
  CCandidateRecord* queueEntry = nullptr;   // the candidate's record (not owned)
  std::int64_t serial = 0;                  // order in which the evaluator took it
  std::int64_t wait = 0;                    // candidate starts still to wait
  std::int64_t minimumWait = 0;
  std::uint8_t changed = 0;
  std::uint8_t finalPassMark = 0;
  double evidence = 0.0;
  CGrowArray<std::uint8_t> pointMask;
  CGrowArray<std::uint8_t> targetPointMask;
  CGrowArray<double> workX;
  CGrowArray<double> workY;
  CGrowArray<std::int64_t> workIndices;
  // Set by the evaluator: the tag of the evaluation call that classified the pose, and the model's
  // kind word (Z_DEFAULT read as 0x20000000).
  std::int64_t tag = 0;
  std::int64_t modelKind = 0;
  // The measures a sampling writes: the coverages, scores and fit-error statistics.
  static double CCandidatePose::* const kResampledMeasures[CResampleRecord::kMeasures];
  // Moved by every reset sampling and NoteFitChanged; the last run-list sampling.
  std::uint64_t fitStamp = 0;
  CResampleRecord resample;
  double lastSampledWeight = 0.0;  // of the last score
  CTargetSampleCache targetSamples;  // valid only while run-list samplings keep the record's key
  // The target chains' boxes from the views (not owned; used only where they describe the target).
  const CChainBoxTable* targetChainBoxes = nullptr;

 private:
  // Both public forms: any edge set as the target (the tag keeps a null target unambiguous).
  struct CAnyTarget {};
  CCandidatePose(CAnyTarget, const CCandidateRecord& record, CModelEdgeSet* modelEdgeSet, CEdgeSet* targetEdgeSet,
                 CGeoModel* model, CGeoSearchSettings* settings, double fitTolerance, const CPoseImageViews* views);
  void Sample(bool reset, const CRunIndexList* starts, const CRunIndexList* ends, const std::int64_t* chainIds,
              std::int64_t count);
  // The reset part of a sampling, and the measures once the working runs are set.
  void BeginSample(bool reset);
  // The measures; with the sampled weight of a sampling of the same key given, the score takes it
  // instead of sampling the target image again.
  void MeasureWithRuns(const double* sampledWeight = nullptr);
  void ComputeScore(const double* sampledWeight);
  // The target score; sameKey: the pose's last run-list sampling had the same key, so the target
  // sample cache (filled now if it is not yet) stands for the sampling of the model image.
  void ComputeTargetScore(bool sameKey);
  void Write(CResampleKey& key) const;  // the key's words, once the writer is done
  bool TakeResample(const CResampleKey& key);
  void RecordResample(const CResampleKey& key);
  void TakeImageViews(const CPoseImageViews& views);
  // Scoring phases (pose_scoring.cpp): the model points of a chain to sample (every step-th with
  // a positive weight, from the phase on, less those with a correspondence; the matched
  // correspondences counted); the unexplained amount of the target points of a chain held in the
  // work arrays (model level positions); the claimed step positions of a target chain, from the
  // working runs listed from index firstRun, each linked to the next by next (-1 ends the list;
  // runs on other chains are passed over).
  void MaskChainPoints(const CEdgeChain& chain, std::int64_t step, std::int64_t& phase, std::int64_t& cursor,
                       double& matchedPositive, double& matchedNegative, bool fillMask = true);
  double SampleModelImage(const CEdgeChain& chain, std::int64_t count, std::int32_t rotation,
                          const std::int64_t box[4], CTargetSampleCache* cache = nullptr);
  void MaskClaimedTargetPoints(const CEdgeChain& chain, std::int64_t step, std::int64_t phase, std::int64_t first,
                               const std::int64_t* next);
  double FitErrorPenalty() const noexcept;
};
