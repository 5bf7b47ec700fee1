#include "simpleshape/finder/shape_finder.h"

#include "foundation/exceptions.h"

namespace {

[[noreturn]] void RaiseNotAvailable() { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }

}  // namespace

std::unique_ptr<CShapeSetupBase> CSimpleShapeFinder::CreateSearchSetup() { RaiseNotAvailable(); }
void CSimpleShapeFinder::StartFind(CShapeResult*, zor::ZorId, std::int64_t) { RaiseNotAvailable(); }
std::unique_ptr<CShapeSetupBase> CShapeEllipseFinder::CreateSearchSetup() { RaiseNotAvailable(); }
void CShapeEllipseFinder::StartFind(CShapeResult*, zor::ZorId, std::int64_t) { RaiseNotAvailable(); }
