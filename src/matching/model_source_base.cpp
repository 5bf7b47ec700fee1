/*
 * Supplies the default behaviour that the kinds of model source inherit: pixel reads that step
 * rows by a pitch counted in pixels, cleared processor flags, an empty finishing step and the
 * numbering of chains. Appending derives one index from the list's count, while NumberChains
 * rewrites them all, which is needed once chains have been removed or reordered.
 */
#include "matching/model_source_base.h"

CModelSource::CModelSource(zor::ZorId system) : systemId(system) { RefreshProcessorFlags(); }

CModelSource::~CModelSource() = default;

std::uint16_t CModelSource::GetPixel16(std::int64_t x, std::int64_t y) const {
  return pixels16 == nullptr ? 0 : pixels16[y * pitch16 + x];
}

std::uint8_t CModelSource::GetPixel8(std::int64_t x, std::int64_t y) const {
  return pixels8 == nullptr ? 0 : pixels8[y * pitch8 + x];
}

std::int64_t CModelSource::GetSizeX() const { return sizeX; }

std::int64_t CModelSource::GetSizeY() const { return sizeY; }

void CModelSource::RefreshProcessorFlags() {
  for (std::uint8_t& flag : processorFlags) flag = 0;
}

void CModelSource::FinishChains(CChainList&) {}

CEdgeChain& CModelSource::AppendNumberedChain(CChainList& chains) {
  CEdgeChain& chain = chains.Append();
  chain.chainIndex = chains.GetCount() - 1;
  return chain;
}

void CModelSource::NumberChains(CChainList& chains) {
  std::int64_t i = 0;
  for (CEdgeChain& chain : chains) chain.chainIndex = i++;
}

void CModelSource::CopyCloneSettingsTo(CModelSource& copy) const {
  copy.scale = scale;
  copy.thresholdMode = thresholdMode;
  copy.bridgeGaps = bridgeGaps;
  copy.neighbourhoodMode = neighbourhoodMode;
}
