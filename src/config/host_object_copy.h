// Copies the data block that one host object carries to another, resizing the destination
// first where it needs it.
#pragma once

#include "zor/types.h"

void CopyHostObjectData(zor::ZorId source, zor::ZorId destination);
