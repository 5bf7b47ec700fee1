// Model definitions whose sources are read by later stages: the edges of an edge-result model
// taken from an edge result of the host's edge module, and the automatic definition of a model
// from an image.
#pragma once

#include <cstdint>

#include "zor/types.h"

class CGeoAutoDefineModel;
class CGeoContext;
class CGeoEdgeResultModel;

class CModelSourceLoader {
 public:
  // Takes the model's edges from the edge result with the selection (x offset, y offset, x size,
  // y size).
  static void LoadEdgeSource(CGeoEdgeResultModel* model, zor::ZorId edgeResult, std::int64_t offsetX,
                             std::int64_t offsetY, std::int64_t sizeX, std::int64_t sizeY);
};

// Defines the automatic model from the image with the two largest displacements (Z_DEFAULT when
// not given); false when no suitable model was found or no image was given.
bool DefineFromImageAuto(CGeoAutoDefineModel* model, zor::ZorId image, double first, double second,
                         CGeoContext* context);
