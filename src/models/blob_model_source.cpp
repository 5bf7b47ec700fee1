/*
 * Handles the copying and cleanup of a blob-based model source: a clone takes over settings and
 * threshold but starts without blob objects, which belong to one instance.
 */
#include "models/blob_model_source.h"

#include "foundation/exceptions.h"
#include "zor/objects.h"

CBlobModelSource::CBlobModelSource(zor::ZorId system) : CRasterModelSource(system) {}

CBlobModelSource::~CBlobModelSource() { FreeBlobObjects(); }

std::unique_ptr<CModelSource> CBlobModelSource::Clone() const {
  auto copy = std::make_unique<CBlobModelSource>(systemId);
  CopyCloneSettingsTo(*copy);
  copy->SetThreshold(threshold);
  return copy;
}

bool CBlobModelSource::ExtractEdges() { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }

bool CBlobModelSource::BuildChains(CChainList&, zor::ZorId) { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }

// Each id is zeroed after its release, so the destructor can safely repeat the call.
void CBlobModelSource::FreeBlobObjects() {
  for (zor::ZorId* id : {&blobResult, &blobFeatureList}) {
    if (*id != 0) zor::ReleaseHostObject(*id);
    *id = 0;
  }
}
