// The ellipse context's finder engine.
#include <memory>

#include "foundation/exceptions.h"
#include "simpleshape/finder/shape_ellipse_search_setup.h"
#include "simpleshape/finder/shape_finder.h"

std::unique_ptr<CShapeSetupBase> CShapeEllipseFinder::CreateSearchSetup() {
  // A failure in any step deletes the setup and passes on.
  auto setup = std::make_unique<CShapeEllipseSearchSetup>();
  setup->CreateEdgeContext(GetContext());
  setup->ComputePolarityKind(GetContext());
  setup->ComputeLimits(GetContext());
  return setup;
}

void CShapeEllipseFinder::StartFind(CShapeResult*, zor::ZorId, std::int64_t) {
  xGeneric::CNotAvailableYet::Prototype().ThrowSelf();
}
