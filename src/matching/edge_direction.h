// IsEdgeDirectionCompatible: whether a chain's edge direction at a point agrees with a reference
// direction (8-bit angle codes, 256 per turn) under a polarity mode: mode 0 takes the same
// direction only, modes 2 and 3 either direction, every other mode the reverse direction only.
#pragma once

#include <cstdint>

class CEdgeChain;

bool IsEdgeDirectionCompatible(const CEdgeChain& chain, std::int64_t pointIndex, std::int64_t reference,
                               std::int64_t polarityMode, std::int64_t tolerance);
