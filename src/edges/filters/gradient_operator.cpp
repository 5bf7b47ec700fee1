/*
 * Runs one gradient request over a source image: it takes the X and Y derivatives from virtual
 * steps that a concrete filter overrides, then combines them into magnitude and angle. Compute
 * drives the sequence: it settles one pixel type for the whole call, adopts or forgets the
 * caller's images, makes the derivatives, measures, releases and notifies. These steps share the
 * two derivative identifiers and their given flags, which together decide who frees an image. The
 * source has to be set before Compute, and set again after a call that released it.
 */
#include "edges/filters/gradient_operator.h"

#include "edges/filters/colour_gradient.h"
#include "edges/filters/filter_images.h"
#include "edges/filters/smoothing_operator.h"
#include "zor/buffers.h"
#include "zor/imaging.h"

namespace {

using filter_images::FreeWithParent;
using filter_images::IsFloatImage;

// Control words of the host's gradient operation: the magnitude as 16 sqrt(lambda), or, with
// option word 1, as lambda / 128.
constexpr zor::ZorInt64 kGradientControl = 0x38001;
// For lambda = 16384 the word above gives a magnitude of 16 * 128 = 2048, and this one 16384 / 128
// = 128.
constexpr zor::ZorInt64 kGradientControlEnergy = 0x39001;

}  // namespace

CGradientOperator::CGradientOperator(zor::ZorId system, double smoothnessX, double smoothnessY)
    : CImageFilterOperator(system, smoothnessX, smoothnessY) {}

// Owned images can still be held at this point, because Compute returns without releasing them
// when a derivative step fails.
CGradientOperator::~CGradientOperator() { ReleaseImages(); }

bool CGradientOperator::ComputeGradient(zor::ZorId, zor::ZorId, zor::ZorId, zor::ZorId, zor::ZorId,
                                        const std::uint8_t*, std::uint8_t) {
  return RefreshProcessorFlags();
}

std::uint64_t CGradientOperator::GetAxisKernelSize(std::int64_t, bool) { return 0; }

// Leaves *output as it is. Without an override, a magnitude request with no caller's derivative
// images therefore reaches ComputeMagnitudeAngle with null images and answers false.
bool CGradientOperator::ComputeDerivative(zor::ZorId, zor::ZorId*, bool, bool, std::int64_t, std::uint8_t, bool) {
  return true;
}

void CGradientOperator::PrepareAxis(std::int64_t, bool) {}

bool CGradientOperator::DeriveFloatX(zor::ZorId, zor::ZorId) { return true; }
bool CGradientOperator::DeriveFloatY(zor::ZorId, zor::ZorId) { return true; }
bool CGradientOperator::DeriveByteToFloatX(zor::ZorId, zor::ZorId) { return true; }
bool CGradientOperator::DeriveByteToFloatY(zor::ZorId, zor::ZorId) { return true; }

// Both axes share one width: in frame mode, half sizes of 3 and 5 give 5. The half sizes are only
// read here, so PrepareAxis has to run first.
std::uint64_t CGradientOperator::BorderClearWidth() const noexcept {
  if (m_borderMode != kBorderModeFrame) return 0;
  return m_halfKernelSizeX > m_halfKernelSizeY ? m_halfKernelSizeX : m_halfKernelSizeY;
}

bool CGradientOperator::NeedsBorderClear(std::int64_t axis, bool floatMode, std::uint8_t flag) {
  PrepareAxis(axis, floatMode);
  // Flag 0 lets the border-clearing flag decide alone, whatever the border mode. With flag 1 the
  // mode must be one of the two clearing modes as well.
  if (m_borderClearing != 0 && flag == 0) return true;
  const bool clearingMode = m_borderMode == kBorderModeFrame || m_borderMode == kBorderModeWhole;
  return clearingMode && (m_borderClearing != 0 || floatMode);
}

void CGradientOperator::FreeDerivativeImages() {
  // The given flag is tested first, so a caller's image is only forgotten. Both identifiers are
  // then nulled, which makes a second call harmless.
  if (m_givenX == 0 && m_derivativeX != 0) FreeWithParent(m_derivativeX);
  if (m_givenY == 0 && m_derivativeY != 0) FreeWithParent(m_derivativeY);
  m_derivativeX = 0;
  m_derivativeY = 0;
}

void CGradientOperator::ReleaseImages() {
  FreeDerivativeImages();
  ReleaseSourceCopy();
}

void CGradientOperator::NotifyOutputsModified(zor::ZorId outputX, zor::ZorId outputY, zor::ZorId magnitude,
                                              zor::ZorId angle) {
  MarkImageModified(outputX);
  MarkImageModified(outputY);
  MarkImageModified(magnitude);
  MarkImageModified(angle);
}

std::int64_t CGradientOperator::ResetDerivativeImages() {
  // With the flags at 1 a later FreeDerivativeImages frees nothing, so an owned image must be
  // freed before this call or its identifier is lost.
  m_givenX = 1;
  m_givenY = 1;
  m_derivativeX = 0;
  m_derivativeY = 0;
  m_halfKernelSizeX = 0;
  m_halfKernelSizeY = 0;
  return 0;
}

void CGradientOperator::AdoptOutput(zor::ZorId output, zor::ZorId& image, std::uint8_t& given) {
  if (output != 0) {
    // An owned image left from an earlier call is freed before its identifier is overwritten, as
    // nothing else holds it.
    if (image != 0 && given == 0) FreeWithParent(image);
    image = output;
    given = 1;
    return;
  }
  // Not asked for: a caller's image of the previous call is forgotten; an owned one is kept for
  // reuse.
  if (given == 1) image = 0;
  // Flag 0 together with a null image is the state in which PrepareDerivativeOutput allocates.
  given = 0;
}

