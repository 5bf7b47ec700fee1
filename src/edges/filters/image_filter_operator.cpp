#include "edges/filters/image_filter_operator.h"

#include <cmath>

#include "foundation/memory.h"
#include "foundation/processor_features.h"
#include "zor/buffers.h"

namespace {

// Smoothness Y as the setters store it: X again when Y is negative or not a number.
double EffectiveSmoothnessY(double smoothnessX, double smoothnessY) {
  return (smoothnessY < 0.0 || std::isnan(smoothnessY)) ? smoothnessX : smoothnessY;
}

// The width rounded up to a multiple of 16, computed in double precision and truncated. A width
// too large for the conversion is left as it is (the host refuses such a size anyway).
std::int64_t PaddedWidth(std::int64_t sizeX) {
  const double padded = std::trunc((static_cast<double>(sizeX) + 15.0) * 0.0625) * 16.0;
  if (!(padded > -9.0e18 && padded < 9.0e18)) return sizeX;
  return static_cast<std::int64_t>(padded);
}

// Allocates size X x size Y straight, or a padded parent with a child of the asked size; the
// allocator is the host's one-band or several-band allocation.
template <typename Allocate>
zor::ZorId AllocPadded(std::uint8_t alignedRows, zor::ZorId* out, std::int64_t sizeX, std::int64_t sizeY,
                       Allocate allocate) {
  const std::int64_t padded = PaddedWidth(sizeX);
  if (alignedRows != 0 && padded != sizeX) {
    *out = 0;
    const zor::ZorId parent = allocate(padded);
    if (parent == 0) return 0;
    if (zor::AllocateRegionChild(parent, 0, 0, sizeX, sizeY, out) == 0) {
      // Without its child the parent is of no use to the caller, who would otherwise go on with a
      // null work image: give it back and report the failure.
      *out = 0;
      zor::FreeBuffer(parent);
      return 0;
    }
    return parent;
  }
  *out = allocate(sizeX);
  return *out;
}

}  // namespace

CImageFilterOperator::CImageFilterOperator(zor::ZorId system, double smoothnessX, double smoothnessY)
    : m_system(system), m_smoothnessX(smoothnessX), m_smoothnessY(EffectiveSmoothnessY(smoothnessX, smoothnessY)) {
  FillProcessorFeatureFlags(m_processorFlags, m_system);
}

CImageFilterOperator::~CImageFilterOperator() = default;

std::int64_t CImageFilterOperator::RenderKernel(zor::ZorId /*image*/, std::int64_t /*selector*/) { return 0; }

std::uint64_t CImageFilterOperator::GetKernelSize(std::int64_t /*selector*/, std::int64_t /*bitDepth*/,
                                                  std::uint64_t* sizeX, std::uint64_t* sizeY,
                                                  std::uint64_t /*minimumX*/, std::uint64_t /*minimumY*/) {
  *sizeX = 3;
  *sizeY = 3;
  return 3;
}

void CImageFilterOperator::SetSmoothness(double smoothnessX, double smoothnessY, double scale) {
  m_smoothnessX = smoothnessX;
  m_scale = scale;
  m_smoothnessY = EffectiveSmoothnessY(smoothnessX, smoothnessY);
}

bool CImageFilterOperator::SetKernelSize(std::uint64_t size) {
  if (size == 0) {
    m_kernelSize = 0;
    return true;
  }
  if ((size & 1u) == 0) size -= 1;
  m_kernelSize = size < 3 ? 3 : size;
  return true;
}

bool CImageFilterOperator::SetSourceImage(zor::ZorId image) {
  if (m_ownsCopy != 0 && m_sourceImage != 0) zor::FreeBuffer(m_sourceImage);
  m_sourceImage = 0;
  m_ownsCopy = 0;
  if (image == 0) return false;

  const std::int64_t sizeX = zor::InquireBuffer(image, zor::kBufferSizeX);
  const std::int64_t sizeY = zor::InquireBuffer(image, zor::kBufferSizeY);
  m_sourceImage = GetHostAccessibleImage(image, zor::kDefaultSystem);
  if (m_sourceImage == 0) {
    // The host could not make the addressable copy: nothing can be computed from this source.
    m_sizeChanged = 1;
    m_sizeX = sizeX;
    m_sizeY = sizeY;
    m_singleBand = 0;
    return false;
  }
  const std::uint8_t single = zor::InquireBuffer(m_sourceImage, zor::kBufferBands) == 1 ? 1 : 0;
  m_sizeChanged = (sizeX != m_sizeX || sizeY != m_sizeY || single != m_singleBand) ? 1 : 0;
  m_sizeX = sizeX;
  m_sizeY = sizeY;
  m_singleBand = single;
  return true;
}

