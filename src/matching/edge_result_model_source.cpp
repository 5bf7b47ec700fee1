/*
 * Turns a finished edge result into numbered chains at the working scale and serves its images as
 * pixels. BuildChains reads the settings first, because the chain and image steps depend on the
 * polarity, kind and sizes it stores, then caches raw pointers to the full-size images. With a
 * mask, the chains come from a temporary recalculated copy, while sizes and images still come from
 * the result itself. UpdateBox works on what BuildChains left behind: it moves the sizes, the
 * cached pointers and the chains into the box frame, so it belongs once after each build. The
 * image ids may be borrowed from the result or owned here, and a flag beside each id tells the
 * destructor which.
 */
#include "matching/edge_result_model_source.h"

#include <cmath>
#include <memory>

#include "matching/edge_set.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/edges.h"
#include "zor/imaging.h"
#include "zor/objects.h"

namespace {

using zor::edge::GetResult;
using zor::edge::kWholeResult;

constexpr zor::ZorInt64 kInt = zor::edge::kElementIdentifier;  // values as 64-bit integers
constexpr double kKindGradient = 2048.0;
constexpr double kKindOrientation = 2049.0;
constexpr std::int64_t kNoMagnitude = 32767;
constexpr double kDefaultVersion = 268435456.0;  // Z_DEFAULT as a double
constexpr zor::ZorInt64 kBlockWord = 8;

// The kInt flag makes the library write a 64-bit integer, which must match the type of value.
// Starting at 0 gives a defined answer if the call writes nothing.
std::int64_t ReadWhole(zor::ZorId result, zor::ZorInt64 item) {
  zor::ZorInt64 value = 0;
  GetResult(result, kWholeResult, item | kInt, &value, nullptr);
  return value;
}

// The magnitude of a signed (orientation) result as the polarity keeps it.
std::int64_t PolarMagnitude(std::int64_t value, std::int64_t polarity) {
  // Polarity 0 keeps positive values (5 stays 5, -5 becomes 0), and polarity 1 keeps negative ones
  // with the sign dropped (-5 becomes 5, 5 becomes 0).
  if (polarity == 0) return value < 0 ? 0 : value;
  if (polarity == 1) return value > 0 ? 0 : -value;
  // Any other polarity, including the initial 0x11000000, keeps both signs as absolute values.
  return value < 0 ? -value : value;
}

void FreeIfSet(zor::ZorId id) {
  if (id != 0) zor::FreeBuffer(id);
}

// Moves every array of one chain into another, so that a copy of the rest is cheap.
void SwapChainArrays(CEdgeChain& a, CEdgeChain& b) {
  a.intPoints.Swap(b.intPoints, true);
  a.points.Swap(b.points, true);
  a.directionCodes.Swap(b.directionCodes, true);
  a.magnitudes.Swap(b.magnitudes, true);
  a.pointWeights.Swap(b.pointWeights, true);
  a.polarityFlips.Swap(b.polarityFlips, true);
}

// The chain moved into `to` (from keeps its scalars and loses its arrays).
void MoveChain(CEdgeChain& from, CEdgeChain& to) {
  // The arrays are parked here first, so the assignment below copies a chain with empty arrays and
  // costs no per-point work. The second swap then hands the parked arrays to the target.
  CEdgeChain arrays;
  SwapChainArrays(from, arrays);
  to = from;
  SwapChainArrays(arrays, to);
}

// Copies the per-point data of points [begin, end) of a chain into an empty chain.
template <typename T>
void CopyPointRange(const CGrowArray<T>& from, CGrowArray<T>& to, std::int64_t begin, std::int64_t end) {
  // Optional arrays such as the weights can be shorter than the chain, and reading them up to end
  // would run past their data.
  if (from.GetSize() < end) return;  // absent (or short) per-point data stays absent
  to.SetSize(end - begin);
  for (std::int64_t i = begin; i < end; ++i) to[i - begin] = from[i];
}

}  // namespace

