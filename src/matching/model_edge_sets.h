// The two edge sets of a search: CModelEdgeSet, the edge data of one model at one pyramid level
// (kept by value in the context's level lists, filled by the model preprocessing), and
// CTargetEdgeSet, the edge data of the image of one find (built by the find driver, bound to the
// context's settings and models, filled by the candidate search). Each adds the members that only
// those stages fill and read; here they are constructed empty and released in reverse order.
#pragma once

#include <cstdint>
#include <memory>

#include "matching/edge_set.h"
#include "matching/chain_correspondence.h"
#include "matching/chain_segmenter.h"
#include "matching/fit_correspondence.h"
#include "matching/segment_record.h"
#include "matching/vote_grids.h"
#include "foundation/array_2d.h"
#include "foundation/grow_array.h"
#include "foundation/linked_list.h"
#include "foundation/obj_array.h"
#include "numerics/vector.h"

class CChainLengthTables;
class CGeoModel;
class CModelFeature;   // a feature record of the model preprocessing
class CModelPrepData;  // the context's per-model preprocessing data

// Arrays of feature pointers, one per piece, selection or holder entry.
using CModelFeaturePtrs = CGrowArray<CModelFeature*>;
using CModelFeatureHolder = CObjArray<CModelFeaturePtrs>;

// The feature data of a model edge set, filled by the model preprocessing.
class CModelFeatureBlock {
 public:
  static constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

  CModelFeatureBlock() noexcept = default;
  virtual ~CModelFeatureBlock() = default;
  CModelFeatureBlock(const CModelFeatureBlock&) = delete;
  CModelFeatureBlock& operator=(const CModelFeatureBlock&) = delete;

  CModelFeaturePtrs features;
  CGrowArray<std::int64_t> values;
  std::int64_t index = -1;
  std::uint64_t words[3] = {kAllOnes, kAllOnes, kAllOnes};
  std::uint8_t block[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
};

class CModelEdgeSet : public CEdgeSet {
 public:
  // The edge-set part, the members empty (grow steps 1), then ResetForModel.
  CModelEdgeSet();
  // ResetForModel, then the members in reverse order, then the edge-set part.
  ~CModelEdgeSet() override;

  std::int64_t KindCode() const noexcept override { return 13; }

  // The model reset: the feature part cleared (ClearFeaturePart), the model dropped, the segment
  // table and the segmenter dropped and the built flag cleared, then Reset.
  void ResetForModel();

  // ClearCandidateFeatures, ClearSelectedFeatures, the per-piece pairs emptied, then each holder
  // left holding exactly one empty feature array.
  void ClearFeaturePart();
  // Deletes every feature of the candidate list and empties it.
  void ClearCandidateFeatures();
  // The same for the selected list, then for the rest list.
  void ClearSelectedFeatures();
  // The selection order: the first array of the first holder.
  CModelFeaturePtrs& SelectionOrder() noexcept { return featureHolders[0][0]; }

  // The weight census over every point of every chain of the chain array: the positive, negative
  // and zero counts; the step h = floor(0.01 positive count) clamped to [2, 6] (samplingStep); and
  // the weights of every h-th point, the stride running on across the chains, summed apart for
  // the points not negative (totalWeight) and the negative ones (as |weight|). A point without a
  // weight weighs 1. (Implemented in model_samples.cpp.)
  void CountPointWeights();
  // The refinement samples after the census: a spread-out sample of the positively weighted
  // points over a prefix of the chains that covers most of the positive points and every cell of
  // a coarse grid over the set's box their pieces reach, each sample paired with the point that
  // the set's chain matcher finds facing it within ((tolerance + 1) 4)^2 (squared) under the
  // polarity mode (the model's; kEitherPolarity for a set without a model). The samples are the first pointCount correspondences; the partners follow
  // them, and partners[k] is the index of sample k's partner (-1 without one; 0 for a partner).
  // False, with the samples kept as they were, when fewer than 3 points are positive, the prefix
  // offers fewer than 3 points or samples, or the step meets fewer than 3 positive points.
  // (Implemented in model_samples.cpp.)
  bool BuildSamplePoints(double tolerance, std::int64_t polarityMode);

