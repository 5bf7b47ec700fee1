/*
 * Supplies the stage functions of CPreprocessStages. The edge-set analysis is forwarded to a free
 * function; the other stages raise the not-available exception, so their callers get no value back
 * from them.
 */
#include "api/preprocess_stages.h"

#include "find/find_engine.h"
#include "foundation/exceptions.h"
#include "models/model_edge_set_ops.h"

namespace {

// The stages below come with the model features, the model preparation data and the level search.
[[noreturn]] void RaiseNotAvailable() { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }

}  // namespace

// The leading :: selects the free function; without it the name would find this member, which
// would then call itself without end.
void CPreprocessStages::AnalyseModelEdgeSet(CModelEdgeSet& set, double a, double b) {
  ::AnalyseModelEdgeSet(set, a, b);
}
void CPreprocessStages::BuildModelFeatures(CModelEdgeSet&, CModelSearchRecord&) { RaiseNotAvailable(); }
void CPreprocessStages::RefineModelFeatures(CModelEdgeSet&, double) { RaiseNotAvailable(); }
// RaiseNotAvailable is marked noreturn, which is why the stages with a return type need no return
// statement.
std::int64_t CPreprocessStages::ReduceCircleFeatures(CModelEdgeSet&, CModelSearchRecord&) { RaiseNotAvailable(); }
std::unique_ptr<CModelPrepData> CPreprocessStages::MakeModelPrepData(CGeoContext&) { RaiseNotAvailable(); }
std::unique_ptr<CSegmentMatcher> CPreprocessStages::MakeSegmentMatcher(CGeoContext&, bool&) { RaiseNotAvailable(); }
void CPreprocessStages::ResolveModelDefaults(CGeoContext&) { RaiseNotAvailable(); }
void CPreprocessStages::BuildModelAngleFeatures(CModelEdgeSet&, CFeatureStage&) { RaiseNotAvailable(); }
void CPreprocessStages::BuildModelAngleTables(CGeoContext&, std::int64_t) { RaiseNotAvailable(); }
std::unique_ptr<CFindEngine> CPreprocessStages::MakeFindEngine(CGeoContext&) { RaiseNotAvailable(); }
