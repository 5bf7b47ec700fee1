// The context's definition operations: each appends one model at the end of the list, defines it,
// marks whether it was defined with a calibration, then adds 1 to the stamp and resets the
// preprocessing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/geo_context.h"
#include "foundation/sentinel_values.h"
#include "models/cad_model.h"
#include "models/geo_model.h"
#include "models/model_kinds.h"
#include "engine/model_source_loader.h"
#include "models/synthetic_models.h"
#include "persistence/dxf_stream.h"
#include "zor/buffers.h"
#include "zor/calibration.h"

namespace {

constexpr std::int64_t kAnyPolarity = 0x11000000;
constexpr std::int64_t kSourceMemory = 15120;
constexpr std::int64_t kModelCalibratedFlag = 921;
constexpr std::int64_t kModelCalibration = 125;
constexpr double kLargestRegionValue = 2147483647.0;

// A parameter as an integer: truncated toward zero, saturated.
std::int64_t AsInteger(double value) {
  if (!(value > -9223372036854773760.0)) return INT64_MIN;
  if (value >= 9223372036854773760.0) return INT64_MAX;
  return static_cast<std::int64_t>(value);
}

// An offset or size of a region as an integer, truncated, at most 2^31 - 1; a negative value or
// one that is no number gives -1, which no region takes.
std::int64_t RegionValue(double value) {
  if (!(value >= 0.0)) return -1;
  return static_cast<std::int64_t>(std::min(value, kLargestRegionValue));
}

// A new synthetic shape defined with the arguments.
template <class Shape, class... Args>
CGeoModel* MakeShape(Args... args) {
  auto* shape = new Shape();
  shape->Define(args...);
  return shape;
}

// The mode word of a synthetic shape.
std::int64_t ShapeModeWord(double p1) { return p1 == kDefaultValue ? kAnyPolarity : AsInteger(p1); }

}  // namespace

void CGeoContext::MarkCalibration(CGeoModel* model, bool fromImage) {
  // The buffer whose calibration the host reports for the model: its image, or for a model made
  // of points the carrier that took the points' calibration (asking its missing image would take
  // that calibration away again).
  zor::ZorId calibration = 0;
  if (fromImage && zor::CalibrationsInUse()) {
    calibration = zor::AttachedCalibration(model->GetCalibrationBuffer());  // queries 19 and 4
  }
  if (fromImage) {
    double calibrated = calibration != 0 ? 1.0 : 0.0;
    ExchangeModelValue(model, kModelCalibratedFlag, &calibrated, kModeControl);
  }
  double identifier = static_cast<double>(calibration);
  ExchangeModelValue(model, kModelCalibration, &identifier, kModeControl);
}

void CGeoContext::DropLastModel() {
  m_models.MoveToFirst(m_models.Cursor());
  for (std::int64_t i = 0; i + 1 < m_models.GetCount(); ++i) m_models.MoveNext(m_models.Cursor());
  m_models.DeletePayloadAndRemoveAt(m_models.Cursor());
}

void CGeoContext::CompleteDefinition() {
  BumpModificationStamp();
  ResetPreprocessing();
}