CEdgeResultModelSource::CEdgeResultModelSource(zor::ZorId system) : CModelSource(system) {}

CEdgeResultModelSource::~CEdgeResultModelSource() {
  // Both tests matter: a borrowed image belongs to the result, and the owns flag can be set while
  // the id is 0 because making the copy failed.
  if (resultMagnitudeImage != 0 && ownsMagnitudeImage != 0) zor::FreeBuffer(resultMagnitudeImage);
  resultMagnitudeImage = 0;
  if (resultAngleImage != 0 && ownsAngleImage != 0) zor::FreeBuffer(resultAngleImage);
  resultAngleImage = 0;
}

std::unique_ptr<CModelSource> CEdgeResultModelSource::Clone() const {
  auto copy = std::make_unique<CEdgeResultModelSource>(systemId);
  CopyCloneSettingsTo(*copy);
  return copy;
}

bool CEdgeResultModelSource::ExtractEdges() {
  // Nothing is computed here, since the chains come ready made from the result. BuildChains later
  // replaces this value by the result's high threshold.
  currentThreshold = 0x7fffffff;
  return true;
}

std::int64_t CEdgeResultModelSource::GetSizeX() const {
  // The fraction is dropped: a size of 101 at scale 0.5 gives 50.
  return static_cast<std::int64_t>(static_cast<double>(sizeX) * scale);
}

std::int64_t CEdgeResultModelSource::GetSizeY() const {
  return static_cast<std::int64_t>(static_cast<double>(sizeY) * scale);
}

void CEdgeResultModelSource::SetSelection(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
  // The box is in full-size pixels and is only stored here; UpdateBox applies it.
  boxX = x;
  boxY = y;
  boxWidth = width;
  boxHeight = height;
}

bool CEdgeResultModelSource::BuildChains(CChainList& chains, zor::ZorId maskBufferId) {
  // Cleared before the type check, so a rejected source leaves an empty list and not the chains of
  // an earlier build.
  chains.Clear();
  edgesFresh = 0;
  if (zor::InquireObjectType(sourceId) != zor::kTypeEdgeResult) return false;
  // 1. Pixels while reading; the caller's units come back at the end.
  const auto savedUnits = static_cast<zor::ZorInt64>(zor::edge::InquireControl(sourceId, zor::edge::kControlUnits));
  // The units belong to the caller's result, so each exit after this point has to put savedUnits
  // back.
  zor::edge::Control(sourceId, zor::edge::kControlUnits, zor::edge::kUnitsPixel);
  // 2. Settings of the result.
  GetResult(sourceId, kWholeResult, zor::edge::kItemThresholds | kInt, &lowThreshold, &highThreshold);
  // Read before the chains and images, because ReadChains and TakeImages both choose the sign rule
  // from it.
  polarity = ReadWhole(sourceId, zor::edge::kItemPolarity);
  workingLowThreshold = lowThreshold;
  currentThreshold = highThreshold;
  double kind = 0.0;
  // Read without the integer flag, so the library writes a double; this is why the kind constants
  // are doubles.
  GetResult(sourceId, kWholeResult, zor::edge::kItemKind, &kind, nullptr);
  const std::int64_t hasImages = ReadWhole(sourceId, zor::edge::kItemSourceImage | zor::edge::kAvailable);
  imagesValid = 0;
  // Only a first answer: ReadChains clears the flag again when it meets a chain without
  // magnitudes, so this must be set before the chains are read.
  if (hasImages != 0 && ReadWhole(sourceId, zor::edge::kItemSourceBands) == 1 && kind == kKindGradient) imagesValid = 1;
  // 3. A mask reads a masked copy, which must be made: the unmasked result would ignore the mask.
  zor::ZorId workingCopy = 0;
  if (maskBufferId != 0) {
    workingCopy = MakeMaskedCopy(maskBufferId);
    if (workingCopy == 0) {
      zor::edge::Control(sourceId, zor::edge::kControlUnits, savedUnits);
      return false;
    }
  }
  // 4. The chains.
  ReadChains(workingCopy != 0 ? workingCopy : sourceId, chains, kind);
  // 5. Sizes and images.
  zor::ZorId magnitude = 0;
  zor::ZorId angle = 0;
  if (hasImages == 0) {
    // Without a source image the result has no size to offer, so the width and height of the
    // target region stand in.
    sizeX = targetRegion[2];
    sizeY = targetRegion[3];
  } else {
    sizeX = ReadWhole(sourceId, zor::edge::kItemSourceSizeX);
    sizeY = ReadWhole(sourceId, zor::edge::kItemSourceSizeY);
    // The image ids are taken from sourceId even when a mask is used, so freeing the working copy
    // at the end does not touch them.
    GetResult(sourceId, kWholeResult, zor::edge::kItemImages | zor::edge::kElementInt64, &magnitude, &angle);
  }
  // The sizes must be set by now: TakeImages compares the images with them and allocates its
  // copies from them.
  TakeImages(magnitude, angle, kind);
  // 9. The pixel addresses of the images in force.
  if (resultMagnitudeImage != 0) {
    // GetPixel16 reads through this pointer long after the build, so the image has to stay
    // allocated until then. The pitch counts pixels, not bytes, because it indexes a 16-bit
    // pointer.
    pixels16 = reinterpret_cast<std::uint16_t*>(zor::InquireBuffer(resultMagnitudeImage, zor::kBufferHostAddress));
    pitch16 = zor::InquireBuffer(resultMagnitudeImage, zor::kBufferPitch);
  }
  if (resultAngleImage != 0) {
    pixels8 = reinterpret_cast<std::uint8_t*>(zor::InquireBuffer(resultAngleImage, zor::kBufferHostAddress));
    pitch8 = zor::InquireBuffer(resultAngleImage, zor::kBufferPitch);
  }
  // 10.
  zor::edge::Control(sourceId, zor::edge::kControlUnits, savedUnits);
  // The copy can go now, since ReadChains has put all its data into the list's own arrays.
  if (workingCopy != 0) zor::edge::Free(workingCopy);
  return false;
}

