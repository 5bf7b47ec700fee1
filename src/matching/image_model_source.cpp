/*
 * Turns an 8-bit grey image into edge chains in two stages that share members instead of passing
 * results. ExtractEdges derives the X and Y gradients, settles the thresholds from them, marks
 * edge pixels in a mask and collects seeds. BuildChains then follows those seeds, and each further
 * call lowers currentThreshold and follows weaker ones. Seeds are addresses of mask pixels, so the
 * mask buffer must outlive the seed list. The derived source supplies the gradient stage through
 * ExtractEdgePixels, either as separate steps or as one pipeline that calls back for the
 * thresholds.
 */
#include "matching/image_model_source.h"

#include <algorithm>
#include <cmath>

#include "edges/chains/chain_follower.h"
#include "edges/points/edge_band_driver.h"
#include "edges/points/gradient_edge_points.h"
#include "edges/recursive/recursive_gradient_filter.h"
#include "foundation/image_view.h"
#include "foundation/typed_value.h"
#include "matching/chain_end_bridging.h"
#include "matching/image_auto_settings.h"
#include "matching/recursive_kernel_gradient_filter.h"
#include "zor/buffers.h"

namespace {

// What BuildChains hands the bridging: the largest gap and the trim window.
constexpr double kBridgeGap = 6.0;
constexpr std::int64_t kBridgeTrimWindow = 10;
// The kernel-size request meaning automatic (Z_AUTO).
constexpr std::int64_t kAutoKernelSize = 444;
// The border mode handed on as the frame mode.
constexpr std::int64_t kBorderModeHandedOn = 8192;
// The smoothness the operators are created with (configured afterwards).
constexpr double kCreationSmoothness = 50.0;

// The nearest integer, halves away from zero, saturated.
std::int64_t Round(double v) noexcept { return DoubleToInt64(std::round(v)); }

// Whether the extraction's work buffers must come cleared for a working size. From 3 x 3 on, the
// gradient writes both derivatives over the whole working size, and every edge-point form (scalar,
// unit steps, and the bands of the vector kernels with the rows below them) computes every
// magnitude of it and clears the mask and the angle codes whole before it marks them; what reads
// them later (the thresholds, chain following, weaker seeds, the mask restriction, the chains'
// codes and magnitudes, the other modes) reads only the working size. Below 3 x 3 the
// edge points write nothing, and the weaker seeds would read the mask as it was.
bool ExtractionNeedsClearedBuffers(std::int64_t width, std::int64_t height) noexcept {
  return width < 3 || height < 3;
}

template <typename T>
void ShrinkToSize(CGrowArray<T>& array) {
  array.SetCapacity(array.GetSize(), true);
}

// An unsigned 8-bit image of one band, the only kind of model image the pipeline reads (from its
// view when the find gave one).
bool IsGreyImage(zor::ZorId image, const CAnyImageView& given) {
  // When a filled view is present it alone decides and no buffer is inquired. Id 0 fails in both
  // returns, even with a view.
  if (image != 0 && !given.IsEmpty()) return given.type == zor::kTypeUnsigned8 && given.bands == 1;
  return image != 0 && zor::InquireBuffer(image, zor::kBufferType) == zor::kTypeUnsigned8 &&
         zor::InquireBuffer(image, zor::kBufferBands) == 1;
}

}  // namespace

// ---- CImageModelSourceBase -------------------------------------------------------------------------

CImageModelSourceBase::CImageModelSourceBase(zor::ZorId system, std::uint8_t keep)
    : CRasterModelSource(system), keepWorkBuffers(keep) {
  // Mode 2 is the one in which highThresholdCap, passed to the estimate by ResolveAutoRange, can
  // limit the high threshold.
  thresholdMode = 2;
}

CImageModelSourceBase::~CImageModelSourceBase() {
  FreeDerivativeX();
  FreeDerivativeY();
  FreeMagnitudeBuffer();
  FreeAngleBuffer();
}

