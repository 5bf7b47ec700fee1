// The edge sources made from the search settings: the source of a find target, and the sources
// that the settings' edge-extraction values describe (the settings hold the values only; every
// source is made from them when it is needed).
#pragma once

#include <cstdint>
#include <memory>

#include "matching/model_source_base.h"
#include "zor/types.h"

class CGeoSearchSettings;
class CImageModelSource;

// The source of a find target: for an edge-result target (the settings' target kind 0x28000004)
// an edge-result source on the target with the settings' search box as its region, else the
// settings' edge source (MakeEdgeSource) on the target; null without one. The source gets scale
// and bridgeGaps from the settings.
std::unique_ptr<CModelSource> CreateEdgeModelSource(const CGeoSearchSettings& settings, zor::ZorId target);

// The fields every created source takes from the settings: the working scale and the source flag
// (as bridgeGaps).
void TakeSourceSettings(const CGeoSearchSettings& settings, CModelSource& source);

// The edge source of image-defined models and image targets by the settings' source kind: an
// image source (kind 1, MakeImageSource) or a blob source (kind 2: threshold the smoothness, the
// detail level, the working scale, the source flag, neighbourhood mode 0); null for another kind.
std::unique_ptr<CModelSource> MakeEdgeSource(const CGeoSearchSettings& settings);
// The gradient source of kind 1 (null for another kind) on the owner system, keeping its work
// buffers: the smoothness, the detail level, the accuracy and the effective accuracy as the two
// step words, the working scale, neighbourhood mode 0, the source flag, the edge-extraction mode,
// the kernel width, the filter mode, the border value and the edge-extraction level.
std::unique_ptr<CImageModelSource> MakeImageSource(const CGeoSearchSettings& settings);
// The template the synthetic models' sources copy: the detail level, the working scale, the
// accuracy (step word X), neighbourhood mode 0 and the source flag.
std::unique_ptr<CModelSource> MakeSyntheticTemplate(const CGeoSearchSettings& settings);
// The kernel size that a filter built from the image source's settings reports; 0 for another
// source kind.
std::int64_t SettingsFilterValue(const CGeoSearchSettings& settings);