bool CGradientOperator::PrepareDerivativeOutput(zor::ZorId source, zor::ZorId* output, bool colour, bool floatMode,
                                                std::uint8_t given, bool clear) {
  // A held image is reused without a look at its size or type; this relies on Compute having freed
  // it when either changed.
  if (given == 0 && *output == 0) {
    const std::int64_t sizeX = zor::InquireBuffer(source, zor::kBufferSizeX);
    const std::int64_t sizeY = zor::InquireBuffer(source, zor::kBufferSizeY);
    const std::int64_t type = floatMode ? zor::kTypeFloat32 : zor::kTypeSigned16;
    const zor::ZorId last = colour ? AllocWorkBufferBands(output, 3, sizeX, sizeY, type)
                                   : AllocWorkBuffer(output, sizeX, sizeY, type);
    if (last == 0) return false;
  }
  // Applies to a caller's image as well as to an allocated one, and has to come before the
  // derivative is written, or it would wipe results.
  if (clear) ClearBorder(*output, BorderClearWidth());
  return true;
}

bool CGradientOperator::Compute(zor::ZorId, zor::ZorId outputX, zor::ZorId outputY, zor::ZorId magnitude,
                                zor::ZorId angle, const std::uint8_t* abortFlag, std::uint8_t alignedRows) {
  m_alignedRows = alignedRows;
  if (m_sizeX < 3 || m_sizeY < 3) return false;
  bool measured = true;

  // Magnitude and angle each need both derivatives, even when the caller asked for neither of them
  // as an output.
  const bool needX = outputX != 0 || magnitude != 0 || angle != 0;
  const bool needY = outputY != 0 || magnitude != 0 || angle != 0;

  // A single float output switches the whole call to float, so derivative images allocated for it
  // are float too; otherwise they are signed 16-bit.
  const bool floatMode = IsFloatImage(outputX) || IsFloatImage(outputY) || IsFloatImage(magnitude) ||
                         IsFloatImage(angle);
  m_typeChanged = (floatMode ? 1 : 0) != m_floatMode ? 1 : 0;
  m_floatMode = floatMode ? 1 : 0;

  const bool colour = m_sourceImage != 0 && zor::InquireBuffer(m_sourceImage, zor::kBufferBands) == 3;

  // Must come before AdoptOutput: the given flags still describe the images held from the previous
  // call, and an owned image of the old size or type must not be reused.
  if (m_sizeChanged != 0 || m_typeChanged != 0) FreeDerivativeImages();

  AdoptOutput(outputX, m_derivativeX, m_givenX);
  AdoptOutput(outputY, m_derivativeY, m_givenY);

  // The byte is read afresh at each poll, once after the X step and once after the Y step. An
  // abort skips the remaining work but still reaches the release and the notices.
  const auto aborted = [abortFlag] { return abortFlag != nullptr && *abortFlag != 0; };
  bool finished = false;

  if (needX) {
    PrepareAxis(0, floatMode);
    const bool clearingMode = m_borderMode == kBorderModeFrame || m_borderMode == kBorderModeWhole;
    // Gives the same answer as NeedsBorderClear(0, floatMode, 1), with the axis already prepared
    // above.
    const bool clear = clearingMode && (m_borderClearing != 0 || floatMode);
    if (!ComputeDerivative(m_sourceImage, &m_derivativeX, colour, floatMode, 0, m_givenX, clear)) return false;
  }
  if (aborted()) finished = true;

  if (!finished && needY) {
    const bool clear = NeedsBorderClear(1, floatMode, 1);
    if (!ComputeDerivative(m_sourceImage, &m_derivativeY, colour, floatMode, 1, m_givenY, clear)) return false;
  }
  if (!finished && aborted()) finished = true;

  if (!finished && (magnitude != 0 || angle != 0)) {
    for (const zor::ZorId output : {magnitude, angle}) {
      if (output == 0) continue;
      // Both axes were prepared by the derivative steps above, so the width already reflects both
      // half sizes even when the first test settles the condition.
      if (NeedsBorderClear(0, floatMode, 1) || NeedsBorderClear(1, floatMode, 1)) {
        ClearBorder(output, BorderClearWidth());
      }
    }
    measured = ComputeMagnitudeAngle(m_derivativeX, m_derivativeY, magnitude, angle);
  }

  // Releasing nulls the derivative members, so the notices below use the arguments; the caller's
  // outputs are not freed and stay valid.
  if (m_releaseFlag != 0) ReleaseImages();
  NotifyOutputsModified(outputX, outputY, magnitude, angle);
  return measured;
}

bool CGradientOperator::ComputeMagnitudeAngle(zor::ZorId derivativeX, zor::ZorId derivativeY, zor::ZorId magnitude,
                                              zor::ZorId angle) {
  if (derivativeX == 0 || derivativeY == 0) return false;
  // The first output: the angle when it is the only one asked for, else the magnitude.
  const zor::ZorId first = (angle != 0 && magnitude == 0) ? angle : magnitude;
  const zor::ZorInt64 bandsX = zor::InquireBuffer(derivativeX, zor::kBufferBands);
  const zor::ZorInt64 bandsOut = zor::InquireBuffer(first, zor::kBufferBands);
  // Only the first output's band count is looked at: when magnitude and angle are both given, the
  // magnitude decides the path for both.
  if (bandsX == 1 || bandsOut == 3) {
    // host's image-processing ordinal 358
    zor::im::Gradient(derivativeX, derivativeY, magnitude, angle, 5,
                      m_optionWord == 1 ? kGradientControlEnergy : kGradientControl);
    return true;
  }
  // Three-band derivatives into single-band outputs: the structure tensor of the colour gradient.
  return ComputeColourGradient(*this, derivativeX, derivativeY, magnitude, angle);
}
