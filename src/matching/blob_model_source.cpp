/*
 * Turns the contours of blobs in the binarized model image into edge chains. ExtractEdges
 * binarizes and cleans the work image, runs the blob analysis, keeps each blob's contour pixels in
 * three parallel arrays and draws them into the magnitude image. It then sets edgesFresh, which
 * BuildChains requires and clears, so the contours of one extraction are used for one build.
 * BuildChains splits each contour into runs of equal chain index, cuts them where the optional
 * mask rejects a point, and hands the list to FinishChains. Failed extractions leave through
 * AbandonExtraction, which frees the host objects and empties the arrays.
 */
#include "matching/blob_model_source.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/typed_value.h"
#include "zor/blobs.h"
#include "zor/buffers.h"
#include "zor/imaging.h"
#include "zor/objects.h"

namespace {

// The morphology passes each way for a threshold setting.
std::int64_t CleaningPasses(double threshold) {
  // Tested from the highest limit down, so a threshold of 85 fails the first test and gives 3
  // passes.
  if (threshold >= 90.0) return 4;
  if (threshold >= 80.0) return 3;
  if (threshold >= 70.0) return 2;
  if (threshold >= 60.0) return 1;
  return 0;
}

// The value of the drawn contours in the magnitude image.
constexpr double kContourMagnitude = 255.0;
// The shortest run of equal chain indices that gives a chain, and the shortest masked piece kept.
constexpr std::int64_t kShortestRun = 4;
constexpr std::int64_t kShortestPiece = 2;

}  // namespace

CBlobModelSource::CBlobModelSource(zor::ZorId system) : CRasterModelSource(system) {}

CBlobModelSource::~CBlobModelSource() {
  FreeBlobObjects();
  FreeMagnitudeBuffer();
  FreeAngleBuffer();
}

std::unique_ptr<CModelSource> CBlobModelSource::Clone() const {
  auto copy = std::make_unique<CBlobModelSource>(systemId);
  CopyCloneSettingsTo(*copy);
  // The threshold belongs to this class, so it is copied separately from the shared clone
  // settings.
  copy->SetThreshold(threshold);
  return copy;
}

// Common exit for the failed steps of ExtractEdges, whatever has been made by then. The image
// comes by reference and is set to 0 so that the caller keeps no freed id; 0 is accepted for
// failures before it was allocated.
void CBlobModelSource::AbandonExtraction(zor::ZorId& binaryImage) {
  FreeBlobObjects();
  if (binaryImage != 0) zor::FreeBuffer(binaryImage);
  binaryImage = 0;
  FreeWorkImage();
  FreeMagnitudeBuffer();
  FreeAngleBuffer();
  blobChainIndices.SetSize(0);
  blobPointsX.SetSize(0);
  blobPointsY.SetSize(0);
}

bool CBlobModelSource::ExtractEdges() {
  FreeWorkImage();
  zor::ZorId binary = 0;
  if (!AllocWorkImage()) {
    AbandonExtraction(binary);
    return false;
  }
  binary = zor::AllocateBuffer(zor::kDefaultSystem, sizeX, sizeY, zor::kTypeBinary, kWorkBufferAttribute);
  // A failed allocation is turned into level -1, so the single test below covers both it and a
  // refused binarization.
  const zor::ZorInt64 level =
      binary != 0 ? zor::im::Binarize(workImage, binary, zor::im::kBinarizeOtsu, static_cast<double>(zor::kDefault),
                                      static_cast<double>(zor::kDefault))
                  : -1;
  if (level < 0) {
    AbandonExtraction(binary);
    return false;
  }
  highThreshold = level;
  currentThreshold = level;
  lowThreshold = 0;
  thresholdStep = 0;
  const std::int64_t passes = CleaningPasses(threshold);
  if (passes > 0) {
    // Erosion removes small specks and thin links, and the same number of dilations brings the
    // surviving blobs back to about their former size. The order matters: dilating first would
    // fill small gaps instead.
    zor::im::Erode(binary, binary, passes, zor::im::kMorphologyBinary);
    zor::im::Dilate(binary, binary, passes, zor::im::kMorphologyBinary);
  }
  // Releases the objects of an earlier run and sets both ids to 0. The test of blobResult below
  // relies on this: it also catches a failed feature list, since no result is then allocated.
  FreeBlobObjects();
  blobFeatureList = zor::blob::AllocateFeatureList(systemId);
  if (blobFeatureList != 0) blobResult = zor::blob::AllocateResult(systemId, zor::kDefault, zor::kDefault);
  if (blobResult == 0) {
    AbandonExtraction(binary);
    return false;
  }
  // The contour feature and the controls have to be set before Calculate, which works from them.
  zor::blob::SelectFeature(blobFeatureList, zor::blob::kFeatureContours);
  zor::blob::ControlResult(blobResult, zor::blob::kControlConnectivity,
                           neighbourhoodMode != 0 ? zor::blob::kConnectivity4 : zor::blob::kConnectivity8);
  zor::blob::ControlResult(blobResult, zor::blob::kControlForeground, zor::blob::kForegroundNonZero);
  zor::blob::Calculate(binary, 0, blobFeatureList, blobResult);
  // The contours must be read, and drawn further down, before FreeBlobObjects releases the result
  // they come from.
  ReadBlobContours();
  FreeMagnitudeBuffer();
  FreeAngleBuffer();
  if (!AllocMagnitudeBuffer() || !AllocAngleBuffer()) {
    AbandonExtraction(binary);
    return false;
  }
  zor::FillBuffer(magnitudeChild, 0.0);
  zor::blob::Draw(blobResult, magnitudeChild, zor::blob::kDrawContours, kContourMagnitude);
  zor::FillBuffer(angleChild, 0.0);
  FreeBlobObjects();
  // Set only once every step that can fail has succeeded.
  edgesFresh = 1;
  zor::FreeBuffer(binary);
  FreeWorkImage();
  return true;
}

