// The stages of the search-mode-1 preprocess that the context's model-list pass calls beyond the
// edge-set build: the analysis pass, the model features and their refinement, the circle reduction, the model preparation
// data and the level search with its level tables. The context calls them through one object of
// this class (the product form: each operation calls the real stage), so that a test can drive
// the pass with a double of its own.
#pragma once

#include <cstdint>
#include <memory>

class CFeatureStage;
class CFindEngine;
class CGeoContext;
class CModelEdgeSet;
class CModelPrepData;
class CModelSearchRecord;
class CSegmentMatcher;

class CPreprocessStages {
 public:
  CPreprocessStages() = default;
  virtual ~CPreprocessStages() = default;
  CPreprocessStages(const CPreprocessStages&) = delete;
  CPreprocessStages& operator=(const CPreprocessStages&) = delete;

  // The second analysis pass of a built set (AnalyseModelEdgeSet).
  virtual void AnalyseModelEdgeSet(CModelEdgeSet& set, double a, double b);
  // The model features of the set into the record, ending with the record's validation (its
  // features-ok flag and failure code). (CEdgeSet::BuildModelFeatures.)
  virtual void BuildModelFeatures(CModelEdgeSet& set, CModelSearchRecord& record);
  // The point weights and samples; the set's status becomes 3 when too few are usable.
  virtual void RefineModelFeatures(CModelEdgeSet& set, double tolerance);
  // Circle models keep one feature per distinct length; answers the remaining candidates.
  virtual std::int64_t ReduceCircleFeatures(CModelEdgeSet& set, CModelSearchRecord& record);
  // The model preparation data over the context's models, search records and the level list.
  virtual std::unique_ptr<CModelPrepData> MakeModelPrepData(CGeoContext& context);
  // The level search over the context's models, level list and search records, with its level
  // tables prepared: prepared tells whether they are usable.
  virtual std::unique_ptr<CSegmentMatcher> MakeSegmentMatcher(CGeoContext& context, bool& prepared);

  // The controlled modes' stages. The speed-dependent model defaults of the mode's engine.
  virtual void ResolveModelDefaults(CGeoContext& context);
  // Mode 2: the model's angle features into its first-level stage record (its ok flag and
  // failure code tell the outcome).
  virtual void BuildModelAngleFeatures(CModelEdgeSet& set, CFeatureStage& stage);
  // Mode 3: the angle table of model i at the stage key's level, and the per-level values copied
  // from its first-level record.
  virtual void BuildModelAngleTables(CGeoContext& context, std::int64_t model);
  // The engine of the mode over the context's models, last-level list and tables.
  virtual std::unique_ptr<CFindEngine> MakeFindEngine(CGeoContext& context);
};
