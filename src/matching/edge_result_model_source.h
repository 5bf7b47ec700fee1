// CEdgeResultModelSource: the source whose chains are those of an edge result of the host's edge
// library (zor/edges.h), for a model defined from an edge result and for a find whose target is
// one. The result's magnitude and angle-code images, brought to full size, answer GetPixel16 and
// GetPixel8.
#pragma once

#include <cstdint>
#include <memory>

#include "matching/model_source_base.h"

class CEdgeResultModelSource : public CModelSource {
 public:
  // The base, polarity any (0x11000000), no result, no images, box and target region 0.
  explicit CEdgeResultModelSource(zor::ZorId system);
  // Frees the images the source owns.
  ~CEdgeResultModelSource() override;

  // A new source with the clone settings only: no result, box or images.
  std::unique_ptr<CModelSource> Clone() const override;
  // currentThreshold 0x7fffffff; true.
  bool ExtractEdges() override;
  // Reads the chains of the result (of its masked copy when a mask is given) at the working scale,
  // its thresholds, polarity, sizes and images. A sourceId that is not an edge result, or a masked
  // copy that cannot be made, gives an empty list. Always false.
  bool BuildChains(CChainList& chains, zor::ZorId maskBufferId) override;
  // The pixel of the full-size image under the working-scale position, clamped into the image;
  // 0 without the image.
  std::uint16_t GetPixel16(std::int64_t x, std::int64_t y) const override {
    return pixels16 == nullptr ? 0 : pixels16[FullRow(y) * pitch16 + FullColumn(x)];
  }
  std::uint8_t GetPixel8(std::int64_t x, std::int64_t y) const override {
    return pixels8 == nullptr ? 0 : pixels8[FullRow(y) * pitch8 + FullColumn(x)];
  }
  // sizeX (sizeY) times the scale, truncated.
  std::int64_t GetSizeX() const override;
  std::int64_t GetSizeY() const override;

  // Stores the definition's box.
  void SetSelection(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height);
  // Applies the box after BuildChains: the images and sizes move to the box, the chains are clipped
  // to it and shifted into its frame; with a mask (of the full-size image) only the points on its
  // non-zero pixels stay, each run of at least 2 of them replacing its chain in its place. False
  // when no chain remains.
  bool UpdateBox(double levelScale, CChainList& chains, zor::ZorId maskBufferId);

  zor::ZorId resultMagnitudeImage = 0;  // 16-bit: the result's own image or a copy
  zor::ZorId resultAngleImage = 0;      // 8-bit: the result's own image or a copy
  std::uint8_t ownsMagnitudeImage = 0;
  std::uint8_t ownsAngleImage = 0;
  std::int64_t polarity = 0x11000000;
  std::int64_t boxX = 0;
  std::int64_t boxY = 0;
  std::int64_t boxWidth = 0;
  std::int64_t boxHeight = 0;
  std::int64_t targetRegion[4] = {};  // offset X, offset Y, width, height

 private:
  // The full-size column (row) of a working-scale position, taken into [0, size - 1].
  std::int64_t FullColumn(std::int64_t x) const noexcept { return FullIndex(x, sizeX); }
  std::int64_t FullRow(std::int64_t y) const noexcept { return FullIndex(y, sizeY); }
  std::int64_t FullIndex(std::int64_t v, std::int64_t size) const noexcept {
    const double full = (static_cast<double>(v) + 0.5) / scale - 0.5;
    const double rounded = full < 0.0 ? -static_cast<double>(static_cast<std::int64_t>(0.5 - full))
                                      : static_cast<double>(static_cast<std::int64_t>(full + 0.5));
    if (rounded < 1.0 || size - 1 < 1) return 0;
    return rounded < static_cast<double>(size - 1) ? static_cast<std::int64_t>(rounded) : size - 1;
  }

  // The result's working copy with the mask applied, or 0.
  zor::ZorId MakeMaskedCopy(zor::ZorId maskBufferId);
  // Reads every chain of the result (step 4 of the read).
  void ReadChains(zor::ZorId result, CChainList& chains, double kind);
  // The result's images brought to full size (kinds 2048 and 2049).
  void TakeImages(zor::ZorId magnitude, zor::ZorId angle, double kind);
  zor::ZorId FullSizeCopy(zor::ZorId image, std::int64_t type, double factor) const;
  // Keeps the points of the box-frame chains on non-zero mask pixels.
  void RestrictToMask(CChainList& chains, zor::ZorId maskBufferId, double levelScale) const;

  // Scratch of the chain reads, reused across chains and builds.
  CGrowArray<std::int64_t> m_scratchMagnitudes;
  CGrowArray<std::int64_t> m_scratchCodes;
};
