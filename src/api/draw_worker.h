// The geometric branches of the draw entry.
#pragma once

#include "api/control_workers.h"

// The number of entries a draw of "all" covers: the occurrences of a result, the models of a context.
ZorInt64 DrawCount(const CObjectRef& object);

// The twin's checks of a draw of a geometric context or result, in order; false once reported.
// The index Z_DEFAULT becomes 0x40000000 for a result and 0 for a context, and bit 30 of the
// control flag is removed.
bool CheckDraw(ZorRecord record, const CObjectRef& object, ZorId destination, ZorInt64 operation, ZorInt64* index,
               ZorInt64* controlFlag, ZorInt64 count);

// Draws the context's models or the result's occurrences; reports what stopped the drawing.
void DrawGeoObject(ZorRecord owner, const CObjectRef& object, ZorId objectId, ZorId graphicContext,
                   ZorId destination, ZorInt64 operation, ZorInt64 index, ZorInt64 controlFlag, ZorInt64 count);
