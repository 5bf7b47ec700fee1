// The answer routine that the module gives the host for its recordings and error contexts.
#pragma once

#include "zor/types.h"

// Answers 1 to query 1 and 0 to every other, through the pointer when it is not null.
zor::ZorInt64 RecordingAnswerRoutine(zor::ZorInt64 query, zor::ZorInt64* answer);
