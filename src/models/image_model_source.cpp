/*
 * Manages the lifetime of the derivative buffers, copies gradient settings between sources and
 * passes gap bridging on to a free function. Edge extraction, chain building and the kernel size
 * query end in an exception, so callers get no result from them. Both derivative images are
 * released through one shared helper, which the destructor also uses.
 */
#include "models/image_model_source.h"

#include "foundation/exceptions.h"
#include "models/chain_end_bridging.h"
#include "zor/buffers.h"

namespace {

// The attribute lets functions with a return type end in this call without a return statement;
// ThrowSelf must therefore never come back.
[[noreturn]] void RaiseNotAvailable() { xGeneric::CNotAvailableYet::Prototype().ThrowSelf(); }

}  // namespace

// ---- CImageModelSourceBase -------------------------------------------------------------------------

CImageModelSourceBase::CImageModelSourceBase(zor::ZorId system, std::uint8_t keep)
    : CRasterModelSource(system), keepWorkBuffers(keep) {
  // Set in the body because an inherited member cannot appear in this initializer list.
  thresholdMode = 2;
}

CImageModelSourceBase::~CImageModelSourceBase() {
  FreeDerivativeX();
  FreeDerivativeY();
  FreeMagnitudeBuffer();
  FreeAngleBuffer();
}

bool CImageModelSourceBase::ExtractEdges() { RaiseNotAvailable(); }

bool CImageModelSourceBase::BuildChains(CChainList&, zor::ZorId) { RaiseNotAvailable(); }

std::int64_t CImageModelSourceBase::BridgeChainGaps(CChainList& chains, double maximumGap, std::int64_t trimWindow) {
  // The leading :: selects the free function; without it, lookup would stop at this member, whose
  // parameters differ.
  return ::BridgeChainGaps(*this, chains, maximumGap, trimWindow, bridgeLines);
}

zor::ZorId CImageModelSourceBase::GetDerivativeX() const { return derivativeX.child; }

zor::ZorId CImageModelSourceBase::GetDerivativeY() const { return derivativeY.child; }

bool CImageModelSourceBase::ExtractEdgePixels(zor::ZorId, zor::ZorId, CPointArray&, CEdgeSeedList&) { return false; }

// Releases the child before the buffer it lies over, and clears the pixel address so that it
// cannot dangle. A zero child is skipped, so a repeated call does not free it twice.
void CImageModelSourceBase::FreeDerivative(CDerivativeImage& image) {
  if (image.child != 0) zor::FreeBuffer(image.child);
  image.child = 0;
  image.owner = 0;
  image.pixels = nullptr;
  image.pitch = 0;
  FreeWorkBuffer(image.buffer);
}

// ---- CImageModelSource -----------------------------------------------------------------------------

CImageModelSource::CImageModelSource(zor::ZorId system, std::uint8_t keep) : CImageModelSourceBase(system, keep) {}

std::unique_ptr<CModelSource> CImageModelSource::Clone() const {
  auto copy = std::make_unique<CImageModelSource>(systemId, 1);
  CopyCloneSettingsTo(*copy);
  // Assigned directly because SetSmoothness would reset smoothnessY: a source with 50 and 30 would
  // otherwise clone as 50 and -1.
  copy->smoothness = smoothness;
  copy->smoothnessY = smoothnessY;
  copy->stepX = stepX;
  copy->stepY = stepY;
  copy->filterMode = filterMode;
  copy->kernelSize = kernelSize;
  copy->pixelBits = pixelBits;
  copy->borderMode = borderMode;
  copy->borderValue = borderValue;
  return copy;
}

void CImageModelSource::SetSmoothness(double value) {
  smoothness = value;
  smoothnessY = -1.0;
}

bool CImageModelSource::ExtractEdgePixels(zor::ZorId, zor::ZorId, CPointArray&, CEdgeSeedList&) {
  RaiseNotAvailable();
}

std::int64_t CImageModelSource::GetKernelSize() const { RaiseNotAvailable(); }
