// The definition call the model utilities pane makes with the answers of a model dialog:
// ZkelDefineDouble(context, kind, p1 .. p5), the parameters a kind does not use Z_DEFAULT.
#pragma once
#include "zorkel/zorkel.h"

class CShapeProperties;
class CMergeModels;

struct CModelDefinition {
  ZorInt64 kind = 0;
  double p[5] = {268435456.0, 268435456.0, 268435456.0, 268435456.0, 268435456.0};
};

// A shape dialog's polarity and dimensions: circle (8) polarity, radius; cross (8192) polarity,
// width, height, horizontal and vertical thickness; rectangle dialog (16, 64, 0x10000, 32768)
// polarity, width, height; ring (256) polarity, inner and outer radius; square (32) polarity, width.
CModelDefinition ShapeDefinition(const CShapeProperties& dialog);
// A merge model (0x20000) of the two chosen models.
CModelDefinition MergeDefinition(const CMergeModels& dialog);
// An automatically defined model (0x40000): from the image, or empty (p1 = 0) when the empty-model
// answer is set; then the maximum displacements in X and Y.
CModelDefinition AutomaticDefinition(double displacementX, double displacementY, bool emptyModel, ZorId image);

// Adds the model to the context (the definition call reports its own errors through the host).
void DefineModel(ZorId context, const CModelDefinition& definition);
