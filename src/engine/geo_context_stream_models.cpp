// The model blocks of a geometric context's exchange stream: the kind-specific items of every
// model type, the masks drawn into buffers of their own, the calibrations of the model images,
// and the creation of each model again from its block on restore.
#include <cstdint>
#include <memory>

#include "engine/geo_context.h"
#include "engine/geo_context_stream.h"
#include "engine/value_exchange.h"
#include "foundation/grow_array.h"
#include "models/cad_model.h"
#include "models/geo_model.h"
#include "models/image_model_work.h"
#include "models/model_kinds.h"
#include "numerics/object_root.h"
#include "persistence/stream_archive.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/edges.h"
#include "zor/graphics.h"

namespace geo_stream {

namespace {

constexpr std::int32_t kControl = CObjectRoot::kModeControl;

constexpr std::uint32_t kItemImage = 8;
constexpr std::uint32_t kItemCalibrationState = 41;
constexpr std::uint32_t kItemCalibratedFlag = 42;
constexpr std::int64_t kControlCalibratedFlag = 921;
constexpr std::uint32_t kItemDxfSize = 82;
constexpr std::uint32_t kItemDxfText = 81;
constexpr std::uint32_t kItemEdgeSize = 80;
constexpr std::uint32_t kItemEdgeBytes = 79;
constexpr std::uint32_t kItemLabels = 96;
constexpr std::uint32_t kItemPointX = 97;
constexpr std::uint32_t kItemPointY = 98;
constexpr std::uint32_t kItemCodes = 99;
constexpr std::uint32_t kItemFlag = 101;
constexpr std::uint32_t kItemSecondBuffer = 107;
constexpr std::uint32_t kItemFirstBuffer = 108;
constexpr std::uint32_t kItemFirstValue = 109;
constexpr std::uint32_t kItemSecondValue = 110;
constexpr std::uint32_t kItemFirstReach = 111;
constexpr std::uint32_t kItemSecondReach = 112;
// Items 43 and 44 are also tail items, with controls 15 and 16. For an edge result they are read
// twice: as arguments of the definition, and again when the tail is applied.
constexpr std::uint32_t kItemEdgeFirst = 43;
constexpr std::uint32_t kItemEdgeSecond = 44;
constexpr std::uint32_t kItemModelValueFirst = 93;
constexpr std::uint32_t kItemModelValueSecond = 94;
constexpr std::int64_t kControlCornerRadius = 239;
constexpr zor::ZorId kDefaultSystem = 0x7f000003;
constexpr zor::ZorInt64 kEdgeSavedItem = 1300;
constexpr zor::ZorInt64 kEdgeSavedAll = 4096;
constexpr double kMaskBackground = 0.0;
constexpr double kWeightNeutral = 127.0;
constexpr double kMaskColour = 255.0;

constexpr std::int64_t kTypeCircle = 8;
constexpr std::int64_t kTypeEllipse = 16;
constexpr std::int64_t kTypeSquare = 32;
constexpr std::int64_t kTypeRectangle = 64;
constexpr std::int64_t kTypeDiamond = 32768;
constexpr std::int64_t kTypeTriangle = 65536;
constexpr std::int64_t kTypeSegment = 128;
constexpr std::int64_t kTypeRing = 256;
constexpr std::int64_t kTypeCross = 8192;
constexpr std::int64_t kTypeCad = 512;
// The restore in geo_context_stream.cpp tests for the same two values under its own constants,
// kPointModelMerged and kPointModelFromResult, so both places must change together.
constexpr std::int64_t kTypeMerged = 0x20000;
constexpr std::int64_t kTypeFromResult = 0x24000004;

// One synthetic parameter: its item, control type, kind and the value of an absent item.
struct CShapeItem {
  CStreamItem item;
  // Used only when the definition is read back. If the radius record of a circle is missing, for
  // example, the circle is defined with a radius of 100.
  double fallback;
};

constexpr CShapeItem kPolarity = {{52, 4, true}, 128.0};
constexpr CShapeItem kRadius = {{49, 64, false}, 100.0};
// A circle stores control 4 under item 50, while the other shapes that have it use item 52.
// Reading the wrong item would silently give the fallback 128.
constexpr CShapeItem kPolarityCircle = {{50, 4, true}, 128.0};
constexpr CShapeItem kWidth = {{61, 65536, false}, 100.0};
constexpr CShapeItem kHeight = {{66, 317, false}, 100.0};
constexpr CShapeItem kCorner = {{113, kControlCornerRadius, false}, 0.0};
constexpr CShapeItem kLength = {{60, 8192, false}, 100.0};
constexpr CShapeItem kInner = {{62, 234, false}, 100.0};
constexpr CShapeItem kOuter = {{63, 235, false}, 120.0};
constexpr CShapeItem kArmX = {{64, 232, false}, 10.0};
constexpr CShapeItem kArmY = {{65, 233, false}, 10.0};

// The parameters of a synthetic type in save order, and which of them define it (in the order
// of the definition's five parameters; a null entry passes 0, the segment's first Z_DEFAULT).
struct CShapeLayout {
  std::int64_t type;
  // Unused entries are null, and the writer skips them.
  const CShapeItem* items[6];
  const CShapeItem* define[5];
  // Set for exactly those rows whose items include kCorner. The corner value is not one of the
  // five definition parameters, so the restore applies it in a step of its own when this is true.
  bool corner;
};

// Save order and definition order are independent. The cross, for example, saves kArmX before
// kArmY but passes kArmY as the fourth parameter and kArmX as the fifth.
const CShapeLayout kShapeLayouts[] = {
    {kTypeCircle, {&kRadius, &kPolarityCircle}, {&kPolarityCircle, &kRadius}, false},
    {kTypeEllipse, {&kWidth, &kHeight, &kPolarity}, {&kPolarity, &kWidth, &kHeight}, false},
    {kTypeSquare, {&kWidth, &kPolarity, &kCorner}, {&kPolarity, &kWidth}, true},
    {kTypeRectangle, {&kHeight, &kWidth, &kPolarity, &kCorner}, {&kPolarity, &kWidth, &kHeight}, true},
    {kTypeDiamond, {&kHeight, &kWidth, &kPolarity, &kCorner}, {&kPolarity, &kWidth, &kHeight}, true},
    {kTypeTriangle, {&kHeight, &kWidth, &kPolarity, &kCorner}, {&kPolarity, &kWidth, &kHeight}, true},
    {kTypeSegment, {&kLength}, {nullptr, &kLength}, false},
    {kTypeRing, {&kInner, &kOuter, &kPolarity}, {&kPolarity, &kInner, &kOuter}, false},
    {kTypeCross, {&kHeight, &kWidth, &kArmX, &kArmY, &kPolarity, &kCorner}, {&kPolarity, &kWidth, &kHeight, &kArmY, &kArmX}, true},
};

// Null means that the type is not a synthetic shape; callers then go on to their switch over the
// other types.
const CShapeLayout* ShapeLayout(std::int64_t type) {
  for (const CShapeLayout& layout : kShapeLayouts)
    if (layout.type == type) return &layout;
  return nullptr;
}

// The position of the model just appended, or -1 when the definition appended none.
std::int64_t NewModelIndex(CGeoContext& context, std::int64_t countBefore) {
  // This relies on new models being appended at the end, and on the count being taken just before
  // the definition. A count that goes from 3 to 4 gives position 3; a count that stays at 3 gives
  // -1.
  return context.GetModelCount() > countBefore ? context.GetModelCount() - 1 : -1;
}

// The value is a copy, so whatever the exchange writes back through the pointer does not reach the
// caller.
void ApplyValue(CGeoContext& context, std::int64_t index, std::int64_t control, double value) {
  ExchangeContextValue(&context, control, index, &value, kControl);
}

// A host buffer or edge result read from the stream, freed when the restore is done with it.
struct CReadBuffer {
  zor::ZorId id = 0;
  CReadBuffer() = default;
  // Copying is ruled out because two holders of one id would both free it.
  CReadBuffer(const CReadBuffer&) = delete;
  CReadBuffer& operator=(const CReadBuffer&) = delete;
  ~CReadBuffer() {
    if (id != 0) zor::FreeBuffer(id);
  }
};
struct CReadEdgeResult {
  zor::ZorId id = 0;
  CReadEdgeResult() = default;
  CReadEdgeResult(const CReadEdgeResult&) = delete;
  CReadEdgeResult& operator=(const CReadEdgeResult&) = delete;
  ~CReadEdgeResult() {
    if (id != 0) zor::edge::Free(id);
  }
};
struct CGraphicContext {
  zor::ZorId id = 0;
  CGraphicContext() : id(zor::AllocateGraphicContext(kDefaultSystem)) {}
  CGraphicContext(const CGraphicContext&) = delete;
  CGraphicContext& operator=(const CGraphicContext&) = delete;
  ~CGraphicContext() {
    if (id != 0) zor::FreeGraphicContext(id);
  }
};

// The bytes of a byte-array record; empty when absent.
struct CReadBytes {
  std::unique_ptr<std::uint8_t[]> data;
  std::int64_t count = 0;
  // The array is put under data even if the record is reported missing, so whatever the archive
  // handed over is released. A record that is present but has no data counts as absent.
  bool Read(CStreamArchive& archive, std::uint32_t tag) {
    std::uint8_t* raw = nullptr;
    const bool present = archive.ExchangeArray(tag, &raw, &count);
    data.reset(raw);
    return present && data != nullptr;
  }
};

// The image, its calibrated flag and its calibration state.
bool WriteImageItems(CStreamArchive& archive, CGeoContext& context, CGeoModel& model, std::int64_t index) {
  zor::ZorId image = model.GetModelImage();
  archive.ExchangeBuffer(ModelTag(index, kItemImage), &image);
  WriteSetting(archive, context, index, ModelTag(index, kItemCalibratedFlag),
               {kItemCalibratedFlag, kControlCalibratedFlag, true});
  // The answer travels back through WriteModelKindItems to WriteCalibrationReference, which needs
  // it to decide whether the model may refer to a calibration.
  return archive.ExchangeCalibrationState(model.GetModelImage(), ModelTag(index, kItemCalibrationState), false, 0);
}

// The four arrays are parallel, with one entry per point. CWorkArrays::Read refuses the block if
// their lengths differ, so they have to be written together.
void WriteWorkArrays(CStreamArchive& archive, CGeoImageSourceModel& model, std::int64_t index) {
  archive.ExchangeInt64Vector(ModelTag(index, kItemLabels), &model.GetPointLabels());
  archive.ExchangeDoubleVector(ModelTag(index, kItemPointX), &model.GetPointX());
  archive.ExchangeDoubleVector(ModelTag(index, kItemPointY), &model.GetPointY());
  archive.ExchangeVector(ModelTag(index, kItemCodes), &model.GetPointCodes());
  std::int64_t flag = model.HasKnownPolarity() ? 1 : 0;
  archive.ExchangeInt64(ModelTag(index, kItemFlag), &flag);
}

void WriteEdgeResult(CStreamArchive& archive, CGeoEdgeResultModel& model, std::int64_t index) {
  zor::ZorId result = model.GetEdgeResult();
  zor::ZorInt64 size = 0;
  // The first call only asks for the size. No edge result, or a failed inquiry, is recorded as
  // size 0, and RestoreEdgeResult then finds no bytes and makes no model.
  if (result == 0 || !zor::edge::StreamResult(nullptr, kDefaultSystem, zor::edge::kStreamSize, zor::edge::kStreamMemory,
                                              kDefault, zor::kTypeEdgeResult, &result, &size))
    size = 0;
  std::int64_t stored = size;
  archive.ExchangeInt64(ModelTag(index, kItemEdgeSize), &stored);
  if (size <= 0) return;
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[static_cast<std::size_t>(size)]());
  // The control item is changed just for the write and put back right after it, before the result
  // of the write is tested, so a failed write restores it too.
  const double saved = zor::edge::InquireControl(result, kEdgeSavedItem);
  zor::edge::Control(result, kEdgeSavedItem, kEdgeSavedAll);
  zor::ZorInt64 written = size;
  const bool done = zor::edge::StreamResult(block.get(), kDefaultSystem, zor::edge::kStreamWrite,
                                            zor::edge::kStreamMemory, kDefault, zor::kTypeEdgeResult, &result, &written);
  zor::edge::ControlDouble(result, kEdgeSavedItem, saved);
  if (!done) return;
  std::uint8_t* data = block.get();
  // The record has the inquired size, not the one in written. The buffer was allocated
  // zero-filled, so any bytes the write did not reach are 0.
  std::int64_t count = size;
  archive.ExchangeArray(ModelTag(index, kItemEdgeBytes), &data, &count);
}

void WriteCadText(CStreamArchive& archive, CGeoCadModel& model, std::int64_t index) {
  // Without arguments the call gives the length of the text; with a buffer it fills it. If the
  // length is not positive, or the second call fails, no text record exists and RestoreCad gives
  // -1.
  std::int64_t count = model.WriteModelAsDxf();
  archive.ExchangeInt64(ModelTag(index, kItemDxfSize), &count);
  if (count <= 0) return;
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[static_cast<std::size_t>(count)]());
  if (!model.WriteModelAsDxf(block.get(), count)) return;
  std::uint8_t* data = block.get();
  archive.ExchangeArray(ModelTag(index, kItemDxfText), &data, &count);
}

}  // namespace

// The counterpart of RestoreModelKind: a new type needs a branch in both, with the same items. The
// casts below rely on the type code matching the model's class.
bool WriteModelKindItems(CStreamArchive& archive, CGeoContext& context, CGeoModel& model, std::int64_t index,
                         double) {
  const std::int64_t type = model.GetType();
  if (const CShapeLayout* layout = ShapeLayout(type)) {
    for (const CShapeItem* item : layout->items)
      if (item != nullptr) WriteSetting(archive, context, index, ModelTag(index, item->item.item), item->item);
    return false;
  }
  switch (type) {
    case kModelTypeImage: return WriteImageItems(archive, context, model, index);
    case kTypeCad: WriteCadText(archive, static_cast<CGeoCadModel&>(model), index); return false;
    case kTypeMerged:
    case kTypeFromResult: WriteWorkArrays(archive, static_cast<CGeoImageSourceModel&>(model), index); return false;
    case kModelTypeAutoDefine: {
      auto& automatic = static_cast<CGeoAutoDefineModel&>(model);
      WriteWorkArrays(archive, automatic, index);
      double reach = automatic.GetSetting237();
      archive.ExchangeDouble(ModelTag(index, kItemFirstReach), &reach);
      reach = automatic.GetSetting238();
      archive.ExchangeDouble(ModelTag(index, kItemSecondReach), &reach);
      // The work arrays and the two reaches are already written at this point, so an empty model
      // keeps them. The missing image record is what tells RestoreAutoDefine that the model was
      // empty.
      if (automatic.IsEmptyAutoDefineModel()) return false;
      const bool state = WriteImageItems(archive, context, model, index);
      zor::ZorId buffer = automatic.GetWorkBuffer(0);
      archive.ExchangeBuffer(ModelTag(index, kItemFirstBuffer), &buffer);
      buffer = automatic.GetWorkBuffer(1);
      archive.ExchangeBuffer(ModelTag(index, kItemSecondBuffer), &buffer);
      double value = automatic.GetStageResult(0);
      archive.ExchangeDouble(ModelTag(index, kItemFirstValue), &value);
      value = automatic.GetStageResult(1);
      archive.ExchangeDouble(ModelTag(index, kItemSecondValue), &value);
      return state;
    }
    case kModelTypeEdgeResult: {
      WriteSetting(archive, context, index, ModelTag(index, kItemCalibratedFlag),
                   {kItemCalibratedFlag, kControlCalibratedFlag, true});
      // The image itself is not written for this type, only its calibration state. The model is
      // rebuilt from the bytes of its edge result.
      const bool state =
          archive.ExchangeCalibrationState(model.GetModelImage(), ModelTag(index, kItemCalibrationState), false, 0);
      WriteEdgeResult(archive, static_cast<CGeoEdgeResultModel&>(model), index);
      return state;
    }
    default: return false;
  }
}

