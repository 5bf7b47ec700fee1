// The minimum segment length of the third mode, measured by trial searches of the find's engine
// on the model's own edges.
#pragma once

#include <cstdint>

#include "foundation/linked_list.h"

class CFeatureStage;
class CModelEdgeSet;
class CPreprocessTables;

// The minimum segment length of model i's stage in the list by trial searches of its own edges W
// (the measurement BuildModelAngleTable is given).
void MeasureMinimumSegmentLength(CModelEdgeSet& set, CLinkedList<CModelEdgeSet>& lastLevelList, CModelEdgeSet& work,
                                 CPreprocessTables& tables, CLinkedList<CFeatureStage>& stages, std::int64_t model);