// Starts from freed work buffers and hands the real work to ExtractEdgePixels. If that fails, the
// buffers are freed again and both lists emptied, so no seed is left pointing into a freed mask.
bool CImageModelSourceBase::ExtractEdges() {
  FreeWorkImage();
  FreeEdgeWorkBuffer();
  if (!IsGreyImage(sourceId, sourceView)) return false;
  if (!AllocWorkImage() || !AllocEdgeWorkBuffer(ExtractionNeedsClearedBuffers(sizeX, sizeY))) {
    FreeWorkImage();
    FreeEdgeWorkBuffer();
    return false;
  }
  // Both arrays end the extraction holding exactly what it found: the seeds come from the edge
  // point driver, which sizes the list itself; no point is written by this source.
  edgePoints.SetSize(0);
  seedList.SetSize(0, true, false);
  // Cleared first because the extraction stores a count only when it succeeds. The count later
  // sizes seed lists and goes to the followers.
  edgePixelCount = 0;
  if (!ExtractEdgePixels(workImage, edgeWorkChild, edgePoints, seedList)) {
    FreeWorkImage();
    FreeEdgeWorkBuffer();
    edgePoints.SetSize(0);
    seedList.SetSize(0);
    return false;
  }
  ShrinkToSize(edgePoints);
  ShrinkToSize(seedList);
  // Makes the next BuildChains start over with these seeds; without it that call would go straight
  // to the weaker ones.
  edgesFresh = 1;
  FreeWorkImage();  // the edge mask stays for BuildChains
  return true;
}

// The first call after an extraction clears the chains and follows the strong seeds; later calls
// add chains from one threshold step lower. The result is false when a level has no seeds or when
// the mask image leaves no chain.
bool CImageModelSourceBase::BuildChains(CChainList& chains, zor::ZorId maskImage) {
  // The mask restriction follows again from the edge mask as it is now, before any following.
  zor::ZorId saved = 0;
  if (maskImage != 0) {
    // Following works on edgeWorkChild itself, so RestrictToMask needs a copy taken beforehand to
    // read the pixel values from.
    saved = zor::AllocateBuffer(zor::kDefaultSystem, sizeX, sizeY, zor::kTypeUnsigned8, kWorkBufferAttribute);
    if (saved == 0 || !zor::CopyBuffer(edgeWorkChild, saved)) {
      // Returning here leaves edgesFresh, the threshold and the seeds untouched, so the same call
      // can be repeated.
      if (saved != 0) zor::FreeBuffer(saved);
      return false;
    }
  }
  bool result = false;
  if (edgesFresh != 0) {
    chains.Clear();
    edgesFresh = 0;
    if (!seedList.IsEmpty()) {
      FollowSeeds(edgeWorkChild, chains);
      result = true;
    }
    // Set even when there were no strong seeds, so the next call still begins one step below the
    // high threshold.
    currentThreshold = highThreshold;
  } else if (CollectWeakerSeeds()) {
    FollowSeeds(edgeWorkChild, chains);  // the chains accumulate
    result = true;
  }
  if (result) {
    std::int64_t added = 0;
    // Bridging comes before the restriction, so the points of bridged chains are tested against
    // the mask image too. Chains rebuilt by the restriction are not bridged again. The returned
    // count only enlarges the seed reservation there.
    if (bridgeGaps != 0 && !chains.IsEmpty()) added = BridgeChainGaps(chains, kBridgeGap, kBridgeTrimWindow);
    if (maskImage != 0 && !chains.IsEmpty()) result = RestrictToMask(chains, saved, maskImage, added);
    if (result) FinishChains(chains);
  }
  if (saved != 0) zor::FreeBuffer(saved);
  return result;
}

// The entries of seedList must be addresses inside the very mask passed here: edgeWorkChild in
// BuildChains, the temporary image in RestrictToMask.
void CImageModelSourceBase::FollowSeeds(zor::ZorId mask, CChainList& chains) {
  const CChainFollower follower;
  if (UsesUnitSteps()) {
    follower.FollowPixel(seedList, mask, angleChild, edgePixelCount, chains);
  } else {
    follower.FollowSubpixel(seedList, mask, angleChild, edgePixelCount, chains);
  }
}

