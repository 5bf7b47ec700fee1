// The integer measures that pose scoring compares points with: direction codes (256 per turn)
// from derivatives by a table-driven arctangent, the distance and similarity of two codes under a
// polarity mode, the Sobel code of an 8-bit image, the square-root table through which magnitudes
// are compared, and the magnitude factor. The tables are built once, on first use.
#pragma once

#include <cstdint>

#include "foundation/image_view.h"

struct CDirectionTables {
  std::uint16_t reciprocal[256];  // R[k] = round(65536 / k), R[1] = 65535, R[0] = 0
  std::uint8_t arctangent[130];   // A[i] = floor(atan(i / 64) 128 / pi), A[65 + j] = 64 - A[j]
};
const CDirectionTables& GetDirectionTables();

// The code of atan2(-gy, gx), 0 .. 255; (0, 0) answers 0.
std::int32_t DirectionCodeFromDerivatives(std::int64_t gx, std::int64_t gy);

// Polarity modes of a pose: 0 same, 1 reverse, 3 either; any other mode compares raw codes.
std::int32_t DirectionCodeDistance(std::int32_t code1, std::int32_t code2, std::int32_t polarityMode) noexcept;
// 1 - min(distance, 64) / 64.
double DirectionSimilarity(std::int32_t code1, std::int32_t code2, std::int32_t polarityMode) noexcept;
// (c + a) modulo 256.
inline std::int32_t RotateDirectionCode(std::int32_t code, std::int32_t by) noexcept { return (code + by) & 255; }

// The Sobel direction code at an interior pixel (1 <= x < width - 1, 1 <= y < height - 1).
std::int32_t SobelDirectionCode(const CImageView<const std::uint8_t>& image, std::int64_t x, std::int64_t y);

// round(256 sqrt(v)) for v = 0 .. 32767.
const std::uint16_t* GetSquareRootTable();
// The high byte of the square-root entry of a magnitude; magnitudes are clamped to 0 .. 32767.
std::int32_t MagnitudeValue(double magnitude) noexcept;
// The magnitude factor: predicted p = round(MagnitudeValue(value) gain + offset); 1 when p >= mean;
// with o = MagnitudeValue(own): 0 when o > mean, (mean - o) / (mean - p) when p < o <= mean, else 1.
double MagnitudeFactor(double value, double gain, double offset, double mean, double own) noexcept;
