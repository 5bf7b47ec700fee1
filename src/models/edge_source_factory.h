// The search settings' factory of the model sources that model edge sets extract their chains from,
// by the model's type code (the find target's source is made in matching/target_source_factory.h).
#pragma once

#include <memory>

#include "matching/model_source_base.h"
#include "matching/target_source_factory.h"
#include "zor/types.h"

class CGeoModel;
class CGeoSearchSettings;

// A new source for the model by its type code, with scale and bridgeGaps from the settings:
// image models (4) the settings' edge source (MakeEdgeSource) on the model image; edge-point and
// automatic models (0x20000, 0x24000004, 0x40000) an edge-chain source over the model's points
// (the automatic model also hands over its two images and thresholds); edge-result models
// (0x28000004) an edge-result source on the model's result, selected to the model's box. Null for
// a type without a source. The generated shapes and drawings a synthetic source over their
// generated edges, from the settings' synthetic template (MakeSyntheticTemplate).
std::unique_ptr<CModelSource> CreateEdgeModelSource(const CGeoSearchSettings& settings, CGeoModel& model);

