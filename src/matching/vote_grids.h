// The accumulator arrays of a target's candidate search: rows of value bins and vote grids, one
// element per model or grid, refilled by the search after every sizing.
#pragma once

#include "foundation/bin_grid.h"
#include "foundation/obj_array.h"

// A vote grid of the candidate search: a grid of bins with neither axis periodic.
class CVoteGrid2D : public CBinGrid2D {
 public:
  CVoteGrid2D() : CBinGrid2D(false, false) {}
  CVoteGrid2D(const CVoteGrid2D&) = default;
  CVoteGrid2D& operator=(const CVoteGrid2D&) = default;
  ~CVoteGrid2D() override = default;
};

// Reallocation gives fresh bins and copies nothing: the holders configure and refill them.
using CValueBinsArray = CFreshObjArray<CValueBins>;
// Grids likewise.
using CVoteGridArray = CFreshObjArray<CVoteGrid2D>;
