// The reports of the allocation twins and worker.
#pragma once

#include "zor/types.h"

// 30002 "Invalid parameter." with the message.
void ReportInvalidAllocation(zor::ZorRecord owner, const char16_t* message);
// ... "Invalid object type.".
void ReportInvalidObjectType(zor::ZorRecord owner);
// 30001 "Not enough memory." "Cannot allocate this geometric object.".
void ReportCannotAllocate(zor::ZorRecord owner);
