// The principal axis into a stage record of the controlled search modes.
#include "foundation/exceptions.h"
#include "models/model_edge_set_ops.h"

void StoreModelAxisInStage(const CModelEdgeSet&, CFeatureStage&) {
  xGeneric::CNotAvailableYet::Prototype().ThrowSelf();
}