// Lowers the threshold by one step and gathers the marked pixels above it. With high 40, low 20
// and step 5, successive calls use 35, 30, 25 and 20, and the next returns false. The test
// precedes the subtraction, so the last level can fall below low: with high 42 the levels end 22,
// 17.
bool CImageModelSourceBase::CollectWeakerSeeds() {
  if (currentThreshold <= lowThreshold) return false;
  currentThreshold -= thresholdStep;
  seedList.SetSize(0, true, false);
  seedList.Reserve(edgePixelCount);
  const CImageView<std::uint8_t> mask = ViewImage<std::uint8_t>(edgeWorkChild);
  // Without magnitudes the list stays empty and the result is false, although the threshold has
  // already dropped.
  if (pixels16 != nullptr) {
    const std::int64_t w = std::min(mask.width, sizeX);
    const std::int64_t h = std::min(mask.height, sizeY);
    for (std::int64_t y = 0; y < h; ++y) {
      std::uint8_t* row = mask.Row(y);
      // The pitch is counted in 16-bit elements, not bytes, because it is added to a typed
      // pointer.
      const std::uint16_t* magnitudes = pixels16 + y * pitch16;
      for (std::int64_t x = 0; x < w; ++x) {
        // The comparison is strict, so a pixel exactly at the threshold waits for the next level.
        // There is no upper bound: any pixel still nonzero in the mask counts, however strong.
        if (row[x] != 0 && magnitudes[x] > currentThreshold) seedList.Append(row + x);
      }
    }
  }
  ShrinkToSize(seedList);
  return !seedList.IsEmpty();
}

// Rebuilds the chains instead of cutting them: the edge pixels whose points fall on nonzero mask
// pixels are copied into an empty mask, all become seeds, and following runs again on that mask
// alone.
bool CImageModelSourceBase::RestrictToMask(CChainList& chains, zor::ZorId savedMask, zor::ZorId maskImage,
                                           std::int64_t added) {
  const zor::ZorId kept =
      zor::AllocateBuffer(zor::kDefaultSystem, sizeX, sizeY, zor::kTypeUnsigned8, kWorkBufferAttribute);
  if (kept == 0) return false;
  // Pixels that are not copied must read 0, otherwise following could leave the permitted ones.
  zor::FillBuffer(kept, 0.0);
  const CImageView<const std::uint8_t> saved = ViewImage<const std::uint8_t>(savedMask);
  const CImageView<std::uint8_t> keep = ViewImage<std::uint8_t>(kept);
  const CImageView<const std::uint8_t> mask = ViewImage<const std::uint8_t>(maskImage);
  seedList.SetSize(0, true, false);
  seedList.Reserve(edgePixelCount + std::max<std::int64_t>(added, 0));
  for (const CEdgeChain& chain : chains) {
    // The two lists are paired by index: points locates the mask pixel, intPoints the working
    // pixel. Surplus entries of the longer list are ignored.
    const std::int64_t n = std::min(chain.points.GetSize(), chain.intPoints.GetSize());
    for (std::int64_t i = 0; i < n; ++i) {
      const CPoint2D& p = chain.points[i];
      // Maps pixel centres from the working size back to the mask image's size. At scale 2, x = 7
      // gives 7.5 / 2 - 0.5 = 3.25, so column 3; at scale 0.5, x = 10 gives 20.5, which rounds to
      // 21.
      const std::int64_t mx = Round((p.x + 0.5) / scale - 0.5);
      const std::int64_t my = Round((p.y + 0.5) / scale - 0.5);
      // A point outside the mask image is masked.
      if (mx < 0 || my < 0 || mx >= mask.width || my >= mask.height || mask.At(mx, my) == 0) continue;
      const CChainIntPoint& q = chain.intPoints[i];
      if (q.x < 0 || q.y < 0 || q.x >= saved.width || q.y >= saved.height || q.x >= keep.width ||
          q.y >= keep.height) {
        continue;
      }
      keep.At(q.x, q.y) = saved.At(q.x, q.y);
      // No duplicate check is made: a pixel that occurs in two chains is appended twice.
      seedList.Append(&keep.At(q.x, q.y));
    }
  }
  // The chains can be cleared only now, since the loop above read its points from them.
  chains.Clear();
  ShrinkToSize(seedList);
  FollowSeeds(kept, chains);
  // From here on the entries of seedList point into a freed buffer and must not be followed.
  // CollectWeakerSeeds and ExtractEdges both empty the list before refilling it.
  zor::FreeBuffer(kept);
  return !chains.IsEmpty();
}

std::int64_t CImageModelSourceBase::BridgeChainGaps(CChainList& chains, double maximumGap, std::int64_t trimWindow) {
  // The leading :: selects the free function; without it the member's own name would hide it.
  return ::BridgeChainGaps(*this, chains, maximumGap, trimWindow, bridgeLines);
}

zor::ZorId CImageModelSourceBase::GetDerivativeX() const { return derivativeX.child; }

zor::ZorId CImageModelSourceBase::GetDerivativeY() const { return derivativeY.child; }

