// The target chain points that a pose claims: each matched correspondence claims the run of
// target points within a half-width of its target point, and the runs of consecutive
// correspondences on one chain are joined while they share an index. The written runs cover
// exactly the union of the correspondences' runs; two written runs may overlap. A closed chain's
// run that passes the chain's end is written as an upper part up to the last point and a lower
// part from point 0.
#pragma once

#include <cstdint>

#include "find/candidate_pose.h"
#include "matching/edge_segment.h"
#include "matching/fit_correspondence.h"
#include "foundation/grow_array.h"

// Matched correspondences are those with a target chain and a non-zero flag (flags shorter than
// the correspondences read as matched). The runs are identified by the chains' indices; the run
// array keeps its storage.
void BuildMatchedRuns(const CGrowArray<CFitCorrespondence>& correspondences, const CGrowArray<std::uint8_t>& flags,
                      std::int64_t halfWidth, CPoseRunArray& runs);

class CChainSegmentIndex;
class CEdgeSegmentList;

// The fraction of each target segment that the runs claim: for each run, the run indices inside
// the inner range of each segment of the run chain's group are counted; each segment with a
// non-zero count gets one record (its index, min(1, count / its inner length)), in order of first
// appearance. A segment's index is its position in the segment list (the feature list). The
// coverage array keeps its storage.
void ComputeSegmentCoverage(const CPoseRunArray& runs, const CChainSegmentIndex& index,
                            const CEdgeSegmentList& segments, CSegmentCoverageArray& coverage);

// The number of indices of the inclusive run [first, last] inside the segment's inner range.
std::int64_t CountSegmentRunOverlap(const CEdgeSegment& segment, std::int64_t first, std::int64_t last) noexcept;
