/*
 * Turns the edge points a model has stored into chains, so no edge extraction from an image takes
 * place. ExtractEdges has nothing to compute and only sets a threshold, while BuildChains passes
 * the work to ReadChains. The stored arrays have to be attached before ReadChains runs, and scale
 * has to be set as well because every point is converted with it. SetSourceBuffers is independent
 * of this path: it records thresholds and image addresses, which the chain reading never uses.
 */
#include "models/edge_chain_model_source.h"

#include <algorithm>
#include <cmath>

#include "zor/buffers.h"

namespace {

// One above the constructor's lowThreshold of 32766, so a stored point exceeds that threshold.
constexpr std::uint16_t kStoredMagnitude = 32767;

template <typename T>
std::int64_t SizeOf(const CGrowArray<T>* array) {
  // A missing array counts as length 0, which makes the common length in ReadChains 0.
  return array == nullptr ? 0 : array->GetSize();
}

// An 8-bit mask as the run test reads it; no pixels when there is no mask.
struct CMaskPixels {
  const std::uint8_t* data = nullptr;
  std::int64_t pitch = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  // The pixel under (x, y), each rounded half away from zero; a position outside counts as 0.
  bool Kept(double x, double y) const {
    // With a width of 640, x = 639.4 rounds to column 639 and is looked up, while 639.5 rounds to
    // 640 and counts as outside.
    const std::int64_t column = std::llround(x);
    const std::int64_t row = std::llround(y);
    return data != nullptr && column >= 0 && row >= 0 && column < width && row < height && data[row * pitch + column] != 0;
  }
};

}  // namespace

CEdgeChainModelSource::CEdgeChainModelSource(zor::ZorId system) : CModelSource(system) { lowThreshold = 32766; }

std::unique_ptr<CModelSource> CEdgeChainModelSource::Clone() const {
  // The copy has null array pointers, so its ReadChains yields an empty list until a model's
  // arrays are attached.
  auto copy = std::make_unique<CEdgeChainModelSource>(systemId);
  CopyCloneSettingsTo(*copy);
  return copy;
}

bool CEdgeChainModelSource::ExtractEdges() {
  currentThreshold = 0x7fffffff;
  return true;
}

bool CEdgeChainModelSource::BuildChains(CChainList& chains, zor::ZorId maskBufferId) {
  ReadChains(chains, maskBufferId);
  return false;
}

void CEdgeChainModelSource::SetSourceBuffers(zor::ZorId magnitude, zor::ZorId angle, std::int64_t low,
                                             std::int64_t high) {
  lowThreshold = low;
  highThreshold = high;
  // An id of 0 means the image is not given; the fields of an image that is not taken keep their
  // earlier values.
  bool takeMagnitude = magnitude != 0;
  bool takeAngle = angle != 0;
  if (takeMagnitude && takeAngle &&
      (zor::InquireBuffer(magnitude, zor::kBufferSizeX) != zor::InquireBuffer(angle, zor::kBufferSizeX) ||
       zor::InquireBuffer(magnitude, zor::kBufferSizeY) != zor::InquireBuffer(angle, zor::kBufferSizeY))) {
    takeMagnitude = takeAngle = false;
  }
  if (takeMagnitude) {
    // Only the address is kept, not the pixels, so the buffer has to stay allocated for as long as
    // the source reads it.
    pixels16 = reinterpret_cast<std::uint16_t*>(zor::InquireBuffer(magnitude, zor::kBufferHostAddress));
    pitch16 = zor::InquireBuffer(magnitude, zor::kBufferPitch);
    sizeX = zor::InquireBuffer(magnitude, zor::kBufferSizeX);
    sizeY = zor::InquireBuffer(magnitude, zor::kBufferSizeY);
  }
  if (takeAngle) {
    pixels8 = reinterpret_cast<std::uint8_t*>(zor::InquireBuffer(angle, zor::kBufferHostAddress));
    pitch8 = zor::InquireBuffer(angle, zor::kBufferPitch);
    sizeX = zor::InquireBuffer(angle, zor::kBufferSizeX);
    sizeY = zor::InquireBuffer(angle, zor::kBufferSizeY);
  }
}

bool CEdgeChainModelSource::ReadChains(CChainList& chains, zor::ZorId maskBufferId) {
  // Cleared before the first return, so a caller never keeps chains from an earlier read.
  chains.Clear();
  if (storedLabels == nullptr || storedLabels->GetSize() == 0) return false;
  // Restored models may hold arrays of different lengths: only the common part is read.
  const std::int64_t n =
      std::min({SizeOf(storedLabels), SizeOf(storedX), SizeOf(storedY), SizeOf(storedCodes)});
  CMaskPixels mask;
  if (maskBufferId != 0) {
    mask.data = reinterpret_cast<const std::uint8_t*>(zor::InquireBuffer(maskBufferId, zor::kBufferHostAddress));
    mask.pitch = zor::InquireBuffer(maskBufferId, zor::kBufferPitch);
    mask.width = zor::InquireBuffer(maskBufferId, zor::kBufferSizeX);
    mask.height = zor::InquireBuffer(maskBufferId, zor::kBufferSizeY);
  }
  const CGrowArray<std::int64_t>& labels = *storedLabels;
  const CGrowArray<double>& xs = *storedX;
  const CGrowArray<double>& ys = *storedY;
  std::int64_t i = 0;
  while (i < n) {
    // Runs are split by change of label, not gathered by label: labels 5, 5, 7, 5 give three
    // chains. A masked point splits a run too, so three points labelled 5 with the middle one
    // masked give two chains of one point each.
    const std::int64_t label = labels[i];
    m_run.SetSize(0, true, false);
    while (i < n && labels[i] == label) {
      // The mask is tested with the stored coordinates, before scaling, because it has the size of
      // the model at scale 1.
      const bool skipped = maskBufferId != 0 && !mask.Kept(xs[i], ys[i]);
      // Advanced before the break so that a masked point is consumed; otherwise the outer loop
      // would meet it again forever.
      ++i;
      if (skipped) break;
      m_run.Append(i - 1);
    }
    const std::int64_t m = m_run.GetSize();
    // A run that starts on a masked point is empty; leaving here keeps an empty chain from being
    // appended and numbered.
    if (m == 0) continue;
    CEdgeChain& chain = AppendNumberedChain(chains);
    chain.points.SetSize(m);
    chain.intPoints.SetSize(m);
    chain.magnitudes.SetSize(m);
    chain.directionCodes.SetSize(m);
    for (std::int64_t k = 0; k < m; ++k) {
      const std::int64_t j = m_run[k];
      CPoint2D& p = chain.points[k];
      // Scaling is done about pixel corners, with pixel centres at whole coordinates: at scale
      // 0.5, x = 3 becomes 3.5 * 0.5 - 0.5 = 1.25, and its whole-pixel point is 1.
      p.x = (xs[j] + 0.5) * scale - 0.5;
      p.y = (ys[j] + 0.5) * scale - 0.5;
      chain.intPoints[k] = {std::llround(p.x), std::llround(p.y)};
      chain.magnitudes[k] = kStoredMagnitude;
      chain.directionCodes[k] = (*storedCodes)[j];
    }
  }
  return false;
}