// The base finds nothing, so ExtractEdges fails unless a derived source overrides this.
bool CImageModelSourceBase::ExtractEdgePixels(zor::ZorId, zor::ZorId, CPointArray&, CEdgeSeedList&) { return false; }

void CImageModelSourceBase::ResolveAutoRange(std::int64_t width, std::int64_t height, std::int64_t* low,
                                             std::int64_t* high, std::int64_t* step, std::int64_t originX,
                                             std::int64_t originY) {
  // The estimate runs only when both settings are automatic, and it samples the derivative images,
  // so they must be filled by then. Otherwise the settings are used directly: 10 and 50 give a
  // step of 10, while 30 and 20 raise high to 30 and give the minimum step of 1. That branch
  // leaves weakEdges as it was.
  if (lowThresholdSetting == kAutomatic && highThresholdSetting == kAutomatic) {
    CImageAutoSettings estimate(*this, width, height, originX, originY);
    estimate.Estimate(thresholdMode, low, high, step, highThresholdCap);
    weakEdges = estimate.weakEdges;
    return;
  }
  *low = std::max<std::int64_t>(lowThresholdSetting, 0);
  *high = std::max(lowThresholdSetting, highThresholdSetting);
  *step = std::max<std::int64_t>(1, DoubleToInt64(static_cast<double>(*high - *low) * 0.25));
}

// Picks the form from the processor flags and the window inside the border: width 100 with
// borderWidth 2 gives 96. It also records the choice in lastVariant, so call it only for the form
// that will really run.
CCodePath CImageModelSourceBase::ChooseGeneralEdgePointForm(std::int64_t width, std::int64_t height) {
  const std::int64_t windowX = width - 2 * borderWidth;
  const std::int64_t windowY = height - 2 * borderWidth;
  const CCodePath form = ChooseCodePath(processorFlags, kEdgePointsGeneralFamily, windowX, windowY);
  switch (form) {
    case CCodePath::kAvx2:
      lastVariant = CEdgePointVariant::kGeneralAvx2;
      break;
    case CCodePath::kSse2:
      lastVariant = CEdgePointVariant::kGeneralSse2;
      break;
    case CCodePath::kScalar:
      lastVariant = CEdgePointVariant::kGeneralScalar;
      break;
  }
  return form;
}

// Needs filled derivatives and resolved thresholds, since it reads lowThreshold and highThreshold
// as they stand. Its result becomes edgePixelCount.
std::int64_t CImageModelSourceBase::RunEdgePointExtraction(std::int64_t width, std::int64_t height,
                                                           zor::ZorId edgeMask, CEdgeSeedList& seeds) {
  const zor::ZorId maskOwner = zor::InquireBuffer(edgeMask, zor::kBufferMemoryOwner);
  const zor::ZorId dx = derivativeX.child;
  const zor::ZorId dy = derivativeY.child;
  const double low = static_cast<double>(lowThreshold);
  const double high = static_cast<double>(highThreshold);
  if (UsesUnitSteps()) {
    const std::int64_t windowX = width - 2 * borderWidth;
    const std::int64_t windowY = height - 2 * borderWidth;
    // Unit steps have only an SSE2 and a scalar form here, so every choice other than SSE2 runs
    // the scalar one.
    if (ChooseCodePath(processorFlags, kEdgePointsUnitScaleFamily, windowX, windowY) == CCodePath::kSse2) {
      lastVariant = CEdgePointVariant::kUnitSse2;
      return m_extractor.ExtractEdgePointsUnitScaleSse2(dx, dy, &magnitudeChild, &angleChild, &maskOwner, seeds, low,
                                                        high, 0, 1, 1, 0, 1);
    }
    lastVariant = CEdgePointVariant::kUnitScalar;
    return m_extractor.ExtractEdgePointsUnitScale(dx, dy, &magnitudeChild, &angleChild, &maskOwner, seeds, low, high,
                                                  0, 1, 1, 0, 1);
  }
  switch (ChooseGeneralEdgePointForm(width, height)) {
    case CCodePath::kAvx2:
      return ExtractEdgePointsAvx2(m_extractor, dx, dy, &magnitudeChild, &angleChild, &maskOwner, seeds, low, high,
                                   1, 0, 0, 1);
    case CCodePath::kSse2:
      return ExtractEdgePointsSse2(m_extractor, dx, dy, &magnitudeChild, &angleChild, &maskOwner, seeds, low, high,
                                   1, 0, 0, 1);
    case CCodePath::kScalar:
      break;
  }
  return m_extractor.ExtractEdgePoints(dx, dy, &magnitudeChild, &angleChild, &maskOwner, seeds, low, high, 1, 0, 0,
                                       1);
}

