// The measures of the derivative operator from its three second-derivative images A (along X),
// B (along Y) and C (mixed):
//   - sum: A + B;
//   - direction: the direction of (A, B) as a code of 256 per full turn;
//   - eigenvalue: the eigenvalue of larger magnitude of [[A, C], [C, B]] (the sign of the trace;
//     negative for a zero trace), scaled by the operator's option word: 0 gives 32 lambda, 1 the
//     signed square lambda |lambda| / 32, any other word no eigenvalue at all;
//   - orientation: the orientation of that eigenvalue's eigenvector as a code of 128 per half turn.
// Every code is an angle in radians times kCodeFactor (128 / pi rounded to single precision).
//
// Output codes: 3 sum, 4 direction, 7 both (HessianSumDirectionFloat); 5 eigenvalue, 6
// orientation, 8 both (HessianEigenFloat, HessianEigenS16). A kernel writes nothing for another
// code, and touches no output that its code does not ask for (those may be null).
//
// Images are given as the address of their first sample and their pitch in samples. The float
// kernels honour the operator's border mode: with -9999 they process columns and rows K to size - K
// - 1 (K the largest of the operator's kernel sizes), with 0x1000059 the first size - 2K columns and
// rows, with any other mode the whole image; a region narrower or lower than 1 writes nothing.
// HessianEigenS16 always processes the whole image, writes the eigenvalue as the low 16 bits of its
// integer result (no saturation) and the orientation as a byte from 0 to 128.
//
// The kernels run on the calling thread, keep no state and only read the shared square-root table.
#pragma once

#include <cstdint>

class CDerivativeOperator;

// 128 / pi rounded to single precision, as a double.
inline constexpr double kCodeFactor = 40.74366429772945;

// Number of entries of SqrtTable256.
inline constexpr std::int64_t kSqrtTable256Size = 32767;
// Entry i is 256 sqrt(i) rounded to the nearest integer, for i from 0 to 32766.
const std::uint16_t* SqrtTable256();

void HessianSumDirectionFloat(const CDerivativeOperator& op, const float* a, const float* b, float* sum,
                              float* direction, std::int64_t sizeX, std::int64_t sizeY, std::int64_t pitchA,
                              std::int64_t pitchB, std::int64_t pitchSum, std::int64_t pitchDirection,
                              std::int32_t code);

void HessianEigenFloat(const CDerivativeOperator& op, const float* a, const float* b, const float* c,
                       float* eigenvalue, float* orientation, std::int64_t sizeX, std::int64_t sizeY,
                       std::int64_t pitchA, std::int64_t pitchB, std::int64_t pitchC, std::int64_t pitchEigenvalue,
                       std::int64_t pitchOrientation, std::int32_t code);

// Fixed point with the square-root table. The table index (C^2 + a^2) / 64, a = (A - B) / 2, is
// clamped to the last entry, so second derivatives beyond the table's range (|a| and |C| above
// about 1023) give the eigenvalue of that range.
void HessianEigenS16(const CDerivativeOperator& op, const std::int16_t* a, const std::int16_t* b,
                     const std::int16_t* c, std::int16_t* eigenvalue, std::uint8_t* orientation, std::int64_t sizeX,
                     std::int64_t sizeY, std::int64_t pitchA, std::int64_t pitchB, std::int64_t pitchC,
                     std::int64_t pitchEigenvalue, std::int64_t pitchOrientation, std::int32_t code);