  // Members, in order.
  CGeoModel* model = nullptr;    // the model the set was built for; null after a reset
  // The chain segmenter that cut the pieces (the set's features, which the feature list owns once
  // taken: piece i's vertices are the segment-table entries of feature junction i); the feature
  // selection reads its weight runs. Shared with whoever cut the pieces.
  CSharedObjectRef<CChainSegmenter> segmenter;
  // Per piece index: the forward then the reverse feature of the piece (empty for a piece without
  // features). The features are owned by the lists.
  CObjArray<CModelFeaturePtrs> featurePairs;
  CPtrList<CModelFeature> candidateFeatures;
  CPtrList<CModelFeature> selectedFeatures;
  CPtrList<CModelFeature> restFeatures;
  CModelFeatureHolder featureHolders[3];  // [0]: the selection order
  std::uint8_t built = 0;  // the build did not run out of memory; the context skips built sets
  CModelFeatureBlock featureBlock;
  // The pose fit's data, filled by the model preprocessing: one correspondence per model point
  // (its chain, segment and point index), the model point step of the sampling and the reference
  // position that a calibrated model uses.
  CGrowArray<CFitCorrespondence> correspondences;
  std::int64_t samplingStep = 1;
  // Per model point, the index of its partner on the facing edge in the correspondence list, or
  // -1 (a point beyond the array has none).
  CGrowArray<std::int64_t> partners;
  double referenceX = 0.0;
  double referenceY = 0.0;
  // What the pose scoring reads of the model's edges: the definition record (the kind of the
  // model the edges come from, 0x28000004 for an edge result, and its image buffer, 0 for none),
  // the number of sampled model points and their total weight.
  std::int64_t definitionKind = 0;
  zor::ZorId definitionImage = 0;
  std::int64_t pointCount = 0;
  std::int64_t totalWeight = 0;
  // The low and high edge thresholds of the work edge set of the model-point collection
  // (CollectModelPoints); the find engines read the high one.
  std::int64_t collectionThresholds[2] = {-1, -1};
  // The model's effective width and height after its calibration (StoreCalibratedModelSize).
  double calibratedWidth = 0.0;
  double calibratedHeight = 0.0;
  // The rest of the weight census (CountPointWeights): the counts of positive, negative and
  // zero point weights and the sum of |weight| over the sampled negative points.
  std::int64_t positiveCount = 0;
  std::int64_t negativeCount = 0;
  std::int64_t zeroCount = 0;
  std::int64_t sampledNegativeWeight = 0;
};

// The per-model find records of a target, shared among the stages of one find.
using CFindModelRecordArray = CObjArray<CFindModelRecord>;
using CSharedFindModelRecords = CSharedObjectRef<CFindModelRecordArray>;
// The context's models, in model order.
using CGeoModelPtrList = CLinkedList<CGeoModel*>;

class CTargetEdgeSet : public CEdgeSet {
 public:
  // The edge-set part, then every member empty (grow steps 1) and a fresh model-record reference.
  CTargetEdgeSet() = default;
  // The members in reverse order, then the edge-set part.
  ~CTargetEdgeSet() override = default;

  std::int64_t KindCode() const noexcept override { return 14; }

  // Empties every per-find member (storage released), drops the model records and the bindings,
  // clears attached, then the edge set's Clear.
  void Clear();
  // Clear, a new empty array of model records as the shared model records (the old reference
  // dropped), then the settings, the model list and the context data stored.
  void Bind(CGeoSearchSettings* boundSettings, CGeoModelPtrList* models, CModelPrepData* data);
  // After Bind: the models' chain-length tables that the selection by length reads (the context
  // data's own; Clear drops them).
  void BindLengthTables(CChainLengthTables* tables) noexcept { lengthTables = tables; }
  // Reuses the edges of a previous find: without a chain source (null) nothing happens;
  // otherwise the set shares the source and, when given, the chain list (a reference already
  // held is kept as it is, so counts stay exact), and attached is set.
  void AttachEdges(const CSharedModelSource* source, const CSharedChainList* chains);

