// The target of a find as its passes see it, and the target edge preparation of a pass: the
// target edge set takes the smallest edge limit of the model edge sets searched, prepares the
// search buffer and is checked against the deadline.
#pragma once

#include <cstdint>

#include "foundation/image_view.h"
#include "foundation/linked_list.h"
#include "foundation/target_size.h"
#include "zor/types.h"

class CGeoSearchSettings;
class CModelEdgeSet;
class CTargetEdgeSet;

// What a find reads of its target once, at its start: the identifier and its kind, the view of
// its samples (empty for an edge result and for a buffer without host access), an image's size
// (an edge result's pass reads the result's own items) and its calibration (0 for none). The
// passes take views and sizes from it instead of asking the host.
struct CFindTarget {
  zor::ZorId id = 0;
  std::int64_t kind = 0;  // the target type the find was given
  CAnyImageView image;
  CTargetSize size;
  zor::ZorId calibration = 0;
};

// The record of a target: one descriptor inquiry for an image with host access; the size asked
// item by item of any other buffer.
CFindTarget DescribeFindTarget(zor::ZorId target, std::int64_t targetType);

// The smallest second source limit of the model edge sets (0x7fffffff for none).
std::int64_t SmallestSourceLimit(const CLinkedList<CModelEdgeSet>& modelSets);

// The target's source limits become (-1, the smallest limit of the model sets, -1, -1); the set
// prepares the search buffer with direction codes; a failed edge source (status 2) sets the error
// code to 1; then the deadline is checked. True when the preparation succeeded and the find has
// not timed out (or been stopped). The set keeps the view of the search buffer given, for the
// candidate poses.
bool PrepareFindTarget(CTargetEdgeSet& target, const CLinkedList<CModelEdgeSet>& modelSets, zor::ZorId searchBuffer,
                       CGeoSearchSettings& settings, std::int64_t& errorCode,
                       const CAnyImageView& searchView = CAnyImageView{});