void CBlobModelSource::ReadBlobContours() {
  // A negative count from the host is taken as no blobs.
  const std::int64_t n = std::max<zor::ZorInt64>(zor::blob::GetBlobCount(blobResult), 0);
  CGrowArray<std::int64_t> counts;
  CGrowArray<std::int64_t> labels;
  counts.SetSize(n);
  labels.SetSize(n);
  // Zeroed beforehand, so an entry the host does not fill counts as a contour without pixels.
  counts.Fill(0);
  labels.Fill(0);
  zor::blob::GetAllLabels(blobResult, zor::blob::kFeatureContourCount, counts.GetData(), n);
  zor::blob::GetAllLabels(blobResult, zor::blob::kFeatureLabel, labels.GetData(), n);
  blobChainIndices.SetSize(n);
  blobPointsX.SetSize(n);
  blobPointsY.SetSize(n);
  // Pairs each array with its feature so that all three are read with the same count. Index k then
  // describes the same contour pixel in all of them.
  const struct {
    CObjArray<CGrowArray<std::int64_t>>* arrays;
    zor::ZorInt64 feature;
  } reads[] = {{&blobChainIndices, zor::blob::kFeatureChainIndex},
               {&blobPointsX, zor::blob::kFeatureContourX},
               {&blobPointsY, zor::blob::kFeatureContourY}};
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t count = std::max<std::int64_t>(counts[i], 0);
    for (const auto& read : reads) {
      CGrowArray<std::int64_t>& values = (*read.arrays)[i];
      values.SetSize(count);
      values.Fill(0);
      zor::blob::GetLabel(blobResult, labels[i], read.feature, values.GetData(), count);
    }
  }
}

// Clears the previous mask's record first, so no old pixel pointer is used. True means a mask
// applies even if its pixels cannot be read: maskPixels then stays null and PassesMask rejects
// every point.
bool CBlobModelSource::RecordMask(zor::ZorId maskImage) {
  maskParent = 0;
  maskPixels = nullptr;
  maskPitch = maskSizeX = maskSizeY = 0;
  if (maskImage == 0 || zor::InquireObjectType(maskImage) != zor::kTypeImageBuffer) return false;
  maskParent = zor::InquireBuffer(maskImage, zor::kBufferParent);
  maskSizeX = zor::InquireBuffer(maskImage, zor::kBufferSizeX);
  maskSizeY = zor::InquireBuffer(maskImage, zor::kBufferSizeY);
  // Only masks of one byte per pixel and one band are read; any other masks every point.
  const std::int64_t depth = zor::InquireBuffer(maskImage, zor::kBufferBitDepth);
  if ((depth != 8 && depth != 1) || zor::InquireBuffer(maskImage, zor::kBufferBands) != 1) return true;
  if (maskParent != maskImage) {
    // A child buffer is read in place, so the pointer is borrowed and the mask must stay allocated
    // while the chains are built.
    maskPixels = reinterpret_cast<const std::uint8_t*>(
        static_cast<std::uintptr_t>(zor::InquireBuffer(maskImage, zor::kBufferHostAddress)));
    maskPitch = zor::InquireBuffer(maskImage, zor::kBufferPitch);
    return true;
  }
  maskCopy.SetSize(maskSizeX * maskSizeY);
  // Set before the read, so that ReleaseMaskCopy also empties the copy when reading fails.
  maskCopyOwned = 1;
  if (zor::ReadBufferPixels(maskImage, maskCopy.GetData(), static_cast<std::size_t>(maskSizeX * maskSizeY))) {
    maskPixels = maskCopy.GetData();
    // The copy has no row padding, so its pitch is its width.
    maskPitch = maskSizeX;
  }
  return true;
}