zor::ZorId CEdgeResultModelSource::MakeMaskedCopy(zor::ZorId maskBufferId) {
  const double savedUnits = zor::edge::InquireControl(sourceId, zor::edge::kControlUnits);
  zor::edge::Control(sourceId, zor::edge::kControlUnits, zor::edge::kUnitsPixel);
  // The copy through a memory block of whole 8-byte words.
  zor::ZorId original = sourceId;
  zor::ZorId copy = 0;
  zor::ZorInt64 bytes = 0;
  // The copy takes three stream calls: ask for the size, write the result into memory, create a
  // new result from that memory. If one fails, copy stays 0.
  if (zor::edge::StreamResult(nullptr, zor::kDefaultSystem, zor::edge::kStreamSize, zor::edge::kStreamMemory,
                              kDefaultVersion, zor::kTypeEdgeResult, &original, &bytes) &&
      bytes > 0) {
    // Rounds up to whole words: 20 bytes give (20 + 7) / 8 = 3 words, a block of 24 bytes.
    const zor::ZorInt64 words = (bytes + kBlockWord - 1) / kBlockWord;
    const std::unique_ptr<std::uint64_t[]> block(new std::uint64_t[static_cast<std::size_t>(words)]);
    zor::ZorInt64 size = words * kBlockWord;
    if (zor::edge::StreamResult(block.get(), zor::kDefaultSystem, zor::edge::kStreamWrite, zor::edge::kStreamMemory,
                                kDefaultVersion, zor::kTypeEdgeResult, &original, &size)) {
      // The write call received size by address, so it is set again and the create call does not
      // depend on what the write left there.
      size = words * kBlockWord;
      zor::edge::StreamResult(block.get(), zor::kDefaultSystem, zor::edge::kStreamCreate, zor::edge::kStreamMemory,
                              kDefaultVersion, zor::kTypeEdgeResult, &copy, &size);
    }
  }
  zor::edge::ControlDouble(sourceId, zor::edge::kControlUnits, savedUnits);
  // Checked after the units are restored, so a failed copy still leaves sourceId as it was found.
  if (copy == 0) return 0;
  zor::AttachCalibration(copy, sourceId);
  // The mask's masked pixels (0) become the set pixels that the edge library removes.
  const zor::ZorId removed =
      zor::AllocateBuffer(zor::kDefaultSystem, zor::InquireBuffer(maskBufferId, zor::kBufferSizeX),
                          zor::InquireBuffer(maskBufferId, zor::kBufferSizeY), zor::kTypeUnsigned8, kWorkBufferAttribute);
  // The steps run in order and stop at the first failure. Calculate comes last, so that it works
  // on the copy with the mask already applied.
  const bool masked = removed != 0 &&
                      zor::im::Arithmetic(static_cast<double>(maskBufferId), 0.0, removed, zor::im::kComplement) != 0 &&
                      zor::edge::ApplyMask(copy, removed, zor::kTypeEdgeResult) &&
                      zor::edge::Calculate(0, 0, 0, 0, 0, copy, zor::kDefault);
  FreeIfSet(removed);
  if (!masked) {
    // A copy that is only partly processed is freed, so the caller gets either a masked result,
    // which it must free, or 0.
    zor::edge::Free(copy);
    return 0;
  }
  return copy;
}

