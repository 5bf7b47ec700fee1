// The 128-bit eigenvalue and orientation task of signed 16-bit second derivatives, and its scalar
// twin.
//
// From A (along X), B (along Y) and C (mixed) the task computes, eight samples per register and
// sixteen per step, in 16-bit lanes that wrap (w(v): v reduced to 16 bits; every right shift is
// arithmetic):
//   a = w(A - B) >> 1, S = w(w(A + B) x 16);
//   n = min((C^2 + a^2) >> 6, 32767), r = floor(sqrt(n)) by eight digit steps;
//   L' = w(S + s 256 r), s = -1 for S < 0, else +1 (a zero trace takes the positive root);
//   eigenvalue: L' (option word 0), or +-w(floor(L'^2 / 65536) x 2) with the sign of L' (option 1);
//   orientation: L = L' >> 5, d1 = w(L - A), d2 = w(L - B); the vector (C, d1) when |d1| > |d2|
//   (16-bit magnitudes), else (d2, C); its angle by an eight-step CORDIC in 1/128 codes, rounded
//   to the nearest code; the byte is 128 for code 128, else the code saturated to -128 .. 127 in
//   two's complement.
// Output codes: 5 eigenvalue, 8 eigenvalue and orientation (option word 0 or 1, any other word
// writes nothing), 6 orientation whatever the option word; any other code writes nothing.
//
// Against HessianEigenS16 (edges/filters/second_derivative_measures.h) the results differ, as follows from
// the two definitions, in: the root (256 floor(sqrt(n)) here, 256 sqrt(n) rounded there, so L'
// lies 0 to 255 nearer S), the zero trace (the positive root here, the negative one there), the
// 16-bit range of the intermediates (when |A + B| >= 2048 or L' leaves 16 bits), and the angle
// (CORDIC rounded against atan2 truncated: horizontal vectors give 0 for x > 0 and 128 for
// x < 0 here, the opposite there; the zero vector 127 here and 128 there).
#pragma once

#include <cstdint>

// The record a driver fills for every task of one call; it lives on the driver's stack until the
// tasks have ended. Pitches count samples of each image's own type (16-bit samples for A, B, C and
// the eigenvalue, bytes for the orientation).
struct HessianEigenTaskRecord {
  std::int64_t bandCount = 1;
  const std::int16_t* a = nullptr;
  const std::int16_t* b = nullptr;
  const std::int16_t* c = nullptr;
  std::int16_t* eigenvalue = nullptr;
  std::uint8_t* orientation = nullptr;
  std::int64_t sizeX = 0;
  std::int64_t sizeY = 0;
  std::int64_t pitchA = 0;
  std::int64_t pitchB = 0;
  std::int64_t pitchC = 0;
  std::int64_t pitchEigenvalue = 0;
  std::int64_t pitchOrientation = 0;
  std::int64_t optionWord = 0;
  std::int32_t code = 0;
};

// Band `band` of the record's band count: floor(Y / n) rows from row band x floor(Y / n), the last
// band to the last row. Needs X >= 16. Columns 0 to X / 16 x 16 - 1 in steps of sixteen; the
// remaining columns by one more step over the last sixteen columns (more than eight left), or by
// the last eight eigenvalues and the last sixteen orientation bytes (one to eight left); nothing
// outside columns 0 to X - 1 is read or written. With every band start on 16 bytes and every pitch
// a multiple of 16 samples the steps use aligned accesses, otherwise pairs of 8-byte accesses; the
// results are the same.
void HessianEigenBandTask(const HessianEigenTaskRecord& record, std::int64_t band);

// The same values, one sample at a time (any X >= 1).
void HessianEigenBandTaskTwin(const HessianEigenTaskRecord& record, std::int64_t band);

using HessianEigenBandBody = void (*)(const HessianEigenTaskRecord& record, std::int64_t band);