void CBlobModelSource::ReleaseMaskCopy() {
  if (maskCopyOwned == 0) return;
  maskCopy.SetSize(0);
  maskCopyOwned = 0;
  // The pointer refers to the copy just emptied. A mask read in place never gets here, because
  // maskCopyOwned is 0 for it.
  maskPixels = nullptr;
}

bool CBlobModelSource::PassesMask(double x, double y) const {
  if (maskPixels == nullptr) return false;
  // Maps between pixel centres, hence the half-pixel shifts. At scale 0.5, x = 10 gives 10.5 / 0.5
  // - 0.5 = 20.5, which rounds to mask column 21.
  const std::int64_t mx = DoubleToInt64(std::round((x + 0.5) / scale - 0.5));
  const std::int64_t my = DoubleToInt64(std::round((y + 0.5) / scale - 0.5));
  if (mx < 0 || my < 0 || mx >= maskSizeX || my >= maskSizeY) return false;
  return maskPixels[my * maskPitch + mx] != 0;
}

// Cuts the run at each masked point. With points 10 to 16 and point 11 masked, point 10 alone is
// too short and is dropped, while 12 to 16 become one chain. Without a mask the whole run is one
// chain.
std::int64_t CBlobModelSource::AppendRunChains(CChainList& chains, std::int64_t b, std::int64_t first,
                                               std::int64_t count, bool masked) const {
  const CGrowArray<std::int64_t>& xs = blobPointsX[b];
  const CGrowArray<std::int64_t>& ys = blobPointsY[b];
  std::int64_t added = 0;
  std::int64_t k = first;
  const std::int64_t end = first + count;
  while (k < end) {
    std::int64_t pieceEnd = k;
    while (pieceEnd < end &&
           (!masked || PassesMask(static_cast<double>(xs[pieceEnd]), static_cast<double>(ys[pieceEnd])))) {
      ++pieceEnd;
    }
    // A masked point at k gives a piece of length 0, which fails either minimum.
    if (pieceEnd - k >= (masked ? kShortestPiece : 1)) {
      CEdgeChain& chain = chains.Append();
      chain.intPoints.SetSize(pieceEnd - k);
      for (std::int64_t i = k; i < pieceEnd; ++i) chain.intPoints[i - k] = CChainIntPoint{xs[i], ys[i]};
      ++added;
    }
    k = pieceEnd + 1;  // past the masked point
  }
  return added;
}

bool CBlobModelSource::BuildChains(CChainList& chains, zor::ZorId maskImage) {
  // The mask is recorded before the freshness test, so its fields change even when the call fails;
  // both exits therefore release the copy.
  const bool masked = RecordMask(maskImage);
  if (edgesFresh == 0) {
    ReleaseMaskCopy();
    return false;
  }
  chains.Clear();
  edgesFresh = 0;
  std::int64_t added = 0;
  // Taking the smallest size keeps one index valid in all three arrays.
  const std::int64_t blobs = std::min({blobChainIndices.GetSize(), blobPointsX.GetSize(), blobPointsY.GetSize()});
  for (std::int64_t b = 0; b < blobs; ++b) {
    const CGrowArray<std::int64_t>& indices = blobChainIndices[b];
    const std::int64_t n = std::min({indices.GetSize(), blobPointsX[b].GetSize(), blobPointsY[b].GetSize()});
    std::int64_t j = 0;
    while (j < n) {
      std::int64_t r = 1;
      while (j + r < n && indices[j + r] == indices[j]) ++r;
      // Indices 1 1 1 1 1 2 2 2 give a run of 5, which becomes a chain of 4 points before masking,
      // and a run of 3, which is skipped.
      if (r >= kShortestRun) added += AppendRunChains(chains, b, j, r - 1, masked);
      j += r;
    }
  }
  for (CEdgeChain& chain : chains) {
    const std::int64_t n = chain.intPoints.GetSize();
    // The real-valued points are filled before FinishChains runs on the list.
    chain.points.SetSize(n);
    for (std::int64_t i = 0; i < n; ++i) {
      chain.points[i] = CPoint2D{static_cast<double>(chain.intPoints[i].x), static_cast<double>(chain.intPoints[i].y)};
    }
  }
  chains.BuildIndex();
  FinishChains(chains);
  ReleaseMaskCopy();
  // False can also mean that the list was cleared and no run or piece was long enough.
  return added > 0;
}

void CBlobModelSource::FreeBlobObjects() {
  // Loops over the members' addresses so that the ids themselves are reset, not copies of them.
  for (zor::ZorId* id : {&blobResult, &blobFeatureList}) {
    if (*id != 0) zor::blob::Free(*id);
    *id = 0;
  }
}
