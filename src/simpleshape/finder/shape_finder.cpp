#include "simpleshape/finder/shape_finder.h"

#include "foundation/exceptions.h"
#include "simpleshape/shape_context_base.h"

namespace {

[[noreturn]] void RaiseNotAvailable() { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }

}  // namespace

std::unique_ptr<CShapeSetupBase> CSimpleShapeFinder::CreateSearchSetup() {
  auto setup = std::make_unique<CShapeSearchSetup>();
  setup->CreateEdgeContext(m_context);
  setup->ComputePolarityKind(m_context);
  setup->ComputeLimits(m_context);
  return setup;
}
void CSimpleShapeFinder::StartFind(CShapeResult*, zor::ZorId, std::int64_t) { RaiseNotAvailable(); }