zor::ZorId CImageFilterOperator::GetHostAccessibleImage(zor::ZorId image, zor::ZorId system) {
  const std::int64_t bands = zor::InquireBuffer(image, zor::kBufferBands);
  zor::ZorId copy = 0;
  if (bands == 1) {
    if (zor::InquireBuffer(image, zor::kBufferMemoryOwner) != 0) return image;
    copy = zor::AllocateBuffer(system, zor::InquireBuffer(image, zor::kBufferSizeX),
                               zor::InquireBuffer(image, zor::kBufferSizeY), zor::InquireBuffer(image, zor::kBufferType),
                               kWorkAttribute);
  } else {
    const std::int64_t word = zor::InquireBuffer(image, zor::kBufferAttributeWord);
    bool usable = false;
    if ((word & 0x40000) != 0 && (word & 0x4000) == 0) {
      usable = true;
      for (std::int64_t band = 0; band < bands && usable; ++band) {
        const zor::ZorId child = zor::AllocateBandChild(image, band);
        if (child == 0) {
          usable = false;
        } else {
          if (zor::InquireBuffer(child, zor::kBufferMemoryOwner) == 0) usable = false;
          zor::FreeBuffer(child);
        }
      }
    }
    if (usable) return image;
    copy = zor::AllocateBandBuffer(system, bands, zor::InquireBuffer(image, zor::kBufferSizeX),
                                   zor::InquireBuffer(image, zor::kBufferSizeY),
                                   zor::InquireBuffer(image, zor::kBufferType), kWorkAttribute);
  }
  if (copy == 0) return 0;
  zor::CopyBuffer(image, copy);
  m_ownsCopy = 1;
  return copy;
}

void CImageFilterOperator::ReleaseSourceCopy() {
  if (m_ownsCopy != 0 && m_sourceImage != 0) zor::FreeBuffer(m_sourceImage);
  m_sourceImage = 0;
}

bool CImageFilterOperator::RefreshProcessorFlags() {
  FillProcessorFeatureFlags(m_processorFlags, m_system);
  return true;
}

void CImageFilterOperator::ClearBorder(zor::ZorId image, std::uint64_t width) {
  const auto sizeX = static_cast<std::uint64_t>(zor::InquireBuffer(image, zor::kBufferSizeX));
  const auto sizeY = static_cast<std::uint64_t>(zor::InquireBuffer(image, zor::kBufferSizeY));
  const std::uint64_t twice = width * 2;
  if (width == 0 || twice >= sizeX || twice >= sizeY) {
    zor::FillBuffer(image, 0.0);
    return;
  }
  // 2w is below both sizes here, so every frame lies inside the image (unsigned arithmetic, as
  // the comparisons are).
  const auto I = [](std::uint64_t v) { return static_cast<std::int64_t>(v); };
  const std::uint64_t w = width;
  const std::int64_t frames[4][4] = {
      {0, 0, I(sizeX), I(w)},                        // top rows
      {0, I(sizeY - w), I(sizeX), I(w)},             // bottom rows
      {0, I(w), I(w), I(sizeY - twice)},             // left columns between them
      {I(sizeX - w), I(w), I(w), I(sizeY - twice)},  // right columns between them
  };
  for (const auto& f : frames) {
    const zor::ZorId child = zor::AllocateRegionChild(image, f[0], f[1], f[2], f[3]);
    zor::FillBuffer(child, 0.0);
    zor::FreeBuffer(child);
  }
}

zor::ZorId CImageFilterOperator::AllocWorkBuffer(zor::ZorId* out, std::int64_t sizeX, std::int64_t sizeY,
                                                 std::int64_t type) {
  return AllocPadded(m_alignedRows, out, sizeX, sizeY, [&](std::int64_t width) {
    return zor::AllocateBuffer(zor::kDefaultSystem, width, sizeY, type, kWorkAttribute);
  });
}

zor::ZorId CImageFilterOperator::AllocWorkBufferBands(zor::ZorId* out, std::int64_t bands, std::int64_t sizeX,
                                                      std::int64_t sizeY, std::int64_t type) {
  return AllocPadded(m_alignedRows, out, sizeX, sizeY, [&](std::int64_t width) {
    return zor::AllocateBandBuffer(zor::kDefaultSystem, bands, width, sizeY, type,
                                   kWorkAttribute);
  });
}

void CheckBufferAllocated(zor::ZorId buffer) {
  if (buffer == 0) FatalBufferMemoryExit();
}
