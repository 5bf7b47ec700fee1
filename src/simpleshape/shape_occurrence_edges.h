// Drawing the target edges of one occurrence: the chain point ranges that the find kept for it,
// read from the result's saved edge result and drawn as point lists.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "simpleshape/shape_occurrence.h"
#include "zor/types.h"

// The host call that draws a list of points (the shape of zor::DrawPointList).
using CPointListDraw = bool (*)(zor::ZorId graphicContext, zor::ZorId destination, zor::ZorInt64 n, const double* x,
                                const double* y, zor::ZorInt64 unused1, zor::ZorInt64 unused2, zor::ZorInt64 listMode,
                                zor::ZorId calibrationSource, zor::ZorInt64 units, zor::ZorInt64 mode);

// Draws each range (chain, first, last) of the list from the saved edge result, in the units the
// edge result was left in (units by calibration: world units when the edge result carries a
// calibration, else pixels, with the edge result as the calibration source; otherwise the saved
// target calibration). A range beyond its chain is drawn as far as the chain goes.
void DrawOccurrenceEdges(const CGrowArray<CShapeEdgeRange>& ranges, zor::ZorId edgeResult,
                         zor::ZorId savedCalibration, zor::ZorId graphicContext, zor::ZorId destination,
                         CPointListDraw draw = nullptr);