void CGeoContext::Define(std::int64_t modelType, double p1, double p2, double p3, double p4, double p5) {
  CGeoModel* model = nullptr;
  bool fromImage = false;
  switch (modelType) {
    case 4: {
      const zor::ZorId image = AsInteger(p1);
      const std::int64_t offsetX = p2 == kDefaultValue ? 0 : RegionValue(p2);
      const std::int64_t offsetY = p3 == kDefaultValue ? 0 : RegionValue(p3);
      const std::int64_t sizeX =
          p4 == kDefaultValue ? zor::InquireBuffer(image, zor::kBufferSizeX) - offsetX : RegionValue(p4);
      const std::int64_t sizeY = p5 == kDefaultValue ? zor::InquireBuffer(image, zor::kBufferSizeY) - offsetY : RegionValue(p5);
      auto built = std::make_unique<CGeoImageModel>();
      // A region the image cannot give defines no model: the caller sees the count unchanged.
      if (built->BuildModelImage(image, offsetX, offsetY, sizeX, sizeY)) model = built.release();
      fromImage = true;
      break;
    }
    case 8: model = MakeShape<CGeoCircleModel>(ShapeModeWord(p1), p2); break;
    case 16: model = MakeShape<CGeoEllipseModel>(ShapeModeWord(p1), p2, p3); break;
    case 32: model = MakeShape<CGeoSquareModel>(ShapeModeWord(p1), p2, p2); break;
    case 64: model = MakeShape<CGeoRectangleModel>(ShapeModeWord(p1), p2, p3); break;
    case 128: model = MakeShape<CGeoSegmentModel>(ShapeModeWord(p1), p2); break;
    case 256: model = MakeShape<CGeoRingModel>(ShapeModeWord(p1), p2, p3); break;
    case 512:
      // A drawing is read through DefineCadModel; a pointer never travels in a double here.
      model = new CGeoCadModel();
      break;
    case 8192: model = MakeShape<CGeoCrossModel>(ShapeModeWord(p1), p2, p3, p4, p5); break;
    case 32768: model = MakeShape<CGeoDiamondModel>(ShapeModeWord(p1), p2, p3); break;
    case 0x10000: model = MakeShape<CGeoTriangleModel>(ShapeModeWord(p1), p2, p3); break;
    case 0x28000004: {
      auto loaded = std::make_unique<CGeoEdgeResultModel>();
      if (loaded->DefineFromEdgeResult(AsInteger(p1), RegionValue(p2), RegionValue(p3), RegionValue(p4), RegionValue(p5)))
        model = loaded.release();
      fromImage = true;
      break;
    }
    default: break;
  }
  if (model != nullptr) {
    AppendModel(model);  // the list owns it from here on
    MarkCalibration(model, fromImage);
  }
  CompleteDefinition();
}

namespace {
constexpr int kCadUnusable = 3;  // the source cannot be read (bit 0), or holds nothing usable (bit 1)
}  // namespace

void CGeoContext::DefineCadModel(std::int64_t, const void* source, std::int64_t sourceKind) {
  auto* model = new CGeoCadModel();
  AppendModel(model);  // the list owns it from here on
  int code = 0;
  if (sourceKind == zor::kDefault) {
    code = model->DefineFromCadFile(static_cast<const char16_t*>(source));
  } else if (sourceKind == kSourceMemory) {
    code = model->DefineFromCadStream(source, CDxfMemoryStream::kUnknownSize);
  }
  // A drawing that could not be read, or held nothing usable, defines nothing.
  if ((code & kCadUnusable) != 0) {
    DropLastModel();
    return;
  }
  MarkCalibration(model, false);
  CompleteDefinition();
}

void CGeoContext::DefineCadModelFromText(const void* text, std::int64_t size) {
  auto* model = new CGeoCadModel();
  AppendModel(model);  // the list owns it from here on
  model->DefineFromCadStream(text, size);
  MarkCalibration(model, false);
  CompleteDefinition();
}

void CGeoContext::DefineModelAutomatically(CGeoAutoDefineModel* model, zor::ZorId image, double first,
                                           double second) {
  if (!DefineFromImageAuto(model, image, first, second, this)) {
    SetStatus(kContextStatusAutoDefineFailed);
  } else {
    if (GetStatus() == kContextStatusAutoDefineFailed) SetStatus(kContextStatusNone);
    ResetPreprocessing();
  }
}

bool CGeoContext::DefineAutomatic(std::int64_t, zor::ZorId image, double first, double second) {
  auto* model = new CGeoAutoDefineModel(this);
  AppendModel(model);  // the list owns it from here on
  bool defined = false;
  try {
    defined = DefineFromImageAuto(model, image, first, second, this);
  } catch (...) {
    DropLastModel();
    throw;
  }
  if (image == 0) {
    // The empty model stays and waits for its image (control 0x40000): no definition is completed
    // and the stamp stays, but search data made without the model no longer covers the list.
    ResetPreprocessing();
    return false;
  }
  if (!defined) {
    DropLastModel();
    SetStatus(kContextStatusAutoDefineFailed);
    return false;
  }
  CompleteDefinition();
  return true;
}