void CEdgeResultModelSource::ReadChains(zor::ZorId result, CChainList& chains, double kind) {
  const std::int64_t count = ReadWhole(result, zor::edge::kItemChainCount);
  for (std::int64_t c = 0; c < count; ++c) {
    // The chain joins the list before its length is known; one that turns out too short is taken
    // out again at the end of the pass.
    CEdgeChain& chain = AppendNumberedChain(chains);
    zor::ZorInt64 m = 0;
    GetResult(result, c, zor::edge::kItemPointCount | kInt, &m, nullptr);
    // A negative count is treated as an empty chain, which the length check below then removes.
    if (m < 0) m = 0;
    // The library writes through raw pointers, so the arrays need their full size before the
    // reads.
    chain.intPoints.SetSize(m);
    chain.points.SetSize(m);
    chain.magnitudes.SetSize(m);
    chain.directionCodes.SetSize(m);
    // The library delivers 64-bit integers, while the chain stores 16-bit magnitudes and 8-bit
    // codes, so the values pass through these wider arrays first.
    m_scratchMagnitudes.SetSize(m);
    m_scratchCodes.SetSize(m);
    std::int64_t* magnitudes = m_scratchMagnitudes.GetData();
    std::int64_t* codes = m_scratchCodes.GetData();
    GetResult(result, c, zor::edge::kItemPoints, chain.points.GetData(), nullptr);
    GetResult(result, c, zor::edge::kItemPoints | kInt, chain.intPoints.GetData(), nullptr);
    zor::ZorInt64 hasMagnitudes = 0;
    GetResult(result, c, zor::edge::kItemMagnitudes | kInt | zor::edge::kAvailable, &hasMagnitudes, nullptr);
    const bool fromGeometry = hasMagnitudes == 0;
    if (fromGeometry) {
      // One chain without magnitudes is enough to clear the flag for the whole source.
      imagesValid = 0;
      for (std::int64_t i = 0; i < m; ++i) {
        magnitudes[i] = kNoMagnitude;
        codes[i] = 0;
      }
    } else {
      GetResult(result, c, zor::edge::kItemMagnitudes | kInt, magnitudes, codes);
      if (kind == kKindOrientation) {
        // The sign must go before the narrowing below, where -5 & 0xFFFF would be stored as 65531.
        for (std::int64_t i = 0; i < m; ++i) magnitudes[i] = PolarMagnitude(magnitudes[i], polarity);
      }
    }
    if (scale == 1.0) {
      for (std::int64_t i = 0; i < m; ++i) {
        chain.magnitudes[i] = static_cast<std::uint16_t>(magnitudes[i] & 0xFFFF);
        chain.directionCodes[i] = static_cast<std::uint8_t>(codes[i] & 0xFF);
      }
    } else {
      // Resampled in place: output k takes input trunc(k / scale) (k never passes j at scales below 1).
      const double step = 1.0 / scale;
      std::int64_t k = 0;
      double p = 0.0;
      for (auto j = static_cast<std::int64_t>(p); j < m && k < m; j = static_cast<std::int64_t>(p)) {
        const CPoint2D in = chain.points[j];
        CPoint2D& out = chain.points[k];
        // Pixel centres lie on whole coordinates, so the scaling is done about the pixel corner: x
        // = 3 at scale 0.5 gives 3.5 * 0.5 - 0.5 = 1.25.
        out.x = (in.x + 0.5) * scale - 0.5;
        out.y = (in.y + 0.5) * scale - 0.5;
        chain.intPoints[k] = {static_cast<std::int64_t>(std::trunc(out.x + 0.5)),
                              static_cast<std::int64_t>(std::trunc(out.y + 0.5))};
        chain.magnitudes[k] = static_cast<std::uint16_t>(magnitudes[j] & 0xFFFF);
        chain.directionCodes[k] = static_cast<std::uint8_t>(codes[j] & 0xFF);
        ++k;
        p += step;
      }
      chain.points.SetSize(k);
      chain.intPoints.SetSize(k);
      chain.magnitudes.SetSize(k);
      chain.directionCodes.SetSize(k);
    }
    // Tested after resampling, because that can shorten a chain too far: 3 points at scale 0.25
    // have a step of 4 and leave one point.
    if (chain.points.GetSize() < 2) {
      chains.RemoveCurrent();
      continue;
    }
    if (fromGeometry) {
      chain.UpdateClosedFlag();
      // Replaces the zero codes filled in above. It runs on the final points, so the codes fit the
      // resampled geometry.
      chain.ComputeDirectionCodesUnsigned();
    }
  }
}

