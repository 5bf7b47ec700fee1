// The image model source: the gradient-based source of models defined from a region of an image
// and of image targets. CImageModelSourceBase holds the gradient pipeline's state (threshold
// settings, the X and Y derivative images, the edge-pixel count, the bridge lines) and runs it:
// ExtractEdges computes the derivatives, the thresholds (automatic unless set) and the edge points
// of the image at the working scale; each BuildChains then follows the marked pixels into chains,
// the first at the high threshold and every later one a threshold step lower, until the low
// threshold is reached. CImageModelSource adds the settings of the gradient operator.
//
// Every image target of a find is a clone of the search settings' image source, so the pipeline
// reuses the source's pooled buffers and arrays; nothing is allocated per pixel or per seed. A
// source is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "edges/points/edge_point_extractor.h"
#include "foundation/code_path.h"
#include "matching/model_source.h"

class CImageFilterOperator;

// The edge-point extraction a source ran last.
enum class CEdgePointVariant { kNone, kGeneralScalar, kGeneralSse2, kGeneralAvx2, kUnitScalar, kUnitSse2 };

// The unit-scale family's vector form, by the sizes the image model asks of it: SSE2 from 12 x 5.
inline constexpr CKernelFamily kEdgePointsUnitScaleFamily{{12, 5}, {}};

class CImageModelSourceBase : public CRasterModelSource {
 public:
  // Threshold settings of -1: automatic.
  static constexpr std::int64_t kAutomatic = -1;

  // keepWorkBuffers: when 0, the extraction frees every work buffer at its end (every creator
  // passes 1). thresholdMode 2, the three threshold settings -1 (automatic), pixel bits 8.
  CImageModelSourceBase(zor::ZorId system, std::uint8_t keepWorkBuffers);
  // Frees the derivative images, then the magnitude and angle pairs.
  ~CImageModelSourceBase() override;

  // Prepares the work image and the edge mask of sourceId (an unsigned 8-bit one-band image) and
  // runs ExtractEdgePixels on them. False, with no work buffer left, for another kind of source or
  // when a buffer cannot be had; true leaves the edge mask, the magnitude and angle images and the
  // seeds for BuildChains.
  bool ExtractEdges() override;
  // Follows the seeds into chains: after ExtractEdges the list is cleared and the seeds above the
  // high threshold are followed; every later call lowers the seed threshold by the threshold step
  // and appends the chains of the marked pixels above it. Then the chains are bridged (bridgeGaps)
  // and, with a mask image, followed again over the pixels the mask allows (a point that maps
  // outside the mask image is masked). False when no seed was found, the threshold cannot go
  // lower, a work image cannot be had or the mask leaves no chain.
  bool BuildChains(CChainList& chains, zor::ZorId maskBufferId) override;
  // Joins chain ends across gaps of up to maximumGap pixels (matching/chain_end_bridging.h) with
  // the source's magnitude, angle codes, link mode (step word Y) and bridge lines; answers the
  // net number of points added.
  virtual std::int64_t BridgeChainGaps(CChainList& chains, double maximumGap, std::int64_t trimWindow);

  // The children of the derivative images (freed at the end of an extraction unless
  // keepDerivatives is set) and of the magnitude and angle buffers; 0 when absent.
  virtual zor::ZorId GetDerivativeX() const;
  virtual zor::ZorId GetDerivativeY() const;
  // The smoothness of the gradient operator: none here (0, and the setter does nothing).
  virtual double GetSmoothness() const { return 0.0; }
  virtual void SetSmoothness(double) {}
  // Derivatives, thresholds and extraction into the mask; false here.
  virtual bool ExtractEdgePixels(zor::ZorId image, zor::ZorId edgeMask, CPointArray& points, CEdgeSeedList& seeds);

  // The thresholds of an image of width x height: from the automatic stage over the derivative
  // images (matching/image_auto_settings.h, which also sets weakEdges) when both threshold settings
  // are -1, else low = max(low setting, 0), high = max(low setting, high setting) and step =
  // max(1, trunc((high - low) / 4)).
  void ResolveAutoRange(std::int64_t width, std::int64_t height, std::int64_t* low, std::int64_t* high,
                        std::int64_t* step, std::int64_t originX, std::int64_t originY);

  // Each frees the child, then the buffer (through the pool when it is pooled).
  void FreeDerivativeX() { FreeDerivative(derivativeX); }
  void FreeDerivativeY() { FreeDerivative(derivativeY); }

  // The settings the search settings write (detail level, accuracy and effective accuracy, source
  // flag, internal flag) and the threshold settings.
  void SetThresholdMode(std::int64_t mode) noexcept { thresholdMode = mode; }
  void SetStepX(std::int64_t step) noexcept { stepX = step; }
  void SetStepY(std::int64_t step) noexcept { stepY = step; }
  void SetBridgeGaps(std::uint8_t flag) noexcept { bridgeGaps = flag; }
  void SetNeighbourhoodMode(std::uint8_t mode) noexcept { neighbourhoodMode = mode; }
  void SetPixelBits(std::int64_t bits) noexcept { pixelBits = bits; }
  void SetLowThresholdSetting(std::int64_t value) noexcept { lowThresholdSetting = value; }
  void SetHighThresholdSetting(std::int64_t value) noexcept { highThresholdSetting = value; }
  void SetHighThresholdCap(std::int64_t value) noexcept { highThresholdCap = value; }

