// CImageFilterOperator: the abstract base of every filter operator of the edge pipeline (smoothing,
// gradient and derivative operators and their recursive and kernel-based implementations).
//
// It holds what all filters share: the host system whose processor features choose scalar,
// 16-byte or 32-byte vector code, the smoothness per axis with the scale, the source image with
// its size, the per-call flags and the border settings. Its services adopt a source image (with a
// host-addressable copy when the host cannot address the caller's samples), allocate work images
// with optionally padded rows, clear an image border and refresh the processor flags.
//
// Ownership: the source image belongs to the caller unless the owns-copy flag is set; the copy is
// freed at the next SetSourceImage, by ReleaseSourceCopy at the end of a compute entry (release
// flag set) or by the destructors of the gradient and derivative operators. Every other image an
// operator allocates is freed by the derived class that allocated it.
//
// One operator serves one computation at a time on the calling thread; nothing here is locked.
#pragma once

#include <cstdint>

#include "zor/types.h"

class CImageFilterOperator {
 public:
  // Border modes: clear a frame of the output (kBorderModeFrame) or the whole output
  // (kBorderModeWhole) before writing it; any other value means no border treatment.
  static constexpr std::int64_t kBorderModeFrame = -9999;
  static constexpr std::int64_t kBorderModeWhole = 0x1000059;
  // Attribute word of the work and copy images: image and processing.
  static constexpr std::int64_t kWorkAttribute = 20;

  // Smoothness Y becomes smoothness X when the given Y is negative or not a number. Fills the
  // processor flags from the system.
  CImageFilterOperator(zor::ZorId system, double smoothnessX, double smoothnessY);
  // Frees nothing: the derived operators that own images release them in their own destructors.
  virtual ~CImageFilterOperator();
  CImageFilterOperator(const CImageFilterOperator&) = delete;
  CImageFilterOperator& operator=(const CImageFilterOperator&) = delete;

  // ---- Virtual operations (the derived classes answer or replace them) -------------------------

  // A yes/no property of the class; no operation asks for it.
  virtual bool ClassProperty() const = 0;
  // Draws the filter's impulse response into the image; the base draws nothing and answers 0.
  virtual std::int64_t RenderKernel(zor::ZorId image, std::int64_t selector);
  // Support of the filter in pixels for a bit depth; the base writes 3 to both sizes and
  // answers 3.
  virtual std::uint64_t GetKernelSize(std::int64_t selector, std::int64_t bitDepth, std::uint64_t* sizeX,
                                      std::uint64_t* sizeY, std::uint64_t minimumX, std::uint64_t minimumY);
  // 0 smoothing operator, 1 gradient operator, 2 derivative operator, 3 recursive filters,
  // 4 or 5 kernel-based gradient filters.
  virtual std::int32_t KindCode() const = 0;

  // ---- Configuration ---------------------------------------------------------------------------

  // Stores X and the scale, and Y, or X again when Y is negative or not a number. No range check.
  void SetSmoothness(double smoothnessX, double smoothnessY, double scale);
  void SetOptionWord(std::uint32_t word) noexcept { m_optionWord = word; }
  // 0 is stored as 0; an even value is lowered by 1; the stored value is then at least 3.
  bool SetKernelSize(std::uint64_t size);
  void SetBorderMode(std::int64_t mode) noexcept { m_borderMode = mode; }
  void SetBorderValue(double value) noexcept { m_borderValue = value; }
  void SetDepthCode(std::int32_t code) noexcept { m_depthCode = code; }
  void SetAlignedRows(std::uint8_t flag) noexcept { m_alignedRows = flag; }
  void SetBorderClearing(std::uint8_t flag) noexcept { m_borderClearing = flag; }

  // ---- Source image ----------------------------------------------------------------------------

  // Adopts the source for one computation: frees a copy held from before, records the image's
  // size and band count (the size-changed flag tells whether they differ from the previous
  // source's) and keeps the image itself, or a copy of it on the host's default system when the
  // host cannot address its samples. False for a null image (sizes and flags keep their values)
  // and when the host cannot allocate the copy (the source image stays null, the size-changed
  // flag is set): a compute entry then stops with false.
  bool SetSourceImage(zor::ZorId image);
  // The image itself when the host can address its samples (every band of a several-band image),
  // otherwise a copy on the system that the operator then owns (owns-copy flag set); null when
  // the copy cannot be allocated.
  zor::ZorId GetHostAccessibleImage(zor::ZorId image, zor::ZorId system);
  // Frees the source image when it is an owned copy; the source image becomes null in every case.
  // The owns-copy flag is left for the next SetSourceImage to clear.
  void ReleaseSourceCopy();

  // ---- Services --------------------------------------------------------------------------------

