// Host buffer allocations that never hand 0 back: each passes its arguments to the host
// unchanged and answers the host's identifier; when the host answers 0 the process ends through
// FatalMemoryExit() (foundation/memory.h).
#pragma once

#include "zor/types.h"

// host ordinal 108
zor::ZorId AllocBuffer1dOrStop(zor::ZorId system, zor::ZorInt64 sizeX, zor::ZorInt64 type, zor::ZorInt64 attribute,
                               zor::ZorId* out = nullptr);
// host ordinal 109
zor::ZorId AllocBufferOrStop(zor::ZorId system, zor::ZorInt64 sizeX, zor::ZorInt64 sizeY, zor::ZorInt64 type,
                             zor::ZorInt64 attribute, zor::ZorId* out = nullptr);
// host ordinal 110
zor::ZorId AllocBandBufferOrStop(zor::ZorId system, zor::ZorInt64 bands, zor::ZorInt64 sizeX, zor::ZorInt64 sizeY,
                                 zor::ZorInt64 type, zor::ZorInt64 attribute, zor::ZorId* out = nullptr);
// host ordinal 111
zor::ZorId AllocChild1dOrStop(zor::ZorId parent, zor::ZorInt64 offsetX, zor::ZorInt64 sizeX, zor::ZorId* out = nullptr);
// host ordinal 112
zor::ZorId AllocRegionChildOrStop(zor::ZorId parent, zor::ZorInt64 offsetX, zor::ZorInt64 offsetY, zor::ZorInt64 sizeX,
                                  zor::ZorInt64 sizeY, zor::ZorId* out = nullptr);
// host ordinal 113
zor::ZorId AllocBandChildOrStop(zor::ZorId parent, zor::ZorInt64 band, zor::ZorId* out = nullptr);
// host ordinal 904
zor::ZorId AllocBufferLikeOrStop(zor::ZorId source, zor::ZorId system, zor::ZorInt64 sizeX, zor::ZorInt64 sizeY,
                                 zor::ZorInt64 type, zor::ZorInt64 attribute, zor::ZorId* out = nullptr);
// host ordinal 926
zor::ZorId AllocBandRegionChildOrStop(zor::ZorId parent, zor::ZorInt64 band, zor::ZorInt64 offsetX,
                                      zor::ZorInt64 offsetY, zor::ZorInt64 sizeX, zor::ZorInt64 sizeY,
                                      zor::ZorId* out = nullptr);
// host ordinal 938
zor::ZorId CreateBufferOnMemoryOrStop(zor::ZorId system, zor::ZorInt64 sizeX, zor::ZorInt64 sizeY, zor::ZorInt64 type,
                                      zor::ZorInt64 attribute, zor::ZorInt64 controlFlags, zor::ZorInt64 pitch,
                                      void* address, zor::ZorId* out = nullptr);
// host ordinal 1835
zor::ZorId CreateBandBufferOnMemoryOrStop(zor::ZorId system, zor::ZorInt64 bands, zor::ZorInt64 sizeX,
                                          zor::ZorInt64 sizeY, zor::ZorInt64 type, zor::ZorInt64 attribute,
                                          zor::ZorInt64 controlFlags, zor::ZorInt64 pitch, void* const* bandAddresses,
                                          zor::ZorId* out = nullptr);
