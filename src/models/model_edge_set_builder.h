// The building of a model's edge set at the current level: the set is reset and bound to the model
// and the settings, takes its chain source from the settings' factory, extracts the chains and
// updates them.
#pragma once

#include <cstdint>

class CGeoModel;
class CGeoSearchSettings;
class CModelEdgeSet;

// Answers of BuildModelEdgeSet.
inline constexpr std::int32_t kEdgeSetBuilt = 0;
inline constexpr std::int32_t kEdgeSetNoEdges = 1;
inline constexpr std::int32_t kEdgeSetOutOfMemory = 2;

// Warning of an image model that is calibrated now but was defined without a calibration.
inline constexpr std::uint64_t kWarningDefinedUncalibrated = 12;

// Clears the set's built flag, resets it for the model and binds it to the model and the settings;
// the set holds the new source (the source held before goes with its last reference); the chains
// are extracted through the model's combined mask (edge-result models then keep only the model's
// box, 1 when nothing is left) and counted into the set's chain array. With chains, each gets its
// box; for a model calibrated now, non-generated models also get their polarity (by the handedness
// of the calibration) and direction codes, and an image model defined without a calibration gets
// warning 12. The built flag becomes (answer != 2). Answers 0 with chains, 1 without edges, 2
// when the source failed (its work buffers refused), 3 when the source gave no chains.
std::int32_t BuildModelEdgeSet(CModelEdgeSet& set, CGeoModel& model, CGeoSearchSettings& settings);
