// The building of a model's edge set at the current level: the set is reset and bound to the model
// and the settings, takes its chain source from the settings' factory, extracts the chains, weighs
// their points and brings them into the level's frame.
#pragma once

#include <cstdint>

class CGeoModel;
class CGeoSearchSettings;
class CModelEdgeSet;

// Answers of BuildModelEdgeSet.
inline constexpr std::int32_t kEdgeSetBuilt = 0;
inline constexpr std::int32_t kEdgeSetNoEdges = 1;
inline constexpr std::int32_t kEdgeSetOutOfMemory = 2;
inline constexpr std::int32_t kEdgeSetNoChain = 3;
inline constexpr std::int32_t kEdgeSetTooSmall = 4;

// Warning of an image model that is calibrated now but was defined without a calibration.
inline constexpr std::uint64_t kWarningDefinedUncalibrated = 12;

// Resets the set for the model (ResetForModel) and binds it to the model and the settings; the set
// holds the new source (the source held before goes with its last reference); the chains are
// extracted through the model's combined mask. A model too small at the level scale (the model's
// own size test) then answers 4 whatever the extraction gave. The set takes the source's
// identifier and every chain its point weights (AssignPointWeights). Edge-result models keep only
// the model's box and their chains of at least 2 points, numbered in list order (1 when none is
// left). With chains ready (0) the points come into the level's frame: an uncalibrated model
// scaled by r = nominal / reference scale (times the pixel scale for generated models) about the
// full-resolution pixel grid; a calibrated one taken to full resolution, through its calibration
// (pixel to world; a chain the calibration refuses is dropped, 3 when none is left), by the scale
// ratio, into the output frame (calibrated pixel scale and draw offset) and back to the level,
// with polarity and direction codes for the non-generated models; an image model defined without
// a calibration gets warning 12. The built flag becomes (answer != 2).
std::int32_t BuildModelEdgeSet(CModelEdgeSet& set, CGeoModel& model, CGeoSearchSettings& settings);
