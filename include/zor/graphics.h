// Graphic contexts and graphic lists of the host stand-in.
//
// A graphic context holds the drawing colour (255 when allocated; the built-in default context
// has it too). A graphic list is the other destination of a drawing besides an image buffer: it
// keeps one record per drawn primitive. Both belong to a system and are freed by their holder.
#pragma once
#include "zor/types.h"

namespace zor {

// A new graphic context on the system (also written through `out` when given); 0 when the
// system is unknown or the host refuses the allocation.
ZorId AllocateGraphicContext(ZorId system, ZorId* out = nullptr);  // host ordinal 196
// Frees a graphic context; false for what is not one, and for the built-in default context.
bool FreeGraphicContext(ZorId graphicContext);

// Sets and answers the drawing colour; false (and 0) for what is not a graphic context.
bool SetGraphicColour(ZorId graphicContext, double colour);  // host ordinal 1987
double GraphicColour(ZorId graphicContext);

// Fills every band of an image buffer with the context's colour (converted as buffer fills
// convert), or empties a graphic list. False when either identifier is of the wrong type.
bool ClearGraphic(ZorId graphicContext, ZorId destination);  // host ordinal 200

// A new, empty graphic list on the system; 0 as AllocateGraphicContext.
ZorId AllocateGraphicList(ZorId system, ZorId* out = nullptr);  // host ordinal 1764
// Frees a graphic list; false for what is not one.
bool FreeGraphicList(ZorId graphicList);
// Number of records in a list; -1 for what is not a graphic list.
ZorInt64 GraphicListCount(ZorId graphicList);

}  // namespace zor
