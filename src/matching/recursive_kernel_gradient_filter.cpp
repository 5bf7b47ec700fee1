/*
 * Builds and caches kernel buffers for a gradient filter, one per axis and number kind (integer or
 * float), drawn by an embedded renderer. GetKernelX and GetKernelY go through GetKernel, which
 * reuses a buffer that still matches the settings or has AllocKernelImage size and allocate a new
 * one. Size fitting may lower the renderer's smoothness, and drawing relies on that state, so it
 * must follow the fitting directly. The filter owns the buffers: a later request can free a kernel
 * returned earlier.
 */
#include "matching/recursive_kernel_gradient_filter.h"

#include <cmath>
#include <cstdint>

#include "zor/buffers.h"
#include "zor/imaging.h"

namespace {

constexpr std::int64_t kFloatKernelBits = 16;
constexpr std::int64_t kSmallestKernel = 3;

std::uint64_t AtLeastSmallest(std::uint64_t n) noexcept { return n < kSmallestKernel ? kSmallestKernel : n; }

// The minimum kernel side that keeps an origin inside the kernel: 2 (R/2 - origin) + 1 in signed
// arithmetic, 1 for the default origin; at least 3, and never more than R asks (an origin inside a
// kernel of R needs no more).
std::uint64_t MinimumForOrigin(std::int64_t requested, std::int64_t origin) noexcept {
  const std::int64_t largest = requested > kSmallestKernel ? requested : kSmallestKernel;
  if (origin == zor::kDefault) return kSmallestKernel;
  std::int64_t half = 0;
  std::int64_t minimum = 0;
  // The farther the origin lies before the centre, the larger the kernel must stay. For a request
  // of 9, origin 1 gives half 3 and a minimum of 7, while origin 3 gives 3; an origin of -1 would
  // need more than 9 and gets 9.
  if (__builtin_sub_overflow(requested / 2, origin, &half) || half > (largest - 1) / 2) return largest;
  minimum = 2 * half + 1;
  return minimum < kSmallestKernel ? kSmallestKernel : static_cast<std::uint64_t>(minimum);
}

// trunc(v) as a 64-bit attribute value (0 for not a number, saturated beyond the range).
zor::ZorInt64 TruncatedAttribute(double v) noexcept {
  // Not a number fails both comparisons below and would reach an undefined cast, so it is handled
  // first.
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<zor::ZorInt64>(v);
}

// The origin attribute of a kernel of side n for a requested size R: origin - (R - n)/2.
zor::ZorInt64 OriginAttribute(std::int64_t origin, std::int64_t requested, std::int64_t n) noexcept {
  if (origin == zor::kDefault) return zor::kDefault;
  std::int64_t shifted = 0;
  // A kernel smaller than requested loses the same margin on both sides, so the origin moves by
  // that margin: origin 1 for a request of 9 becomes 0 in a kernel of 7.
  if (__builtin_sub_overflow(origin, (requested - n) / 2, &shifted)) return origin;
  return shifted;
}

}  // namespace

CRecursiveKernelGradientFilter::CRecursiveKernelGradientFilter(zor::ZorId system)
    : CKernelGradientFilter(system), m_renderer(zor::kDefaultSystem, 50.0, -1.0) {
  // Provisional halves from the configured size; PrepareAxis and AllocKernelImage replace them
  // with halves of the fitted size.
  m_halfKernelSizeX = m_kernelSize / 2;
  m_halfKernelSizeY = m_kernelSize / 2;
}

CRecursiveKernelGradientFilter::~CRecursiveKernelGradientFilter() {
  for (zor::ZorId* kernel : {&m_kernelXFloat, &m_kernelYFloat, &m_kernelXInteger, &m_kernelYInteger}) {
    if (*kernel != 0) zor::FreeBuffer(*kernel);
    *kernel = 0;
  }
}

std::int64_t CRecursiveKernelGradientFilter::BitsOfDepthCode(std::int32_t code) noexcept {
  // Every code other than 0, 1, 4 and 5 counts as 16 bits, unknown ones included.
  switch (code) {
    case 0:
    case 1:
      return 8;
    case 4:
    case 5:
      return 32;
    default:
      return 16;
  }
}

std::int64_t CRecursiveKernelGradientFilter::KernelBits(bool floatFlag) const noexcept {
  // Float kernels are sized as for 16 bits whatever the depth code, although their buffer holds
  // 32-bit floats.
  return floatFlag ? kFloatKernelBits : BitsOfDepthCode(m_depthCode);
}

// The result holds references to the filter's members, so writes through a const CAxis change the
// filter itself. Any axis other than 0 is taken as Y.
CRecursiveKernelGradientFilter::CAxis CRecursiveKernelGradientFilter::Axis(std::int64_t axis) noexcept {
  if (axis == 0) {
    return CAxis{0, m_kernelXInteger, m_kernelXFloat, m_halfKernelSizeX, m_truncatedX, m_integerCacheX, m_floatCacheX};
  }
  return CAxis{1, m_kernelYInteger, m_kernelYFloat, m_halfKernelSizeY, m_truncatedY, m_integerCacheY, m_floatCacheY};
}

std::uint64_t CRecursiveKernelGradientFilter::GetKernelSize(std::int64_t axis, std::int64_t bitDepth,
                                                            std::uint64_t* sizeX, std::uint64_t* sizeY,
                                                            std::uint64_t minimumX, std::uint64_t minimumY) {
  std::uint8_t* truncated = axis == 0 ? &m_truncatedX : (axis == 1 ? &m_truncatedY : nullptr);
  if (truncated != nullptr) *truncated = 0;
  // Starts again from the configured smoothness, because an earlier fitting may have left the
  // renderer with a reduced one.
  m_renderer.SetSmoothness(m_smoothnessX, m_smoothnessY, m_scale);
  std::uint64_t n = m_renderer.GetKernelSize(axis, bitDepth, sizeX, sizeY, minimumX, minimumY);
  const std::int64_t requested = RequestedSize();
  // A requested size of 0 means no limit, so the renderer's natural size is kept.
  if (requested == 0) return AtLeastSmallest(n);
  const auto limit = static_cast<std::uint64_t>(requested);
  double smoothnessX = m_smoothnessX - 1.0;
  double smoothnessY = m_smoothnessY - 1.0;
  // Lowers both smoothness values by 1 per round until the kernel fits or either reaches 0. From 3
  // it tries 2 and then 1; the renderer keeps the last value tried.
  while (n > limit && smoothnessX > 0.0 && smoothnessY > 0.0) {
    m_renderer.SetSmoothness(smoothnessX, smoothnessY, m_scale);
    n = m_renderer.GetKernelSize(axis, bitDepth, sizeX, sizeY, minimumX, minimumY);
    smoothnessX -= 1.0;
    smoothnessY -= 1.0;
  }
  if (n <= limit) return AtLeastSmallest(n);
  // Even the lowest smoothness tried was too large, so the size is cut to the limit. The flag
  // makes GetKernel rebuild this axis instead of reusing the cut kernel.
  if (truncated != nullptr) *truncated = 1;
  return AtLeastSmallest(limit);
}

std::uint64_t CRecursiveKernelGradientFilter::GetAxisKernelSize(std::int64_t axis, bool floatFlag) {
  std::uint64_t sizeX = 0;
  std::uint64_t sizeY = 0;
  return GetKernelSize(axis, KernelBits(floatFlag), &sizeX, &sizeY, kSmallestKernel, kSmallestKernel);
}

void CRecursiveKernelGradientFilter::PrepareAxis(std::int64_t axis, bool floatMode) {
  if (axis != 0 && axis != 1) return;
  const CAxis fields = Axis(axis);
  // Each kind of kernel keeps its own build cache, so that a kernel of one kind built with a new
  // smoothness never stands for the other kind's kernel built with the old one.
  const CBuildCache& cache = floatMode ? fields.floatCache : fields.integerCache;
  const bool smoothnessChanged = m_smoothnessX != cache.smoothnessX || m_smoothnessY != cache.smoothnessY;
  // Only the half size is updated here. The cache is left alone, so the next GetKernel still sees
  // the changed smoothness and rebuilds.
  if (!smoothnessChanged && !(floatMode && fields.floatKernel == 0)) return;
  std::uint64_t sizeX = 0;
  std::uint64_t sizeY = 0;
  fields.halfKernelSize =
      GetKernelSize(axis, KernelBits(floatMode), &sizeX, &sizeY, kSmallestKernel, kSmallestKernel) / 2;
}

zor::ZorId CRecursiveKernelGradientFilter::GetKernelX(bool floatFlag, std::int64_t maximumSize) {
  return GetKernel(Axis(0), floatFlag, maximumSize);
}

zor::ZorId CRecursiveKernelGradientFilter::GetKernelY(bool floatFlag, std::int64_t maximumSize) {
  return GetKernel(Axis(1), floatFlag, maximumSize);
}

std::uint64_t CRecursiveKernelGradientFilter::AllocKernelImage(zor::ZorId& kernel, const CAxis& axis, bool floatFlag,
                                                               std::uint64_t minimumX, std::uint64_t minimumY,
                                                               std::int64_t maximumSize) {
  if (kernel != 0) zor::FreeBuffer(kernel);
  kernel = 0;
  const std::uint64_t requested = m_kernelSize;
  if (maximumSize < kNoSizeLimit) {
    // The cap is made odd so that the kernel keeps a centre: a maximum of 8 becomes 7.
    // GetKernelSize still raises the result to at least 3.
    std::int64_t cap = (maximumSize & 1) == 0 ? maximumSize - 1 : maximumSize;
    if (cap < 1) cap = 1;
    const auto odd = static_cast<std::uint64_t>(cap);
    // The cap replaces m_kernelSize only during the size calculation below; a configured 0,
    // meaning no limit, takes the cap as well.
    m_kernelSize = requested == 0 || odd < requested ? odd : requested;
  }
  std::uint64_t sizeX = 0;
  std::uint64_t sizeY = 0;
  const std::uint64_t n = GetKernelSize(axis.axis, KernelBits(floatFlag), &sizeX, &sizeY, minimumX, minimumY);
  // Restores the configured size, which GetKernel compares and records for later requests.
  m_kernelSize = requested;
  const zor::ZorInt64 type = floatFlag ? zor::kTypeFloat32 : zor::kTypeSignedFlag + KernelBits(false);
  const auto side = static_cast<zor::ZorInt64>(n);
  kernel = zor::AllocateBuffer(zor::kDefaultSystem, side, side, type, zor::kAttributeKernel);
  CheckBufferAllocated(kernel);
  axis.halfKernelSize = n / 2;
  return n;
}

zor::ZorId CRecursiveKernelGradientFilter::GetKernel(const CAxis& axis, bool floatFlag, std::int64_t maximumSize) {
  zor::ZorId& kernel = floatFlag ? axis.floatKernel : axis.integerKernel;
  CBuildCache& cache = floatFlag ? axis.floatCache : axis.integerCache;
  if (kernel != 0) {
    const zor::ZorInt64 width = zor::InquireBuffer(kernel, zor::kBufferSizeX);
    const zor::ZorInt64 height = zor::InquireBuffer(kernel, zor::kBufferSizeY);
    // The cached kernel is dropped if its longer side exceeds this caller's maximum. The truncated
    // flag belongs to the axis, so it also drops a kernel of the other number kind.
    if ((width > height ? width : height) > maximumSize || axis.truncated != 0) {
      zor::FreeBuffer(kernel);
      kernel = 0;
    }
  }
  const std::int64_t requested = RequestedSize();
  const bool sameSmoothness = cache.smoothnessX == m_smoothnessX && cache.smoothnessY == m_smoothnessY;
  // Requested size and depth code are compared for integer kernels only; a float kernel is reused
  // on smoothness alone.
  const bool sameInteger = floatFlag || (cache.kernelSize == requested && cache.depthCode == m_depthCode);
  const bool reuse = kernel != 0 && sameSmoothness && sameInteger;
  // The comparison above must come first, since these lines overwrite the values it reads.
  cache.smoothnessX = m_smoothnessX;
  cache.smoothnessY = m_smoothnessY;
  if (!floatFlag) {
    cache.kernelSize = requested;
    cache.depthCode = m_depthCode;
  }

  std::int64_t n = 0;
  if (reuse) {
    n = zor::InquireBuffer(kernel, zor::kBufferSizeX);
  } else {
    m_renderer.SetSmoothness(m_smoothnessX, m_smoothnessY, m_scale);
    const std::uint64_t minimumX = MinimumForOrigin(requested, OriginX());
    const std::uint64_t minimumY = MinimumForOrigin(requested, OriginY());
    n = static_cast<std::int64_t>(AllocKernelImage(kernel, axis, floatFlag, minimumX, minimumY, maximumSize));
    // The embedded filter draws with the smoothness the size fitting left it.
    const std::int64_t shift = m_renderer.RenderKernel(kernel, axis.axis);
    // The returned shift is the power of two by which the integer coefficients are scaled, so the
    // normalization divides it out again: a shift of 4 sets 16. The range check keeps the shifted
    // 1 positive in 64 bits.
    if (!floatFlag && shift >= 0 && shift < 63) {
      zor::ControlBuffer(kernel, zor::im::kKernelNormalization, zor::ZorInt64{1} << shift);
    }
  }
  // Border and origin settings take no part in the reuse decision, so they are written on every
  // call, to reused kernels too.
  zor::ControlBuffer(kernel, zor::im::kKernelBorderMode, m_borderMode);
  zor::ControlBuffer(kernel, zor::im::kKernelBorderValue, TruncatedAttribute(m_borderValue));
  zor::ControlBuffer(kernel, zor::im::kKernelOriginX, OriginAttribute(OriginX(), requested, n));
  zor::ControlBuffer(kernel, zor::im::kKernelOriginY, OriginAttribute(OriginY(), requested, n));
  return kernel;
}
