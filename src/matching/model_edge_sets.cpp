/*
 * Returns the edge data of a model or of a find's target to its empty state and attaches what the
 * next use needs. On the model side one reset serves both construction and destruction and deletes
 * the features through the three lists that own them. On the target side Bind starts from Clear,
 * and AttachEdges has to follow Bind, since Clear resets the attached flag.
 */
#include "matching/model_edge_sets.h"

#include "matching/model_feature.h"

// ---- Model edge set ------------------------------------------------------------------------------

CModelEdgeSet::CModelEdgeSet() { ResetForModel(); }

CModelEdgeSet::~CModelEdgeSet() { ResetForModel(); }

void CModelEdgeSet::ClearCandidateFeatures() { candidateFeatures.DeletePayloadsAndClear(); }

void CModelEdgeSet::ClearSelectedFeatures() {
  selectedFeatures.DeletePayloadsAndClear();
  restFeatures.DeletePayloadsAndClear();
}

void CModelEdgeSet::ClearFeaturePart() {
  ClearCandidateFeatures();
  ClearSelectedFeatures();
  // The pairs only borrow features that the lists above have just deleted, so they are emptied
  // before anything can read them.
  featurePairs.SetSize(0);
  for (CModelFeatureHolder& holder : featureHolders) {
    // One empty array stays in each holder because SelectionOrder indexes featureHolders[0][0]
    // without a check.
    holder.SetCapacity(1, false);
    holder[0].SetSize(0);
  }
}

void CModelEdgeSet::ResetForModel() {
  ClearFeaturePart();
  model = nullptr;
  segmentTable.Reset(nullptr);
  segmenter.Reset(nullptr);
  built = 0;
  Reset();
}

// ---- Target edge set -----------------------------------------------------------------------------

void CTargetEdgeSet::Clear() {
  modelList = nullptr;
  contextData = nullptr;
  lengthTables = nullptr;
  attached = 0;
  workList.RemoveAll();
  modelRecords.Reset(nullptr);
  recordLists.SetSize(0);
  segmentConsumedFlags.SetSize(0);
  angleHistograms.SetSize(0);
  lengthHistograms.SetSize(0);
  voteGrids.SetSize(0);
  lengthWeights.SetDimensions(0, 0, false);
  angleWeights.SetDimensions(0, 0, false);
  cellWeights.SetDimensions(0, 0, false);
  similarityRatios.SetSize(0);
  activeRecordCounts.SetSize(0);
  for (CGrowArray<std::int64_t>& array : workArrays) array.SetSize(0);
  segmenter.Reset(nullptr);
  pendingChains.RemoveAll();
  workBinCount = 10;
  currentModel = 0;
  pieceRecords.SetSize(0);
  correspondences.SetSize(0);
  largestChainRecordCount = 0;
  recordWeightBlock.SetSize(0);
  recordPairScoreBlock.SetSize(0);
  CEdgeSet::Clear();
}

void CTargetEdgeSet::Bind(CGeoSearchSettings* boundSettings, CGeoModelPtrList* models, CModelPrepData* data) {
  // Clear goes first: run later, it would null the list and context pointers and drop the new
  // record array.
  Clear();
  modelRecords.Reset(new CFindModelRecordArray);
  settings = boundSettings;
  modelList = models;
  contextData = data;
}

void CTargetEdgeSet::AttachEdges(const CSharedModelSource* source, const CSharedChainList* chains) {
  if (source == nullptr) return;
  chainSource = *source;
  if (chains != nullptr) chainList = *chains;
  attached = 1;
}
