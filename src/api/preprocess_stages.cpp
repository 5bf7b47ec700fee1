#include "api/preprocess_stages.h"

#include "foundation/exceptions.h"
#include "models/model_edge_set_ops.h"
#include "models/model_refinement.h"

namespace {

// The stages below come with the model features, the model preparation data and the level search.
[[noreturn]] void RaiseNotAvailable() { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }

}  // namespace

void CPreprocessStages::AnalyseModelEdgeSet(CModelEdgeSet& set, double a, double b) {
  ::AnalyseModelEdgeSet(set, a, b);
}
void CPreprocessStages::BuildModelFeatures(CModelEdgeSet&, CModelSearchRecord&) { RaiseNotAvailable(); }
void CPreprocessStages::RefineModelFeatures(CModelEdgeSet& set, double tolerance) {
  ::RefineModelFeatures(set, tolerance);
}
std::int64_t CPreprocessStages::ReduceCircleFeatures(CModelEdgeSet& set, CModelSearchRecord& record) {
  return ::ReduceCircleFeatures(set, record);
}
std::unique_ptr<CModelPrepData> CPreprocessStages::MakeModelPrepData(CGeoContext&) { RaiseNotAvailable(); }
std::unique_ptr<CSegmentMatcher> CPreprocessStages::MakeSegmentMatcher(CGeoContext&, bool&) { RaiseNotAvailable(); }
