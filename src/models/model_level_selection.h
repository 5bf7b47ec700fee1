// The automatic first level of the controlled search modes: the coarsest pyramid level, at most 2,
// at which a model is still large enough and, for a model defined from an image, at which its
// edges still look like the edges at the context's last level.
#pragma once

#include <cstdint>

class CFeatureStage;
class CModelEdgeSet;

// The level of a size s (truncated toward zero to S): n = S / 16; 0 for n of 0 or 1, 1 for 2 or
// 3, 2 from 4 on (so below 32 gives 0, 32 to 63 gives 1, from 64 on 2).
std::int64_t LevelFromSize(double size) noexcept;

// The share of the base level's edge points that a level must match, by Z_SPEED: 1 gives 0.6,
// 2 gives 0.4, 3 gives 0.33, 4 gives 0.25, any other value 0.5.
double LevelSpeedFactor(std::int64_t speed) noexcept;

// The level chosen for the model of the edge set (built at the context's last level), with the
// model's first-level stage record (its axis length serves segments and edge results). By the
// model's type: shapes by their size, CAD models by their positively weighted points per chain,
// image models by comparing the edges of temporary edge sets at levels 2 and 1 with the set's
// (see the source); any other type answers the last level. For image models the settings'
// working level is the last level again afterwards, and every temporary edge set and host image
// is freed, on every way out.
std::int64_t SelectModelLevel(CModelEdgeSet& set, const CFeatureStage& firstLevelStage);
