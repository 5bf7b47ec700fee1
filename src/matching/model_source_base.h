// CModelSource: the common part of the model sources, the objects from which the edge chains of a
// model (or of an image or edge-result target) are built at the working scale: the source object,
// the processor flags, the 16-bit (edge magnitude) and 8-bit (angle code) images that the find may
// read per pixel, the working size, the threshold settings and the buffer pool. The edge sets hold
// their chain source through it; the kinds are in models/ (and the edge-result kind here).
//
// A source is used by one thread at a time and holds no lock. Its operations report failures as
// false or 0; heap exhaustion ends the process.
#pragma once

#include <cstdint>
#include <memory>

#include "edges/chains/chain_list.h"
#include "foundation/host_buffer_pool.h"
#include "foundation/image_view.h"
#include "zor/types.h"

// Host buffers of the work images: default system, attribute 20 (image, processing).
inline constexpr zor::ZorInt64 kWorkBufferAttribute = 20;

class CModelSource {
 public:
  // Pool constructed, the system stored, images, sizes and pitches 0, edgesFresh and bridgeGaps
  // 1, neighbourhoodMode 0, scale 1, imagesValid 1, processor flags 0 (this constructor runs the
  // base RefreshProcessorFlags; kinds that read the flags from the host refresh them again).
  explicit CModelSource(zor::ZorId system);
  virtual ~CModelSource();
  CModelSource(const CModelSource&) = delete;
  CModelSource& operator=(const CModelSource&) = delete;

  // A new source of the same kind on the same system with scale, thresholdMode, bridgeGaps and
  // neighbourhoodMode copied (no edges, images or buffers), or null.
  virtual std::unique_ptr<CModelSource> Clone() const = 0;
  // Prepares the source's edges; false when they cannot be prepared.
  virtual bool ExtractEdges() = 0;
  // Appends the source's chains at the working scale to the list (maskBufferId, or 0, restricts
  // the edge points that may be used). True asks the caller to call again.
  virtual bool BuildChains(CChainList& chains, zor::ZorId maskBufferId) = 0;
  // The value at column x, row y of the 16-bit or 8-bit image (0 <= x < sizeX, 0 <= y < sizeY,
  // not checked); 0 when the source has no such image.
  virtual std::uint16_t GetPixel16(std::int64_t x, std::int64_t y) const;
  virtual std::uint8_t GetPixel8(std::int64_t x, std::int64_t y) const;
  virtual std::int64_t GetSizeX() const;
  virtual std::int64_t GetSizeY() const;
  // Clears the four processor flags.
  virtual void RefreshProcessorFlags();
  // Annotates the chains a BuildChains made; nothing here.
  virtual void FinishChains(CChainList& chains);

  // A new chain at the end of the list carrying its index (the count after the append minus 1).
  static CEdgeChain& AppendNumberedChain(CChainList& chains);
  // Every chain's index becomes its position in the list.
  static void NumberChains(CChainList& chains);

  zor::ZorId sourceId = 0;             // the image buffer or edge result the edges come from, or 0
  CAnyImageView sourceView;            // its samples as the find handed them in (empty: the host is asked)
  std::uint8_t processorFlags[4] = {};  // host items 10274, 10276, 10278 (SSE2), 10283 (AVX2)
  std::uint16_t* pixels16 = nullptr;   // first pixel of the 16-bit (magnitude) image
  std::uint8_t* pixels8 = nullptr;     // first pixel of the 8-bit (angle code) image
  std::int64_t sizeX = 0;              // working size, in pixels
  std::int64_t sizeY = 0;
  std::int64_t pitch16 = 0;            // in pixels
  std::int64_t pitch8 = 0;
  zor::ZorId systemId;
  std::uint8_t edgesFresh = 1;         // ExtractEdges has just made new edges
  std::uint8_t bridgeGaps = 1;
  std::uint8_t neighbourhoodMode = 0;
  double scale = 1.0;                  // 1 / 2^level
  std::int64_t stepX = 0;              // the step words of the image kinds
  std::int64_t stepY = 0;
  std::int64_t thresholdMode = 0;
  std::int64_t lowThreshold = 0;
  std::int64_t highThreshold = 0;
  std::int64_t thresholdStep = 0;
  std::int64_t workingLowThreshold = 0;  // working copy of lowThreshold
  std::int64_t currentThreshold = 0;     // seed threshold of the current pass
  std::uint8_t imagesValid = 1;          // the 16-bit and 8-bit images may be read by the find
  CHostBufferPool bufferPool;

 protected:
  // Copies the settings every Clone copies.
  void CopyCloneSettingsTo(CModelSource& copy) const;
};
