#include "models/model_source_loader.h"

#include "foundation/exceptions.h"

// Both are built with the edge-result sources and the automatic definition.
void CModelSourceLoader::LoadEdgeSource(CGeoEdgeResultModel*, zor::ZorId, std::int64_t, std::int64_t, std::int64_t,
                                        std::int64_t) {
  xGeneric::CNotAvailableYet::Prototype().ThrowSelf();
}

bool DefineFromImageAuto(CGeoAutoDefineModel*, zor::ZorId, double, double, CGeoContext*) {
  xGeneric::CNotAvailableYet::Prototype().ThrowSelf();
}
