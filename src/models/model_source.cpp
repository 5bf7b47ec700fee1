/*
 * Implements the state that edge sources share and the defaults of the raster and synthetic kinds.
 * Raster sources take their processor flags from the host, while synthetic ones skip extraction
 * and pass chain building on to Generate. Settings travel between sources through one common copy
 * routine.
 */
#include "models/model_source.h"

#include "foundation/exceptions.h"
#include "zor/settings.h"

CModelSource::CModelSource(zor::ZorId system) : m_systemId(system) {
  // Runs the base version while the object is a CModelSource: the flags start clear.
  RefreshProcessorFlags();
}

// The pitch counts pixels, not bytes: with a pitch of 640, (5, 2) reads element 1285. The image
// pointer starts null, so it must be set first.
std::uint16_t CModelSource::GetPixel16(std::int64_t x, std::int64_t y) const {
  return m_pixels16[y * m_pitch16 + x];
}

std::uint8_t CModelSource::GetPixel8(std::int64_t x, std::int64_t y) const { return m_pixels8[y * m_pitch8 + x]; }

std::int64_t CModelSource::GetSizeX() const { return m_sizeX; }
std::int64_t CModelSource::GetSizeY() const { return m_sizeY; }

void CModelSource::RefreshProcessorFlags() {
  for (std::uint8_t& flag : m_processorFlags) flag = 0;
}

void CModelSource::FinishChains(CChainList*) {}

// Source identifier, step words and thresholds are not copied; the target keeps its own.
void CModelSource::CopyCommonSettingsTo(CModelSource* copy) const noexcept {
  copy->m_scale = m_scale;
  copy->m_thresholdMode = m_thresholdMode;
  copy->m_bridgeGaps = m_bridgeGaps;
  copy->m_neighbourhoodMode = m_neighbourhoodMode;
}

// The base constructor has already stored the system identifier that Reset needs to query the
// host.
CRasterModelSource::CRasterModelSource(zor::ZorId system) : CModelSource(system) { Reset(); }

void CRasterModelSource::Reset() {
  m_edgePoints.SetSize(0);
  m_edgePoints.SetGrowMultiplier(2);
  m_seedList.SetSize(0);
  m_seedList.SetGrowMultiplier(2);
  RefreshProcessorFlags();
}

void CRasterModelSource::RefreshProcessorFlags() {
  // Position here is the flag's index, so reordering changes what readers of the bytes get.
  static constexpr zor::ZorInt64 kItems[4] = {zor::kSystemHasSse3, zor::kSystemHasSse41, zor::kSystemHasSse2,
                                              zor::kSystemHasAvx2};
  for (int i = 0; i < 4; ++i) {
    m_processorFlags[i] = zor::InquireSystem(m_systemId, kItems[i]) == zor::kEnable ? 1 : 0;  // host ordinal 276
  }
}

void CRasterModelSource::FinishChains(CChainList*) { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }

CSyntheticModelSource::CSyntheticModelSource(zor::ZorId system) : CModelSource(system) {
  m_lowThreshold = kSyntheticLowThreshold;
}

bool CSyntheticModelSource::ExtractEdges() {
  m_currentThreshold = kUnlimitedThreshold;
  return true;
}

bool CSyntheticModelSource::BuildChains(CChainList* chainList, zor::ZorId maskBuffer) {
  return Generate(chainList, maskBuffer);
}

void CSyntheticModelSource::CopySettingsFrom(const CModelSource& other) { other.CopyCommonSettingsTo(this); }

// The call is virtual, so a kind that overrides BuildChains changes Rebuild too.
bool CSyntheticModelSource::Rebuild(CChainList* chainList, zor::ZorId maskBuffer) {
  return BuildChains(chainList, maskBuffer);
}
