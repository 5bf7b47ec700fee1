/*
 * Builds, copies and releases the models of the image family, with most of the care going into
 * which model owns which buffer. A model holds its image and a calibration carrier, and the two
 * may be one buffer, so identifiers are compared before a release to free it once. Building an
 * image model allocates the new buffers before it frees the old ones, which keeps a refused call
 * without effect. Clones start from the base data and do not take over work images or edge
 * results, which stay with the source.
 */
#include "models/model_kinds.h"

#include <memory>

#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/edges.h"
#include "zor/objects.h"
#include "zor/trace.h"

namespace {

void FreeIfSet(zor::ZorId id) {
  if (id != 0) zor::FreeBuffer(id);
}

}  // namespace

// ---- CGeoImageModel ----------------------------------------------------------------------------------

CGeoImageModel::CGeoImageModel() { m_type = kModelTypeImage; }

bool CGeoImageModel::BuildModelImage(zor::ZorId source, std::int64_t offsetX, std::int64_t offsetY,
                                     std::int64_t sizeX, std::int64_t sizeY) {
  if (zor::InquireObjectType(source) != zor::kTypeImageBuffer) return false;
  const zor::ZorInt64 width = zor::InquireBuffer(source, zor::kBufferSizeX);
  const zor::ZorInt64 height = zor::InquireBuffer(source, zor::kBufferSizeY);
  // The size is compared with what the offset leaves, not added to it, so no sum can overflow:
  // width 640 and offset 600 leave 40, so sizeX 40 passes and 41 fails. An offset equal to the
  // width fails too, as sizeX is at least 1.
  if (offsetX < 0 || offsetY < 0 || sizeX < 1 || sizeY < 1 || offsetX > width || offsetY > height ||
      sizeX > width - offsetX || sizeY > height - offsetY) {
    return false;
  }
  const zor::ZorId image = zor::AllocateBuffer(zor::kDefaultSystem, sizeX, sizeY, zor::kTypeUnsigned8,
                                               kModelBufferAttribute);
  if (image == 0) return false;
  const zor::ZorId child = zor::AllocateRegionChild(source, offsetX, offsetY, sizeX, sizeY);
  if (child == 0) {
    zor::FreeBuffer(image);
    return false;
  }

  // A model built again keeps nothing of its earlier image.
  if (m_calibrationCarrier != m_modelImage) FreeIfSet(m_calibrationCarrier);
  // Frees the image, and with it a carrier that was the same buffer, which the line above skipped.
  // The early returns all lie before this point, so a refused call still has its old image.
  FreeIfSet(m_modelImage);

  const double x0 = static_cast<double>(offsetX);
  const double y0 = static_cast<double>(offsetY);
  SetBox(0.0, 0.0, static_cast<double>(sizeX), static_cast<double>(sizeY));
  SetSourceOffset(x0, y0);
  SetImageAttributes(static_cast<double>(zor::InquireBuffer(source, zor::kBufferBands)),
                     static_cast<double>(zor::InquireBuffer(source, zor::kBufferTypeFlags)),
                     static_cast<double>(zor::InquireBuffer(source, zor::kBufferType)),
                     static_cast<double>(zor::InquireBuffer(source, zor::kBufferBitDepth)));
  // Pixel centres lie at whole coordinates, so a region 100 wide has its centre at 49.5, not 50.
  // With an offset of 20 the reference in the source image is then 69.5.
  SetReference(static_cast<double>(sizeX - 1) / 2, static_cast<double>(sizeY - 1) / 2, 0.0);
  m_referenceScale = m_nominalScale;
  m_explicitSettings.Add(kModelTypeInquiry);
  SetSourceReference(m_referenceX + x0, m_referenceY + y0);

  m_modelImage = image;
  zor::CopyBuffer(child, image);
  zor::LogTraceRecord(source, child, offsetX, offsetY);
  m_calibrationCarrier = image;
  zor::AttachCalibration(image, child);
  zor::FreeBuffer(child);
  m_associatedCalibration = zor::AttachedCalibration(m_calibrationCarrier);
  return true;
}

CGeoModel* CGeoImageModel::Clone() const {
  auto copy = std::make_unique<CGeoImageModel>();
  copy->CopyModelData(*this);
  return copy.release();
}

void CGeoImageModel::RenderImage(zor::ZorId, zor::ZorId destination, double offsetX, double offsetY) {
  RenderModelImage(m_modelImage, destination, offsetX, offsetY);
}

