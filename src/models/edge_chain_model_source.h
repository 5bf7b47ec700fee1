// CEdgeChainModelSource: the source that rebuilds chains from the edge points a model stores
// itself (a chain label, x, y and an angle code per point), for the models defined from edge
// points (types 0x20000 and 0x24000004) and by automatic definition (0x40000), which also hands
// over a magnitude and an angle-code image.
#pragma once

#include <cstdint>
#include <memory>

#include "matching/model_source.h"

class CEdgeChainModelSource : public CModelSource {
 public:
  // The base, lowThreshold 32766 (the stored points carry magnitude 32767), no stored arrays.
  explicit CEdgeChainModelSource(zor::ZorId system);

  // A new source with the clone settings only: no stored arrays, no images.
  std::unique_ptr<CModelSource> Clone() const override;
  // currentThreshold 0x7fffffff; true.
  bool ExtractEdges() override;
  // ReadChains, then false.
  bool BuildChains(CChainList& chains, zor::ZorId maskBufferId) override;

  // The thresholds, and the images a find may read: both buffers when their sizes agree, neither
  // when they differ, the one given when only one is.
  void SetSourceBuffers(zor::ZorId magnitude, zor::ZorId angle, std::int64_t low, std::int64_t high);
  // One chain per run of consecutive points with the same label, at the working scale; with a mask
  // (an 8-bit image of the model's size) a point on a zero pixel, or outside the mask, ends its run
  // and is skipped. Reads only the length the four stored arrays have in common. Always false.
  virtual bool ReadChains(CChainList& chains, zor::ZorId maskBufferId);

  // The model's arrays (the model owns them; the source must not outlive it).
  const CGrowArray<std::int64_t>* storedLabels = nullptr;
  const CGrowArray<double>* storedX = nullptr;  // model pixels at scale 1
  const CGrowArray<double>* storedY = nullptr;
  const CGrowArray<std::uint8_t>* storedCodes = nullptr;

 private:
  CGrowArray<std::int64_t> m_run;  // point indices of the current run, reused
};