void WriteModelMasks(CStreamArchive& archive, CGeoModel& model, std::int64_t index) {
  const double origin[4] = {model.GetDrawOriginX(), model.GetDrawOriginY(), model.GetDrawZoomX(), model.GetDrawZoomY()};
  // With origin 0 and zoom 1, the masks are drawn independently of the model's current drawing
  // transform. That transform is put back after the loop, so nothing in between may return early.
  model.SetDrawTransform(0.0, 0.0, 1.0, 1.0);
  struct CMask {
    zor::ZorId source;
    std::uint32_t item;
    std::int64_t operation;
    zor::ZorInt64 type;
    double background;
  };
  const CMask masks[] = {
      {model.GetDontCareMask(), 9, kDrawDontCare, zor::kTypeUnsigned8, kMaskBackground},
      {model.GetFlatRegionMask(), 10, kDrawFlatRegions, zor::kTypeUnsigned8, kMaskBackground},
      {model.GetWeightMask(), 95, kDrawWeightRegions, zor::kTypeSigned8, kWeightNeutral},
  };
  for (const CMask& mask : masks) {
    // A source of 0 means that the model has no such mask. No record is written, and the restore
    // then leaves that mask unset.
    if (mask.source == 0) continue;
    CReadBuffer drawn;
    drawn.id = zor::AllocateBuffer(kDefaultSystem, zor::InquireBuffer(mask.source, zor::kBufferSizeX),
                                   zor::InquireBuffer(mask.source, zor::kBufferSizeY), mask.type,
                                   kModelBufferAttribute);
    if (drawn.id == 0) continue;
    // The buffer is filled before the drawing so that the pixels it leaves alone have a defined
    // value: 0 for the first two masks, 127 for the weight mask.
    zor::FillBuffer(drawn.id, mask.background);
    CGraphicContext graphic;
    zor::SetGraphicColour(graphic.id, kMaskColour);
    model.Draw(graphic.id, drawn.id, 0, 0, mask.operation, kDrawFrameModel, nullptr);
    // The record has to be written inside the loop, because drawn frees the buffer at the end of
    // each pass.
    archive.ExchangeBuffer(ModelTag(index, mask.item), &drawn.id);
  }
  model.SetDrawTransform(origin[0], origin[1], origin[2], origin[3]);
}

