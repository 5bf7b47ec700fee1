#include "simpleshape/shape_search_setup.h"

#include "foundation/exceptions.h"

bool CShapeSearchSetup::IsInvalidatedBy(std::int64_t, double, double) {
  xGeneric::CNotAvailableYet::Prototype().ThrowSelf();
}