zor::ZorId CEdgeResultModelSource::FullSizeCopy(zor::ZorId image, std::int64_t type, double factor) const {
  const zor::ZorId copy = zor::AllocateBuffer(zor::kDefaultSystem, sizeX, sizeY, type, kWorkBufferAttribute);
  // Nearest-neighbour resizing only picks values that exist. Blending would spoil angle codes,
  // which wrap: the mean of 255 and 1 is 128, the opposite direction.
  if (copy != 0 && zor::im::Resize(image, copy, factor, factor, zor::im::kResizeNearest) == 0) {
    zor::FreeBuffer(copy);
    return 0;
  }
  return copy;
}

void CEdgeResultModelSource::TakeImages(zor::ZorId magnitude, zor::ZorId angle, double kind) {
  // For other kinds no image is taken and the ids stay as they are.
  if (kind != kKindGradient && kind != kKindOrientation) return;
  // 6. The image factor f; 1 / f brings the images to full size.
  const double f = zor::edge::InquireControl(sourceId, zor::edge::kControlImageFactor);
  // A factor of 0 counts as 1 to avoid the division. A factor of 0.5 gives 2, which doubles a
  // half-size image.
  const double inverse = f == 0.0 ? 1.0 : 1.0 / f;
  // An image is used as it is only when it already is the full-size image of its type.
  const auto usable = [&](zor::ZorId image, std::int64_t type) {
    // An image larger than the sizes is accepted, since the pixel getters clamp to sizeX and sizeY
    // and ignore the rest.
    return zor::InquireBuffer(image, zor::kBufferType) == type && f == 1.0 &&
           zor::InquireBuffer(image, zor::kBufferSizeX) >= sizeX && zor::InquireBuffer(image, zor::kBufferSizeY) >= sizeY;
  };
  // 7 and 8. The angle image, the same for both kinds.
  if (angle != 0) {
    if (usable(angle, zor::kTypeUnsigned8)) {
      resultAngleImage = angle;
    } else {
      // If the copy fails the id becomes 0, and the destructor frees nothing despite the flag.
      ownsAngleImage = 1;
      resultAngleImage = FullSizeCopy(angle, zor::kTypeUnsigned8, inverse);
    }
  }
  if (magnitude == 0) return;
  if (kind == kKindGradient) {
    if (usable(magnitude, zor::kTypeUnsigned16)) {
      resultMagnitudeImage = magnitude;
    } else {
      ownsMagnitudeImage = 1;
      resultMagnitudeImage = FullSizeCopy(magnitude, zor::kTypeUnsigned16, inverse);
    }
    return;
  }
  // Kind 2049: the signed magnitudes under the polarity rule of the chains.
  ownsMagnitudeImage = 1;
  const zor::ZorId unsignedImage =
      zor::AllocateBuffer(zor::kDefaultSystem, sizeX, sizeY, zor::kTypeUnsigned16, kWorkBufferAttribute);
  if (unsignedImage == 0) return;
  zor::FillBuffer(unsignedImage, 0.0);
  // The signs are needed for the polarity rule, hence the signed type. The resized copy already
  // holds its pixels, while the plain buffer is filled by the CopyBuffer call below.
  const zor::ZorId temporary =
      f == 1.0 ? zor::AllocateBuffer(zor::kDefaultSystem, sizeX, sizeY, zor::kTypeSigned16, kWorkBufferAttribute)
               : FullSizeCopy(magnitude, zor::kTypeSigned16, inverse);
  if (temporary == 0) {
    zor::FreeBuffer(unsignedImage);
    return;
  }
  if (f == 1.0) zor::CopyBuffer(magnitude, temporary);
  if (polarity == 0) {
    zor::im::ClipConditional(temporary, unsignedImage, zor::im::kClipBelow, 0.0, 0.0, 0.0, 0.0);
  } else {
    // Clips in place, which is why temporary is a copy: the result's own image must not change.
    // Clipping then taking the absolute value turns 5 into 0 and -5 into 5, as PolarMagnitude
    // does.
    if (polarity == 1) zor::im::ClipConditional(temporary, temporary, zor::im::kClipAbove, 0.0, 0.0, 0.0, 0.0);
    zor::im::Arithmetic(static_cast<double>(temporary), 0.0, unsignedImage, zor::im::kAbsolute);
  }
  zor::FreeBuffer(temporary);
  // Set only once the pixels are complete, so a failed allocation above leaves the id untouched.
  resultMagnitudeImage = unsignedImage;
}

