#include "find/segment_matcher.h"

#include "models/model_search_record.h"

CSegmentMatcher::CSegmentMatcher(CGeoSearchSettings* settings, CModelList* models, CLevelList* levelList,
                                 CSearchList* searchList)
    : settings(settings), models(models), levelList(levelList), searchList(searchList) {
  ResetModelMarks();
}

CSegmentMatcher::~CSegmentMatcher() = default;

void CSegmentMatcher::ResetModelMarks() {
  cellGrids.SetSize(0);
  scaleSteps.SetSize(0);
  for (CGrowArray<std::int64_t>& table : targetTables) table.SetSize(0);
  for (CCountedFloatTable& table : floatTables) {
    table.values.SetSize(0);
    table.count = 0;
  }
  for (CObjArray<CGrowArray<std::int64_t>>& table : projectedTables) table.SetSize(0);
  modelFlags.SetSize(0);
  enabledRecords.SetSize(0);
  visitedList.SetSize(0);
  coverageResetList.SetSize(0);
  markResetList.SetSize(0);
  if (models != nullptr) models->BuildIndexArray();
  if (searchList != nullptr) searchList->BuildIndexArray();
}
