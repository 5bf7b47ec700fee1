// Operations of the model preprocessing on a built model edge set: the point weights, the model's
// principal axis and calibrated size, and the second analysis pass that cuts the chains into
// segments and prepares the matching objects.
#pragma once

#include <cstdint>

#include "models/chain_weighting.h"
#include "zor/types.h"

class CFeatureStage;
class CModelEdgeSet;
class CModelSearchRecord;

// Point weights of every chain from the model's weight buffer (0: none). Without a buffer every
// point weighs 127. With one, the byte under each point is read: for generated shapes at
// round((p - box origin) x pixel scale), for image-based models at the full-resolution pixel
// round((p + 0.5) / s - 0.5) (s the source's level scale), for edge-result models the same
// relative to the source's region unless the region is empty or the whole source. A pixel outside
// the buffer (or the region) weighs 127. Other model types keep their weights. (Also called
// CEdgeSet::AssignPointWeights.)
void AssignPointWeights(CModelEdgeSet& set, zor::ZorId weightBuffer);

// The principal axis of the set's points (ComputeEndPoints) with its length into the record.
// (Also called CEdgeSet::StoreModelAxis.)
void StoreModelAxis(const CModelEdgeSet& set, CModelSearchRecord& record);
// The same into a stage record of the controlled modes. (Also called
// CEdgeSet::StoreModelAxisInStage.)
void StoreModelAxisInStage(const CModelEdgeSet& set, CFeatureStage& stage);

// For a calibrated model: the model's effective width and height converted through its calibration
// (one size pair) into the set's calibrated size. Nothing for an uncalibrated model, or when the
// calibration cannot convert.
void StoreCalibratedModelSize(CModelEdgeSet& set);

// The end of a preprocess pass: the candidate features dropped and the two feature holders
// beyond the selection order emptied, their storage released. (Also called
// CEdgeSet::FinishModelFeatures.)
void FinishModelFeatures(CModelEdgeSet& set);

// The match threshold of the analysis: 1 - trunc(-2 (a + 1)), grown by ClampedStepCount(b) when
// the scale search is on.
double ModelMatchThreshold(double a, double b, bool scaleSearch);

// The second analysis pass: a new segmenter at the settings' segmentation tolerance (the one held
// before goes with its last reference) cuts the chains (with weight runs when the model has a
// weight buffer) and the set keeps the per-chain runs and lists of its segments (SegmentChains);
// the chain matcher over the chains at ModelMatchThreshold(a, b); the chains weighed (WeightSimilarChains) and ordered into
// the set's selected chains (SortChainsByPriority), whose bounds are then computed.
void AnalyseModelEdgeSet(CModelEdgeSet& set, double a, double b);
// The same with the segment pairing given (PairChainSegments in the pass above).
void AnalyseModelEdgeSet(CModelEdgeSet& set, double a, double b, CSegmentPairing pairing);
