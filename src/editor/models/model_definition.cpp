/*
 * Turns the answers of a model dialog into the kind and five parameters of one definition call.
 * The three builders only fill a CModelDefinition, and DefineModel alone passes it to the library.
 * Slots that a builder leaves alone keep the struct's initial value.
 */
#include "editor/models/model_definition.h"

#include "editor/models/merge_models_dialog.h"
#include "editor/models/shape_properties.h"

namespace {
constexpr ZorInt64 kMergeKind = 0x20000;
constexpr ZorInt64 kAutomaticKind = 0x40000;
}  // namespace

CModelDefinition ShapeDefinition(const CShapeProperties& dialog) {
  CModelDefinition d;
  d.kind = dialog.ModelKind();
  d.p[0] = dialog.GetPolarity();
  // Field i goes to p[i + 1] because p[0] holds the polarity, so a dialog can have at most four
  // fields.
  for (int i = 0; i < dialog.FieldCount(); ++i) d.p[i + 1] = dialog.GetValue(i);
  return d;
}

CModelDefinition MergeDefinition(const CMergeModels& dialog) {
  CModelDefinition d;
  d.kind = kMergeKind;
  d.p[0] = static_cast<double>(dialog.GetFirstIndex());
  d.p[1] = static_cast<double>(dialog.GetSecondIndex());
  return d;
}

CModelDefinition AutomaticDefinition(double displacementX, double displacementY, bool emptyModel, ZorId image) {
  CModelDefinition d;
  d.kind = kAutomaticKind;
  d.p[0] = emptyModel ? 0.0 : static_cast<double>(image);
  d.p[1] = displacementX;
  d.p[2] = displacementY;
  return d;
}

void DefineModel(ZorId context, const CModelDefinition& definition) {
  ZkelDefineDouble(context, definition.kind, definition.p[0], definition.p[1], definition.p[2], definition.p[3],
                   definition.p[4]);
}
