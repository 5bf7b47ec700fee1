// The target edge preparation of a find pass: the target edge set takes the smallest edge limit
// of the model edge sets searched, prepares the search buffer and is checked against the deadline.
#pragma once

#include <cstdint>

#include "foundation/linked_list.h"
#include "zor/types.h"

class CGeoSearchSettings;
class CModelEdgeSet;
class CTargetEdgeSet;

// The smallest second source limit of the model edge sets (0x7fffffff for none).
std::int64_t SmallestSourceLimit(const CLinkedList<CModelEdgeSet>& modelSets);

// The target's source limits become (-1, the smallest limit of the model sets, -1, -1); the set
// prepares the search buffer with direction codes; a failed edge source (status 2) sets the error
// code to 1; then the deadline is checked. True when the preparation succeeded and the find has
// not timed out (or been stopped).
bool PrepareFindTarget(CTargetEdgeSet& target, const CLinkedList<CModelEdgeSet>& modelSets, zor::ZorId searchBuffer,
                       CGeoSearchSettings& settings, std::int64_t& errorCode);