  // Whether both step words are 1: the unit-scale extraction and the whole-pixel follower.
  bool UsesUnitSteps() const noexcept { return stepX == 1 && stepY == 1; }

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
  std::uint8_t weakEdges = 0;          // the automatic stage found only weak edges
  CEdgePointVariant lastVariant = CEdgePointVariant::kNone;

 protected:
  // Both derivative images, pooled signed 16-bit of the work size with children over the working
  // size (kept ones cleared only with `clear`); false when either cannot be had.
  bool AllocDerivatives(bool clear = true);
  // The derivative images, then the magnitude and angle pairs.
  void FreeDerivativesAndPairs();
  // Step 8 of the extraction: the variant by the step words, the processor flags and the window
  // (the image less the border width on each side); answers the number of marked pixels.
  std::int64_t RunEdgePointExtraction(std::int64_t width, std::int64_t height, zor::ZorId edgeMask,
                                      CEdgeSeedList& seeds);
  CEdgePointExtractor& GetExtractor() noexcept { return m_extractor; }
  // The general family's form for the window of width x height (noted as the last variant).
  CCodePath ChooseGeneralEdgePointForm(std::int64_t width, std::int64_t height);
  // Step 6: the thresholds of the image from ResolveAutoRange; the working low and the current
  // threshold follow them.
  void ResolveThresholds(std::int64_t width, std::int64_t height);

 private:
  void FreeDerivative(CDerivativeImage& image);
  // Follows the seed list through the mask with the follower the step words choose.
  void FollowSeeds(zor::ZorId mask, CChainList& chains);
  // Step 3 of BuildChains: the seeds of the next lower threshold; false when none remain.
  bool CollectWeakerSeeds();
  // Step 5 of BuildChains over the saved copy of the edge mask: follows again the chain pixels that
  // the mask image allows. False (the list unchanged) when the work image cannot be had.
  bool RestrictToMask(CChainList& chains, zor::ZorId savedMask, zor::ZorId maskImage, std::int64_t added);

  CEdgePointExtractor m_extractor;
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
  // The X and Y derivatives of the image with the gradient operator of the filter mode, the
  // thresholds, and the edge points into the mask and the seed list (the point array is not used).
  // False, with the four work images freed, when one of them cannot be had or a derivative fails.
  bool ExtractEdgePixels(zor::ZorId image, zor::ZorId edgeMask, CPointArray& points, CEdgeSeedList& seeds) override;
  // The X kernel size of the kernel operator with the current settings.
  std::int64_t GetKernelSize() const;

  // The settings of the gradient operator the search settings write (edge-extraction mode, kernel
  // width, border value, edge-extraction level).
  void SetFilterMode(std::int64_t mode) noexcept { filterMode = mode; }
  void SetKernelSize(std::int64_t size) noexcept { kernelSize = size; }
  void SetBorderMode(std::int64_t mode) noexcept { borderMode = mode; }
  void SetBorderValue(double value) noexcept { borderValue = value; }

  // The requested kernel size handed to an operator: 0 (automatic) for 444 (Z_AUTO) and for
  // values below 1, else the size itself (the operator makes it odd and at least 3).
  std::uint64_t OperatorKernelSize() const noexcept;
  // Gives an operator the source's settings: smoothness, option word 1, border mode (8192 as
  // -9999), border value rounded half away from zero, pixel type word (0 for 8 bits, 2 for 16)
  // and kernel size.
  void ConfigureOperator(CImageFilterOperator& op) const;

  // Filter mode of the kernel operator; any other value selects the recursive gradient filter.
  static constexpr std::int64_t kKernelOperatorMode = 0x400000;

  double smoothness = 50.0;
  double smoothnessY = -1.0;          // -1: the same as smoothness
  std::int64_t filterMode = 0x40000;  // the recursive gradient filter; 0x400000 the kernel operator
  std::int64_t kernelSize = 444;      // Z_AUTO
  std::int64_t borderMode = -9999;
  double borderValue = 0.0;

 private:
  // Steps 3 to 5 and 7: both derivatives with the operator of the filter mode.
  bool DeriveBoth(zor::ZorId image);
  // Steps 3 to 8: the derivatives, the thresholds and the edge points into the mask and the seed
  // list; the recursive gradient with the general edge points runs as one pipeline
  // (edges/points/gradient_edge_points.h). False when a derivative fails.
  bool DeriveAndExtract(zor::ZorId image, std::int64_t width, std::int64_t height, zor::ZorId edgeMask,
                        CEdgeSeedList& seeds);
};