void RestoreModelMasks(CStreamArchive& archive, CGeoContext& context, std::int64_t block, std::int64_t index,
                       std::uint32_t item) {
  CReadBuffer mask;
  if (!archive.ExchangeBuffer(ModelTag(block, item), &mask.id) || mask.id == 0) return;
  // Item 9 goes to control 32768 and item 10 to 501; anything else is taken for the weight mask,
  // 502. The caller passes 9, 10 and 95.
  const std::int64_t control = item == 9 ? 32768 : item == 10 ? 501 : 502;
  ApplyValue(context, index, control, static_cast<double>(mask.id));
}

void WriteCalibrationReference(CStreamArchive& archive, CGeoModel& model, std::int64_t index, bool withCalibrations,
                               bool stateWritten, double requestedVersion, CCalibrationList& list) {
  std::int64_t reference = kNoCalibration;
  // A model made of points has no image: its calibration is on its carrier, and it writes no
  // calibration state of its own.
  const bool points = model.GetType() == kTypeMerged || model.GetType() == kTypeFromResult;
  const zor::ZorId image = points ? model.GetCalibrationBuffer() : model.GetModelImage();
  // All four conditions must hold; otherwise the reference stays -1. A calibration without a
  // written state is accepted only for the models made of points.
  if (withCalibrations && (stateWritten || points) && model.GetHostCalibrationLink() && image != 0) {
    if (zor::InquireCalibration(image, zor::kCalibrationSpecial) != 0) {
      reference = kSpecialCalibration;
    } else if (const zor::ZorId calibration = zor::AttachedCalibration(image); calibration != 0) {
      std::int64_t position = 0;
      // A linear search for a calibration that already has a block. With two calibrations in the
      // list, a model using the second gets reference 1. A model with a third one ends at position
      // 2, equal to the size, and its block is written under tag 0x0002007F.
      while (position < static_cast<std::int64_t>(list.calibrations.size()) &&
             list.calibrations[static_cast<std::size_t>(position)] != calibration)
        ++position;
      if (position == static_cast<std::int64_t>(list.calibrations.size())) {
        zor::ZorInt64 size = 0;
        zor::ZorId held = calibration;
        if (zor::StreamCalibration(nullptr, kDefaultSystem, zor::kCalibrationStreamSize, kStreamMemory,
                                   requestedVersion, &held, &size) &&
            size > 0) {
          std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[static_cast<std::size_t>(size)]());
          if (zor::StreamCalibration(bytes.get(), kDefaultSystem, zor::kCalibrationStreamSave, kStreamMemory,
                                     requestedVersion, &held, &size)) {
            std::uint8_t* data = bytes.get();
            std::int64_t count = size;
            archive.ExchangeArray(ModelTag(position, kItemCalibrationBlock), &data, &count);
            // The calibration joins the list only after its block is written, which keeps list
            // positions and block numbers equal. If streaming fails, the reference stays -1 and
            // the next model with this calibration tries again at the same position.
            list.calibrations.push_back(calibration);
            reference = position;
          }
        }
      } else {
        reference = position;
      }
    }
  }
  // Written for every model, so a reference of -1 is recorded too.
  archive.ExchangeInt64(ModelTag(index, kItemCalibrationReference), &reference);
}

