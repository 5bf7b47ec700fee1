// Edge results of the edge-extraction library stand-in (its ordinals are numbered apart from the
// host's own).
//
// An edge result (object type kTypeEdgeResult) is made over an image and owns a copy of it: a
// buffer of the image's system, size, bands and type with the image's samples. Freeing the result
// frees that image with it; so does the host's generic release.
#pragma once
#include "zor/types.h"

namespace zor::edge {

// Index of a result request: the whole result.
inline constexpr ZorInt64 kWholeResult = 0x10000000;
// Result item: the identifier of the image the result owns.
inline constexpr ZorInt64 kResultImage = 0x6004000000;

// A new edge result over a copy of the image; 0 when the identifier is not an image buffer or the
// host refuses an allocation (nothing is left behind then).
ZorId AllocateResultOver(ZorId image);

// The value of a result item at an index (also written through `out` when given); 0 for an
// identifier that is not an edge result or an unknown index or item.
ZorInt64 GetResult(ZorId result, ZorInt64 index, ZorInt64 item, ZorInt64* out = nullptr);  // edge library ordinal 108

// Frees an edge result with the image it owns; false for an identifier that is not one.
bool Free(ZorId id);  // edge library ordinal 102

}  // namespace zor::edge