// Belongs between the gradient and the edge points: the estimate reads the former, and the latter
// needs the thresholds. The current threshold starts at high, the level of the first seeds.
void CImageModelSourceBase::ResolveThresholds(std::int64_t width, std::int64_t height) {
  ResolveAutoRange(width, height, &lowThreshold, &highThreshold, &thresholdStep, 0, 0);
  workingLowThreshold = lowThreshold;
  currentThreshold = highThreshold;
}

bool CImageModelSourceBase::AllocDerivatives(bool clear) {
  for (CDerivativeImage* image : {&derivativeX, &derivativeY}) {
    void* pixels = nullptr;
    const bool made =
        AllocPooledPair(zor::kTypeSigned16, image->buffer, image->child, image->owner, pixels, image->pitch, clear);
    image->pixels = static_cast<std::int16_t*>(pixels);
    // A failure on the second image leaves the first allocated; ExtractEdgePixels then frees both.
    if (!made) return false;
  }
  return true;
}

void CImageModelSourceBase::FreeDerivativesAndPairs() {
  FreeDerivativeX();
  FreeDerivativeY();
  FreeMagnitudeBuffer();
  FreeAngleBuffer();
}

void CImageModelSourceBase::FreeDerivative(CDerivativeImage& image) {
  // The child goes before its buffer. Zeroing the id keeps a repeated call from freeing it twice,
  // which matters because extraction, its failure path and the destructor all come through here.
  if (image.child != 0) zor::FreeBuffer(image.child);
  image.child = 0;
  image.owner = 0;
  image.pixels = nullptr;
  image.pitch = 0;
  FreeWorkBuffer(image.buffer);
}

// ---- CImageModelSource -----------------------------------------------------------------------------

CImageModelSource::CImageModelSource(zor::ZorId system, std::uint8_t keep) : CImageModelSourceBase(system, keep) {}

// These fields are assigned directly because SetSmoothness would reset smoothnessY. The copy
// always keeps its work buffers, whatever this source does, and the edges found here are not
// copied by these lines.
std::unique_ptr<CModelSource> CImageModelSource::Clone() const {
  auto copy = std::make_unique<CImageModelSource>(systemId, 1);
  CopyCloneSettingsTo(*copy);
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
  // Drops any separate Y value set earlier; -1 is also what the recursive operator is created
  // with.
  smoothnessY = -1.0;
}

std::uint64_t CImageModelSource::OperatorKernelSize() const noexcept {
  // Values below 1 are caught before the unsigned cast, where -3 would become a huge size. So 7
  // stays 7, while 444 and -3 both give 0.
  if (kernelSize == kAutoKernelSize || kernelSize < 1) return 0;
  return static_cast<std::uint64_t>(kernelSize);
}

// Shared by the derivation and GetKernelSize, so the size reported comes from the same settings as
// the filtering.
void CImageModelSource::ConfigureOperator(CImageFilterOperator& op) const {
  op.SetSmoothness(smoothness, smoothnessY, scale);
  op.SetOptionWord(1);
  op.SetBorderMode(borderMode == kBorderModeHandedOn ? CImageFilterOperator::kBorderModeFrame : borderMode);
  // Rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3. Adding 0.5 to a negative
  // value would turn -2.5 into -2.
  op.SetBorderValue(borderValue >= 0.0 ? std::trunc(borderValue + 0.5) : std::trunc(borderValue - 0.5));
  // Any other bit count leaves the operator's own depth code in place.
  if (pixelBits == 8) {
    op.SetDepthCode(0);
  } else if (pixelBits == 16) {
    op.SetDepthCode(2);
  }
  op.SetKernelSize(OperatorKernelSize());
}

// The kernel operator derives one axis per call, and a failed X skips Y; the recursive one fills
// both images in a single call.
bool CImageModelSource::DeriveBoth(zor::ZorId image) {
  if (filterMode == kKernelOperatorMode) {
    CRecursiveKernelGradientFilter op(systemId);
    ConfigureOperator(op);
    op.RefreshProcessorFlags();
    return op.Derive(image, &derivativeX.child, false, 0) && op.Derive(image, &derivativeY.child, false, 1);
  }
  CRecursiveGradientFilter op(systemId, kCreationSmoothness, -1.0);
  ConfigureOperator(op);
  op.RefreshProcessorFlags();
  return op.DeriveXY(image, derivativeX.child, derivativeY.child);
}

