// The automatic definition of a model from an image, whose trials are run by later stages.
#pragma once

#include <cstdint>

#include "zor/types.h"

class CGeoAutoDefineModel;
class CGeoContext;

// Defines the automatic model from the image with the two largest displacements (Z_DEFAULT when
// not given); false when no suitable model was found or no image was given.
bool DefineFromImageAuto(CGeoAutoDefineModel* model, zor::ZorId image, double first, double second,
                         CGeoContext* context);