void RestoreCalibrations(CStreamArchive& archive, CGeoContext& context) {
  std::int64_t count = 0;
  if (!archive.ExchangeInt64(kTagCalibrationCount, &count) || count <= 0) return;
  if (count > kMaxModels) count = kMaxModels;  // one block per model at most
  auto& list = context.GetRestoredCalibrations();
  // The list gets its full length first, so that each calibration stays at the position the models
  // refer to.
  list.Reset(count);
  for (std::int64_t k = 0; k < count; ++k) {
    CReadBytes bytes;
    // A missing block leaves its entry empty but does not move the later ones; closing the gap
    // would tie models to the wrong calibration.
    if (!bytes.Read(archive, ModelTag(k, kItemCalibrationBlock))) continue;
    zor::ZorId calibration = 0;
    zor::ZorInt64 size = bytes.count;
    if (zor::StreamCalibration(bytes.data.get(), kDefaultSystem, zor::kCalibrationStreamRestore, kStreamMemory,
                               kDefault, &calibration, &size))
      list[k].Reset(calibration, 0);
  }
}

namespace {

std::int64_t RestoreShape(CStreamArchive& archive, CGeoContext& context, const CShapeLayout& layout,
                          std::int64_t block) {
  // Parameters the layout does not name stay 0. A segment, for example, is defined with the
  // default, its length, and three zeros.
  double parameters[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  for (int i = 0; i < 5; ++i) {
    const CShapeItem* item = layout.define[i];
    if (item != nullptr) {
      parameters[i] = ReadValue(archive, ModelTag(block, item->item.item), item->item.integer, item->fallback);
    } else if (i == 0 && layout.type == kTypeSegment) {
      parameters[i] = kDefault;
    }
  }
  const std::int64_t before = context.GetModelCount();
  context.Define(layout.type, parameters[0], parameters[1], parameters[2], parameters[3], parameters[4]);
  const std::int64_t index = NewModelIndex(context, before);
  // The corner can be set only once the model exists, as it needs the model's position.
  if (index >= 0 && layout.corner)
    ApplyValue(context, index, kControlCornerRadius,
               ReadValue(archive, ModelTag(block, kCorner.item.item), false, kCorner.fallback));
  return index;
}

// The image's calibration state: with the selected calibration under the calibration flag.
void RestoreImageState(CStreamArchive& archive, zor::ZorId image, std::int64_t block, bool withCalibrations,
                       zor::ZorId calibration) {
  if (image == 0) return;
  // The selected calibration is passed on only with the flag and a nonzero id. In the other cases
  // the archive is told to restore the state without one.
  archive.ExchangeCalibrationState(image, ModelTag(block, kItemCalibrationState), withCalibrations && calibration != 0,
                                   calibration);
}

void RestoreCalibratedFlag(CStreamArchive& archive, CGeoContext& context, std::int64_t block, std::int64_t index) {
  RestoreSetting(archive, context, index, ModelTag(block, kItemCalibratedFlag),
                 {kItemCalibratedFlag, kControlCalibratedFlag, true});
}

std::int64_t RestoreImage(CStreamArchive& archive, CGeoContext& context, std::int64_t block, bool withCalibrations,
                          zor::ZorId calibration) {
  // The buffer read from the stream is freed on return. The code after the definition therefore
  // works on the model's GetModelImage, not on this id.
  CReadBuffer image;
  if (!archive.ExchangeBuffer(ModelTag(block, kItemImage), &image.id) || image.id == 0) return -1;
  const std::int64_t before = context.GetModelCount();
  // The definition covers the whole image: offsets 0 and 0, then its full width and height.
  context.Define(kModelTypeImage, static_cast<double>(image.id), 0.0, 0.0,
                 static_cast<double>(zor::InquireBuffer(image.id, zor::kBufferSizeX)),
                 static_cast<double>(zor::InquireBuffer(image.id, zor::kBufferSizeY)));
  const std::int64_t index = NewModelIndex(context, before);
  if (index < 0) return -1;
  RestoreCalibratedFlag(archive, context, block, index);
  RestoreImageState(archive, context.GetModel(index)->GetModelImage(), block, withCalibrations, calibration);
  return index;
}

// The four work arrays; false when present arrays disagree in length (a corrupt block).
struct CWorkArrays {
  CGrowArray<std::int64_t> labels;
  CGrowArray<double> x;
  CGrowArray<double> y;
  CGrowArray<std::uint8_t> codes;
  // The view points into the four arrays above, so it is valid only while this object lives and
  // the arrays are not changed.
  CImageModelWorkArrays view;

  bool Read(CStreamArchive& archive, std::int64_t block) {
    archive.ExchangeInt64Vector(ModelTag(block, kItemLabels), &labels);
    archive.ExchangeDoubleVector(ModelTag(block, kItemPointX), &x);
    archive.ExchangeDoubleVector(ModelTag(block, kItemPointY), &y);
    archive.ExchangeVector(ModelTag(block, kItemCodes), &codes);
    const std::int64_t count = labels.GetSize();
    // Four empty arrays pass with a count of 0, which an empty automatic definition may have. A
    // single empty array beside filled ones is refused.
    if (x.GetSize() != count || y.GetSize() != count || codes.GetSize() != count) return false;
    view.count = count;
    view.labels = labels.GetData();
    view.x = x.GetData();
    view.y = y.GetData();
    view.codes = codes.GetData();
    view.modelValues[0] = ReadInteger(archive, ModelTag(block, kItemModelValueFirst), static_cast<std::int64_t>(kDefault));
    view.modelValues[1] = ReadInteger(archive, ModelTag(block, kItemModelValueSecond), static_cast<std::int64_t>(kDefault));
    // Only a stored 1 sets the flag; a missing record or any other number gives false.
    view.flag = ReadValue(archive, ModelTag(block, kItemFlag), true, 0.0) == 1.0;
    return true;
  }
};

std::int64_t RestoreImageSource(CStreamArchive& archive, CGeoContext& context, std::int64_t type, std::int64_t block) {
  CWorkArrays arrays;
  if (!arrays.Read(archive, block)) return -1;
  const std::int64_t before = context.GetModelCount();
  context.RestoreImageModel(type, arrays.view);
  const std::int64_t index = NewModelIndex(context, before);
  // The flag is set on the finished model as well as being passed in the view. The cast holds
  // because this is called just for the two point model types.
  if (index >= 0) static_cast<CGeoImageSourceModel*>(context.GetModel(index))->SetOwnPolarityKnown(arrays.view.flag);
  return index;
}

std::int64_t RestoreAutoDefine(CStreamArchive& archive, CGeoContext& context, std::int64_t block,
                               bool withCalibrations, zor::ZorId calibration) {
  CWorkArrays arrays;
  if (!arrays.Read(archive, block)) return -1;
  CReadBuffer image;
  CReadBuffer buffers[2];
  archive.ExchangeBuffer(ModelTag(block, kItemImage), &image.id);
  archive.ExchangeBuffer(ModelTag(block, kItemFirstBuffer), &buffers[0].id);
  archive.ExchangeBuffer(ModelTag(block, kItemSecondBuffer), &buffers[1].id);
  CImageStageArguments arguments;
  arguments.image = image.id;
  arguments.displacements[0] = ReadValue(archive, ModelTag(block, kItemFirstReach), false, 0.0);
  arguments.displacements[1] = ReadValue(archive, ModelTag(block, kItemSecondReach), false, 0.0);
  arguments.buffers[0] = buffers[0].id;
  arguments.buffers[1] = buffers[1].id;
  arguments.workArrays = arrays.view;
  // A missing stage value becomes -1.0, while the missing reaches above become 0.0.
  arguments.values[0] = ReadValue(archive, ModelTag(block, kItemFirstValue), false, -1.0);
  arguments.values[1] = ReadValue(archive, ModelTag(block, kItemSecondValue), false, -1.0);
  const std::int64_t before = context.GetModelCount();
  if (image.id == 0) {
    // An empty automatic definition: the model alone, with its two reaches.
    context.AppendModel(new CGeoAutoDefineModel(&context));
    // The model was put into the list directly, so the stamp and the preprocessing reset that go
    // with a changed model list are done here.
    context.BumpModificationStamp();
    context.ResetPreprocessing();
  } else {
    context.RestoreAutoDefineModel(kModelTypeAutoDefine, arguments);
  }
  const std::int64_t index = NewModelIndex(context, before);
  if (index < 0) return -1;
  auto* model = static_cast<CGeoAutoDefineModel*>(context.GetModel(index));
  // Both branches come through here. For an empty model this is the only place where the reaches
  // from the stream are set.
  model->SetSettings237And238(arguments.displacements[0], arguments.displacements[1]);
  if (image.id != 0) {
    RestoreCalibratedFlag(archive, context, block, index);
    RestoreImageState(archive, model->GetModelImage(), block, withCalibrations, calibration);
  }
  return index;
}

std::int64_t RestoreEdgeResult(CStreamArchive& archive, CGeoContext& context, std::int64_t block,
                               bool withCalibrations, zor::ZorId calibration) {
  CReadBytes bytes;
  std::int64_t size = 0;
  // The size record serves only as a sign that the block is complete; the length used below is
  // that of the byte record itself.
  if (!archive.ExchangeInt64(ModelTag(block, kItemEdgeSize), &size)) return -1;
  if (!bytes.Read(archive, ModelTag(block, kItemEdgeBytes))) return -1;
  CReadEdgeResult result;
  zor::ZorInt64 held = bytes.count;
  // The result created here belongs to this function and is freed on every way out, after the
  // definition has used it.
  if (!zor::edge::StreamResult(bytes.data.get(), kDefaultSystem, zor::edge::kStreamCreate, zor::edge::kStreamMemory,
                               kDefault, zor::kTypeEdgeResult, &result.id, &held))
    return -1;
  const std::int64_t before = context.GetModelCount();
  context.Define(kModelTypeEdgeResult, static_cast<double>(result.id),
                 ReadValue(archive, ModelTag(block, kItemEdgeFirst), true, kDefault),
                 ReadValue(archive, ModelTag(block, kItemEdgeSecond), true, kDefault),
                 ReadValue(archive, ModelTag(block, kItemModelValueFirst), true, kDefault),
                 ReadValue(archive, ModelTag(block, kItemModelValueSecond), true, kDefault));
  const std::int64_t index = NewModelIndex(context, before);
  if (index < 0) return -1;
  RestoreCalibratedFlag(archive, context, block, index);
  auto* model = static_cast<CGeoEdgeResultModel*>(context.GetModel(index));
  RestoreImageState(archive, model->GetModelImage(), block, withCalibrations, calibration);
  // The state also goes to the edge result if that is a different object from the model image; the
  // comparison avoids applying it twice to the same one.
  if (model->GetEdgeResult() != 0 && model->GetEdgeResult() != model->GetModelImage())
    RestoreImageState(archive, model->GetEdgeResult(), block, withCalibrations, calibration);
  return index;
}

std::int64_t RestoreCad(CStreamArchive& archive, CGeoContext& context, std::int64_t block) {
  std::int64_t count = 0;
  // A stored size of 0 is how WriteCadText marks a model without text, so no model is made. The
  // length passed on is that of the text record, not this count.
  if (!archive.ExchangeInt64(ModelTag(block, kItemDxfSize), &count) || count <= 0) return -1;
  CReadBytes text;
  if (!text.Read(archive, ModelTag(block, kItemDxfText)) || text.count <= 0) return -1;
  const std::int64_t before = context.GetModelCount();
  context.DefineCadModelFromText(text.data.get(), text.count);
  return NewModelIndex(context, before);
}

}  // namespace

// Each branch appends at most one model and gives its position, or -1 if the block lacks what the
// type needs. The caller then skips the rest of that block and goes on with the next.
std::int64_t RestoreModelKind(CStreamArchive& archive, CGeoContext& context, std::int64_t type, std::int64_t block,
                              bool withCalibrations, zor::ZorId calibration) {
  if (const CShapeLayout* layout = ShapeLayout(type)) return RestoreShape(archive, context, *layout, block);
  switch (type) {
    case kModelTypeImage: return RestoreImage(archive, context, block, withCalibrations, calibration);
    case kTypeCad: return RestoreCad(archive, context, block);
    case kTypeMerged:
    case kTypeFromResult: return RestoreImageSource(archive, context, type, block);
    case kModelTypeAutoDefine: return RestoreAutoDefine(archive, context, block, withCalibrations, calibration);
    case kModelTypeEdgeResult: return RestoreEdgeResult(archive, context, block, withCalibrations, calibration);
    default: return -1;
  }
}

}  // namespace geo_stream
