// The search settings' factory of the model sources that edge sets extract their chains from: the
// model branch by the model's type code, the target branch by the kind of the find target.
#pragma once

#include <memory>

#include "zor/types.h"

#include "models/model_source.h"

class CGeoModel;
class CGeoSearchSettings;

// A new source for the model by its type code, with scale and bridgeGaps from the settings:
// image models (4) a clone of the settings' image-based source on the model image; edge-point and
// automatic models (0x20000, 0x24000004, 0x40000) an edge-chain source over the model's points
// (the automatic model also hands over its two images and thresholds); edge-result models
// (0x28000004) an edge-result source on the model's result, selected to the model's box. Null for
// a type without a source. The generated shapes and drawings a synthetic source over their
// generated edges, when the settings hold the template of one.
std::unique_ptr<CModelSource> CreateEdgeModelSource(const CGeoSearchSettings& settings, CGeoModel& model);

// The source of a find target: for an edge-result target (the settings' target kind 0x28000004)
// an edge-result source on the target with the settings' search box as its region, else a clone
// of the settings' image-based source on the target; null without an image-based source. The
// source gets scale and bridgeGaps from the settings.
std::unique_ptr<CModelSource> CreateEdgeModelSource(const CGeoSearchSettings& settings, zor::ZorId target);
