#include "models/blob_model_source.h"

#include "foundation/exceptions.h"

CBlobModelSource::CBlobModelSource(zor::ZorId system) : CRasterModelSource(system) {
  for (auto& runs : m_blobRuns) runs.SetSize(0);
}

CModelSource* CBlobModelSource::Clone() const {
  auto* copy = new CBlobModelSource(m_systemId);
  CopyCommonSettingsTo(copy);
  copy->SetThreshold(m_threshold);
  return copy;
}

bool CBlobModelSource::ExtractEdges() { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }

bool CBlobModelSource::BuildChains(CChainList*, zor::ZorId) { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }
