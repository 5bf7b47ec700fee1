// CRecursiveKernelGradientFilter (also known as CModelKernelGradientFilter): the kernel gradient
// operator of the model image. It draws the impulse response of an embedded recursive gradient
// filter into square kernel images and hands them to the kernel gradient filter, whose derive
// operation convolves the model image with them in the host.
//
// A requested kernel size R (0: automatic) is met by lowering the smoothness of the embedded
// filter, X and Y together, one step at a time; when even the lowest smoothness tried does not fit,
// the kernel is cut to R and the axis is marked truncated, which makes its next kernel request
// rebuild. The operator's own smoothness never changes; the embedded filter keeps the last
// smoothness it was given.
//
// Kernel images: n x n (n odd) on the host's default system with the kernel attribute, signed
// integers of the pixel type word's bits (8, 16 or 32) or 32-bit float. Each carries the host's
// kernel attributes: normalisation 2^s (integer kernels; s is the shift of the rendering), border
// mode, trunc(border value) and the origin (Z_DEFAULT for the centre). Each axis caches its kernels
// and rebuilds one only when the settings it was built with changed. A kernel image the host
// refuses ends the process ("Not enough buffer memory to process.", exit code 1).
//
// The operator owns its four kernel images. One operator serves one call at a time.
#pragma once

#include <cstdint>

#include "edges/filters/kernel_gradient_filter.h"
#include "edges/recursive/recursive_gradient_filter.h"
#include "zor/types.h"

class CRecursiveKernelGradientFilter : public CKernelGradientFilter {
 public:
  explicit CRecursiveKernelGradientFilter(zor::ZorId system);
  // Frees the float X, float Y, integer X and integer Y kernels, then the embedded filter and the
  // bases go.
  ~CRecursiveKernelGradientFilter() override;

  std::int32_t KindCode() const override { return 4; }

  // The kernel size n of axis 0 or 1 at the bit depth with the minimum sizes: the embedded
  // filter's support for the operator's smoothness, at least 3, when R is 0 or the support fits R;
  // else the support after lowering the smoothness until it fits (or a smoothness reaches 0, and
  // then R itself, at least 3, with the axis marked truncated). The embedded filter writes the
  // out sizes of the last support it computed.
  std::uint64_t GetKernelSize(std::int64_t axis, std::int64_t bitDepth, std::uint64_t* sizeX, std::uint64_t* sizeY,
                              std::uint64_t minimumX, std::uint64_t minimumY) override;
  // GetKernelSize of the axis at 16 bits (float flag) or the pixel type word's bits, minima 3.
  std::uint64_t GetAxisKernelSize(std::int64_t axis, bool floatFlag) override;
  // Before a derivative of the axis: when the smoothness differs from the one the axis' kernel of
  // the kind was built with, or a float kernel is asked for and none exists, the half kernel size
  // of the axis becomes GetKernelSize / 2. The build caches stay.
  void PrepareAxis(std::int64_t axis, bool floatMode) override;
  // The kernel image of the X or Y derivative, reused or built; its larger side is at most the
  // odd part of the maximum size unless 3 is larger.
  zor::ZorId GetKernelX(bool floatFlag, std::int64_t maximumSize) override;
  zor::ZorId GetKernelY(bool floatFlag, std::int64_t maximumSize) override;

  bool IsTruncatedX() const noexcept { return m_truncatedX != 0; }
  const CRecursiveGradientFilter& GetRenderer() const noexcept { return m_renderer; }

  // Bits of a pixel type word: 8 for 0 and 1, 16 for 2 and 3, 32 for 4 and 5; 16 otherwise.
  static std::int64_t BitsOfDepthCode(std::int32_t code) noexcept;

 private:
  // What an axis' kernel of one kind was last built or asked with.
  struct CBuildCache {
    double smoothnessX = 0.0;
    double smoothnessY = 0.0;
    std::int64_t kernelSize = 0;   // integer kernels only
    std::int32_t depthCode = 0;    // integer kernels only
  };
  // The fields of one axis.
  struct CAxis {
    std::int64_t axis;
    zor::ZorId& integerKernel;
    zor::ZorId& floatKernel;
    std::uint64_t& halfKernelSize;
    std::uint8_t& truncated;
    CBuildCache& integerCache;
    CBuildCache& floatCache;
  };
  CAxis Axis(std::int64_t axis) noexcept;

  zor::ZorId GetKernel(const CAxis& axis, bool floatFlag, std::int64_t maximumSize);
  // Frees the kernel, makes a new one of the size that the capped request gives and records half
  // its side; answers the side.
  std::uint64_t AllocKernelImage(zor::ZorId& kernel, const CAxis& axis, bool floatFlag, std::uint64_t minimumX,
                                 std::uint64_t minimumY, std::int64_t maximumSize);
  // The bits a kernel of the kind is drawn at.
  std::int64_t KernelBits(bool floatFlag) const noexcept;
  std::int64_t RequestedSize() const noexcept { return static_cast<std::int64_t>(m_kernelSize); }
  // The kernel origin X and Y of the filter base (Z_DEFAULT: the centre).
  std::int64_t OriginX() const noexcept { return m_spareSetting1; }
  std::int64_t OriginY() const noexcept { return m_spareSetting2; }

  std::uint8_t m_truncatedX = 0;
  std::uint8_t m_truncatedY = 0;
  CBuildCache m_integerCacheX;
  CBuildCache m_floatCacheX;
  CBuildCache m_integerCacheY;
  CBuildCache m_floatCacheY;
  CRecursiveGradientFilter m_renderer;
};
