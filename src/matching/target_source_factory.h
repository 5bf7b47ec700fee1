// The chain source of a find target, made from the search settings.
#pragma once

#include <memory>

#include "matching/model_source_base.h"
#include "zor/types.h"

class CGeoSearchSettings;

// The source of a find target: for an edge-result target (the settings' target kind 0x28000004)
// an edge-result source on the target with the settings' search box as its region, else a clone
// of the settings' image-based source on the target; null without an image-based source. The
// source gets scale and bridgeGaps from the settings.
std::unique_ptr<CModelSource> CreateEdgeModelSource(const CGeoSearchSettings& settings, zor::ZorId target);

// The fields every created source takes from the settings: the working scale and the source flag
// (as bridgeGaps).
void TakeSourceSettings(const CGeoSearchSettings& settings, CModelSource& source);
