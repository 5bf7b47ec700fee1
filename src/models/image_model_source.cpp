#include "models/image_model_source.h"

#include "foundation/exceptions.h"

CImageModelSourceBase::CImageModelSourceBase(zor::ZorId system, bool keepWorkBuffers)
    : CRasterModelSource(system), m_keepWorkBuffers(keepWorkBuffers ? 1 : 0) {
  m_thresholdMode = 2;
}

bool CImageModelSourceBase::ExtractEdges() { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }

bool CImageModelSourceBase::BuildChains(CChainList*, zor::ZorId) {
  xGeneric::CNotAvailableYet::Prototype().ThrowSelf();
}

CImageModelSource::CImageModelSource(zor::ZorId system, bool keepWorkBuffers)
    : CImageModelSourceBase(system, keepWorkBuffers) {}

CModelSource* CImageModelSource::Clone() const {
  auto* copy = new CImageModelSource(m_systemId, true);
  copy->m_smoothness = m_smoothness;
  copy->m_smoothnessY = m_smoothnessY;
  CopyCommonSettingsTo(copy);
  copy->m_stepX = m_stepX;
  copy->m_stepY = m_stepY;
  copy->m_filterMode = m_filterMode;
  copy->m_kernelSize = m_kernelSize;
  copy->m_pixelBits = m_pixelBits;
  copy->m_borderMode = m_borderMode;
  copy->m_borderValue = m_borderValue;
  return copy;
}

void CImageModelSource::SetSmoothness(double value) {
  m_smoothness = value;
  m_smoothnessY = -1.0;
}

std::int64_t CImageModelSource::GetKernelSize() const { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }
