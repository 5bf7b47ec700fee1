// Host buffer allocations that never hand 0 back: each passes its arguments to the host
// unchanged and answers the host's identifier; when the host answers 0 the process ends through
// FatalMemoryExit() (foundation/memory.h).
#pragma once

#include "zor/types.h"


// The identifier is the caller's to release, since nothing here records it. With out left at its
// default, the host is passed a null pointer and the return value is the only way to get the
// identifier.
zor::ZorId AllocBuffer1dOrStop(zor::ZorId system, zor::ZorInt64 sizeX, zor::ZorInt64 type, zor::ZorInt64 attribute,
                               zor::ZorId* out = nullptr);

zor::ZorId AllocBufferOrStop(zor::ZorId system, zor::ZorInt64 sizeX, zor::ZorInt64 sizeY, zor::ZorInt64 type,
                             zor::ZorInt64 attribute, zor::ZorId* out = nullptr);

zor::ZorId AllocBandBufferOrStop(zor::ZorId system, zor::ZorInt64 bands, zor::ZorInt64 sizeX, zor::ZorInt64 sizeY,
                                 zor::ZorInt64 type, zor::ZorInt64 attribute, zor::ZorId* out = nullptr);

zor::ZorId AllocChild1dOrStop(zor::ZorId parent, zor::ZorInt64 offsetX, zor::ZorInt64 sizeX, zor::ZorId* out = nullptr);

// Offsets come first, then sizes, with X before Y in each pair. All four have the same type, so
// arguments in the wrong order still compile.
zor::ZorId AllocRegionChildOrStop(zor::ZorId parent, zor::ZorInt64 offsetX, zor::ZorInt64 offsetY, zor::ZorInt64 sizeX,
                                  zor::ZorInt64 sizeY, zor::ZorId* out = nullptr);

zor::ZorId AllocBandChildOrStop(zor::ZorId parent, zor::ZorInt64 band, zor::ZorId* out = nullptr);

// Here source stands before system, and both are ZorId, so exchanging them compiles too.
zor::ZorId AllocBufferLikeOrStop(zor::ZorId source, zor::ZorId system, zor::ZorInt64 sizeX, zor::ZorInt64 sizeY,
                                 zor::ZorInt64 type, zor::ZorInt64 attribute, zor::ZorId* out = nullptr);

zor::ZorId AllocBandRegionChildOrStop(zor::ZorId parent, zor::ZorInt64 band, zor::ZorInt64 offsetX,
                                      zor::ZorInt64 offsetY, zor::ZorInt64 sizeX, zor::ZorInt64 sizeY,
                                      zor::ZorId* out = nullptr);

// The unit of pitch depends on controlFlags: CHostBufferPool, for instance, sets
// kCreatePitchSamples and so counts the pitch in samples.
zor::ZorId CreateBufferOnMemoryOrStop(zor::ZorId system, zor::ZorInt64 sizeX, zor::ZorInt64 sizeY, zor::ZorInt64 type,
                                      zor::ZorInt64 attribute, zor::ZorInt64 controlFlags, zor::ZorInt64 pitch,
                                      void* address, zor::ZorId* out = nullptr);

// One pitch serves all the bands, while bandAddresses points to an array of addresses. The length
// of that array is not checked against bands here.
zor::ZorId CreateBandBufferOnMemoryOrStop(zor::ZorId system, zor::ZorInt64 bands, zor::ZorInt64 sizeX,
                                          zor::ZorInt64 sizeY, zor::ZorInt64 type, zor::ZorInt64 attribute,
                                          zor::ZorInt64 controlFlags, zor::ZorInt64 pitch, void* const* bandAddresses,
                                          zor::ZorId* out = nullptr);