bool CEdgeResultModelSource::UpdateBox(double levelScale, CChainList& chains, zor::ZorId maskBufferId) {
  // A box equal to the whole image needs no shift or clipping.
  if (boxX == 0 && boxY == 0 && boxWidth == sizeX && boxHeight == sizeY) return !chains.IsEmpty();
  sizeX = boxWidth;
  sizeY = boxHeight;
  // Makes the box corner pixel (0, 0): with a pitch of 100, boxY = 2 and boxX = 5 the pointer
  // moves 205 pixels. The sizes set above keep the getters' clamping inside the box.
  if (pixels16 != nullptr) pixels16 += pitch16 * boxY + boxX;
  if (pixels8 != nullptr) pixels8 += pitch8 * boxY + boxX;
  // The far corner is the last pixel inside the box: boxX = 10 and boxWidth = 20 give 10 to 29.
  double box[4] = {static_cast<double>(boxX), static_cast<double>(boxY), static_cast<double>(boxX + boxWidth - 1),
                   static_cast<double>(boxY + boxHeight - 1)};
  ClipChainsToBox(box, chains, levelScale);
  // The box corner in working-scale coordinates, by the same pixel-centre rule as the chain
  // points: boxX = 10 at scale 0.5 gives 10.5 * 0.5 - 0.5 = 4.75.
  const double offsetX = levelScale == 1.0 ? static_cast<double>(boxX) : (static_cast<double>(boxX) + 0.5) * levelScale - 0.5;
  const double offsetY = levelScale == 1.0 ? static_cast<double>(boxY) : (static_cast<double>(boxY) + 0.5) * levelScale - 0.5;
  for (CEdgeChain& chain : chains) {
    for (std::int64_t i = 0; i < chain.GetPointCount(); ++i) {
      CPoint2D& p = chain.points[i];
      p.x -= offsetX;
      p.y -= offsetY;
      // Recomputed from the shifted position, because the offset can be fractional: 7.25 - 4.75 =
      // 2.5 rounds to 3.
      chain.intPoints[i] = {static_cast<std::int64_t>(std::trunc(p.x + 0.5)), static_cast<std::int64_t>(std::trunc(p.y + 0.5))};
    }
  }
  if (chains.IsEmpty()) return false;
  if (maskBufferId == 0) return true;
  // Must follow the shift, since the mask lookup expects points in the box frame.
  RestrictToMask(chains, maskBufferId, levelScale);
  return !chains.IsEmpty();
}

