// The colour gradient: one gradient magnitude and one orientation code per pixel from the X and Y
// derivatives of a three-band image, so that no band wins over the others.
//
// With x1, x2, x3 the X derivatives and y1, y2, y3 the Y derivatives of a pixel, the structure
// tensor summed over the bands is [[gxx, gxy], [gxy, gyy]] with
//   gxx = x1^2 + x2^2 + x3^2, gyy = y1^2 + y2^2 + y3^2, gxy = x1 y1 + x2 y2 + x3 y3,
// and its largest eigenvalue lambda = (sqrt(4 gxy^2 + (gxx - gyy)^2) + gxx + gyy) / 2.
//   magnitude: 16 sqrt(lambda) with option word 0, lambda / 128 with option word 1;
//   angle: the orientation of the eigenvector (gxx - lambda, -gxy) of lambda, as a code of 128 per
//          half turn (codes 0 to 128; 0 and 128 are the same orientation).
//
// Three kernels compute it:
//   - ColourGradientScalar: single precision, with the root and the arctangent in double precision;
//   - the 128-bit band tasks (float or signed 16-bit derivative bands), run over bands of rows by
//     their drivers. They compute lambda and the root in single precision, the arctangent with a
//     second-degree polynomial (within 0.7 of a code of the exact one) and the quotients with the
//     processor's approximate reciprocal (relative error at most 1.5 x 2^-12), and take 0.0001 as
//     the divisor where |gxy| is below 0.0001. Their angles therefore differ slightly from the
//     scalar kernel's, and where the scalar kernel answers 128 for an orientation along X (gxy = 0)
//     they answer 0, the same orientation half a turn away. The 16-bit task rounds both outputs to
//     the nearest integer (ties to even), saturating the magnitude to 16 bits and the code to 0..255.
//
// Images are given by the address of their first sample and their pitch in samples of their own
// type; the three X bands share one pitch, the three Y bands another.
//
// The band drivers run their task on the host's parallel library when both sizes exceed
// zor::mp::ColourGradientMinimumSide, the library offers at least two workers and the host allows tasks, with
// size Y / 16 bands requested; otherwise on the calling thread as one band. The tasks write
// disjoint rows and share only read-only inputs.
#pragma once

#include <cstdint>

#include "zor/types.h"

class CImageFilterOperator;

// Output modes of the scalar kernel.
inline constexpr std::int32_t kColourGradientMagnitude = 2;  // magnitude only
inline constexpr std::int32_t kColourGradientAngle = 3;      // angle only
inline constexpr std::int32_t kColourGradientBoth = 4;       // angle, then magnitude, of each pixel

// The record a band driver hands to every task of one call; it lives on the driver's stack until
// the tasks have ended.
struct ColourGradientTaskRecord {
  std::int64_t bandCount = 1;
  const void* x[3] = {nullptr, nullptr, nullptr};  // X derivative bands 1, 2, 3
  const void* y[3] = {nullptr, nullptr, nullptr};  // Y derivative bands 1, 2, 3
  void* magnitude = nullptr;                       // null: not stored
  void* angle = nullptr;                           // null: not stored
  std::int64_t sizeX = 0;
  std::int64_t sizeY = 0;
  std::int64_t pitchX = 0;
  std::int64_t pitchY = 0;
  std::int64_t pitchMagnitude = 0;
  std::int64_t pitchAngle = 0;
  std::uint32_t optionWord = 0;
};

// Single precision with double-precision root and arctangent; of the operator only the option
// word is read. Mode 2 writes the magnitude, 3 the angle, 4 both (each pixel's angle before its
// magnitude); with an option word other than 0 and 1, modes 2 and 4 write nothing at all. The
// output that the mode does not ask for may be null. Rows top to bottom, pixels left to right.
void ColourGradientScalar(const CImageFilterOperator& op, const float* x1, const float* x2, const float* x3,
                          const float* y1, const float* y2, const float* y3, float* magnitude, float* angle,
                          std::int64_t sizeX, std::int64_t sizeY, std::int64_t pitchX, std::int64_t pitchY,
                          std::int64_t pitchMagnitude, std::int64_t pitchAngle, std::int32_t mode);

// The 128-bit band drivers: float bands into float outputs, signed 16-bit bands into a 16-bit
// magnitude and an 8-bit angle. They write every output whose address is not null and no other;
// option word 1 gives lambda / 128, any other 16 sqrt(lambda). Sizes of at least 4 x 4. They
// leave the floating-point control of the calling thread to the caller (see CMxcsrGuard).
void ColourGradientFloatSse2(const float* x1, const float* x2, const float* x3, const float* y1, const float* y2,
                             const float* y3, float* magnitude, float* angle, std::int64_t sizeX, std::int64_t sizeY,
                             std::int64_t pitchX, std::int64_t pitchY, std::int64_t pitchMagnitude,
                             std::int64_t pitchAngle, std::uint32_t optionWord);
void ColourGradientS16Sse2(const std::int16_t* x1, const std::int16_t* x2, const std::int16_t* x3,
                           const std::int16_t* y1, const std::int16_t* y2, const std::int16_t* y3,
                           std::int16_t* magnitude, std::uint8_t* angle, std::int64_t sizeX, std::int64_t sizeY,
                           std::int64_t pitchX, std::int64_t pitchY, std::int64_t pitchMagnitude,
                           std::int64_t pitchAngle, std::uint32_t optionWord);

// Band bodies: band `band` of the record's band count (floor(Y / n) rows from row band x floor(Y / n),
// the last band to the last row).
void ColourGradientFloatBandTask(const ColourGradientTaskRecord& record, std::int64_t band);
void ColourGradientS16BandTask(const ColourGradientTaskRecord& record, std::int64_t band);

// The magnitude and angle step of the gradient operator for three-band derivative images into
// one-band outputs (either output may be null, not both): refreshes the operator's processor
// flags, cuts the derivative images into band children, runs the 128-bit drivers (SSE2 flag set,
// at least 4 x 4) inside a CMxcsrGuard or the scalar kernel, and frees the children.
//   - Float derivatives into float outputs, and signed 16-bit ones into a 16-bit magnitude and an
//     8-bit angle, are written directly; any other pairing of types, and images whose samples the
//     host does not let us address, go through float work images and the host's converting copy,
//     with the scalar kernel (a work image that cannot be allocated ends the process).
//   - False, with nothing written, when an image is missing or the images do not fit together: the
//     Y image must have the X image's band count (3), type and size, each output at least that size.
// The output mode is 3 for the angle alone, 4 for both, 2 otherwise.
bool ComputeColourGradient(CImageFilterOperator& op, zor::ZorId derivativeX, zor::ZorId derivativeY,
                           zor::ZorId magnitude, zor::ZorId angle);

// Floating-point guard of the 128-bit drivers on the calling thread (SSE control and status
// register). On construction every exception is masked (bits 0x1F80 set, the other bits kept); on
// destruction the invalid-operation and divide-by-zero flags are cleared and the six mask bits get
// back their values from before. The other status flags and the rounding mode are not touched.
class CMxcsrGuard {
 public:
  static constexpr std::uint32_t kExceptionMasks = 0x1F80;
  static constexpr std::uint32_t kClearedFlags = 0x5;  // invalid operation (bit 0), divide by zero (bit 2)

  CMxcsrGuard();
  ~CMxcsrGuard();
  CMxcsrGuard(const CMxcsrGuard&) = delete;
  CMxcsrGuard& operator=(const CMxcsrGuard&) = delete;

 private:
  std::uint32_t m_saved;
};