  // Refills the four processor flag bytes from the operator's system; answers true.
  bool RefreshProcessorFlags();

  // Sets a frame of `width` pixels on the four sides of the image to 0; width 0, or a frame that
  // would cover the image, clears the whole image.
  static void ClearBorder(zor::ZorId image, std::uint64_t width);

  // Allocates a work image of the size and pixel type on the host's default system. With the
  // aligned-rows flag set and a width that is not a multiple of 16, a parent of the width rounded
  // up to 16 is allocated and *out becomes its child at the origin with the asked size. The answer
  // is the identifier to free last (the parent when padded, else *out); 0 when the host refuses
  // (*out is then null and nothing is left allocated). Callers free *out first and then the
  // answer when it differs.
  zor::ZorId AllocWorkBuffer(zor::ZorId* out, std::int64_t sizeX, std::int64_t sizeY, std::int64_t type);
  // The same for an image of several bands.
  zor::ZorId AllocWorkBufferBands(zor::ZorId* out, std::int64_t bands, std::int64_t sizeX, std::int64_t sizeY,
                                  std::int64_t type);

  // ---- Fields ----------------------------------------------------------------------------------

  std::uint64_t GetKernelSizeSetting() const noexcept { return m_kernelSize; }
  double GetScale() const noexcept { return m_scale; }
  std::int32_t GetDepthCode() const noexcept { return m_depthCode; }
  zor::ZorId GetSystem() const noexcept { return m_system; }
  const std::uint8_t* GetProcessorFlags() const noexcept { return m_processorFlags; }
  bool HasProcessorFlag(int index) const noexcept { return m_processorFlags[index] != 0; }
  std::uint8_t GetReleaseFlag() const noexcept { return m_releaseFlag; }
  std::uint8_t GetAlignedRows() const noexcept { return m_alignedRows; }
  double GetSmoothnessX() const noexcept { return m_smoothnessX; }
  double GetSmoothnessY() const noexcept { return m_smoothnessY; }
  zor::ZorId GetSourceImage() const noexcept { return m_sourceImage; }
  std::int64_t GetSizeX() const noexcept { return m_sizeX; }
  std::int64_t GetSizeY() const noexcept { return m_sizeY; }
  std::uint8_t GetSingleBand() const noexcept { return m_singleBand; }
  std::uint8_t GetFloatMode() const noexcept { return m_floatMode; }
  std::uint32_t GetOptionWord() const noexcept { return m_optionWord; }
  std::uint8_t GetSizeChanged() const noexcept { return m_sizeChanged; }
  std::uint8_t GetTypeChanged() const noexcept { return m_typeChanged; }
  std::uint8_t GetOwnsCopy() const noexcept { return m_ownsCopy; }
  std::int64_t GetBorderMode() const noexcept { return m_borderMode; }
  double GetBorderValue() const noexcept { return m_borderValue; }
  std::uint8_t GetBorderClearing() const noexcept { return m_borderClearing; }

 protected:
  std::uint64_t m_kernelSize = 0;  // odd and at least 3 when set; 0: not set
  double m_scale = 1.0;
  std::int32_t m_depthCode = 2;  // 0 or 1: 8 bits, 2 or 3: 16 bits, 4 or 5: 32 bits
  zor::ZorId m_system = 0;
  std::uint8_t m_spare1 = 0;
  std::uint8_t m_spare2 = 0;
  std::uint8_t m_processorFlags[4] = {0, 0, 0, 0};  // indices in foundation/processor_features.h
  std::uint8_t m_releaseFlag = 1;  // the compute entries release the source copy at their end
  std::uint8_t m_alignedRows = 0;  // AllocWorkBuffer pads rows to a multiple of 16 pixels
  double m_smoothnessX = 0.0;
  double m_smoothnessY = 0.0;
  zor::ZorId m_sourceImage = 0;
  std::int64_t m_sizeX = 0;
  std::int64_t m_sizeY = 0;
  std::uint8_t m_singleBand = 1;
  std::uint8_t m_floatMode = 0;
  std::uint32_t m_optionWord = 0;
  std::uint8_t m_sizeChanged = 0;
  std::uint8_t m_typeChanged = 0;
  std::uint8_t m_ownsCopy = 0;
  std::int64_t m_borderMode = kBorderModeFrame;
  double m_borderValue = 0.0;
  std::uint8_t m_borderClearing = 1;
  std::int64_t m_spareSetting1 = zor::kDefault;
  std::int64_t m_spareSetting2 = zor::kDefault;
};

// Ends the process with "Not enough buffer memory to process." (titled "Fatal memory error.",
// exit code 1) when the host buffer identifier is null; otherwise does nothing.
void CheckBufferAllocated(zor::ZorId buffer);