  // The preparation of the target edges for a find (directionCodes) or a work buffer: the chains
  // (extracted through a new edge source, or the attached ones; an edge-result target cut to the
  // search region at the level), their points taken to the search frame (calibrated: pixel to
  // world, then p w + o; else X divided by the aspect ratio), the matching chains selected and
  // segmented, the chain matcher and the segment index. Steps after the chains run only while
  // the status is 0. Answers 0 ready, 1 no chain, 2 the edge source failed, 3 nothing extracted;
  // any non-zero status adds warning 9 to the settings. A calibrated chain that the calibration
  // refuses to convert is removed. The view of the target's samples, when the find gives it, is
  // kept with the set and handed to the edge source, so neither asks the host for it again.
  // (Implemented in edge_set_prepare.cpp.)
  std::int32_t Prepare(zor::ZorId target, bool directionCodes, const CAnyImageView& targetView = CAnyImageView{});
  // The matching chains: the selection by length when length tables are bound and byLength is
  // set, else every chain in order.
  void SelectMatchingChains(bool byLength);
  // The selection by the density of chain lengths (needs bound length tables): the target's length
  // bins whose chains are not over-represented against the models' chains at the scales searched
  // are selected; the others are held back as pending chains, their bin centres deferred in the
  // length tables. (Implemented in edge_set_selection.cpp.)
  void SelectChainsByLength();
  // The segment table over the segments, then its numbering.
  void RebuildSegments();

  // Members, in order.
  CGeoModelPtrList* modelList = nullptr;  // not owned
  CModelPrepData* contextData = nullptr;  // not owned; may be null; read by the find's stages
  CChainLengthTables* lengthTables = nullptr;  // not owned; may be null
  std::uint8_t attached = 0;              // the chains come from a previous find
  CPtrList<CEdgeChain> workList;          // target chains of the chain weighting (not owned)
  CSharedFindModelRecords modelRecords;
  CObjArray<CGrowArray<CFindModelRecord*>> recordLists;  // per grid, into the model records
  CValueBinsArray angleHistograms;
  CValueBinsArray lengthHistograms;
  CVoteGridArray voteGrids;
  // Per model index (rows) and grid (columns): a weight per length bin, per angle bin and per cell
  // of the vote grid (rows x columns of the grid).
  CArray2D<CGrowArray<std::int64_t>> lengthWeights;
  CArray2D<CGrowArray<std::int64_t>> angleWeights;
  CArray2D<CArray2D<std::int64_t>> cellWeights;
  CObjArray<CVector> similarityRatios;   // per grid, one ratio per model index
  CGrowArray<std::int64_t> activeRecordCounts;  // per model index
  CGrowArray<std::int64_t> workArrays[2];
  // The segmenter of the last preparation (its segments moved to the feature list).
  CSharedObjectRef<CChainSegmenter> segmenter;
  // The chains the selection held back (not owned).
  CPtrList<CEdgeChain> pendingChains;
  std::int64_t workBinCount = 10;  // worker bins of the candidate stage
  std::int64_t currentModel = 0;   // the model whose weights the candidate stage computes

  // ---- Candidate stage and postponed chains (edge_set_selection.cpp) --------------------------

  // Admits the postponed chains whose boxes meet the box (min x, min y, max x, max y; edges
  // included): they leave the pending list, are segmented, join the matching chains and the
  // chain matcher. Nothing without pending chains.
  void UpdateCorrespondences(const std::int64_t box[4]);

  CGrowArray<CPieceRecords> pieceRecords;              // per piece index: its two records
  COwnedPtrArray<CChainCorrespondence> correspondences;  // two per matching chain with records
  std::int64_t largestChainRecordCount = 0;            // records of one chain direction, at most
  // The storage the records' weights and pair scores borrow: one block each per stage.
  CGrowArray<std::int64_t> recordWeightBlock;
  CGrowArray<std::int64_t> recordPairScoreBlock;
  // Per segment index (position in the feature list): the consumed flags of the target segments
  // listed for that segment, which the occurrences' segment marks set and clear.
  CObjArray<CGrowArray<std::uint8_t*>> segmentConsumedFlags;
};
