// The image family of models beside the model base: image models (a copy of a region of an
// image), image-source models (a list of edge points handed over by the context), automatic
// definitions (an image-source model defined automatically from an image) and edge-result models
// (the model's own copy of an edge result of the host's edge extraction).
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "models/geo_model.h"

class CModelOwner;

inline constexpr std::int64_t kModelTypeEdgeResult = 0x28000004;
// The control type marked when an image model is built (its type inquiry).
inline constexpr std::int64_t kModelTypeInquiry = 162;

class CGeoImageModel : public CGeoModel {
 public:
  CGeoImageModel();

  // Copies the region (offset, size) of the source image into a new 8-bit model image that
  // carries the region's calibration; the reference point at the region's centre. False, with
  // nothing allocated and the model left as it was, when the source is not an image buffer, the
  // region does not lie inside it, or the host refuses a buffer.
  bool BuildModelImage(zor::ZorId source, std::int64_t offsetX, std::int64_t offsetY, std::int64_t sizeX,
                       std::int64_t sizeY);
  // The model base copied: no model image, a 1 x 1 calibration carrier of its own.
  CGeoModel* Clone() const override;
  // Renders the model image through RenderModelImage (the graphic context is not used).
  void RenderImage(zor::ZorId graphicContext, zor::ZorId destination, double offsetX, double offsetY) override;
};

class CGeoImageSourceModel : public CGeoModel {
 public:
  explicit CGeoImageSourceModel(std::int64_t type);
  // Frees the two work images.
  ~CGeoImageSourceModel() override;

  // The model's own polarity flag.
  bool HasKnownPolarity() const override;
  // An edge-point model has no model image to render.
  void RenderImage(zor::ZorId graphicContext, zor::ZorId destination, double offsetX, double offsetY) override;
  // The model base copied, with the source's type code; the points are not copied.
  CGeoModel* Clone() const override;

  // Takes `count` edge points (chain label, x, y and angle code; the arrays may be null for a count
  // of 0) and the geometry of the region they come from: the size (reference point at its centre),
  // the offsets of the region in its image and the source flag (the own polarity flag). The image
  // attributes become those of an 8-bit single-band image. The calibration carrier is replaced by
  // a new 1 x 1 placeholder buffer that takes the calibration of `calibrationSource` when one is
  // given. (Also called SetEdgels or SizeWorkArrays.)
  void SetSourcePoints(std::int64_t count, const std::int64_t* labels, const double* x, const double* y,
                       const std::uint8_t* codes, zor::ZorId calibrationSource, double offsetX, double offsetY,
                       double sizeX, double sizeY, bool sourceFlag);
  // Replace the 16-bit (magnitude) or 8-bit (angle code) work image; the previous one is freed.
  // The model owns the new one.
  void SetWorkImage16(zor::ZorId buffer);
  void SetWorkImage8(zor::ZorId buffer);

  void SetOwnPolarityKnown(bool known) noexcept { m_ownPolarityKnown = known; }
  // One entry per edge point: the chain label, x and y in model pixels, and the angle code.
  CGrowArray<std::int64_t>& GetPointLabels() noexcept { return m_pointLabels; }
  CGrowArray<double>& GetPointX() noexcept { return m_pointX; }
  CGrowArray<double>& GetPointY() noexcept { return m_pointY; }
  CGrowArray<std::uint8_t>& GetPointCodes() noexcept { return m_pointCodes; }
  // The work images: [0] the 16-bit one, [1] the 8-bit one (0 when absent).
  zor::ZorId GetWorkBuffer(int index) const noexcept { return m_workBuffers[index]; }
  void SetWorkBuffer(int index, zor::ZorId buffer) noexcept { m_workBuffers[index] = buffer; }

 protected:
  // Frees both work images and sets them to 0.
  void FreeWorkImages();

  zor::ZorId m_workBuffers[2] = {0, 0};

 private:
  CGrowArray<std::int64_t> m_pointLabels;
  CGrowArray<double> m_pointX;
  CGrowArray<double> m_pointY;
  CGrowArray<std::uint8_t> m_pointCodes;
  bool m_ownPolarityKnown = true;
};

class CGeoAutoDefineModel : public CGeoImageSourceModel {
 public:
  // The control types of the two largest displacements of the automatic definition.
  static constexpr std::int64_t kDisplacementX = 237;
  static constexpr std::int64_t kDisplacementY = 238;

  // Type code 0x40000; the model stays empty (no model image) until it is defined.
  explicit CGeoAutoDefineModel(CModelOwner* owner);
  ~CGeoAutoDefineModel() override;

  // Free the image (or the carrier, when it is not the model image) being replaced.
  void SetModelImage(zor::ZorId image) override;
  void SetCalibrationBuffer(zor::ZorId buffer) override;
  // A new model without owner, then AssignAutoDefine.
  CGeoModel* Clone() const override;
  // The two displacements (237, 238) are answered (Z_DEFAULT when not given) and take no value;
  // Z_AUTO_DEFINE with an image defines the model automatically for its owner (see the source
  // file); every other type is the base's.
  int ExchangeValue(std::int64_t type, double* value, std::int32_t mode) override;
  // The model base, then the host system, the two values, settings 237 and 238 and the owner; the
  // work buffers start at 0. (The assignment of the model kind.)
  void AssignAutoDefine(const CGeoAutoDefineModel& source);
  // Takes a definition kept elsewhere (a stream, a trial of the automatic definition): copies of
  // the image (as the model image), of the 16-bit and 8-bit work images that exist, the two
  // values, both displacements (listed as set), the points with the image's size and the flag;
  // origin pair and reference angle 0. A zero image gives an empty 0 x 0 definition.
  // (Also called PrepareImageModelSource.)
  void RestoreImageSource(zor::ZorId image, double displacementX, double displacementY, zor::ZorId image16,
                          zor::ZorId image8, std::int64_t count, const std::int64_t* labels, const double* x,
                          const double* y, const std::uint8_t* codes, double firstValue, double secondValue,
                          bool sourceFlag);
  // Back to an empty automatic model: buffers, work images, points, masks and geometry cleared,
  // values -1 (nothing for a model that is still empty).
  void ClearDefinition();

  zor::ZorId GetHostSystem() const noexcept { return m_hostSystem; }
  void SetHostSystem(zor::ZorId system) noexcept { m_hostSystem = system; }
  double GetStageResult(int index) const noexcept { return m_stageResults[index]; }
  void SetStageResult(int index, double value) noexcept { m_stageResults[index] = value; }
  double GetSetting237() const noexcept { return m_setting237; }
  double GetSetting238() const noexcept { return m_setting238; }
  void SetSettings237And238(double first, double second) noexcept {
    m_setting237 = first;
    m_setting238 = second;
  }
  CModelOwner* GetOwner() const noexcept { return m_owner; }

 private:
  zor::ZorId m_hostSystem = zor::kDefaultSystem;
  double m_stageResults[2] = {-1.0, -1.0};  // the thresholds the image stage found
  double m_setting237 = 0.0;
  double m_setting238 = 0.0;
  CModelOwner* m_owner;
};

class CGeoEdgeResultModel : public CGeoModel {
 public:
  // Edge kind that marks edges without polarity.
  static constexpr double kEdgesWithoutPolarity = 2049.0;

  CGeoEdgeResultModel();
  // Frees the model image unless the edge result owns it, the edge result, and the carrier when
  // it is not the model image; then the model base.
  ~CGeoEdgeResultModel() override;

  // False when the polarity is not known; else true unless the edges carry no polarity or the
  // result was made over a multi-band image.
  bool HasKnownPolarity() const override;
  // Defines the model from its own copy of an edge result over the region (x offset, y offset,
  // x size, y size); Z_DEFAULT means not given (offsets 0, sizes to the result's far edges). The
  // model buffer is the copy's image when the region is the whole image, else a copy of the
  // region. False, with the model unchanged, when the identifier is not an edge result, the
  // copy is refused, the result holds no image or the region does not lie inside it.
  // (Also known as the loading of the edge source.)
  bool DefineFromEdgeResult(zor::ZorId edgeResult, std::int64_t offsetX, std::int64_t offsetY, std::int64_t sizeX,
                            std::int64_t sizeY);
  // The model base copied: no edge result.
  CGeoModel* Clone() const override;
  // The calibration (125) goes to the model buffer and the model's edge result alike; 0x4000001
  // answers the model's edge result and takes no value; every other type is the base's.
  int ExchangeValue(std::int64_t type, double* value, std::int32_t mode) override;
  // The masks placed at the region's offsets in a buffer that reaches from the result's corner
  // to the region's far corner: 0 without either mask; the one set alone, or both merged.
  zor::ZorId GetCombinedMask() override;
  // Whether every pixel of the buffer, over its own size, holds the value.
  bool IsUniformBuffer(zor::ZorId buffer, double value) override;
  // Points of the model's pixels less the origin pair (either array may be null).
  void PixelToModelUnits(std::int64_t count, double* x, double* y) const override;

  zor::ZorId GetEdgeResult() const noexcept { return m_edgeResult; }
  // The model takes ownership of the edge result.
  void SetEdgeResult(zor::ZorId result) noexcept { m_edgeResult = result; }
  double GetEdgeKind() const noexcept { return m_edgeKind; }
  void SetEdgeKind(double kind) noexcept { m_edgeKind = kind; }
  void SetMultiBandSource(bool multiBand) noexcept { m_multiBandSource = multiBand; }

 private:
  zor::ZorId m_edgeResult = 0;
  double m_edgeKind = 0.0;
  bool m_multiBandSource = false;
};
