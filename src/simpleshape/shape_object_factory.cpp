#include "simpleshape/shape_object_factory.h"

#include "foundation/exceptions.h"

// The circle and ellipse contexts and their results are not built yet.
CShapeObjectBase* CreateShapeObject(zor::ZorId, std::int64_t, std::int64_t, bool) {
  xGeneric::CNotAvailableYet::Prototype().ThrowSelf();
}
