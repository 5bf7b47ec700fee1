// Host identifiers carried in doubles, as settings and result values carry them.
#pragma once

#include "zor/types.h"

// An identifier carried in a double: truncated toward zero, saturated at the 64-bit limits, NaN
// giving the smallest value.
zor::ZorId IdentifierFromDouble(double value);