void CEdgeResultModelSource::RestrictToMask(CChainList& chains, zor::ZorId maskBufferId, double levelScale) const {
  const auto* mask = reinterpret_cast<const std::uint8_t*>(zor::InquireBuffer(maskBufferId, zor::kBufferHostAddress));
  const std::int64_t pitch = zor::InquireBuffer(maskBufferId, zor::kBufferPitch);
  const std::int64_t width = zor::InquireBuffer(maskBufferId, zor::kBufferSizeX);
  const std::int64_t height = zor::InquireBuffer(maskBufferId, zor::kBufferSizeY);
  // A box-frame integer point lies on full-size pixel round(x / scale) + box origin; a pixel
  // outside the mask counts as masked.
  const auto kept = [&](const CChainIntPoint& p) {
    // Without a host address each point counts as masked, so the list ends up empty.
    if (mask == nullptr) return false;
    // Undoes the scale and the box shift: p.x = 3 at scale 0.5 with boxX = 10 reads mask column 6
    // + 10 = 16.
    const std::int64_t x = std::llround(static_cast<double>(p.x) / levelScale) + boxX;
    const std::int64_t y = std::llround(static_cast<double>(p.y) / levelScale) + boxY;
    return x >= 0 && y >= 0 && x < width && y < height && mask[y * pitch + x] != 0;
  };
  CChainList ordered;  // a new list appends in order
  for (CEdgeChain& chain : chains) {
    const std::int64_t n = chain.GetPointCount();
    // The loop skips masked points, then takes the next run of kept ones as [begin, i). Kept flags
    // 0 1 1 0 1 give a piece from points 1 and 2, and the lone last point is dropped.
    std::int64_t i = 0;
    while (i < n) {
      while (i < n && !kept(chain.intPoints[i])) ++i;
      const std::int64_t begin = i;
      while (i < n && kept(chain.intPoints[i])) ++i;
      if (begin == 0 && i == n) {
        MoveChain(chain, ordered.Append());  // untouched
        break;
      }
      // Also catches the empty run left when a chain ends in masked points.
      if (i - begin < 2) continue;
      CEdgeChain& piece = ordered.Append();
      CopyPointRange(chain.intPoints, piece.intPoints, begin, i);
      CopyPointRange(chain.points, piece.points, begin, i);
      CopyPointRange(chain.directionCodes, piece.directionCodes, begin, i);
      CopyPointRange(chain.magnitudes, piece.magnitudes, begin, i);
      CopyPointRange(chain.pointWeights, piece.pointWeights, begin, i);
      // The piece is a new chain and takes no scalars from its source, so its box is computed from
      // its own points.
      piece.UpdateBoundingBox();
    }
  }
  // Emptied only now, because the pieces were copied out of these chains.
  chains.Clear();
  for (CEdgeChain& chain : ordered) MoveChain(chain, chains.Append());
  // Splitting and dropping chains upsets the old numbers, which MoveChain carried along, so the
  // list is numbered afresh.
  NumberChains(chains);
}
