/*
 * Chooses the concrete class for a circle or ellipse context, result, model or occurrence from a
 * type number, and throws when the number fits none. New and restored models both come from
 * NewModel and then part ways: a new one is filled by Define from the caller's values, a restored
 * one by Reset and then Load from the archive. Contexts and results are returned as raw pointers
 * that the caller must own, models and occurrences as unique_ptr.
 */
#include "simpleshape/shape_object_factory.h"

#include "foundation/exceptions.h"
#include "foundation/parameter.h"
#include "persistence/stream_archive.h"
#include "simpleshape/shape_contexts.h"
#include "simpleshape/shape_model.h"
#include "simpleshape/shape_models.h"
#include "simpleshape/shape_occurrence.h"
#include "simpleshape/shape_result.h"

namespace {

// The record of a saved model's type: (model index x 65536) + 115.
constexpr std::int64_t kSaveModelType = 115;

template <class Error>
[[noreturn]] void Raise() {
  Error::Prototype().ThrowSelf();
}

std::unique_ptr<CShapeModel> NewModel(std::int64_t modelType) {
  if (modelType == kShapeModelCircle) return std::make_unique<CShapeCircleModel>();
  if (modelType == kShapeModelEllipse) return std::make_unique<CShapeEllipseModel>();
  Raise<xSimpleShape::CInvalidModelType>();
}

}  // namespace

CShapeObjectBase* CreateShapeObject(zor::ZorId system, std::int64_t objectType, std::int64_t controlFlag,
                                    bool checking) {
  // With checking off, a control flag passed with a circle or ellipse context is ignored, and a
  // pair that matches no branch falls through to the final raise.
  if (checking) {
    if (!IsShapeKind(objectType) && objectType != kShapeResultObject) {
      Raise<xGeneric::CInvalidContextType>();
    }
    // A result needs a shape in its flag, so 4096 goes with 0x10000 or 0x20000; a context takes
    // kValueDefault alone.
    const bool flagFits = objectType == kShapeResultObject ? IsShapeKind(controlFlag) : controlFlag == kValueDefault;
    if (!flagFits) Raise<xGeneric::CInvalidControlFlag>();
  }
  if (objectType == kShapeCircle) return new CShapeCircleContext(system);
  if (objectType == kShapeEllipse) return new CShapeEllipseContext(system);
  if (objectType == kShapeResultObject && IsShapeKind(controlFlag)) return new CShapeResult(system, controlFlag);
  Raise<xGeneric::CNoMemory>();
}

std::unique_ptr<CShapeModel> CreateShapeModel(std::int64_t modelType, CShapeContextBase* context, double foreground,
                                              double firstSize, double secondSize, double thirdValue,
                                              double fourthValue, bool check) {
  const std::int64_t hostType = context->GetHostObjectType();
  if (check) {
    if (hostType != kHostTypeCircleContext && hostType != kHostTypeEllipseContext) {
      Raise<xGeneric::CInvalidContextType>();
    }
    const std::int64_t own = hostType == kHostTypeCircleContext ? kShapeModelCircle : kShapeModelEllipse;
    if (modelType != own && modelType != kValueDefault) Raise<xSimpleShape::CInvalidModelType>();
  }
  // The default is replaced after the check has let it pass, because NewModel accepts just the two
  // real types. With the check off, a host type other than the circle context selects an ellipse.
  if (modelType == kValueDefault) {
    modelType = hostType == kHostTypeCircleContext ? kShapeModelCircle : kShapeModelEllipse;
  }
  std::unique_ptr<CShapeModel> model = NewModel(modelType);
  // If Define throws, the unique_ptr destroys the half-defined model.
  model->Define(context, foreground, firstSize, secondSize, thirdValue, fourthValue, check);
  return model;
}

std::unique_ptr<CShapeModel> RestoreShapeModel(CShapeContextBase* context, CStreamArchive* archive,
                                               std::int64_t modelIndex, std::int64_t loadFlag) {
  std::int64_t modelType = 0;
  // The key holds the index above the low 16 bits: index 2 gives 2 x 65536 + 115 = 131187.
  const bool present = archive->ExchangeInt64(static_cast<std::uint32_t>(modelIndex * 65536 + kSaveModelType),
                                              &modelType);
  // The archive's own error goes first; otherwise a failed read could be reported as a wrong model
  // type.
  if (const CReportableException* error = archive->GetError()) error->ThrowSelf();
  if (!present || (modelType != kShapeModelCircle && modelType != kShapeModelEllipse)) {
    Raise<xGeneric::CInvalidContextType>();
  }
  std::unique_ptr<CShapeModel> model = NewModel(modelType);
  model->Reset(context);
  model->Load(archive, modelIndex, loadFlag);
  // A stream without a size record would give a model of size 0, which no save can store again.
  if (!(model->GetWidth() > 0.0) || !(model->GetHeight() > 0.0)) Raise<xGeneric::CCorruptStream>();
  return model;
}

std::unique_ptr<CShapeOccurrence> CreateShapeOccurrence(std::int64_t modelType, std::int64_t modelIndex,
                                                        CShapeResult* owner) {
  if (modelType == kShapeModelCircle) return std::make_unique<CShapeCircleOccurrence>(modelIndex, owner);
  if (modelType == kShapeModelEllipse) return std::make_unique<CShapeEllipseOccurrence>(modelIndex, owner);
  Raise<xGeneric::CNoMemory>();
}
