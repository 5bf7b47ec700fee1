// The local presearch's tables: the target's segment records voted into an (angle, vote length)
// grid and spread onto an angle and a length histogram, compared with every model's own grid and
// histograms from preprocessing (the similarity ratio, an estimate of how many copies the target
// holds) and turned into fixed-point weights per bin and per cell. The record weighting reads them.
#pragma once

#include <cstdint>

class CGeoSearchSettings;

// Fixed point of the candidate stage's weights: 16 fraction bits, 10 with the deprecated
// statistics precision (the settings' statistics function 0).
inline constexpr std::int64_t kWeightUnit = 65536;
inline constexpr std::int64_t kDeprecatedWeightUnit = 1024;
std::int64_t CandidateWeightUnit(const CGeoSearchSettings* settings) noexcept;

// The weight of a bin the target fills `target` times where the model has `model`:
// trunc(U (2 - T / M)) below the model's count (between U and 2U), trunc(U M / T) from it on
// (at most U); 0 for an empty model bin.
std::int64_t BinWeight(std::uint64_t target, std::uint64_t model, std::int64_t unit) noexcept;

// Half the angle extent of a record's vote box (16 degrees).
inline constexpr double kVoteHalfAngle = 0.2792526803191;
