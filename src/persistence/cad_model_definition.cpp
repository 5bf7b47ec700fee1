// The definition of a CAD model from the entities of its drawing.
#include "foundation/exceptions.h"
#include "models/cad_model.h"

void CGeoCadModel::BuildFromCadEntities() { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }
