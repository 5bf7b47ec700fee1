// The image kind of model source: edges from the gradient of a model image or of a find target.
// CImageModelSourceBase holds the gradient pipeline's state; CImageModelSource adds the settings of
// the gradient operator that the search settings copy in.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "models/model_source.h"

// An integer point of a bridge line.
struct CBridgePoint {
  std::int64_t x;
  std::int64_t y;
};

class CImageModelSourceBase : public CRasterModelSource {
 public:
  // A threshold setting that leaves the choice to the automatic stage.
  static constexpr std::int64_t kAutomaticThreshold = -1;

  CImageModelSourceBase(zor::ZorId system, bool keepWorkBuffers);
  ~CImageModelSourceBase() override = default;

  bool ExtractEdges() override;
  bool BuildChains(CChainList* chainList, zor::ZorId maskBuffer) override;

  // The smoothness of the gradient operator: none here.
  virtual double GetSmoothness() const { return 0.0; }
  virtual void SetSmoothness(double) {}
  // Computes the derivatives, thresholds and edge pixels; false here.
  virtual bool ExtractEdgePixels() { return false; }

  void SetPixelBits(std::int64_t bits) noexcept { m_pixelBits = bits; }
  std::int64_t GetPixelBits() const noexcept { return m_pixelBits; }
  bool KeepsWorkBuffers() const noexcept { return m_keepWorkBuffers != 0; }
  std::int64_t GetLowThresholdSetting() const noexcept { return m_lowThresholdSetting; }
  std::int64_t GetHighThresholdSetting() const noexcept { return m_highThresholdSetting; }

 protected:
  std::int64_t m_highThresholdCap = kAutomaticThreshold;
  std::int64_t m_lowThresholdSetting = kAutomaticThreshold;
  std::int64_t m_highThresholdSetting = kAutomaticThreshold;
  std::uint8_t m_keepWorkBuffers;
  std::uint8_t m_keepDerivatives = 0;
  std::int64_t m_edgePixelCount = 0;
  CGrowArray<CBridgePoint> m_bridgeLine;
  std::int64_t m_borderWidth = 0;
  std::int64_t m_pixelBits = 8;
};

class CImageModelSource final : public CImageModelSourceBase {
 public:
  CImageModelSource(zor::ZorId system, bool keepWorkBuffers);

  // A new image source on the same system (keeping work buffers) with the gradient settings,
  // scale, threshold mode, gap bridging, neighbourhood mode, step words, pixel bits and border
  // settings of this one; the threshold settings start automatic.
  CModelSource* Clone() const override;

  double GetSmoothness() const override { return m_smoothness; }
  // Stores the smoothness; the Y smoothness follows it again.
  void SetSmoothness(double value) override;

  void SetFilterMode(std::int64_t mode) noexcept { m_filterMode = mode; }
  void SetKernelSize(std::int64_t size) noexcept { m_kernelSize = size; }
  void SetBorderMode(std::int64_t mode) noexcept { m_borderMode = mode; }
  void SetBorderValue(double value) noexcept { m_borderValue = value; }

  double GetSmoothnessY() const noexcept { return m_smoothnessY; }
  std::int64_t GetFilterMode() const noexcept { return m_filterMode; }
  std::int64_t GetKernelSizeSetting() const noexcept { return m_kernelSize; }
  std::int64_t GetBorderMode() const noexcept { return m_borderMode; }
  double GetBorderValue() const noexcept { return m_borderValue; }

  // The X kernel size that the kernel gradient operator uses with these settings.
  std::int64_t GetKernelSize() const;

 private:
  double m_smoothness = 50.0;
  double m_smoothnessY = -1.0;  // -1: the same as X
  std::int64_t m_filterMode = 0x40000;
  std::int64_t m_kernelSize = 444;  // Z_AUTO
  std::int64_t m_borderMode = -9999;
  double m_borderValue = 0.0;
};
