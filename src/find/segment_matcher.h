// CSegmentMatcher: the level search of the first search mode. The preprocessing of a model list
// creates it on the search settings and the context's lists (models, their edge sets at the
// level, their search records) and keeps it in the context; every find then matches the target's
// segments against the models through it. Here: its members, all empty with grow step 1 at
// construction, and the reset that empties every table.
#pragma once

#include <cstdint>

#include "find/model_cell_grid.h"
#include "find/scale_step_range.h"
#include "foundation/grow_array.h"
#include "foundation/linked_list.h"
#include "foundation/obj_array.h"

class CGeoModel;
class CGeoSearchSettings;
class CModelEdgeSet;
class CModelSearchRecord;

// A table of 4-byte values with its fill count.
struct CCountedFloatTable {
  CGrowArray<float> values;
  std::int64_t count = 0;
};

class CSegmentMatcher {
 public:
  using CModelList = CLinkedList<CGeoModel*>;
  using CLevelList = CLinkedList<CModelEdgeSet>;
  using CSearchList = CLinkedList<CModelSearchRecord>;

  // Stores the four references (not owned; they outlive the matcher), constructs every table
  // empty, then ResetModelMarks.
  CSegmentMatcher(CGeoSearchSettings* settings, CModelList* models, CLevelList* levelList, CSearchList* searchList);
  // The members in reverse order.
  virtual ~CSegmentMatcher();
  CSegmentMatcher(const CSegmentMatcher&) = delete;
  CSegmentMatcher& operator=(const CSegmentMatcher&) = delete;

  // Empties every table (storage released), zeroes the fill counts, then builds the index arrays
  // of the model list and of the model search list. (Also called ClearTables.)
  void ResetModelMarks();

  // Members, in order.
  CGeoSearchSettings* settings;
  CModelList* models;
  CLevelList* levelList;
  CSearchList* searchList;
  CFreshObjArray<CModelCellGrid> cellGrids;    // one per model when sized
  CFreshObjArray<CScaleStepRange> scaleSteps;  // one per model when sized
  CGrowArray<std::int64_t> targetTables[4];    // per target segment
  CCountedFloatTable floatTables[4];           // per target segment, the float forms
  CObjArray<CGrowArray<std::int64_t>> projectedTables[4];  // per model, per target segment
  CGrowArray<std::uint8_t> modelFlags;         // one byte per model
  CObjArray<CGrowArray<std::uint8_t>> enabledRecords;  // per model, one byte per model record
  CGrowArray<std::uint8_t*> visitedList;       // work lists of the matching
  CGrowArray<std::int64_t*> coverageResetList;
  CGrowArray<std::uint8_t*> markResetList;
};