// ---- CGeoImageSourceModel ------------------------------------------------------------------------------

CGeoImageSourceModel::CGeoImageSourceModel(std::int64_t type) { m_type = type; }

bool CGeoImageSourceModel::HasKnownPolarity() const { return m_ownPolarityKnown; }
void CGeoImageSourceModel::RenderImage(zor::ZorId, zor::ZorId, double, double) {}

CGeoModel* CGeoImageSourceModel::Clone() const {
  auto copy = std::make_unique<CGeoImageSourceModel>(m_type);
  copy->CopyModelData(*this);
  return copy.release();
}

// ---- CGeoAutoDefineModel ----------------------------------------------------------------------------------

CGeoAutoDefineModel::CGeoAutoDefineModel(CModelOwner* owner)
    : CGeoImageSourceModel(kModelTypeAutoDefine), m_owner(owner) {}

CGeoAutoDefineModel::~CGeoAutoDefineModel() = default;

// A carrier that was the freed image goes with it, so that it is not freed a second time.
void CGeoAutoDefineModel::SetModelImage(zor::ZorId image) {
  // Setting the same image again must not free it, or the model would keep a dead identifier.
  if (image == m_modelImage) return;
  if (m_modelImage != 0) {
    if (m_calibrationCarrier == m_modelImage) m_calibrationCarrier = 0;
    zor::FreeBuffer(m_modelImage);
  }
  m_modelImage = image;
}

void CGeoAutoDefineModel::SetCalibrationBuffer(zor::ZorId buffer) {
  if (m_calibrationCarrier != 0 && m_calibrationCarrier != m_modelImage && m_calibrationCarrier != buffer) {
    zor::FreeBuffer(m_calibrationCarrier);
  }
  m_calibrationCarrier = buffer;
}

CGeoModel* CGeoAutoDefineModel::Clone() const {
  // The null owner is only a start: AssignAutoDefine gives the copy the source's owner.
  auto copy = std::make_unique<CGeoAutoDefineModel>(nullptr);
  copy->AssignAutoDefine(*this);
  return copy.release();
}

void CGeoAutoDefineModel::AssignAutoDefine(const CGeoAutoDefineModel& source) {
  // Assigning a model to itself would otherwise set its own work buffers to 0.
  if (&source == this) return;
  CopyModelData(source);
  m_workBuffers[0] = 0;
  m_workBuffers[1] = 0;
  m_hostSystem = source.m_hostSystem;
  m_stageResults[0] = source.m_stageResults[0];
  m_stageResults[1] = source.m_stageResults[1];
  m_setting237 = source.m_setting237;
  m_setting238 = source.m_setting238;
  m_owner = source.m_owner;
}

// ---- CGeoEdgeResultModel --------------------------------------------------------------------------------------

CGeoEdgeResultModel::CGeoEdgeResultModel() { m_type = kModelTypeEdgeResult; }

// The image the edge result owns goes with the edge result.
CGeoEdgeResultModel::~CGeoEdgeResultModel() {
  const zor::ZorId image = m_modelImage;
  if (m_edgeResult != 0) {
    zor::ZorInt64 resultImage = 0;  // the edge result's copy of its source image
    // Asked before the edge result is freed, as the answer comes from it. When the model image is
    // the result's own image it goes with edge::Free; a separate copy of a region has another
    // identifier and is freed here.
    zor::edge::GetResult(m_edgeResult, zor::edge::kWholeResult, zor::edge::kItemSourceImage | zor::edge::kElementInt64,
                         &resultImage, nullptr);
    if (image != resultImage) FreeIfSet(image);
    zor::edge::Free(m_edgeResult);
  } else {
    FreeIfSet(image);
  }
  if (m_calibrationCarrier != image) FreeIfSet(m_calibrationCarrier);
  // The base class destructor runs after this body and finds zeros in place of freed identifiers.
  m_modelImage = 0;
  m_calibrationCarrier = 0;
  m_edgeResult = 0;
}

bool CGeoEdgeResultModel::HasKnownPolarity() const {
  if (!m_polarityKnown) return false;
  return !(m_edgeKind == kEdgesWithoutPolarity || m_multiBandSource);
}

CGeoModel* CGeoEdgeResultModel::Clone() const {
  auto copy = std::make_unique<CGeoEdgeResultModel>();
  copy->CopyModelData(*this);
  return copy.release();
}
