// Model sources: the objects from which the edges of one model (or of a find target) are made.
//
// CModelSource holds what every kind shares: the host object the edges come from, the processor
// flags, the 16-bit magnitude and 8-bit angle images of the edge geometry, the working scale and
// the edge-extraction settings. CRasterModelSource is the base of the image-based kinds, which
// read the processor flags from the host; CSyntheticModelSource the base of the kinds that
// generate their chains from shape parameters; CDefaultModelSource the template source of the
// search settings, which carries their settings to the synthetic sources and makes no edges.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "zor/types.h"

class CChainList;

// Magnitude that synthetic and stored-edge chains carry, less one.
inline constexpr std::int64_t kSyntheticLowThreshold = 32766;
// Seed threshold of a pass of the kinds whose chains need no thresholds.
inline constexpr std::int64_t kUnlimitedThreshold = 0x7fffffff;

class CModelSource {
 public:
  explicit CModelSource(zor::ZorId system);
  virtual ~CModelSource() = default;
  CModelSource(const CModelSource&) = delete;
  CModelSource& operator=(const CModelSource&) = delete;

  // A new source of the same kind with the same settings (no edges, images or buffers), owned by
  // the caller; null for a kind that cannot be copied.
  virtual CModelSource* Clone() const = 0;
  // Prepares the edges; false when they cannot be prepared.
  virtual bool ExtractEdges() = 0;
  // Builds chains into the list at the working scale; true asks the caller to call again.
  virtual bool BuildChains(CChainList* chainList, zor::ZorId maskBuffer) = 0;
  // Values of the 16-bit and 8-bit images (positions trusted).
  virtual std::uint16_t GetPixel16(std::int64_t x, std::int64_t y) const;
  virtual std::uint8_t GetPixel8(std::int64_t x, std::int64_t y) const;
  virtual std::int64_t GetSizeX() const;
  virtual std::int64_t GetSizeY() const;
  // Clears the four processor-flag bytes.
  virtual void RefreshProcessorFlags();
  // Nothing here.
  virtual void FinishChains(CChainList* chainList);

  // The settings that the search settings write.
  void SetSourceId(zor::ZorId id) noexcept { m_sourceId = id; }
  void SetScale(double scale) noexcept { m_scale = scale; }
  void SetThresholdMode(std::int64_t mode) noexcept { m_thresholdMode = mode; }  // the detail level
  void SetAccuracy(std::int64_t value) noexcept { m_stepX = value; }             // first step word
  void SetEffectiveAccuracy(std::int64_t value) noexcept { m_stepY = value; }    // second step word
  void SetNeighbourhoodMode(std::uint8_t mode) noexcept { m_neighbourhoodMode = mode; }
  void SetBridgeGaps(std::uint8_t bridge) noexcept { m_bridgeGaps = bridge; }

  zor::ZorId GetSourceId() const noexcept { return m_sourceId; }
  zor::ZorId GetSystemId() const noexcept { return m_systemId; }
  const std::uint8_t* GetProcessorFlags() const noexcept { return m_processorFlags; }
  double GetScale() const noexcept { return m_scale; }
  std::int64_t GetThresholdMode() const noexcept { return m_thresholdMode; }
  std::int64_t GetAccuracy() const noexcept { return m_stepX; }
  std::int64_t GetEffectiveAccuracy() const noexcept { return m_stepY; }
  std::uint8_t GetNeighbourhoodMode() const noexcept { return m_neighbourhoodMode; }
  std::uint8_t GetBridgeGaps() const noexcept { return m_bridgeGaps; }
  std::uint8_t GetEdgesFresh() const noexcept { return m_edgesFresh; }
  std::uint8_t GetImagesValid() const noexcept { return m_imagesValid; }
  std::int64_t GetLowThreshold() const noexcept { return m_lowThreshold; }
  std::int64_t GetCurrentThreshold() const noexcept { return m_currentThreshold; }

  // The settings that every Clone copies: scale, threshold mode, gap bridging, neighbourhood.
  void CopyCommonSettingsTo(CModelSource* copy) const noexcept;

 protected:

  zor::ZorId m_sourceId = 0;
  std::uint8_t m_processorFlags[4] = {0, 0, 0, 0};  // items 10274, 10276, 10278, 10283
  const std::uint16_t* m_pixels16 = nullptr;
  const std::uint8_t* m_pixels8 = nullptr;
  std::int64_t m_sizeX = 0;
  std::int64_t m_sizeY = 0;
  std::int64_t m_pitch16 = 0;
  std::int64_t m_pitch8 = 0;
  zor::ZorId m_systemId;
  std::uint8_t m_edgesFresh = 1;
  std::uint8_t m_bridgeGaps = 1;
  std::uint8_t m_neighbourhoodMode = 0;
  double m_scale = 1.0;
  std::int64_t m_stepX = 0;
  std::int64_t m_stepY = 0;
  std::int64_t m_thresholdMode = 0;
  std::int64_t m_lowThreshold = 0;
  std::int64_t m_highThreshold = 0;
  std::int64_t m_thresholdStep = 0;
  std::int64_t m_workingLowThreshold = 0;
  std::int64_t m_currentThreshold = 0;
  std::uint8_t m_imagesValid = 1;
};

// A sub-pixel edge point of a raster source.
struct CSourceEdgePoint {
  double x;
  double y;
};

// The base of the image-based kinds.
class CRasterModelSource : public CModelSource {
 public:
  explicit CRasterModelSource(zor::ZorId system);
  ~CRasterModelSource() override = default;

  // Each byte is 1 when the host answers Z_ENABLE for its item on the source's system.
  void RefreshProcessorFlags() override;
  // Gives every chain its angle codes and magnitudes and its index.
  void FinishChains(CChainList* chainList) override;

  // Empties the point arrays (grow multiplier 2) and refreshes the processor flags.
  void Reset();

  const CGrowArray<CSourceEdgePoint>& GetEdgePoints() const noexcept { return m_edgePoints; }
  const CGrowArray<std::uint64_t>& GetSeedList() const noexcept { return m_seedList; }

 protected:
  CGrowArray<CSourceEdgePoint> m_edgePoints;
  CGrowArray<std::uint64_t> m_seedList;
};

// The base of the kinds that generate their chains.
class CSyntheticModelSource : public CModelSource {
 public:
  explicit CSyntheticModelSource(zor::ZorId system);
  ~CSyntheticModelSource() override = default;

  // Only sets the pass threshold to kUnlimitedThreshold: the chains need no extraction.
  bool ExtractEdges() override;
  // Forwards to Generate.
  bool BuildChains(CChainList* chainList, zor::ZorId maskBuffer) override;

  // Copies scale, threshold mode, neighbourhood mode and gap bridging from the other source.
  virtual void CopySettingsFrom(const CModelSource& other);
  // Forwards to BuildChains.
  virtual bool Rebuild(CChainList* chainList, zor::ZorId maskBuffer);
  // Generates the chains of the shape.
  virtual bool Generate(CChainList* chainList, zor::ZorId maskBuffer) = 0;
};

// The template source of the search settings: it carries their settings to the synthetic sources
// and makes no edges itself.
class CDefaultModelSource final : public CSyntheticModelSource {
 public:
  explicit CDefaultModelSource(zor::ZorId system) : CSyntheticModelSource(system) {}

  CModelSource* Clone() const override { return nullptr; }
  bool ExtractEdges() override { return false; }
  bool BuildChains(CChainList*, zor::ZorId) override { return false; }
  bool Generate(CChainList*, zor::ZorId) override { return false; }
};
