// The image stages of image-source and automatic-definition models that a restored context
// rebuilds from what its stream kept: the four work arrays of an image-source model (the chain
// label, x, y and direction code of every edge point) and the image stage of an automatic
// definition.
#pragma once

#include <cstdint>

#include "zor/types.h"

class CGeoAutoDefineModel;
class CGeoImageSourceModel;

// The work arrays of an image-source model as a stream keeps them, with the two model values and
// the flag saved beside them. The arrays hold `count` elements each and belong to the caller.
struct CImageModelWorkArrays {
  std::int64_t count = 0;
  const std::int64_t* labels = nullptr;
  const double* x = nullptr;
  const double* y = nullptr;
  const std::uint8_t* codes = nullptr;
  std::int64_t modelValues[2] = {0, 0};
  bool flag = false;
};

// The image stage of an automatic-definition model as a stream keeps it: its image, its two
// maximum displacements (settings 237 and 238), two further model buffers, its work arrays and
// two model values. The identifiers belong to the caller.
struct CImageStageArguments {
  zor::ZorId image = 0;
  double displacements[2] = {0.0, 0.0};
  zor::ZorId buffers[2] = {0, 0};
  CImageModelWorkArrays workArrays;
  double values[2] = {0.0, 0.0};
};

class CImageModelWork {
 public:
  // Sizes the model's four point arrays to the count of the arrays given and copies the points
  // into them. `mode` is the restore's (1).
  static void SizeWorkArrays(CGeoImageSourceModel* model, const CImageModelWorkArrays& arrays, int mode);
};

// Prepares the image stage of an automatic-definition model from its restored image, buffers and
// work arrays.
void PrepareImageModelSource(CGeoAutoDefineModel* model, const CImageStageArguments& arguments);
