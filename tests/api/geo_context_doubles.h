// Test doubles of the geometric context's tests: models and search data that count their
// destruction, and models whose size check answers a given code.
#pragma once

#include "engine/geo_context.h"
#include "find/find_engine.h"
#include "find/parallel_find_engine.h"
#include "find/segment_matcher.h"
#include "models/geo_model.h"
#include "models/model_prep_data.h"
#include "models/preprocess_tables.h"

namespace zkeltest {

// Destructions counted by kind.
struct CDeletions {
  int models = 0;
  int prepData = 0;
  int levelSearch = 0;
  int tables = 0;
  int tablesClearedBeforeDeletion = 0;
  int findJobs = 0;
  int parallelEngines = 0;
};

// An image-family model with a box of the given size; its destruction is counted when a tally is
// given, and its size check answers sizeCode.
class CTestModel : public CGeoModel {
 public:
  explicit CTestModel(double width = 10.0, double height = 10.0, CDeletions* deletions = nullptr)
      : m_deletions(deletions) {
    SetBox(0.0, 0.0, width, height);
  }
  ~CTestModel() override {
    if (m_deletions != nullptr) ++m_deletions->models;
  }
  CGeoModel* Clone() const override {
    auto* copy = new CTestModel(GetBoxWidth(), GetBoxHeight());
    copy->CopyModelData(*this);
    return copy;
  }
  int CheckSize(bool checkMaximum) const override {
    return sizeCode < 0 ? CGeoModel::CheckSize(checkMaximum) : sizeCode;
  }
  bool IsSynthetic() const override { return synthetic; }

  int sizeCode = -1;  // -1: the image family's own check
  bool synthetic = false;

 private:
  CDeletions* m_deletions;
};

class CCountedPrepData : public CModelPrepData {
 public:
  explicit CCountedPrepData(CDeletions* d) : m_d(d) {}
  ~CCountedPrepData() override { ++m_d->prepData; }

 private:
  CDeletions* m_d;
};

class CCountedLevelSearch : public CSegmentMatcher {
 public:
  explicit CCountedLevelSearch(CDeletions* d) : CSegmentMatcher(nullptr, nullptr, nullptr, nullptr), m_d(d) {}
  ~CCountedLevelSearch() override { ++m_d->levelSearch; }

 private:
  CDeletions* m_d;
};

// Tables with one stage list of two records; their destruction notes whether they were cleared.
class CCountedTables : public CPreprocessTables {
 public:
  explicit CCountedTables(CDeletions* d) : m_d(d) {
    CStageList& stages = StageLists().InsertAfterCursor()->payload;
    stages.AppendPayload(CFeatureStage());
    stages.AppendPayload(CFeatureStage());
    KeyPositions()[7] = 0;
  }
  ~CCountedTables() override {
    ++m_d->tables;
    if (StageLists().IsEmpty() && KeyPositions().empty()) ++m_d->tablesClearedBeforeDeletion;
  }

 private:
  CDeletions* m_d;
};

class CCountedFindJob : public CFindJob {
 public:
  explicit CCountedFindJob(CDeletions* d) : m_d(d) {}
  ~CCountedFindJob() override { ++m_d->findJobs; }

 private:
  CDeletions* m_d;
};

class CCountedParallelEngine : public CParallelFindEngine {
 public:
  explicit CCountedParallelEngine(CDeletions* d) : m_d(d) {}
  ~CCountedParallelEngine() override { ++m_d->parallelEngines; }

 private:
  CDeletions* m_d;
};

}  // namespace zkeltest
