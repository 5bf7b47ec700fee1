// Reading a geometric result value by value: the split of a result type, the general values, the
// values of the occurrences, the edge arrays, the conversion of world units to pixels, and the
// checks and element count of the twin.
#pragma once

#include "zor/types.h"

using zor::ZorId;
using zor::ZorInt64;
using zor::ZorRecord;

class CGeoResult;

// The geometric branch of the result worker (the object is a geometric result).
void GetGeoResult(ZorRecord owner, bool checking, ZorId resultId, CGeoResult& result, ZorInt64 index,
                  ZorInt64 resultType, ZorInt64 outputUnits, void* array);

// True when the index is invalid for the type on the result (reported when asked).
bool CheckResultIndex(ZorRecord owner, ZorId resultId, ZorInt64 resultType, ZorInt64 index, bool report);

// The number of values a read of the type at the index writes.
ZorInt64 CountResultValues(ZorId resultId, ZorInt64 resultType, ZorInt64 index, bool check);

// Converts world values of the type to pixels through the result's calibration when the units
// ask it.
void ConvertResultUnits(CGeoResult& result, ZorId resultId, ZorInt64 type, ZorInt64 index, ZorInt64 count,
                        ZorInt64 outputUnits, double* values);