bool CImageModelSource::DeriveAndExtract(zor::ZorId image, std::int64_t width, std::int64_t height,
                                         zor::ZorId edgeMask, CEdgeSeedList& seeds) {
  // The combined pipeline covers only the recursive gradient with the general edge points, so
  // these two cases run derivation, thresholds and extraction one after another.
  if (filterMode == kKernelOperatorMode || UsesUnitSteps()) {
    if (!DeriveBoth(image)) return false;
    ResolveThresholds(width, height);
    edgePixelCount = RunEdgePointExtraction(width, height, edgeMask, seeds);
    return true;
  }
  // The recursive gradient and the general edge points: one pipeline, which decides the
  // thresholds between its two stages (on whichever thread finishes the gradient).
  CRecursiveGradientFilter op(systemId, kCreationSmoothness, -1.0);
  ConfigureOperator(op);
  op.RefreshProcessorFlags();
  const CCodePath form = ChooseGeneralEdgePointForm(width, height);
  const zor::ZorId maskOwner = zor::InquireBuffer(edgeMask, zor::kBufferMemoryOwner);
  // The callback is a captureless lambda taking a void pointer, so it gets its data through this
  // struct. The struct lives in this stack frame, so the callback must not be called after the
  // pipeline returns.
  struct CThresholdContext {
    CImageModelSource* source;
    std::int64_t width;
    std::int64_t height;
  } context{this, width, height};
  const CEdgeThresholdStep thresholds{[](void* c) {
                                        const auto& t = *static_cast<const CThresholdContext*>(c);
                                        t.source->ResolveThresholds(t.width, t.height);
                                        return CEdgeThresholds{static_cast<double>(t.source->lowThreshold),
                                                               static_cast<double>(t.source->highThreshold)};
                                      },
                                      &context};
  const CGradientEdgePoints result =
      DeriveXYAndExtractEdgePoints(op, image, derivativeX.child, derivativeY.child, thresholds, form, GetExtractor(),
                                   &magnitudeChild, &angleChild, &maskOwner, seeds, 1, 0, 0, 1);
  if (!result.derived) return false;
  edgePixelCount = result.marked;
  return true;
}

// Takes the size from the view only when the image is the source itself; otherwise it inquires the
// buffer.
bool CImageModelSource::ExtractEdgePixels(zor::ZorId image, zor::ZorId edgeMask, CPointArray&, CEdgeSeedList& seeds) {
  const bool given = image == sourceId && !sourceView.IsEmpty();
  const std::int64_t w = given ? sourceView.width : zor::InquireBuffer(image, zor::kBufferSizeX);
  const std::int64_t h = given ? sourceView.height : zor::InquireBuffer(image, zor::kBufferSizeY);
  FreeDerivativesAndPairs();
  // The work images have the working size; an image of another size cannot be derived into them.
  const bool clear = ExtractionNeedsClearedBuffers(w, h);
  // The order matters: the size is checked before anything is allocated, and the extraction runs
  // only once all images exist. Whatever step fails, the block below releases the buffers made so
  // far.
  if (w != sizeX || h != sizeY || !AllocDerivatives(clear) || !AllocMagnitudeBuffer(clear) ||
      !AllocAngleBuffer(clear) || !DeriveAndExtract(image, w, h, edgeMask, seeds)) {
    FreeDerivativesAndPairs();
    return false;
  }
  if (keepDerivatives == 0) {
    FreeDerivativeX();
    FreeDerivativeY();
  }
  // Frees the derivatives as well, so keepDerivatives has an effect only while keepWorkBuffers is
  // nonzero. Later chain following uses the angle codes and magnitudes released here.
  if (keepWorkBuffers == 0) FreeDerivativesAndPairs();
  return true;
}

// Asks a temporary operator configured like the real one, so no image or earlier extraction is
// needed. It is the kernel operator whatever filterMode says.
std::int64_t CImageModelSource::GetKernelSize() const {
  CRecursiveKernelGradientFilter op(systemId);
  ConfigureOperator(op);
  return static_cast<std::int64_t>(op.GetAxisKernelSize(0, false));
}
