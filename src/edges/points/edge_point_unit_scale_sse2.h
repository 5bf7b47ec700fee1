// The SSE2 band kernel of the unit-scale edge-point extraction and its magnitude rows.
#pragma once

#include <cstdint>

#include "edges/points/edge_point_unit_scale.h"

// The band body: magnitudes of the band's rows, the eight-pattern test eight
// pixels at a time, sector codes, mask bytes 65, seeds into the band's seed list (trimmed to its
// seeds at the end) and the band's candidate count. A band below another computes its two
// leading rows, which the band above owns in the magnitude image, into storage of its own.
void UnitScaleBandKernelSse2(UnitScaleBandTask& task, std::int64_t band);

// Magnitudes of two rows (the given row and the one below), 16 columns per step for the columns
// 0, 16, 32, ... below `columns`: M = min(((dX * dX + dY * dY) as unsigned 32-bit) >> 6, 32767).
// The aligned form needs 16-byte aligned derivative rows; both store unaligned. Pitches in pixels.
void ComputeMagnitudeRowsAlignedSse2(const std::int16_t* derivativeX, const std::int16_t* derivativeY,
                                     std::uint16_t* magnitude, std::int64_t step, std::int64_t columns,
                                     std::int64_t derivativeXPitch, std::int64_t derivativeYPitch,
                                     std::int64_t magnitudePitch);
void ComputeMagnitudeRowsSse2(const std::int16_t* derivativeX, const std::int16_t* derivativeY,
                              std::uint16_t* magnitude, std::int64_t step, std::int64_t columns,
                              std::int64_t derivativeXPitch, std::int64_t derivativeYPitch,
                              std::int64_t magnitudePitch);
