#include "models/model_source_loader.h"

#include "foundation/exceptions.h"

// Built with the automatic definition's stage.
bool DefineFromImageAuto(CGeoAutoDefineModel*, zor::ZorId, double, double, CGeoContext*) {
  xGeneric::CNotAvailableYet::Prototype().ThrowSelf();
}
