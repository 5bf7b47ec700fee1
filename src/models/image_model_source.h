// The image model source: the gradient-based source of models defined from a region of an image
// and of image targets. CImageModelSourceBase holds the gradient pipeline's state (threshold
// settings, the X and Y derivative images, the edge-pixel count, the bridge lines);
// CImageModelSource adds the settings of the gradient operator.
#pragma once

#include <cstdint>
#include <memory>

#include "models/model_source.h"

class CImageModelSourceBase : public CRasterModelSource {
 public:
  // keepWorkBuffers: when 0, the extraction frees every work buffer at its end (every creator
  // passes 1). thresholdMode 2, the three threshold settings -1 (automatic), pixel bits 8.
  CImageModelSourceBase(zor::ZorId system, std::uint8_t keepWorkBuffers);
  // Frees the derivative images, then the magnitude and angle pairs.
  ~CImageModelSourceBase() override;

  // The edge pipeline over the model image (not available yet: these raise the invalid-operation
  // error "This operation is not available yet.").
  bool ExtractEdges() override;
  bool BuildChains(CChainList& chains, zor::ZorId maskBufferId) override;
  // Joins chain ends across gaps of up to maximumGap pixels (models/chain_end_bridging.h) with
  // the source's magnitude, angle codes, link mode (step word Y) and bridge lines; answers the
  // net number of points added.
  virtual std::int64_t BridgeChainGaps(CChainList& chains, double maximumGap, std::int64_t trimWindow);

  // The children of the derivative images (freed at the end of an extraction unless
  // keepDerivatives is set) and of the magnitude and angle buffers; 0 when absent.
  virtual zor::ZorId GetDerivativeX() const;
  virtual zor::ZorId GetDerivativeY() const;
  virtual zor::ZorId GetAngleBuffer() const { return angleChild; }
  virtual zor::ZorId GetMagnitudeBuffer() const { return magnitudeChild; }
  // The smoothness of the gradient operator: none here (0, and the setter does nothing).
  virtual double GetSmoothness() const { return 0.0; }
  virtual void SetSmoothness(double) {}
  // Derivatives, thresholds and extraction into the mask; false here.
  virtual bool ExtractEdgePixels(zor::ZorId image, zor::ZorId edgeMask, CPointArray& points, CEdgeSeedList& seeds);

  // Each frees the child, then the buffer (through the pool when it is pooled).
  void FreeDerivativeX() { FreeDerivative(derivativeX); }
  void FreeDerivativeY() { FreeDerivative(derivativeY); }

  std::int64_t highThresholdCap = -1;   // -1: automatic
  std::int64_t lowThresholdSetting = -1;
  std::int64_t highThresholdSetting = -1;
  // The X and Y derivative images: pooled signed 16-bit buffers of the work size, their children
  // over the working size, the children's owners, pixel addresses and pitches.
  struct CDerivativeImage {
    zor::ZorId buffer = 0;
    zor::ZorId child = 0;
    zor::ZorId owner = 0;
    std::int16_t* pixels = nullptr;
    std::int64_t pitch = 0;
  };
  CDerivativeImage derivativeX;
  CDerivativeImage derivativeY;
  std::uint8_t keepWorkBuffers;
  std::uint8_t keepDerivatives = 0;
  std::int64_t edgePixelCount = 0;     // marked pixels of the last extraction: the follower's capacity
  CGrowArray<CChainIntPoint> bridgeLines;
  std::int64_t borderWidth = 0;
  std::int64_t pixelBits = 8;

 private:
  void FreeDerivative(CDerivativeImage& image);
};

class CImageModelSource final : public CImageModelSourceBase {
 public:
  CImageModelSource(zor::ZorId system, std::uint8_t keepWorkBuffers);

  // A new image source on the same system (keep-work-buffers 1) with the smoothness, the clone
  // settings, the step words, filter mode, kernel size, pixel bits, border mode and value copied;
  // the threshold settings start automatic.
  std::unique_ptr<CModelSource> Clone() const override;
  double GetSmoothness() const override { return smoothness; }
  // Stores the smoothness; smoothness Y goes back to -1 (the same as X).
  void SetSmoothness(double value) override;
  bool ExtractEdgePixels(zor::ZorId image, zor::ZorId edgeMask, CPointArray& points, CEdgeSeedList& seeds) override;
  // The X kernel size of the kernel operator with the current settings (not available yet).
  std::int64_t GetKernelSize() const;

  double smoothness = 50.0;
  double smoothnessY = -1.0;          // -1: the same as smoothness
  std::int64_t filterMode = 0x40000;  // the recursive gradient filter; 0x400000 the kernel operator
  std::int64_t kernelSize = 444;      // Z_AUTO
  std::int64_t borderMode = -9999;
  double borderValue = 0.0;
};
